// Foreign raster files (Scitex CT, LW, PG; TIFF/IT LW, HC, FP): the format
// test, the header and directory parsers, the row decoders against plain
// decodings written out here (and libtiff for the contone sub-file), the
// composition of final pages, and the refusal of damaged files.
#include "kernel/picture/foreign_raster_readers_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_record.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/picture/raster_rip.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include "tests/kernel/picture/foreign_raster_fixtures.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

namespace {

using ForeignBytes = ForeignFixture::Bytes;

// Besides a fresh job and folder, the fixture collects user messages and debug lines, since many
// refusals show themselves there. It runs as a batch by default, so a missing sub-file fails
// instead of asking the host.
class ForeignRasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    mFolder =
        std::filesystem::temp_directory_path() / ("foreign_raster_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    // The previous sinks and run mode are process-wide state. They are kept here and given back in
    // TearDown.
    mPrevious = QorGen::SetMessageSink(&mMessages);
    // The lambda holds `this`, so the sink must be taken out again before the fixture goes away.
    mDebug =
        QorSys::SetDebugSink([this](std::string_view line) { mDebugLines.emplace_back(line); });
    mRunMode = artque;
    artque = 1;
  }
  void TearDown() override {
    // The global hooks are restored first, while the members they write to still exist. The file
    // is closed before its folder is deleted.
    artque = mRunMode;
    QorSys::SetDebugSink(mDebug);
    QorGen::SetMessageSink(mPrevious);
    mFile.Close();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  std::string Write(const std::string& name, const ForeignBytes& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Without a second argument the shared mFile is closed and opened anew, so a pointer or reader
  // from an earlier call no longer refers to its old file. The check is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  QorSys::fil* Open(const std::string& path, QorSys::fil* file = nullptr) {
    if (!file) file = &mFile;
    file->Close();
    QorSys::filref ref;
    ref.SetPath(path);
    EXPECT_EQ(QorSys::filope(file, nullptr, ref), 0) << path;
    return file;
  }
  int Format(const ForeignBytes& bytes) { return formatget(mJob, Open(Write("sniff", bytes))); }
  // Every row through the pixel reader in `mode`; empty when it refuses.
  ForeignBytes ReadAll(const std::string& path, int mode, int* rowsOut = nullptr,
                       int* columnsOut = nullptr, int* numerator = nullptr,
                       int* denominator = nullptr) {
    int n = 0, d = 0, rows = 0, columns = 0;
    // The reader reports the size and the resolution as a fraction. It reads through mFile, so no
    // other Open may come before pixreaend.
    TivaneCore::pixreatyp* reader = pixreabeg(mJob, Open(path), &n, &d, &rows, &columns, mode, 0);
    if (!reader) return {};
    if (rowsOut) *rowsOut = rows;
    if (columnsOut) *columnsOut = columns;
    if (numerator) *numerator = n;
    if (denominator) *denominator = d;
    // Modes from 0 up give one channel at a byte per pixel; the negative modes give four bytes per
    // pixel.
    const size_t pitch = static_cast<size_t>(columns) * (mode >= 0 ? 1 : 4);
    ForeignBytes all(pitch * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(
          pixrea(all.data() + pitch * static_cast<size_t>(r), static_cast<int>(pitch), reader), 1)
          << "row " << r;
    }
    ForeignBytes extra(pitch + 4);
    // After the last row the reader must answer 0 rather than another row, which is how callers
    // learn that the picture has ended.
    EXPECT_EQ(pixrea(extra.data(), static_cast<int>(pitch), reader), 0) << "a row past the end";
    pixreaend(reader);
    return all;
  }
  // Searches for a part of a message, not the whole text. Messages pile up until they are cleared,
  // so a test with several cases clears them before each one.
  bool Said(const std::string& text) const {
    for (const std::string& t : mMessages.Texts()) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The same search over the debug lines, where a missing sub-file is reported.
  bool Logged(const std::string& text) const {
    for (const std::string& t : mDebugLines) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorSys::fil mFile;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  QorSys::DebugSink mDebug;
  std::vector<std::string> mDebugLines;
  int mRunMode = 0;
};

// A CMYK TIFF/IT CT written by libtiff (the contone sub-file of the pages)
// and its pixels decoded back by libtiff: the oracle of the contone rows.
ForeignBytes ForeignWriteCT(const std::string& path, int width, int height, int ppi,
                            double xInches = 0, double yInches = 0) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // All rows go into one strip, so the file has a single strip offset.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(ppi));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(ppi));
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The position tags are written just when one of them is not zero; otherwise the file has none
  // at all.
  if (xInches != 0 || yInches != 0) {
    TIFFSetField(tiff, TIFFTAG_XPOSITION, static_cast<float>(xInches));
    TIFFSetField(tiff, TIFFTAG_YPOSITION, static_cast<float>(yInches));
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) row[4 * x + c] = RasterFixtureSample(x, y, c);
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  ForeignBytes decoded;
  // The file is read back with libtiff instead of returning the bytes written, so the expected
  // pixels come from a decoder other than the one under test.
  tiff = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tiff, nullptr);
  for (int y = 0; y < height; ++y) {
    TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    decoded.insert(decoded.end(), row.begin(), row.end());
  }
  TIFFClose(tiff);
  return decoded;
}

// ---- Format test ------------------------------------------------------------------

TEST_F(ForeignRasterTest, FormatgetTellsTheKindsApartAndKeepsThePosition) {
  ForeignFixture::Builder le;
  ForeignBytes tiffWithCT = RasterFixtureTiff(4, 2, 4, 0, 300);
  // The picture is tiny, so the file is grown to 100 bytes to be sure that the two bytes at 80
  // exist.
  tiffWithCT.resize(std::max<size_t>(tiffWithCT.size(), 100), 0);
  // The Scitex mark at byte 80 wins over a TIFF signature at the start, but not over a JPEG or
  // PostScript one: those two files carry a mark as well and are still unknown.
  std::memcpy(&tiffWithCT[80], "CT", 2);
  ForeignBytes jpegWithCT(100, 0);
  jpegWithCT[0] = 0xFF, jpegWithCT[1] = 0xD8;
  std::memcpy(&jpegWithCT[80], "CT", 2);
  ForeignBytes postscriptWithLW(100, ' ');
  postscriptWithLW[0] = '%', postscriptWithLW[1] = '!';
  std::memcpy(&postscriptWithLW[80], "LW", 2);
  // A little-endian file with one directory, in which just Compression and NewSubfileType vary. A
  // NewSubfileType of 8 decides before the compression: 5 is a final page with it and unknown
  // without it.
  const auto dir = [&](int compression, int subfile) {
    ForeignFixture::Directory d{le.Image(2, 1, compression, 300, subfile), {}, -2};
    return le.File({d});
  };
  struct Case {
    const char* what;
    ForeignBytes bytes;
    int code;
    const char* name;
  } cases[] = {
      {"CT at byte 80 of a TIFF", tiffWithCT, 1, "SCITEX CT"},
      {"JPEG signature", jpegWithCT, -1, "UNKNOWN"},
      {"PostScript signature", postscriptWithLW, -1, "UNKNOWN"},
      {"plain TIFF", RasterFixtureTiff(4, 2, 4, 0, 300), -2, "UNKNOWN"},
      {"NewSubfileType 8", dir(5, 8), 6, "TIFF/IT FP"},
      {"Compression 5", dir(5, 0), -1, "UNKNOWN"},
      {"Compression 32896", dir(32896, 0), 5, "TIFF/IT LW"},
      {"Compression 32897", dir(32897, 0), 7, "TIFF/IT HC"},
      {"Scitex LW", ForeignFixture::ScitexHeader("LW", 1, 0, "+.10000000E+01", 1, 1), 2,
       "SCITEX LW"},
      {"Scitex PG", ForeignFixture::ScitexHeader("PG", 0, 0, "+.10000000E+01", 1, 1), 3,
       "SCITEX PG"},
      {"a TIFF signature and nothing else", ForeignBytes{'I', 'I'}, -2, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    QorSys::fil* file = Open(Write("sniff", c.bytes));
    // An odd place that a detector would not leave by chance. Callers go on reading from where
    // they were, so it must be restored.
    QorSys::filpos(file, 3);
    EXPECT_EQ(formatget(mJob, file), c.code) << c.what;
    EXPECT_EQ(QorSys::filpos(file), 3) << c.what;
    EXPECT_STREQ(xfotypnam(c.code), c.name) << c.what;
  }
  // Code 4 has a name although no file in the table above is recognised as that kind.
  EXPECT_STREQ(xfotypnam(4), "TIFF/IT CT");
}

// ---- TIFF/IT directories ------------------------------------------------------------

TEST_F(ForeignRasterTest, TiffItDirectoriesResolutionsAndInheritedTags) {
  ForeignFixture::Builder le;
  struct Case {
    uint32_t numerator, denominator;
    int unit, wantNumerator, wantDenominator;
  } cases[] = {{118, 1, 3, 29972, 100}, {1180000, 10000, 3, 11800, 39}, {300, 1, 2, 300, 1}};
  // Unit 3 is pixels per centimetre. 118/1 becomes 118 * 254 = 29972 over 100. The larger fraction
  // comes out in smaller terms: 1180000 / 100 = 11800 over 10000 / 254 cut to 39. Unit 2 is per
  // inch and passes unchanged.
  for (const Case& c : cases) {
    std::vector<ForeignFixture::Tag> tags = {le.Long(256, 2), le.Long(257, 1),
                                             le.Rational(282, c.numerator, c.denominator),
                                             le.Short(296, static_cast<uint32_t>(c.unit))};
    tftwrapper wrapper(Open(Write("res.tif", le.File({{tags, {}, -2}}))));
    EXPECT_EQ(wrapper._ppinum(), c.wantNumerator) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(wrapper._ppiden(), c.wantDenominator) << c.numerator << "/" << c.denominator;
  }
  // The second directory has no NewSubfileType: it keeps the page's 8.
  for (bool big : {false, true}) {
    // Both byte orders are tried, as the tag values are stored in the order of the file.
    ForeignFixture::Builder b{big};
    ForeignFixture::Directory page{b.Image(2, 1, 1, 300, 8), {}, -2};
    ForeignFixture::Directory second{{b.Long(256, 2), b.Long(257, 1), b.Short(259, 32896)}, {}, -2};
    tftwrapper wrapper(Open(Write("inherit.tif", b.File({page, second}))));
    EXPECT_EQ(wrapper.byteOrder(), big ? 1 : 0);
    EXPECT_EQ(wrapper.gettyp(), genwrapper::kFinalPage);
    // Moves on to the next directory. Tags found there replace the old values, here Compression,
    // and the others stay, so the kind is still a final page.
    ASSERT_TRUE(wrapper.reparse());
    EXPECT_EQ(wrapper.value(259), 32896u);
    EXPECT_EQ(wrapper.gettyp(), genwrapper::kFinalPage) << "big " << big;
  }
  // The fixed table: 45 tags in alphabetical order of their names.
  EXPECT_STREQ(tftwrapper::TagName(0), "Artist");
  EXPECT_STREQ(tftwrapper::TagName(44), "YResolution");
  // Strictly less also rules out a name that appears twice.
  for (int i = 1; i < tftwrapper::kTagCount; ++i) {
    EXPECT_LT(std::strcmp(tftwrapper::TagName(i - 1), tftwrapper::TagName(i)), 0) << i;
  }
  EXPECT_EQ(tftwrapper::TagPosition(34028), 40);
  // An unknown tag gives the table size, one past the last valid index. The result must be
  // compared with it before it is used as an index.
  EXPECT_EQ(tftwrapper::TagPosition(999), tftwrapper::kTagCount);
}

// A TIFF/IT LW of 300 + 2 columns and two rows (palette index 1 opaque
// cyan, 2 transparent, 3 black); its plain decoding beside it.
ForeignBytes ForeignLineWork(const ForeignFixture::Builder& b, int ppi, ForeignBytes* indices) {
  // The table has three entries, and the colour is four bytes in the order cyan, magenta, yellow,
  // black.
  ForeignBytes table = ForeignFixture::TiffItColour(1, false, 0xFF000000u);
  const ForeignBytes t2 = ForeignFixture::TiffItColour(2, true, 0x00FF0000u);
  const ForeignBytes t3 = ForeignFixture::TiffItColour(3, false, 0x000000FFu);
  table.insert(table.end(), t2.begin(), t2.end());
  table.insert(table.end(), t3.begin(), t3.end());
  // A run of 300 does not fit in one byte, so this row uses the 16-bit length form. The second row
  // has 100 + 202 = 302 pixels in short runs.
  ForeignBytes strip = ForeignFixture::TiffItLWRow({{1, 300}, {3, 2}});
  const ForeignBytes second = ForeignFixture::TiffItLWRow({{2, 100}, {3, 202}});
  strip.insert(strip.end(), second.begin(), second.end());
  if (indices) {
    // The expected index of each pixel is written out here by hand and not taken from the runs, so
    // a mistake in the run coding cannot hide itself.
    indices->assign(302, 1);
    (*indices)[300] = (*indices)[301] = 3;
    for (int x = 0; x < 302; ++x) indices->push_back(x < 100 ? 2 : 3);
  }
  std::vector<ForeignFixture::Tag> tags = b.Image(302, 2, 32896, static_cast<uint32_t>(ppi));
  tags.push_back(b.Byte(34022, table));
  return b.File({{tags, strip, -2}});
}

// Reads one picture in three modes: all four inks, a single channel and the composite.
TEST_F(ForeignRasterTest, TiffItLineWorkRowsMatchTheirPlainDecoding) {
  for (bool big : {false, true}) {
    ForeignBytes indices;
    const std::string path = Write("lw.tif", ForeignLineWork({big}, 300, &indices));
    int rows = 0, columns = 0, n = 0, d = 0;
    const ForeignBytes cmyk = ReadAll(path, -4, &rows, &columns, &n, &d);
    ASSERT_EQ(rows, 2);
    ASSERT_EQ(columns, 302);
    EXPECT_EQ(n, 300);
    EXPECT_EQ(d, 1);
    for (size_t i = 0; i < indices.size(); ++i) {
      // Palette indices start at 1, so index 1 takes the first row of this table. The transparent
      // index 2 still gives its own magenta in this mode.
      const uint8_t want[3][4] = {{0xFF, 0, 0, 0}, {0, 0xFF, 0, 0}, {0, 0, 0, 0xFF}};
      ASSERT_EQ(std::memcmp(&cmyk[4 * i], want[indices[i] - 1], 4), 0) << "pixel " << i;
    }
    // Channel 0 is 255 where there is no cyan.
    const ForeignBytes cyan = ReadAll(path, 0);
    // Two rows of 302 pixels at one byte each. A channel is inverted against the ink: 0 is full
    // cyan for index 1, and 255 is none for the black pixel 301.
    ASSERT_EQ(cyan.size(), 604u);
    EXPECT_EQ(cyan[0], 0);
    EXPECT_EQ(cyan[301], 255);
    // The composite marks transparent pixels in the first byte.
    const ForeignBytes composite = ReadAll(path, -1);
    // Pixel 302 is the first of the second row, where index 2 begins. Pixel 301 before it is
    // opaque black and must stay unmarked.
    EXPECT_EQ(composite[4 * 302], 255) << "index 2 is transparent";
    EXPECT_EQ(composite[4 * 301], 0);
  }
}

TEST_F(ForeignRasterTest, TiffItHighContoneRunsAndTransparency) {
  ForeignFixture::Builder b;
  // Six pixels in three runs. The first two values are special when the transparency indicator is
  // on: 0 is transparent, and 01010101 is opaque without ink.
  ForeignBytes strip = ForeignFixture::TiffItHCRow({{2, 0x01010101u}, {1, 0}, {3, 0x10203040u}});
  const ForeignBytes second = ForeignFixture::TiffItHCRow({{6, 0x0A0B0C0Du}});
  strip.insert(strip.end(), second.begin(), second.end());
  // The same strip is read with the indicator on and then off, so the difference comes from that
  // tag alone.
  for (int indicator : {1, 0}) {
    std::vector<ForeignFixture::Tag> tags = b.Image(6, 2, 32897, 600);
    tags.push_back(b.Short(34028, static_cast<uint32_t>(indicator)));
    QorSys::fil* file = Open(Write("hc.tif", b.File({{tags, strip, -2}})));
    tiffithcfile hc(file);
    ASSERT_EQ(hc.status(), 0);
    ForeignBytes row(24);
    hc.getcmyk(row.data(), 6);
    // The mask has one byte per pixel of the row just read, 255 for transparent.
    const uint8_t* mask = hc._graphic()->mask();
    if (indicator) {
      const ForeignBytes want = {0,    0,    0,    0,    0,    0,    0,    0,
                                 0,    0,    0,    0,    0x10, 0x20, 0x30, 0x40,
                                 0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40};
      EXPECT_EQ(row, want);
      // Just the pixel of value 0 is see-through. The first two have no ink either but still cover
      // what lies below them.
      EXPECT_EQ(ForeignBytes(mask, mask + 6), (ForeignBytes{0, 0, 255, 0, 0, 0}));
    } else {
      EXPECT_EQ(row[0], 1) << "no transparency: pixels are kept";
      EXPECT_EQ(ForeignBytes(mask, mask + 6), ForeignBytes(6, 0));
    }
    hc.getcmyk(row.data(), 6);
    // Byte 20 is the first byte of the sixth pixel. The second row being right shows that the
    // first one was read up to its exact end.
    EXPECT_EQ(row[20], 0x0A);
    EXPECT_EQ(hc.status(), 0);
    // The runs of a row.
    hc.reset();
    int lengths[8];
    uint32_t values[8];
    auto* source = static_cast<tfthighcontone*>(hc._graphic());
    // Three runs are reported; the closing run of length 0 is not counted. The values are as
    // stored.
    ASSERT_EQ(source->getraw(lengths, values, 8), 3);
    EXPECT_EQ(lengths[2], 3);
    EXPECT_EQ(values[2], 0x10203040u);
  }
}

// ---- Scitex --------------------------------------------------------------------

TEST_F(ForeignRasterTest, ScitexHeadersGiveTheirResolution) {
  // The resolution is the rows divided by the height, given over 10000. With unit 1 the height is
  // in inches: 600 rows / 2 = 300. With unit 0 it is in millimetres: 50.8 / 25.4 = 2 inches, so
  // 300 again.
  struct Case {
    int unit;
    const char* height;
    int rows, numerator;
  } cases[] = {{1, "+.20000000E+01", 600, 3000000},
               {0, "+.50800000E+02", 600, 3000000},
               {1, "+.10000000E+01", 72, 720000}};
  for (const Case& c : cases) {
    ForeignBytes bytes = ForeignFixture::ScitexHeader("CT", c.unit, 1, c.height, c.rows, 4);
    // One separation of 4 columns needs 4 bytes a row. Without this data the header would promise
    // more than the file holds.
    bytes.resize(bytes.size() + static_cast<size_t>(c.rows) * 4, 0);
    sciwrapper wrapper(Open(Write("head.ct", bytes)));
    EXPECT_FALSE(wrapper.corrupt());
    EXPECT_EQ(wrapper._ppinum(), c.numerator) << c.height;
    EXPECT_EQ(wrapper._ppiden(), 10000);
    EXPECT_EQ(wrapper.unit(), 0) << "positions are millimetres after the header";
  }
  // These are the reader's own parsing functions, not the fixture functions of the same names that
  // write such fields.
  EXPECT_DOUBLE_EQ(ScitexReal("+.12345678E+03"), 123.45678);
  EXPECT_DOUBLE_EQ(ScitexReal("-.50000000E-01"), -0.05);
  EXPECT_EQ(ScitexInteger("-00000000042"), -42);
}

TEST_F(ForeignRasterTest, ScitexContoneRowsMatchTheirPlanes) {
  // Five columns make every plane row odd, so the fixture adds a padding byte after each. A reader
  // that did not skip it would shift all planes after the first.
  for (int separations : {1, 3, 4}) {
    const std::string path = Write("plane.ct", ForeignFixture::ScitexCT(3, 5, separations, 300));
    int rows = 0, columns = 0;
    const ForeignBytes cmyk = ReadAll(path, -4, &rows, &columns);
    ASSERT_EQ(rows, 3);
    ASSERT_EQ(columns, 5);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 4; ++c) {
          int want = 0;
          // A single separation is read as black, the other inks being 0. Files store 255 minus
          // the ink, hence the inversion. With three separations black stays 0.
          if (separations == 1 && c == 3) want = 255 - ForeignFixture::ScitexSample(x, y, 0);
          if (separations > 1 && c < separations) {
            want = 255 - ForeignFixture::ScitexSample(x, y, c);
          }
          ASSERT_EQ(cmyk[4 * (5 * y + x) + c], want)
              << separations << " separations, pixel " << x << "," << y << " byte " << c;
        }
      }
    }
  }
}

