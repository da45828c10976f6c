// The TIFF and PNG writers, read back through libtiff, libpng and our own
// TIFF reader.
#include <imagelib/png_writer.h>
#include <imagelib/tiff_writer.h>

#include <imagelib/byte_source.h>
#include <imagelib/tiff_io.h>

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives a test its own folder under the system's temporary directory, so that Names() can compare
// the whole folder with an exact list. That comparison is how the tests notice a left-over
// temporary file, whatever its name is.
class ImageWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id keeps parallel runs apart, the test name the tests within one run.
    mDir =
        fs::temp_directory_path() / ("imagelib_writers-" + std::to_string(::getpid()) + "-" + name);
    // A killed run can leave its folder behind and process ids are reused, so old content goes
    // first; otherwise Names() would report foreign files.
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(mDir, ignored);
  }
  std::string PathOf(const std::string& name) const { return (mDir / name).string(); }
  // The names in the folder: a failed write leaves no partial or temporary file.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mDir)) names.push_back(entry.path().filename());
    // directory_iterator gives the entries in no specified order, and the tests compare with a
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path mDir;
};

// A pattern whose every byte depends on row, column and sample.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint32_t channels) {
  std::vector<uint8_t> bytes(size_t{width} * height * channels);
  // Indexes 0, 1, 2 and 3 give 0, 221, 187 and 153, the low byte of i * 7919 / 8. At a width of 37
  // with one channel, a byte and the one below it differ by 17 or 18 modulo 256, so a row that is
  // shifted, repeated or swapped with its neighbour fails the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7919) >> 3);
  return bytes;
}

// Sets the ink name, resolution and software too, which TiffWithoutInkOrResolution leaves at their
// defaults.
QorSys::TiffWriteSettings InkSettings(uint32_t width, uint32_t height) {
  QorSys::TiffWriteSettings settings;
  settings.width = width;
  settings.height = height;
  settings.inkName = "PANTONE 185 C";
  settings.resolution = 300;
  settings.software = "tests";
  return settings;
}

// Runs a whole write: Open, one WriteRow per row from the top, Finish. `rows` is apart from
// settings.height so that a caller can stop early; `pixels` must hold at least rows * width bytes.
// The writer is local, so after a failure it is destroyed before the caller looks at the folder.
bool WriteTiff(const std::string& path, const QorSys::TiffWriteSettings& settings,
               const std::vector<uint8_t>& pixels, uint32_t rows) {
  QorSys::TiffImageWriter writer;
  if (!writer.Open(path, settings)) return false;
  for (uint32_t y = 0; y < rows; ++y) {
    if (!writer.WriteRow(pixels.data() + size_t{y} * settings.width)) return false;
  }
  return writer.Finish();
}

TEST_F(ImageWriters, TiffReadsBackThroughLibtiff) {
  const uint32_t width = 37, height = 23;
  const auto pixels = Pattern(width, height, 1);
  const std::string path = PathOf("01-PANTONE 185 C.tif");
  ASSERT_TRUE(WriteTiff(path, InkSettings(width, height), pixels, height));
  EXPECT_EQ(Names(), std::vector<std::string>{"01-PANTONE 185 C.tif"});

  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  // TIFFGetField stores through untyped variadic pointers, so the variables need the exact types
  // libtiff uses: 32 bits for the sizes, 16 for the other counts and codes, float for the
  // resolutions. A wrong width would overwrite neighbours or leave half a value.
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, unit = 0, compression = 0;
  float xResolution = 0, yResolution = 0;
  // Points into memory owned by the open TIFF, so it is compared before TIFFClose.
  const char* inks = nullptr;
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKNAMES, &inks), 1);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(samples, 1);
  // With MINISWHITE 0 is bare paper and 255 full ink.
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  EXPECT_FLOAT_EQ(xResolution, 300);
  EXPECT_FLOAT_EQ(yResolution, 300);
  EXPECT_EQ(unit, RESUNIT_INCH);
  ASSERT_NE(inks, nullptr);
  EXPECT_STREQ(inks, "PANTONE 185 C");
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + y * width)) << "row " << y;
  }
  TIFFClose(tiff);
}

TEST_F(ImageWriters, TiffReadsBackThroughOurReader) {
  const std::string path = PathOf("ink.tif");
  ASSERT_TRUE(WriteTiff(path, InkSettings(5, 4), Pattern(5, 4, 1), 4));
  const std::string bytes = Contents(path);
  QorSys::MemoryByteSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  QorSys::TIFFFileIO reader(source);
  int32_t numerator = 0, divisor = 0, height = 0, width = 0;
  ASSERT_EQ(reader.InitReading(numerator, divisor, height, width), QorSys::TIFFFileIO::kTiffOK);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 4);
  // A divisor of 0 stands for no resolution; the fatal check comes before the division.
  ASSERT_NE(divisor, 0);
  EXPECT_NEAR(double(numerator) / divisor, 300.0, 1e-6);
  std::vector<std::string> names;
  reader.GetChannelNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"PANTONE 185 C"});
  EXPECT_EQ(reader.GetFileCreatorSoftware(), "tests");
}

