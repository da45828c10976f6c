// Thumbnails: the LZW TIFF read back by libtiff, the JPEG by ImageMagick and
// both EPS forms rendered by Ghostscript all show the job as the thumbnail
// holds it; the EPS comments and sizes; the results of files that cannot be
// made or written.
#include <kernel/output/thumbnail_writer.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/support/file_size_limit.h"

#include <kernel/edit/boxes.h>
#include <kernel/separation/colors.h>

#include <appcore/jpeg_handler.h>
#include <objectdb/units.h>
#include <sysio/fil.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace OutputTest;
using TivaneLib::ThumbnailWriter;

namespace {

// An RGB image as a tool decoded it.
struct ThumbRgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes a pixel
};

std::string ThumbText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PPM (P6, maxval 255) as ImageMagick and Ghostscript write it.
ThumbRgb ThumbPpm(const std::filesystem::path& path) {
  ThumbRgb image;
  const std::string text = ThumbText(path);
  std::istringstream in(text);
  std::string magic;
  int fields[3] = {};
  in >> magic;
  // Ghostscript puts a comment line after the magic number.
  for (int& field : fields) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> field;
  }
  image.width = fields[0];
  image.height = fields[1];
  const int maxval = fields[2];
  if (magic != "P6" || maxval != 255) return {};
  in.get();
  const size_t bytes = static_cast<size_t>(image.width) * image.height * 3;
  const auto start = static_cast<size_t>(in.tellg());
  if (text.size() < start + bytes) return {};
  image.pixels.assign(text.begin() + static_cast<long>(start),
                      text.begin() + static_cast<long>(start + bytes));
  return image;
}

ThumbRgb ThumbTiff(const std::filesystem::path& path, uint16_t* compression) {
  ThumbRgb image;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return image;
  uint32_t w = 0, h = 0;
  uint16_t samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, compression);
  if (samples == 3) {
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    image.pixels.resize(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tiff, image.pixels.data() + size_t{y} * w * 3, y, 0) != 1) return {};
    }
  }
  TIFFClose(tiff);
  return image;
}

// Runs a tool; its messages go to the test's output.
int ThumbTool(const std::string& command) { return std::system(command.c_str()); }

// The share of pixels whose channels differ by more than `tolerance` of 255.
double ThumbDiffering(const ThumbRgb& a, const ThumbRgb& b, double tolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1;
  size_t off = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(a.pixels[i + c] - b.pixels[i + c]) > tolerance * 255) {
        ++off;
        break;
      }
    }
  }
  return static_cast<double>(off) / static_cast<double>(a.pixels.size() / 3);
}

class ThumbnailWriterTest : public OutputFixture {
 protected:
  void TearDown() override {
    QorDB::setppi(mUnitsPerInch);
    OutputFixture::TearDown();
  }

  // Box 0 of W x H pixels at `resolution`; the left half of it painted in
  // the Black separation, a band of a quarter of the height in a spot.
  void PaintedJob(int width, int height, int resolution) {
    const int u = QorDB::getppi();
    const QorSys::tn_rectangle<int> box{0, 0, height * u / resolution, width * u / resolution};
    setbox(mJob, 0, box, false, false, false);
    const std::vector<int> slots = AddSeparations(mJob, {"Black", "Red"});
    AddRect({box.top, box.left, box.bottom, box.right / 2}, slots[0], 100);
    AddRect({box.top, box.left, box.bottom / 4, box.right}, slots[1], 80);
  }
  void AddRect(const QorSys::tn_rectangle<int>& r, int slot, uint8_t value) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[slot] = value;
    AddRectangle(mJob, r, FlatPaint(mJob, colnew(mJob, values, false), kNoScreen));
  }

  int mUnitsPerInch = QorDB::getppi();
};

