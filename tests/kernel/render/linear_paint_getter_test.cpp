// The linear vignette through a whole render: the span split into the start
// colour, the ramp and the end colour, one colour per line when the ramp
// runs across lines, and the noise bounds.
#include "render_test_util.h"

#include <genlib/random.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using RenderTest::JobBuilder;
using RenderTest::Render;

class LinearGetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyanSlot = sepgetcmyk(mBuilder.Job(), 0);
    mNone = ColourOf(mBuilder.Flat({{mCyanSlot, 0}}));
    mFull = ColourOf(mBuilder.Flat({{mCyanSlot, 100}}));
  }
  uint16_t ColourOf(uint16_t paint) const { return paipoi(mBuilder.Job(), paint)->col; }
  // A linear paint from (y1, x1) in colour `col` to (y2, x2) in `ref`.
  uint16_t Linear(int y1, int x1, int y2, int x2, uint16_t col, uint16_t ref) {
    paityp record;
    record.fla = kPaintLinear;
    record.col = col;
    record.ref = ref;
    record.mat[0] = y1;
    record.mat[1] = x1;
    record.mat[2] = y2;
    record.mat[3] = x2;
    return painewrec(mBuilder.Job(), record, false);
  }
  // The cyan byte of every pixel, row after row (200 x 100, one unit a pixel).
  std::vector<std::vector<int>> Cyan(int noise) {
    Render render(mBuilder.Job(), {0, 0, 100, 200}, 200, 100);
    render.options->Set("GradationNoise", noise);
    return RenderTest::ChannelRows(render, mBuilder.Root(), mCyanSlot);
  }

  JobBuilder mBuilder;
  int mCyanSlot = 0;
  uint16_t mNone = 0, mFull = 0;
};

TEST_F(LinearGetterTest, SpansSplitIntoStartColourRampAndEndColour) {
  mBuilder.Rectangle(0, 0, 100, 200, Linear(0, 50, 0, 150, mNone, mFull));
  const auto rows = Cyan(0);
  ASSERT_EQ(rows.size(), 100u);
  for (const auto& row : {rows[0], rows[99]}) {
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[49], 0);
    EXPECT_EQ(row[50], 0);     // ramp start
    EXPECT_EQ(row[100], 128);  // 127.5 on a rising ramp rounds up
    EXPECT_EQ(row[149], 252);  // 252.45
    EXPECT_EQ(row[150], 255);  // end colour from here on
    EXPECT_EQ(row[199], 255);
    for (int x = 51; x < 150; ++x) EXPECT_LE(row[x - 1], row[x]) << x;
  }
}

TEST_F(LinearGetterTest, ReversedPointsSwapTheColours) {
  // x2 < x1: the ramp starts at P2 with the reference colour.
  mBuilder.Rectangle(0, 0, 100, 200, Linear(0, 150, 0, 50, mNone, mFull));
  const auto rows = Cyan(0);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[10][0], 255);
  EXPECT_EQ(rows[10][199], 0);
  EXPECT_EQ(rows[10][100], 127);  // 127.5 on a falling ramp rounds down
}

TEST_F(LinearGetterTest, EqualColumnsGiveOneColourPerLine) {
  mBuilder.Rectangle(0, 0, 100, 200, Linear(20, 70, 80, 70, mNone, mFull));
  const auto rows = Cyan(0);
  ASSERT_EQ(rows.size(), 100u);
  for (int y = 0; y < 100; ++y) {
    for (int x = 1; x < 200; ++x) ASSERT_EQ(rows[y][x], rows[y][0]) << y;
  }
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[99][0], 255);
  EXPECT_EQ(rows[50][0], 130);  // row centre 50.5: 30.5 of 60 is 129.6
}

TEST_F(LinearGetterTest, PointsThatCoincideGiveTheEndColour) {
  mBuilder.Rectangle(0, 0, 100, 200, Linear(40, 70, 40, 70, mNone, mFull));
  const auto rows = Cyan(0);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[0][0], 255);
  EXPECT_EQ(rows[99][199], 255);
}

TEST_F(LinearGetterTest, NoiseStaysWithinItsAmplitude) {
  QorGen::ranini(QorGen::kDefaultNoiseSeed);
  mBuilder.Rectangle(0, 0, 100, 200, Linear(0, 0, 0, 200, mNone, mFull));
  const auto rows = Cyan(205);
  ASSERT_EQ(rows.size(), 100u);
  bool varied = false;
  for (int x = 0; x < 200; ++x) {
    const double v = 4095.0 * x / 200;  // the 12-bit ramp value
    const int lo = static_cast<int>(std::max(0.0, v - 104)) >> 4;
    const int hi = static_cast<int>(std::min(4095.0, v + 104)) >> 4;
    for (int y = 0; y < 100; y += 9) {
      ASSERT_GE(rows[y][x], lo) << x;
      ASSERT_LE(rows[y][x], hi) << x;
      varied = varied || rows[y][x] != rows[0][x];
    }
  }
  EXPECT_TRUE(varied);
}

}  // namespace
