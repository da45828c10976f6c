// The single-cell pattern getter: when a pattern is drawn from one rendered
// cell, the size of its cell raster, and its pixels against the same pattern
// expanded into objects.
#include "kernel/render/single_cell_pattern_getter_p.h"

#include "render_test_util.h"

#include <kernel/paint/patterns.h>

#include <gtest/gtest.h>

namespace {

TEST(CellRasterSideTest, PowersOfTwoAtLeastTwiceTheLength) {
  const std::pair<double, int> cases[] = {{3.0, 8}, {1.0, 2}, {0.4, 2},  {0.0, 2},
                                          {2.1, 8}, {4.0, 8}, {4.5, 16}, {64.0, 128}};
  for (const auto& [length, side] : cases) EXPECT_EQ(SC::CellRasterSide(length), side) << length;
  EXPECT_EQ(SC::CellRasterSide(1e12), 0);
}

class SingleCellPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyan = sepgetcmyk(mBuilder.Job(), 0);
    mMagenta = sepgetcmyk(mBuilder.Job(), 1);
  }
  // A cell of a 10 x 10 square of the paint, repeated every rv, rh units.
  uint16_t Pattern(int rv, int rh, uint16_t paint, int skew = 0) {
    QorDB::Sequence* cell = QorDB::gronew();
    mBuilder.Rectangle(0, 0, 10, 10, paint, cell);
    return patnew(mBuilder.Job(), cell, rv, skew, 0, rh, 0);
  }
  uint16_t PatternPaint(uint16_t pattern,
                        const std::array<int, 6>& geometry = {0, 0, 10000, 0, 0, 10000}) {
    return painewpat(mBuilder.Job(), 0, pattern, geometry.data(), 0, kOpaque, Normal, kNoSoftMask,
                     0);
  }
  bool Uses(uint16_t paint, const QorSys::tn_rectangle<int>& rect, bool expand = false) {
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
    render.options->Set("AlwaysExpandPatterns", expand ? 1 : 0);
    auto impl = render.Impl(mBuilder.Root());
    return SC::UsesSingleCell(*impl, *paipoi(mBuilder.Job(), paint), rect);
  }
  std::vector<std::vector<int>> Rows(int slot, bool expand) {
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
    render.options->Set("AlwaysExpandPatterns", expand ? 1 : 0);
    return RenderTest::ChannelRows(render, mBuilder.Root(), slot);
  }

  RenderTest::JobBuilder mBuilder;
  int mCyan = 0;
  int mMagenta = 0;
};

TEST_F(SingleCellPatternTest, WhenOneCellIsRendered) {
  const uint16_t cyan = mBuilder.Flat({{mCyan, 100}});
  const uint16_t apart = PatternPaint(Pattern(20, 20, cyan));
  const QorSys::tn_rectangle<int> large{0, 0, 100, 100};
  EXPECT_TRUE(Uses(apart, large));
  EXPECT_FALSE(Uses(apart, large, true));                         // "AlwaysExpandPatterns"
  EXPECT_FALSE(Uses(PatternPaint(Pattern(8, 20, cyan)), large));  // overlapping rows
  EXPECT_FALSE(Uses(PatternPaint(Pattern(20, 8, cyan)), large));  // overlapping columns
  EXPECT_FALSE(Uses(apart, {0, 0, 40, 40}));                      // exactly four tiles
  EXPECT_TRUE(Uses(apart, {0, 0, 40, 41}));
  EXPECT_FALSE(Uses(PatternPaint(Pattern(20, 20, cyan, 5)), large));  // a skewed lattice
  // A matrix that flattens the tile to a line: no area to sample.
  EXPECT_FALSE(Uses(PatternPaint(Pattern(20, 20, cyan), {0, 0, 0, 0, 0, 10000}), large));
  // A tile of 20,000 pixels a side: its raster would be beyond the budget.
  EXPECT_FALSE(Uses(PatternPaint(Pattern(20, 20, cyan), {0, 0, 10000000, 0, 0, 10000000}),
                    {0, 0, 100000, 100000}));
}

