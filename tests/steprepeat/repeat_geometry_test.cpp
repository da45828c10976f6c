// The geometry of a repeat without a job: extents, their checks, the
// fitting and walking of the fill, turns, clip boxes and the quarter-turn
// arithmetic.
#include <steprepeat/full_repeat.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/creator/repetition_creators.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

using StepRepeat::ComputeRepeatExtent;
using StepRepeat::FillLayout;
using StepRepeat::FillPosition;

// 3 rows x 2 columns of a 100 x 50 cell, steps 120 and 70.
FullSRParameters RepeatGeometryGrid() {
  // With the 100 x 50 cell the extent comes to 100 + 2 x 120 = 340 by 50 + 70 = 120, the figures
  // the cases below start from.
  FullSRParameters p;
  p.rows = 3;
  p.columns = 2;
  p.stepV = 120;
  p.stepH = 70;
  return p;
}

struct RepeatExtentCase {
  const char* name;
  void (*change)(FullSRParameters&);
  int64_t areaV, areaH;
};

TEST(RepeatGeometryTest, ExtentsFollowStepsStaggerGapsAndGroups) {
  const RepeatExtentCase cases[] = {
      {"grid", [](FullSRParameters&) {}, 340, 120},
      {"round rows pack the row step to 87",
       [](FullSRParameters& p) {
         // Round copies nest in the hollows of the row before, so the row step becomes 100 x
         // sqrt(3) / 2 = 86.6, rounded to 87.
         p.staggerPattern = 3;
         p.stepV = 100;
       },
       100 + 2 * 87, 120},
      {"full half-step rows add half a column step",
       [](FullSRParameters& p) {
         p.staggerPattern = 1;
         p.staggerFull = 1;
       },
       340, 120 + 35},
      {"a progressive stair adds it per row",
       [](FullSRParameters& p) {
         // The three rows start at 0, 35 and 70, so the last adds 70, where a plain stagger adds
         // 35 once.
         p.staggerPattern = 1;
         p.staggerFull = 1;
         p.staggerProgressive = 1;
       },
       340, 120 + 70},
      {"an overlap shrinks the extent", [](FullSRParameters& p) { p.gapV = -10; }, 330, 120},
      {"a positive gap changes nothing", [](FullSRParameters& p) { p.gapV = 10; }, 340, 120},
      {"two group gaps in seven rows",
       [](FullSRParameters& p) {
         // Gaps follow rows 3 and 6, 2 x 20 = 40 in all; the seventh row ends the block without
         // one.
         p.rows = 7;
         p.groupRows = 3;
         p.groupGapV = 20;
       },
       100 + 6 * 120 + 40, 120},
      {"groups of no rows have no gaps",
       [](FullSRParameters& p) {
         // A group size of 0 or less cannot divide the rows or columns, so its gap of 20 must
         // count for nothing.
         p.rows = 7;
         p.groupRows = 0;
         p.groupGapV = 20;
         p.groupColumns = -3;
         p.groupGapH = 20;
       },
       100 + 6 * 120, 120},
      {"a given area is kept when filling",
       [](FullSRParameters& p) {
         p.fillArea = 1;
         p.areaV = 500;
       },
       500, 120},
  };
  for (const RepeatExtentCase& c : cases) {
    FullSRParameters p = RepeatGeometryGrid();
    c.change(p);
    const StepRepeat::RepeatExtent extent = ComputeRepeatExtent(p, 100, 50);
    EXPECT_EQ(extent.areaV, c.areaV) << c.name;
    EXPECT_EQ(extent.areaH, c.areaH) << c.name;
  }
}

