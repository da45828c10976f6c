// Gradation scan-line output: inverted single-separation pixels, noise and
// the no-noise range, 200-byte chunks, CMYK channels, and the point sampler
// of multistep gradations.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/paint/gradation_output.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/separation/color_spaces.h>

#include "kernel/paint/gradation_raster_p.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace PaintTest;

// Reads gradations in three ways and checks the values: as scan lines sent to a sink, as single
// points from a sampler, and as a raster read row by row. The fixture sets the shared noise
// setting to 0 before each test and restores the old value afterwards, so bytes are exact unless a
// test turns noise on. In most scan-line tests Run installs a sink that gathers bytes and chunk
// sizes in a Capture for the test to examine. Output for a single separation is inverted, with 0
// for full ink, while output with several channels has 255 there.
class GradationOutputTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mSavedNoise = FlattenerSettings::Instance().GetNoise();
    FlattenerSettings::Instance().SetNoise(0);
  }
  void TearDown() override {
    FlattenerSettings::Instance().SetNoise(mSavedNoise);
    PaintJobTest::TearDown();
  }
  // A linear vignette along the lines over the 1000 x 1000 area.
  uint16_t Vignette(const Values8& start, const Values8& end) {
    return painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 500, 0, 500, 1000, 0, 0,
                        0, kOpaque, Normal, kNoSoftMask, 0);
  }
  struct Capture {
    std::vector<uint8_t> bytes;
    std::vector<int> chunks;
  };
  void Run(GradationOutput& out, uint16_t paint, int lines, int width, Capture& capture) {
    // The sink stays in out after Run returns and refers to capture, so out must not produce more
    // output once capture is gone.
    out.SetOutput([&capture](const uint8_t* data, int count, int flag) {
      EXPECT_EQ(flag, 1);
      capture.bytes.insert(capture.bytes.end(), data, data + count);
      capture.chunks.push_back(count);
    });
    out.MakeOutput(paint, 0, 1000, 0, 1000, lines, width);
  }
  int mSavedNoise = 1;
};

TEST_F(GradationOutputTest, FullInkWritesZeroInChunksOf200) {
  const uint16_t paint =
      Vignette(Only({{mCyan, 100}, {mMagenta, 0}}), Only({{mCyan, 100}, {mMagenta, 50}}));
  FlattenerSettings::Instance().SetNoise(4);
  GradationOutput out(mJob, mCyan, nullptr, 0);
  EXPECT_EQ(out.GetNoiseAmplitude(), 10);
  Capture capture;
  Run(out, paint, 3, 300, capture);
  // Chunks do not cross a line end: 300 pixels make 200 and 100, and the next line starts a new
  // chunk.
  EXPECT_EQ(capture.chunks, (std::vector<int>{200, 100, 200, 100, 200, 100}));
  EXPECT_TRUE(std::all_of(capture.bytes.begin(), capture.bytes.end(),
                          [](uint8_t b) { return b == 0; }));  // no noise at the extremes
}

TEST_F(GradationOutputTest, NoiseStaysWithinHalfTheAmplitude) {
  // 61 % ink everywhere: v = 39 × 128 × 255 / 12800 = 99.45.
  const uint16_t paint =
      Vignette(Only({{mCyan, 61}, {mMagenta, 0}}), Only({{mCyan, 61}, {mMagenta, 50}}));
  FlattenerSettings::Instance().SetNoise(4);
  const double v = 4992 * 255.0 / 12800.0;
  struct Case {
    double low, high;
    bool noisy;
  };
  // The value v is 99.45. The range 0 to 0 leaves the noise on, 99 to 100 encloses v and turns it
  // off, and a range starting exactly at v does not count v as inside.
  for (const Case c : {Case{0, 0, true}, Case{99, 100, false}, Case{v, 200, true}}) {
    GradationOutput out(mJob, mCyan, nullptr, 0);
    out.SetNoNoise(c.low, c.high);
    Capture capture;
    Run(out, paint, 4, 250, capture);
    ASSERT_EQ(capture.bytes.size(), 1000u);
    const auto [lo, hi] = std::minmax_element(capture.bytes.begin(), capture.bytes.end());
    // A noise setting of 4 gives an amplitude of 10, so a byte may move by 5 either way: 94.45 to
    // 104.45, widened to whole numbers.
    EXPECT_GE(*lo, 94);
    EXPECT_LE(*hi, 105);
    EXPECT_EQ(*lo != *hi, c.noisy) << c.low << " " << c.high;
  }
}