TEST_F(ForeignRasterTest, ScitexLineWorkColourTable) {
  // Index 1 opaque, 2 flagged transparent; index 0 ends the row.
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 255, 255, 255}},
                                                             {2, 16, {255, 0, 255, 255}}};
  std::vector<ForeignBytes> rows = {ForeignFixture::ScitexLWRow({{1, 3}, {2, 2}}),
                                    ForeignFixture::ScitexLWRow({{2, 5}})};
  QorSys::fil* file = Open(Write("table.lw", ForeignFixture::ScitexLW(2, 5, 300, colours, rows)));
  scitexlwfile lw(file);
  ASSERT_EQ(lw.status(), 0);
  // The source keeps four ink bytes and one transparency byte for each index, so the cyan of index
  // 1 is at 4.
  auto* source = static_cast<genlinework*>(lw._graphic());
  EXPECT_EQ(source->transparency()[0], 255) << "index 0 is transparent";
  EXPECT_EQ(source->transparency()[1], 0);
  EXPECT_EQ(source->transparency()[2], 255) << "flag 16 is transparent";
  EXPECT_EQ(source->getcoltab()[4], 255) << "cyan of index 1";
  ForeignBytes row(20);
  lw.getcmyk(row.data(), 5);
  EXPECT_EQ(row[0], 255);
  // Pixel 3 is the first of index 2, and its magenta is at 4 * 3 + 1 = 13.
  EXPECT_EQ(row[13], 255) << "magenta of index 2";
  EXPECT_EQ(ForeignBytes(source->mask(), source->mask() + 5), (ForeignBytes{0, 0, 0, 255, 255}));
  // A colour count of 200 is negative as a signed byte: no colour is read,
  // though the rows still start after 200 entries.
  ForeignBytes counted = ForeignFixture::ScitexLW(2, 5, 300, colours, {}, 200);
  // The header and 200 entries of 18 bytes take 2048 + 3600 = 5648 bytes, where the rows then
  // begin. The two real entries are followed by zeros.
  counted.resize(2048 + 18 * 200, 0);
  for (const ForeignBytes& r : rows) counted.insert(counted.end(), r.begin(), r.end());
  scitexlwfile signedCount(Open(Write("signed.lw", counted)));
  ASSERT_EQ(signedCount.status(), 0);
  auto* s = static_cast<genlinework*>(signedCount._graphic());
  // The cyan of index 1 and the transparency of index 2 are unset, although both are in the file.
  // The rows must still read without an error and come out fully opaque.
  EXPECT_EQ(s->getcoltab()[4], 0);
  EXPECT_EQ(s->transparency()[2], 0);
  signedCount.getcmyk(row.data(), 5);
  EXPECT_EQ(signedCount.status(), 0);
  EXPECT_EQ(ForeignBytes(s->mask(), s->mask() + 5), ForeignBytes(5, 0));
}

