// `tivane_host render`: output sizes and file names, a render that ends
// early, and the shipped sample job rendered and read back through libtiff.
#include "tools/host_render.h"
#include "tools/host_jobs.h"

#include "tools/host_pictures.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/render/scan_converter.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/units.h>

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TivaneHost::RenderPlane;

class HostRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_render_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
};

// A render beyond 4 GiB of output or 100,000 pixels a side is refused with
// its size (at 200,000 ppi a job's twelve separations would be terabytes).
TEST(RenderSizeTest, RendersBeyondTheBudgetAreRefusedNamingTheirSize) {
  struct Case {
    int width, height;
    std::size_t separations;
    bool preview;
    std::string refusal;
  };
  const Case cases[] = {
      {4000, 4000, 12, true, ""},
      {100000, 10, 12, true, ""},
      {100001, 10, 1, false,
       "the render of 100001 x 10 pixels in 1 separations is refused: a side of 100001 pixels "
       "is beyond 100000"},
      // 20000 x 20000 x 11 = 4.4e9 bytes; without the preview 8 separations fit.
      {20000, 20000, 8, true,
       "the render of 20000 x 20000 pixels in 8 separations is refused: 4400000000 bytes of "
       "output are beyond 4294967296 (4 GiB)"},
      {20000, 20000, 8, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(TivaneHost::RenderBudgetRefusal(c.width, c.height, c.separations, c.preview),
              c.refusal);
  }
}

TEST(RenderSizeTest, DefaultKeepsTheLongerSideWithinTheLimitAndHugeSizesAreRefused) {
  struct Case {
    double width, height, resolution;
    bool ok;
    int pixelsWide, pixelsHigh;
    double used;
  };
  const Case cases[] = {
      {254000, 254000, 0, true, 1500, 1500, 150},    // 10 inches at the default
      {254000, 127000, 300, true, 3000, 1500, 300},  // chosen, above 4000 allowed
      {10000000, 5000000, 0, true, 4000, 2000, 4000 * 25400.0 / 10000000},
      {1, 1, 0, true, 1, 1, 150},                // never below one pixel
      {10000000, 10000, 1e9, false, 0, 0, 1e9},  // beyond the int range
  };
  for (const Case& c : cases) {
    double resolution = c.resolution;
    int width = 0, height = 0;
    EXPECT_EQ(TivaneHost::RenderSize(c.width, c.height, 25400, resolution, width, height), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(width, c.pixelsWide) << c.width;
    EXPECT_EQ(height, c.pixelsHigh) << c.height;
    EXPECT_DOUBLE_EQ(resolution, c.used);
  }
}

// Plate files are named in UTF-8 as the separations are: letters of any
// script stay; "/", control characters (C0, DEL and C1, NUL included) and
// bytes that are no UTF-8 become "_", one per character or byte.
TEST(SeparationFileNameTest, NamesStayInsideTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"Cyan", "01-Cyan.tif"},
      {"Spot 1", "01-Spot 1.tif"},
      {"../x", "01-_x.tif"},
      {"a/b\\c", "01-a_b\\c.tif"},
      {"..", "01-separation.tif"},
      {"", "01-separation.tif"},
      {"Pantone 286.C", "01-Pantone 286.C.tif"},
      {"Gr\xC3\xBCn 354", "01-Gr\xC3\xBCn 354.tif"},  // Grün 354
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC",
       "01-\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC.tif"},             // Łódź €
      {"\xE6\x97\xA5\xE6\x9C\xAC", "01-\xE6\x97\xA5\xE6\x9C\xAC.tif"},  // 日本
      {"\xF0\x9F\x8E\xA8 Art", "01-\xF0\x9F\x8E\xA8 Art.tif"},          // four bytes
      {"a\tb\nc\x7Fz", "01-a_b_c_z.tif"},
      {std::string("a\0b", 3), "01-a_b.tif"},
      {"x\xC2\x85y", "01-x_y.tif"},  // C1 control U+0085
      {"Gr\xFCn", "01-Gr_n.tif"},    // Latin-1, not UTF-8
      {"\xE6\x97", "01-__.tif"},     // cut sequence
      {"\xC0\xAF", "01-__.tif"},     // overlong "/"
      {".\xC3\x9C", "01-\xC3\x9C.tif"},
  };
  for (const auto& [name, expected] : cases) {
    const std::string file = TivaneHost::SeparationFileName(1, name);
    EXPECT_EQ(file, expected) << name;
    EXPECT_EQ(std::filesystem::path(file).filename().string(), file) << name;
  }
  EXPECT_EQ(TivaneHost::SeparationFileName(12, "Black"), "12-Black.tif");
  // A long name of three-byte characters is cut between two of them, short
  // enough for a file name with any suffix the commands add.
  std::string euros;
  for (int i = 0; i < 99; ++i) euros += "\xE2\x82\xAC";
  const std::string stem = TivaneHost::SeparationFileStem(euros);
  EXPECT_LE(stem.size(), 200U);
  EXPECT_GE(stem.size(), 198U);
  EXPECT_EQ(stem.size() % 3, 0U);
  EXPECT_EQ(euros.compare(0, stem.size(), stem), 0);
}

