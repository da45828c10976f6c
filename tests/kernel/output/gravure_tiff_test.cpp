// Gravure TIFF export: images read back through libtiff against the render
// engine's own planes (255 minus the ink), the pixel-size rule and the strip
// filter choice, the blend-mode refusal, the interleaved and combined
// layouts, 1-bit rows, the blank-row files, and the faults: a file that does
// not open, a host that stops, a cancel, a disk that fills, a size beyond
// 2^31 - 1 pixels; an export that fails leaves no image.
#include <kernel/output/gravure_tiff.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/kernel/output/tiff_read_back.h"
#include "tests/support/file_size_limit.h"

#include <kernel/edit/boxes.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>

#include <appcore/localization.h>

#include <genlib/message.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/progress.h>


#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace OutputTest;

namespace {

std::string GravureText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The host side: images NN.tif (or job.tif) and NN.txt in a folder.
class GravureFiles final : public TivaneLib::TiffWriterFileInterface {
 public:
  explicit GravureFiles(std::filesystem::path folder) : mFolder(std::move(folder)) {}
  QorSys::FileSpec GetOutputFileSpec(jobstr*, int, int number) override {
    if (number == stopAt) throw -3;
    if (number == failAt) return QorSys::FileSpec(mFolder / "missing" / "x.tif");
    return QorSys::FileSpec(mFolder / Name(number, ".tif"));
  }
  void OpenBlankRowFile(QorSys::fil* file, jobstr*, int, int number) override {
    QorSys::saveFile(file, nullptr, QorSys::FileSpec(mFolder / Name(number, ".txt")), 0);
  }
  void GetDescription(jobstr*, int number, std::string& text) override {
    text = "image " + std::to_string(number);
  }
  std::filesystem::path Path(int number, const char* ext) const {
    return mFolder / Name(number, ext);
  }
  int stopAt = 0;
  int failAt = 0;

 private:
  static std::string Name(int number, const char* ext) {
    return number < 0 ? std::string("job") + ext
                      : (number < 10 ? "0" : "") + std::to_string(number) + ext;
  }
  std::filesystem::path mFolder;
};

using GravureImage = OutputTest::TiffReadBack;
constexpr auto ReadGravureImage = OutputTest::ReadTiffBack;

class GravureTiffTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    // A unit of a thousandth of a point: 72 pixels per inch is one pixel a
    // point.
    QorDB::setppi(72000);
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    mFolder = ScratchPath("x").parent_path();
  }
  void TearDown() override {
    QorSys::cancelset(false);
    QorGen::SetMessageSink(mPreviousSink);
    QorDB::setppi(mUnitsPerInch);
    OutputFixture::TearDown();
  }
  // Job units of `pixels` points.
  static int Units(int pixels) { return pixels * 1000; }
  // A border of W x H points and separations named `names`, all used.
  std::vector<int> Job(int width, int height, const std::vector<std::string>& names) {
    bormod(mJob, QorSys::tn_rectangle<int>{0, 0, Units(height), Units(width)});
    const std::vector<int> slots = AddSeparations(mJob, names);
    SetSeparationUsage(mJob, std::vector<int>(names.size(), 1));
    return slots;
  }
  // A rectangle in pixels with `inks` (slot, percent) in blend mode `mode`.
  void Paint(const QorSys::tn_rectangle<int>& pixels, const std::vector<std::pair<int, int>>& inks,
             BlendMode mode = Normal) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    for (const auto& [slot, percent] : inks) values[slot] = static_cast<uint8_t>(percent);
    const uint16_t paint =
        painewrec(mJob, kPaintFlat, 0, colnew(mJob, values, false), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  kOpaque, mode, kNoSoftMask, kNoScreen, false);
    AddRectangle(mJob,
                 {Units(pixels.top), Units(pixels.left), Units(pixels.bottom), Units(pixels.right)},
                 paint);
  }
  struct Settings {
    int resolution = 72;
    int metric = 0;
    int compress = 0;
    int allowPackBits = 0;
    int oneBit = 0;
    int blankRowFile = 0;
    int minBlankRun = 0;
    int singleFile = 0;
    int combineGray = 0;
    int byteOrder = 0;
    const QorSys::tn_rectangle<int>* area = nullptr;
  };
  int Export(GravureFiles& files, const Settings& s) {
    return TivaneLib::WriteGravureTiff(mJob, files, s.resolution, 1, 0, s.metric, 0, s.compress,
                                       s.allowPackBits, s.byteOrder, s.oneBit, s.blankRowFile,
                                       s.minBlankRun, 0, s.singleFile, s.combineGray, false, s.area,
                                       0x820000, 0, true);
  }
  // The render engine's lines of the whole border at 72 ppi, N bytes a pixel.
  std::vector<std::vector<uint8_t>> RenderLines(int width, int height, int& channels) {
    QorSys::tn_rectangle<int> border{};
    borrec(mJob, border);
    SC::SP<SC::SeparationTable> table =
        SC::SeparationTableJobFactory(mJob, SC::AllPassSeparationFilter(), false, false, true);
    channels = table->GetChannelCount();
    SC::SP<SC::ScanConverter> stream = SC::ScanConverterFactory(
        SC::EnvironmentFactory(mJob, border, width, height), table, {0, 0, height, width},
        jobGetSpahan(mJob), SC::OptionsRipFactory(), SC::CacheObjectFactory(*mJob), nullptr, 1.0);
    std::vector<std::vector<uint8_t>> lines;
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = stream->GetLine();
      if (!line) break;
      lines.emplace_back(line, line + static_cast<size_t>(width) * static_cast<size_t>(channels));
    }
    return lines;
  }
  // How often the text of `key` was shown.
  size_t CountMessages(const char* key) const {
    const std::vector<std::string> texts = mMessages.Texts();
    const std::string text = TivaneCore::GetLocalizedUTF8String(key);
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }
  bool FolderHasNoImage() const {
    for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
      if (entry.path().extension() == ".tif" || entry.path().extension() == ".txt") {
        ADD_FAILURE() << entry.path();
        return false;
      }
    }
    return true;
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
  std::filesystem::path mFolder;
  int mUnitsPerInch = QorDB::getppi();
};

