// The TIFF, JPEG, Photoshop-document and EPS extractors on small real files
// (see data/README.md) and a few hand-made ones.
#include <fileinfo/extractor.h>
#include <fileinfo/extractor_ps.h>
#include <fileinfo/file_info.h>

#include "tests/fileinfo/fileinfo_test_util.h"
#include "tests/support/byte_builder.h"

#include <imagelib/image.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using FileInfoTest::Fixture;
using FileInfoTest::ScratchFile;
using FileInfoTest::Utf8;
using QorSys::QorFileInfo;
using QorSys::QorImage;
using QorSys::QorPreviewGeneratorBase;
using Format = QorSys::QorPreviewGeneratorFromAnyFile;

// Feeds fixtures and generated files to the extractors and checks the record each one returns:
// format, colour space, separation names, resolution, size and preview. Most tests go through the
// Extract helper; those that limit the preview size or ask for the bounding box keep the extractor
// themselves. Generated inputs are written to a scratch file first: TIFFs through libtiff, JPEGs
// by splicing an EXIF segment into a fixture, Photoshop documents field by field. The tests also
// pin how unreadable input is answered, which differs by format: TIFF and Photoshop give a record,
// JPEG and EPS give null.
constexpr unsigned long kPreview = QorFileInfo::kInfoPreview;
constexpr unsigned long kSizes = QorFileInfo::kInfoSizes;
constexpr unsigned long kSeparations = QorFileInfo::kInfoSeparations;

// The extractor dies when this returns, so tests read the record after its extractor is gone. The
// caller owns the record, and a null result stays a null pointer, which the missing-file tests
// rely on.
template <typename Extractor>
std::unique_ptr<QorFileInfo> Extract(const QorSys::FileSpec& fileSpec, unsigned long flags) {
  Extractor extractor(fileSpec, nullptr);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags));
}

std::vector<std::string> Names(const QorFileInfo& info) {
  std::vector<std::string> names;
  for (const auto& s : info.GetSeparations()) names.push_back(Utf8(s.mWideName));
  return names;
}

// A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
void ExpectPixelSize(const QorFileInfo& info, float width, float height) {
  float w = 0.0f;
  float h = 0.0f;
  ASSERT_TRUE(info.GetSizes(w, h, QorSys::kFileSizePixels));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
}

// For files with equal axes only, since one number stands for both. It returns a value, so it has
// to use EXPECT: the ASSERT macros need a void function.
uint32_t Resolution(const QorFileInfo& info) {
  uint32_t h = 0;
  uint32_t v = 0;
  info.GetResolutions(h, v);
  EXPECT_EQ(h, v);
  return h;
}

// ---- TIFF -----------------------------------------------------------------------------

TEST(TiffExtractor, GreyWithAlphaGivesGrayscaleAndTransparency) {
  auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(Fixture("gray_alpha.tif"), kSeparations);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatTIFF);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceGrayscale);
  EXPECT_EQ(Names(*info), (std::vector<std::string>{"Grayscale", "Transparency"}));
  EXPECT_FALSE(info->GetSeparations()[0].mTransparency);
  EXPECT_TRUE(info->GetSeparations()[1].mTransparency);
  // Alpha counts as a real separation as well as a transparent one, which is why the count below
  // is 2 and not 1.
  EXPECT_TRUE(info->GetSeparations()[1].mRealSeparation);
  EXPECT_EQ(info->GetSeparationCount(), 2u);
  // Sizes are reported as available although only separations were asked for.
  EXPECT_EQ(info->GetAvailableInfoTypes(), kSizes | kSeparations);
  EXPECT_EQ(info->GetPreview(), nullptr);
  ExpectPixelSize(*info, 8, 6);
  EXPECT_EQ(info->GetPageCount(), 1u);
}

TEST(TiffExtractor, GreySeparationNames) {
  struct Case {
    const char* file;
    const char* name;
  };
  // Both files have a single separation. The first must give the name of its ink, the second falls
  // back to the generic grey name.
  for (const Case& c :
       {Case{"spot_inkname.tif", "PANTONE 185 C"}, Case{"tiffsep_spot.tif", "Grayscale"}}) {
    auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(Fixture(c.file), kSeparations | kSizes);
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_EQ(Names(*info), std::vector<std::string>{c.name}) << c.file;
    EXPECT_EQ(info->GetSeparationCount(), 1u);
    EXPECT_EQ(Resolution(*info), 12u);
  }
}

