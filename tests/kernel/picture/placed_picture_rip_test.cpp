// Placed raster pictures ripped by the job ripper: each picture file is
// written here byte by byte, placed at a position that is not on the
// device grid, ripped, and every output pixel is compared with the byte
// the file holds under the pixel's centre.

#include <kernel/picture/art_rip.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <kernel/paint/paint_create.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/kernel/picture/foreign_raster_fixtures.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace PlacedPictureRip {

using BoxesTest::Rect;
using Bytes = ForeignFixture::Bytes;

// The black ink (0 to 255) of a picture pixel, or -1 where it is
// transparent.
using BlackInk = std::function<int(int x, int y)>;

// A picture file written by the test and the black ink it holds.
struct PictureFile {
  std::string name;  // the file to place
  int rows = 0;
  int columns = 0;
  int ppi = 300;
  BlackInk black;
};

// Collects the delivered rows.
class RowCollector : public chripclass {
 public:
  using chripclass::chripclass;
  std::vector<std::vector<uint8_t>> rows;

 protected:
  void DeliverRow(const uint8_t* row, const uint8_t*, int width) override {
    rows.emplace_back(row, row + width);
  }
};

int Checker(int x, int y) { return ((x / 5) + (y / 5)) % 2 == 0 ? 255 : 0; }