// One image per separation, equal to 255 minus the render engine's plane;
// the description and resolution unit reach the file.
TEST_F(GravureTiffTest, SeparationImagesAreTheRenderedPlanesComplemented) {
  const std::vector<int> slots = Job(24, 16, {"Black", "Gold"});
  Paint({0, 0, 16, 12}, {{slots[0], 100}});
  Paint({4, 8, 12, 20}, {{slots[1], 40}});
  int channels = 0;
  const auto lines = RenderLines(24, 16, channels);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(lines.size(), 16u);
  GravureFiles files(mFolder);
  for (const int compress : {0, 1}) {
    SCOPED_TRACE(compress);
    Settings settings;
    settings.compress = compress;
    ASSERT_EQ(Export(files, settings), 0);
    for (int u = 0; u < 2; ++u) {
      const GravureImage image = ReadGravureImage(files.Path(u + 1, ".tif"));
      ASSERT_TRUE(image.read);
      EXPECT_EQ(image.width, 24u);
      EXPECT_EQ(image.height, 16u);
      EXPECT_EQ(image.samples, 1);
      EXPECT_EQ(image.bits, 8);
      EXPECT_EQ(image.photometric, PHOTOMETRIC_MINISBLACK);
      EXPECT_EQ(image.compression, compress ? COMPRESSION_LZW : COMPRESSION_NONE);
      EXPECT_EQ(image.unit, RESUNIT_INCH);
      EXPECT_EQ(image.description, "image " + std::to_string(u + 1));
      bool inked = false;
      for (size_t y = 0; y < 16; ++y) {
        for (size_t x = 0; x < 24; ++x) {
          const uint8_t ink = lines[y][x * 2 + static_cast<size_t>(u)];
          inked = inked || ink != 0;
          ASSERT_EQ(image.rows[y][x], 255 - ink) << "separation " << u << " at " << x << "," << y;
        }
      }
      EXPECT_TRUE(inked);
    }
  }
}

