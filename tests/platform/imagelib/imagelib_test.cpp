/*
 * Checks how image formats are recognised and how PSD, TIFF, JPEG and EPS content becomes an
 * image, partly on bytes built in memory and partly on fixture files. Small helpers assemble PSD
 * resource blocks and documents, so that a test can damage one field and keep the rest valid. The
 * readers share an order of calls: a reader is put on a byte source, its header is read, and then
 * the picture is asked for. Damaged or oversized input must end in false or null, or in what was
 * read before the damage.
 */
#include <imagelib/byte_source.h>
#include <imagelib/image.h>
#include <imagelib/image_resources.h>
#include <imagelib/jpeg_io.h>
#include <imagelib/preview.h>
#include <imagelib/psd_reader.h>
#include <imagelib/tiff_io.h>

#include "platform/imagelib/src/resolution_p.h"
#include "tests/support/byte_builder.h"
#include "tests/support/test_paths.h"

#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using QorSys::QorImage;
using TestSupport::Bytes;
using Format = QorSys::QorPreviewGeneratorFromAnyFile;

std::filesystem::path FixturePath(const char* name) {
  return std::filesystem::path(TestSupport::SourceDir()) / "tests/fileinfo/data" / name;
}

// A fixture that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Utf8(const QorSys::Uni16String& text) { return QorSys::Uni16ToUTF8String(text); }

// ---- Format detection and byte sources ------------------------------------------------

TEST(ImageFormatDetection, FirstBytesTellTheFormat) {
  struct Case {
    std::string bytes;
    Format::JobFormat format;
  };
  // EPSF in the first line tells EPS from plain PostScript. A leading 0x04 byte and text before
  // %PDF do not hide the format. The strings built with a length keep their zero bytes, at which a
  // literal alone would end: the II* case stays 8 bytes long.
  const Case cases[] = {
      {"QorW\x20\xA0"
       "20",
       Format::kJobFormatTivane},
      {std::string("II*\0\x08\0\0\0", 8), Format::kJobFormatTIFF},
      {std::string("MM\0*", 4), Format::kJobFormatTIFF},
      {std::string("II+\0", 4), Format::kJobFormatTIFF},  // BigTIFF
      {"\xFF\xD8\xFF\xE0", Format::kJobFormatJPEG},
      {"\xC5\xD0\xD3\xC6", Format::kJobFormatEPS},
      {"%!PS-Adobe-3.0 EPSF-3.0\n", Format::kJobFormatEPS},
      {"\x04%!PS-Adobe-3.0\n", Format::kJobFormatPostScript},
      {"8BPS\0\x01", Format::kJobFormatPSD},
      {"junk%PDF-1.7", Format::kJobFormatPDF},
      {"GIF89a", Format::kJobFormatUnknown},
      {"", Format::kJobFormatUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Format::DetectJobFormat(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
        c.format)
        << c.bytes;
  }
  EXPECT_EQ(Format::DetectJobFormat(QorSys::FileSpec(FixturePath("psdcmyk.psd"))),
            Format::kJobFormatPSD);
  EXPECT_EQ(Format::DetectJobFormat(QorSys::FileSpec("/nonexistent/file")),
            Format::kJobFormatUnknown);
}

TEST(ImageByteSources, WindowsAreClippedToTheirBase) {
  const std::string text = "0123456789";
  QorSys::MemoryByteSource memory(text.data(), text.size());
  // Asks for 100 bytes from offset 6 of 10, so the window holds the last 4.
  QorSys::WindowByteSource window(memory, 6, 100);
  EXPECT_EQ(window.GetSize(), 4u);
  char out[8] = {};
  // Offset 1 of the window is offset 7 of the memory, where 3 of the 8 bytes asked for are left. A
  // short count is the answer, not a failure.
  EXPECT_EQ(window.ReadAt(1, out, 8), 3u);
  EXPECT_EQ(std::string(out, 3), "789");
  EXPECT_EQ(window.ReadAt(4, out, 8), 0u);
  // A start behind the end gives an empty window; 10 - 50 must not wrap to a huge unsigned size.
  QorSys::WindowByteSource beyond(memory, 50, 10);
  EXPECT_EQ(beyond.GetSize(), 0u);
  QorSys::FileByteSource missing("/nonexistent/file");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.ReadAt(0, out, 8), 0u);
}

