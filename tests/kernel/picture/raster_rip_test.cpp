// Ripping raster pictures into row files and their interleaved CMYK line
// stream.
#include <kernel/picture/raster_rip.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A test here starts with one empty job and a scratch folder of its own. Place turns fixture bytes
// into a picture index of that job, and Run and Rip turn the index into a row file that is read
// back and split into header words and row bytes.
class RasterRipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    mFolder =
        std::filesystem::temp_directory_path() / ("raster_rip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPpi = QorDB::getppi();
  }
  // The loop ends only because closing a job takes it off the list that jobGetFirstJob reads. Jobs
  // go before the folder, since their pictures were placed from files in it.
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  static QorSys::filref Ref(const std::string& path) {
    QorSys::filref ref;
    ref.SetPath(path);
    return ref;
  }
  // Returns what tffget answers. The callers treat a value below 0 as a failed placement and stop
  // there.
  int Place(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    // The stream is a temporary that is destroyed at the end of this statement, so the bytes are
    // flushed and the file closed before filope opens it below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, Ref(path)), 0);
    return tffget(mJob, &file, false, -1);
  }
  // A row file read back: up to six big-endian 32-bit words, then the row bytes from offset 24 on.
  // The size counts the whole file, which tells a file without rows (24) from one that was never
  // written to (0).
  struct Ripped {
    int result = 0;
    std::vector<int32_t> header;
    std::vector<uint8_t> rows;
    size_t size = 0;
  };
  // Rips with l = m = 1, o = t = 0, scale 1 and windows of getppi units to
  // `pixels` pixels.
  template <class Rip>
  Ripped Run(Rip rip) {
    // Successive runs in one test write to this same path, so a result is copied into memory
    // before the next rip.
    const std::string path = (mFolder / "out.rows").string();
    QorSys::fil out;
    EXPECT_EQ(QorSys::filsav(&out, nullptr, Ref(path), 0), 0);
    Ripped ripped;
    ripped.result = rip(&out);
    out.Close();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ripped.size = bytes.size();
    // Stops at six words or at the last complete word: a file of 10 bytes gives two words, an
    // empty one none.
    for (size_t i = 0; i + 4 <= bytes.size() && i < 24; i += 4) {
      // Widening to uint32_t before the shift matters: a byte of 128 or more, promoted to int and
      // shifted by 24, would reach the sign bit.
      ripped.header.push_back(static_cast<int32_t>(uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 |
                                                   uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]));
    }
    if (bytes.size() > 24) ripped.rows.assign(bytes.begin() + 24, bytes.end());
    return ripped;
  }
  Ripped Rip(int index, int separation, int pixels = 100) {
    return Run([&](QorSys::fil* out) {
      return tffrip(mJob, index, 0, out, nullptr, separation, 0, mPpi, pixels, 0, mPpi, pixels, 1,
                    1.0, 1.0, 0.0, 0.0);
    });
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  int mPpi = 0;
};

TEST_F(RasterRipTest, GreyOnBlackKeepsOneTo254) {
  const int index = Place("grey.tif", RasterFixtureTiff(200, 100, 1, 0, 100));
  ASSERT_GE(index, 0);
  const Ripped ripped = Rip(index, sepgetcmyk(mJob, 3));
  EXPECT_EQ(ripped.result, 0);
  // The fourth and sixth words are the row and column counts. At 100 pixels for the window, a 200
  // by 100 picture of resolution 100 keeps its own size.
  EXPECT_EQ(ripped.header, (std::vector<int32_t>{3, 1, 0, 100, 0, 200}));
  ASSERT_EQ(ripped.rows.size(), 100u * 200u);
  for (int y = 0; y < 100; y += 7) {
    for (int x = 0; x < 200; x += 3) {
      // The ends of the byte range are pulled in: a sample of 0 is expected as 1 and one of 255 as
      // 254.
      const int expected = std::clamp<int>(RasterFixtureSample(x, y, 0), 1, 254);
      ASSERT_EQ(ripped.rows[static_cast<size_t>(y) * 200 + x], expected) << x << "," << y;
    }
  }
  // Half the pixels: every other source pixel.
  const Ripped half = Rip(index, sepgetcmyk(mJob, 3), 50);
  // The size follows the window's pixel count: 100 * 50 / 100 = 50 rows and 200 * 50 / 100 = 100
  // columns.
  EXPECT_EQ(half.header, (std::vector<int32_t>{3, 1, 0, 50, 0, 100}));
}

