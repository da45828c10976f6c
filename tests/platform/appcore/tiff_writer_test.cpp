// The TIFF writer: files read back through libtiff show the layout each
// colour space gets, the strip coding of each filter, the resolution unit,
// orientation, texts and byte order, and the rows as written over several
// strips; an image left short, a failing stream or a layout the format
// cannot hold leave no directory.
#include <appcore/tiff_writer.h>

#include <appcore/base_color_list.h>
#include <syslib/file_io.h>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test a directory of its own process, so that test runs side by side do not overwrite
// each other's image. The cases within a test reuse the one path, each replacing the file of the
// case before.
class TiffWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    mDir =
        std::filesystem::temp_directory_path() / ("tiff_writer_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(mDir);
    mPath = (mDir / "image.tif").string();
  }
  // Runs after a failed ASSERT too, so a broken case leaves no files behind.
  void TearDown() override { std::filesystem::remove_all(mDir); }

  std::filesystem::path mDir;
  std::string mPath;
};

// With no names the space gets no separations at all; the layout then rests on the kind and the
// sample count, and no ink names are expected in the file.
TivaneCore::ColorspaceInfo TiffWriterSpace(int kind, const std::vector<std::string>& names) {
  TivaneCore::ColorspaceInfo space(kind);
  for (const std::string& name : names) {
    TivaneCore::SeparationInfo separation;
    separation.setName(name);
    space.addSeparation(separation);
  }
  return space;
}

// Builds the filter for a libtiff compression code; any code other than PackBits and LZW gives
// uncompressed strips, and the predictor matters for LZW alone. The stream writes into the
// caller's file, so callers declare the file before the writer that holds the filter: it is then
// destroyed after it.
std::shared_ptr<TivaneCore::TiffFilter> TiffWriterFilter(int compression, QorSys::FileIO& file,
                                                         bool bigEndian, int predictor = 1) {
  auto stream = std::make_unique<TivaneCore::FileIOTiffOutStream>(file, bigEndian);
  switch (compression) {
    case COMPRESSION_PACKBITS:
      return std::make_shared<TivaneCore::PackBitsTiffFilter>(std::move(stream));
    case COMPRESSION_LZW:
      return std::make_shared<TivaneCore::LzwTiffFilter>(std::move(stream), predictor);
    default:
      return std::make_shared<TivaneCore::NoCompressionTiffFilter>(std::move(stream));
  }
}

// A stream that takes `limit` bytes and then fails.
class TiffWriterShortStream final : public TivaneCore::TiffOutStream {
 public:
  explicit TiffWriterShortStream(size_t limit) : TiffOutStream(false), mLimit(limit) {}
  bool Write(const uint8_t*, size_t count) override {
    // A write that would cross the limit is refused whole and counts nothing, so a later, smaller
    // one can still succeed: with limit 3000 and 2990 bytes taken, 64 more fail but 10 pass.
    if (mSize + count > mLimit) return false;
    mSize += count;
    return true;
  }
  int64_t Position() const override { return static_cast<int64_t>(mSize); }
  bool WriteAt(int64_t position, const uint8_t*, size_t count) override {
    // Only bytes already taken can be overwritten, so the size never grows here. The sign is
    // tested first because a negative position would turn into a huge number in the cast.
    return position >= 0 && static_cast<size_t>(position) + count <= mSize;
  }

 private:
  size_t mLimit;
  size_t mSize = 0;
};

