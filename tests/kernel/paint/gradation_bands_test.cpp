// Gradation bands: band counts, band plans and values with linear and
// shifted midpoints, the ripper's band set, vignette band objects and the
// single values of vignettes and gradations.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/paint/gradation_bands.h>

#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/units.h>
#include <syslib/numbers.h>

#include <memory>

namespace {

using namespace PaintTest;

// Checks how a gradation is cut into bands and what ink each band carries. After the table of band
// counts, most tests start from a two-step record or a vignette paint, let a planning or building
// call fill a BandTable, and ask GradationBandValue for the ink of one band. Planned bands count
// from 1 at the outer step, and band 0 gives that step's own value. GradationBandValue works in
// 1/128 percent, so 100 % is 12800.
TEST(GradationBandCountTest, FollowsResolutionDifferenceAndLimits) {
  struct Case {
    int length, difference, ppi, limit, expected;
  };
  // Length and resolution give one figure, the difference another, and the smaller one counts
  // before the limits apply. In the second row 2400 × 250 / 2400 would be 250 bands, but a
  // difference of 1 allows only 20. The last row comes to less than one band and is raised to 4.
  const Case cases[] = {
      {1000, 50, 2400, 400, 104},    // 1000 × 250 / 2400
      {2400, 1, 2400, 400, 20},      // 20 per percent
      {2400, 0, 2400, 400, 4},       // at least 4
      {100000, 100, 2400, 50, 50},   // the caller's limit
      {100000, 100, 2400, 900, 400}, // limits above 400 are held to 400
      {1, 100, 2400, 400, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GradationBandCount(c.length, c.difference, c.ppi, c.limit), c.expected)
        << c.length << " " << c.difference << " " << c.limit;
  }
}

class GradationBandsTest : public PaintJobTest {
 protected:
  // Two steps from 0 (outer) to -1000 (inner) with the given midpoint offset.
  degtyp Record(int c0, int c1, int mid, int interpolation) {
    degtyp g;
    g.cnt = 2;
    g.pos[0] = 0;
    g.pos[1] = -1000;
    // One midpoint serves the one segment between the two steps. It is an offset on the same scale
    // as pos, so -500 is halfway to -1000 and -250 a quarter of the way.
    g.mid[0] = mid;
    g.midkind = 0;
    g.interp = static_cast<int16_t>(interpolation);
    g.col[0] = colnew(mJob, Only({{mCyan, c0}}).data(), true);
    g.col[1] = colnew(mJob, Only({{mCyan, c1}}).data(), true);
    return g;
  }
};

TEST_F(GradationBandsTest, HalfwayMidpointGivesLinearBands) {
  auto table = std::make_unique<BandTable>();
  const degtyp g = Record(10, 60, -500, 0);
  std::vector<int32_t> boundaries;
  GradationPlanBands(*table, mJob, g, mCyan, 1.0, 400, &boundaries);
  const int n = table->bandsPerSegment[0];
  EXPECT_EQ(n, GradationBandCount(1000, 50, QorDB::getppi(), 400));
  ASSERT_EQ(boundaries.size(), static_cast<size_t>(n));
  EXPECT_EQ(boundaries.back(), -1000);  // the last band ends at the inner step
  EXPECT_EQ(table->segmentKind[0], BandTable::kLinear);
  for (int k = 1; k <= n; ++k) {
    // With n = 104 and k = 52 the rise is 50 × 6656 / 104 = 3200, so the band holds 1280 + 3200 =
    // 4480, which is 35 %.
    EXPECT_EQ(GradationBandValue(*table, mJob, mCyan, k, false),
              10 * 128 + QorSys::muldiv(50, k * 128, n))
        << k;
  }
  EXPECT_EQ(GradationBandValue(*table, mJob, mCyan, n, false), 60 * 128);
  EXPECT_EQ(GradationBandValue(*table, mJob, mCyan, 0, false), 10 * 128);
}

TEST_F(GradationBandsTest, ShiftedMidpointIsHalfwayAtTheMidpoint) {
  for (int mode : {0, 1}) {
    auto table = std::make_unique<BandTable>();
    const degtyp g = Record(0, 50, -250, mode);  // 25 % of the way in
    std::vector<int32_t> boundaries;
    GradationPlanBands(*table, mJob, g, mCyan, 1.0, 8, &boundaries);
    const int n = table->bandsPerSegment[0];
    ASSERT_EQ(table->segmentKind[0], BandTable::kShiftedMidpoint);
    ASSERT_EQ(n, 8);
    // Half the bands go to each side of the midpoint: four share the first 250 units and four the
    // other 750.
    EXPECT_EQ(boundaries[static_cast<size_t>(n / 2 - 1)], -250);
    EXPECT_EQ(boundaries.back(), -1000);
    EXPECT_NEAR(GradationBandValue(*table, mJob, mCyan, n / 2, false), 25 * 128, 1) << mode;
    EXPECT_NEAR(GradationBandValue(*table, mJob, mCyan, n, false), 50 * 128, 1) << mode;
  }
}

TEST_F(GradationBandsTest, InvertedBaseAndBadSeparations) {
  auto table = std::make_unique<BandTable>();
  const degtyp g = Record(30, 80, -500, 0);
  GradationPlanBands(*table, mJob, g, mCyan, 1.0, 400, nullptr);
  // The inverted value counts down from full ink: 12800 - 30 × 128 = 8960.
  EXPECT_EQ(GradationBandValue(*table, mJob, mCyan, 0, true), 8960);
  EXPECT_EQ(GradationBandValue(*table, mJob, 64, 1, false), 0);

  // A fresh table, since the first one still holds the counts of the valid plan and could not show
  // a refusal.
  auto refused = std::make_unique<BandTable>();
  GradationPlanBands(*refused, mJob, g, 64, 1.0, 400, nullptr);
  EXPECT_EQ(refused->bandsPerSegment[0], 0);
}

TEST_F(GradationBandsTest, CircularVignetteBands) {
  const uint16_t paint = painewlincir(mJob, kPaintCircular, 0, Only({{mCyan, 0}}).data(),
                                      Only({{mCyan, 100}}).data(), 0, 0, 400, 0, 0, 0, 0, kOpaque,
                                      Normal, kNoSoftMask, 0);
  std::unique_ptr<QorDB::Sequence> output(QorDB::mulnew(0));
  auto table = std::make_unique<BandTable>();
  ASSERT_EQ(VignetteBuildBands(*table, output.get(), *paipoi(mJob, paint), paint, 4), 0);
  std::vector<int> radii;
  std::vector<int> numbers;
  QorDB::ListScan scan(output.get(), QorDB::kPropPath);
  while (QorDB::Object* o = scan.next()) {
    EXPECT_TRUE(o->hasProperties(kBandObjectFlag, true));
    EXPECT_EQ(o->getPaint(), paint);
    radii.push_back(o->getBoundingBox().Height() / 2);
    numbers.push_back(o->getSequenceNumber());
  }
  // The radii are 200 × (2i - 1) / 8 for i from 4 down to 1, so i = 4 gives 175. The scan meets
  // the largest circle first, and that one carries number 1.
  EXPECT_EQ(radii, (std::vector<int>{175, 125, 75, 25}));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(GradationBandValue(*table, mJob, mCyan, 2, false), 50 * 128);
}

TEST_F(GradationBandsTest, LinearVignetteBandsAreNested) {
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(),
                                      Only({{mCyan, 100}}).data(), 0, 0, 1000, 0, 0, 0, 0, kOpaque,
                                      Normal, kNoSoftMask, 0);
  std::unique_ptr<QorDB::Sequence> output(QorDB::mulnew(0));
  auto table = std::make_unique<BandTable>();
  ASSERT_EQ(VignetteBuildBands(*table, output.get(), *paipoi(mJob, paint), paint, 4), 0);
  std::vector<int> tops;
  QorDB::ListScan scan(output.get(), QorDB::kPropPath);
  while (QorDB::Object* o = scan.next()) tops.push_back(o->getBoundingBox().top);
  // Made from band 4 down to 1: each starts at (2i - 1) / 8 of the axis.
  EXPECT_EQ(tops, (std::vector<int>{875, 625, 375, 125}));
}