// ---- Final pages -----------------------------------------------------------------

TEST_F(ForeignRasterTest, ScitexPageLaysLineWorkOverTheUpsampledContone) {
  // CT 2 x 2 at 150 ppi placed 1 page pixel (1/300 inch) right and down;
  // LW 6 x 4 at 300 ppi: row 0 index 1 opaque over columns 0-2, index 2
  // transparent over 3-5; other rows transparent.
  Write("pic.ct", ForeignFixture::ScitexCT(2, 2, 4, 150));
  // Stored values are 255 minus the ink: index 1 is full cyan, and the flag 16 makes index 2
  // transparent.
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 255, 255, 255}},
                                                             {2, 16, {255, 0, 255, 255}}};
  std::vector<ForeignBytes> lwRows = {ForeignFixture::ScitexLWRow({{1, 3}, {2, 3}})};
  for (int i = 0; i < 3; ++i) lwRows.push_back(ForeignFixture::ScitexLWRow({{2, 6}}));
  Write("pic.lw", ForeignFixture::ScitexLW(4, 6, 300, colours, lwRows));
  // Positions on the page are in millimetres, so one page pixel is 25.4 / 300, about 0.085.
  const double pixelMm = 25.4 / 300;
  // The contone is named with a folder that does not exist here. It is still found, by its file
  // name, next to the page.
  const std::string page =
      Write("pic.pg", ForeignFixture::ScitexPG(
                          {{1, "some/folder/pic.ct", pixelMm, pixelMm}, {5, "pic.lw", 0, 0}}, 1));
  // Size and resolution of the page are those of the line work: 4 rows, 6 columns and 300 ppi as
  // 3000000 over 10000.
  int rows = 0, columns = 0, n = 0, d = 0;
  const ForeignBytes cmyk = ReadAll(page, -4, &rows, &columns, &n, &d);
  ASSERT_EQ(rows, 4);
  ASSERT_EQ(columns, 6);
  EXPECT_EQ(n, 3000000);
  EXPECT_EQ(d, 10000);
  const auto ct = [](int x, int y, int c) { return 255 - ForeignFixture::ScitexSample(x, y, c); };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      for (int c = 0; c < 4; ++c) {
        int want = 0;
        // Opaque line work comes first. The transparent part of row 0 is also above the contone,
        // so it has no ink.
        if (y == 0 && x < 3) {
          want = c == 0 ? 255 : 0;
        } else if (x >= 1 && y >= 1 && x <= 4 && y <= 4) {
          // At half the resolution each contone pixel covers 2 x 2 page pixels, after taking off
          // the shift of one. Page pixel 4,3 is contone pixel 1,1. The contone would reach down to
          // row 4, which the page no longer has, and column 5 stays empty.
          want = ct((x - 1) / 2, (y - 1) / 2, c);
        }
        ASSERT_EQ(cmyk[4 * (6 * y + x) + c], want) << "pixel " << x << "," << y << " byte " << c;
      }
    }
  }
}

