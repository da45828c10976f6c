// The pre-pass vectorisers: which pixels count, tracing a picture's lines
// into outlines placed on its mapped paint, the cut-off for busy pictures
// and the content rectangle.

#include "tests/kernel/paint/paint_test_util.h"
#include "tests/support/grey_tiff.h"

#include <kernel/contone/map_channels.h>
#include <kernel/geometry/prepass_vectorizer_p.h>
#include <kernel/paint/paint_create.h>

#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/filref.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;
using TivaneLib::ContentRectangle;
using TivaneLib::NonZeroDiscriminator;
using TivaneLib::OpaqueDiscriminator;
using TivaneLib::VectorizedRegion;

// Lines of one sample per pixel held in memory; `failAt` makes that line
// unreadable.
class MemoryStream : public QorSys::QorImageStreamBase {
 public:
  MemoryStream(int width, int height, std::function<uint8_t(int x, int y)> pixel, int failAt = -1)
      : mWidth(width), mHeight(height), mFailAt(failAt), mLine(static_cast<size_t>(width)) {
    mPixel = std::move(pixel);
  }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetPlanes() const override { return 1; }
  int GetPitch() const override { return mWidth; }
  int GetLines() const override { return mHeight; }
  const uint8_t* GetLine() override {
    if (mNext >= mHeight || mNext == mFailAt) return nullptr;
    for (int x = 0; x < mWidth; ++x) mLine[static_cast<size_t>(x)] = mPixel(x, mNext);
    ++mNext;
    return mLine.data();
  }

 private:
  int mWidth;
  int mHeight;
  int mFailAt;
  int mNext = 0;
  std::function<uint8_t(int, int)> mPixel;
  std::vector<uint8_t> mLine;
};

TEST(PrePassDiscriminators, WhichPixelsCount) {
  struct Case {
    std::vector<uint8_t> pixel;
    bool nonZero1, nonZero0, opaque1, opaque0;
  };
  const std::vector<Case> cases = {
      {{255, 255}, false, true, false, true}, {{0, 0}, true, false, true, false},
      {{255, 0}, true, true, true, true},     {{128, 255}, true, true, false, true},
      {{128, 1}, true, true, false, false},   {{0, 128}, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixel[0]) + "," + std::to_string(c.pixel[1]));
    EXPECT_EQ(NonZeroDiscriminator<1>::Counts(c.pixel.data(), 2), c.nonZero1);
    EXPECT_EQ(NonZeroDiscriminator<0>::Counts(c.pixel.data(), 2), c.nonZero0);
    EXPECT_EQ(OpaqueDiscriminator<1>::Counts(c.pixel.data(), 2), c.opaque1);
    EXPECT_EQ(OpaqueDiscriminator<0>::Counts(c.pixel.data(), 2), c.opaque0);
  }
}

class PrePassVectorizerTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    mTiff = std::filesystem::temp_directory_path() /
            ("prepass_vectorizer_" + std::to_string(::getpid()) + ".tif");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(mTiff, ignored);
    PaintJobTest::TearDown();
  }
  // A mapped paint over a gray TIFF of `ppi` pixels per inch whose matrix
  // points are `geometry` (P0, P1, P2 as vertical, horizontal pairs).
  uint16_t MappedPaint(int ppi, const int geometry[6]) {
    EXPECT_TRUE(TestSupport::WriteGreyTiff(mTiff.string(), 16, 16, 128, static_cast<float>(ppi)));
    QorSys::filref ref;
    ref.SetPath(mTiff.string());
    const int map = mapdattif(mJob, ref);
    EXPECT_GE(map, 0);
    if (map < 0) return 0;
    return painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, kNoSoftMask,
                     kPaintNoScreen);
  }
  std::filesystem::path mTiff;
};