class PlacedPictureRipTest : public BoxesTest::CmykLayerFixture {
 public:
  void SetUp() override {
    CmykLayerFixture::SetUp();
    mFolder = std::filesystem::temp_directory_path() / ("placed_rip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mBlack = sepgetcmyk(mJob, 3);
  }
  void TearDown() override {
    CmykLayerFixture::TearDown();
    std::filesystem::remove_all(mFolder);
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A CMYK TIFF of `columns` x `rows` at 300 ppi whose black is a
  // checkerboard of 5-pixel cells, written by libtiff.
  PictureFile CheckerTiff() {
    const std::string path = (mFolder / "chk.tif").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 60);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 40);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 40);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(60 * 4);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) {
        row[4 * x] = static_cast<uint8_t>(x);
        row[4 * x + 1] = static_cast<uint8_t>(y);
        row[4 * x + 2] = 0;
        row[4 * x + 3] = static_cast<uint8_t>(Checker(x, y));
      }
      TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return {path, 40, 60, 300, Checker};
  }

  // A Scitex CT of 60 x 40 at 300 ppi whose bytes vary from pixel to pixel
  // (the file stores 255 - ink).
  PictureFile ScitexContone() {
    const std::string path = Write("pic.ct", ForeignFixture::ScitexCT(40, 60, 4, 300));
    return {path, 40, 60, 300,
            [](int x, int y) { return 255 - ForeignFixture::ScitexSample(x, y, 3); }};
  }

  // Scitex line work 240 wide: black runs (index 1) whose edges move from
  // row to row over a grey ground (index 2); index 0 (transparent) at the
  // end of odd rows.
  static int LineWorkIndex(int x, int y) {
    const int edge = 7 + 3 * y;
    if (y % 2 == 1 && x >= 230) return 0;
    return (x >= edge && x < edge + 11) || (x >= 150 + y && x < 200) ? 1 : 2;
  }
  PictureFile ScitexLineWork() {
    // Indices below the colour count are read; 3 is a transparent spare.
    const std::vector<ForeignFixture::ScitexColour> colours = {
        {1, 0, {255, 255, 255, 0}}, {2, 0, {255, 255, 255, 155}}, {3, 16, {255, 255, 255, 255}}};
    std::vector<Bytes> rows;
    for (int y = 0; y < 40; ++y) rows.push_back(ForeignFixture::ScitexLWRow(Runs(y, 240)));
    const std::string path = Write("pic.lw", ForeignFixture::ScitexLW(40, 240, 300, colours, rows));
    return {path, 40, 240, 300, [](int x, int y) {
              const int index = LineWorkIndex(x, y);
              return index == 0 ? -1 : index == 1 ? 255 : 100;
            }};
  }
  static std::vector<std::pair<int, int>> Runs(int y, int columns) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < columns; ++x) {
      const int index = LineWorkIndex(x, y);
      if (!runs.empty() && runs.back().first == index) {
        ++runs.back().second;
      } else {
        runs.push_back({index, 1});
      }
    }
    // Index 0 ends a row: the pixels after the last run are transparent.
    if (!runs.empty() && runs.back().first == 0) runs.pop_back();
    return runs;
  }

  // TIFF/IT line work 60 x 40: the checkerboard's black cells in index 1,
  // the white cells in index 2, flagged transparent with colour bytes
  // C 9, M 8, Y 7, K 6; a white opaque index 3 in the last row.
  PictureFile TiffItLineWork(const std::string& name = "lw.tif") {
    ForeignFixture::Builder b;
    Bytes table = ForeignFixture::TiffItColour(1, false, 0x000000FFu);
    for (const Bytes& entry : {ForeignFixture::TiffItColour(2, true, 0x09080706u),
                               ForeignFixture::TiffItColour(3, false, 0)}) {
      table.insert(table.end(), entry.begin(), entry.end());
    }
    Bytes strip;
    for (int y = 0; y < 40; ++y) {
      std::vector<std::pair<int, int>> runs;
      for (int x = 0; x < 60; ++x) {
        const int index = TiffItIndex(x, y);
        if (!runs.empty() && runs.back().first == index) {
          ++runs.back().second;
        } else {
          runs.push_back({index, 1});
        }
      }
      const Bytes row = ForeignFixture::TiffItLWRow(runs);
      strip.insert(strip.end(), row.begin(), row.end());
    }
    std::vector<ForeignFixture::Tag> tags = b.Image(60, 40, 32896, 300);
    tags.push_back(b.Byte(34022, table));
    const std::string path = Write(name, b.File({{tags, strip, -2}}));
    return {path, 40, 60, 300, [](int x, int y) {
              const int index = TiffItIndex(x, y);
              return index == 1 ? 255 : index == 2 ? -1 : 0;
            }};
  }
  PictureFile TiffItLineWorkFile() { return TiffItLineWork(); }
  static int TiffItIndex(int x, int y) {
    if (y == 39) return 3;
    return Checker(x, y) ? 1 : 2;
  }

  // TIFF/IT high-resolution contone 60 x 40: runs of black ink that vary
  // along the row, transparent (0) runs between them.
  static uint32_t HighContoneValue(int x, int y) {
    if ((x + y) % 13 < 3) return 0;
    return static_cast<uint32_t>(0x10000000u | (((x / 4) * 17 + y * 5) % 200 + 20));
  }
  PictureFile TiffItHighContone() {
    ForeignFixture::Builder b;
    Bytes strip;
    for (int y = 0; y < 40; ++y) {
      std::vector<std::pair<int, uint32_t>> runs;
      for (int x = 0; x < 60; ++x) {
        const uint32_t value = HighContoneValue(x, y);
        if (!runs.empty() && runs.back().second == value) {
          ++runs.back().first;
        } else {
          runs.push_back({1, value});
        }
      }
      const Bytes row = ForeignFixture::TiffItHCRow(runs);
      strip.insert(strip.end(), row.begin(), row.end());
    }
    std::vector<ForeignFixture::Tag> tags = b.Image(60, 40, 32897, 300);
    tags.push_back(b.Short(34028, 1));
    const std::string path = Write("pic.hc", b.File({{tags, strip, -2}}));
    return {path, 40, 60, 300, [](int x, int y) {
              const uint32_t value = HighContoneValue(x, y);
              return value == 0 ? -1 : static_cast<int>(value & 0xFF);
            }};
  }

  // A Scitex final page: a CT of 30 x 20 at 150 ppi under line work of
  // 60 x 40 at 300 ppi whose black runs cover part of it (the rest of the
  // line work is the transparent index 2).
  PictureFile ScitexPage() {
    Write("page.ct", ForeignFixture::ScitexCT(20, 30, 4, 150));
    const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {255, 255, 255, 0}},
                                                               {2, 16, {255, 255, 255, 255}}};
    std::vector<Bytes> rows;
    for (int y = 0; y < 40; ++y) {
      std::vector<std::pair<int, int>> runs;
      for (int x = 0; x < 60; ++x) {
        const int index = PageLineWork(x, y) ? 1 : 2;
        if (!runs.empty() && runs.back().first == index) {
          ++runs.back().second;
        } else {
          runs.push_back({index, 1});
        }
      }
      rows.push_back(ForeignFixture::ScitexLWRow(runs));
    }
    Write("page.lw", ForeignFixture::ScitexLW(40, 60, 300, colours, rows));
    const std::string page =
        Write("page.pg", ForeignFixture::ScitexPG({{1, "page.ct", 0, 0}, {5, "page.lw", 0, 0}}, 1));
    return {page, 40, 60, 300, [](int x, int y) {
              if (PageLineWork(x, y)) return 255;
              return 255 - ForeignFixture::ScitexSample(x / 2, y / 2, 3);
            }};
  }
  static bool PageLineWork(int x, int y) { return x >= 20 + y % 7 && x < 33 && y > 4; }

  // A TIFF/IT final page: a CMYK CT of 30 x 20 at 150 ppi (written by
  // libtiff) under the checkerboard line work of TiffItLineWork, whose
  // transparent cells show the contone.
  PictureFile TiffItPage() {
    const std::string ctPath = (mFolder / "page_ct.tif").string();
    TIFF* tiff = TIFFOpen(ctPath.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 30);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 20);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 20);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 150.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(30 * 4);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 30; ++x) {
        for (int c = 0; c < 4; ++c) row[4 * x + c] = RasterFixtureSample(x, y, c);
      }
      TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    const PictureFile lineWork = TiffItLineWork("page.lw");
    ForeignFixture::Builder b;
    const auto sub = [&](int compression, const char* name) {
      std::vector<ForeignFixture::Tag> tags = {
          b.Long(254, 0), b.Short(259, static_cast<uint32_t>(compression)), b.Ascii(270, name),
          b.Rational(286, 0, 1), b.Rational(287, 0, 1)};
      return ForeignFixture::Directory{tags, {}, -2};
    };
    ForeignFixture::Directory fp{b.Image(60, 40, 1, 300, 8), {}, -2};
    const std::string page =
        Write("page.fp", b.File({fp, sub(1, "page_ct.tif"), sub(32896, "page.lw")}));
    const BlackInk lineWorkBlack = lineWork.black;
    return {page, 40, 60, 300, [lineWorkBlack](int x, int y) {
              const int ink = lineWorkBlack(x, y);
              return ink >= 0 ? ink : RasterFixtureSample(x / 2, y / 2, 3);
            }};
  }

  struct Comparison {
    int compared = 0;   // pixels whose centre lies on the picture
    double mean = 0;    // mean difference
    int worst = 0;      // largest difference
    int strays = 0;     // painted pixels off the picture
    std::string first;  // the first pixel that differs by more than 4
  };

  // Places the picture with its first pixel at (v, h) job units from the
  // band's corner, rips the black separation at `resolution` and compares
  // every output pixel with the picture pixel under its centre.
  Comparison RipAndCompare(const PictureFile& picture, int v, int h, int resolution) {
    Comparison out;
    QorSys::filref ref;
    ref.SetPath(picture.name);
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int number = picget(mJob, &file, false, 0, -1, true);
    file.Close();
    EXPECT_GE(number, 0) << picture.name;
    if (number < 0) return out;
    int height = 0, width = 0;
    picsiz(mJob, number, 1.0, &height, &width);
    const int ppi = QorDB::getppi();
    const int top = kJobCentre, left = kJobCentre;
    const Rect band{top, left, top + ppi, left + ppi};
    const int frame[6] = {top + v, left + h, top + v + 10000, left + h, top + v, left + h + 10000};
    const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(number), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0xFFFE, 0);
    QorDB::Path* frameObject =
        Square(Rect{top + v, left + h, top + v + height, left + h + width}, paint);
    RowCollector rip(mJob, 1, 0, false, false);
    EXPECT_EQ(
        rip.riplist(nullptr, &band, mBlack, -1, 0, resolution, 0, false, -1, nullptr, 0, false), 0);
    QorDB::objrem(frameObject);
    EXPECT_EQ(rip.rows.size(), static_cast<size_t>(resolution));
    const double pixel = static_cast<double>(ppi) / resolution;    // job units
    const double source = static_cast<double>(ppi) / picture.ppi;  // job units
    double sum = 0;
    for (int r = 0; r < static_cast<int>(rip.rows.size()); ++r) {
      for (int c = 0; c < static_cast<int>(rip.rows[r].size()); ++c) {
        const double y = ((r + 0.5) * pixel - v) / source;
        const double x = ((c + 0.5) * pixel - h) / source;
        const int got = rip.rows[r][c];
        // Centres within a hundredth of a picture pixel of an edge (or of
        // the frame, rounded to job units) could go either way.
        const double slack = 0.01 + 1.0 / source;
        const bool inside =
            y > slack && x > slack && y < picture.rows - slack && x < picture.columns - slack;
        const bool outside =
            y < -0.01 || x < -0.01 || y > picture.rows + slack || x > picture.columns + slack;
        if (outside) {
          if (got != 0) ++out.strays;
          continue;
        }
        if (!inside) continue;
        const int ink = picture.black(static_cast<int>(x), static_cast<int>(y));
        const int want = ink < 0 ? 0 : std::clamp(255 - ink, 1, 254);
        const int difference = std::abs(got - want);
        ++out.compared;
        sum += difference;
        if (difference > 4 && out.first.empty()) {
          out.first = "output " + std::to_string(r) + "," + std::to_string(c) + " picture " +
                      std::to_string(static_cast<int>(y)) + "," +
                      std::to_string(static_cast<int>(x)) + ": " + std::to_string(got) + " for " +
                      std::to_string(want);
        }
        out.worst = std::max(out.worst, difference);
      }
    }
    out.mean = out.compared > 0 ? sum / out.compared : 0;
    return out;
  }

  std::filesystem::path mFolder;
  int mBlack = -1;
};

