#include <steprepeat/startup.h>

#include <kernel/job/startup.h>

extern "C" bool __ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__() {
  // Pending: the step-and-repeat library's own start-up comes with it; for
  // now it needs only the kernel.
  return __ZR_INITIALIZATION_FUNCTION_kernellib__();
}
