// `tivane_host pixels` on foreign raster files: the header and every row as
// the kernel reads them, checked against the bytes the test wrote; damaged
// files are refused.
#include "tools/host_pictures.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include "tests/kernel/picture/foreign_raster_fixtures.h"
#include "tests/tools/host_jobs_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = ForeignFixture::Bytes;

// Feeds raster files built in memory to the host's commands by calling their functions directly,
// and judges them by return code, log text and the pictures they leave behind. The first tests
// compare checksums of decoded rows. The later ones turn one known bitmap into a job, render it
// and compare the separations with the bitmap again. The inherited folder holds the input and
// output files, and the inherited message list holds what Said searches.
class HostPicturesTest : public HostJobsTest {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of that statement, before
  // the path goes back to a caller that opens the file at once. An existing file of the same name
  // is replaced.
  std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = mFolder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Matches on a substring of one message, so text spread over two messages is not found.
  bool Said(const std::string& text) const {
    for (const std::string& t : mMessages.Texts()) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The checksum `pixels` prints, over rows of the test's own decoding.
std::string Checksum(const Bytes& rows) {
  // Unsigned arithmetic wraps modulo 2^64, which is well defined. The order of the bytes counts:
  // 1, 2 gives 1 * 31 + 2 = 33, printed as 21, while 2, 1 gives 63, printed as 3f. Leading zero
  // bytes leave the sum at 0, so the sum alone does not show the length; the expected log lines
  // state rows and bytes as well.
  uint64_t checksum = 0;
  for (uint8_t v : rows) checksum = checksum * 31 + v;
  std::ostringstream text;
  text << std::hex << checksum;
  return text.str();
}

TEST_F(HostPicturesTest, PixelsReadsForeignRastersAsTheKernelDoes) {
  // A Scitex CT of 60 x 40 at 300 ppi: the file stores 255 - ink per plane.
  const std::filesystem::path ct = Write("picture.sct", ForeignFixture::ScitexCT(40, 60, 4, 300));
  Bytes cmyk;
  Bytes black;
  // The expected bytes must be built row by row with the four inks of a pixel side by side,
  // because the checksum depends on order. A row is 60 * 4 = 240 bytes.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Mode -4 is expected to give ink, so the stored value is turned round here; the single
      // channel below keeps it as stored.
      for (int s = 0; s < 4; ++s) cmyk.push_back(255 - ForeignFixture::ScitexSample(x, y, s));
      black.push_back(ForeignFixture::ScitexSample(x, y, 3));
    }
  }
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunPixels(ct, -4, log), 0) << log.str();
  EXPECT_NE(log.str().find("SCITEX CT, 60 x 40 pixels, 3000000/10000 ppi"), std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("mode -4: 40 of 40 rows of 240 bytes, checksum " + Checksum(cmyk)),
            std::string::npos)
      << log.str();
  // Channel 3 is 255 - black ink.
  std::ostringstream channel;
  ASSERT_EQ(TivaneHost::RunPixels(ct, 3, channel), 0) << channel.str();
  EXPECT_NE(channel.str().find("mode 3: 40 of 40 rows of 60 bytes, checksum " + Checksum(black)),
            std::string::npos)
      << channel.str();

  // TIFF/IT line work: a cyan and a black run per row.
  ForeignFixture::Builder b;
  // Both colour entries go into one table, which becomes the value of a single tag. The pixels
  // expected further down show colour 1 as full cyan and colour 2 as full black.
  Bytes table = ForeignFixture::TiffItColour(1, false, 0xFF000000u);
  const Bytes second = ForeignFixture::TiffItColour(2, false, 0x000000FFu);
  table.insert(table.end(), second.begin(), second.end());
  Bytes strip;
  Bytes lineWork;
  for (int y = 0; y < 3; ++y) {
    // The two runs add up to the width of 10 in each row: 2 + 8, 3 + 7, 4 + 6. The boundary moves
    // with y, so rows that are swapped or repeated change the checksum.
    const Bytes row = ForeignFixture::TiffItLWRow({{1, 2 + y}, {2, 8 - y}});
    strip.insert(strip.end(), row.begin(), row.end());
    for (int x = 0; x < 10; ++x) {
      const Bytes pixel = x < 2 + y ? Bytes{255, 0, 0, 0} : Bytes{0, 0, 0, 255};
      lineWork.insert(lineWork.end(), pixel.begin(), pixel.end());
    }
  }
  std::vector<ForeignFixture::Tag> tags = b.Image(10, 3, 32896, 600);
  tags.push_back(b.Byte(34022, table));
  const std::filesystem::path lw = Write("art.lw", b.File({{tags, strip, -2}}));
  std::ostringstream lwLog;
  ASSERT_EQ(TivaneHost::RunPixels(lw, -4, lwLog), 0) << lwLog.str();
  EXPECT_NE(lwLog.str().find("TIFF/IT LW, 10 x 3 pixels, 600/1 ppi"), std::string::npos)
      << lwLog.str();
  EXPECT_NE(lwLog.str().find("mode -4: 3 of 3 rows of 40 bytes, checksum " + Checksum(lineWork)),
            std::string::npos)
      << lwLog.str();
}

