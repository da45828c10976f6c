// The box slots of a job: a new job's state, defining, copying, using and
// removing boxes, and the records' life with the job.

#include <kernel/edit/boxes.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using BoxesTest::JobFixture;
using BoxesTest::kCentre;
using BoxesTest::Rect;

// A distinct rectangle per box index, none of them a point.
Rect Sample(int index) {
  // Each higher index moves every side inwards by 100: index 0 gives (1000, 2000, 9000, 8000),
  // index 4 gives (1400, 2400, 8600, 7600). A copied rectangle thus tells which box it came from.
  return Rect{1000 + index * 100, 2000 + index * 100, 9000 - index * 100, 8000 - index * 100};
}

class BoxSlots : public JobFixture {
 protected:
  // The modified mark is left off, so that a later IsModified check sees only what the test's own
  // call did.
  void Define(std::initializer_list<int> indices) {
    for (int index : indices) setbox(mJob, index, Sample(index), true, false, true);
  }
};

TEST_F(BoxSlots, NewJobHasOnlyTheMediaBoxAtTheCentreAsBorder) {
  EXPECT_EQ(Box(0), kCentre);
  for (int index = 1; index < kBoxCount; ++index) EXPECT_FALSE(HasBox(index)) << index;
  EXPECT_EQ(getcurrentboxtype(mJob), 0);
  EXPECT_EQ(BorderRecord(), BoxRecord(0));
  EXPECT_EQ(BoxRecord(0)->previous, kCentre);
  // The base rises by 0x10000 with the index: 0x1030000 for box 0, and in the tests below
  // 0x1050000 for box 2 and 0x1060000 for box 3.
  EXPECT_EQ(BoxRecord(0)->parameterBase, 0x1030000);
  EXPECT_EQ(getdefaultboxtype(mJob, 4), 0);
  EXPECT_EQ(BorderRect(), kCentre);
  EXPECT_EQ(bortop(mJob), kJobCentre);
  EXPECT_EQ(borrit(mJob), kJobCentre);
}

TEST_F(BoxSlots, NullJobGivesNeutralAnswers) {
  Rect r = kCentre;
  EXPECT_FALSE(getbox(nullptr, 0, r));
  EXPECT_FALSE(getboxconst(nullptr, 0, r));
  EXPECT_EQ(getcurrentboxtype(nullptr), 0);
  EXPECT_EQ(getdefaultboxtype(nullptr, 4), 0);
  EXPECT_EQ(removeBox(nullptr, 2), 0);
  // These three calls give no result to compare; the check is that they return without a job to
  // work on.
  setbox(nullptr, 1, Sample(1), true, true, true);
  usebox(nullptr, 1, true);
  copybox(nullptr, 1, 0);
}

TEST_F(BoxSlots, IndicesOutsideTheFiveTouchNoSlot) {
  Define({1});
  const std::vector<int> bad{-1, 5, 1000};
  for (int index : bad) {
    Rect r = kCentre;
    EXPECT_FALSE(getbox(mJob, index, r)) << index;
    setbox(mJob, index, Sample(2), true, true, true);
    usebox(mJob, index, true);
    EXPECT_EQ(removeBox(mJob, index), 0) << index;
    EXPECT_EQ(getdefaultboxtype(mJob, index), 0) << index;
  }
  EXPECT_EQ(getcurrentboxtype(mJob), 0);
  EXPECT_TRUE(HasBox(1));
  EXPECT_FALSE(HasBox(2));
}