TEST_F(ImageWriters, TiffWithoutInkOrResolution) {
  QorSys::TiffWriteSettings settings;
  settings.width = 3;
  settings.height = 2;
  const std::string path = PathOf("plain.tif");
  ASSERT_TRUE(WriteTiff(path, settings, Pattern(3, 2, 1), 2));
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  const char* inks = nullptr;
  float resolution = 0;
  // TIFFGetField answers 0 for a tag that is absent and has no default, so the ink name and
  // resolution were left out, not written empty or as 0.
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKNAMES, &inks), 0);
  EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution), 0);
  TIFFClose(tiff);
}

// An image that ends early, gets a row too many or is dropped leaves no file,
// and an earlier file of the same name as it was.
TEST_F(ImageWriters, FailedTiffLeavesNothingPartial) {
  const auto pixels = Pattern(8, 6, 1);
  const std::string path = PathOf("out.tif");
  EXPECT_FALSE(WriteTiff(path, InkSettings(8, 6), pixels, 5));
  EXPECT_TRUE(Names().empty());

  {
    QorSys::TiffImageWriter writer;
    ASSERT_TRUE(writer.Open(path, InkSettings(8, 1)));
    EXPECT_TRUE(writer.WriteRow(pixels.data()));
    // The height is 1, so a second row is one too many. The error stays: Finish refuses as well,
    // although the announced row had been taken.
    EXPECT_FALSE(writer.WriteRow(pixels.data()));
    EXPECT_FALSE(writer.ErrorMessage().empty());
    EXPECT_FALSE(writer.Finish());
  }
  EXPECT_TRUE(Names().empty());

  {
    QorSys::TiffImageWriter writer;
    ASSERT_TRUE(writer.Open(path, InkSettings(8, 6)));
    EXPECT_TRUE(writer.WriteRow(pixels.data()));
  }  // dropped unfinished
  EXPECT_TRUE(Names().empty());

  // The temporary stream is closed at the end of the statement, so the text is written before the
  // writer opens the same path.
  std::ofstream(path) << "earlier";
  QorSys::TiffImageWriter writer;
  ASSERT_TRUE(writer.Open(path, InkSettings(8, 6)));
  EXPECT_TRUE(writer.WriteRow(pixels.data()));
  EXPECT_FALSE(writer.Finish());
  EXPECT_NE(writer.ErrorMessage().find("1 of 6 rows"), std::string::npos) << writer.ErrorMessage();
  // The writer is still in scope, so its destructor has no part in this: the failed Finish has
  // already cleaned up.
  EXPECT_EQ(Contents(path), "earlier");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.tif"});

  // A finished image replaces it.
  ASSERT_TRUE(WriteTiff(path, InkSettings(8, 6), pixels, 6));
  // A little-endian TIFF opens with "II"; the earlier text would give "ea".
  EXPECT_EQ(Contents(path).substr(0, 2), "II");
}

TEST_F(ImageWriters, RefusedTiffs) {
  // One writer goes through all three refusals, and afterwards WriteRow and Finish must answer
  // false though no image is open.
  QorSys::TiffImageWriter writer;
  EXPECT_FALSE(writer.Open(PathOf("empty.tif"), InkSettings(0, 5)));
  EXPECT_FALSE(writer.Open(PathOf("empty.tif"), InkSettings(5, 0)));
  // The folder does not exist. Open reports that and does not create it, as the empty listing at
  // the end shows.
  EXPECT_FALSE(writer.Open(PathOf("missing/folder.tif"), InkSettings(5, 5)));
  EXPECT_FALSE(writer.ErrorMessage().empty());
  EXPECT_FALSE(writer.WriteRow(Pattern(5, 1, 1).data()));
  EXPECT_FALSE(writer.Finish());
  EXPECT_TRUE(Names().empty());
}

// ---- PNG ----

struct PngContents {
  uint32_t width = 0, height = 0;
  // -1 is no PNG colour type (grey is 0), so a value that was not read cannot pass for a real one.
  // The same holds for `unit`.
  int colourType = -1, bitDepth = 0;
  uint32_t xPerMetre = 0, yPerMetre = 0;
  int unit = -1;
  std::vector<uint8_t> pixels;
};

