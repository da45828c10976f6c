#include <kernel/parameters/parameter_updates.h>

#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/file_state.h>
#include <kernel/parameters/parameters.h>

#include <syslib/datetime.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using TestParameters::JobTest;

namespace {

constexpr int kDate = 0x03000000;
constexpr int kDay = 0x03010000;
constexpr int kTime = 0x03020000;

class ParameterUpdatesTest : public JobTest {
 protected:
  void TearDown() override {
    filsavall = 1;
    QorSys::SetNowProvider(nullptr);
    JobTest::TearDown();
  }
  const parstr* Root() const { return mJob->parameters; }
};

// The date parameters take the clock's time while `filsavall` is set and
// the zero date-time while it is 0.
TEST_F(ParameterUpdatesTest, TheDateParametersFollowTheFullSaveFlag) {
  QorSys::SetNowProvider(
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1709802302)); });
  const QorSys::DateTime now = QorSys::DateTime::Now();
  const std::string day = QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(now.GetDate(), 0));
  const std::string time = QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(now.GetTime(), 0));
  struct Case {
    int flag;
    std::string day, time;
  };
  const Case cases[] = {{1, day, time}, {0, "0000-00-00", "00:00:00"}, {7, day, time}};
  for (const Case& c : cases) {
    filsavall = c.flag;
    parDate(mJob, 1);
    EXPECT_EQ(GetParameterStringValue(mJob, kDay), c.day) << c.flag;
    EXPECT_EQ(GetParameterStringValue(mJob, kTime), c.time) << c.flag;
    EXPECT_EQ(GetParameterStringValue(mJob, kDate), c.day + " " + c.time) << c.flag;
  }
  EXPECT_NE(day, "0000-00-00");
}

// Suspender scopes do not stack: the inner scope's end works the queue off
// and leaves the waiting state while the outer scope is still open.
TEST_F(ParameterUpdatesTest, TheFirstSuspenderToEndWorksTheQueueOff) {
  ASSERT_EQ(Root()->updateState, 0);
  const int a = parkey(mJob, 0, "A", "", 0);
  const int b = parkey(mJob, 0, "B", "", 0);
  {
    TivaneLib::ScopedQorLinkUpdateSuspender outer(mJob);
    EXPECT_EQ(Root()->updateState, 1);
    {
      TivaneLib::ScopedQorLinkUpdateSuspender inner(mJob);
      SetParameterStringValue(mJob, a, "1");
      SetParameterStringValue(mJob, b, "2");
      EXPECT_EQ(Root()->pendingIds, (std::vector<int32_t>{a, b}));
      EXPECT_EQ(Root()->updateState, 1);
    }
    EXPECT_EQ(Root()->updateState, 0);
    EXPECT_TRUE(Root()->pendingIds.empty());
    SetParameterStringValue(mJob, a, "3");  // runs at once: nothing queued
    EXPECT_TRUE(Root()->pendingIds.empty());
  }
  EXPECT_EQ(Root()->updateState, 0);

  // Opened during a running update: its end hands the queue back to the run.
  mJob->parameters->updateState = 2;
  {
    TivaneLib::ScopedQorLinkUpdateSuspender during(mJob);
    EXPECT_EQ(Root()->updateState, 3);
    SetParameterStringValue(mJob, b, "4");
  }
  EXPECT_EQ(Root()->updateState, 2);
  EXPECT_EQ(Root()->pendingIds, (std::vector<int32_t>{b}));
  parupdnow(mJob);  // the run's own end
  EXPECT_EQ(Root()->updateState, 0);
  EXPECT_TRUE(Root()->pendingIds.empty());
}

// The text up to an embedded NUL is the value, also for the comparison that
// skips setting an unchanged text.
TEST_F(ParameterUpdatesTest, ASetTextEndsAtItsFirstNul) {
  const int id = parkey(mJob, 0, "Code", "", 0);
  SetParameterStringValue(mJob, id, "AB");
  {
    TivaneLib::ScopedQorLinkUpdateSuspender suspend(mJob);
    SetParameterStringValue(mJob, id, std::string("AB\0CD", 5));  // unchanged: no update
    EXPECT_TRUE(Root()->pendingIds.empty());
    SetParameterStringValue(mJob, id, std::string("XY\0CD", 5));
    EXPECT_EQ(Root()->pendingIds, (std::vector<int32_t>{id}));
  }
  EXPECT_EQ(GetParameterStringValue(mJob, id), "XY");
}

}  // namespace