// One pixel is getppi() / ppi job units along each axis of the paint.
TEST_F(PrePassVectorizerTest, TracesCountingPixelsOntoThePicturePlacement) {
  const int unit = QorDB::getppi() / 100;  // 100 ppi
  struct Case {
    const char* name;
    int geometry[6];
    QorSys::tn_rectangle<int> expected;  // top, left, bottom, right
  };
  // Rows 2..4 and columns 1..5 count.
  const std::vector<Case> cases = {
      {"upright", {0, 0, 10000, 0, 0, 10000}, {2 * unit, 1 * unit, 5 * unit, 6 * unit}},
      {"moved, axes swapped",
       {1000, 2000, 1000, 12000, 11000, 2000},
       {1000 + 1 * unit, 2000 + 2 * unit, 1000 + 6 * unit, 2000 + 5 * unit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t paint = MappedPaint(100, c.geometry);
    MemoryStream stream(8, 8, [](int x, int y) {
      return static_cast<uint8_t>(y >= 2 && y < 5 && x >= 1 && x < 6 ? 200 : 0);
    });
    const VectorizedRegion r =
        TivaneLib::VectorizeRegion<NonZeroDiscriminator<0>>(mJob, paint, stream, true);
    ASSERT_TRUE(r.ok);
    ASSERT_NE(r.region, nullptr);
    ASSERT_TRUE(r.region->isList());
    EXPECT_EQ(r.region->asList()->getCount(), 1);
    const auto box = r.region->getBoundingBox();
    EXPECT_NEAR(box.top, c.expected.top, 1);
    EXPECT_NEAR(box.left, c.expected.left, 1);
    EXPECT_NEAR(box.bottom, c.expected.bottom, 1);
    EXPECT_NEAR(box.right, c.expected.right, 1);
    QorDB::objrem(r.region);
  }
}

TEST_F(PrePassVectorizerTest, BusyPicturesStopTheTracer) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = MappedPaint(100, geometry);
  // Three separate pixels on each line, shifted on every other line so that
  // no two touch: three outlines close per line.
  const auto dots = [](int perLine) {
    return [perLine](int x, int y) {
      const int shifted = x - 2 * (y % 2);
      return static_cast<uint8_t>(shifted >= 0 && shifted % 8 == 0 && shifted / 8 < perLine ? 255
                                                                                            : 0);
    };
  };
  struct Case {
    int perLine;
    int lines;
    bool ok;
  };
  const std::vector<Case> cases = {{3, 20, false}, {2, 20, true}, {3, 10, true}, {1, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.perLine) + " per line over " + std::to_string(c.lines));
    MemoryStream stream(32, c.lines, dots(c.perLine));
    const VectorizedRegion r =
        TivaneLib::VectorizeRegion<NonZeroDiscriminator<0>>(mJob, paint, stream, true);
    EXPECT_EQ(r.ok, c.ok);
    if (r.ok) {
      ASSERT_NE(r.region, nullptr);
      EXPECT_EQ(r.region->asList()->getCount(), c.perLine * c.lines);
    } else {
      EXPECT_EQ(r.region, nullptr);
    }
    if (r.region) QorDB::objrem(r.region);
  }
  // An unreadable line fails the region.
  MemoryStream broken(
      8, 8, [](int, int) { return uint8_t{255}; }, 3);
  const VectorizedRegion r =
      TivaneLib::VectorizeRegion<OpaqueDiscriminator<0>>(mJob, paint, broken, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.region, nullptr);
}

TEST_F(PrePassVectorizerTest, ContentRectangle) {
  const int unit = QorDB::getppi() / 100;
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t paint = MappedPaint(100, geometry);
  {
    // Content in rows 3..4, columns 2..6: one pixel more on each side.
    MemoryStream stream(10, 10, [](int x, int y) {
      return static_cast<uint8_t>(y >= 3 && y < 5 && x >= 2 && x < 7 ? 10 : 255);
    });
    const VectorizedRegion r = ContentRectangle(mJob, paint, stream, 255);
    ASSERT_TRUE(r.ok);
    ASSERT_NE(r.region, nullptr);
    const auto box = r.region->getBoundingBox();
    EXPECT_NEAR(box.top, 2 * unit, 1);
    EXPECT_NEAR(box.left, 1 * unit, 1);
    EXPECT_NEAR(box.bottom, 6 * unit, 1);
    EXPECT_NEAR(box.right, 8 * unit, 1);
    QorDB::objrem(r.region);
  }
  {
    MemoryStream empty(10, 10, [](int, int) { return uint8_t{0}; });
    const VectorizedRegion r = ContentRectangle(mJob, paint, empty, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.region, nullptr);
  }
  {
    // Content next to the edges: the rectangle is the whole picture.
    MemoryStream corners(10, 10, [](int x, int y) {
      return static_cast<uint8_t>((x == 0 && y == 0) || (x == 9 && y == 9) ? 1 : 0);
    });
    EXPECT_FALSE(ContentRectangle(mJob, paint, corners, 0).ok);
    MemoryStream broken(
        10, 10, [](int, int) { return uint8_t{0}; }, 5);
    EXPECT_FALSE(ContentRectangle(mJob, paint, broken, 0).ok);
  }
}

TEST_F(PrePassVectorizerTest, PlacingNeedsAMappedPaintAndAShape) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t mapped = MappedPaint(100, geometry);
  // An empty compound gives nothing (and is removed: the sanitizers see a
  // leak otherwise).
  EXPECT_EQ(TivaneLib::PlacePixelCompound(mJob, mapped, QorDB::comnew()), nullptr);
  // A paint that is no mapped picture has no resolution to place by.
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, Box(0, 0, 4, 4));
  EXPECT_EQ(TivaneLib::PlacePixelCompound(mJob, Flat(Only({{mCyan, 100}})), compound), nullptr);
  EXPECT_EQ(TivaneLib::PlacePixelCompound(mJob, mapped, nullptr), nullptr);
}

}  // namespace