// An unsupported entry type, a sub-file that is not there and a page without line work each make
// the whole page fail. All three end in the general message; some also say why.
TEST_F(ForeignRasterTest, ScitexPageFailures) {
  Write("a.ct", ForeignFixture::ScitexCT(2, 2, 4, 150));
  struct Case {
    const char* what;
    std::vector<ForeignFixture::ScitexPageEntry> entries;
    const char* said;
    const char* logged;
  } cases[] = {
      {"type 3",
       {{1, "a.ct", 0, 0}, {3, "x", 0, 0}},
       "SCITEX format error: unsupported subfiletype",
       nullptr},
      {"missing CT", {{1, "none.ct", 0, 0}}, nullptr, "unable to find SCITEX-CT"},
      {"no LW", {{1, "a.ct", 0, 0}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or the general message of one case would satisfy the check of the
    // next.
    mMessages.Clear();
    mDebugLines.clear();
    const std::string page = Write("f.pg", ForeignFixture::ScitexPG(c.entries));
    EXPECT_TRUE(ReadAll(page, -4).empty()) << c.what;
    EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING")) << c.what;
    // A null text means that the case has no particular message to look for.
    if (c.said) {
      EXPECT_TRUE(Said(c.said)) << c.what;
    }
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.what;
    }
  }
}

// A TIFF/IT FP naming a libtiff CT (4 x 3 at 150 ppi, 1/300 inch to the
// right), an HC and an LW (each 8 x 6 at 300 ppi).
struct ForeignPage {
  ForeignBytes ctPixels;
  std::string page;
};

// Stands in for the host's file browser: it writes down what it was asked for and answers -1, as
// if no file had been chosen, so the page still fails.
class ForeignPageSelector : public FileSelector {
 public:
  int BrowseForFile(const std::string& name, QorSys::fil&, int* fileType, int flags) override {
    asked.push_back(name);
    kinds.push_back(flags);
    types.push_back(fileType ? *fileType : -1);
    return -1;
  }
  // The test keeps its own share of the selector, so the recorded questions can be read after it
  // has been taken out again.
  static void Install(std::shared_ptr<FileSelector> selector) {
    SetFileSelector(std::move(selector));
  }
  std::vector<std::string> asked;
  std::vector<int> kinds;
  std::vector<int> types;
};

TEST_F(ForeignRasterTest, TiffItFinalPageComposesLineWorkOverHighContoneOverContone) {
  ForeignFixture::Builder b;
  // At 150 ppi the 4 x 3 contone covers 8 x 6 page pixels, as large as the page. Its shift of one
  // pixel leaves column 0 bare and cuts off the last column.
  const ForeignBytes ctPixels = ForeignWriteCT((mFolder / "page_ct.tif").string(), 4, 3, 150);
  // HC: row 0 magenta over columns 0-3, the rest transparent.
  ForeignBytes hcStrip;
  for (int y = 0; y < 6; ++y) {
    const ForeignBytes row = y == 0 ? ForeignFixture::TiffItHCRow({{4, 0x00FF0000u}, {4, 0}})
                                    : ForeignFixture::TiffItHCRow({{8, 0}});
    hcStrip.insert(hcStrip.end(), row.begin(), row.end());
  }
  std::vector<ForeignFixture::Tag> hcTags = b.Image(8, 6, 32897, 300);
  // Switches transparency on, so the runs of value 0 let the contone through instead of painting
  // it over.
  hcTags.push_back(b.Short(34028, 1));
  Write("page.hc", b.File({{hcTags, hcStrip, -2}}));
  // LW: column 0 black on every row, the rest transparent (index 2).
  ForeignBytes table = ForeignFixture::TiffItColour(1, false, 0x000000FFu);
  const ForeignBytes t2 = ForeignFixture::TiffItColour(2, true, 0);
  table.insert(table.end(), t2.begin(), t2.end());
  ForeignBytes lwStrip;
  for (int y = 0; y < 6; ++y) {
    // One opaque pixel and seven transparent ones, together the width of 8.
    const ForeignBytes row = ForeignFixture::TiffItLWRow({{1, 1}, {2, 7}});
    lwStrip.insert(lwStrip.end(), row.begin(), row.end());
  }
  std::vector<ForeignFixture::Tag> lwTags = b.Image(8, 6, 32896, 300);
  lwTags.push_back(b.Byte(34022, table));
  Write("page.lw", b.File({{lwTags, lwStrip, -2}}));
  // Makes the directory for one sub-file. The compression tells its kind, tag 270 holds its name,
  // and tags 286 and 287 give its position across and down as fractions of the resolution unit,
  // here inches.
  const auto sub = [&](int compression, const char* name, uint32_t xNum, uint32_t xDen) {
    std::vector<ForeignFixture::Tag> tags = {
        b.Long(254, 0), b.Short(259, static_cast<uint32_t>(compression)), b.Ascii(270, name),
        b.Rational(286, xNum, xDen), b.Rational(287, 0, 1)};
    return ForeignFixture::Directory{tags, {}, -2};
  };
  // The page comes first, with NewSubfileType 8 and no strips of its own; the sub-file directories
  // follow in the chain.
  ForeignFixture::Directory fp{b.Image(8, 6, 1, 300, 8), {}, -2};
  const std::string page =
      Write("page.fp", b.File({fp, sub(1, "page_ct.tif", 1, 300), sub(32897, "page.hc", 0, 1),
                               sub(32896, "dir/page.lw", 0, 1)}));
  int rows = 0, columns = 0, n = 0, d = 0;
  const ForeignBytes cmyk = ReadAll(page, -4, &rows, &columns, &n, &d);
  ASSERT_EQ(rows, 6);
  ASSERT_EQ(columns, 8);
  EXPECT_EQ(n, 3000000);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* got = &cmyk[4 * (8 * y + x)];
      uint8_t want[4] = {0, 0, 0, 0};
      // The layers from the top down: line work, then high contone, then contone. At pixel 0,0
      // both upper layers have ink, and black from the line work must win.
      if (x == 0) {
        want[3] = 0xFF;
      } else if (y == 0 && x < 4) {
        want[1] = 0xFF;
      } else if (x >= 1) {
        // Page pixel 3,2 takes contone column (3 - 1) / 2 = 1 and row 2 / 2 = 1. The columns are
        // shifted by one, the rows are not.
        std::memcpy(want, &ctPixels[4 * (4 * (y / 2) + (x - 1) / 2)], 4);
      }
      ASSERT_EQ(std::memcmp(got, want, 4), 0) << "pixel " << x << "," << y;
    }
  }
  // Missing sub-files: a batch run fails with the debug text; an
  // interactive one asks the host with the TIFF/IT browse kind.
  std::filesystem::remove(mFolder / "page.lw");
  EXPECT_TRUE(ReadAll(page, -4).empty());
  EXPECT_TRUE(Logged("unable to find TIFF/IT-LW"));
  auto selector = std::make_shared<ForeignPageSelector>();
  ForeignPageSelector::Install(selector);
  // Switches to an interactive run. TearDown puts the remembered mode back.
  artque = 0;
  EXPECT_TRUE(ReadAll(page, -4).empty());
  // Taken out before the checks, since an ASSERT that fails would leave it installed for later
  // tests.
  ForeignPageSelector::Install(nullptr);
  ASSERT_EQ(selector->asked.size(), 1u);
  EXPECT_EQ(selector->asked[0], "page.lw") << "the file-name part only";
  EXPECT_EQ(selector->kinds[0], 5);
}