// ---- Image resources ----------------------------------------------------------------------

Bytes Resource(int id, const Bytes& data) {
  Bytes b;
  b.text("8BIM", false).u16(id).u16(0).i32(data.size()).append(data.data());
  // The data is padded to an even size, but the length field does not count the padding: the two
  // names in the next test take 11 bytes, so the length says 11 and 12 bytes are written. Without
  // the pad the next block would start one byte early.
  if (data.size() % 2 != 0) b.u8(0);
  return b;
}

TEST(ImageResources, NamesAndDisplayColoursOfExtraChannels) {
  Bytes pascal;
  pascal.u8(4).text("Gold", false).u8(5).text("Mask1", false);
  Bytes unicode;
  // The Unicode list leads with a count of 16-bit units and names one channel, so the second
  // channel has to fall back on the older list.
  unicode.i32(5);
  for (char c : std::string("Gold2")) unicode.u16(c);
  // Takes 14 bytes a channel, in the order of the names: colour space, four components, opacity,
  // kind, filler.
  Bytes display;
  // Channel 1: CMYK display colour, spot; channel 2: RGB, a mask.
  display.u16(2).u16(65535).u16(65535 - 26214).u16(0).u16(65535).u16(100).u8(2).u8(0);
  display.u16(0).u16(0xFF00).u16(0).u16(0).u16(0).u16(50).u8(0).u8(0);
  // The older names come first, so the Unicode name has to replace one that is already set.
  Bytes all;
  all.append(Resource(0x03EE, pascal).data())
      .append(Resource(0x0415, unicode).data())
      .append(Resource(0x03EF, display).data());
  const auto resources = QorSys::ImageResources::Parse(all.data().data(), all.data().size());
  ASSERT_EQ(resources.channels.size(), 2u);
  EXPECT_EQ(Utf8(resources.channels[0].name), "Gold2");  // the Unicode names win
  EXPECT_EQ(Utf8(resources.channels[1].name), "Mask1");  // the older fill the rest
  EXPECT_TRUE(resources.channels[0].hasColour);
  EXPECT_EQ(resources.channels[0].colourSpace, 2);
  EXPECT_EQ(resources.channels[0].kind, 2);
  EXPECT_EQ(resources.channels[1].kind, 0);
}

TEST(ImageResources, DamagedBlockKeepsWhatCameBefore) {
  Bytes pascal;
  pascal.u8(4).text("Gold", false);
  Bytes all;
  all.append(Resource(0x03EE, pascal).data());
  // Announces 0x7FFFFFFF bytes and has one. Parse must stop here, keep the name it has and set no
  // colour.
  all.text("8BIM", false).u16(0x03EF).u16(0).i32(0x7FFFFFFF).u8(1);
  const auto resources = QorSys::ImageResources::Parse(all.data().data(), all.data().size());
  ASSERT_EQ(resources.channels.size(), 1u);
  EXPECT_EQ(Utf8(resources.channels[0].name), "Gold");
  EXPECT_FALSE(resources.channels[0].hasColour);
}

// A document of 40 pixels per centimetre says 101.6 ppi: the fraction is
// kept (cut to 101, a 15000-unit picture came out 15089 units).
TEST(ImageResources, ResolutionKeepsItsFraction) {
  Bytes info;
  const int fixed = 6658458;  // 101.6 x 65536, rounded
  info.i32(fixed).u16(2).u16(2).i32(fixed).u16(2).u16(2);
  const Bytes block = Resource(0x03ED, info);
  const auto resources = QorSys::ImageResources::Parse(block.data().data(), block.data().size());
  // The whole part: 6658458 / 65536 is about 101.6, cut to 101. The fixed-point fields keep the
  // fraction.
  EXPECT_EQ(resources.horizontalResolution, 101u);
  EXPECT_EQ(resources.horizontalResolutionFixed, 6658458u);
  EXPECT_EQ(resources.verticalResolutionFixed, 6658458u);
  // The quotient is 101.600006, which is kept to thousandths: 101600 / 1000.
  const QorSys::ImageResolution ppi =
      QorSys::Resolutions::FromValue(resources.verticalResolutionFixed / 65536.0, false);
  EXPECT_EQ(ppi.numerator, 101600);
  EXPECT_EQ(ppi.divisor, 1000);
}