// Every layout and filter, read back by libtiff: tags and rows.
TEST_F(TiffWriterTest, LibtiffReadsEachLayoutAndFilter) {
  // The second group of fields is what libtiff must report for the image described by the first.
  struct Case {
    const char* label;
    int kind;
    int bits;
    int samples;
    std::vector<std::string> names;
    int compression;
    int predictor;
    bool metric;
    int orientation;
    bool bigEndian;
    uint16_t photometric;
    uint16_t inkSet;  // 0: no InkSet tag
    // Names with a NUL after each, empty where no tag is expected. The table gives explicit
    // lengths because a plain literal would be cut at its first NUL.
    std::string inkNames;
    bool dotRange;
  };
  // The kind matters as well as the sample count: three samples of kind 1 are separate inks, three
  // of kind 2 are RGB. A dot range is expected for the multi-ink layouts but not for CMYK.
  const std::vector<Case> cases = {
      {"one separation, PackBits, cm, orientation 5",
       1,
       8,
       1,
       {"Cyan"},
       COMPRESSION_PACKBITS,
       1,
       true,
       5,
       true,
       PHOTOMETRIC_MINISBLACK,
       0,
       std::string("Cyan\0", 5),
       false},
      {"cmyk, LZW",
       5,
       8,
       4,
       {"Cyan", "Magenta", "Yellow", "Black"},
       COMPRESSION_LZW,
       1,
       false,
       1,
       false,
       PHOTOMETRIC_SEPARATED,
       INKSET_CMYK,
       std::string("Cyan\0Magenta\0Yellow\0Black\0", 27),
       false},
      {"three inks, LZW differenced",
       1,
       8,
       3,
       {"A", "B", "Gold"},
       COMPRESSION_LZW,
       2,
       true,
       1,
       true,
       PHOTOMETRIC_SEPARATED,
       INKSET_MULTIINK,
       std::string("A\0B\0Gold\0", 9),
       true},
      {"five inks unnamed, none",
       1,
       8,
       5,
       {},
       COMPRESSION_NONE,
       1,
       false,
       1,
       false,
       PHOTOMETRIC_SEPARATED,
       INKSET_MULTIINK,
       "",
       true},
      {"bitmap, PackBits",
       1,
       1,
       1,
       {},
       COMPRESSION_PACKBITS,
       1,
       false,
       1,
       true,
       PHOTOMETRIC_MINISBLACK,
       0,
       "",
       false},
      {"rgb, none",
       2,
       8,
       3,
       {},
       COMPRESSION_NONE,
       1,
       false,
       1,
       false,
       PHOTOMETRIC_RGB,
       0,
       "",
       false},
  };
  // Enough rows for several strips of 64 KB.
  const int width = 5000;
  const int height = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One-bit samples are packed eight to a byte and the row is rounded up to whole bytes: 5000
    // pixels take 625 bytes. At 8 bits, four samples per pixel make 20000.
    const size_t rowBytes =
        c.bits == 1 ? (width + 7) / 8 : static_cast<size_t>(width) * static_cast<size_t>(c.samples);
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes));
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) {
        // The left half is one value, the same for three rows running, which gives the packing
        // filters runs and repeats; the right half changes with each byte. Values wrap at 256: in
        // row 39 the left half is 13 * 40 = 520, stored as 8.
        rows[y][i] = static_cast<uint8_t>(i < rowBytes / 2 ? (y / 3) * 40 : y * 7 + i * 3);
      }
    }
    {
      QorSys::FileIO file{QorSys::FileSpec(mPath)};
      ASSERT_TRUE(file.Open(QorSys::FileIO::kWriteAccess));
      TivaneCore::TiffWriter writer(TiffWriterFilter(c.compression, file, c.bigEndian, c.predictor),
                                    width, height, c.bits, c.samples,
                                    TiffWriterSpace(c.kind, c.names), 236, 1, c.metric,
                                    c.orientation, nullptr, 0, 0, "Tivane 7", "job 12");
      ASSERT_TRUE(writer.IsOpen());
      ASSERT_EQ(writer.RowsWritten(), 0);
      ASSERT_EQ(writer.RowBytes(), rowBytes);
      for (const auto& row : rows) ASSERT_TRUE(writer.Write(row.data()));
      // The refused extra row must not spoil the image: the finish below still succeeds.
      EXPECT_FALSE(writer.Write(rows[0].data()));  // past the last row
      // The finish still writes to the file, so it has to come before the close, and both before
      // libtiff opens the path.
      ASSERT_TRUE(writer.Finish());
      ASSERT_TRUE(file.Close());
    }
    TIFF* tiff = TIFFOpen(mPath.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t readWidth = 0, readHeight = 0;
    uint16_t compression = 0, predictor = 0, photometric = 0, orientation = 0, unit = 0,
             samples = 0, bits = 0, inkSet = 0;
    float xResolution = 0, yResolution = 0;
    char* software = nullptr;
    char* description = nullptr;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &readWidth), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &readHeight), 1);
    EXPECT_EQ(readWidth, static_cast<uint32_t>(width));
    EXPECT_EQ(readHeight, static_cast<uint32_t>(height));
    // The raw size decides, not the packed one: the bitmap's 625 * 40 = 25000 bytes stay in one
    // strip, while one separation's 200000 need several.
    EXPECT_EQ(TIFFNumberOfStrips(tiff) > 1, rowBytes * height > 64 * 1024);
    EXPECT_EQ(TIFFIsBigEndian(tiff) != 0, c.bigEndian);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(compression, c.compression);
    if (c.compression == COMPRESSION_LZW) {
      // Asked for LZW only, since libtiff knows this tag just for codecs that use it. The
      // defaulted call answers 1 when the tag is absent, so the writer may leave it out for
      // predictor 1.
      EXPECT_EQ(TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor), 1);
      EXPECT_EQ(predictor, c.predictor);
    }
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples), 1);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits), 1);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation), 1);
    EXPECT_EQ(orientation, c.orientation);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    EXPECT_EQ(unit, c.metric ? RESUNIT_CENTIMETER : RESUNIT_INCH);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution), 1);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution), 1);
    // The number is the same for both units: `metric` selects the unit tag and does not convert
    // the resolution.
    EXPECT_FLOAT_EQ(xResolution, 236.0F);
    EXPECT_FLOAT_EQ(yResolution, 236.0F);
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software), 1);
    EXPECT_STREQ(software, "Tivane 7");
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description), 1);
    EXPECT_STREQ(description, "job 12");
    // The plain call, unlike the defaulted one, returns 1 only if the file holds the tag, so this
    // also proves its absence for the other layouts.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet), c.inkSet != 0 ? 1 : 0);
    if (c.inkSet != 0) {
      EXPECT_EQ(inkSet, c.inkSet);
    }
    char* inkNames = nullptr;
    const bool named = TIFFGetField(tiff, TIFFTAG_INKNAMES, &inkNames) == 1;
    EXPECT_EQ(named, !c.inkNames.empty());
    // The expectation above does not stop the test, so both sides are tested again: a missing tag
    // leaves a null pointer, and an empty expected string would make `size() - 1` wrap around.
    if (named && !c.inkNames.empty()) {
      // libtiff hands the names back without the last NUL.
      EXPECT_EQ(std::string(inkNames, c.inkNames.size() - 1),
                c.inkNames.substr(0, c.inkNames.size() - 1));
    }
    uint16_t dotLow = 0, dotHigh = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_DOTRANGE, &dotLow, &dotHigh) == 1, c.dotRange);
    if (c.dotRange) {
      // The first value stands for no ink and the second for full ink, so 255 and 0 mark the
      // samples as complemented.
      EXPECT_EQ(dotLow, 255);
      EXPECT_EQ(dotHigh, 0);
    }
    // Must hold before any row is read, because libtiff fills this many bytes of the buffer below.
    ASSERT_EQ(static_cast<size_t>(TIFFScanlineSize(tiff)), rowBytes);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
      ASSERT_EQ(row, rows[y]) << "row " << y;
    }
    TIFFClose(tiff);
  }
}