TEST_F(ForeignRasterTest, TiffItFinalPageWithItsOwnStripsReadsAsContoneAtDisplayResolution) {
  ForeignFixture::Builder b;
  ForeignBytes strip;
  // Four pixels of four inks, all bytes different: pixel 2 is 20, 21, 22, 23. A swapped pixel or
  // ink would show.
  for (int i = 0; i < 2 * 2; ++i) {
    for (int c = 0; c < 4; ++c) strip.push_back(static_cast<uint8_t>(10 * i + c));
  }
  std::vector<ForeignFixture::Tag> tags = b.Image(2, 2, 1, 72, 8);
  ForeignFixture::Directory fp{tags, strip, -2};
  ForeignWriteCT((mFolder / "strips_ct.tif").string(), 1, 1, 72);
  // The line work is 302 columns wide and the page's own strip just 2, which later tells which of
  // the two was read.
  Write("strips.lw", ForeignLineWork(b, 72, nullptr));
  const auto sub = [&](int compression, const char* name) {
    return ForeignFixture::Directory{
        {b.Long(254, 0), b.Short(259, static_cast<uint32_t>(compression)), b.Ascii(270, name)},
        {},
        -2};
  };
  const std::string page =
      Write("strips.fp", b.File({fp, sub(1, "strips_ct.tif"), sub(32896, "strips.lw")}));
  int pageRows = 0;
  ReadAll(page, -4, &pageRows);
  EXPECT_EQ(pageRows, 2) << "the page itself is the line work's size";
  int rows = 0, columns = 0;
  // Mode -5 reads the strip in the page itself. The result has 2 columns instead of the 302 of the
  // line work, and its colours are already converted to RGB.
  const ForeignBytes shown = ReadAll(page, -5, &rows, &columns);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 2);
  ForeignBytes rgb = strip;
  // Converts the four pixels in place and keeps four bytes for each, so the buffers can be
  // compared whole.
  QorGen::cmykrgbrun(rgb.data(), 4);
  EXPECT_EQ(shown, rgb);
}

// ---- Placing -----------------------------------------------------------------------

