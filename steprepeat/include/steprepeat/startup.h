// Module initialisation of steprepeatlib.
#pragma once

#include <steprepeat/steprepeat_export.h>

extern "C" {
// Initialises kernellib's module first (its result is this one's).
STEPREPEAT_API bool __ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__();
}