TEST_F(RasterRipTest, SpotOfCmykIsBlankAndRgbIsRefused) {
  const int cmyk = Place("cmyk.tif", RasterFixtureTiff(20, 10, 4, 0, 100));
  ASSERT_GE(cmyk, 0);
  const int spot = TivaneLib::AddSeparation(mJob, "Spot", 45.0f, 0, 100, 0, 0);
  ASSERT_GE(spot, 0);
  const Ripped blank = Rip(cmyk, spot);
  EXPECT_EQ(blank.result, 0);
  EXPECT_EQ(blank.header, (std::vector<int32_t>{3, 1, 0, 10, 0, 20}));
  ASSERT_EQ(blank.rows.size(), 200u);
  // 255 lies outside the 1 to 254 that sampled pixels are limited to, so a row byte without ink
  // can be told from a very light sample.
  EXPECT_TRUE(std::all_of(blank.rows.begin(), blank.rows.end(), [](uint8_t v) { return v == 255; }));
  // Magenta: 255 minus the ink, limited.
  const Ripped magenta = Rip(cmyk, sepgetcmyk(mJob, 1));
  ASSERT_EQ(magenta.rows.size(), 200u);
  // Rows are 20 bytes wide, so byte 21 is row 1, column 1.
  EXPECT_EQ(magenta.rows[21], std::clamp(255 - RasterFixtureSample(1, 1, 1), 1, 254));

  const int rgb = Place("rgb.tif", RasterFixtureTiff(20, 10, 3, 0, 100));
  ASSERT_GE(rgb, 0);
  const Ripped refused = Rip(rgb, sepgetcmyk(mJob, 0));
  EXPECT_EQ(refused.result, 5);
  EXPECT_EQ(refused.size, 0u);
}

TEST_F(RasterRipTest, EmptyAndOversizedRips) {
  const int index = Place("grey.tif", RasterFixtureTiff(200, 100, 1, 0, 100));
  ASSERT_GE(index, 0);
  // No device pixels: the empty row file.
  const Ripped empty = Rip(index, sepgetcmyk(mJob, 3), 0);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.header, (std::vector<int32_t>{3, 1, 0, 0, 0, 0}));
  EXPECT_EQ(empty.size, 24u);
  // Rows times columns beyond what is allocated: -1, nothing written.
  tfftyp* record = getTiffInstance(mJob, index);
  // The record is changed in place after placing. 100000 * 100000 is 10,000,000,000, more than a
  // 32-bit integer holds, so the product must not be allowed to wrap into a small size.
  record->rows = 100000;
  record->columns = 100000;
  const Ripped huge = Rip(index, sepgetcmyk(mJob, 3), 1);
  EXPECT_EQ(huge.result, -1);
  EXPECT_EQ(huge.size, 0u);
  // A map without a picture file writes the empty row file.
  const Ripped map = Run([&](QorSys::fil* out) {
    return tffripmap(mJob, 0, out, 0, 0, mPpi, 100, 0, mPpi, 100, 1, 1.0, 1.0, 0.0, 0.0);
  });
  EXPECT_EQ(map.result, 0);
  EXPECT_EQ(map.header, (std::vector<int32_t>{3, 1, 0, 0, 0, 0}));
  EXPECT_EQ(map.size, 24u);
}