// ---- Photoshop documents ----------------------------------------------------------------

// A document of `width` × 1 pixels with PackBits rows, one per channel.
Bytes PackedPsd(int mode, int depth, int width, const std::vector<Bytes>& rows) {
  Bytes b;
  b.text("8BPS", false).u16(1).i32(0).u16(0).u16(static_cast<int>(rows.size()));
  // Height 1, width, depth and mode; then three zero lengths for empty colour data, resources and
  // layers; then compression 1, PackBits.
  b.i32(1).i32(width).u16(depth).u16(mode).i32(0).i32(0).i32(0).u16(1);
  // The packed lengths of all rows come first, then the rows themselves, so the two loops cannot
  // be merged.
  for (const auto& row : rows) b.u16(static_cast<int>(row.size()));
  for (const auto& row : rows) b.append(row.data());
  return b;
}

// ReadHeader has to succeed before the composite is read; null means that either step refused. The
// source ends with this function, so the returned image must not depend on it.
std::unique_ptr<QorImage> ReadPsd(const Bytes& bytes, uint32_t maxSize = 256) {
  QorSys::MemoryByteSource source(bytes.data().data(), bytes.data().size());
  QorSys::PsdReader reader(source);
  if (!reader.ReadHeader()) return nullptr;
  return reader.ReadComposite(maxSize);
}

// PackBits counts with a signed byte n: 0xFE is -2 and repeats the next byte 1 - n = 3 times,
// while 1 copies the next n + 1 = 2 bytes. Together they fill the width of 5.
TEST(PsdReader, PackBitsRows) {
  // A run of three 0x10, then the literal bytes 0x20 0x30: five grey pixels.
  auto image = ReadPsd(PackedPsd(1, 8, 5, {Bytes().u8(0xFE).u8(0x10).u8(1).u8(0x20).u8(0x30)}));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageFormat(), QorImage::kImageFormatGrayscale);
  const uint8_t* row = image->GetRow(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{16, 16, 16, 32, 48}));
}

TEST(PsdReader, CmykIsStoredInvertedAndBitmapsBlackOnOne) {
  const Bytes ink = Bytes().u8(0xFF).u8(0x00);  // a run of two 0: full ink
  // Stored 255 is no ink, so cyan comes out as 255 and magenta as 0.
  const Bytes none = Bytes().u8(0xFF).u8(0xFF);
  auto cmyk = ReadPsd(PackedPsd(4, 8, 2, {ink, none, none, none}));
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmyk->GetImageFormat(), QorImage::kImageFormatSeparations);
  ASSERT_EQ(cmyk->GetSeparations().size(), 4u);
  EXPECT_EQ(Utf8(cmyk->GetSeparations()[0].name), "Cyan");
  EXPECT_EQ(cmyk->GetRow(0)[0], 255);  // cyan
  EXPECT_EQ(cmyk->GetRow(0)[1], 0);    // magenta
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  cmyk->GetRGB(0, 0, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);

  // The count 0 copies one byte, 0xF0. Its left four bits are 1, black, and become 0; the right
  // four become 255. A pixel fills a byte in the image though it is a bit in the document.
  auto bitmap = ReadPsd(PackedPsd(0, 1, 8, {Bytes().u8(0).u8(0xF0)}));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetRow(0)[0], 0);
  EXPECT_EQ(bitmap->GetRow(0)[7], 255);
}