// A one-bit or grey TIFF written here with libtiff, with the given software
// and description tags.
std::string WriteGreyTiff(const std::filesystem::path& path, int bits, const char* software,
                          const char* description) {
  // Mode "w" truncates an existing file, so the path may belong to a scratch file that is already
  // there.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
  // A null argument leaves the tag out altogether, so the extractor meets a missing tag and not an
  // empty one.
  if (software != nullptr) TIFFSetField(tiff, TIFFTAG_SOFTWARE, software);
  if (description != nullptr) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description);
  // At 8 bits each byte is one pixel. At 1 bit the eight pixels fit in one byte, so libtiff takes
  // only the first 0 of this row.
  uint8_t row[8] = {0, 255, 0, 255, 0, 255, 0, 255};
  TIFFWriteScanline(tiff, row, 0, 0);
  TIFFWriteScanline(tiff, row, 1, 0);
  // Closing flushes the strip and writes the directory; before that the file cannot be read back.
  TIFFClose(tiff);
  return path.string();
}

TEST(TiffExtractor, RasteriserDescriptionNamesTheSeparation) {
  struct Case {
    int bits;
    const char* software;
    const char* description;
    const char* name;
    QorFileInfo::QorFileColorspace colorspace;
  };
  // The description becomes the name only together with the first software string. With another
  // program "Gold" is ignored, and without a description the name is the generic one. One-bit
  // files have their own generic name and colour space.
  const Case cases[] = {
      {8, "Pandorvex RIP 4.2", "Gold", "Gold", QorFileInfo::kColorspaceGrayscale},
      {8, "Pandorvex RIP 4.2", nullptr, "Grayscale", QorFileInfo::kColorspaceGrayscale},
      {8, "Other RIP", "Gold", "Grayscale", QorFileInfo::kColorspaceGrayscale},
      {1, nullptr, nullptr, "Monochrome", QorFileInfo::kColorspaceBitmap},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each case gets its own file, which has to outlive the
    // extraction below.
    ScratchFile file("", "grey.tif");
    WriteGreyTiff(file.Path(), c.bits, c.software, c.description);
    auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(file.Location(), kSeparations);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Names(*info), std::vector<std::string>{c.name}) << c.name;
    EXPECT_EQ(info->GetFileColorspace(), c.colorspace);
  }
}

TEST(TiffExtractor, CmykAskedOnlyForSeparationsStillStoresThePreview) {
  auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(Fixture("tiffsep.tif"), kSeparations);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceCMYK);
  ASSERT_NE(info->GetPreview(), nullptr);
  // The stored preview keeps the inks as channels and is not converted to RGB, unlike the
  // composite preview of the RGB file further down.
  EXPECT_EQ(info->GetPreview()->GetImageFormat(), QorImage::kImageFormatSeparations);
  EXPECT_EQ(info->GetPreviewType(), QorPreviewGeneratorBase::kPreviewTypePixels);
  // Three kinds are available from a request for one: the preview and the sizes come along with
  // the separations.
  EXPECT_EQ(info->GetAvailableInfoTypes(), kPreview | kSizes | kSeparations);
  EXPECT_EQ(Names(*info), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
  for (const auto& s : info->GetSeparations()) EXPECT_TRUE(s.IsCMYK());
  EXPECT_EQ(info->GetSeparationCount(), 4u);
  ExpectPixelSize(*info, 12, 8);
}

TEST(TiffExtractor, InkNamesNameTheSeparations) {
  auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(Fixture("multi_ink.tif"), kSeparations);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Names(*info),
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C"}));
  EXPECT_FALSE(info->GetSeparations()[4].IsCMYK());
  EXPECT_EQ(info->GetSeparationCount(), 5u);
  // Four process inks plus a spot ink are no longer reported as CMYK, although the first four
  // names are the same.
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceUnknown);
}

TEST(TiffExtractor, CompositePreviewWhenAsked) {
  auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(Fixture("preview.tif"), kPreview | kSizes);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceRGB);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreview()->GetImageFormat(), QorImage::kImageFormatRGB);
  EXPECT_EQ(info->GetPreview()->GetWidth(), 12u);
  // Separations were not requested, so the list stays empty even though a preview was made.
  EXPECT_TRUE(info->GetSeparations().empty());
}