TEST_F(HostPicturesTest, PixelsRefusesDamagedForeignRasters) {
  const Bytes whole = ForeignFixture::ScitexCT(40, 60, 4, 300);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The samples alone take 40 * 240 = 9600 bytes, so 3000 bytes cannot hold the picture its header
  // describes.
  Bytes truncated(whole.begin(), whole.begin() + 3000);
  // A header by itself that claims 100000 x 100000 pixels. That is 10^10, more than 32 bits can
  // count, with no samples to back it.
  Bytes huge = ForeignFixture::ScitexHeader("CT", 1, 4, "+.10000000E+01", 100000, 100000);
  // The first row has runs of 200 + 200 = 400 pixels for a line of 5; the second row fits exactly.
  Bytes overflowing = ForeignFixture::ScitexLW(
      2, 5, 300, {{1, 0, {0, 0, 0, 0}}},
      {ForeignFixture::ScitexLWRow({{1, 200}, {1, 200}}), ForeignFixture::ScitexLWRow({{1, 5}})});
  // The last case is a page that refers to a picture this test does not write.
  const Case cases[] = {{"truncated.sct", truncated},
                        {"huge.sct", huge},
                        {"runs.slw", overflowing},
                        {"missing.pg", ForeignFixture::ScitexPG({{1, "absent.ct", 0, 0}})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunPixels(Write(c.name, c.bytes), -4, log), 1) << log.str();
  }
  // Messages are searched once after the loop, so this shows that the text appeared, not which
  // case caused it.
  EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING"));
}

// ---- vectorise ------------------------------------------------------------------

// The bitmap of the vectorising tests, 120 x 80 at 300 ppi: a ring round
// (30, 30) of radii 12 to 22 whose hole is (30, 30) +- 11, a rectangle, an
// L and a diagonal bar.
constexpr int kBitmapColumns = 120;
constexpr int kBitmapRows = 80;
// The ring is measured from pixel centres, hence the 0.5; the other shapes use half-open ranges of
// whole pixels. No shape reaches the border, so coordinates outside the bitmap give false.
bool BitmapOn(int x, int y) {
  const double d = std::hypot(x + 0.5 - 30, y + 0.5 - 30);
  if (d >= 12 && d <= 22) return true;
  if (x >= 60 && x < 80 && y >= 8 && y < 30) return true;
  if ((x >= 88 && x < 93 && y >= 10 && y < 50) || (x >= 88 && x < 112 && y >= 45 && y < 50)) {
    return true;
  }
  // A band six pixels wide that moves one column per row: row 58 covers x 48 to 53 and row 75
  // covers x 65 to 70.
  return x - y + 10 >= 0 && x - y + 10 < 6 && y >= 58 && y < 76;
}