TEST_F(ForeignRasterTest, PlacedFilesGetRecordsSizesPreviewsAndTheirSubFiles) {
  // A 300 ppi Scitex CT of 6 x 4 pixels, and a page naming it and an LW.
  Write("placed.ct", ForeignFixture::ScitexCT(6, 4, 4, 300));
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 255, 255, 255}}};
  std::vector<ForeignBytes> lwRows(12, ForeignFixture::ScitexLWRow({{1, 8}}));
  // 12 x 8 pixels at 600 ppi cover the same area as the contone of 6 x 4 at 300, but the page
  // takes the finer size and resolution.
  Write("placed.lw", ForeignFixture::ScitexLW(12, 8, 600, colours, lwRows));
  const std::string page = Write(
      "placed.pg", ForeignFixture::ScitexPG({{1, "placed.ct", 0, 0}, {5, "placed.lw", 0, 0}}));
  const int ppi = QorDB::getppi();
  struct Case {
    const char* file;
    const char* name;
    int rows, columns, resolution;
  } cases[] = {{"placed.ct", "SCITEX CT", 6, 4, 300}, {"placed.pg", "SCITEX PG", 12, 8, 600}};
  // Foreign pictures are numbered one after another from their base, in the order of placing.
  int expected = kForeignPictureBase;
  for (const Case& c : cases) {
    const int picture = picget(mJob, Open((mFolder / c.file).string()), false, 0, -1, true);
    ASSERT_EQ(picture, expected++) << c.file;
    std::string name;
    picgetinfo(mJob, picture, name);
    EXPECT_EQ(name, c.name);
    int height = 0, width = 0;
    picsiz(mJob, picture, 1.0, &height, &width);
    // Pixels become units, with half the resolution added before the integer division to round to
    // the nearest.
    EXPECT_EQ(height, (c.rows * ppi + c.resolution / 2) / c.resolution) << c.file;
    EXPECT_EQ(width, (c.columns * ppi + c.resolution / 2) / c.resolution) << c.file;
    const picturetyp* record = picGetRecord(mJob, picture);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->preview, nullptr);
    // Reduced by the power of two that brings it to the display resolution.
    int factor = 1;
    // Halves the resolution until it is no longer above the display's. If that were 72, 300 would
    // go to 150, 75 and 37.5, a factor of 8.
    for (double r = c.resolution; r > gPictureDisplayResolution.GetValue(); r /= 2) factor *= 2;
    // The reduced size is rounded up, so that even a picture smaller than the factor keeps one row
    // and one column.
    EXPECT_EQ(record->preview->GetHeight(), (c.rows + factor - 1) / factor) << c.file;
    EXPECT_EQ(record->preview->GetWidth(), (c.columns + factor - 1) / factor) << c.file;
    // Placing the same file again finds its record.
    EXPECT_EQ(picget(mJob, Open((mFolder / c.file).string()), false, 0, -1, true), picture);
  }
  // The page remembers where its sub-files were found.
  QorSys::filref pageRef;
  pageRef.SetPath(page);
  QorSys::filref* contone = nullptr;
  QorSys::filref* linework = nullptr;
  QorSys::filref* highContone = nullptr;
  // The answer is 1 when the page has a record. A kind that the page does not name gives an empty
  // reference, not a null pointer.
  ASSERT_EQ(xfogetfilrefs(mJob, pageRef, &contone, &linework, &highContone), 1);
  EXPECT_EQ(contone->getNameAsUtf8(), "placed.ct");
  EXPECT_EQ(linework->getNameAsUtf8(), "placed.lw");
  EXPECT_TRUE(highContone->isEmpty());
  // A damaged file gets no record.
  const std::string damaged =
      Write("damaged.ct", ForeignFixture::ScitexHeader("CT", 1, 4, "+.10000000E+01", 9, 9));
  mMessages.Clear();
  EXPECT_EQ(picget(mJob, Open(damaged), false, 0, -1, true), -1);
  EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING"));
  // The refused file has not disturbed the table: the first contone is still found under its old
  // number.
  EXPECT_EQ(picget(mJob, Open((mFolder / "placed.ct").string()), false, 0, -1, true),
            kForeignPictureBase);
}

// ---- Drawing and ripping ------------------------------------------------------------

TEST_F(ForeignRasterTest, PlacedFilesRipTheirSeparationsAndDrawTheirPreviews) {
  const std::string path = Write("rip.ct", ForeignFixture::ScitexCT(6, 4, 4, 300));
  const int picture = picget(mJob, Open(path), false, 0, -1, true);
  ASSERT_EQ(picture, kForeignPictureBase);
  // The ripping and drawing functions take the index in the foreign table, not the picture number.
  const int index = picture - kForeignPictureBase;
  const int ppi = QorDB::getppi();
  struct Ripped {
    int result = 0;
    std::vector<int32_t> header;
    ForeignBytes rows;
  };
  // Windows of getppi units to `device` pixels per inch, l = m = 1.
  const auto rip = [&](int separation, int device, int scale) {
    const std::string outPath = (mFolder / "out.rows").string();
    QorSys::filref ref;
    ref.SetPath(outPath);
    QorSys::fil out;
    EXPECT_EQ(QorSys::filsav(&out, nullptr, ref, 0), 0);
    Ripped ripped;
    ripped.result = xforip(mJob, index, 0, &out, nullptr, separation, 0, ppi, device, 0, ppi,
                           device, scale, 1.0, 1.0, 0.0, 0.0);
    // Closed before it is read, so that everything written has reached the file.
    out.Close();
    std::ifstream in(outPath, std::ios::binary);
    const ForeignBytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The output starts with six 32-bit values, high byte first, 24 bytes in all. The size check
    // keeps a shorter file from being read past its end.
    for (size_t i = 0; i + 4 <= bytes.size() && i < 24; i += 4) {
      ripped.header.push_back(static_cast<int32_t>(uint32_t{bytes[i]} << 24 |
                                                   uint32_t{bytes[i + 1]} << 16 |
                                                   uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]));
    }
    if (bytes.size() > 24) ripped.rows.assign(bytes.begin() + 24, bytes.end());
    return ripped;
  };
  for (int process = 0; process < 4; ++process) {
    // The channel as the pixel reader gives it, ripped with tint 100.
    const ForeignBytes channel = ReadAll(path, process);
    // 6 rows of 4 columns at one byte each.
    ASSERT_EQ(channel.size(), 24u);
    ForeignBytes expected;
    for (uint8_t v : channel) expected.push_back(RasterRipValue(v, 100, false, 0));
    // At the file's own resolution the grid maps one to one: drawn at scale
    // 1 whatever the oversampling, the header carrying it as row factor.
    for (int scale : {1, 2, 3}) {
      const Ripped ripped = rip(sepgetcmyk(mJob, process), 300, scale);
      EXPECT_EQ(ripped.result, 0);
      // After the first value come the row factor, then the row range and the column range, both
      // multiplied by the scale. The rows that follow are still the 24 unscaled bytes.
      EXPECT_EQ(ripped.header, (std::vector<int32_t>{3, scale, 0, 6 * scale, 0, 4 * scale}));
      EXPECT_EQ(ripped.rows, expected) << "process " << process << " scale " << scale;
    }
  }
  // At twice the resolution every pixel is drawn twice each way.
  const Ripped doubled = rip(sepgetcmyk(mJob, 1), 600, 1);
  // 12 rows of 8 columns now, so 96 bytes follow the header.
  EXPECT_EQ(doubled.header, (std::vector<int32_t>{3, 1, 0, 12, 0, 8}));
  ASSERT_EQ(doubled.rows.size(), 96u);
  const ForeignBytes magenta = ReadAll(path, 1);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Output row 5, column 3 comes from row 2, column 1 of the file, which is byte 2 * 4 + 1 =
      // 9.
      EXPECT_EQ(doubled.rows[static_cast<size_t>(y * 8 + x)],
                RasterRipValue(magenta[static_cast<size_t>(y / 2 * 4 + x / 2)], 100, false, 0));
    }
  }
  // A separation that is no process ink gets no ink.
  const Ripped spot = rip(-1, 300, 1);
  EXPECT_EQ(spot.result, 0);
  // In ripped rows 255 means no ink.
  EXPECT_EQ(spot.rows, ForeignBytes(24, 255));

  // Drawing: the composite preview, and a separation preview made from it.
  pixenv environment;
  // Every successful setup of the environment in this test is followed by pixdraexi before it is
  // set up again.
  xfopixini(mJob, index, &environment, 0, 0, 1, 0, 0, 1, 1, 0, 0);
  pixdraexi(&environment);
  const picturetyp* record = picGetRecord(mJob, picture);
  ASSERT_NE(record->preview, nullptr);
  // Separation previews are not made when the picture is placed. The drawing call below makes the
  // one it needs from the composite preview and keeps it in the record.
  EXPECT_EQ(record->separationPreviews[2], nullptr);
  xfopixsep(mJob, index, &environment, sepgetcmyk(mJob, 2), 0, 0, 1, 0, 0, 1, 1, 0, 0);
  pixdraexi(&environment);
  ASSERT_NE(record->separationPreviews[2], nullptr);
  EXPECT_EQ(record->separationPreviews[2]->GetHeight(), record->preview->GetHeight());
  // In memory: the preview set up for drawing, marked with process + 1.
  EXPECT_EQ(xforip(mJob, index, 1, nullptr, &environment, sepgetcmyk(mJob, 2), 0, ppi, 300, 0, ppi,
                   300, 1, 1.0, 1.0, 0.0, 0.0),
            0);
  EXPECT_EQ(environment.mode, 3);
  pixdraexi(&environment);
  // Neither an output file nor an environment is given, so there is nowhere to rip to. The next
  // call also asks for a picture past the last one.
  EXPECT_EQ(
      xforip(mJob, index, 0, nullptr, nullptr, 0, 0, ppi, 300, 0, ppi, 300, 1, 1.0, 1.0, 0.0, 0.0),
      -1);
  EXPECT_EQ(xforip(mJob, index + 1, 0, nullptr, nullptr, 0, 0, ppi, 300, 0, ppi, 300, 1, 1.0, 1.0,
                   0.0, 0.0),
            -1);

  // The file cut short after placing: its rows fail, the rip answers 1.
  Write("rip.ct",
        ForeignFixture::ScitexHeader("CT", 1, 4, ForeignFixture::ScitexReal(6 / 300.0), 6, 4));
  mMessages.Clear();
  EXPECT_EQ(rip(sepgetcmyk(mJob, 0), 300, 1).result, 1);
}