// A stream of two planes that ends after `lines` of its 4 lines.
class ShortStream final : public SC::ComStyleRefCountedImpl<SC::ConverterStream> {
 public:
  explicit ShortStream(int lines) : mLines(lines) {}
  SC::SP<SC::Environment> GetEnvironment() const override { return {}; }
  SC::SP<SC::SeparationTable> GetSeparationTable() const override { return {}; }
  SC::SP<SC::Options> GetOptions() const override { return {}; }
  QorSys::tn_rectangle<int> GetRectangle() const override { return {0, 0, 4, 3}; }
  int GetCurrentLine() const override { return mLine; }
  int GetWidth() const override { return 3; }
  int GetHeight() const override { return 4; }
  int GetPlanes() const override { return 2; }
  int GetPitch() const override { return 6; }
  bool GetLineInto(uint8_t* destination) override {
    if (mLine >= mLines) return false;
    for (int i = 0; i < 6; ++i) destination[i] = static_cast<uint8_t>(10 * mLine + i);
    ++mLine;
    return true;
  }

 private:
  int mLines;
  int mLine = 0;
};

TEST_F(HostRenderTest, AStreamThatEndsEarlyLeavesNoTiff) {
  const std::vector<RenderPlane> planes{{0, "01-A.tif", "A"}, {1, "02-B.tif", "B"}};
  std::ostringstream log;
  ShortStream shortStream(3);
  EXPECT_EQ(TivaneHost::WriteSeparationTiffs(shortStream, planes, mFolder, 72, log), 1);
  EXPECT_NE(log.str().find("ended after 3 of 4 lines"), std::string::npos) << log.str();
  EXPECT_TRUE(Files().empty());

  ShortStream full(4);
  EXPECT_EQ(TivaneHost::WriteSeparationTiffs(full, planes, mFolder, 72, log), 0);
  EXPECT_EQ(Files(), (std::set<std::string>{"01-A.tif", "02-B.tif"}));
  // Plane 1 of line 2 at x = 1: byte 2 x 1 + 1 of that line.
  TIFF* tiff = TIFFOpen((mFolder / "02-B.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 2, 0), 1);
  EXPECT_EQ(row[1], 23);
  TIFFClose(tiff);
}

void ExpectPngSize(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  // Some ink somewhere: not all white.
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), 255), static_cast<long>(pixels.size()));
}

TEST_F(HostRenderTest, TheSampleJobGivesOneReadableTiffPerSeparation) {
  const std::filesystem::path sample =
      std::filesystem::path(TestSupport::SourceDir()) / "tools/samples/sample.job";
  std::ostringstream log, progress;
  ASSERT_EQ(TivaneHost::RunRender(sample, mFolder, 50, log, progress), 0) << log.str();
  EXPECT_TRUE(progress.str().empty());  // 500 lines: no progress
  std::set<std::string> files = Files();
  ASSERT_EQ(files.size(), 13u) << log.str();
  ASSERT_EQ(files.count("preview.png"), 1u);
  ExpectPngSize(mFolder / "preview.png", 500, 500);
  files.erase("preview.png");
  EXPECT_EQ(*files.begin(), "01-Cyan.tif");
  int inked = 0;
  for (const std::string& name : files) {
    TIFF* tiff = TIFFOpen((mFolder / name).c_str(), "r");
    ASSERT_NE(tiff, nullptr) << name;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 9;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(width, 500u) << name;  // 254 mm at 50 ppi
    EXPECT_EQ(height, 500u) << name;
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    std::vector<uint8_t> row(width);
    bool any = false;
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1) << name << " line " << y;
      for (uint8_t b : row) any = any || b != 0;
    }
    inked += any ? 1 : 0;
    TIFFClose(tiff);
  }
  EXPECT_EQ(inked, 12);  // the sample's paints use every separation

  // Past 1,000 lines the render reports its progress.
  std::ostringstream again;
  ASSERT_EQ(TivaneHost::RunRender(sample, mFolder, 101.6, log, again), 0) << log.str();
  EXPECT_NE(again.str().find("render: 50%"), std::string::npos) << again.str();
  EXPECT_NE(again.str().find("render: 100%"), std::string::npos) << again.str();
}