// One thumbnail written in every form: libtiff reads the LZW TIFF, the JPEG
// (quality 50 for compression 3) decodes close to it, and Ghostscript draws
// both EPS forms into the box at the thumbnail's size, showing the same.
TEST_F(ThumbnailWriterTest, EveryFormShowsTheJob) {
  // A unit of a thousandth of a point keeps every size exact.
  QorDB::setppi(72000);
  PaintedJob(32, 24, 72);
  ThumbnailWriter writer(mJob, 144, 0, static_cast<ThumbnailWriter::Box::Type>(0));
  ASSERT_EQ(writer.GetWidth(), 64);
  ASSERT_EQ(writer.GetHeight(), 48);

  const auto tif = ScratchPath("thumb.tif");
  ASSERT_EQ(writer.Write(QorSys::FileSpec(tif), ThumbnailWriter::Compression::kNone,
                         ThumbnailWriter::Format::kImage),
            0);
  uint16_t compression = 0;
  const ThumbRgb tiff = ThumbTiff(tif, &compression);
  ASSERT_EQ(tiff.width, 64);
  ASSERT_EQ(tiff.height, 48);
  EXPECT_EQ(compression, COMPRESSION_LZW);
  // The job's colours: black on the left, white at the bottom right, the
  // spot band on top of the right half neither.
  auto at = [&](const ThumbRgb& image, int x, int y, int c) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * 3 + c];
  };
  EXPECT_LT(at(tiff, 5, 40, 0), 60);
  EXPECT_EQ(at(tiff, 60, 40, 0), 255);
  EXPECT_EQ(at(tiff, 60, 40, 2), 255);
  EXPECT_FALSE(at(tiff, 60, 3, 0) == 255 && at(tiff, 60, 3, 1) == 255);

  const auto jpg = ScratchPath("thumb.jpg");
  ASSERT_EQ(writer.Write(QorSys::FileSpec(jpg), ThumbnailWriter::Compression::kJpegLow,
                         ThumbnailWriter::Format::kImage),
            0);
  const auto quality = ScratchPath("quality.txt");
  ASSERT_EQ(
      ThumbTool("identify -format '%Q %w %h' '" + jpg.string() + "' > '" + quality.string() + "'"),
      0);
  EXPECT_EQ(ThumbText(quality), "50 64 48");
  const auto jpgPpm = ScratchPath("jpg.ppm");
  ASSERT_EQ(ThumbTool("convert '" + jpg.string() + "' '" + jpgPpm.string() + "'"), 0);
  EXPECT_LT(ThumbDiffering(ThumbPpm(jpgPpm), tiff, 0.15), 0.03);

  for (const auto compression :
       {ThumbnailWriter::Compression::kNone, ThumbnailWriter::Compression::kJpegMedium}) {
    SCOPED_TRACE(compression);
    const auto eps = ScratchPath("thumb.eps");
    const auto png = ScratchPath("eps.ppm");
    ASSERT_EQ(writer.Write(QorSys::FileSpec(eps), compression, ThumbnailWriter::Format::kEps), 0);
    ASSERT_EQ(ThumbTool("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -o '" +
                        png.string() + "' '" + eps.string() + "'"),
              0);
    const ThumbRgb drawn = ThumbPpm(png);
    // The box is 32 x 24 points: at 72 dpi the thumbnail's 64 x 48 pixels
    // are drawn at half size.
    ASSERT_EQ(drawn.width, 32);
    ASSERT_EQ(drawn.height, 24);
    ThumbRgb halved{32, 24, {}};
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) {
        for (int c = 0; c < 3; ++c) halved.pixels.push_back(at(tiff, 2 * x, 2 * y, c));
      }
    }
    EXPECT_LT(ThumbDiffering(drawn, halved,
                             compression == ThumbnailWriter::Compression::kNone ? 0.1 : 0.15),
              0.1);
  }
}

// The EPS comments: the bounding boxes rounded up and exact, the binary
// count of the uncompressed image, the scale from job units to points.
TEST_F(ThumbnailWriterTest, EpsSizesAndComments) {
  QorDB::setppi(72000);
  // 100.2 by 200 points.
  setbox(mJob, 0, {0, 0, 200000, 100200}, false, false, false);
  ThumbnailWriter writer(mJob, 7, 0, static_cast<ThumbnailWriter::Box::Type>(0));
  EXPECT_DOUBLE_EQ(writer.GetWidthPoints(), 100.2);
  ASSERT_EQ(writer.GetWidth(), 9);
  ASSERT_EQ(writer.GetHeight(), 19);
  const auto eps = ScratchPath("sizes.eps");
  ASSERT_EQ(writer.Write(QorSys::FileSpec(eps), ThumbnailWriter::Compression::kNone,
                         ThumbnailWriter::Format::kEps),
            0);
  const std::string text = ThumbText(eps);
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: TivaneProcessor 18.0\n"
                       "%%BoundingBox: 0 0 101 200\n%%HiResBoundingBox: 0 0 100.200 200.000\n"
                       "%%EndComments\n",
                       0),
            0u);
  EXPECT_NE(text.find("0.0010000000000000 0.0010000000000000 scale\n"), std::string::npos);
  EXPECT_NE(text.find("%%BeginBinary: 516\nci "), std::string::npos);  // 3 x (9 x 19 + 1)
  const std::string trailer = "\n%%EndBinary\nshowpage\ngrestore\nend\n%%EOF\n";
  ASSERT_GT(text.size(), trailer.size());
  EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer);

  // 10 x 20 pixels: the count the comment promises.
  QorDB::setppi(25400);
  setbox(mJob, 0, {0, 0, 20 * 254, 10 * 254}, false, false, false);
  ThumbnailWriter small(mJob, 100, 0, static_cast<ThumbnailWriter::Box::Type>(0));
  ASSERT_EQ(small.Write(QorSys::FileSpec(eps), ThumbnailWriter::Compression::kNone,
                        ThumbnailWriter::Format::kEps),
            0);
  const std::string smallText = ThumbText(eps);
  const size_t begin = smallText.find("%%BeginBinary: 603\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t data = begin + std::string("%%BeginBinary: 603\n").size();
  EXPECT_EQ(smallText.find("\n%%EndBinary\n"), data + 603);
}

