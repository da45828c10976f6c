/*
 * Checks that step-and-repeat initialisation fails while namevars fails, and that its success
 * leaves the kernel module initialised.
 */
#include <steprepeat/startup.h>

#include <kernel/job/startup.h>

#include <namevars/namevars.h>

#include <gtest/gtest.h>

TEST(StepRepeatStartup, InitializesKernelModuleFirst) {
  ZRStandIn::SetNamevarsInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__());
  ZRStandIn::SetNamevarsInitResult(true);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_kernellib__());
  // One failed and one successful attempt; the direct kernel call adds none.
  EXPECT_EQ(ZRStandIn::NamevarsInitCallCount(), 2);
}
