// The TIFF output header: files completed with their rows are read back
// through libtiff, which shows the layout each colour space gets (CMYK with
// extra samples, several complemented inks, grey, RGB, bitmaps), the ink
// names, resolution and software text; the byte-order flag; layouts the
// format cannot hold write nothing.
#include <kernel/output/tiff_output.h>

#include <kernel/job/file_state.h>

#include <appcore/base_color_list.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_io.h>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the TIFF writer by a round trip: a file is written into a scratch directory, then libtiff
// opens it and its tags and rows are compared with what was asked for. The fixture's writing
// helper takes a file through the needed order, which is open, header, rows, end, close, and
// returns the header's result, so the same helper serves accepted and refused layouts. The LZW
// tests drive the writer calls themselves, because there a row writer must exist before the header
// and be finished before the close. The tests share the global `filsavall`, which selects the
// software text and is put back after each test.
class TiffOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    mDir =
        std::filesystem::temp_directory_path() / ("tiff_output_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(mDir);
  }
  void TearDown() override {
    // Tests may set `filsavall` freely and leave early on a failed ASSERT, since the value is
    // restored here and not in the test body.
    filsavall = mSavedFilsavall;
    std::filesystem::remove_all(mDir);
  }
  std::string PathOf(const std::string& name) const { return (mDir / name).string(); }
  // Writes a header and `height` rows of `rowBytes` bytes (byte i of row y
  // is y * 31 + i); the result of the header.
  bool WriteFile(const std::string& name, int byteOrder, int width, int height, int bits,
                 int samples, const TivaneCore::ColorspaceInfo& space, int numerator,
                 int denominator, TivaneCore::TiffCompression compression, size_t rowBytes) {
    // The header's result is returned rather than asserted, so callers can expect either outcome.
    // Failures of opening, row writing, ending or closing are reported here as test failures.
    QorSys::filref ref;
    QorSys::filrefnew(&ref, PathOf(name).c_str());
    QorSys::fil file;
    EXPECT_EQ(QorSys::filsav(&file, nullptr, ref, QorSys::kFileTypeTiff), 0);
    const bool written =
        TivaneLib::tifouthea(&file, byteOrder, width, height, bits, samples, space, numerator,
                             denominator, 0, 1, compression, nullptr, nullptr, nullptr);
    // After a refused header no row is sent, so whatever the file then holds came from the header
    // or the end call.
    for (int y = 0; written && y < height; ++y) {
      std::vector<uint8_t> row(rowBytes);
      // The value wraps at 256. Neighbouring rows differ by 31 at the same position, so a swapped
      // or repeated row shows up: byte 5 is 5 in row 0, 36 in row 1 and 67 in row 2.
      for (size_t i = 0; i < rowBytes; ++i)
        row[i] = static_cast<uint8_t>(y * 31 + static_cast<int>(i));
      EXPECT_TRUE(TivaneLib::tifoutrow(&file, row));
    }
    // The end call is expected to succeed after a refused header too.
    EXPECT_TRUE(TivaneLib::tifoutend(&file));
    EXPECT_EQ(file.Close(), 0);
    return written;
  }
  // Returns the whole file. A file that cannot be opened gives an empty vector, the same as a file
  // of no bytes.
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path mDir;
  // Read when the fixture is constructed, which is before the test body can change the global.
  int mSavedFilsavall = filsavall;
};

// Adds the separations in the order of `names`, the order in which the ink names are later
// expected in the file. With no names the space has its kind and no added separation.
TivaneCore::ColorspaceInfo TiffOutputSpace(int kind, const std::vector<std::string>& names) {
  TivaneCore::ColorspaceInfo space(kind);
  for (const std::string& name : names) {
    TivaneCore::SeparationInfo separation;
    separation.setName(name);
    space.addSeparation(separation);
  }
  return space;
}