// A 40 × 240 TIFF in strips of `rowsPerStrip` rows whose samples tell their
// row: sample c of row y is y + 1 + 5c, the same across the row.
void WriteRowNumberedTiff(const std::string& path, uint16_t compression, uint16_t samples,
                          uint16_t planar, uint32_t rowsPerStrip = 16) {
  constexpr uint32_t kWidth = 40;
  // The height keeps the row numbers within a byte: the largest sample, row 239 of the fourth
  // channel, is 239 + 1 + 15 = 255. More rows or a fifth sample would wrap, and the tests could no
  // longer check the rows by their values.
  constexpr uint32_t kHeight = 240;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  // Four samples are written as CMYK, anything else as grey.
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
  // Compression, planar layout and strip height must be set before the first scanline, because
  // libtiff fixes the file's layout when writing starts.
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  // Sized for interleaved pixels. With separate planes only the first kWidth bytes are filled and
  // written.
  std::vector<uint8_t> row(size_t{kWidth} * samples);
  // Interleaved data takes one pass, separate planes one pass per sample. Planes form the outer
  // loop so that the rows of each plane are written in order, as libtiff needs for compressed
  // strips.
  for (uint16_t plane = 0; plane < (planar == PLANARCONFIG_CONTIG ? 1 : samples); ++plane) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (planar == PLANARCONFIG_CONTIG) {
          for (uint32_t c = 0; c < samples; ++c)
            row[x * samples + c] = static_cast<uint8_t>(y + 1 + 5 * c);
        } else {
          row[x] = static_cast<uint8_t>(y + 1 + 5 * plane);
        }
      }
      TIFFWriteScanline(tiff, row.data(), y, plane);
    }
  }
  TIFFClose(tiff);
}

// A preview smaller than the image picks rows far apart in the strips: every
// codec must give each picked row, not only the first of a strip.
TEST(TiffExtractor, PreviewRowsOfCompressedStripsAreAllRead) {
  struct Case {
    const char* what;
    uint16_t compression;
    uint16_t samples;
    uint16_t planar;
  };
  // Pairs codecs with both planar layouts. The uncompressed case is the control: its rows can be
  // reached without decoding those before them.
  const Case cases[] = {
      {"CMYK LZW", COMPRESSION_LZW, 4, PLANARCONFIG_CONTIG},
      {"CMYK Deflate, planes", COMPRESSION_ADOBE_DEFLATE, 4, PLANARCONFIG_SEPARATE},
      {"CMYK PackBits", COMPRESSION_PACKBITS, 4, PLANARCONFIG_CONTIG},
      {"CMYK uncompressed, planes", COMPRESSION_NONE, 4, PLANARCONFIG_SEPARATE},
      {"grey LZW", COMPRESSION_LZW, 1, PLANARCONFIG_CONTIG},
      {"grey Deflate", COMPRESSION_ADOBE_DEFLATE, 1, PLANARCONFIG_CONTIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile file("", "rows.tif");
    WriteRowNumberedTiff(file.Path(), c.compression, c.samples, c.planar);
    QorSys::QorFileInfoExtractorTIFF extractor(file.Location(), nullptr);
    // The limit of 20 gives a preview 20 rows high, so each preview row stands for 240 / 20 = 12
    // source rows. With strips of 16 rows, the bands and the strips mostly start at different
    // rows.
    extractor.SetMaxPreviewSizes(20, 0, 0);
    // The preview has to be requested by name here because the table includes grey files; the grey
    // file with alpha above gets none from a request for separations alone.
    std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(kPreview | kSeparations));
    ASSERT_NE(info, nullptr);
    const QorImage* preview = info->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->GetHeight(), 20u);
    ASSERT_EQ(preview->GetChannelCount(), c.samples);
    // Preview row y shows a source row of its twelve: y * 12 .. y * 12 + 11.
    for (uint32_t y = 0; y < preview->GetHeight(); ++y) {
      const uint8_t* row = preview->GetRow(y);
      // The first sample of a row is its number plus one. A value of 26 in preview row 2 means
      // source row 25, inside that row's band of 24 to 35. A row left at zero gives -1, which lies
      // outside each band and so fails.
      const int sourceRow = row[0] - 1;
      EXPECT_GE(sourceRow, static_cast<int>(y * 12)) << "row " << y;
      EXPECT_LT(sourceRow, static_cast<int>(y * 12 + 12)) << "row " << y;
      // Channels are interleaved in the preview even when the file stores planes, so i modulo the
      // sample count is the channel. Source row 25 in CMYK must read 26, 31, 36, 41, repeated
      // across the row. A mix of two source rows, or a shifted channel, breaks the pattern.
      for (uint32_t i = 0; i < preview->GetRowBytes(); ++i) {
        ASSERT_EQ(int{row[i]}, sourceRow + 1 + 5 * static_cast<int>(i % c.samples))
            << "row " << y << " byte " << i;
      }
    }
  }
}