struct DefaultCase {
  const char* name;
  std::vector<int> defined;  // besides box 0
  int index;
  int expected;
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class DefaultBoxType : public BoxSlots, public ::testing::WithParamInterface<DefaultCase> {};

// Boxes 4, 3 and 2 fall back to 1, and 1 falls back to 0, which a new job has. With only box 2
// defined, asking for 3 goes to the undefined 1 and on to 0, because box 2 is not on that path.
TEST_P(DefaultBoxType, FollowsTheFallbacksToTheFirstDefinedBox) {
  for (int index : GetParam().defined) setbox(mJob, index, Sample(index), true, false, true);
  EXPECT_EQ(getdefaultboxtype(mJob, GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultBoxType,
                         ::testing::Values(DefaultCase{"TrimOfNewJobIsMedia", {}, 4, 0},
                                           DefaultCase{"ArtFallsToCrop", {1}, 3, 1},
                                           DefaultCase{"BleedFallsToCrop", {1}, 2, 1},
                                           DefaultCase{"DefinedBoxIsItself", {1, 4}, 4, 4},
                                           DefaultCase{"CropFallsToMedia", {2, 3}, 1, 0},
                                           DefaultCase{"ArtPassesCropToMedia", {2}, 3, 0},
                                           DefaultCase{"MediaIsMedia", {1}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Box 3 is undefined, so usebox looks for its fallback, finds box 1 and creates a record with that
// rectangle. The record must be a new one: with a shared record, a change to one box would alter
// the other.
TEST_F(BoxSlots, UseboxMakesAMissingBoxACopyOfItsFallback) {
  Define({1});
  const int eventsBefore = BorderEventCount();
  usebox(mJob, 3, true);
  ASSERT_TRUE(HasBox(3));
  EXPECT_EQ(Box(3), Sample(1));
  EXPECT_NE(BoxRecord(3), BoxRecord(1));
  EXPECT_EQ(BoxRecord(3)->parameterBase, 0x1060000);
  EXPECT_EQ(getcurrentboxtype(mJob), 3);
  EXPECT_EQ(BorderRecord(), BoxRecord(3));
  EXPECT_EQ(BorderRect(), Sample(1));
  EXPECT_TRUE(IsModified());
  EXPECT_EQ(BorderEventCount(), eventsBefore);  // the job is not active
}

// For a defined box, usebox points the border at the box's record and leaves the rectangles alone.
// With false passed, the job also stays unmodified.
TEST_F(BoxSlots, UseboxOfADefinedBoxOnlySwitchesTheBorder) {
  Define({1, 4});
  usebox(mJob, 4, false);
  EXPECT_EQ(BorderRecord(), BoxRecord(4));
  usebox(mJob, 0, false);
  EXPECT_EQ(BorderRecord(), BoxRecord(0));
  EXPECT_EQ(getcurrentboxtype(mJob), 0);
  EXPECT_EQ(Box(4), Sample(4));
  EXPECT_FALSE(IsModified());
}

struct RemoveCase {
  const char* name;
  std::vector<int> defined;  // besides box 0
  int current;
  int removed;
  int expected;  // the new current box
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class RemoveBox : public BoxSlots, public ::testing::WithParamInterface<RemoveCase> {};

// The new current box is the fallback of the removed box, not of the box that was current. With
// boxes 1, 2 and 4 and 4 as the border, removing 2 makes 1 current although 4 still exists.
// Removing the undefined box 3 while 1 is current also ends on 1.
TEST_P(RemoveBox, MakesTheFallbackTheBorder) {
  const RemoveCase& c = GetParam();
  for (int index : c.defined) setbox(mJob, index, Sample(index), true, false, true);
  usebox(mJob, c.current, false);
  EXPECT_EQ(removeBox(mJob, c.removed), c.expected);
  EXPECT_FALSE(HasBox(c.removed));
  EXPECT_EQ(getcurrentboxtype(mJob), c.expected);
  EXPECT_EQ(BorderRecord(), BoxRecord(c.expected));
  for (int index : c.defined) {
    if (index != c.removed) {
      EXPECT_TRUE(HasBox(index)) << index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RemoveBox,
                         ::testing::Values(RemoveCase{"BleedWhileTrimIsBorder", {1, 2, 4}, 4, 2, 1},
                                           RemoveCase{"CurrentBleed", {1, 2}, 2, 2, 1},
                                           RemoveCase{"TrimWithoutCrop", {4}, 4, 4, 0},
                                           RemoveCase{"CropItself", {1, 3}, 3, 1, 0},
                                           RemoveCase{"MissingBox", {1}, 1, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// removeBox returns 0 here while box 1 stays current, so for index 0 the result does not tell
// which box is the border.
TEST_F(BoxSlots, RemovingTheMediaBoxChangesNothing) {
  Define({1});
  usebox(mJob, 1, false);
  EXPECT_EQ(removeBox(mJob, 0), 0);
  EXPECT_TRUE(HasBox(0));
  EXPECT_EQ(getcurrentboxtype(mJob), 1);
  EXPECT_EQ(BorderRecord(), BoxRecord(1));
}

// copybox takes the destination first, then the source. An undefined source creates nothing, and
// copying a box onto itself leaves its previous rectangle as it was.
TEST_F(BoxSlots, CopyboxCopiesOnlyAnExistingOtherBox) {
  Define({2});
  copybox(mJob, 4, 2);
  EXPECT_EQ(Box(4), Sample(2));
  EXPECT_EQ(BoxRecord(4)->previous, Sample(2));  // keepPrevious on a new box
  copybox(mJob, 3, 1);                           // box 1 is not defined
  EXPECT_FALSE(HasBox(3));
  copybox(mJob, 2, 2);
  EXPECT_EQ(BoxRecord(2)->previous, Sample(2));
}

// setbox on an existing box: the modified mark and the previous rectangle.
struct SetCase {
  const char* name;
  Rect current;
  Rect previous;
  Rect next;
  bool keepPrevious;
  bool markModified;
  Rect expectedPrevious;
  bool expectModified;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SetExistingBox : public BoxSlots, public ::testing::WithParamInterface<SetCase> {};

const Rect kA{100, 200, 300, 400};
const Rect kB{110, 210, 310, 410};
const Rect kC{120, 220, 320, 420};
const Rect kPoint{50, 60, 50, 60};

TEST_P(SetExistingBox, KeepsThePreviousRectangleAsTheRulesSay) {
  const SetCase& c = GetParam();
  Define({1});
  // The record is written directly, because setbox has its own rules for the previous rectangle
  // and the two could not be chosen freely through it.
  BoxRecord(1)->current = c.current;
  BoxRecord(1)->previous = c.previous;
  setbox(mJob, 1, c.next, false, c.markModified, c.keepPrevious);
  EXPECT_EQ(Box(1), c.next);
  EXPECT_EQ(BoxRecord(1)->previous, c.expectedPrevious);
  EXPECT_EQ(IsModified(), c.expectModified);
}

// With keepPrevious the old current rectangle becomes the previous one, unless it is a point: then
// kB stays. Without it the previous one stays, unless it equals the new rectangle or is a point:
// then the old current replaces it, since undo would otherwise change nothing or go to a point.
// The modified mark needs both the flag and a rectangle that differs, so setting kA over kA leaves
// the job unmodified.
INSTANTIATE_TEST_SUITE_P(
    Table, SetExistingBox,
    ::testing::Values(
        SetCase{"SameRectangleIsNoModification", kA, kB, kA, true, true, kA, false},
        SetCase{"OtherRectangleMarksModified", kA, kB, kC, true, true, kA, true},
        SetCase{"WithoutMarkNothingIsMarked", kA, kB, kC, true, false, kA, false},
        SetCase{"KeepPreviousSkipsAPointCurrent", kPoint, kB, kC, true, false, kB, false},
        SetCase{"PreviousEqualToNewTakesCurrent", kA, kC, kC, false, false, kA, false},
        SetCase{"PointPreviousTakesCurrent", kA, kPoint, kC, false, false, kA, false},
        SetCase{"OtherPreviousStays", kA, kB, kC, false, false, kB, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoxSlots, BorundoReturnsToTheRectangleBeforeASetboxWithoutKeepPrevious) {
  // The previous rectangle equals the new one: the old current becomes the
  // previous one, so that undo goes back to it.
  setbox(mJob, 0, kA, true, false, true);
  BorderRecord()->previous = kB;
  setbox(mJob, 0, kB, true, false, false);
  EXPECT_EQ(BorderRect(), kB);
  borundo(mJob);
  EXPECT_EQ(BorderRect(), kA);
  borundo(mJob);
  EXPECT_EQ(BorderRect(), kB);
}

TEST_F(BoxSlots, NewBoxPreviousIsTheRectangleOrTheCentre) {
  setbox(mJob, 1, kA, false, false, true);
  EXPECT_EQ(BoxRecord(1)->previous, kA);
  setbox(mJob, 2, kA, false, true, false);
  EXPECT_EQ(BoxRecord(2)->previous, kCentre);
  EXPECT_EQ(BoxRecord(2)->parameterBase, 0x1050000);
  EXPECT_TRUE(IsModified());
}

// The event needs both an active job and the parameters flag. The first call comes before
// jobnewwin, the second has the flag off, and only the third meets both conditions, so the count
// ends at one.
TEST_F(BoxSlots, SetboxWithParametersOnTheCurrentBoxSignalsOnlyForTheActiveJob) {
  setbox(mJob, 0, kA, true, false, true);
  EXPECT_EQ(BorderEventCount(), 0);
  jobnewwin(mJob);
  setbox(mJob, 0, kB, false, false, true);
  EXPECT_EQ(BorderEventCount(), 0);
  setbox(mJob, 0, kC, true, false, true);
  EXPECT_EQ(BorderEventCount(), 1);
  EXPECT_EQ(mBorderEvents.Jobs().back(), mJob);
  EXPECT_EQ(BorderRect(), kC);
}

TEST_F(BoxSlots, ARecordInSeveralSlotsIsFreedOnce) {
  // Sanitizer builds catch a double free or a leak here.
  Define({1});
  // Slot 3 gets the pointer, not a copy, and usebox then makes the border refer to the same
  // record. Closing the job meets that record in more than one place and has to free it once.
  mJob->boxes->slots[3] = mJob->boxes->slots[1];
  usebox(mJob, 3, false);
  jobClose(mJob);
  mJob = nullptr;
}

// The border refers to box 2 before Revert, so it has to move to the new box 0 when that record
// goes.
TEST_F(BoxSlots, RevertLeavesAFreshMediaBoxOnly) {
  Define({1, 2});
  usebox(mJob, 2, false);
  mJob->Revert();
  EXPECT_EQ(Box(0), kCentre);
  EXPECT_FALSE(HasBox(1));
  EXPECT_FALSE(HasBox(2));
  EXPECT_EQ(getcurrentboxtype(mJob), 0);
  EXPECT_EQ(BorderRecord(), BoxRecord(0));
}

}  // namespace
