// What the rest of the kernel calls of the job parameters: their start
// and end.
#pragma once

#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <string>

// Start-up of the parameter feature: the unit-change handler, the job-event
// handler of the built-in parameters and the server parameters.
void QorLinkInitialize();
void CertifiedPrefsInitialize();
void CertifiedPrefsFinalize();