TEST_F(GradationBandsTest, BandSetEnterAndLeave) {
  const uint16_t flat = Flat(Only({{mCyan, 10}}));
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(),
                                      Only({{mCyan, 100}}).data(), 0, 0, 1000, 0, 0, 0, 0, kOpaque,
                                      Normal, kNoSoftMask, 0);
  paipoi(mJob, paint)->use = 1;
  std::unique_ptr<QorDB::SpatialTree, void (*)(QorDB::SpatialTree*)> tree(QorDB::spanew(),
                                                                        QorDB::spadel);
  degchrtyp* set = degchrpat(mJob, tree.get(), mCyan, 0, 0, 1000, 1000, 400);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->entries.size(), 1u);
  // Each call builds on the current band left by the one before. A new number is taken over as it
  // is, while repeating the current number leaves that band, so 5 given twice ends at 4.
  degchrset(set, mJob, paint, 5);
  EXPECT_EQ(set->entries[0].current, 5);
  degchrset(set, mJob, paint, 5);
  EXPECT_EQ(set->entries[0].current, 4);
  degchrset(set, mJob, paint, 6);
  EXPECT_EQ(set->entries[0].current, 6);
  EXPECT_EQ(degchrsep(set, mJob, flat, mCyan), -1);
  EXPECT_GE(degchrsep(set, mJob, paint, mCyan), 0);
  degchrcle(set);
  EXPECT_EQ(set->entries[0].current, 0);
  degchrset(nullptr, mJob, paint, 3);  // nothing without a set
  degchrdea(set);
}