// Reads with libpng; false on any error. Nothing with a destructor lives
// across the long jump: the rows go into the caller's vector, sized before.
bool ReadPngHeader(png_structp png, png_infop info, FILE* file, PngContents& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colourType = png_get_color_type(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  // Leaves its three outputs alone when the picture has no pHYs chunk; `unit` then stays -1.
  png_get_pHYs(png, info, &out.xPerMetre, &out.yPerMetre, &out.unit);
  return true;
}

bool ReadPngRows(png_structp png, png_infop info, uint8_t* pixels, size_t rowBytes,
                 uint32_t height) {
  // Set anew, because the jump target set in ReadPngHeader became invalid when that function
  // returned.
  if (setjmp(png_jmpbuf(png))) return false;
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels + y * rowBytes, nullptr);
  // Reads on to the end of the stream, so damage after the last row is an error too.
  png_read_end(png, info);
  return true;
}

bool ReadPng(const std::string& path, PngContents& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = ReadPngHeader(png, info, file, out);
  if (ok) {
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.pixels.assign(rowBytes * out.height, 0);
    ok = ReadPngRows(png, info, out.pixels.data(), rowBytes, out.height);
  }
  // Frees both structures after success and failure alike. libpng does not close a file lent by
  // png_init_io, so that follows by hand.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

TEST_F(ImageWriters, PngReadsBackThroughLibpng) {
  struct Case {
    uint32_t channels;
    int colourType;
  };
  for (const Case c : {Case{1, PNG_COLOR_TYPE_GRAY}, Case{2, PNG_COLOR_TYPE_GRAY_ALPHA},
                       Case{3, PNG_COLOR_TYPE_RGB}, Case{4, PNG_COLOR_TYPE_RGB_ALPHA}}) {
    const uint32_t width = 31, height = 17;
    const auto pixels = Pattern(width, height, c.channels);
    const std::string path = PathOf("preview-" + std::to_string(c.channels) + ".png");
    QorSys::PngImageWriter writer;
    QorSys::PngWriteSettings settings;
    settings.width = width;
    settings.height = height;
    settings.channels = c.channels;
    settings.resolution = 150;
    ASSERT_TRUE(writer.Open(path, settings)) << writer.ErrorMessage();
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_TRUE(writer.WriteRow(pixels.data() + size_t{y} * width * c.channels));
    }
    ASSERT_TRUE(writer.Finish()) << writer.ErrorMessage();

    PngContents contents;
    ASSERT_TRUE(ReadPng(path, contents));
    EXPECT_EQ(contents.width, width);
    EXPECT_EQ(contents.height, height);
    EXPECT_EQ(contents.colourType, c.colourType);
    EXPECT_EQ(contents.bitDepth, 8);
    EXPECT_EQ(contents.unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(contents.xPerMetre, 5906u);  // 150 / 0.0254, rounded
    EXPECT_EQ(contents.yPerMetre, 5906u);
    EXPECT_EQ(contents.pixels, pixels);
  }
}

TEST_F(ImageWriters, FailedPngLeavesNothingPartial) {
  QorSys::PngWriteSettings settings;
  settings.width = 4;
  settings.height = 3;
  const auto pixels = Pattern(4, 3, 3);
  const std::string path = PathOf("preview.png");
  std::ofstream(path) << "earlier";
  {
    QorSys::PngImageWriter writer;
    ASSERT_TRUE(writer.Open(path, settings));
    // One row of three: first with a failing Finish, then dropped without one. Both must leave the
    // earlier text in place.
    EXPECT_TRUE(writer.WriteRow(pixels.data()));
    EXPECT_FALSE(writer.Finish());
  }
  {
    QorSys::PngImageWriter writer;
    ASSERT_TRUE(writer.Open(path, settings));
    EXPECT_TRUE(writer.WriteRow(pixels.data()));
  }
  EXPECT_EQ(Contents(path), "earlier");
  EXPECT_EQ(Names(), std::vector<std::string>{"preview.png"});

  QorSys::PngImageWriter writer;
  settings.channels = 5;
  EXPECT_FALSE(writer.Open(path, settings));
  // Put back to a good value, so that the width is the one thing wrong next.
  settings.channels = 3;
  settings.width = 0;
  EXPECT_FALSE(writer.Open(path, settings));
  // 2^31, one more than the largest width PNG allows.
  settings.width = 0x80000000u;
  EXPECT_FALSE(writer.Open(path, settings));
  settings.width = 4;
  EXPECT_FALSE(writer.Open(PathOf("missing/preview.png"), settings));
  EXPECT_FALSE(writer.ErrorMessage().empty());
  EXPECT_EQ(Names(), std::vector<std::string>{"preview.png"});
}

}  // namespace