// The tags libtiff reads from each layout, and the rows as written.
TEST_F(TiffOutputTest, LibtiffReadsEachLayout) {
  // One layout to write and the tags expected back. `inkNames` holds the tag's raw bytes,
  // including the NUL that ends each name, and is empty where no such tag is expected.
  struct Case {
    const char* label;
    int kind;
    int bits;
    int samples;
    std::vector<std::string> names;
    uint16_t photometric;
    uint16_t inkSet;  // 0: no InkSet tag
    std::string inkNames;
    uint16_t extraSamples;
    bool dotRange;
  };
  // The kind alone does not decide the layout: kind 5 is expected as grey with 1 sample, RGB with
  // 3 and CMYK from 4 up, where samples past the fourth count as extra. The ink name strings need
  // an explicit length, because a plain literal would stop at the first NUL: "Cyan" to "Silver"
  // with their NULs take 5 + 8 + 7 + 6 + 5 + 7 = 38 bytes.
  const std::vector<Case> cases = {
      {"cmyk and two spots",
       5,
       8,
       6,
       {"Cyan", "Magenta", "Yellow", "Black", "Gold", "Silver"},
       PHOTOMETRIC_SEPARATED,
       INKSET_CMYK,
       std::string("Cyan\0Magenta\0Yellow\0Black\0Gold\0Silver\0", 38),
       2,
       false},
      {"cmyk unnamed", 5, 8, 4, {}, PHOTOMETRIC_SEPARATED, INKSET_CMYK, "", 0, false},
      {"four spots",
       1,
       8,
       4,
       {"A", "B", "C", "D"},
       PHOTOMETRIC_SEPARATED,
       INKSET_MULTIINK,
       std::string("A\0B\0C\0D\0", 8),
       0,
       true},
      {"two spots",
       1,
       8,
       2,
       {"A", "B"},
       PHOTOMETRIC_SEPARATED,
       INKSET_MULTIINK,
       std::string("A\0B\0", 4),
       0,
       true},
      {"one separation", 1, 8, 1, {"A"}, PHOTOMETRIC_MINISBLACK, 0, "", 0, false},
      {"grey of kind 5", 5, 8, 1, {}, PHOTOMETRIC_MINISBLACK, 0, "", 0, false},
      {"rgb", 2, 8, 3, {}, PHOTOMETRIC_RGB, 0, "", 0, false},
      {"rgb of kind 5", 5, 8, 3, {}, PHOTOMETRIC_RGB, 0, "", 0, false},
      {"rgb and alpha", 2, 8, 4, {}, PHOTOMETRIC_RGB, 0, "", 1, false},
      {"grey and alpha", 0, 8, 2, {}, PHOTOMETRIC_MINISBLACK, 0, "", 1, false},
      {"bitmap", 1, 1, 1, {}, PHOTOMETRIC_MINISWHITE, 0, "", 0, false},
  };
  const int width = 13;
  const int height = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Bitmap rows are packed eight pixels to a byte and padded to a whole byte, so 13 pixels take
    // 2 bytes. At 8 bits the six-sample case takes 13 * 6 = 78.
    const size_t rowBytes = c.bits == 1 ? 2 : static_cast<size_t>(width * c.samples);
    // The resolution is passed as a fraction, 7620000 / 25400, and must read back as 300 per inch.
    // Each case overwrites the same file, which the previous round has closed.
    ASSERT_TRUE(WriteFile("layout.tif", 0, width, height, c.bits, c.samples,
                          TiffOutputSpace(c.kind, c.names), 300 * 25400, 25400,
                          TivaneCore::kTiffCompressionNone, rowBytes));
    TIFF* tiff = TIFFOpen(PathOf("layout.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // TIFFGetField stores through untyped variable arguments, so each variable must have exactly
    // the type libtiff uses for its tag: 32 bits for width and height, 16 for the others here. A
    // smaller one would be written past its end.
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar), 1);
    EXPECT_EQ(w, static_cast<uint32_t>(width));
    EXPECT_EQ(h, static_cast<uint32_t>(height));
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);

    uint16_t inkSet = 0;
    // For a missing tag the call returns 0 and leaves `inkSet` at 0, so both checks also cover the
    // layouts without inks.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet), c.inkSet != 0 ? 1 : 0);
    EXPECT_EQ(inkSet, c.inkSet);
    // The string belongs to libtiff and is valid only until TIFFClose.
    const char* inkNames = nullptr;
    const bool named = TIFFGetField(tiff, TIFFTAG_INKNAMES, &inkNames) == 1;
    EXPECT_EQ(named, !c.inkNames.empty());
    if (named) {
      // Built with an explicit length so that the comparison runs across the NULs between the
      // names.
      EXPECT_EQ(std::string(inkNames, c.inkNames.size()), c.inkNames);
    }
    uint16_t inks = 0;
    // The ink count covers the extra samples as well: six inks for CMYK with two spots, though two
    // of the six are also listed as extra samples.
    if (c.inkSet != 0) {
      EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_NUMBEROFINKS, &inks), 1);
      EXPECT_EQ(inks, c.samples);
    }
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    // The defaulted call gives a count of 0 when the tag is absent, so the loop over the kinds is
    // then skipped.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    EXPECT_EQ(extraCount, c.extraSamples);
    for (uint16_t i = 0; i < extraCount; ++i) EXPECT_EQ(extraKinds[i], EXTRASAMPLE_UNSPECIFIED);
    uint16_t dotLow = 0, dotHigh = 0;
    const bool dots = TIFFGetField(tiff, TIFFTAG_DOTRANGE, &dotLow, &dotHigh) == 1;
    EXPECT_EQ(dots, c.dotRange);
    if (dots) {
      // 0 % dot at 255, 100 % at 0: the inks are stored as complements.
      EXPECT_EQ(dotLow, 255);
      EXPECT_EQ(dotHigh, 0);
    }
    float x = 0, y = 0;
    uint16_t unit = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    EXPECT_FLOAT_EQ(x, 300.0F);
    EXPECT_FLOAT_EQ(y, 300.0F);
    EXPECT_EQ(unit, RESUNIT_INCH);
    const char* software = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software), 1);
    // `filsavall` has not changed since the header was written, so asking again gives the text
    // expected in the file.
    EXPECT_STREQ(software, TivaneLib::GetTiffVersionCounter().c_str());

    // TIFFReadScanline fills as many bytes as the scanline size, and the buffer below has
    // `rowBytes`. The sizes must be known to agree before any row is read.
    ASSERT_EQ(static_cast<size_t>(TIFFScanlineSize(tiff)), rowBytes);
    std::vector<uint8_t> row(rowBytes);
    for (int r = 0; r < height; ++r) {
      // Scanlines come back without colour conversion, so the bytes compare directly even for the
      // complemented inks and the bitmap.
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(r), 0), 1);
      for (size_t i = 0; i < rowBytes; ++i) {
        EXPECT_EQ(row[i], static_cast<uint8_t>(r * 31 + static_cast<int>(i))) << r << "," << i;
      }
    }
    TIFFClose(tiff);
  }
}