// Compressed strips are decoded from their first row, so a preview row may
// take whichever row of its band is cheapest to reach. Whatever the strip
// height and the preview height, every preview row still shows a row of its
// own band, whole, and the rows go down the image in order.
TEST(TiffExtractor, PreviewRowsStayInTheirBandsForAnyStripHeight) {
  const uint16_t compressions[] = {COMPRESSION_LZW, COMPRESSION_NONE};
  // From one row per strip to the whole image in one strip. 12 matches the bands of the 20-row
  // preview, while 13, 16 and 100 cut across them; 13 and 100 also leave a shorter last strip, of
  // 6 and 40 rows.
  const uint32_t stripHeights[] = {1, 5, 12, 13, 16, 100, 240};
  // 240 forces each row to be its own source row, 1 makes the whole image a single band, and 100
  // and 7 do not divide 240, so their bands differ in height.
  const uint32_t previewHeights[] = {240, 100, 20, 7, 1};
  for (const uint16_t compression : compressions) {
    for (const uint32_t rowsPerStrip : stripHeights) {
      ScratchFile file("", "bands.tif");
      WriteRowNumberedTiff(file.Path(), compression, 4, PLANARCONFIG_CONTIG, rowsPerStrip);
      // The file is only read from here on, so one copy serves each preview height. The extractor
      // is made anew because the limit is set on it.
      for (const uint32_t previewHeight : previewHeights) {
        SCOPED_TRACE(testing::Message() << "compression " << compression << ", strips of "
                                        << rowsPerStrip << ", preview of " << previewHeight);
        QorSys::QorFileInfoExtractorTIFF extractor(file.Location(), nullptr);
        extractor.SetMaxPreviewSizes(previewHeight, 0, 0);
        // Asking for separations is enough: these files are CMYK, for which the preview is stored
        // along with them.
        std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(kSeparations));
        ASSERT_NE(info, nullptr);
        const QorImage* preview = info->GetPreview();
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->GetHeight(), previewHeight);
        // Starts below row 0 so that the first preview row may show source row 0.
        int previous = -1;
        for (uint32_t y = 0; y < previewHeight; ++y) {
          const uint8_t* row = preview->GetRow(y);
          const int sourceRow = row[0] - 1;
          // Integer division sets the band limits, the upper one exclusive. For a preview of 7
          // rows, row 1 covers 240 / 7 = 34 up to 480 / 7 = 68, so source rows 34 to 67 are
          // accepted.
          EXPECT_GE(sourceRow, static_cast<int>(y * 240 / previewHeight)) << "row " << y;
          EXPECT_LT(sourceRow, static_cast<int>((y + 1) * 240 / previewHeight)) << "row " << y;
          // Strictly greater, so a source row shown twice fails as well as one out of order.
          EXPECT_GT(sourceRow, previous) << "row " << y;
          previous = sourceRow;
          for (uint32_t i = 0; i < preview->GetRowBytes(); ++i) {
            ASSERT_EQ(int{row[i]}, sourceRow + 1 + 5 * static_cast<int>(i % 4))
                << "row " << y << " byte " << i;
          }
        }
      }
    }
  }
}

// TIFF allows 65535 samples per pixel. A separated preview takes at most 256,
// one channel and one separation each; a file with more gets no preview.
TEST(TiffExtractor, SeparatedPreviewOfAtMost256Samples) {
  // The last count that gets a preview, the first that does not, and the largest the 16-bit tag
  // can hold.
  for (const uint16_t samples : {uint16_t{256}, uint16_t{257}, uint16_t{65535}}) {
    SCOPED_TRACE(samples);
    ScratchFile file("", "inks.tif");
    TIFF* tiff = TIFFOpen(file.Path().c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    // Declares the samples to be inks other than plain CMYK, which suits counts far above four.
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_MULTIINK);
    std::vector<uint8_t> pixel(samples, 7);
    // Samples are interleaved by default, so this single scanline holds the whole pixel, one byte
    // per ink.
    TIFFWriteScanline(tiff, pixel.data(), 0, 0);
    TIFFClose(tiff);
    auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(file.Location(), kSeparations);
    ASSERT_NE(info, nullptr);
    // The count is still reported for files over the limit, although their separation list below
    // is empty.
    EXPECT_EQ(info->GetSeparationCount(), samples);
    if (samples <= 256) {
      ASSERT_NE(info->GetPreview(), nullptr);
      EXPECT_EQ(info->GetPreview()->GetChannelCount(), samples);
      // Reading the last channel shows that the preview carries the samples up to its limit and
      // not just the first few.
      EXPECT_EQ(info->GetPreview()->GetRow(0)[samples - 1], 7);
    } else {
      EXPECT_EQ(info->GetPreview(), nullptr);
      EXPECT_TRUE(info->GetSeparations().empty());
    }
  }
}