TEST_F(ForeignRasterTest, LineWorkTransparencyBecomesTheClipPath) {
  // 30 x 40 line work at 300 ppi, opaque but for a 10 x 20 transparent
  // block (colour 2, flag 16) at row 5, column 8.
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 255, 255, 255}},
                                                             {2, 16, {255, 255, 255, 255}}};
  std::vector<ForeignBytes> rows;
  for (int y = 0; y < 30; ++y) {
    // The block covers rows 5 to 14 and columns 8 to 27: 8 opaque, 20 transparent and 12 opaque
    // pixels make 40.
    rows.push_back(y >= 5 && y < 15 ? ForeignFixture::ScitexLWRow({{1, 8}, {2, 20}, {1, 12}})
                                    : ForeignFixture::ScitexLWRow({{1, 40}}));
  }
  const std::string path = Write("clip.lw", ForeignFixture::ScitexLW(30, 40, 300, colours, rows));
  const int ppi = QorDB::getppi();
  // Goes from pixels at 300 ppi to units, rounded to the nearest. Dividing by 300.0 keeps the
  // fraction until then.
  const auto units = [ppi](int pixels) {
    return static_cast<int>(std::lround(pixels * ppi / 300.0));
  };
  struct Case {
    ForeignPlacement placement;
    int top, left, bottom, right;
  };
  // A placement is three points, each with its vertical value first. In the second case the
  // picture starts at 1000,2000, and its sides are 10000 down and 20000 across, that is scales of
  // 1 and 2. Column 8 therefore lies at 2000 + 2 * units(8).
  const Case cases[] = {
      // Unscaled at the origin.
      {{}, units(5), units(8), units(15), units(28)},
      // Moved, and scaled by 2 across.
      {{1000, 2000, 11000, 2000, 1000, 22000},
       1000 + units(5),
       2000 + 2 * units(8),
       1000 + units(15),
       2000 + 2 * units(28)},
  };
  for (const Case& c : cases) {
    QorDB::Object* clip = xfoclipat(mJob, Open(path), c.placement, 0);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->isList());
    // The clip is a list holding its paths; one transparent block must give a single path.
    QorDB::Object* only = clip->asSequence()->getHeader();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->getNext(), nullptr) << "one path";
    ASSERT_NE(dynamic_cast<QorDB::Path*>(only), nullptr);
    // The cast needs no check of its own, since the line above has already shown that the object
    // is a path.
    const QorSys::tn_rectangle<int> box = static_cast<QorDB::Path*>(only)->getControlBox();
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.bottom, c.bottom);
    EXPECT_EQ(box.right, c.right);
    // The clip belongs to the caller, who has to remove it.
    QorDB::objrem(clip);
  }
  // No high-resolution contone, and nothing for a contone file.
  EXPECT_EQ(xfoclipat(mJob, Open(path), {}, 1), nullptr);
  Write("clip.ct", ForeignFixture::ScitexCT(6, 4, 4, 300));
  EXPECT_EQ(xfoclipat(mJob, Open((mFolder / "clip.ct").string()), {}, 0), nullptr);
  // Line work without transparency gives none.
  std::vector<ForeignBytes> opaque(30, ForeignFixture::ScitexLWRow({{1, 40}}));
  const std::string full = Write("full.lw", ForeignFixture::ScitexLW(30, 40, 300, colours, opaque));
  EXPECT_EQ(xfoclipat(mJob, Open(full), {}, 0), nullptr);
}

