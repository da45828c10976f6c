// The circular vignette: the index search against a brute-force one, and a
// whole render with the reference colour at the centre and the paint's
// colour from the radius on.
#include "kernel/render/gradation_getters_p.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using RenderTest::JobBuilder;
using RenderTest::Render;

int BruteForceIndex(const std::vector<double>& thresholds, int steps, double d2) {
  int index = 0;
  for (int i = 0; i <= steps; ++i) {
    if (thresholds[static_cast<std::size_t>(i)] <= d2) index = i;
  }
  return index;
}

TEST(CircularIndexTest, TheWalkAfterTheGuessFindsTheBruteForceIndex) {
  std::mt19937 random(2);
  for (int steps : {255, 4095}) {
    for (double r2 : {1.0, 2.0, 50.0, 12345.0, 1e6, 4e8}) {
      std::vector<double> thresholds(static_cast<std::size_t>(steps) + 1);
      for (int i = 0; i <= steps; ++i) {
        thresholds[static_cast<std::size_t>(i)] = i * double(i) * r2 / (double(steps) * steps);
      }
      std::uniform_real_distribution<double> distance(0.0, r2 * 1.2);
      for (int trial = 0; trial < 400; ++trial) {
        const double d2 = std::floor(distance(random));
        ASSERT_EQ(SC::CircularPaintGetter::FindIndex(thresholds, steps, d2),
                  BruteForceIndex(thresholds, steps, d2))
            << steps << " " << r2 << " " << d2;
      }
    }
  }
  // Coinciding points (no radius): the rim colour.
  const std::vector<double> none(256, 0.0);
  EXPECT_EQ(SC::CircularPaintGetter::FindIndex(none, 255, 0.0), 255);
}

class CircularGetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyanSlot = sepgetcmyk(mBuilder.Job(), 0);
    mNone = paipoi(mBuilder.Job(), mBuilder.Flat({{mCyanSlot, 0}}))->col;
    mFull = paipoi(mBuilder.Job(), mBuilder.Flat({{mCyanSlot, 100}}))->col;
  }
  uint16_t Circular(int cy, int cx, int radius, uint16_t rim, uint16_t centre) {
    paityp record;
    record.fla = kPaintCircular;
    record.col = rim;
    record.ref = centre;
    record.mat[0] = cy - radius;
    record.mat[1] = cx;
    record.mat[2] = cy + radius;
    record.mat[3] = cx;
    return painewrec(mBuilder.Job(), record, false);
  }
  std::vector<std::vector<int>> Cyan() {
    Render render(mBuilder.Job(), {0, 0, 100, 200}, 200, 100);
    render.options->Set("GradationNoise", 0);
    return RenderTest::ChannelRows(render, mBuilder.Root(), mCyanSlot);
  }

  JobBuilder mBuilder;
  int mCyanSlot = 0;
  uint16_t mNone = 0, mFull = 0;
};

TEST_F(CircularGetterTest, CentreHasTheReferenceColourAndTheRimItsColour) {
  mBuilder.Rectangle(0, 0, 100, 200, Circular(50, 100, 40, mNone, mFull));
  const auto rows = Cyan();
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[50][100], 255);  // the centre: the reference colour
  EXPECT_EQ(rows[50][140], 0);    // the radius: the rim colour
  EXPECT_EQ(rows[50][199], 0);    // and beyond
  EXPECT_EQ(rows[0][0], 0);
  // Halfway out the value is about half, and it falls with the distance.
  EXPECT_NEAR(rows[50][120], 128, 4);
  for (int x = 101; x < 140; ++x) EXPECT_LE(rows[50][x], rows[50][x - 1]) << x;
}

}  // namespace