// `density` prints per separation the mean of the bytes `render` writes into
// that separation's TIFF (the same area and pixel size).
TEST_F(HostRenderTest, DensityIsTheMeanOfTheRenderedSeparations) {
  const std::filesystem::path sample =
      std::filesystem::path(TestSupport::SourceDir()) / "tools/samples/sample.job";
  std::ostringstream log, progress, out;
  ASSERT_EQ(TivaneHost::RunRender(sample, mFolder, 20, log, progress, false), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunDensity(sample, 20, out, log), 0) << log.str();
  std::map<std::string, int> measured;
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("density ", 0), 0u) << line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.rfind(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    measured[line.substr(0, colon)] = std::stoi(line.substr(colon + 2));
  }
  std::set<std::string> files = Files();
  ASSERT_EQ(measured.size(), files.size()) << out.str();
  int inked = 0;
  for (const std::string& name : files) {
    TIFF* tiff = TIFFOpen((mFolder / name).c_str(), "r");
    ASSERT_NE(tiff, nullptr) << name;
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint8_t> row(width);
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
      for (uint8_t b : row) sum += b;
    }
    TIFFClose(tiff);
    // "NN-Name.tif"
    const std::string separation = name.substr(3, name.size() - 7);
    ASSERT_EQ(measured.count(separation), 1u) << separation << "\n" << out.str();
    EXPECT_EQ(measured[separation], static_cast<int>(sum / (uint64_t{width} * height))) << name;
    inked += measured[separation] > 0 ? 1 : 0;
  }
  EXPECT_GT(inked, 0);

  std::ostringstream missing;
  EXPECT_EQ(TivaneHost::RunDensity(mFolder / "none.job", 20, out, missing), 1);
  EXPECT_NE(missing.str().find("none.job cannot be opened"), std::string::npos) << missing.str();
}

// The TIFF's rows, every byte.
std::vector<uint8_t> TiffBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tiff, nullptr) << path;
  if (tiff == nullptr) return bytes;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  TIFFClose(tiff);
  return bytes;
}

// A job that places another at 0,0, ripped at oversampling 1, renders as
// the placed job itself; drawn from its preview it is no empty render.
TEST_F(HostRenderTest, ARippedPlacedJobRendersAsTheJob) {
  std::ostringstream log, progress;
  TivaneHost::SampleJobOptions sample;
  sample.paths = 6;
  sample.separations = 4;
  ASSERT_EQ(TivaneHost::RunMakeSample(mFolder / "art.job", sample, log), 0) << log.str();
  sample.paths = 0;
  ASSERT_EQ(TivaneHost::RunMakeSample(mFolder / "host.job", sample, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunPlace(mFolder / "host.job", mFolder / "art.job", 0, 0, 0, log), 0)
      << log.str();
  ASSERT_EQ(TivaneHost::RunRender(mFolder / "art.job", mFolder / "art", 20, log, progress, false),
            0)
      << log.str();
  ASSERT_EQ(
      TivaneHost::RunRender(mFolder / "host.job", mFolder / "rip", 20, log, progress, false, 1), 0)
      << log.str();
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mFolder / "art")) {
    const std::filesystem::path name = entry.path().filename();
    const std::vector<uint8_t> art = TiffBytes(entry.path());
    EXPECT_EQ(art, TiffBytes(mFolder / "rip" / name)) << name;
    compared += std::count_if(art.begin(), art.end(), [](uint8_t b) { return b != 0; }) > 0;
  }
  EXPECT_EQ(compared, 4);
}

// The tags and content lengths of the blocks of a job file.
std::vector<std::pair<int32_t, uint32_t>> BlocksOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const auto at = [&](std::size_t offset) {
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
           uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
  };
  std::vector<std::pair<int32_t, uint32_t>> blocks;
  std::size_t offset = 36;
  while (offset + 8 <= bytes.size() && at(offset) != 5) {
    blocks.emplace_back(static_cast<int32_t>(at(offset)), at(offset + 4));
    offset += 8 + at(offset + 4);
  }
  return blocks;
}

std::vector<uint8_t> ReadPng(const std::filesystem::path& path, uint32_t format, uint32_t& width,
                             uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

// The sum of the ink values of a one-sample TIFF (libtiff decodes it);
// values up to `floor` count as no ink.
double InkSum(const std::filesystem::path& path, uint32_t& width, uint32_t& height, int floor) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return -1;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  double sum = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) {
      TIFFClose(tiff);
      return -1;
    }
    for (uint32_t x = 0; x < width; ++x) sum += row[x] > floor ? row[x] : 0;
  }
  TIFFClose(tiff);
  return sum;
}