// Each kind at two places off the device grid (a quarter and three
// quarters of an output pixel in), at the picture's resolution and at half
// of it: every device pixel takes the picture pixel under its centre.
TEST_F(PlacedPictureRipTest, EveryPixelOfEveryKindLandsUnderItsDeviceCentre) {
  struct Kind {
    const char* name;
    PictureFile (PlacedPictureRipTest::*write)();
  };
  const Kind kinds[] = {
      {"CMYK TIFF checkerboard", &PlacedPictureRipTest::CheckerTiff},
      {"Scitex CT", &PlacedPictureRipTest::ScitexContone},
      {"Scitex LW", &PlacedPictureRipTest::ScitexLineWork},
      {"TIFF/IT LW with a transparent colour", &PlacedPictureRipTest::TiffItLineWorkFile},
      {"TIFF/IT HC", &PlacedPictureRipTest::TiffItHighContone},
      {"Scitex PG", &PlacedPictureRipTest::ScitexPage},
      {"TIFF/IT FP", &PlacedPictureRipTest::TiffItPage},
  };
  const int ppi = QorDB::getppi();
  struct Place {
    int v, h;
  };
  // In 300ths of an inch: 12.3 and 7.71, 20.77 and 9.18 output pixels.
  const Place places[] = {{ppi * 123 / 3000, ppi * 771 / 30000},
                          {ppi * 2077 / 30000, ppi * 918 / 30000}};
  for (const Kind& kind : kinds) {
    const PictureFile picture = (this->*kind.write)();
    for (const Place& place : places) {
      for (int resolution : {300, 150}) {
        SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(resolution) + " ppi, " +
                     std::to_string(place.v) + "," + std::to_string(place.h));
        const Comparison result = RipAndCompare(picture, place.v, place.h, resolution);
        const double pixels = static_cast<double>(picture.rows) * picture.columns * resolution /
                              picture.ppi * resolution / picture.ppi;
        // All but the centres next to an edge were compared.
        EXPECT_GT(result.compared, pixels * 0.85);
        EXPECT_LE(result.mean, 1.0);
        EXPECT_LE(result.worst, 4) << result.first;
        EXPECT_EQ(result.strays, 0);
      }
    }
  }
}

