// The border operations, the measurements of object lists and the fit of
// the selection onto a box.

#include <kernel/edit/boxes.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/job/run_mode.h>

#include <syslib/debug.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using BoxesTest::AddRectangle;
using BoxesTest::JobFixture;
using BoxesTest::kCentre;
using BoxesTest::Rect;

// Rectangles are given as top, left, bottom, right. This one has its minimum corner at the largest
// value and its maximum corner near the smallest, so the first rectangle merged by minimum and
// maximum replaces all four sides. A list that contributes nothing leaves it as it is.
constexpr Rect kInverted{INT_MAX, INT_MAX, INT_MIN + 1, INT_MIN + 1};

class Border : public JobFixture {
 protected:
  QorDB::List* Artwork() const { return jobGetSpahan(mJob); }
  // Counting starts at this call, so ruler signals sent during set-up are left out. A second call
  // would replace the connection, not add one, since assigning to a scoped connection drops the
  // old slot.
  void CountRulerChanges() {
    mRulerConnection = gRulerChanged.connect([this] { ++mRulerChanges; });
  }
  int mRulerChanges = 0;
  // Declared after the counter, so it is destroyed first and the slot cannot run on a counter that
  // is already gone.
  boost::signals2::scoped_connection mRulerConnection;
};

// ---- borset ----------------------------------------------------------------