TEST(TiffExtractor, UnreadableFilesGiveAnEmptyRecord) {
  // One path that does not exist and one file that exists but is a JPEG; both must end in the same
  // empty record. Callers cannot tell failure by a null pointer here and have to look at the
  // format.
  for (const auto& fileSpec : {QorSys::FileSpec("/nonexistent/a.tif"), Fixture("gray150.jpg")}) {
    auto info = Extract<QorSys::QorFileInfoExtractorTIFF>(fileSpec, 0x7FFF);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatUnknown);
    EXPECT_EQ(info->GetAvailableInfoTypes(), 0u);
    EXPECT_EQ(info->GetPageCount(), 0u);
  }
}

// ---- JPEG -----------------------------------------------------------------------------

TEST(JpegExtractor, ColourSpacesAndResolutions) {
  struct Case {
    const char* file;
    QorFileInfo::QorFileColorspace colorspace;
    uint32_t resolution;
    float width;
    float height;
  };
  // The resolution is in pixels per inch whatever unit the file uses, and 72 stands in where the
  // density has no unit.
  const Case cases[] = {
      {"rgb_nodensity.jpg", QorFileInfo::kColorspaceRGB, 72, 16, 8},  // density unit 0
      {"gray150.jpg", QorFileInfo::kColorspaceGrayscale, 150, 16, 8},
      {"rgb_cm.jpg", QorFileInfo::kColorspaceRGB, 299, 16, 8},
      {"jpegcmyk.jpg", QorFileInfo::kColorspaceCMYK, 72, 12, 8},
  };
  for (const Case& c : cases) {
    auto info = Extract<QorSys::QorFileInfoExtractorJPEG>(Fixture(c.file), kSizes);
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatJPEG);
    EXPECT_EQ(info->GetFileColorspace(), c.colorspace) << c.file;
    EXPECT_EQ(Resolution(*info), c.resolution) << c.file;
    ExpectPixelSize(*info, c.width, c.height);
    EXPECT_EQ(info->GetAvailableInfoTypes(), kSizes);
    EXPECT_EQ(info->GetPreview(), nullptr);
  }
}