// A tile edge of 3 device pixels gives a raster of 8; of 1 pixel, 2.
TEST_F(SingleCellPatternTest, CellRasterFollowsTheDeviceTile) {
  const uint16_t cyan = mBuilder.Flat({{mCyan, 100}});
  for (const auto& [scale, side] : {std::pair{1500, 8}, std::pair{500, 2}}) {
    const uint16_t paint = PatternPaint(Pattern(20, 20, cyan), {0, 0, scale, 0, 0, scale});
    QorDB::Path* object = mBuilder.Rectangle(0, 0, 100, 100, paint);
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 100}, 100, 100);
    auto impl = render.Impl(mBuilder.Root());
    SC::PaintDataRecord record;
    record.paint = paipoi(mBuilder.Job(), paint);
    record.scanData = impl.get();
    record.line = impl->GetBackdropLine().get();
    record.object = object;
    record.unionRectangle = {0, 0, 100, 100};
    SC::SingleCellPatternPaintGetter getter(record);
    EXPECT_EQ(getter.CellColumns(), side);
    EXPECT_EQ(getter.CellRows(), side);
    QorDB::objrem(object);
  }
}

// Axis-aligned and turned patterns draw the pixels the expansion draws.
TEST_F(SingleCellPatternTest, MatchesTheExpandedPattern) {
  const uint16_t cyan = mBuilder.Flat({{mCyan, 100}});
  mBuilder.Rectangle(0, 0, 100, 90, PatternPaint(Pattern(20, 20, cyan)));
  const auto single = Rows(mCyan, false);
  EXPECT_EQ(single, Rows(mCyan, true));
  EXPECT_EQ(single[5][5], 255);
  EXPECT_EQ(single[5][15], 0);
  EXPECT_EQ(single[15][5], 0);
  EXPECT_EQ(single[45][85], 255);
  EXPECT_EQ(single[45][95], 0);  // beyond the object
}

TEST_F(SingleCellPatternTest, TurnedPatternsMatchTheExpansion) {
  const uint16_t cyan = mBuilder.Flat({{mCyan, 100}});
  // A quarter turn (one coordinate constant along a line) and a turn of 30
  // degrees (both coordinates step).
  const std::array<int, 6> turns[] = {{50, 50, 50, 10050, -9950, 50},
                                      {50, 50, 50 + 5000, 50 + 8660, 50 + 8660, 50 - 5000}};
  for (const auto& geometry : turns) {
    SCOPED_TRACE(geometry[3]);
    QorDB::Path* object =
        mBuilder.Rectangle(0, 0, 100, 100, PatternPaint(Pattern(20, 20, cyan), geometry));
    const auto single = Rows(mCyan, false);
    const auto expanded = Rows(mCyan, true);
    int differing = 0;
    int inked = 0;
    for (size_t r = 0; r < single.size(); ++r) {
      for (size_t c = 0; c < single[r].size(); ++c) {
        differing += single[r][c] != expanded[r][c] ? 1 : 0;
        inked += single[r][c] != 0 ? 1 : 0;
      }
    }
    EXPECT_NEAR(inked, 2500, 300);  // a quarter of the area
    // Cell edges may fall a pixel apart: at most edge pixels differ.
    EXPECT_LT(differing, 1200);
    QorDB::objrem(object);
  }
}

// A cell that paints only cyan over magenta: the uncovered channel keeps the
// line's colour times its backdrop alpha, in the cells and between them.
TEST_F(SingleCellPatternTest, UncoveredChannelsKeepTheLine) {
  mBuilder.Rectangle(0, 0, 100, 100, mBuilder.Flat({{mMagenta, 60}}));
  mBuilder.Rectangle(0, 0, 100, 100, PatternPaint(Pattern(20, 20, mBuilder.Flat({{mCyan, 100}}))));
  const auto cyan = Rows(mCyan, false);
  const auto magenta = Rows(mMagenta, false);
  EXPECT_EQ(cyan[5][5], 255);
  EXPECT_EQ(magenta[5][5], 153);
  EXPECT_EQ(cyan[15][15], 0);
  EXPECT_EQ(magenta[15][15], 153);
  EXPECT_EQ(magenta, Rows(mMagenta, true));
}

}  // namespace