// Flag 0 writes big-endian, any other flag little-endian (2 as 1); the
// software text follows `filsavall`; a resolution not given is 72 ppi.
TEST_F(TiffOutputTest, ByteOrderSoftwareAndResolution) {
  const TivaneCore::ColorspaceInfo grey(1);
  // Both texts are checked, and 0 is left in place so that the three files below carry the short
  // one.
  filsavall = 1;
  EXPECT_EQ(TivaneLib::GetTiffVersionCounter(), "Tivane 18.0b47 2");
  filsavall = 0;
  EXPECT_EQ(TivaneLib::GetTiffVersionCounter(), "Tivane");
  // A resolution of 0 / 0 stands for "not given". The three calls differ only in file name and
  // byte order flag, which is what lets the files be compared as a whole.
  ASSERT_TRUE(WriteFile("big.tif", 0, 5, 2, 8, 1, grey, 0, 0, TivaneCore::kTiffCompressionNone, 5));
  ASSERT_TRUE(WriteFile("one.tif", 1, 5, 2, 8, 1, grey, 0, 0, TivaneCore::kTiffCompressionNone, 5));
  ASSERT_TRUE(WriteFile("two.tif", 2, 5, 2, 8, 1, grey, 0, 0, TivaneCore::kTiffCompressionNone, 5));
  const std::vector<uint8_t> big = Bytes("big.tif");
  const std::vector<uint8_t> one = Bytes("one.tif");
  ASSERT_GE(big.size(), 4u);
  // The mark is followed by the number 42, the character '*', in the file's own byte order, so its
  // zero byte comes first in one file and last in the other. The length 4 keeps that NUL in the
  // expected string.
  EXPECT_EQ(std::string(big.begin(), big.begin() + 4), std::string("MM\0*", 4));
  EXPECT_EQ(std::string(one.begin(), one.begin() + 4), std::string("II*\0", 4));
  EXPECT_EQ(Bytes("two.tif"), one);
  // Byte order rearranges bytes within values but must not add or drop any.
  EXPECT_EQ(big.size(), one.size());
  for (const char* name : {"big.tif", "one.tif"}) {
    TIFF* tiff = TIFFOpen(PathOf(name).c_str(), "r");
    ASSERT_NE(tiff, nullptr) << name;
    EXPECT_EQ(TIFFIsBigEndian(tiff) != 0, std::string(name) == "big.tif");
    const char* software = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_STREQ(software, "Tivane");
    float x = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x), 1);
    EXPECT_FLOAT_EQ(x, 72.0F);
    TIFFClose(tiff);
  }
}