// The pixel-size rule and the strip filter choice.
TEST_F(GravureTiffTest, PixelSizesAndStripFilters) {
  Job(100, 50, {"Black"});
  struct Size {
    int resolution, metric;
    int64_t width, height;
  };
  // 100 x 50 points: 100 / 72 inch; metric: extent × res × 254 / (ppi × 100).
  const std::vector<Size> sizes = {
      {72, 0, 100, 50},
      {600, 0, 833, 416},
      {200, 1, int64_t{100000} * 200 * 254 / (72000 * 100), int64_t{50000} * 200 * 254 / 7200000},
      {0, 0, 0, 0},
      {INT_MAX, 1, int64_t{100000} * INT_MAX * 254 / 7200000,
       int64_t{50000} * INT_MAX * 254 / 7200000},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.resolution);
    EXPECT_EQ(TivaneLib::gravurePixelWidth(mJob, s.resolution, s.metric, nullptr), s.width);
    EXPECT_EQ(TivaneLib::gravurePixelHeight(mJob, s.resolution, s.metric, nullptr), s.height);
  }
  const QorSys::tn_rectangle<int> area{Units(10), Units(20), Units(30), Units(60)};
  EXPECT_EQ(TivaneLib::gravurePixelWidth(mJob, 72, 0, &area), 40);
  EXPECT_EQ(TivaneLib::gravurePixelHeight(mJob, 72, 0, &area), 20);

  struct Filter {
    bool compress, allowPackBits;
    int oversampling, resolution;
    bool metric;
    TivaneCore::TiffCompression expected;
  };
  const std::vector<Filter> filters = {
      {false, true, 1, 600, false, TivaneCore::kTiffCompressionNone},
      {true, true, 1, 600, false, TivaneCore::kTiffCompressionPackBits},
      {true, true, 1, 599, false, TivaneCore::kTiffCompressionLZW},
      {true, true, 2, 600, false, TivaneCore::kTiffCompressionLZW},
      {true, false, 1, 600, false, TivaneCore::kTiffCompressionLZW},
      {true, true, 1, 236, true, TivaneCore::kTiffCompressionPackBits},
      {true, true, 1, 235, true, TivaneCore::kTiffCompressionLZW},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(testing::Message() << f.compress << f.allowPackBits << " " << f.oversampling << " "
                                    << f.resolution << " " << f.metric);
    const auto filter = TivaneLib::MakeGravureStripFilter(nullptr, f.compress, f.allowPackBits,
                                                          f.oversampling, f.resolution, f.metric);
    EXPECT_EQ(filter->GetCompression(), f.expected);
  }
  EXPECT_EQ(TivaneLib::gravureGradationNoise(3, false), 123);
  EXPECT_EQ(TivaneLib::gravureGradationNoise(5, false), 205);
  EXPECT_EQ(TivaneLib::gravureGradationNoise(5, true), 0);
}

