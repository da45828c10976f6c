#include <kernel/parameters/parameter_updates.h>

#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <objectdb/objectdb.h>

#include <syslib/datetime.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// A job just read keeps the separation usage worked out after the read
// unless its update changes the artwork or a separation: the usage set by
// hand below (every separation used) is kept or recounted.
TEST_F(ParameterUpdatesTest, AReadJobKeepsItsUsageUnlessTheUpdateChangesTheArtwork) {
  // The name parameter of the second used separation: magenta while the
  // four are used.
  constexpr int kSecondSeparationName = 0x02010200;
  constexpr int kCyan = 0, kMagenta = 1;
  struct Case {
    const char* name;
    int parameter;           // the parameter the cyan paint is bound to
    bool counted;            // the update changed the artwork
    std::vector<int> used;   // the separations used after the update
  };
  const Case cases[] = {
      {"plain paint", 0, false, {0, 1, 2, 3}},
      {"bound paint", kSecondSeparationName, true, {kMagenta}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    SeparationsController::Instance().AddCMYKSeparations(job);
    for (int slot = 0; slot < 4; ++slot) job->separations->records[slot].usage = 1;
    QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    std::vector<uint8_t> values(64, 255);
    values[kCyan] = 100;
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(painewflatpar(job, 0, values.data(), c.parameter, kOpaque, Normal,
                                 kNoSoftMask, kPaintNoScreen, false));
    QorDB::objins(layer, path);

    const uint32_t before = TivaneLib::ArtworkParameterUpdates(job);
    TivaneLib::UpdateReadJob(job, before);
    EXPECT_EQ(TivaneLib::ArtworkParameterUpdates(job) != before, c.counted);
    for (int slot = 0; slot < 4; ++slot) {
      const bool used = std::find(c.used.begin(), c.used.end(), slot) != c.used.end();
      EXPECT_EQ(sepisused(job, slot, false) != 0, used) << "separation " << slot;
    }
  }
}

}  // namespace