// EXIF data ("Exif\0\0" and a TIFF structure) whose one image directory
// holds X resolution x / 1, Y resolution y / 1 and, unless 0, the unit.
std::string Exif(bool little, uint32_t x, uint32_t y, uint16_t unit) {
  // The explicit length keeps the two zero bytes; built from the literal alone, the string would
  // end after "Exif".
  std::string out("Exif\0\0", 6);
  // Takes 32 bits so that u32 can pass its halves, and keeps the low 16. The tag 0x011A is written
  // as 01 1A in big-endian order and as 1A 01 in little-endian order.
  const auto u16 = [&out, little](uint32_t v) {
    const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
    out += little ? std::string{b[1], b[0]} : std::string{b[0], b[1]};
  };
  const auto u32 = [&u16, little](uint32_t v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  out += little ? "II" : "MM";
  // 42 marks a TIFF structure, and 8 is the offset of the directory right after this header.
  // Offsets count from the byte-order mark, not from "Exif".
  u16(42);
  u32(8);
  const uint32_t entries = unit != 0 ? 3 : 2;
  // The resolutions lie behind the directory: 8 bytes of header, 2 for the entry count, 12 per
  // entry and 4 for the link to a next directory. With three entries X starts at 50 and Y at 58,
  // with two at 38 and 46.
  const uint32_t values = 8 + 2 + 12 * entries + 4;
  u16(entries);
  // Type 5 is a rational of eight bytes, too long for the entry's four-byte value field, so the
  // field holds an offset instead.
  u16(0x011A), u16(5), u32(1), u32(values);
  u16(0x011B), u16(5), u32(1), u32(values + 8);
  // Type 3 is a 16-bit value that fits in the field itself. It occupies the first two bytes in
  // either byte order, so the zero padding follows it.
  if (unit != 0) u16(0x0128), u16(3), u32(1), u16(unit), u16(0);
  u32(0);
  u32(x), u32(1), u32(y), u32(1);
  return out;
}

// The JPEG fixture with an APP1 segment holding `exif` after its APP0.
std::string WithExif(const std::string& fixture, const std::string& exif) {
  std::ifstream in(Fixture(fixture).GetPath(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Bytes 4 and 5 hold the length of the first segment, which counts itself but not the start
  // marker and segment marker before it. A length of 16 puts the end at byte 20. The fixture must
  // therefore begin with its APP0 segment. The casts stop a byte above 127 from being
  // sign-extended.
  const size_t app0 = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  // The stored length includes its own two bytes and must fit in 16 bits.
  const size_t length = exif.size() + 2;
  const std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + exif;
  return jpeg.substr(0, app0) + segment + jpeg.substr(app0);
}

// The JFIF density in dots per inch or centimetre comes first; the EXIF
// resolutions only when it gives none (unit 0), and 72 when neither does.
TEST(JpegExtractor, ExifResolutionWhenJfifGivesNone) {
  struct Case {
    const char* name;
    const char* fixture;
    std::string exif;
    uint32_t horizontal;
    uint32_t vertical;
  };
  // Values per centimetre are multiplied by 2.54 and cut to whole numbers: 40 gives 101.6, so 101,
  // and 20 gives 50.8, so 50. A missing unit means inches, while unit 1 voids the values. A Y of
  // zero takes the value of X. The truncated data stops four bytes into the first entry, and the
  // last case differs from valid data only in its signature; both fall back to 72.
  const Case cases[] = {
      {"JfifFirst", "gray150.jpg", Exif(false, 300, 300, 2), 150, 150},
      {"CentimetresLittleEndian", "rgb_nodensity.jpg", Exif(true, 40, 20, 3), 101, 50},
      {"InchesByDefault", "rgb_nodensity.jpg", Exif(false, 240, 120, 0), 240, 120},
      {"NoUnitIsNoResolution", "rgb_nodensity.jpg", Exif(false, 300, 300, 1), 72, 72},
      {"MissingYIsX", "rgb_nodensity.jpg", Exif(true, 300, 0, 2), 300, 300},
      {"TruncatedDirectory", "rgb_nodensity.jpg", Exif(false, 300, 300, 2).substr(0, 20), 72, 72},
      {"NotExif", "rgb_nodensity.jpg", "Exaf" + Exif(false, 300, 300, 2).substr(4), 72, 72},
  };
  for (const Case& c : cases) {
    ScratchFile file(WithExif(c.fixture, c.exif), "exif.jpg");
    auto info = Extract<QorSys::QorFileInfoExtractorJPEG>(file.Location(), kSizes);
    ASSERT_NE(info, nullptr) << c.name;
    // The axes differ in some cases, so the Resolution helper, which expects them equal, cannot be
    // used.
    uint32_t h = 0;
    uint32_t v = 0;
    info->GetResolutions(h, v);
    EXPECT_EQ(h, c.horizontal) << c.name;
    EXPECT_EQ(v, c.vertical) << c.name;
    ExpectPixelSize(*info, 16, 8);
  }
}

TEST(JpegExtractor, PreviewWhenAsked) {
  auto info = Extract<QorSys::QorFileInfoExtractorJPEG>(Fixture("gray150.jpg"), kPreview);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreview()->GetImageFormat(), QorImage::kImageFormatGrayscale);
  EXPECT_EQ(info->GetPreviewType(), QorPreviewGeneratorBase::kPreviewTypePixels);
  EXPECT_EQ(info->GetAvailableInfoTypes(), kPreview | kSizes);
  // The gradient runs from white at the top to black at the bottom.
  EXPECT_GT(info->GetPreview()->GetRow(0)[0], 200);
  // Row 7 is the last of the eight. The limits are loose because JPEG compression does not keep
  // exact values.
  EXPECT_LT(info->GetPreview()->GetRow(7)[0], 60);
}

// Unlike the TIFF and Photoshop extractors, this one returns no record for a missing file, so
// callers must check for null.
TEST(JpegExtractor, MissingFileGivesNull) {
  EXPECT_EQ(Extract<QorSys::QorFileInfoExtractorJPEG>(QorSys::FileSpec("/nonexistent/a.jpg"), 1),
            nullptr);
}

// ---- Photoshop documents ----------------------------------------------------------------

TEST(PsdExtractor, CmykDocumentWithSpotChannel) {
  auto info =
      Extract<QorSys::QorFileInfoExtractorPSD>(Fixture("psdcmyk.psd"), kPreview | kSeparations);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatPSD);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceCMYK);
  EXPECT_EQ(Names(*info),
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C"}));
  const auto& spot = info->GetSeparations()[4];
  EXPECT_FALSE(spot.IsCMYK());
  EXPECT_EQ(spot.mMagenta, 90);  // the display colour of the channel
  EXPECT_EQ(spot.mYellow, 80);
  EXPECT_EQ(info->GetSeparationCount(), 5u);
  ExpectPixelSize(*info, 12, 8);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetAvailableInfoTypes(), kPreview | kSizes | kSeparations);
  EXPECT_EQ(info->GetPreviewType(), QorPreviewGeneratorBase::kPreviewTypePixels);

  // The same document with sizes alone: preview and separations are left out, so the two above
  // came from the request and not from the mere presence of the data.
  auto sizesOnly = Extract<QorSys::QorFileInfoExtractorPSD>(Fixture("psdcmyk.psd"), kSizes);
  ASSERT_NE(sizesOnly, nullptr);
  EXPECT_EQ(sizesOnly->GetPreview(), nullptr);
  EXPECT_TRUE(sizesOnly->GetSeparations().empty());
  EXPECT_EQ(sizesOnly->GetAvailableInfoTypes(), kSizes);
}