TEST_F(GradationOutputTest, ProcessChannelsFollowEachOther) {
  const uint16_t paint =
      Vignette(Only({{mCyan, 100}, {mMagenta, 0}}), Only({{mCyan, 100}, {mMagenta, 100}}));
  GradationOutput out(mJob, -1, nullptr, 0);
  Capture capture;
  Run(out, paint, 2, 100, capture);
  // Each line holds its four channels in turn, so channel c of line n starts at (4n + c) × 100.
  ASSERT_EQ(capture.bytes.size(), 2u * 4u * 100u);
  // Line 0: cyan all 255, magenta rising from 0 to 255 across the line,
  // yellow and black 0.
  EXPECT_TRUE(std::all_of(capture.bytes.begin(), capture.bytes.begin() + 100,
                          [](uint8_t b) { return b == 255; }));
  EXPECT_LT(capture.bytes[100], 20);
  EXPECT_GT(capture.bytes[199], 235);
  EXPECT_TRUE(std::all_of(capture.bytes.begin() + 200, capture.bytes.begin() + 400,
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(GradationOutputTest, AColourSpaceGivesOneChannelPerMemberInDisplayOrder) {
  // Spot first in the display order, then the process separations.
  const int order[5] = {mSpot, mCyan, mMagenta, mYellow, mBlack};
  ASSERT_TRUE(setSeparationOrder(mJob, order, 5));
  const uint16_t paint = Vignette(Only({{mCyan, 100}, {mMagenta, 0}, {mBlack, 0}, {mSpot, 25}}),
                                  Only({{mCyan, 100}, {mMagenta, 100}, {mBlack, 50}, {mSpot, 25}}));
  CsDeviceN space(mJob, -1, false, false, false, false, 1, false);
  // The order of these calls does not decide the order of the channels: the spot is set last but
  // comes out first. Cyan is painted but not set here, so it gets no channel.
  for (const int slot : {mBlack, mMagenta, mSpot}) space.SetSeparationUse(slot, true);
  GradationOutput out(mJob, -1, nullptr, 0);
  out.SetColorSpace(&space);
  Capture capture;
  Run(out, paint, 2, 100, capture);
  ASSERT_EQ(capture.bytes.size(), 2u * 3u * 100u);
  for (int line = 0; line < 2; ++line) {
    const auto channel = [&](int c) { return capture.bytes.begin() + (line * 3 + c) * 100; };
    // The spot: 25 % everywhere (25 × 128 × 255 / 12800 = 63.75).
    EXPECT_TRUE(std::all_of(channel(0), channel(0) + 100, [](uint8_t b) { return b == 64; }));
    // Magenta rising to full, black to half.
    EXPECT_LT(channel(1)[0], 20);
    EXPECT_GT(channel(1)[99], 235);
    EXPECT_LT(channel(2)[0], 10);
    EXPECT_NEAR(channel(2)[99], 125, 10);
  }
}

TEST_F(GradationOutputTest, MissingSinkFailsOnTheFirstFlush) {
  const uint16_t paint =
      Vignette(Only({{mCyan, 100}, {mMagenta, 0}}), Only({{mCyan, 100}, {mMagenta, 50}}));
  GradationOutput out(mJob, mCyan, nullptr, 0);
  // Run would install a sink, so MakeOutput is called directly. Ten pixels do not fill a chunk of
  // 200, so the first flush comes at the end of the line, where the empty std::function throws.
  EXPECT_THROW(out.MakeOutput(paint, 0, 1000, 0, 1000, 1, 10), std::bad_function_call);
}

TEST_F(GradationOutputTest, SamplerOfAnEllipticGradation) {
  // A circle of radius 500 about (500, 500): 10 % at the outline, 90 % at
  // 500 units inside it (the centre, where the innermost band has shrunk to
  // a point: the centre has the band before it, 70 %).
  const uint16_t paint = GradationPaint(createEllipsPath(500, 500, 500, 500), 0, -500, 10, 90);
  ASSERT_EQ(paifla(mJob, paint), kPaintGradation);
  paisvhtyp* s = paigetsvhini(mJob, paint, mCyan, 0, 0, 0, 10, 10, 0, 0);  // 10 units a cell
  ASSERT_NE(s, nullptr);
  const int centre = paigetsvhint(mJob, s, paint, mCyan, 50, 50);
  const int nearEdge = paigetsvhint(mJob, s, paint, mCyan, 50, 2);
  const int outside = paigetsvhint(mJob, s, paint, mCyan, 50, -20);  // a row above
  // The expected values fit four bands of 125 units, 20 % apart. Cell (30, 50) is the point (300,
  // 500), 300 units inside the outline; 300 / 125 = 2.4 puts it in band 2, with 10 + 2 × 20 = 50
  // %.
  EXPECT_EQ(paigetsvhint(mJob, s, paint, mCyan, 30, 50), SampleScale(50));  // back down
  paigetsvhexi(mJob, s, paint);
  EXPECT_EQ(centre, SampleScale(70));
  EXPECT_EQ(nearEdge, SampleScale(10));
  EXPECT_EQ(outside, SampleScale(10));  // band 0 outside: the outer step
}

}  // namespace

namespace {

TEST_F(GradationOutputTest, RasterHoldsEverySeparationPerRow) {
  const uint16_t paint =
      Vignette(Only({{mCyan, 0}, {mMagenta, 40}}), Only({{mCyan, 100}, {mMagenta, 40}}));
  const int settings[8] = {0, 0, 1000, 1000, 50, 3, 100, 0};
  GradationRaster raster(mJob, paint, settings);
  ASSERT_EQ(raster.Separations().size(), 5u);
  int rows = 0;
  // ReadRows moves on by one row and returns false after the third. GetValue reads from the row
  // reached, and full ink is near 255 here.
  while (raster.ReadRows()) {
    ++rows;
    EXPECT_LT(raster.GetValue(mCyan, 0), 10);
    EXPECT_GT(raster.GetValue(mCyan, 49), 240);
    EXPECT_EQ(raster.GetValue(mMagenta, 25), 102);  // 40 % × 2.55
    EXPECT_EQ(raster.GetValue(mYellow, 25), 0);     // not painted
    EXPECT_EQ(raster.GetValue(63, 0), 0);           // not a separation of the raster
  }
  EXPECT_EQ(rows, 3);
}

TEST_F(GradationOutputTest, RasterWithoutItsFileReadsNoRows) {
  const uint16_t paint =
      Vignette(Only({{mCyan, 0}, {mMagenta, 40}}), Only({{mCyan, 100}, {mMagenta, 40}}));
  // One width below the accepted range and one above it. The constructor does not throw; the
  // refusal shows as no rows, and GetValue still answers 0.
  for (int width : {0, GradationRaster::kMaxSide + 1}) {
    const int settings[8] = {0, 0, 1000, 1000, width, 3, 100, 0};
    GradationRaster raster(mJob, paint, settings);
    EXPECT_FALSE(raster.ReadRows()) << width;
    EXPECT_EQ(raster.GetValue(mCyan, 0), 0);
  }
}

}  // namespace
