#include <namevars/namevars.h>

#include <gtest/gtest.h>

namespace {

TEST(NamevarsStandInTest, ResultIsSettableAndCallsAreCounted) {
  ZRStandIn::ResetNamevarsStandIn();
  const bool results[] = {true, false, true};
  for (bool result : results) {
    ZRStandIn::SetNamevarsInitResult(result);
    EXPECT_EQ(__ZR_INITIALIZATION_FUNCTION_namevars__(), result);
  }
  EXPECT_EQ(ZRStandIn::NamevarsInitCallCount(), 3);
  ZRStandIn::SetNamevarsInitResult(false);
  ZRStandIn::ResetNamevarsStandIn();
  EXPECT_EQ(ZRStandIn::NamevarsInitCallCount(), 0);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_namevars__());
}

}  // namespace