// A layered document stores the transparency of its merged image as the
// first extra channel and says so by a negative layer count (ImageMagick
// writes such documents for pictures with alpha): that channel is marked
// as merged transparency and is no ink of the preview. A positive count, or
// no extra channel, marks nothing.
TEST(PsdReader, ANegativeLayerCountMarksTheMergedTransparency) {
  const Bytes ink = Bytes().u8(0xFF).u8(0x00);
  struct Case {
    int channels;
    int layerCount;
    bool marked;
  };
  for (const Case& c : {Case{5, -1, true}, Case{5, 1, false}, Case{4, -1, false}}) {
    Bytes b;
    b.text("8BPS", false).u16(1).i32(0).u16(0).u16(c.channels);
    // Mode 4 is CMYK, so a fifth channel is an extra one. The layer section's 8 bytes are 4 for
    // the inner length, 2 for the count and 2 of filler; a count of -1 is stored as 0xFFFF.
    b.i32(1).i32(2).u16(8).u16(4).i32(0).i32(0);
    // Layers and masks: the layer info's length and its layer count only.
    b.i32(8).i32(2).u16(c.layerCount & 0xFFFF).u16(0);
    b.u16(1);
    for (int i = 0; i < c.channels; ++i) b.u16(2);
    for (int i = 0; i < c.channels; ++i) b.append(ink.data());
    QorSys::MemoryByteSource source(b.data().data(), b.data().size());
    QorSys::PsdReader reader(source);
    ASSERT_TRUE(reader.ReadHeader()) << c.channels << " channels, count " << c.layerCount;
    // The document has no resource blocks, so a marked entry can come from the negative layer
    // count alone.
    const auto& channels = reader.GetImageResources().channels;
    EXPECT_EQ(!channels.empty() && channels[0].hasColour &&
                  channels[0].kind == QorSys::ImageResources::kMergedTransparency,
              c.marked)
        << c.channels << " channels, count " << c.layerCount;
    auto image = reader.ReadComposite(16);
    ASSERT_NE(image, nullptr);
    // Five channels lose the marked one and show 4 inks; unmarked, the fifth stays a separation.
    EXPECT_EQ(image->GetSeparations().size(), c.marked ? 4u : static_cast<size_t>(c.channels));
  }
}

TEST(PsdReader, LengthsThatDoNotFitTheFileAreRefused) {
  Bytes header;
  header.text("8BPS", false).u16(1).i32(0).u16(0).u16(1).i32(1).i32(1).u16(8).u16(1);
  Bytes bad = header;
  bad.i32(0x7FFFFFFF);
  QorSys::MemoryByteSource source(bad.data().data(), bad.data().size());
  QorSys::PsdReader reader(source);
  EXPECT_FALSE(reader.ReadHeader());
  // A row table larger than the file: no composite, no allocation of it.
  Bytes rows = header;
  // Three empty sections and PackBits, then the end: ReadHeader finds what it needs, and the
  // missing 2-byte row length shows in ReadComposite.
  rows.i32(0).i32(0).i32(0).u16(1);
  QorSys::MemoryByteSource rowSource(rows.data().data(), rows.data().size());
  QorSys::PsdReader rowReader(rowSource);
  ASSERT_TRUE(rowReader.ReadHeader());
  EXPECT_EQ(rowReader.ReadComposite(16), nullptr);
}

// ---- Readers and generators on real files ------------------------------------------------

TEST(TiffPreview, SeparatedPreviewKeepsTheInkValues) {
  QorSys::FileByteSource file(FixturePath("multi_ink.tif"));
  QorSys::TIFFFileIO reader(file);
  // InitReading fills numerator, divisor, height and width in this order, height before width.
  int32_t n = 0, d = 0, h = 0, w = 0;
  ASSERT_EQ(reader.InitReading(n, d, h, w), 0);
  EXPECT_EQ(d, 0);  // no resolution in the file
  EXPECT_EQ(reader.PlanesPerPixel(), 5u);
  EXPECT_EQ(reader.PixelInterpretation(), QorSys::kPixelMultiInk);
  auto image = reader.ReadPreview(QorImage::kImageFormatSeparations, 256);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetChannelCount(), 5u);
  // The script wrote (x * 60 + c * 10) % 256 for ink c of column x.
  for (uint32_t x = 0; x < 4; ++x) {
    for (uint32_t c = 0; c < 5; ++c) {
      // Column 3, ink 4 gives 180 + 40 = 220. The formula has no row in it.
      EXPECT_EQ(image->GetRow(1)[x * 5 + c], (x * 60 + c * 10) % 256);
    }
  }
}

