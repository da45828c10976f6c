// Splitting an object by the artwork beneath it: regions in order from the
// top down, paint 0 for the rest, separations, rounds of 50 and the uniting
// of long runs of one flat paint.
#include <kernel/edit/split_beneath.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <setoplib/clipper_areas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using BoxesTest::Rect;

// One region handed over: the paint beneath, its area and box, and the
// lowest number held in the round that produced it.
struct Region {
  int paint;
  double area;
  Rect box;
  int roundLow;
};

class Recorder : public transiotyp {
 public:
  using transiotyp::transiotyp;
  std::vector<Region> regions;

  void output_part(jobstr*, QorDB::Object* region, int paint, int) override {
    regions.push_back({paint, QorSetop::Area(QorSetop::AreaOf(region)), region->getBoundingBox(),
                       candidateNumbers.empty() ? -1 : candidateNumbers[0]});
  }
};

class SplitBeneathTest : public BoxesTest::CmykLayerFixture {
 public:
  // A flat paint: `cyan` on cyan (255: not painted), 50 % black.
  uint16_t Paint(int cyan) {
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    values[mCyan] = static_cast<uint8_t>(cyan);
    values[sepgetcmyk(mJob, 3)] = 50;
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }
  static double AreaOf(const Rect& r) {
    return (double(r.bottom) - r.top) * (double(r.right) - r.left);
  }
};

TEST_F(SplitBeneathTest, RegionsComeFromTheTopDownAndTheRestLast) {
  // Alone: the whole target with paint 0.
  {
    QorDB::Path* target = Square(Rect{0, 0, 10000, 10000}, Paint(10));
    Recorder split(mJob, nullptr, target, -1);
    split.output(mJob, target);
    ASSERT_EQ(split.regions.size(), 1u);
    EXPECT_EQ(split.regions[0].paint, 0);
    EXPECT_DOUBLE_EQ(split.regions[0].area, 1e8);
    QorDB::objrem(target);
  }
  // Over two overlapping rectangles: the upper's region, then the lower's
  // own, then the rest.
  const uint16_t lower = Paint(20);
  const uint16_t upper = Paint(30);
  Square(Rect{0, 0, 6000, 6000}, lower);
  Square(Rect{3000, 3000, 8000, 8000}, upper);
  QorDB::Path* target = Square(Rect{1000, 1000, 10000, 10000}, Paint(40));
  Recorder split(mJob, nullptr, target, -1);
  EXPECT_EQ(split.EndNumber(), 3);
  EXPECT_EQ(split.Above()->asList()->getCount(), 0);
  split.output(mJob, target);
  ASSERT_EQ(split.regions.size(), 3u);
  EXPECT_EQ(split.regions[0].paint, upper);
  EXPECT_DOUBLE_EQ(split.regions[0].area, AreaOf({3000, 3000, 8000, 8000}));
  EXPECT_EQ(split.regions[1].paint, lower);
  EXPECT_DOUBLE_EQ(split.regions[1].area,
                   AreaOf({1000, 1000, 6000, 6000}) - AreaOf({3000, 3000, 6000, 6000}));
  EXPECT_EQ(split.regions[2].paint, 0);
  double total = 0;
  for (const Region& r : split.regions) total += r.area;
  EXPECT_DOUBLE_EQ(total, AreaOf({1000, 1000, 10000, 10000}));
}

TEST_F(SplitBeneathTest, ASeparationPassesOverUnpaintedObjectsAndCollectsThoseAbove) {
  const uint16_t cyan = Paint(60);
  Square(Rect{0, 0, 5000, 5000}, cyan);
  Square(Rect{0, 5000, 5000, 10000}, Paint(255));  // paints black only
  QorDB::Path* target = Square(Rect{0, 0, 5000, 10000}, Paint(10));
  Square(Rect{1000, 1000, 2000, 2000}, Paint(70));   // above, cyan
  Square(Rect{1000, 6000, 2000, 7000}, Paint(255));  // above, not on cyan
  {
    Recorder all(mJob, nullptr, target, -1);
    EXPECT_EQ(all.Below()->asList()->getCount(), 2);
    EXPECT_EQ(all.Above()->asList()->getCount(), 0);
    EXPECT_FALSE(all.AllWhite());
  }
  Recorder split(mJob, nullptr, target, mCyan);
  EXPECT_EQ(split.Below()->asList()->getCount(), 1);
  EXPECT_EQ(split.Above()->asList()->getCount(), 1);
  split.output(mJob, target);
  ASSERT_EQ(split.regions.size(), 2u);
  EXPECT_EQ(split.regions[0].paint, cyan);
  EXPECT_EQ(split.regions[1].paint, 0);
  EXPECT_DOUBLE_EQ(split.regions[1].area, AreaOf({0, 5000, 5000, 10000}));
}

TEST_F(SplitBeneathTest, ObjectsBeneathAreTakenInRoundsOfFifty) {
  // 120 small squares in two alternating paints (no long runs to unite).
  const uint16_t paints[2] = {Paint(20), Paint(30)};
  for (int i = 0; i < 120; ++i) {
    const int v = (i / 12) * 2000;
    const int h = (i % 12) * 2000;
    Square(Rect{v, h, v + 1000, h + 1000}, paints[i % 2]);
  }
  QorDB::Path* target = Square(Rect{0, 0, 20000, 24000}, Paint(10));
  Recorder split(mJob, nullptr, target, -1);
  EXPECT_EQ(split.EndNumber(), 121);
  split.output(mJob, target);
  ASSERT_EQ(split.regions.size(), 121u);
  std::vector<int> perRound;
  int low = -2;
  for (std::size_t k = 0; k + 1 < split.regions.size(); ++k) {
    if (split.regions[k].roundLow != low) {
      perRound.push_back(0);
      low = split.regions[k].roundLow;
    }
    ++perRound.back();
    EXPECT_DOUBLE_EQ(split.regions[k].area, 1e6) << k;
    // From the top down: square 119 first.
    const int i = 119 - static_cast<int>(k);
    EXPECT_EQ(split.regions[k].box.top, (i / 12) * 2000) << k;
    EXPECT_EQ(split.regions[k].box.left, (i % 12) * 2000) << k;
  }
  EXPECT_EQ(perRound, (std::vector<int>{50, 50, 20}));
  EXPECT_EQ(split.regions.back().paint, 0);
  EXPECT_DOUBLE_EQ(split.regions.back().area, 20000.0 * 24000 - 120e6);
}

TEST_F(SplitBeneathTest, LongRunsOfOneFlatPaintAreUnitedOverLargeTargets) {
  // 60 overlapping squares of one paint in a row, then one of another.
  const uint16_t run = Paint(20);
  for (int i = 0; i < 60; ++i) Square(Rect{0, i * 1000, 5000, i * 1000 + 2000}, run);
  const uint16_t other = Paint(30);
  Square(Rect{6000, 0, 8000, 2000}, other);
  QorDB::Path* target = Square(Rect{0, 0, 50000, 70000}, Paint(10));
  Recorder split(mJob, nullptr, target, -1);
  ASSERT_EQ(split.Below()->asList()->getCount(), 2);
  split.output(mJob, target);
  ASSERT_EQ(split.regions.size(), 3u);
  EXPECT_EQ(split.regions[0].paint, other);
  EXPECT_EQ(split.regions[1].paint, run);
  EXPECT_DOUBLE_EQ(split.regions[1].area, 5000.0 * 61000);
}

}  // namespace
