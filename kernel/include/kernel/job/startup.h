// Library start-up and shutdown of kernellib.
//
// The host calls, in this order: __ZR_INITIALIZATION_FUNCTION_kernellib__
// (brings up the workflow-server libraries the kernel links against),
// TivaneLibInitialize (sets up the kernel's subsystems; no job may be created
// before it returns), and at the end TivaneLibFinalize (after every job was
// closed). None of them starts a thread; all keep process-wide state.
#pragma once

#include <kernel/kernel_export.h>

extern "C" {

// Calls the initialisation exports of namevars, proxylib, svcclient and
// basetypes in that order, stopping at the first failure. Success is
// remembered and later calls return true at once; a failure is not, so the
// next call starts again with namevars.
KERNEL_API bool __ZR_INITIALIZATION_FUNCTION_kernellib__();

// Sets up the kernel's subsystems in their fixed order. Only the first call
// does anything.
KERNEL_API void TivaneLibInitialize();

// Releases what start-up made that outlives the jobs. Only the first call
// does anything; it frees no job.
KERNEL_API void TivaneLibFinalize();

}  // extern "C"
