// The crossing order of multistep bands on one line, on hand-made crossings,
// and whole renders of multistep gradations against a brute-force oracle
// that counts, for each pixel centre, the band outlines around it.
#include "kernel/render/gradation_getters_p.h"
#include "render_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>

#include <objectdb/flags.h>
#include <objectdb/list_scan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<SC::BandCrossing>& crossings) {
  std::string text;
  for (const SC::BandCrossing& c : crossings) {
    if (!text.empty()) text += ' ';
    text += (c.column == INT_MAX ? std::string("end") : std::to_string(c.column)) + ":" +
            std::to_string(c.before) + ">" + std::to_string(c.after);
  }
  return text;
}

TEST(BandCrossingTest, OrderOfCrossingsOnALine) {
  struct Case {
    const char* name;
    std::vector<SC::BandCrossing> crossings;
    const char* ordered;
  };
  const Case cases[] = {
      {"one outline: enter band 1, leave it", {{30, 0, 1}, {10, 0, 1}}, "10:0>1 30:1>0 end:0>0"},
      {"nested outlines", {{10, 0, 1}, {40, 0, 1}, {20, 1, 2}, {30, 1, 2}},
       "10:0>1 20:1>2 30:2>1 40:1>0 end:0>0"},
      {"at one column a rising crossing comes before a falling one",
       {{10, 0, 1}, {20, 0, 1}, {20, 1, 2}, {30, 1, 2}},
       "10:0>1 20:1>2 20:1>0 30:2>1 end:1>1"},  // the end keeps the last band after
      {"two rising by ascending band", {{10, 1, 2}, {10, 0, 1}, {30, 0, 1}, {30, 1, 2}},
       "10:0>1 10:1>2 30:2>1 30:1>0 end:0>0"},
      {"an odd count paints band 0", {{10, 0, 1}, {20, 1, 2}, {30, 0, 1}}, "end:0>0"},
      {"no crossings", {}, "end:0>0"},
  };
  for (const Case& c : cases) {
    std::vector<SC::BandCrossing> crossings = c.crossings;
    SC::OrderBandCrossings(crossings);
    EXPECT_EQ(Text(crossings), c.ordered) << c.name;
  }
}

// The outline of one band object as closed polygons of flattened vertices.
using MultiStepPolygons = std::vector<std::vector<std::pair<double, double>>>;

void MultiStepCollect(const QorDB::Object* object, MultiStepPolygons& polygons) {
  if ((object->getProperties() & QorDB::kPropPath) != 0) {
    QorDB::scan walk;
    walk.scabeg(object, 0, -1);
    polygons.emplace_back();
    int v = 0;
    int h = 0;
    while (walk.scanex(v, h) >= 0) polygons.back().emplace_back(v, h);
    walk.scaend();
  } else if (const QorDB::List* list = const_cast<QorDB::Object*>(object)->asList()) {
    for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      MultiStepCollect(member, polygons);
    }
  }
}

// Even-odd: does a ray to the right of (v, h) cross the outline an odd
// number of times?
bool MultiStepInside(const MultiStepPolygons& polygons, double v, double h) {
  bool inside = false;
  for (const auto& polygon : polygons) {
    for (std::size_t i = 1; i < polygon.size(); ++i) {
      const auto [v1, h1] = polygon[i - 1];
      const auto [v2, h2] = polygon[i];
      if ((v1 > v) == (v2 > v)) continue;
      const double crossing = h1 + (v - v1) * (h2 - h1) / (v2 - v1);
      if (crossing > h) inside = !inside;
    }
  }
  return inside;
}

class MultiStepGetterTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 100;  // pixels a side; 10 job units a pixel

  void SetUp() override {
    mBuilder.ProcessInks();
    mCyanSlot = sepgetcmyk(mBuilder.Job(), 0);
  }
  // A two-step gradation over an ellipse from `outer` % cyan at its outline
  // to `inner` % at 250 units inside it.
  uint16_t Gradation(int radiusV, int radiusH, int outer, int inner) {
    jobstr* job = mBuilder.Job();
    const auto colour = [&](int percent) {
      return paipoi(job, mBuilder.Flat({{mCyanSlot, percent}}))->col;
    };
    const int positions[2] = {0, -250};
    const int midpoints[2] = {-125, 0};
    const uint16_t colours[2] = {colour(outer), colour(inner)};
    const int gradation =
        degins(job, patell(job, 500, 500, radiusV, radiusH), 2, positions, midpoints, colours, 1,
               nullptr, 0);
    EXPECT_GE(gradation, 0);
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return painewdeg(job, 0, static_cast<uint16_t>(gradation), geometry, kOpaque, Normal,
                     kNoSoftMask, 0);
  }
  std::vector<std::vector<int>> Cyan(int bands) {
    RenderTest::Render render(mBuilder.Job(), {0, 0, kSize * 10, kSize * 10}, kSize, kSize);
    render.options->Set("GradationNoise", 0);
    render.options->Set("BandsForMultiSteps", bands);
    return RenderTest::ChannelRows(render, mBuilder.Root(), mCyanSlot);
  }

  RenderTest::JobBuilder mBuilder;
  int mCyanSlot = 0;
};

TEST_F(MultiStepGetterTest, PixelsAwayFromOutlinesHaveTheBandAroundThem) {
  struct Case {
    int radiusV, radiusH, outer, inner, bands;
  };
  const Case cases[] = {
      {450, 450, 10, 90, 24},  // a circle, band values rising inwards
      {300, 480, 80, 20, 12},  // an ellipse, falling inwards
  };
  for (const Case& c : cases) {
    const uint16_t paint = Gradation(c.radiusV, c.radiusH, c.outer, c.inner);
    QorDB::Path* area = mBuilder.Rectangle(0, 0, kSize * 10, kSize * 10, paint);
    const auto rows = Cyan(c.bands);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize));

    // The oracle: the band of a point is the number of band outlines around it.
    const MultiStepBander bander(mBuilder.Job(), paint, c.bands);
    std::vector<MultiStepPolygons> outlines;
    QorDB::ListScan scan(bander.getSpa(), QorDB::kPropCompound | QorDB::kPropPath, 0x120000, 0,
                         QorDB::kPropDeleted, 0);
    while (QorDB::Object* object = scan.nexgro()) MultiStepCollect(object, outlines.emplace_back());
    ASSERT_GE(outlines.size(), 3u);
    std::vector<std::vector<int>> band(kSize, std::vector<int>(kSize, 0));
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        for (const auto& outline : outlines) {
          band[y][x] += MultiStepInside(outline, y * 10 + 5, x * 10 + 5) ? 1 : 0;
        }
      }
    }
    int compared = 0;
    std::vector<bool> bandsSeen(outlines.size() + 1, false);
    for (int y = 1; y + 1 < kSize; ++y) {
      for (int x = 1; x + 1 < kSize; ++x) {
        bool interior = true;  // its neighbours lie in the same band
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) interior = interior && band[y + dy][x + dx] == band[y][x];
        }
        if (!interior) continue;
        const int expected = (bander.getColor(mCyanSlot, band[y][x]) * 255 + 12800) / 25600;
        ASSERT_EQ(rows[y][x], expected) << "pixel " << x << "," << y << " band " << band[y][x];
        bandsSeen[band[y][x]] = true;
        ++compared;
      }
    }
    EXPECT_GT(compared, kSize * kSize / 3);
    EXPECT_GE(std::count(bandsSeen.begin(), bandsSeen.end(), true), 3);
    QorDB::objrem(area);
  }
}

TEST_F(MultiStepGetterTest, NoBandsPaintNothing) {
  // A multistep paint whose gradation has no shape yields no bands.
  paityp record;
  record.fla = kPaintGradation;
  record.ref = 0xFFFF;
  mBuilder.Rectangle(0, 0, kSize * 10, kSize * 10, painewrec(mBuilder.Job(), record, false));
  for (const auto& row : Cyan(24)) {
    for (int value : row) ASSERT_EQ(value, 0);
  }
}

}  // namespace
