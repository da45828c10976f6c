/*
 * Drives two start-up functions whose results the test sets and whose calls are counted. Each has
 * its own result and its own counter, and both live outside the test, so it resets them first.
 */
#include <proxylib/proxylib.h>

#include <gtest/gtest.h>

namespace {

TEST(ProxylibStandInTest, TheTwoStartUpsAreIndependent) {
  ZRStandIn::ResetProxylibStandIn();
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_proxylib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_svcclient__());

  ZRStandIn::SetProxylibInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_proxylib__());
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_svcclient__());

  ZRStandIn::SetProxylibInitResult(true);
  ZRStandIn::SetSvcclientInitResult(false);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_proxylib__());
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_svcclient__());
  // A failed start-up can be called again and fails again; nothing latches.
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_svcclient__());

  // Failing calls count too.
  EXPECT_EQ(ZRStandIn::ProxylibInitCallCount(), 3);
  EXPECT_EQ(ZRStandIn::SvcclientInitCallCount(), 4);

  ZRStandIn::ResetProxylibStandIn();
  EXPECT_EQ(ZRStandIn::ProxylibInitCallCount(), 0);
  EXPECT_EQ(ZRStandIn::SvcclientInitCallCount(), 0);
  // The reset also drops the false result set above.
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_svcclient__());
}

}  // namespace