// A Photoshop document of 2 × 1 pixels in `mode`, raw composite.
std::string HandMadePsd(int mode, int channels) {
  TestSupport::Bytes b;
  // The file header in order: signature, version 1, six reserved bytes, channel count, height 1,
  // width 2, 8 bits per channel and the colour mode. Height comes before width.
  b.text("8BPS", false).u16(1).i32(0).u16(0).u16(channels).i32(1).i32(2).u16(8).u16(mode);
  // An indexed document needs a palette of 3 * 256 = 768 bytes, stored as one run per colour
  // component. Counting 0 to 255 three times makes it a grey ramp. The other modes get an empty
  // section.
  if (mode == 2) {
    b.i32(768);
    for (int i = 0; i < 768; ++i) b.u8(i % 256);
  } else {
    b.i32(0);
  }
  // Empty image resources, an empty layer section, and compression 0 for raw samples.
  b.i32(0).i32(0).u16(0);
  // Two pixels per channel at one byte each.
  for (int i = 0; i < channels * 2; ++i) b.u8(i * 40);
  return std::string(b.data().begin(), b.data().end());
}

TEST(PsdExtractor, ColourModeTable) {
  struct Case {
    int mode;
    int channels;
    QorFileInfo::QorFileColorspace colorspace;
  };
  // Mode 5 is in no other row and shows that an unlisted mode gives the unknown colour space but
  // still a record.
  const Case cases[] = {
      {0, 1, QorFileInfo::kColorspaceBitmap},  {1, 1, QorFileInfo::kColorspaceGrayscale},
      {2, 1, QorFileInfo::kColorspaceIndexed}, {3, 3, QorFileInfo::kColorspaceRGB},
      {4, 4, QorFileInfo::kColorspaceCMYK},    {7, 2, QorFileInfo::kColorspaceSeparations},
      {8, 1, QorFileInfo::kColorspaceDuotone}, {9, 3, QorFileInfo::kColorspaceLab},
      {5, 1, QorFileInfo::kColorspaceUnknown},
  };
  for (const Case& c : cases) {
    ScratchFile file(HandMadePsd(c.mode, c.channels), "hand.psd");
    auto info = Extract<QorSys::QorFileInfoExtractorPSD>(file.Location(), 0x7FFF);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFileColorspace(), c.colorspace) << "mode " << c.mode;
  }
}

TEST(PsdExtractor, UnreadableFileStillGivesARecord) {
  auto info =
      Extract<QorSys::QorFileInfoExtractorPSD>(QorSys::FileSpec("/nonexistent/a.psd"), 0x7FFF);
  ASSERT_NE(info, nullptr);
  // The format is set even though nothing could be read, so it does not prove that the file was
  // valid. The empty set of available kinds is what tells the failure.
  EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatPSD);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceUnknown);
  EXPECT_EQ(info->GetAvailableInfoTypes(), 0u);
}

// ---- EPS ------------------------------------------------------------------------------

struct EpsCase {
  const char* file;
  QorImage::ImageFormat format;
  // The preview's own size in pixels, which need not match the bounding box: dos_wmf.eps has a
  // preview of 4 x 2 and a box of 16 x 8 points.
  uint32_t width;
  uint32_t height;
};