// The bitmap as a Handshake LW file (colour 1 on, 2 off).
Bytes BitmapLineWork() {
  std::vector<Bytes> rows;
  for (int y = 0; y < kBitmapRows; ++y) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < kBitmapColumns; ++x) {
      const int colour = BitmapOn(x, y) ? 1 : 2;
      // The test for empty must come first, as back() needs an element. Equal neighbours lengthen
      // the last run, so the runs of a row add up to 120. Row 10 becomes 20 off, 20 on, 20 off, 20
      // on, 8 off, 5 on, 27 off.
      if (!runs.empty() && runs.back().first == colour) {
        ++runs.back().second;
      } else {
        runs.push_back({colour, 1});
      }
    }
    rows.push_back(ForeignFixture::ScitexLWRow(runs));
  }
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 0, 0, 0}},
                                                             {2, 0, {255, 255, 255, 255}}};
  return ForeignFixture::ScitexLW(kBitmapRows, kBitmapColumns, 300, colours, rows);
}

// The bitmap as a one-bit TIFF (0 white) written by libtiff, uncompressed
// or Group 4.
void WriteBitmapTiff(const std::filesystem::path& path, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  // ASSERT macros return from the enclosing function without a value, so this helper has to be
  // void. They end the helper only, not the test that calls it.
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kBitmapColumns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kBitmapRows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kBitmapRows);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row((kBitmapColumns + 7) / 8);
  for (int y = 0; y < kBitmapRows; ++y) {
    // The row buffer is reused and bits are only ever set below, so without clearing it the ink of
    // earlier rows would stay.
    std::fill(row.begin(), row.end(), uint8_t{0});
    for (int x = 0; x < kBitmapColumns; ++x) {
      // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
      if (BitmapOn(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  // Closing writes out the pending data and the directory; before that the file cannot be read
  // back.
  TIFFClose(tiff);
}

// The ink bytes of a rendered separation (8-bit min-is-white TIFF), with
// its width; empty when it cannot be read.
std::vector<uint8_t> ReadSeparation(const std::filesystem::path& path, int& width) {
  std::vector<uint8_t> ink;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  // width is left as the caller set it, so a caller that starts from 0 can tell a failed open by
  // its width check.
  if (!tiff) return ink;
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < h; ++y) {
    // A failed row ends the reading. Whole rows only are appended, so the result is then shorter
    // than width * height.
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    ink.insert(ink.end(), row.begin(), row.begin() + w);
  }
  TIFFClose(tiff);
  width = static_cast<int>(w);
  return ink;
}

// How a render at 4 x 4 output pixels per bitmap pixel compares with the
// bitmap: the ink area, output pixels wrong by more than 2 bitmap pixels
// (no bitmap pixel of the other kind that near), ink in the ring's hole.
struct BitmapComparison {
  double inkPixels = 0;  // in bitmap pixels
  int farWrong = 0;
  int inkInHole = 0;
};
// The height follows from the number of bytes. Empty ink or a width of 0 gives all zeros, which
// looks perfect for the two error counts, so callers must also check the width or the ink area.
BitmapComparison CompareWithBitmap(const std::vector<uint8_t>& ink, int width) {
  BitmapComparison out;
  const int height = width > 0 ? static_cast<int>(ink.size()) / width : 0;
  // Searches the 5 x 5 bitmap pixels round a position for one in the wanted state. Positions
  // outside the bitmap count as off, so blank output along the border is accepted.
  const auto near = [](int x, int y, bool on) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int nx = x + dx, ny = y + dy;
        const bool inside = nx >= 0 && ny >= 0 && nx < kBitmapColumns && ny < kBitmapRows;
        if ((inside && BitmapOn(nx, ny)) == on) return true;
      }
    }
    return false;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int value = ink[static_cast<size_t>(y) * width + x];
      // Sixteen output pixels cover one bitmap pixel, so a fully inked 4 x 4 block adds 1. Grey
      // edge pixels add their share, whereas the two error counts use a threshold of 128.
      out.inkPixels += value / 255.0 / 16.0;
      const bool inked = value >= 128;
      if (!near(x / 4, y / 4, inked)) ++out.farWrong;
      // Stricter than the check above, which would let ink creep two pixels into the hole. Radius
      // 11 against the ring's inner 12 leaves one bitmap pixel for the edge. The division keeps
      // fractions here, unlike x / 4.
      if (inked && std::hypot(x / 4.0 - 30, y / 4.0 - 30) < 11) ++out.inkInHole;
    }
  }
  return out;
}