// Raw and LZW files of 1, 3, 4 and 5 samples (and a bitmap), written
// through both overloads, in both byte orders, with and without the
// predictor: libtiff reads back the compression and every row as written.
TEST_F(TiffOutputTest, RawAndLzwThroughBothOverloadsReadBack) {
  struct Layout {
    int kind, bits, samples;
  };
  const Layout layouts[] = {{1, 8, 1}, {2, 8, 3}, {5, 8, 4}, {5, 8, 5}, {1, 1, 1}};
  const int width = 37;
  const int height = 9;
  for (const Layout& layout : layouts) {
    for (const bool fileIO : {false, true}) {
      for (const int mode : {0, 1, 2}) {  // raw, LZW, LZW with the predictor
        // Only plain LZW is written little-endian. Raw and predictor files are big-endian, so LZW
        // is covered in both orders without another loop.
        const int byteOrder = mode == 1 ? 1 : 0;
        SCOPED_TRACE(testing::Message()
                     << layout.samples << " samples, " << layout.bits << " bits, "
                     << (fileIO ? "FileIO" : "fil") << ", mode " << mode);
        // A bitmap row of 37 pixels takes (37 + 7) / 8 = 5 bytes, and a row of five samples takes
        // 37 * 5 = 185.
        const size_t rowBytes =
            layout.bits == 1 ? (width + 7) / 8 : static_cast<size_t>(width * layout.samples);
        // Runs for LZW to find, and a ramp that changes every row.
        std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes));
        for (int y = 0; y < height; ++y) {
          for (size_t i = 0; i < rowBytes; ++i) {
            // The first half of a row is constant and changes every third row: 0 for rows 0 to 2,
            // 40 for 3 to 5, 80 for 6 to 8. The ramp in the second half wraps at 256: row 8, byte
            // 184 is 56 + 552 = 608, stored as 96.
            rows[y][i] = static_cast<uint8_t>(i < rowBytes / 2 ? (y / 3) * 40 : y * 7 + i * 3);
          }
        }
        const auto compression =
            mode == 0 ? TivaneCore::kTiffCompressionNone : TivaneCore::kTiffCompressionLZW;
        const int predictor = mode == 2 ? 2 : 0;
        const TivaneCore::ColorspaceInfo space(layout.kind);
        const std::string path = PathOf("both.tif");
        // A bitmap pixel is smaller than a byte, so there is no whole number of bytes per pixel to
        // pass and 0 is given instead.
        const int pixelBytes = layout.bits == 1 ? 0 : layout.samples;
        if (fileIO) {
          QorSys::FileIO file{QorSys::FileSpec(path)};
          ASSERT_TRUE(file.Open(QorSys::FileIO::kWriteAccess));
          // The row writer is made on the open file first and then handed to the header call,
          // which it needs before it accepts rows. For raw files it stays null, and the header
          // takes that together with no compression.
          auto lzw = mode == 0 ? nullptr : TivaneCore::tiflzwoutini(file, predictor);
          ASSERT_TRUE(TivaneLib::tifouthea(file, byteOrder, width, height, layout.bits,
                                           layout.samples, space, 150, 1, 0, 1, compression,
                                           lzw.get(), nullptr, nullptr));
          for (const auto& row : rows) {
            if (lzw) {
              ASSERT_TRUE(TivaneCore::tiflzwoutrow(lzw.get(), row.data(), pixelBytes));
            } else {
              // This path has no row call of its own in the test: raw rows are simply the next
              // bytes after the header.
              ASSERT_TRUE(file.WriteExactly(row.data(), row.size()));
            }
          }
          // Finishing the LZW data has to come before the close, while the file can still be
          // written.
          if (lzw) {
            ASSERT_TRUE(TivaneCore::tiflzwoutexi(lzw.get()));
          }
          ASSERT_TRUE(file.Close());
        } else {
          QorSys::fil file;
          ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeTiff),
                    0);
          // The same order as in the other branch, with the writer made from a `fil` pointer. Raw
          // rows go through `tifoutrow` here.
          auto lzw = mode == 0 ? nullptr : TivaneCore::tiflzwoutini(&file, predictor);
          ASSERT_TRUE(TivaneLib::tifouthea(&file, byteOrder, width, height, layout.bits,
                                           layout.samples, space, 150, 1, 0, 1, compression,
                                           lzw.get(), nullptr, nullptr));
          for (const auto& row : rows) {
            if (lzw) {
              ASSERT_TRUE(TivaneCore::tiflzwoutrow(lzw.get(), row.data(), pixelBytes));
            } else {
              ASSERT_TRUE(TivaneLib::tifoutrow(&file, row));
            }
          }
          if (lzw) {
            ASSERT_TRUE(TivaneCore::tiflzwoutexi(lzw.get()));
          }
          ASSERT_EQ(file.Close(), 0);
        }
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint16_t readCompression = 0, readPredictor = 0, samples = 0;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &readCompression), 1);
        EXPECT_EQ(readCompression, mode == 0 ? COMPRESSION_NONE : COMPRESSION_LZW);
        // libtiff knows the predictor tag only for codecs that support one, so raw files are not
        // asked. A bitmap is expected to report 1, no predictor, even when 2 was requested,
        // because differencing here applies to 8-bit samples.
        if (mode != 0) {
          TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &readPredictor);
          EXPECT_EQ(readPredictor, mode == 2 && layout.bits == 8 ? 2 : 1);
        }
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
        EXPECT_EQ(samples, layout.samples);
        EXPECT_EQ(TIFFIsBigEndian(tiff) != 0, byteOrder == 0);
        ASSERT_EQ(static_cast<size_t>(TIFFScanlineSize(tiff)), rowBytes);
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < height; ++y) {
          ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
          // By now libtiff has undone both the LZW coding and the predictor, so the row must equal
          // the input in every mode.
          EXPECT_EQ(row, rows[y]) << "row " << y;
        }
        if (mode != 0) {
          // The byte count the writer filled in ends the strip at the file's end.
          uint64_t* offsets = nullptr;
          // libtiff returns both arrays as 64-bit values whatever their size in the file, and
          // keeps ownership of them.
          uint64_t* counts = nullptr;
          ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets), 1);
          ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
          EXPECT_EQ(offsets[0] + counts[0], std::filesystem::file_size(path));
        }
        TIFFClose(tiff);
      }
    }
  }
}