// A box under one pixel, or one whose image is beyond memory, has no
// image: every write answers -1 and makes no file.
TEST_F(ThumbnailWriterTest, NoImageWritesNothing) {
  struct Case {
    const char* label;
    QorSys::tn_rectangle<int> box;
    int resolution;
  };
  const Case cases[] = {
      {"under a pixel wide", {0, 0, 25400, 100}, 72},
      {"under a pixel high", {0, 0, 100, 25400}, 72},
      {"beyond memory", {0, 0, 25400 * 100, 25400 * 100}, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setbox(mJob, 0, c.box, false, false, false);
    ThumbnailWriter writer(mJob, c.resolution, 0, static_cast<ThumbnailWriter::Box::Type>(0));
    const auto path = ScratchPath("none");
    for (const int format : {0, 1}) {
      for (const int compression : {0, 1, 2, 3}) {
        EXPECT_EQ(writer.Write(QorSys::FileSpec(path),
                               static_cast<ThumbnailWriter::Compression::Type>(compression),
                               static_cast<ThumbnailWriter::Format::Type>(format)),
                  -1);
        EXPECT_FALSE(std::filesystem::exists(path));
      }
    }
  }
}

// A file that cannot be made answers the save's code; a write that fails
// half-way answers non-zero and leaves nothing, in every form.
TEST_F(ThumbnailWriterTest, FailedFilesLeaveNothing) {
  PaintedJob(40, 40, 72);
  ThumbnailWriter writer(mJob, 144, 0, static_cast<ThumbnailWriter::Box::Type>(0));
  ASSERT_GT(writer.GetWidth(), 70);
  EXPECT_NE(writer.Write(QorSys::FileSpec(ScratchPath("no/such/folder.tif").string()),
                         ThumbnailWriter::Compression::kNone, ThumbnailWriter::Format::kImage),
            0);
  struct Case {
    int compression, format;
  };
  for (const Case c : {Case{0, 0}, Case{2, 0}, Case{0, 1}, Case{2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.compression << " " << c.format);
    const auto path = ScratchPath("cut");
    int result = 0;
    {
      TestSupport::FileSizeLimit limit(300);
      ASSERT_TRUE(limit.IsSet());
      result = writer.Write(QorSys::FileSpec(path),
                            static_cast<ThumbnailWriter::Compression::Type>(c.compression),
                            static_cast<ThumbnailWriter::Format::Type>(c.format));
    }
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              0);
  }
}

// The JPEG handlers take amounts: 0, 0, 0 is white in the file, and CMYK
// ink amounts go in as they are.
TEST_F(ThumbnailWriterTest, JpegHandlersTakeAmounts) {
  const auto path = ScratchPath("amounts.jpg");
  {
    QorSys::fil file;
    ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeJpeg), 0);
    TivaneCore::jpeghandler jpeg(&file, 2, 3 * 8, 8, 72, 1, 90, true);
    ASSERT_TRUE(jpeg.startcompression());
    for (int i = 0; i < 8 * 8; ++i) {
      // White on the left, red (no red taken away) on the right.
      const bool right = i % 8 >= 4;
      ASSERT_TRUE(jpeg.handlebyte(0));
      ASSERT_TRUE(jpeg.handlebyte(right ? 255 : 0));
      ASSERT_TRUE(jpeg.handlebyte(right ? 255 : 0));
    }
    EXPECT_FALSE(jpeg.handlebyte(0)) << "past the last line";
    EXPECT_FALSE(jpeg.endcompression()) << "after a failure";
    file.Discard();
  }
  {
    QorSys::fil file;
    ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeJpeg), 0);
    TivaneCore::jpeghandler jpeg(&file, 2, 3 * 8, 8, 72, 1, 90, true);
    ASSERT_TRUE(jpeg.startcompression());
    for (int i = 0; i < 8 * 8; ++i) {
      const bool right = i % 8 >= 4;
      jpeg.handlebyte(0);
      jpeg.handlebyte(right ? 255 : 0);
      jpeg.handlebyte(right ? 255 : 0);
    }
    ASSERT_TRUE(jpeg.endcompression());
  }
  const auto ppm = ScratchPath("amounts.ppm");
  ASSERT_EQ(ThumbTool("convert '" + path.string() + "' '" + ppm.string() + "'"), 0);
  const ThumbRgb image = ThumbPpm(ppm);
  ASSERT_EQ(image.width, 8);
  for (int c = 0; c < 3; ++c) EXPECT_GT(image.pixels[c], 245) << "white at the left";
  EXPECT_GT(image.pixels[7 * 3], 230);
  EXPECT_LT(image.pixels[7 * 3 + 1], 30);
  EXPECT_LT(image.pixels[7 * 3 + 2], 30);
}

}  // namespace