// The layouts: interleaved CMYK as it is or complemented inks, combined
// grey with its overlap message, 1-bit rows; PackBits and centimetres.
TEST_F(GravureTiffTest, InterleavedCombinedAndOneBitLayouts) {
  const std::vector<int> slots = Job(10, 4, {"Cyan", "Magenta", "Yellow", "Black"});
  Paint({0, 0, 4, 5}, {{slots[0], 100}, {slots[3], 100}});
  int channels = 0;
  const auto lines = RenderLines(10, 4, channels);
  ASSERT_EQ(channels, 4);
  GravureFiles files(mFolder);
  Settings settings;
  settings.singleFile = 1;
  ASSERT_EQ(Export(files, settings), 0);
  GravureImage image = ReadGravureImage(files.Path(-1, ".tif"));
  ASSERT_TRUE(image.read);
  EXPECT_EQ(image.samples, 4);
  EXPECT_EQ(image.photometric, PHOTOMETRIC_SEPARATED);
  EXPECT_EQ(image.inkSet, INKSET_CMYK);
  for (size_t y = 0; y < 4; ++y) EXPECT_EQ(image.rows[y], lines[y]) << "ink values as they are";

  // Combined: cyan and black at 100 % add up past 255: 0, and one message.
  settings = {};
  settings.combineGray = 1;
  mMessages.Clear();
  ASSERT_EQ(Export(files, settings), 0);
  image = ReadGravureImage(files.Path(-1, ".tif"));
  ASSERT_TRUE(image.read);
  EXPECT_EQ(image.samples, 1);
  EXPECT_EQ(image.rows[0][0], 0);
  EXPECT_EQ(image.rows[0][9], 255);
  EXPECT_EQ(CountMessages("GRAVURE TIFF EXPORT/OVERLAPPING SEPARATIONS DETECTED"), 1u);

  // 1 bit: 10 pixels in 2 bytes, the inked half 0; PackBits at 236 per cm.
  settings = {};
  settings.oneBit = 1;
  settings.compress = 1;
  settings.allowPackBits = 1;
  settings.metric = 1;
  settings.resolution = 236;
  const int64_t width = TivaneLib::gravurePixelWidth(mJob, 236, 1, nullptr);
  ASSERT_EQ(Export(files, settings), 0);
  image = ReadGravureImage(files.Path(1, ".tif"));
  ASSERT_TRUE(image.read);
  EXPECT_EQ(image.bits, 1);
  EXPECT_EQ(image.compression, COMPRESSION_PACKBITS);
  EXPECT_EQ(image.unit, RESUNIT_CENTIMETER);
  EXPECT_EQ(image.rows[0].size(), static_cast<size_t>((width + 7) / 8));
  EXPECT_EQ(image.rows[0][0] & 0x80, 0) << "inked: black";
  const int last = static_cast<int>((width - 1) % 8);
  EXPECT_NE(image.rows[0].back() & (0x80 >> last), 0) << "no ink: white";
  EXPECT_EQ(image.rows[0].back() & (0xFF >> (last + 1)), 0) << "the bits past the row";
}

// A job without ink: the combined image is white (no separation adds ink),
// and the blank-row file lists every row; the layouts of one image per
// separation and of all inks interleaved have nothing to write and refuse.
TEST_F(GravureTiffTest, JobWithoutInkCombinesToWhite) {
  Job(12, 5, {"Cyan", "Magenta"});
  SetSeparationUsage(mJob, {0, 0});
  GravureFiles files(mFolder);
  Settings settings;
  settings.combineGray = 1;
  settings.blankRowFile = 1;
  settings.minBlankRun = 1;
  ASSERT_EQ(Export(files, settings), 0);
  const GravureImage image = ReadGravureImage(files.Path(-1, ".tif"));
  ASSERT_TRUE(image.read);
  EXPECT_EQ(image.width, 12u);
  EXPECT_EQ(image.height, 5u);
  EXPECT_EQ(image.samples, 1);
  ASSERT_EQ(image.rows.size(), 5u);
  for (const std::vector<uint8_t>& row : image.rows) {
    EXPECT_EQ(row, std::vector<uint8_t>(12, 255));
  }
  EXPECT_EQ(GravureText(files.Path(-1, ".txt")), "0 4\r");
  EXPECT_EQ(CountMessages("GRAVURE TIFF EXPORT/FAILED"), 0u);
  std::filesystem::remove(files.Path(-1, ".tif"));
  std::filesystem::remove(files.Path(-1, ".txt"));

  for (const int singleFile : {0, 1}) {
    SCOPED_TRACE(singleFile);
    mMessages.Clear();
    settings = {};
    settings.singleFile = singleFile;
    EXPECT_EQ(Export(files, settings), 1);
    EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"No separation to export"});
    EXPECT_TRUE(FolderHasNoImage());
  }
}

// Three inks interleaved are stored complemented.
TEST_F(GravureTiffTest, ThreeInksInterleavedAreComplemented) {
  const std::vector<int> slots = Job(6, 2, {"A", "B", "C"});
  Paint({0, 0, 2, 3}, {{slots[1], 50}});
  int channels = 0;
  const auto lines = RenderLines(6, 2, channels);
  GravureFiles files(mFolder);
  Settings settings;
  settings.singleFile = 1;
  ASSERT_EQ(Export(files, settings), 0);
  const GravureImage image = ReadGravureImage(files.Path(-1, ".tif"));
  ASSERT_TRUE(image.read);
  EXPECT_EQ(image.samples, 3);
  EXPECT_EQ(image.inkSet, INKSET_MULTIINK);
  for (size_t y = 0; y < 2; ++y) {
    for (size_t i = 0; i < lines[y].size(); ++i) EXPECT_EQ(image.rows[y][i], 255 - lines[y][i]);
  }
}