TEST(TiffPreview, PreviewFitsTheMaximumSizeAndKeepsTheFileSize) {
  QorSys::FileByteSource file(FixturePath("tiffsep.tif"));
  QorSys::TIFFFileIO reader(file);
  int32_t n = 0, d = 0, h = 0, w = 0;
  ASSERT_EQ(reader.InitReading(n, d, h, w), 0);
  EXPECT_EQ(n / d, 12);
  QorSys::QorPreviewGeneratorFromTIFFFile generator(QorSys::FileSpec(FixturePath("tiffsep.tif")));
  generator.SetMaxPreviewSizes(4, 0, 3);
  auto image = generator.CreatePreview(reader, QorImage::kImageFormatRGB);
  ASSERT_NE(image, nullptr);
  // The file is 12 x 8. A width of 4 is a third of it, and 8 / 3 is cut to 2. GetSizes still gives
  // the size in the file.
  EXPECT_EQ(image->GetWidth(), 4u);
  EXPECT_EQ(image->GetHeight(), 2u);
  uint32_t width = 0;
  uint32_t height = 0;
  image->GetSizes(width, height);
  EXPECT_EQ(width, 12u);
  EXPECT_EQ(height, 8u);
  EXPECT_EQ(generator.GetPreviewType(), QorSys::QorPreviewGeneratorBase::kPreviewTypePixels);
}

TEST(JpegPreview, AdobeCmykIsReadAsInk) {
  QorSys::FileByteSource file(FixturePath("jpegcmyk.jpg"));
  QorSys::JpegIO reader(file);
  int32_t n = 0, d = 0, h = 0, w = 0;
  ASSERT_EQ(reader.InitReading(n, d, h, w), 0);
  EXPECT_EQ(reader.PixelInterpretation(), QorSys::kPixelCMYK);
  auto image = reader.ReadPreview(QorImage::kImageFormatSeparations, 256);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetImageFormat(), QorImage::kImageFormatSeparations);
  // Top left: 20 % cyan, 60 % magenta, 10 % black; top right: bare paper.
  const uint8_t* row = image->GetRow(0);
  // 20, 60 and 10 % of 255 are 51, 153 and 25.5. JPEG is lossy, hence the tolerance of 12.
  EXPECT_NEAR(row[0], 51, 12);
  EXPECT_NEAR(row[1], 153, 12);
  EXPECT_NEAR(row[3], 26, 12);
  const uint8_t* right = row + 4 * (image->GetWidth() - 1);
  for (int c = 0; c < 4; ++c) EXPECT_LT(right[c], 12) << c;
}

TEST(EpsPreview, MetafileBitmapAndEpsiPixels) {
  QorSys::QorPreviewGeneratorFromEPSFile generator;
  QorSys::FileByteSource wmf(FixturePath("dos_wmf.eps"));
  auto image = generator.CreatePreview(wmf, QorImage::kImageFormatRGB);
  ASSERT_NE(image, nullptr);
  uint8_t r = 0, g = 0, b = 0;
  image->GetRGB(0, 0, r, g, b);  // top row red
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 0);
  image->GetRGB(3, 1, r, g, b);  // bottom row blue
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 255);

  QorSys::FileByteSource epsi(FixturePath("epsi.eps"));
  // The generator is used again, so its preview type has to follow the latest call: embedded here,
  // none for the plain EPS below.
  image = generator.CreatePreview(epsi, QorImage::kImageFormatRGB);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetRow(0)[0], 255 - 0xDF);  // the black square, as drawn
  EXPECT_EQ(image->GetRow(0)[15], 255);        // 0 is white
  EXPECT_EQ(generator.GetPreviewType(), QorSys::QorPreviewGeneratorBase::kPreviewTypeEmbedded);

  const std::vector<uint8_t> plain = ReadFixture("small.eps");
  QorSys::MemoryByteSource none(plain.data(), plain.size());
  EXPECT_EQ(generator.CreatePreview(none, QorImage::kImageFormatRGB), nullptr);
  EXPECT_EQ(generator.GetPreviewType(), QorSys::QorPreviewGeneratorBase::kPreviewTypeNone);
}

TEST(EpsPreview, EpsiLargerThanItsDataIsRefused) {
  // 20000 × 20000 pixels announced in a few bytes: nothing is allocated.
  const std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginPreview: 20000 20000 8 1\n% 00ff\n%%EndPreview\n";
  // At 8 bits a pixel the announced picture would take 400,000,000 bytes, against the two given as
  // hex digits.
  QorSys::MemoryByteSource source(text.data(), text.size());
  QorSys::QorPreviewGeneratorFromEPSFile generator;
  EXPECT_EQ(generator.CreatePreview(source, QorImage::kImageFormatRGB), nullptr);
}

}  // namespace