TEST_F(GradationBandsTest, MultiStepBanderOfAnEllipse) {
  const uint16_t paint = GradationPaint(patell(mJob, 500, 500, 500, 500), 0, -500, 30, 80);
  MultiStepBander bander(mJob, paint, 8);
  EXPECT_EQ(bander.getSteps(), 8);
  ASSERT_NE(bander.getSpa(), nullptr);
  EXPECT_GE(bander.getSpa()->getCount(), 4);
  // getColor works in 1/256 percent, twice as fine as GradationBandValue: 30 % is 7680 here and
  // 3840 there.
  EXPECT_EQ(bander.getColor(mCyan, 0), 30 * 256);  // band 0: step 0's value
  EXPECT_EQ(bander.getColor(64, 1), 0);            // no such separation
}

TEST_F(GradationBandsTest, SingleValues) {
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(),
                                      Only({{mCyan, 100}}).data(), 0, 0, 1000, 0, 0, 0, 0, kOpaque,
                                      Normal, kNoSoftMask, 0);
  paityp* r = paipoi(mJob, paint);
  // Here use is the position along the vignette in 1/10000, so 2500 is a quarter of the way from 0
  // to 100 %. degcolsep answers in whole percent.
  r->use = 2500;
  EXPECT_EQ(degcolsep(mJob, r, mCyan), 25);
  EXPECT_EQ(degcolsep(mJob, r, 64), 255);

  // No step out of 10 gives 7, so an unwanted update would show. Step 3 of 10 is 3 × 10000 / 10 =
  // 3000.
  r->use = 7;
  degupdpai(r, 3, 0);  // a step total of 0 changes nothing
  EXPECT_EQ(r->use, 7);
  degupdpai(r, 3, 10);
  EXPECT_EQ(r->use, 3000);
  degupdpai(r, 3, 10);  // already there: one step back
  EXPECT_EQ(r->use, 2000);
}

}  // namespace
