// Staggered-cut options: defaults, rounding and signals, the separation
// switches and their bounds; the cut creator's refusals and body.

#include <kernel/creator/staggered_cut.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <string>

using namespace TestJobFile;

namespace {

using TivaneLib::StaggeredCutCreator;
using TivaneLib::StaggeredOptions;

class StaggeredCutTest : public JobFixture {
 protected:
  // Counts the messages that contain the key; one message counts once however often the key occurs
  // in it.
  int Told(const std::string& key) const {
    int n = 0;
    for (const std::string& text : mMessages.Texts()) n += text.find(key) != std::string::npos;
    return n;
  }
};

TEST_F(StaggeredCutTest, DefaultsRoundingAndSignal) {
  const int ppi = QorDB::getppi();
  // Set before the options are made, because the sizes expected below belong to this resolution.
  // The old value is put back at the end so that later tests are not affected.
  QorDB::setppi(25400);
  {
    StaggeredOptions options;
    EXPECT_EQ(options.GetGapSize(), 500);
    EXPECT_EQ(options.GetNickSize(), 500);
    EXPECT_EQ(options.GetRoundRadius(), 3000);
    EXPECT_EQ(options.GetBlankUnderPathSize(), 250);
    EXPECT_EQ(options.GetStrokeWidth(), 20);
    EXPECT_TRUE(options.GetRoundCorners());
    EXPECT_TRUE(options.GetEnableAllSeparations());
    int signals = 0;
    options.Changed().connect([&signals] { ++signals; });
    // 10.4 is rounded to 10 and signals once; 10.2 also gives 10, so nothing changes and no signal
    // follows.
    options.SetRepeatLength(10.4);
    EXPECT_EQ(options.GetRepeatLength(), 10);
    EXPECT_EQ(signals, 1);
    options.SetRepeatLength(10.2);
    EXPECT_EQ(signals, 1);
    // Slots outside 0-63 are refused without a change or a signal.
    for (int slot : {-1, 64, 1000000000}) {
      options.SetEnableSeparation(mJob, slot, true);
      options.SetEnableSeparation(mJob, slot, false);
      EXPECT_FALSE(options.GetEnableSeparation(mJob, slot));
      EXPECT_FALSE(TivaneLib::IsValidStaggeredCutSeparation(mJob, slot));
    }
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(options.GetEnableAllSeparations());
    // Assignment copies the values and signals.
    StaggeredOptions other;
    // This signals on other, which nobody listens to. The assignment back signals on options even
    // though the values are equal, which makes the count 2.
    other = options;
    EXPECT_EQ(other.GetRepeatLength(), 10);
    options = other;
    EXPECT_EQ(signals, 2);
  }
  QorDB::setppi(ppi);
}

TEST_F(StaggeredCutTest, CopyRefusedMoveKeepsRotationRefused) {
  QorDB::Path* cut = QorDB::rec2pat(0, 0, 100, 100);
  StaggeredCutCreator::Add(mJob, cut, QorDB::rec2pat(0, 0, 50, 50), StaggeredOptions());
  StaggeredCutCreator* creator = StaggeredCutCreator::Get(cut);
  ASSERT_NE(creator, nullptr);
  EXPECT_TRUE(creator->IsProtectedObject());
  EXPECT_EQ(creator->Copy(nullptr), nullptr);
  EXPECT_EQ(Told("CANNOT COPY STAGGERED CUT"), 1);
  // A plain move gives the cut a new creator, so the old pointer is good only for comparing and
  // the creator has to be fetched again.
  creator->updateCreatorAfterTransformation(cut, 0, 0, 10, 10, 1, 0, 0, 1, true);
  StaggeredCutCreator* moved = StaggeredCutCreator::Get(cut);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, creator);
  ASSERT_NE(moved->GetObject(), nullptr);
  EXPECT_EQ(QorDB::objrec(moved->GetObject()), (QorSys::tn_rectangle<int>{0, 0, 50, 50}));
  // The matrix 0, 1, -1, 0 is a quarter turn. It is refused with a message, and the creator stays
  // the same object.
  moved->updateCreatorAfterTransformation(cut, 0, 0, 0, 0, 0, 1, -1, 0, true);
  EXPECT_EQ(StaggeredCutCreator::Get(cut), moved);
  EXPECT_EQ(Told("CANNOT TRANSFORM STAGGERED CUT"), 1);
  QorDB::objrem(cut);
}

TEST_F(StaggeredCutTest, CutPaintMakesTechnicalCutlineSeparations) {
  // The separation must not exist yet, or finding it later would not prove that the paint made it.
  ASSERT_LT(TivaneLib::FindSeparation(mJob, "Cutline Registration"), 0);
  // A negative slot is the registration line; slots above 63 are skipped.
  const uint16_t paint = TivaneLib::CreateStaggeredCutPaint(mJob, {-1, 64, 1000});
  EXPECT_NE(paint, 0);
  const int slot = TivaneLib::FindSeparation(mJob, "Cutline Registration");
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(separationIsTechnical(mJob, slot));
  // A second paint finds the separation made by the first.
  TivaneLib::CreateStaggeredCutPaint(mJob, {-1});
  // The same slot means that no second separation of this name was added.
  EXPECT_EQ(TivaneLib::FindSeparation(mJob, "Cutline Registration"), slot);
}

}  // namespace