// Runs of rows without ink: exactly the minimum is listed, one less is
// not, a run to the last row ends at height - 1.
TEST_F(GravureTiffTest, BlankRowRuns) {
  struct Case {
    int inkFrom;  // ink again from this row (400: none)
    const char* expected;
  };
  const std::vector<Case> cases = {{340, "100 339\r"}, {339, ""}, {400, "100 399\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inkFrom);
    TearDown();
    SetUp();
    const std::vector<int> slots = Job(8, 400, {"Black"});
    Paint({0, 0, 100, 8}, {{slots[0], 100}});
    if (c.inkFrom < 400) Paint({c.inkFrom, 0, 400, 8}, {{slots[0], 100}});
    GravureFiles files(mFolder);
    Settings settings;
    settings.blankRowFile = 1;
    settings.minBlankRun = 240;
    ASSERT_EQ(Export(files, settings), 0);
    EXPECT_EQ(GravureText(files.Path(1, ".txt")), c.expected);
  }
}

// Refusals and faults: nothing half-written stays.
TEST_F(GravureTiffTest, RefusalsAndFaultsLeaveNoImage) {
  const std::vector<int> slots = Job(8, 8, {"Black", "Gold"});
  Paint({0, 0, 8, 4}, {{slots[0], 100}});
  Paint({0, 4, 8, 8}, {{slots[1], 100}}, Lighten);
  GravureFiles files(mFolder);
  // Blend mode 9 passes; 10 is refused with its message.
  ASSERT_EQ(Export(files, {}), 0);
  std::filesystem::remove_all(mFolder);
  std::filesystem::create_directories(mFolder);
  Paint({2, 2, 4, 4}, {{slots[1], 100}}, Difference);
  EXPECT_EQ(Export(files, {}), 1);
  EXPECT_EQ(CountMessages("GRAVURE TIFF EXPORT/NONWHITEPRESERVING BLENDMODE"), 1u);
  EXPECT_TRUE(FolderHasNoImage());

  TearDown();
  SetUp();
  const std::vector<int> inks = Job(8, 8, {"Black", "Gold"});
  Paint({0, 0, 8, 4}, {{inks[0], 100}, {inks[1], 30}});
  // A separation whose file cannot be created (its folder is missing, which
  // refuses root too) fails the export, named with the reason, whichever
  // separation it is; no image is left.
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    mMessages.Clear();
    files.failAt = failing;
    EXPECT_EQ(Export(files, {}), 1);
    const std::string expected = "Cannot create tiff file " +
                                 (mFolder / "missing" / "x.tif").string() + ": " +
                                 std::strerror(ENOENT);
    EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{expected});
    EXPECT_TRUE(FolderHasNoImage());
  }
  files.failAt = 0;
  // The host stops the export.
  files.failAt = 0;
  files.stopAt = 2;
  EXPECT_EQ(Export(files, {}), 1);
  EXPECT_TRUE(FolderHasNoImage());
  files.stopAt = 0;
  // A cancel: 1 and no image.
  QorSys::cancelset(true);
  EXPECT_EQ(Export(files, {}), 1);
  QorSys::cancelset(false);
  EXPECT_TRUE(FolderHasNoImage());
  // A disk that fills while the rows are written.
  {
    TestSupport::FileSizeLimit limit(200);
    ASSERT_TRUE(limit.IsSet());
    Settings blank;
    blank.blankRowFile = 1;
    EXPECT_EQ(Export(files, blank), 1);
  }
  EXPECT_TRUE(FolderHasNoImage());
  // Sizes of 0 or beyond 2^31 - 1 pixels: refused before any file.
  const QorSys::tn_rectangle<int> huge{-1000000000, -1000000000, 1100000000, 1100000000};
  for (const int resolution : {0, 100000}) {
    Settings settings;
    settings.resolution = resolution;
    settings.area = &huge;
    EXPECT_EQ(Export(files, settings), 1);
    EXPECT_TRUE(FolderHasNoImage());
  }
}

}  // namespace