TEST(RepeatGeometryTest, ValuesThatDoNotFitAnIntOrAreNotFiniteAreInvalid) {
  const FullSRParameters grid = RepeatGeometryGrid();
  // The extent is computed before the check is called, so that computation too has to cope with
  // the bad values, INT_MIN rows included.
  const auto valid = [](const FullSRParameters& p, int picture = 10000) {
    return StepRepeat::RepeatValuesValid(p, picture, 100, 50, ComputeRepeatExtent(p, 100, 50));
  };
  EXPECT_TRUE(valid(grid));
  EXPECT_FALSE(valid(grid, -1)) << "an unplaceable file";
  FullSRParameters p = grid;
  // About 1,000,000 x 1,000,000 units, far above the 2,147,483,647 an int holds.
  p.rows = 1000000;
  p.stepV = 1000000;
  EXPECT_FALSE(valid(p)) << "an extent beyond an int";
  p = grid;
  p.rows = INT_MIN;
  EXPECT_FALSE(valid(p));
  p = grid;
  // A distortion is a percentage added to the size, so -100 would leave nothing.
  p.distortionV = -100;
  EXPECT_FALSE(valid(p));
  p = grid;
  p.distortionH = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(valid(p));
  p = grid;
  p.m21 = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(valid(p));
  p = grid;
  // 2,000,000,000 fits an int, but 10 percent more is 2,200,000,000 and does not. Clearing the
  // distortion alone makes the same area valid.
  p.fillArea = 1;
  p.areaV = 2000000000;
  p.distortionV = 10;
  EXPECT_FALSE(valid(p)) << "a new job's border beyond an int";
  p.distortionV = 0;
  EXPECT_TRUE(valid(p));
}

TEST(RepeatGeometryTest, BleedFitsWithinTwoUnitsOfTheBleedBox) {
  FullSRParameters p;
  // The bleed box stands 1 outside each side, so with the tolerance of 2 a bleed of 3 just fits.
  // Bleed and margin add up: 2 + 2 = 4 is too much.
  const int box[4] = {0, 100, 0, 50};
  const int bleedBox[4] = {-1, 101, -1, 51};
  p.bleed = 3;
  EXPECT_TRUE(StepRepeat::RepeatBleedFits(p, box, bleedBox));
  p.bleed = 4;
  EXPECT_FALSE(StepRepeat::RepeatBleedFits(p, box, bleedBox));
  p.bleed = 2;
  p.marginH = 2;
  EXPECT_FALSE(StepRepeat::RepeatBleedFits(p, box, bleedBox)) << "margins count too";
}

TEST(RepeatGeometryTest, RowsFitWhileTheRectangleHoldsThem) {
  FullSRParameters p;
  p.stepV = 100;
  p.stepH = 100;
  // Rows need 100 + (rows - 1) x 100 of length, so 299 is one unit short of three. A rectangle too
  // small for even one row is still a successful fit, with 0 rows.
  for (const auto& [length, rows] : std::map<int, int>{{300, 3}, {299, 2}, {99, 0}}) {
    FillLayout layout;
    ASSERT_TRUE(StepRepeat::FitFill(p, 100, 100, 0, length, 0, 100, layout));
    EXPECT_EQ(layout.rows, rows) << length;
    EXPECT_EQ(layout.columns, 1);
  }
  p.stepH = 0;
  FillLayout layout;
  EXPECT_FALSE(StepRepeat::FitFill(p, 100, 100, 0, 300, 0, 100, layout));
  // A unit step over a large area would place a trillion copies.
  p.stepV = p.stepH = 1;
  EXPECT_FALSE(StepRepeat::FitFill(p, 1, 1, 0, 1000000, 0, 1000000, layout));
  EXPECT_TRUE(StepRepeat::FitFill(p, 1, 1, 0, 1000, 0, 1000, layout));
  EXPECT_EQ(layout.rows, 1000);
}

TEST(RepeatGeometryTest, FittingEndsWhenGroupGapsRunBackwards) {
  FullSRParameters p;
  p.stepV = 10;
  p.stepH = 10;
  p.groupRows = 1;
  // Each row advances by 10 - 20 = -10, so the end is never reached. With -5 each row still gains
  // 5, and 10 + 18 x 5 = 100 fills the length exactly.
  p.groupGapV = -20;
  FillLayout layout;
  EXPECT_FALSE(StepRepeat::FitFill(p, 10, 10, 0, 100, 0, 10, layout))
      << "every row takes room back: refused, not fitted for ever";
  p.groupGapV = -5;
  ASSERT_TRUE(StepRepeat::FitFill(p, 10, 10, 0, 100, 0, 10, layout));
  EXPECT_EQ(layout.rows, 19) << "10 + 18 x 5";
}