// Images that cannot be written whole: no directory, so no reader takes a
// file for an image it is not; and layouts the format cannot hold.
TEST_F(TiffWriterTest, IncompleteOrImpossibleImagesHaveNoDirectory) {
  const TivaneCore::ColorspaceInfo grey(1);
  // Exactly one row of the images below that are 64 pixels wide, with one 8-bit sample each.
  const std::vector<uint8_t> row(64, 17);
  // Short by one row, finished explicitly and by the destructor.
  for (const bool explicitFinish : {true, false}) {
    SCOPED_TRACE(explicitFinish ? "Finish" : "destructor");
    {
      QorSys::FileIO file{QorSys::FileSpec(mPath)};
      ASSERT_TRUE(file.Open(QorSys::FileIO::kWriteAccess));
      TivaneCore::TiffWriter writer(TiffWriterFilter(COMPRESSION_LZW, file, true), 64, 4, 8, 1,
                                    grey, 600, 1, false, 1, nullptr, 0, 0, "", "");
      ASSERT_TRUE(writer.IsOpen());
      // Three of the four rows declared above.
      for (int y = 0; y < 3; ++y) ASSERT_TRUE(writer.Write(row.data()));
      if (explicitFinish) {
        EXPECT_FALSE(writer.Finish());
        // A second call must not turn the failure into success.
        EXPECT_FALSE(writer.Finish());
      }
    }
    // Silences the message libtiff would print for the expected failure. The handler is global to
    // the process and is not restored here.
    TIFFSetErrorHandler(nullptr);
    TIFF* tiff = TIFFOpen(mPath.c_str(), "r");
    // Opening for reading loads the first directory, so a file without one gives null.
    EXPECT_EQ(tiff, nullptr);
    if (tiff) TIFFClose(tiff);
  }
  // A stream that fails part-way: the writes and the finish report it.
  for (const size_t limit : {size_t{0}, size_t{8}, size_t{3000}}) {
    SCOPED_TRACE(limit);
    auto filter = std::make_shared<TivaneCore::NoCompressionTiffFilter>(
        std::make_unique<TiffWriterShortStream>(limit));
    // The writer may already be closed after construction when the stream refuses the first bytes,
    // so the loop asks `IsOpen` and leaves the result of each write unchecked.
    TivaneCore::TiffWriter writer(filter, 64, 100, 8, 1, grey, 600, 1, false, 1, nullptr, 0, 0, "",
                                  "");
    // Rows may wait in the strip buffer: the finish is what must fail.
    for (int y = 0; writer.IsOpen() && y < 100; ++y) writer.Write(row.data());
    EXPECT_FALSE(writer.Finish());
  }
  // Layouts refused before anything is written.
  struct Refused {
    const char* label;
    int width, height, bits, samples, orientation;
    bool nullFilter;
  };
  // Each entry breaks one rule and is otherwise valid, so a refusal can be traced to its label.
  // Orientation 3 is refused although TIFF defines the values 1 to 8; orientation 5 is written in
  // the test above.
  const std::vector<Refused> refused = {
      {"zero width", 0, 4, 8, 1, 1, false},  {"negative height", 4, -1, 8, 1, 1, false},
      {"two bits", 4, 4, 2, 1, 1, false},    {"one bit, two samples", 4, 4, 1, 2, 1, false},
      {"65 samples", 4, 4, 8, 65, 1, false}, {"orientation 3", 4, 4, 8, 1, 3, false},
      {"no filter", 4, 4, 8, 1, 1, true},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.label);
    QorSys::FileIO file{QorSys::FileSpec(mPath)};
    ASSERT_TRUE(file.Open(QorSys::FileIO::kWriteAccess));
    TivaneCore::TiffWriter writer(
        r.nullFilter ? nullptr : TiffWriterFilter(COMPRESSION_NONE, file, true), r.width, r.height,
        r.bits, r.samples, grey, 600, 1, false, r.orientation, nullptr, 0, 0, "", "");
    // A constructor returns nothing, so a refusal shows here first; the other calls must then fail
    // cleanly, even without a filter.
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write(row.data()));
    EXPECT_FALSE(writer.Finish());
    // Not even a header has been written.
    EXPECT_EQ(file.GetLength(), 0);
  }
}

}  // namespace