// The LZW writer refuses rows that do not fit the header, rows past the
// last one, and an end before the last row.
TEST_F(TiffOutputTest, LzwWriterRefusesWhatDoesNotFit) {
  QorSys::fil file;
  ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(PathOf("short.tif")),
                             QorSys::kFileTypeTiff),
            0);
  auto lzw = TivaneCore::tiflzwoutini(&file, 0);
  // One full row for the header below: 4 pixels of 3 bytes. The row call gets a bare pointer
  // without a length, so the buffer must be as long as the header implies.
  const std::vector<uint8_t> row(12, 7);
  EXPECT_FALSE(TivaneCore::tiflzwoutrow(lzw.get(), row.data(), 3)) << "before the header";
  ASSERT_TRUE(TivaneLib::tifouthea(&file, 0, 4, 2, 8, 3, TivaneCore::ColorspaceInfo(2), 72, 1, 0, 1,
                                   TivaneCore::kTiffCompressionLZW, lzw.get(), nullptr, nullptr));
  // 4 bytes a pixel would mean 16 bytes from a buffer of 12. The refused call must not count as a
  // row, since the correct one after it is accepted as the first.
  EXPECT_FALSE(TivaneCore::tiflzwoutrow(lzw.get(), row.data(), 4)) << "4 bytes a pixel";
  EXPECT_TRUE(TivaneCore::tiflzwoutrow(lzw.get(), row.data(), 3));
  // The header promised a height of 2 and one row has been accepted, so the data cannot be
  // finished yet.
  EXPECT_FALSE(TivaneCore::tiflzwoutexi(lzw.get())) << "one row of two";
  EXPECT_FALSE(TivaneCore::tiflzwoutrow(nullptr, row.data(), 3));
  EXPECT_FALSE(TivaneCore::tiflzwoutexi(nullptr));
}