// The clip path of a placed line-work picture, placed as its paint places
// it; the line-work and high-contone questions of paints.
TEST_F(ForeignRasterTest, PlacedLineWorkGivesItsClipPathThroughItsPaint) {
  const std::vector<ForeignFixture::ScitexColour> colours = {{1, 0, {0, 255, 255, 255}},
                                                             {2, 16, {255, 255, 255, 255}}};
  std::vector<ForeignBytes> rows;
  for (int y = 0; y < 30; ++y) {
    rows.push_back(y >= 5 && y < 15 ? ForeignFixture::ScitexLWRow({{1, 8}, {2, 20}, {1, 12}})
                                    : ForeignFixture::ScitexLWRow({{1, 40}}));
  }
  const std::string lw = Write("paint.lw", ForeignFixture::ScitexLW(30, 40, 300, colours, rows));
  const std::string ct = Write("paint.ct", ForeignFixture::ScitexCT(6, 4, 4, 300));
  const int linework = picget(mJob, Open(lw), false, 0, -1, true);
  const int contone = picget(mJob, Open(ct), false, 0, -1, true);
  ASSERT_TRUE(picisxfo(linework));
  ASSERT_TRUE(picisxfo(contone));
  // The same placement as in the test above, so the same box is expected, now reached through a
  // paint instead of a file.
  const int geometry[6] = {1000, 2000, 11000, 2000, 1000, 22000};
  // A new paint is made on each call. Paints hold the picture number in 16 bits, hence the cast.
  const auto placed = [&](int picture) {
    return painewepsf(mJob, 0, static_cast<uint16_t>(picture), geometry, 0, kOpaque, Normal,
                      kNoSoftMask, 0, 0);
  };
  const int ppi = QorDB::getppi();
  const auto units = [ppi](int pixels) {
    return static_cast<int>(std::lround(pixels * ppi / 300.0));
  };
  QorDB::Object* clip = xfogetclipat(mJob, placed(linework), 0);
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->isList());
  QorDB::Object* only = clip->asSequence()->getHeader();
  ASSERT_NE(dynamic_cast<QorDB::Path*>(only), nullptr);
  const QorSys::tn_rectangle<int> box = static_cast<QorDB::Path*>(only)->getControlBox();
  EXPECT_EQ(std::vector<int>({box.top, box.left, box.bottom, box.right}),
            std::vector<int>({1000 + units(5), 2000 + 2 * units(8), 1000 + units(15),
                              2000 + 2 * units(28)}));
  QorDB::objrem(clip);
  // A contone picture has no line work to take a clip from, and the flat paint below has no
  // picture at all. Both must give null and not fail.
  EXPECT_EQ(xfogetclipat(mJob, placed(contone), 0), nullptr);
  uint8_t values[64];
  std::fill(values, values + 64, 100);
  const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  EXPECT_EQ(xfogetclipat(mJob, flat, 0), nullptr);

  EXPECT_TRUE(xfoIsLWOnly(mJob, placed(linework)));
  EXPECT_FALSE(xfoIsLWOnly(mJob, placed(contone)));
  EXPECT_FALSE(xfoIsLWOnly(mJob, flat));
  EXPECT_FALSE(xfoIsHCOnly(mJob, placed(linework)));
  EXPECT_FALSE(xfoIsHCOnly(mJob, placed(contone)));
  // The box of a foreign raster picture starts at its corner.
  int top = -1, bottom = -1, left = -1, right = -1;
  picbox(mJob, linework, 1.0, &top, &bottom, &left, &right);
  // This call gives top and bottom before left and right, unlike the control box above.
  EXPECT_EQ(std::vector<int>({top, bottom, left, right}),
            std::vector<int>({0, units(30), 0, units(40)}));
  ASSERT_NE(GetXFormatData(mJob, picnumxfo(linework)), nullptr);
  EXPECT_EQ(GetXFormatData(mJob, picnumxfo(linework))->rows, 30);
  // An index with no record gives null, so callers have to check.
  EXPECT_EQ(GetXFormatData(mJob, 99), nullptr);
}

// ---- Damaged files ------------------------------------------------------------------

TEST_F(ForeignRasterTest, DamagedFilesAreRefusedWithoutLoopingOrAllocating) {
  ForeignFixture::Builder b;
  // A CT claiming far more rows than the file holds.
  ForeignBytes big = ForeignFixture::ScitexHeader("CT", 1, 4, "+.10000000E+01", 100000, 100000);
  // A CT within the pixel limit whose planes are not in the file.
  const ForeignBytes empty = ForeignFixture::ScitexHeader("CT", 1, 4, "+.10000000E+01", 1000, 1000);
  // A CT of height 0, and one whose rows are negative.
  ForeignBytes flat = ForeignFixture::ScitexHeader("CT", 1, 1, "+.00000000E+00", 2, 2);
  // The eight bytes more than cover the 2 x 2 pixels, so the height of 0 is what is wrong here:
  // the resolution cannot be worked out from it.
  flat.resize(flat.size() + 8, 0);
  ForeignBytes negative = ForeignFixture::ScitexHeader("CT", 1, 1, "+.10000000E+01", -2, 2);
  // An LW whose 16-bit run length is 0: the row cannot end.
  const ForeignBytes stuck =
      b.File({{b.Image(4, 2, 32896, 300), ForeignBytes{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -2}});
  // An HC row with no 0 run before the end of the file.
  // (The strip is the end of the file: its offset is known once the file
  // without it is laid out.)
  ForeignBytes endless = {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 0, 1, 1, 2, 3, 4};
  endless.resize(40, 0x11);
  const auto hcAt = [&](uint32_t at) {
    std::vector<ForeignFixture::Tag> tags = b.Image(2, 2, 32897, 300);
    tags.push_back(b.Long(273, at));
    return b.File({{tags, {}, -2}});
  };
  // The file is laid out twice: once to learn its size, then with that size as the strip offset.
  // The offset is stored inside the tag, so changing it leaves the size as it was.
  ForeignBytes hc = hcAt(static_cast<uint32_t>(hcAt(0).size()));
  hc.insert(hc.end(), endless.begin(), endless.end());
  // A final page whose CT and LW directories point at each other.
  std::vector<ForeignFixture::Tag> ctTags = {b.Long(254, 0), b.Short(259, 5)};
  std::vector<ForeignFixture::Tag> lwTags = {b.Long(254, 0), b.Short(259, 7)};
  ForeignFixture::Directory fp{b.Image(2, 2, 1, 300, 8), {}, -2};
  ForeignFixture::Directory ct{ctTags, {}, -2};
  // The 1 names the directory that follows this one: the chain goes page, contone, line work and
  // back to the contone without end.
  ForeignFixture::Directory lw{lwTags, {}, 1};
  const ForeignBytes loop = b.File({fp, ct, lw});
  // Rows whose runs cover more pixels than the file is wide.
  ForeignBytes wideRows = ForeignFixture::TiffItLWRow({{1, 3}, {1, 9}});
  wideRows.insert(wideRows.end(), wideRows.begin(), wideRows.end());
  std::vector<ForeignFixture::Tag> wideTags = b.Image(4, 2, 32896, 300);
  wideTags.push_back(b.Byte(34022, ForeignFixture::TiffItColour(1, false, 0xFFu)));
  const ForeignBytes wideLineWork = b.File({{wideTags, wideRows, -2}});
  ForeignBytes wideRuns = ForeignFixture::TiffItHCRow({{2, 0x10u}, {5, 0x20u}});
  wideRuns.insert(wideRuns.end(), wideRuns.begin(), wideRuns.end());
  const ForeignBytes wideContone = b.File({{b.Image(4, 2, 32897, 300), wideRuns, -2}});
  // A TIFF/IT LW whose strip offset is beyond the end.
  std::vector<ForeignFixture::Tag> farTags = b.Image(4, 1, 32896, 300);
  // The directory is given no strip, so the fixture adds no offset of its own beside this one.
  farTags.push_back(b.Long(273, 1u << 30));
  const ForeignBytes far = b.File({{farTags, {}, -2}});
  struct Case {
    const char* what;
    ForeignBytes bytes;
  } cases[] = {{"too many pixels", big}, {"planes beyond the file", empty},
               {"height 0", flat},       {"negative rows", negative},
               {"LW length 0", stuck},   {"HC without end", hc},
               {"directory loop", loop}, {"strip beyond the file", far},
               {"LW runs past the width", wideLineWork},
               {"HC runs past the width", wideContone}};
  for (const Case& c : cases) {
    mMessages.Clear();
    int rows = 0, columns = 0;
    const std::string path = Write("damaged", c.bytes);
    int n = 0, d = 0;
    TivaneCore::pixreatyp* reader = pixreabeg(mJob, Open(path), &n, &d, &rows, &columns, -4, 0);
    if (reader) {
      // Accepted at first: a row that cannot be read ends the reading.
      ForeignBytes row(static_cast<size_t>(columns) * 4);
      // The loop may go one past the promised rows, so a reader that never fails still ends and is
      // then caught by the check below.
      int read = 0;
      while (read <= rows && pixrea(row.data(), static_cast<int>(row.size()), reader) == 1) ++read;
      EXPECT_LT(read, rows) << c.what;
      EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING")) << c.what;
      pixreaend(reader);
    } else {
      // Whether a file is refused at once or at a later row, the user must see the same message.
      EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING")) << c.what;
    }
  }
}

}  // namespace