// An image of ink amounts keeps its bytes and says that 0 is no ink: one
// sample and one bit as MinIsWhite, other inks without the dot range of
// complemented samples; four-colour stays CMYK. Once a row is written the
// layout stays.
TEST_F(TiffWriterTest, InkAmountsAreStoredAsTheyAre) {
  struct Case {
    const char* label;
    int kind;
    int bits;
    int samples;
    uint16_t photometric;
    uint16_t inkSet;
  };
  const Case cases[] = {
      {"grey", 1, 8, 1, PHOTOMETRIC_MINISWHITE, 0},
      {"bitmap", 1, 1, 1, PHOTOMETRIC_MINISWHITE, 0},
      {"three inks", 1, 8, 3, PHOTOMETRIC_SEPARATED, INKSET_MULTIINK},
      {"cmyk", 5, 8, 4, PHOTOMETRIC_SEPARATED, INKSET_CMYK},
  };
  const int width = 9;
  const int height = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Nine one-bit pixels need (9 + 7) / 8 = 2 bytes, the second mostly padding.
    const size_t rowBytes = c.bits == 1 ? 2 : static_cast<size_t>(width * c.samples);
    std::vector<uint8_t> row(rowBytes);
    // Up to 36 bytes, all different even after wrapping at 256, so a shifted or swapped byte
    // shows. The bitmap's second byte, 29, has padding bits set, and these must come back too.
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(i * 29);
    {
      QorSys::FileIO file{QorSys::FileSpec(mPath)};
      ASSERT_TRUE(file.Open(QorSys::FileIO::kWriteAccess));
      TivaneCore::TiffWriter writer(TiffWriterFilter(COMPRESSION_NONE, file, false), width, height,
                                    c.bits, c.samples, TiffWriterSpace(c.kind, {}), 300, 1, false,
                                    1, nullptr, 0, 0, "", "");
      // Has to come before the first row. The repeated call after the rows is refused, yet leaves
      // the image fit to finish.
      ASSERT_TRUE(writer.StoreInkAmounts());
      for (int y = 0; y < height; ++y) ASSERT_TRUE(writer.Write(row.data()));
      EXPECT_FALSE(writer.StoreInkAmounts());
      ASSERT_TRUE(writer.Finish());
      ASSERT_TRUE(file.Close());
    }
    TIFF* tiff = TIFFOpen(mPath.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t photometric = 0, inkSet = 0, dotLow = 0, dotHigh = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_INKSET, &inkSet), c.inkSet != 0 ? 1 : 0);
    // `inkSet` starts at 0 and an absent tag leaves it alone, so this holds for the cases without
    // one as well.
    EXPECT_EQ(inkSet, c.inkSet);
    // Missing for three inks too, which carry 255 and 0 when ink amounts are not asked for.
    // Without the tag, TIFF's default range starts at 0 for no ink, which is what these samples
    // mean.
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_DOTRANGE, &dotLow, &dotHigh), 0);
    std::vector<uint8_t> read(rowBytes);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, read.data(), static_cast<uint32_t>(y), 0), 1);
      // Only the tags differ: the bytes are not inverted.
      EXPECT_EQ(read, row);
    }
    TIFFClose(tiff);
  }
}