// The sample job saved with its previews: block 1, one block 11 per
// separation and block 25 of a job without station number; read back with
// `previews`, they agree with a render at the same resolution.
TEST_F(HostRenderTest, TheSavedPreviewsOfTheSampleJobAgreeWithItsRender) {
  const std::filesystem::path sample =
      std::filesystem::path(TestSupport::SourceDir()) / "tools/samples/sample.job";
  const std::filesystem::path saved = mFolder / "saved.job";
  const int resolution = 36;
  std::ostringstream log, progress;
  TivaneHost::PreviewSaveRequest request;
  request.resolution = resolution;
  request.separated = true;
  ASSERT_EQ(TivaneHost::RunOpenSave(sample, saved, 20, log, request), 0) << log.str();
  int composite = 0, separated = 0;
  uint32_t stations = 0;
  for (const auto& [tag, length] : BlocksOf(saved)) {
    composite += tag == 1;
    separated += tag == 11;
    if (tag == 25) stations = length;
  }
  EXPECT_EQ(composite, 1);
  EXPECT_EQ(separated, 12);
  EXPECT_EQ(stations, 28u);
  // The platform preview beside it, the coverage as alpha.
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> platform =
      ReadPng(saved.string() + ".png", PNG_FORMAT_RGBA, width, height);
  ASSERT_FALSE(platform.empty());
  EXPECT_NE(std::count(platform.begin(), platform.end(), 0), 0);

  ASSERT_EQ(TivaneHost::RunPreviews(saved, mFolder / "previews", log, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunRender(sample, mFolder / "render", resolution, log, progress), 0)
      << log.str();

  // Where the visible area lies in the render of the border.
  jobstr* job = jobnew(false);
  ASSERT_EQ(TivaneHost::OpenJobFile(job, sample), 0);
  QorSys::tn_rectangle<int> border{}, visible{};
  borrec(job, border);
  measureallvis(jobGetSpahan(job), visible);
  const double borderV = double(border.bottom) - border.top;
  const double borderH = double(border.right) - border.left;
  const double visibleV = double(visible.bottom) - visible.top;
  const double visibleH = double(visible.right) - visible.left;
  uint32_t pw = 0, ph = 0, rw = 0, rh = 0;
  const std::vector<uint8_t> preview =
      ReadPng(mFolder / "previews" / "preview.png", PNG_FORMAT_RGB, pw, ph);
  const std::vector<uint8_t> rendered =
      ReadPng(mFolder / "render" / "preview.png", PNG_FORMAT_RGB, rw, rh);
  ASSERT_FALSE(preview.empty());
  ASSERT_FALSE(rendered.empty());
  long differing = 0;
  for (uint32_t y = 0; y < ph; ++y) {
    for (uint32_t x = 0; x < pw; ++x) {
      // The render pixel under the preview pixel's centre.
      const long ry =
          long(std::floor((visible.top + (y + 0.5) * visibleV / ph - border.top) * rh / borderV));
      const long rx =
          long(std::floor((visible.left + (x + 0.5) * visibleH / pw - border.left) * rw / borderH));
      if (ry < 0 || rx < 0 || ry >= long(rh) || rx >= long(rw)) continue;
      const uint8_t* a = &preview[3 * (size_t(y) * pw + x)];
      const uint8_t* b = &rendered[3 * (size_t(ry) * rw + size_t(rx))];
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(a[c]) - int(b[c])) > 25) {
          ++differing;
          break;
        }
      }
    }
  }
  EXPECT_LT(double(differing) / (double(pw) * ph), 0.03) << differing;

  // Each separation's ink over the border's area, each pixel weighted by the
  // area it covers, within 0.5 points: the render (rip options) and the
  // preview (preview options) set the edge pixels of a square differently,
  // each of the sample's squares comes out a row and a column smaller in
  // the preview (some 0.3 points over the sample).
  for (const auto& entry : std::filesystem::directory_iterator(mFolder / "render")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".tif") continue;
    uint32_t sw = 0, sh = 0, tw = 0, th = 0;
    // A saved preview marks painted pixels of no ink with 1 (the minimum
    // ink), which is no ink; the render's 1 is too little to tell apart.
    const double saved_ink = InkSum(mFolder / "previews" / name, sw, sh, 1);
    const double render_ink = InkSum(entry.path(), tw, th, 1);
    ASSERT_GE(saved_ink, 0) << name;
    ASSERT_GE(render_ink, 0) << name;
    const double savedArea = visibleV / sh * visibleH / sw;
    const double renderArea = borderV / th * borderH / tw;
    const double points = std::abs(saved_ink * savedArea - render_ink * renderArea) /
                          (borderV * borderH * 255.0) * 100.0;
    EXPECT_LT(points, 0.5) << name;
  }
}

}  // namespace