// The positions of each line of a walk over one picture.
std::vector<std::vector<FillPosition>> RepeatGeometryWalk(const FullSRParameters& p, int cellV,
                                                          int cellH, int lengthV, int lengthH,
                                                          FillLayout* out = nullptr) {
  FillLayout layout;
  // ASSERT_TRUE returns without a value and so cannot stand in a function that returns one.
  EXPECT_TRUE(StepRepeat::FitFill(p, cellV, cellH, 0, lengthV, 0, lengthH, layout));
  FillPics pictures(0, 0, false, false, {}, {}, 4);
  std::vector<std::vector<FillPosition>> lines;
  // Patterns 2 and 4 stagger columns, so a line is then a column; otherwise it is a row. Either
  // way, comparing lines[1] with lines[0] shows the shift.
  const bool rowWise = p.staggerPattern != 2 && p.staggerPattern != 4;
  StepRepeat::WalkFill(p, layout, pictures, [&](const FillPosition& at, const FillPic*) {
    const size_t line = static_cast<size_t>(rowWise ? at.row : at.column);
    if (lines.size() <= line) lines.resize(line + 1);
    lines[line].push_back(at);
    return true;
  });
  if (out) *out = layout;
  return lines;
}

TEST(RepeatGeometryTest, ShiftedLinesOfMinusOnePatternsHoldOneFewerOrOneMoreWhenWrapped) {
  FullSRParameters p;
  p.staggerPattern = 1;
  p.stepV = 70;
  p.stepH = 70;
  // The shifted row starts at 35 and its copies end at 85 and 155; a third would end at 225,
  // beyond 190. Wrapped, the row starts at -35 and needs four copies to cover the width up to 190.
  const int lengthV = 50 + 70, lengthH = 50 + 2 * 70;  // 2 rows, 3 columns
  auto lines = RepeatGeometryWalk(p, 50, 50, lengthV, lengthH);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1][0].h - lines[0][0].h, 35) << "shifted by half a step";
  p.staggerWrap = 1;
  lines = RepeatGeometryWalk(p, 50, 50, lengthV, lengthH);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[1].size(), 4u);
  EXPECT_EQ(lines[1][0].h - lines[0][0].h, -35) << "wrapped into (-step, 0]";
  EXPECT_TRUE(lines[1].front().firstColumn && lines[1].back().lastColumn);
}

TEST(RepeatGeometryTest, HugeStaggerOffsetsWrapByArithmetic) {
  FullSRParameters p;
  p.staggerPattern = 1;
  p.staggerHalfStep = 0;
  // The offset counts only with the half step switched off. Taking off one step at a time would
  // need over 28 million rounds.
  p.staggerOffset = 2000000000;
  p.staggerWrap = 1;
  p.stepV = 70;
  p.stepH = 70;
  auto lines = RepeatGeometryWalk(p, 50, 50, 120, 190);
  ASSERT_EQ(lines.size(), 2u);
  // 2,000,000,000 = 28,571,428 x 70 + 40: wrapped to 40 - 70.
  EXPECT_EQ(lines[1][0].h - lines[0][0].h, -30);
  p.staggerWrap = 0;
  // Adding 28,571,429 steps of 70 gives 30.
  p.staggerOffset = -2000000000;
  lines = RepeatGeometryWalk(p, 50, 50, 120, 190);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][0].h - lines[0][0].h, 30) << "a negative shift raised into [0, step)";
}

TEST(RepeatGeometryTest, FullStaggeredColumnsKeepTheirCountAndTheRoomAlongV) {
  FullSRParameters p;
  p.staggerPattern = 2;
  p.staggerFull = 1;
  p.stepV = 100;
  p.stepH = 60;
  // Three rows fit in 300, but the shifted columns need half a step more.
  FillLayout layout;
  // Two rows and the shift take 200 + 50 = 250 of the 300; three would take 350. The lines are
  // columns here, each with both rows.
  auto lines = RepeatGeometryWalk(p, 100, 50, 300, 50 + 60, &layout);
  EXPECT_EQ(layout.columns, 2);
  EXPECT_EQ(layout.rows, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1][0].v - lines[0][0].v, 50);
}

struct RepeatTurnCase {
  int turnRows, turnColumns, slotRows, slotColumns, slotRotation, row, column, rotation;
};