// The corner shared by the two arms of the L counts once, since each pixel is asked only whether
// it is on.
int BitmapOnPixels() {
  int count = 0;
  for (int y = 0; y < kBitmapRows; ++y) {
    for (int x = 0; x < kBitmapColumns; ++x) count += BitmapOn(x, y) ? 1 : 0;
  }
  return count;
}

TEST_F(HostPicturesTest, VectorisedLineWorkPrintsWithItsHolesOpen) {
  const std::filesystem::path lw = Write("art.slw", BitmapLineWork());
  const std::filesystem::path plain = mFolder / "art.tif";
  const std::filesystem::path g4 = mFolder / "art-g4.tif";
  WriteBitmapTiff(plain, COMPRESSION_NONE);
  WriteBitmapTiff(g4, COMPRESSION_CCITTFAX4);
  const int on = BitmapOnPixels();
  for (const std::filesystem::path& file : {lw, plain, g4}) {
    SCOPED_TRACE(file.filename().string());
    std::ostringstream log, progress;
    const std::filesystem::path job = mFolder / (file.stem().string() + ".job");
    ASSERT_EQ(TivaneHost::RunVectorise(file, job, {}, 0, 1, false, log), 0) << log.str();
    const std::filesystem::path out = mFolder / (file.stem().string() + "-out");
    ASSERT_EQ(TivaneHost::RunRender(job, out, 1200, log, progress, false), 0) << log.str();
    int width = 0;
    const std::vector<uint8_t> ink = ReadSeparation(out / "01-Linework.tif", width);
    // 1200 ppi over 300 ppi gives 4 output pixels per bitmap pixel, 480 across. This must hold
    // before the comparison, which uses width as its stride.
    ASSERT_EQ(width, 4 * kBitmapColumns);
    const BitmapComparison result = CompareWithBitmap(ink, width);
    // Shapes that are all slightly too fat or too thin would pass the distance check; the area
    // catches them. About 1900 pixels are on, so the allowance is about 38.
    EXPECT_NEAR(result.inkPixels, on, on * 0.02);
    EXPECT_EQ(result.farWrong, 0);
    EXPECT_EQ(result.inkInHole, 0);
  }
}

// A Handshake LW without rows: result 1 and no job written.
TEST_F(HostPicturesTest, VectorisingAnEmptyLineWorkFileWritesNoJob) {
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 0, 0, 0}}};
  const std::filesystem::path empty =
      Write("empty.slw", ForeignFixture::ScitexLW(3, 15, 300, colours, {}));
  std::ostringstream log;
  const std::filesystem::path job = mFolder / "empty.job";
  EXPECT_EQ(TivaneHost::RunVectorise(empty, job, {}, 0, 1, false, log), 1);
  EXPECT_NE(log.str().find("result 1"), std::string::npos) << log.str();
  EXPECT_FALSE(std::filesystem::exists(job));
}