// A layout the format cannot hold, or compression without its row writer,
// writes nothing at all.
TEST_F(TiffOutputTest, RefusedLayoutsWriteNothing) {
  struct Case {
    const char* label;
    int width, height, bits, samples;
    TivaneCore::TiffCompression compression;
  };
  // Each case breaks one condition and keeps the rest valid. The LZW case fails because WriteFile
  // passes no row writer. The last one needs 65536 * 65536 * 2 = 2^33 bytes, more than the
  // format's 32-bit offsets can reach.
  const Case cases[] = {
      {"lzw", 4, 4, 8, 1, TivaneCore::kTiffCompressionLZW},
      {"no width", 0, 4, 8, 1, TivaneCore::kTiffCompressionNone},
      {"negative height", 4, -1, 8, 1, TivaneCore::kTiffCompressionNone},
      {"no samples", 4, 4, 8, 0, TivaneCore::kTiffCompressionNone},
      {"65 samples", 4, 4, 8, 65, TivaneCore::kTiffCompressionNone},
      {"16 bits", 4, 4, 16, 1, TivaneCore::kTiffCompressionNone},
      {"bitmap of two samples", 4, 4, 1, 2, TivaneCore::kTiffCompressionNone},
      {"past 4 GB", 65536, 65536, 8, 2, TivaneCore::kTiffCompressionNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The row size is 0 because no row is written once the header is refused.
    EXPECT_FALSE(WriteFile("refused.tif", 0, c.width, c.height, c.bits, c.samples,
                           TivaneCore::ColorspaceInfo(5), 300, 1, c.compression, 0));
    // An empty file shows that neither the refused header nor the end call after it left any
    // bytes.
    EXPECT_TRUE(Bytes("refused.tif").empty());
  }
  // The typed pointer selects the overload that takes a `fil`. The layout itself is valid, so the
  // null file alone is the reason for the refusal.
  QorSys::fil* none = nullptr;
  EXPECT_FALSE(TivaneLib::tifouthea(none, 0, 4, 4, 8, 1, TivaneCore::ColorspaceInfo(1), 300, 1, 0,
                                    1, TivaneCore::kTiffCompressionNone, nullptr, nullptr,
                                    nullptr));
}

}  // namespace