TEST(RepeatGeometryTest, TurnsOfRowsColumnsAndSlotsCombine) {
  // A set flag gives odd rows or columns a half turn, 2 quarter turns, and the turns add up modulo
  // 4 with the slot's own rotation. The last case is 3 + 2 + 2 = 7, which leaves 3; two flags that
  // both apply cancel out.
  const RepeatTurnCase cases[] = {
      {1, 0, 0, 0, 0, 1, 0, 2}, {1, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 2, 0, 0},
      {1, 1, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0, 2}, {0, 1, 0, 0, 0, 0, 1, 2},
      {0, 0, 1, 0, 0, 1, 0, 2}, {1, 0, 1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 1, 0, 3},
      {0, 0, 1, 1, 3, 3, 3, 3},
  };
  for (const RepeatTurnCase& c : cases) {
    FullSRParameters p;
    p.turnRows = c.turnRows;
    p.turnColumns = c.turnColumns;
    FillPic slot;
    slot.flag1 = c.slotRows;
    slot.flag2 = c.slotColumns;
    slot.rotation = c.slotRotation;
    EXPECT_EQ(StepRepeat::FillRotation(p, slot, c.row, c.column), c.rotation)
        << c.turnRows << c.turnColumns << c.slotRows << c.slotColumns << " at " << c.row << ","
        << c.column;
  }
}

TEST(RepeatGeometryTest, ClipBoxesShareTheGapAndStopAtTheBleedAroundTheArea) {
  FullSRParameters p = RepeatGeometryGrid();
  p.columns = 1;
  p.bleed = 30;
  FillLayout layout;
  auto lines = RepeatGeometryWalk(p, 100, 50, 340, 50, &layout);
  ASSERT_EQ(lines.size(), 3u);
  // The parameters are captured by reference, so setting noAreaClip below changes the boxes
  // without another walk.
  const auto clip = [&](int row) { return StepRepeat::FillClipBox(p, layout, lines[row][0]); };
  EXPECT_EQ(clip(1).top, lines[1][0].v - 10) << "half the gap of 20";
  EXPECT_EQ(clip(1).bottom, lines[1][0].v + 110);
  EXPECT_EQ(clip(0).top, -30) << "the first row reaches the bleed";
  EXPECT_EQ(clip(2).bottom, 370);
  EXPECT_EQ(clip(0).left, -30);
  p.noAreaClip = 1;
  EXPECT_EQ(clip(0).top, -40) << "half gap 10 and the outer 30, unlimited";
}

TEST(RepeatGeometryTest, QuarterTurnsMoveTheOverhangs) {
  using StepRepeat::TurnBox;
  const auto same = [](StepRepeat::TurnedBox b, int t, int bo, int l, int r) {
    return b.top == t && b.bottom == bo && b.left == l && b.right == r;
  };
  EXPECT_TRUE(same(TurnBox(-10, 100, -3, 40, 100, 40, 0), -10, 100, -3, 40));
  EXPECT_TRUE(same(TurnBox(-10, 100, 0, 40, 100, 40, 2), 0, 110, 0, 40))
      << "an overhang of 10 before v comes after v";
  EXPECT_TRUE(same(TurnBox(0, 100, 0, 40, 100, 40, 1), 0, 40, 0, 100));
  // before v 1, after v 2, before h 3, after h 4
  EXPECT_TRUE(same(TurnBox(-1, 102, -3, 44, 100, 40, 1), -3, 44, -2, 101));
  EXPECT_TRUE(same(TurnBox(-1, 102, -3, 44, 100, 40, 3), -4, 43, -1, 102));
  EXPECT_TRUE(same(TurnBox(-1, 102, -3, 44, 100, 40, 7), -1, 42, -3, 104))
      << "overhangs stay as for 0, the frame turns for an odd value";
}

TEST(RepeatGeometryTest, ReferencePointsOfTheNineCodes) {
  int v = -1, h = -1;
  // A code adds one of 1, 2, 4 for the start, middle or end along h to one of 8, 16, 32 for the
  // same along v: 18 = 16 + 2 is the centre. Two bits for one direction, or none, give 0, 0.
  // Middles round down: (10 + 101) / 2 = 55.
  const int expected[][3] = {{9, 10, 20},  {10, 10, 35}, {12, 10, 51}, {17, 55, 20}, {18, 55, 35},
                             {20, 55, 51}, {33, 101, 20}, {34, 101, 35}, {36, 101, 51},
                             {5, 0, 0},    {40, 0, 0},   {-1, 0, 0},   {56, 0, 0},  {25, 0, 0}};
  for (const auto& e : expected) {
    StepRepeat::ReferencePoint(e[0], 10, 101, 20, 51, v, h);
    EXPECT_EQ(v, e[1]) << e[0];
    EXPECT_EQ(h, e[2]) << e[0];
  }
}

}  // namespace