namespace {

// The bytes of a JPEG (quality 75, `ppi`) coded by a handler fed `amounts`
// (a whole image) in runs of `run` samples (0: one `handlebyte` a sample).
std::string JpegFedInRuns(const std::filesystem::path& path, int colorSpace, int components,
                          int width, int height, const std::vector<uint8_t>& amounts, size_t run,
                          int ppi = 72) {
  {
    QorSys::fil file;
    if (QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeJpeg) != 0) {
      return {};
    }
    TivaneCore::jpeghandler jpeg(&file, colorSpace, components * width, height, ppi, 1, 75, true);
    if (!jpeg.startcompression()) return {};
    bool fed = true;
    for (size_t i = 0; i < amounts.size() && fed;) {
      const size_t n = run == 0 ? 1 : std::min(run, amounts.size() - i);
      fed = run == 0 ? jpeg.handlebyte(amounts[i]) : jpeg.handlebytes(amounts.data() + i, n);
      i += n;
    }
    if (!fed || !jpeg.endcompression()) return {};
    EXPECT_FALSE(jpeg.handlebytes(amounts.data(), 1)) << "past the last line";
  }
  return ThumbText(path);
}

}  // namespace

// Samples handed over in runs of any length (a row, a few, the whole image)
// code the same file as one sample at a time, for RGB and CMYK; and the
// thumbnail's JPEG is the per-sample coding of its pixels' complements.
TEST_F(ThumbnailWriterTest, JpegRunsCodeAsSingleSamples) {
  constexpr int kWidth = 21, kHeight = 13;
  for (const auto& [colorSpace, components] : {std::pair{2, 3}, std::pair{5, 4}}) {
    std::vector<uint8_t> amounts(static_cast<size_t>(components) * kWidth * kHeight);
    for (size_t i = 0; i < amounts.size(); ++i) amounts[i] = static_cast<uint8_t>(i * 37 % 251);
    const std::string single = JpegFedInRuns(ScratchPath("single.jpg"), colorSpace, components,
                                             kWidth, kHeight, amounts, 0);
    ASSERT_FALSE(single.empty());
    const size_t row = static_cast<size_t>(components) * kWidth;
    for (const size_t run : {size_t{1}, size_t{5}, row, row + 7, amounts.size()}) {
      SCOPED_TRACE(testing::Message() << "components " << components << ", runs of " << run);
      EXPECT_EQ(JpegFedInRuns(ScratchPath("runs.jpg"), colorSpace, components, kWidth, kHeight,
                              amounts, run),
                single);
    }
  }

  QorDB::setppi(72000);
  PaintedJob(32, 24, 72);
  ThumbnailWriter writer(mJob, 144, 0, static_cast<ThumbnailWriter::Box::Type>(0));
  const auto tif = ScratchPath("thumb.tif");
  const auto jpg = ScratchPath("thumb.jpg");
  ASSERT_EQ(writer.Write(QorSys::FileSpec(tif), ThumbnailWriter::Compression::kNone,
                         ThumbnailWriter::Format::kImage),
            0);
  ASSERT_EQ(writer.Write(QorSys::FileSpec(jpg), ThumbnailWriter::Compression::kJpegMedium,
                         ThumbnailWriter::Format::kImage),
            0);
  uint16_t compression = 0;
  const ThumbRgb pixels = ThumbTiff(tif, &compression);
  ASSERT_EQ(pixels.width, 64);
  std::vector<uint8_t> complements(pixels.pixels.size());
  std::transform(pixels.pixels.begin(), pixels.pixels.end(), complements.begin(),
                 [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
  const std::string oracle = JpegFedInRuns(ScratchPath("oracle.jpg"), 2, 3, pixels.width,
                                           pixels.height, complements, 0, 144);
  ASSERT_FALSE(oracle.empty());
  const std::string ours = ThumbText(jpg);
  EXPECT_EQ(ours, oracle);
}