TEST_F(HostPicturesTest, VectorisedIntoAJobPrintsBlackOverItsArtwork) {
  // A CMYK job of the bitmap's size whose artwork, 40 % cyan and 30 %
  // black, lies under the left half of the shapes.
  const int ppi = QorDB::getppi();
  // Multiplying before dividing matters with integers: 80 / 300 taken first would be 0.
  const int unitsDown = kBitmapRows * ppi / 300;
  const int unitsAcross = kBitmapColumns * ppi / 300;
  const std::filesystem::path art = mFolder / "art.job";
  {
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    sepnewcmyk(job, -1, true);
    bormod(job, QorSys::tn_rectangle<int>{0, 0, unitsDown, unitsAcross});
    rulset(job, 0, 0);
    QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    // The ink positions are looked up instead of assumed to be 0 and 3. The fill has to come
    // first, or it would overwrite both values.
    values[sepgetcmyk(job, 0)] = 40;
    values[sepgetcmyk(job, 3)] = 30;
    const uint16_t paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
    // Half the width is bitmap columns 0 to 59, so the whole ring and part of the diagonal bar lie
    // over artwork, and the rectangle and the L over bare ground.
    QorDB::Path* box = QorDB::rec2pat(0, 0, unitsDown, unitsAcross / 2);
    box->setPaint(paint);
    QorDB::objins(layer, box);
    ASSERT_EQ(TivaneHost::SaveJobFile(job, art, 0), 0);
    jobClose(job);
  }
  std::ostringstream log, progress;
  const std::filesystem::path lw = Write("art.slw", BitmapLineWork());
  const std::filesystem::path job = mFolder / "into.job";
  ASSERT_EQ(TivaneHost::RunVectorise(lw, job, art, 0, 1, false, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunRender(job, mFolder / "into", 1200, log, progress, false), 0)
      << log.str();
  // The artwork job is rendered by itself at the same resolution, as the reference for what must
  // stay unchanged.
  ASSERT_EQ(TivaneHost::RunRender(art, mFolder / "before", 1200, log, progress, false), 0)
      << log.str();
  int width = 0;
  const std::vector<uint8_t> black = ReadSeparation(mFolder / "into" / "04-Black.tif", width);
  ASSERT_EQ(width, 4 * kBitmapColumns);
  const std::vector<uint8_t> cyan = ReadSeparation(mFolder / "into" / "01-Cyan.tif", width);
  const std::vector<uint8_t> blackBefore =
      ReadSeparation(mFolder / "before" / "04-Black.tif", width);
  const std::vector<uint8_t> cyanBefore = ReadSeparation(mFolder / "before" / "01-Cyan.tif", width);
  // The loop reads the pictures from before and after with one index, so each pair must be of
  // equal size.
  ASSERT_EQ(black.size(), blackBefore.size());
  ASSERT_EQ(cyan.size(), cyanBefore.size());
  // Where the bitmap and its neighbours two pixels round are off, the
  // artwork is as it was; where they are on, black is full.
  int changedOutside = 0, notFull = 0, full = 0;
  for (size_t i = 0; i < black.size(); ++i) {
    // With a width of 480, index 5000 is output column 200 and row 10, which is bitmap pixel (50,
    // 2).
    const int x = static_cast<int>(i % static_cast<size_t>(width)) / 4;
    const int y = static_cast<int>(i / static_cast<size_t>(width)) / 4;
    bool anyOn = false, allOn = true;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int nx = x + dx, ny = y + dy;
        const bool onThere =
            nx >= 0 && ny >= 0 && nx < kBitmapColumns && ny < kBitmapRows && BitmapOn(nx, ny);
        anyOn = anyOn || onThere;
        allOn = allOn && onThere;
      }
    }
    if (!anyOn && (black[i] != blackBefore[i] || cyan[i] != cyanBefore[i])) ++changedOutside;
    // Pixels with both kinds of neighbour fall under neither check, as the outline may run there.
    // Of the L only the middle line of each arm counts as full, and of the diagonal bar nothing
    // does, being too narrow for a 5 x 5 square.
    if (allOn) {
      ++full;
      if (black[i] != 255) ++notFull;
    }
  }
  EXPECT_EQ(changedOutside, 0);
  // Without this, a loop that found no fully covered pixel would pass the next check with nothing
  // tested.
  EXPECT_GT(full, 0);
  EXPECT_EQ(notFull, 0);
}

}  // namespace