struct SizeCase {
  const char* name;
  int height;
  int width;
  Rect expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class BorderSize : public Border, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BorderSize, CentresTheBorderAndMovesTheRulerOrigin) {
  const SizeCase& c = GetParam();
  CountRulerChanges();
  // The top comes from (10000000 - height) / 2, cut towards zero, and the bottom is top + height.
  // Height 1001 gives 4999499 and 5000500; width 10000001 gives a left of 0, not -1. In the
  // Extreme case the width INT_MIN makes the difference 2157483648, which needs more than 32 bits
  // before it is halved to 1078741824.
  borset(mJob, c.height, c.width);
  EXPECT_EQ(BorderRect(), c.expected);
  // borset writes the new rectangle into the previous one too, so a borundo straight after it has
  // no older size to return to.
  EXPECT_EQ(BorderRecord()->previous, c.expected);
  EXPECT_EQ(mJob->height, c.height);
  EXPECT_EQ(mJob->width, c.width);
  EXPECT_EQ(rulv(mJob), c.expected.top);
  EXPECT_EQ(rulh(mJob), c.expected.left);
  // Both ruler coordinates change, yet the signal is sent once for the pair.
  EXPECT_EQ(mRulerChanges, 1);
  EXPECT_TRUE(IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BorderSize,
    ::testing::Values(
        SizeCase{"Even", 1000, 3000, {4999500, 4998500, 5000500, 5001500}},
        SizeCase{"Odd", 1001, 1001, {4999499, 4999499, 5000500, 5000500}},
        SizeCase{"Empty", 0, 0, {5000000, 5000000, 5000000, 5000000}},
        SizeCase{"LargerThanTheSquare", 20000000, 10000001, {-5000000, 0, 15000000, 10000001}},
        // Sizes read from damaged files: computed without overflow.
        SizeCase{"Extreme", INT_MAX, INT_MIN, {-1068741823, 1078741824, 1078741824, -1068741824}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Border, BorsetSignalsForTheMediaBoxAndAgainForTheActiveJob) {
  borset(mJob, 1000, 1000);
  EXPECT_EQ(BorderEventCount(), 1);  // the border is box 0

  setbox(mJob, 1, Rect{0, 0, 10, 10}, true, false, true);
  // Makes box 1 the current one, so the next borset resizes box 1 and leaves box 0 alone.
  usebox(mJob, 1, false);
  mBorderEvents.Clear();
  borset(mJob, 1000, 1000);
  EXPECT_EQ(BorderEventCount(), 0);  // not box 0, job not active
  EXPECT_EQ(Box(1), (Rect{4999500, 4999500, 5000500, 5000500}));

  // From here on the job counts as active. Together with box 0 being current, this gives the two
  // independent reasons for a signal, hence two events from a single borset below.
  jobnewwin(mJob);
  usebox(mJob, 0, false);
  mBorderEvents.Clear();
  borset(mJob, 2000, 2000);
  EXPECT_EQ(BorderEventCount(), 2);
}

// ---- bormod, borundo --------------------------------------------------------

TEST_F(Border, BormodWithCoordinatesNormalisesAndKeepsThePrevious) {
  borset(mJob, 1000, 1000);
  const Rect before = BorderRect();
  // The arguments are a vertical pair followed by a horizontal pair, not the order of Rect: 900
  // and 100 become top 100 and bottom 900, while 50 and 700 become left and right.
  bormod(mJob, 900, 100, 50, 700);
  EXPECT_EQ(BorderRect(), (Rect{100, 50, 900, 700}));
  EXPECT_EQ(BorderRecord()->previous, before);
  EXPECT_EQ(BorderEventCount(), 1);  // only the one of borset: the job is not active
}

TEST_F(Border, BormodWithARectangleTakesItAsGiven) {
  borset(mJob, 1000, 1000);
  const Rect sized = BorderRect();
  const Rect inverted{900, 700, 100, 50};
  // The overload taking a Rect stores it unsorted, so a caller that needs top <= bottom and left
  // <= right must order the sides itself.
  bormod(mJob, inverted);
  EXPECT_EQ(BorderRect(), inverted);  // not normalised
  EXPECT_EQ(BorderRecord()->previous, sized);
  borundo(mJob);
  EXPECT_EQ(BorderRect(), sized);
}

TEST_F(Border, BormodReplacesAPointPrevious) {
  const Rect first{1, 2, 3, 4};
  setbox(mJob, 0, first, true, false, true);  // the centre point stays the previous one
  ASSERT_EQ(BorderRecord()->previous, kCentre);
  // A previous rectangle that is only a point is no useful undo target, so bormod stores the
  // border it is about to overwrite, {1, 2, 3, 4}. The job is not marked as modified by this.
  bormod(mJob, Rect{5, 6, 7, 8});
  EXPECT_EQ(BorderRecord()->previous, first);
  EXPECT_FALSE(IsModified());
}

TEST_F(Border, BormodSignalsForTheActiveJob) {
  // Neither overload signalled for the inactive job above; with the job active, each call adds one
  // event.
  jobnewwin(mJob);
  bormod(mJob, 1, 2, 3, 4);
  bormod(mJob, Rect{1, 2, 3, 4});
  EXPECT_EQ(BorderEventCount(), 2);
}

// ---- measurements -------------------------------------------------------------

TEST_F(Border, MeasurementsOfAnEmptyList) {
  // Starts at a value that differs from the first expected result, so the check fails if the
  // function leaves its output untouched. The calls below alternate between the two results for
  // the same reason.
  Rect r = kCentre;
  measureallgen(Artwork(), r);
  EXPECT_EQ(r, kInverted);
  measureall(Artwork(), r);
  EXPECT_EQ(r, kCentre);
  measureallvis(Artwork(), r);
  EXPECT_EQ(r, kCentre);
  // The selection measurements report an empty result by returning -1 and leave the inverted
  // rectangle in r, so callers must test the return value before using it. measureall and
  // measureallvis return the centre point instead, also for a null list.
  EXPECT_EQ(selmea(Artwork(), r), -1);
  EXPECT_EQ(r, kInverted);
  EXPECT_EQ(getBoxOfVisibleSelections(Artwork(), r), -1);
  EXPECT_EQ(r, kInverted);
  measureall(nullptr, r);
  EXPECT_EQ(r, kCentre);
}

// Each rectangle sticks out on a side of its own, so a wrongly included or skipped object shows up
// in the union. The hidden one would pull the top to -50, the deleted one would pull it to -900,
// and the one in the hidden layer decides whether top and left are 0.
TEST_F(Border, MeasurementsSeeTheObjectsTheirMasksSelect) {
  QorDB::Layer* hiddenLayer = QorDB::laynew();
  QorDB::flaset(hiddenLayer, QorDB::kPropHidden);
  QorDB::objins(Artwork(), hiddenLayer);
  AddRectangle(hiddenLayer, Rect{0, 0, 10, 10}, QorDB::kPropSelected);  // in a hidden layer
  AddRectangle(Artwork(), Rect{100, 100, 200, 200});
  AddRectangle(Artwork(), Rect{300, 300, 400, 400}, QorDB::kPropSelected);
  AddRectangle(Artwork(), Rect{-50, 150, 250, 160}, QorDB::kPropHidden);
  AddRectangle(Artwork(), Rect{-900, -900, 900, 900}, QorDB::kPropDeleted);

  Rect r;
  measureall(Artwork(), r);
  EXPECT_EQ(r, (Rect{0, 0, 400, 400}));  // hidden layers are entered
  // The hidden layer is skipped here, which moves top and left from 0 to 100.
  measureallvis(Artwork(), r);
  EXPECT_EQ(r, (Rect{100, 100, 400, 400}));
  // Selected objects count even inside a hidden layer: {0, 0, 10, 10} joined with {300, 300, 400,
  // 400}. The visible variant below drops the first of them.
  EXPECT_EQ(selmea(Artwork(), r), 0);
  EXPECT_EQ(r, (Rect{0, 0, 400, 400}));
  EXPECT_EQ(getBoxOfVisibleSelections(Artwork(), r), 0);
  EXPECT_EQ(r, (Rect{300, 300, 400, 400}));
  // With all four masks zero no flag excludes an object, so even the deleted rectangle counts, and
  // it encloses the rest.
  measureallgen(Artwork(), r, QorDB::kPropPath, 0, 0, 0, 0);
  EXPECT_EQ(r, (Rect{-900, -900, 900, 900}));
}

// ---- borfit, sizfit ------------------------------------------------------------

TEST_F(Border, BorfitFitsAllLiveObjectsAndMovesTheRulerOrigin) {
  QorDB::Layer* hiddenLayer = QorDB::laynew();
  QorDB::flaset(hiddenLayer, QorDB::kPropHidden);
  QorDB::objins(Artwork(), hiddenLayer);
  AddRectangle(hiddenLayer, Rect{1000, 1000, 1100, 1100});
  AddRectangle(Artwork(), Rect{2000, 3000, 4000, 5000});
  // The object in the hidden layer counts as well: {1000, 1000, 1100, 1100} joined with {2000,
  // 3000, 4000, 5000} gives the expected box. The second argument decides whether the job is
  // marked as modified.
  borfit(mJob, false);
  const Rect expected{1000, 1000, 4000, 5000};
  EXPECT_EQ(BorderRect(), expected);
  // As with borset, the previous rectangle is overwritten too, so borfit cannot be taken back with
  // borundo; sizfit below can.
  EXPECT_EQ(BorderRecord()->previous, expected);
  EXPECT_EQ(rulv(mJob), 1000);
  EXPECT_EQ(rulh(mJob), 1000);
  EXPECT_FALSE(IsModified());
  EXPECT_EQ(BorderEventCount(), 1);  // whatever the job's activity
  borfit(mJob, true);
  EXPECT_TRUE(IsModified());
}

TEST_F(Border, BorfitOfAnEmptyJobIsTheCentre) {
  borset(mJob, 1000, 1000);
  borfit(mJob, true);
  EXPECT_EQ(BorderRect(), kCentre);
  EXPECT_EQ(rulv(mJob), kJobCentre);
}

TEST_F(Border, SizfitFitsTheVisibleObjectsAndKeepsTheRulerOrigin) {
  borset(mJob, 1000, 1000);
  const Rect before = BorderRect();
  QorDB::Layer* hiddenLayer = QorDB::laynew();
  QorDB::flaset(hiddenLayer, QorDB::kPropHidden);
  QorDB::objins(Artwork(), hiddenLayer);
  AddRectangle(hiddenLayer, Rect{1000, 1000, 1100, 1100});
  AddRectangle(Artwork(), Rect{2000, 3000, 4000, 5000});
  // Unlike borfit, this leaves out the hidden layer, keeps the old border as the previous one,
  // records history entry 31 and does not touch the ruler origin.
  sizfit(mJob);
  EXPECT_EQ(BorderRect(), (Rect{2000, 3000, 4000, 5000}));
  EXPECT_EQ(BorderRecord()->previous, before);
  EXPECT_EQ(rulv(mJob), before.top);
  EXPECT_TRUE(HasHistoryEntry(31));
  borundo(mJob);
  EXPECT_EQ(BorderRect(), before);
}

// ---- updateBorder ----------------------------------------------------------------

struct AnchorCase {
  const char* name;
  // A combination of bits: 0 keeps the top left corner, 8 holds the bottom edge, 2 the right edge,
  // and 4 | 1 the centre on both axes. Centring beats an edge when both are set.
  int anchor;
  Rect expected;
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

class BorderAnchor : public Border, public ::testing::WithParamInterface<AnchorCase> {};

// The old border: height 2000, width 4000, centre (2000, 4000).
const Rect kOldBorder{1000, 2000, 3000, 6000};

TEST_P(BorderAnchor, ResizesAboutTheAnchor) {
  setbox(mJob, 2, kOldBorder, true, false, true);
  // The new height is 1001 and the new width 3001. Held at the bottom right, the top is 3000 -
  // 1001 = 1999 and the left 6000 - 3001 = 2999. Held at the centre, the top is 2000 - 500.5, cut
  // to 1499, and the bottom is 1499 + 1001 = 2500.
  updateBorder(mJob, 2, false, GetParam().anchor, 1001, 3001);
  EXPECT_EQ(getcurrentboxtype(mJob), 2);
  EXPECT_EQ(BorderRect(), GetParam().expected);
  EXPECT_EQ(BorderRecord()->previous, kOldBorder);
  EXPECT_TRUE(IsModified());
  EXPECT_TRUE(HasHistoryEntry(31));
  EXPECT_EQ(rulv(mJob), kJobCentre);  // interactive: the ruler origin stays
  // The third argument is false, so the new size is not copied to other boxes and box 1 does not
  // come into being.
  EXPECT_FALSE(HasBox(1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BorderAnchor,
    ::testing::Values(AnchorCase{"TopLeft", 0, {1000, 2000, 2001, 5001}},
                      // The centre moves by at most one unit: (1999.5, 3999.5).
                      AnchorCase{"Centre", 4 | 1, {1499, 2499, 2500, 5500}},
                      AnchorCase{"BottomRight", 8 | 2, {1999, 2999, 3000, 6000}},
                      AnchorCase{"CentreWinsOverBottom", 4 | 8 | 1 | 2, {1499, 2499, 2500, 5500}},
                      AnchorCase{"BottomLeft", 8, {1999, 2000, 3000, 5001}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Border, UpdateBorderCopiesToTheOtherBoxes) {
  setbox(mJob, 4, kOldBorder, true, false, true);
  // The third argument is true, so every box gets the result: 3000 - 100 = 2900 for the top, 6000
  // - 200 = 5800 for the left. Box 4 still remains the current one.
  EXPECT_EQ(updateBorder(mJob, 4, true, 8 | 2, 100, 200), 0);
  const Rect expected{2900, 5800, 3000, 6000};
  for (int index = 0; index < kBoxCount; ++index) EXPECT_EQ(Box(index), expected) << index;
  EXPECT_EQ(BorderRecord(), BoxRecord(4));
}

TEST_F(Border, UpdateBorderMovesTheRulerOriginWithoutAUser) {
  // With artque set, updateBorder moves the ruler origin to the top left corner of the new border,
  // which anchor 0 keeps at (1000, 2000). It is cleared straight after the call, before the
  // checks.
  artque = 1;
  setbox(mJob, 0, kOldBorder, true, false, true);
  updateBorder(mJob, 0, false, 0, 10, 10);
  artque = 0;
  EXPECT_EQ(rulv(mJob), 1000);
  EXPECT_EQ(rulh(mJob), 2000);
}

TEST_F(Border, UpdateBorderUsesTheFallbackOfAMissingBox) {
  setbox(mJob, 1, kOldBorder, true, false, true);
  // Box 3 is not defined yet, so the rectangle of box 1 serves as the old border. Box 3 is created
  // from it as 1000 + 10 by 2000 + 10 and also gets it as its previous rectangle, while box 1
  // stays unchanged.
  updateBorder(mJob, 3, false, 0, 10, 10);
  EXPECT_EQ(Box(3), (Rect{1000, 2000, 1010, 2010}));
  EXPECT_EQ(Box(1), kOldBorder);
  EXPECT_EQ(BoxRecord(3)->previous, kOldBorder);
}

// ---- FitToBorder --------------------------------------------------------------

struct ScaleCase {
  const char* name;
  Rect box;
  Rect selection;
  // Step in percent; 0 turns stepping off. The scale is first rounded to a whole percent, then cut
  // to a multiple of the step: 123.7 becomes 124, then 120, but 124.9 becomes 125 and stays. If
  // the cut gives zero, as for 3 percent, the unstepped scale is kept.
  int step;
  // Upper limit in percent, with 0 for no limit: at 110, a scale of 1.5 becomes 1.1 while 0.8 is
  // left alone.
  int maxPercent;
  // Uses the smaller scale for both axes, before stepping: 2.0 and 1.237 give 1.237, then 1.2. An
  // axis on which the selection has no extent has no ratio; it gets 1.0, or the other axis's scale
  // when uniform.
  bool uniform;
  double vertical;
  double horizontal;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class FitScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FitScale, ComputesTheScales) {
  const ScaleCase& c = GetParam();
  const auto scale =
      TivaneLib::Boxes::ComputeFitScale(c.box, c.selection, c.step, c.maxPercent, c.uniform);
  // In HugeRatio the box extent is 4294967295, whose percentage does not fit an int. The expected
  // result is INT_MAX percent cut to a multiple of five, 2147483645, which is 21474836.45.
  EXPECT_DOUBLE_EQ(scale.vertical, c.vertical);
  EXPECT_DOUBLE_EQ(scale.horizontal, c.horizontal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitScale,
    ::testing::Values(
        ScaleCase{"Plain", {0, 0, 1237, 3000}, {0, 0, 1000, 1000}, 0, 0, false, 1.237, 3.0},
        ScaleCase{"StepFive", {0, 0, 1237, 3000}, {0, 0, 1000, 1000}, 5, 0, false, 1.2, 3.0},
        ScaleCase{
            "StepRoundsFirst", {0, 0, 1249, 1000}, {0, 0, 1000, 1000}, 5, 0, false, 1.25, 1.0},
        ScaleCase{"StepOfZeroResultKeepsScale",
                  {0, 0, 30, 30},
                  {0, 0, 1000, 1000},
                  5,
                  0,
                  false,
                  0.03,
                  0.03},
        ScaleCase{
            "MaxPercentLimits", {0, 0, 1500, 800}, {0, 0, 1000, 1000}, 0, 110, false, 1.1, 0.8},
        ScaleCase{"Uniform", {0, 0, 1500, 800}, {0, 0, 1000, 1000}, 0, 0, true, 0.8, 0.8},
        ScaleCase{"UniformThenStep", {0, 0, 2000, 1237}, {0, 0, 1000, 1000}, 5, 0, true, 1.2, 1.2},
        ScaleCase{"FlatSelection", {0, 0, 1500, 800}, {0, 0, 0, 1000}, 0, 0, false, 1.0, 0.8},
        ScaleCase{"FlatSelectionUniform", {0, 0, 1500, 800}, {0, 0, 0, 1000}, 0, 0, true, 0.8, 0.8},
        ScaleCase{"PointSelection", {0, 0, 1500, 800}, {7, 7, 7, 7}, 0, 0, true, 1.0, 1.0},
        ScaleCase{"HugeRatio",
                  {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                  {0, 0, 1, 1},
                  5,
                  0,
                  false,
                  21474836.45,
                  21474836.45}),
    [](const auto& info) { return std::string(info.param.name); });

class FitToBorderTest : public Border {
 protected:
  void SetUp() override {
    // The base fixture has to come first, because setbox works on its job.
    Border::SetUp();
    setbox(mJob, 4, kBox, true, false, true);
    mPreviousSink =
        QorSys::SetDebugSink([this](std::string_view line) { mDebugLines.emplace_back(line); });
  }
  void TearDown() override {
    // The installed sink captures this fixture, so it must be put back before the fixture is
    // destroyed.
    QorSys::SetDebugSink(mPreviousSink);
    Border::TearDown();
  }

  const Rect kBox{1000, 1000, 3000, 5000};
  std::vector<std::string> mDebugLines;
  QorSys::DebugSink mPreviousSink;
  // A scale is never negative here, so -1 left in place shows that FitToBorder did not write its
  // outputs.
  double mVertical = -1;
  double mHorizontal = -1;
};

TEST_F(FitToBorderTest, ScalesAndCentresTheSelection) {
  AddRectangle(Artwork(), Rect{0, 0, 1000, 1000}, QorDB::kPropSelected);
  // The box is 2000 high and 4000 wide, so a square of 1000 is scaled by 2 and 4 and then moved to
  // fill it exactly.
  FitToBorder(mJob, 4, 0, 0, true, false, &mVertical, &mHorizontal);
  EXPECT_DOUBLE_EQ(mVertical, 2.0);
  EXPECT_DOUBLE_EQ(mHorizontal, 4.0);
  Rect selection;
  EXPECT_EQ(selmea(Artwork(), selection), 0);
  EXPECT_EQ(selection, kBox);
  EXPECT_TRUE(HasHistoryEntry(24));
  EXPECT_TRUE(mDebugLines.empty());
}

TEST_F(FitToBorderTest, AMovedSelectionOfTheRightSizeIsOnlyMoved) {
  AddRectangle(Artwork(), Rect{0, 0, 2000, 4000}, QorDB::kPropSelected);
  // The size already matches, but the centre (1000, 2000) is not that of the box, (2000, 3000), so
  // an edit is still recorded. The null pointer shows that a caller may leave out a scale it does
  // not need.
  FitToBorder(mJob, 4, 0, 0, false, true, nullptr, &mHorizontal);
  EXPECT_DOUBLE_EQ(mHorizontal, 1.0);
  EXPECT_TRUE(HasHistoryEntry(24));
}

TEST_F(FitToBorderTest, ASelectionThatFillsTheBoxCentredChangesNothing) {
  AddRectangle(Artwork(), kBox, QorDB::kPropSelected);
  // Step 5 and the limit of 110 leave a scale of 100 percent as it is, and the centres coincide.
  // With nothing to do, the call returns without a history entry and without writing the scales.
  FitToBorder(mJob, 4, 5, 110, true, true, &mVertical, &mHorizontal);
  EXPECT_EQ(mVertical, -1);
  EXPECT_EQ(mHorizontal, -1);
  EXPECT_FALSE(HasHistoryEntry(24));
}

TEST_F(FitToBorderTest, WithoutSelectionNothingHappens) {
  AddRectangle(Artwork(), Rect{0, 0, 10, 10});
  // The rectangle exists but is not selected. This case ends silently, unlike a bad box, which
  // writes a debug line.
  FitToBorder(mJob, 4, 0, 0, true, false, &mVertical, &mHorizontal);
  EXPECT_EQ(mVertical, -1);
  EXPECT_FALSE(HasHistoryEntry(24));
  EXPECT_TRUE(mDebugLines.empty());
}

TEST_F(FitToBorderTest, AMissingOrEmptyBoxIsReported) {
  AddRectangle(Artwork(), Rect{0, 0, 10, 10}, QorDB::kPropSelected);
  FitToBorder(mJob, 2, 0, 0, true, false, &mVertical, &mHorizontal);  // not defined
  setbox(mJob, 1, Rect{100, 100, 100, 900}, true, false, true);       // no height
  FitToBorder(mJob, 1, 0, 0, true, false, &mVertical, &mHorizontal);
  FitToBorder(mJob, 9, 0, 0, true, false, &mVertical, &mHorizontal);
  FitToBorder(nullptr, 0, 0, 0, true, false, &mVertical, &mHorizontal);
  // One line for each of the four calls: an undefined box, a box without height, an index of 9 and
  // a null job.
  EXPECT_EQ(mDebugLines, std::vector<std::string>(4, "Border not set"));
  EXPECT_EQ(mVertical, -1);
  EXPECT_FALSE(HasHistoryEntry(24));
}

}  // namespace
