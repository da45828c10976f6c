#include <steprepeat/startup.h>

#include <kernel/job/startup.h>

namespace {
bool gStepRepeatInitialized = false;
}  // namespace

extern "C" bool __ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__() {
  // Only a success is remembered: a failed start-up of the kernel is tried
  // again on the next call.
  if (!gStepRepeatInitialized) gStepRepeatInitialized = __ZR_INITIALIZATION_FUNCTION_kernellib__();
  return gStepRepeatInitialized;
}