TEST_F(RasterRipTest, PictureRipsReachTheRasterRipper) {
  const int index = Place("grey.tif", RasterFixtureTiff(20, 10, 1, 0, 100));
  ASSERT_GE(index, 0);
  // Picture numbers of raster pictures are the raster index plus 10000; picrip takes the former,
  // tffrip the latter.
  const int picture = 10000 + index;
  PictureRipArguments rip;
  rip.separation = sepgetcmyk(mJob, 3);
  rip.vhi = rip.hhi = mPpi;
  rip.rows = rip.columns = 100;
  rip.oversampling = 2;
  // Rows and columns count oversampled pixels: the scale of the rip.
  const Ripped placed = Run([&](QorSys::fil* out) {
    // The output file exists only while Run is executing, so its address is filled in here and
    // must be dropped from the arguments afterwards.
    rip.out = out;
    return picrip(mJob, picture, rip);
  });
  const Ripped direct = Run([&](QorSys::fil* out) {
    return tffrip(mJob, index, 0, out, nullptr, rip.separation, 0, mPpi, 100, 0, mPpi, 100, 2,
                  1.0, 1.0, 0.0, 0.0);
  });
  EXPECT_EQ(placed.result, 0);
  // 10 source rows at 100 pixels and oversampling 2 give 10 * 2 = 20 rows, and 20 columns give 40.
  EXPECT_EQ(placed.header, (std::vector<int32_t>{3, 1, 0, 20, 0, 40}));
  EXPECT_EQ(placed.rows, direct.rows);
  // Without a row file nothing is ripped.
  rip.out = nullptr;
  EXPECT_EQ(picrip(mJob, picture, rip), -1);
  // In memory: the preview is set up for drawing, marked with the process
  // index + 1 of the separation.
  pixenv environment;
  rip.environment = &environment;
  EXPECT_EQ(picripmem(mJob, picture, rip), 0);
  // The separation was fetched with process index 3, hence 3 + 1 = 4.
  EXPECT_EQ(environment.mode, 4);
  pixdraexi(&environment);
  rip.environment = nullptr;
  EXPECT_EQ(picripmem(mJob, picture, rip), -1);
}

// The tint scales the ink, not the byte: v = 0 at tint 50 is 255 * 50 / 100 = 127 of ink, stored
// as 255 - 127 = 128. With direct set, v itself is the ink, so 100 becomes 155. A minimum of 20
// percent keeps at least 51 of ink, so 255 becomes 204. The limits 1 and 254 come last.
TEST(RasterRipValues, TintDirectAndMinimum) {
  struct Case {
    int v, tint;
    bool direct;
    int minimum;
    int expected;
  };
  const Case cases[] = {
      {100, 100, false, 0, 100}, {0, 100, false, 0, 1},     {255, 100, false, 0, 254},
      {0, 50, false, 0, 128},    {100, 100, true, 0, 155},  {255, 100, true, 0, 1},
      {255, 100, false, 20, 204}, {0, 100, false, 20, 1},   {200, 0, false, 0, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " " + std::to_string(c.tint));
    EXPECT_EQ(RasterRipValue(c.v, c.tint, c.direct, c.minimum), c.expected);
  }
}

TEST_F(RasterRipTest, InterleavedStreamDeliversCmykLines) {
  const int index = Place("cmyk.tif", RasterFixtureTiff(6, 3, 4, 0, 200));
  ASSERT_GE(index, 0);
  InterleavedTiffStream stream(mJob, index);
  ASSERT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetWidth(), 6);
  EXPECT_EQ(stream.GetHeight(), 3);
  EXPECT_EQ(stream.GetPlanes(), 4);
  // Four bytes for each of the 6 pixels, without padding.
  EXPECT_EQ(stream.GetPitch(), 24);
  EXPECT_EQ(stream.GetColorKind(), 5);
  EXPECT_EQ(stream.GetXResolution(), 200);
  EXPECT_EQ(stream.GetResolutionNumerator() / stream.GetResolutionDenominator(), 200);
  for (int p = 0; p < 4; ++p) EXPECT_GE(stream.GetSeparations()[static_cast<size_t>(p)], 0);
  EXPECT_TRUE(stream.SkipLinesChecked(1));
  const uint8_t* line = stream.GetLine();
  ASSERT_NE(line, nullptr);
  for (int x = 0; x < 6; ++x) {
    // The stream hands out the file's samples unchanged, pixel by pixel, whereas the magenta rip
    // above stores 255 minus the sample.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(line[x * 4 + c], RasterFixtureSample(x, 1, c));
  }
  // One line was skipped and one read, so this is the last of three. After it GetLine answers null
  // and skipping reports failure.
  EXPECT_NE(stream.GetLine(), nullptr);
  EXPECT_EQ(stream.GetLine(), nullptr);
  EXPECT_FALSE(stream.SkipLinesChecked(1));
  stream.Close();
  // An index without a picture still constructs a stream; callers have to ask IsOpen, and GetLine
  // answers null.
  InterleavedTiffStream missing(mJob, 99);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.GetLine(), nullptr);
}

}  // namespace