// A picture file that changed on disk after placing: the rip of its
// separation fails with the picture's error and draws nothing of it.
TEST_F(PlacedPictureRipTest, FilesDamagedAfterPlacingFailTheRip) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"cut in half",
       [](const std::string& path) {
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       }},
      {"runs past the width",
       [](const std::string& path) {
         std::vector<Bytes> rows(40, ForeignFixture::ScitexLWRow({{1, 200}, {2, 200}}));
         const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {255, 255, 255, 0}},
                                                                    {2, 0, {255, 255, 255, 0}}};
         const Bytes bytes = ForeignFixture::ScitexLW(40, 240, 300, colours, rows);
         std::ofstream(path, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
       }},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
  };
  const int ppi = QorDB::getppi();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureFile picture = ScitexLineWork();
    QorSys::filref ref;
    ref.SetPath(picture.name);
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int number = picget(mJob, &file, true, 0, -1, true);
    file.Close();
    ASSERT_GE(number, 0);
    c.damage(picture.name);
    const int top = kJobCentre, left = kJobCentre;
    const int frame[6] = {top, left, top + 10000, left, top, left + 10000};
    const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(number), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0xFFFE, 0);
    QorDB::Path* frameObject = Square(Rect{top, left, top + ppi / 2, left + ppi}, paint);
    RowCollector rip(mJob, 1, 0, false, false);
    const Rect band{top, left, top + ppi, left + ppi};
    EXPECT_NE(rip.riplist(nullptr, &band, mBlack, -1, 0, 300, 0, false, -1, nullptr, 0, false), 0);
    EXPECT_TRUE(rip.rows.empty());
    QorDB::objrem(frameObject);
  }
}

}  // namespace PlacedPictureRip