class EpsExtractorPreview : public testing::TestWithParam<EpsCase> {};

TEST_P(EpsExtractorPreview, PreviewFromTheFileAndBoxFromTheScan) {
  const EpsCase& c = GetParam();
  // Kept as a variable because the bounding box is asked of the extractor, not of the record, once
  // the extraction has run.
  QorSys::QorFileInfoExtractorEPS extractor(Fixture(c.file), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(kPreview | kSizes));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFileFormat(), Format::kJobFormatEPS);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreview()->GetImageFormat(), c.format);
  EXPECT_EQ(info->GetPreview()->GetWidth(), c.width);
  EXPECT_EQ(info->GetPreview()->GetHeight(), c.height);
  // EPS previews are taken from the file and marked as embedded, where the other formats here
  // report pixels.
  EXPECT_EQ(info->GetPreviewType(), QorPreviewGeneratorBase::kPreviewTypeEmbedded);
  EXPECT_TRUE(info->IsInfoTypeAvailable(kPreview));
  float box[4] = {};
  ASSERT_TRUE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(extractor.GetBoundingBoxType(), "%%BoundingBox");
  EXPECT_EQ(box[2], 16.0f);
  EXPECT_EQ(box[3], 8.0f);
  float width = 0.0f;
  float height = 0.0f;
  ASSERT_TRUE(info->GetSizes(width, height, QorSys::kFileSizeInches));
  // The physical size follows the box at 72 points per inch, 16 / 72 or about 0.22 inches,
  // whatever the preview's width.
  EXPECT_FLOAT_EQ(width, 16.0f / 72.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, EpsExtractorPreview,
                         testing::Values(EpsCase{"dos_tiff.eps", QorImage::kImageFormatRGB, 12, 6},
                                         EpsCase{"dos_wmf.eps", QorImage::kImageFormatRGB, 4, 2},
                                         EpsCase{"epsi.eps", QorImage::kImageFormatGrayscale, 16,
                                                 8}),
                         [](const testing::TestParamInfo<EpsCase>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             // Replacing dots is enough because these names otherwise hold only
                             // letters and underscores, which GoogleTest accepts. A file name with
                             // a hyphen would need more.
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

TEST(EpsExtractor, NoPreviewWithoutOneInTheFileOrTheRequest) {
  QorSys::QorFileInfoExtractorEPS plain(Fixture("small.eps"), nullptr);
  std::unique_ptr<QorFileInfo> info(plain.ExtractFileInfo(kPreview | kSizes));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetPreview(), nullptr);
  EXPECT_FALSE(info->IsInfoTypeAvailable(kPreview));

  // This file does yield a preview when asked, as the parameterised test shows, so here its
  // absence comes from the request alone.
  QorSys::QorFileInfoExtractorEPS unasked(Fixture("dos_tiff.eps"), nullptr);
  info.reset(unasked.ExtractFileInfo(kSizes));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetPreview(), nullptr);
  EXPECT_FALSE(info->IsInfoTypeAvailable(kPreview));
}

// Null even when asked for many kinds at once, as with JPEG.
TEST(EpsExtractor, MissingFileGivesNull) {
  QorSys::QorFileInfoExtractorEPS extractor(QorSys::FileSpec("/nonexistent/a.eps"), nullptr);
  EXPECT_EQ(extractor.ExtractFileInfo(0x7FFF), nullptr);
}

// ---- The dispatcher -----------------------------------------------------------------------

TEST(RasterDispatch, EveryFormatIsReadThroughTheDispatcher) {
  struct Case {
    const char* file;
    Format::JobFormat format;
  };
  // Two EPS files are listed since their embedded previews differ in kind; both have to reach the
  // EPS extractor.
  for (const Case& c :
       {Case{"tiffsep.tif", Format::kJobFormatTIFF}, Case{"jpegcmyk.jpg", Format::kJobFormatJPEG},
        Case{"psdcmyk.psd", Format::kJobFormatPSD}, Case{"dos_wmf.eps", Format::kJobFormatEPS},
        Case{"epsi.eps", Format::kJobFormatEPS}}) {
    QorSys::QorFileInfoExtractor dispatcher(Fixture(c.file), nullptr);
    std::unique_ptr<QorFileInfo> info(dispatcher.ExtractFileInfo(kSizes | kSeparations));
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_EQ(info->GetFileFormat(), c.format) << c.file;
    // None of the single-extractor tests checks the file size, so this is where it is covered.
    EXPECT_GT(info->GetFileSize(), 0u);
  }
}

}  // namespace
