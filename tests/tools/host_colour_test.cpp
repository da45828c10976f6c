// The sample host's convert-colours on the sample job with a placed CMYK
// TIFF, from Ghostscript's default CMYK profile to its PostScript CMYK
// profile, checked after reopening against Little CMS: every paint, the
// converted picture against tificc, spot-only paints and (on request) pure
// blacks kept; the other-colour modes; profiles that cannot be used, named
// with the reason; and, over jobs with marks by mode, strokes of compounds
// nested in groups kept and the registration colour on every plate.
#include "tools/host_colour.h"
#include "tools/host_jobs.h"
#include "tools/host_pictures.h"

#include "tests/support/test_paths.h"
#include "tests/support/tiny_pdf.h"
#include "tests/tools/host_process.h"
#include "tests/tools/render_plates.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kPressCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
constexpr uint16_t kUnpainted = 0xFF00;
constexpr int kFull = 25600;

// A CMYK TIFF of the given size whose pixels run through the whole range.
void WriteCmykTiff(const std::filesystem::path& path, int width, int height) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &row[static_cast<size_t>(x) * 4];
      pixel[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      pixel[1] = static_cast<uint8_t>(y * 255 / (height - 1));
      pixel[2] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      pixel[3] = static_cast<uint8_t>((x + y) % 4 * 60);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tiff);
}

// The samples of a TIFF, row after row, and its samples per pixel.
std::vector<uint8_t> TiffSamples(const std::filesystem::path& path, int& samples) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {};
  uint32_t width = 0, height = 0;
  uint16_t perPixel = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  samples = perPixel;
  std::vector<uint8_t> pixels(static_cast<size_t>(TIFFScanlineSize(tiff)) * height);
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, pixels.data() + static_cast<size_t>(y) * TIFFScanlineSize(tiff), y,
                         0) < 0) {
      pixels.clear();
      break;
    }
  }
  TIFFClose(tiff);
  return pixels;
}

// Little CMS's own 8-bit CMYK transform between the two profiles, perceptual.
class LittleCms {
 public:
  LittleCms() {
    mFrom = cmsOpenProfileFromFile(kDefaultCmyk, "r");
    mTo = cmsOpenProfileFromFile(kPressCmyk, "r");
    mTransform = cmsCreateTransform(mFrom, TYPE_CMYK_8, mTo, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  }
  ~LittleCms() {
    cmsDeleteTransform(mTransform);
    cmsCloseProfile(mFrom);
    cmsCloseProfile(mTo);
  }
  LittleCms(const LittleCms&) = delete;
  LittleCms& operator=(const LittleCms&) = delete;
  std::array<uint8_t, 4> operator()(std::array<uint8_t, 4> pixel) const {
    cmsDoTransform(mTransform, pixel.data(), pixel.data(), 1);
    return pixel;
  }

 private:
  cmsHPROFILE mFrom;
  cmsHPROFILE mTo;
  cmsHTRANSFORM mTransform;
};

// The visible (not hidden) objects of a job that carry a paint, in tree order.
std::vector<const QorDB::Object*> VisibleObjects(const jobstr* job) {
  std::vector<const QorDB::Object*> objects;
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (object->isLayer() || object->isList()) return;
    if (object->hasProperties(QorDB::kPropDeleted, true)) return;
    objects.push_back(object);
  });
  return objects;
}

class HostColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_host_colour_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
    mIn = mFolder / "in.job";
    std::filesystem::copy_file(
        std::filesystem::path(TestSupport::SourceDir()) / "tools" / "samples" / "sample.job", mIn);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }

  jobstr* Open(const std::filesystem::path& path) {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    if (job) {
      EXPECT_EQ(TivaneHost::OpenJobFile(job, path), 0) << path;
    }
    return job;
  }

  // The files the conversion wrote beside OUT.
  std::vector<std::filesystem::path> ConvertedPictures() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
      if (entry.path().extension() == ".tif" &&
          entry.path().stem().string().find("_CM") != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
  std::filesystem::path mIn;
};

// 16-bit separation value to 8 bits and back, as the converter scales them.
uint8_t To8(uint16_t value) {
  if (value == kUnpainted) return 0;  // enters the link as 0
  return static_cast<uint8_t>(std::min<int>(value, kFull) * 255 / kFull);
}
int To16(int value) { return value * kFull / 255; }

TEST_F(HostColourTest, ConvertsPaintsAndPicturesKeepingSpotOnlyPaints) {
  const auto picture = mFolder / "photo.tif";
  WriteCmykTiff(picture, 40, 24);
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunPlace(mIn, picture, 0, 10.0, 10.0, log), 0) << log.str();
  const auto out = mFolder / "out.job";
  TivaneHost::ConvertColoursOptions options;
  options.from = kDefaultCmyk;
  options.to = kPressCmyk;
  ASSERT_EQ(TivaneHost::RunConvertColours(mIn, out, options, log), 0) << log.str();
  EXPECT_NE(log.str().find("pictures converted: 1\n"), std::string::npos) << log.str();

  // The converted picture beside OUT equals tificc with the same profiles
  // and intent.
  const std::vector<std::filesystem::path> converted = ConvertedPictures();
  ASSERT_EQ(converted.size(), 1U) << log.str();
  const auto reference = mFolder / "reference.tif";
  const std::string command = std::string("tificc -n -t0 -i") + kDefaultCmyk + " -o" + kPressCmyk +
                              " " + picture.string() + " " + reference.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int ours = 0;
  int theirs = 0;
  const std::vector<uint8_t> pixels = TiffSamples(converted.front(), ours);
  const std::vector<uint8_t> expected = TiffSamples(reference, theirs);
  ASSERT_EQ(ours, 4);
  ASSERT_EQ(theirs, 4);
  ASSERT_EQ(pixels.size(), expected.size());
  int differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_NEAR(pixels[i], expected[i], 1) << "sample " << i;
    differing += pixels[i] != expected[i] ? 1 : 0;
  }
  RecordProperty("samples differing by one from tificc", differing);

  // After reopening: each visible object of OUT stands where its original
  // stood; flat paints are Little CMS's transform of the original values,
  // spot values unchanged; spot-only paints are the original values.
  jobstr* before = Open(mIn);
  jobstr* after = Open(out);
  ASSERT_TRUE(before && after);
  // The reopened job maps the converted file.
  const TivaneHost::MapUsage maps = TivaneHost::CountMapUsage(after);
  EXPECT_EQ(maps.externalMaps, 1);
  EXPECT_EQ(maps.pictureFiles, std::vector<std::filesystem::path>{converted.front()});
  const auto originals = VisibleObjects(before);
  const auto results = VisibleObjects(after);
  ASSERT_EQ(originals.size(), results.size());
  std::array<int, 4> process{};
  for (int i = 0; i < 4; ++i) process[static_cast<size_t>(i)] = sepgetcmyk(after, i);
  const LittleCms lcms;
  int flats = 0;
  int spotOnly = 0;
  int pictures = 0;
  for (size_t o = 0; o < originals.size(); ++o) {
    const paityp* old = paipoi(before, originals[o]->getPaint());
    const paityp* now = paipoi(after, results[o]->getPaint());
    ASSERT_TRUE(old && now) << o;
    if (old->fla == kPaintPlaced) {
      EXPECT_EQ(now->fla, kPaintMapped) << "the picture is replaced by its converted map";
      ++pictures;
      continue;
    }
    if (old->fla != kPaintFlat) continue;
    ASSERT_EQ(now->fla, kPaintFlat) << o;
    const uint16_t* in = colsep16(before, old->col);
    const uint16_t* got = colsep16(after, now->col);
    ASSERT_TRUE(in && got);
    const bool paintsProcess = std::any_of(process.begin(), process.end(),
                                           [&](int slot) { return in[slot] != kUnpainted; });
    if (!paintsProcess) {
      ++spotOnly;
      for (int slot = 0; slot < 64; ++slot) EXPECT_EQ(got[slot], in[slot]) << o << " slot " << slot;
      continue;
    }
    ++flats;
    std::array<uint8_t, 4> pixel{};
    for (size_t i = 0; i < 4; ++i) pixel[i] = To8(in[process[i]]);
    const std::array<uint8_t, 4> want = lcms(pixel);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[process[i]], To16(want[i]), To16(1)) << o << " ink " << i;
    }
    for (int slot = 0; slot < 64; ++slot) {
      if (std::find(process.begin(), process.end(), slot) == process.end()) {
        EXPECT_EQ(got[slot], in[slot]) << o << " spot slot " << slot;
      }
    }
  }
  EXPECT_EQ(pictures, 1);
  EXPECT_GT(flats, 0);
  EXPECT_GT(spotOnly, 0) << "the sample job has spot-only paints";
}

// --pictures none leaves the picture as it is; --keep-black keeps 100 %
// black alone and converts every other colour.
TEST_F(HostColourTest, PicturesNoneAndKeepBlack) {
  const auto picture = mFolder / "photo.tif";
  WriteCmykTiff(picture, 8, 8);
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunPlace(mIn, picture, 0, 10.0, 10.0, log), 0) << log.str();
  {
    // A solid black and a black tint beside the sample's paints.
    jobstr* job = Open(mIn);
    ASSERT_NE(job, nullptr);
    QorDB::Layer* layer = laynew(job, "Blacks", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const int value : {kFull, 10240}) {
      std::array<uint16_t, 64> values{};
      values[static_cast<size_t>(sepgetcmyk(job, 3))] = static_cast<uint16_t>(value);
      QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
      path->setPaint(painewflat16(job, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
      QorDB::objins(layer, path);
    }
    ASSERT_EQ(TivaneHost::SaveJobFile(job, mIn, 0), 0);
    jobClose(job);
  }
  const auto out = mFolder / "out.job";
  TivaneHost::ConvertColoursOptions options;
  options.from = kDefaultCmyk;
  options.to = kPressCmyk;
  options.pictures = false;
  options.keepBlack = true;
  ASSERT_EQ(TivaneHost::RunConvertColours(mIn, out, options, log), 0) << log.str();
  EXPECT_NE(log.str().find("pictures converted: 0\n"), std::string::npos) << log.str();
  EXPECT_TRUE(ConvertedPictures().empty());

  jobstr* before = Open(mIn);
  jobstr* after = Open(out);
  ASSERT_TRUE(before && after);
  const auto originals = VisibleObjects(before);
  const auto results = VisibleObjects(after);
  ASSERT_EQ(originals.size(), results.size());
  const int black = sepgetcmyk(after, 3);
  int solids = 0;
  int tints = 0;
  for (size_t o = 0; o < originals.size(); ++o) {
    const paityp* old = paipoi(before, originals[o]->getPaint());
    const paityp* now = paipoi(after, results[o]->getPaint());
    ASSERT_TRUE(old && now) << o;
    if (old->fla == kPaintPlaced) {
      EXPECT_EQ(now->fla, kPaintPlaced) << "pictures stay as they are";
      continue;
    }
    if (old->fla != kPaintFlat) continue;
    const uint16_t* in = colsep16(before, old->col);
    const uint16_t* got = colsep16(after, now->col);
    bool solidBlack = in[black] == kFull;
    for (int i = 0; i < 3; ++i) {
      const uint16_t v = in[sepgetcmyk(before, i)];
      solidBlack = solidBlack && (v == 0 || v == kUnpainted);
    }
    bool blackTint = in[black] == 10240;
    for (int i = 0; i < 3; ++i) blackTint = blackTint && in[sepgetcmyk(before, i)] == 0;
    if (blackTint) {
      ++tints;
      EXPECT_NE(got[black], in[black]) << "a black tint converts";
    }
    if (!solidBlack) continue;
    ++solids;
    for (int slot = 0; slot < 64; ++slot) EXPECT_EQ(got[slot], in[slot]) << o << " slot " << slot;
  }
  EXPECT_GE(solids, 1);
  EXPECT_GE(tints, 1);
}

// A profile that cannot be used is named with the reason; OUT is not written.
TEST_F(HostColourTest, UnusableProfilesAreNamedWithTheReason) {
  const auto truncated = mFolder / "truncated.icc";
  {
    std::ifstream in(kDefaultCmyk, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), 300);
  }
  const auto garbage = mFolder / "garbage.icc";
  std::ofstream(garbage, std::ios::binary) << std::string(2000, 'x');
  struct Case {
    std::filesystem::path from;
    std::filesystem::path to;
    std::string said;
  };
  const Case cases[] = {
      {mFolder / "missing.icc", kPressCmyk,
       "--from \"" + (mFolder / "missing.icc").string() + "\": not found"},
      {kDefaultCmyk, truncated, "--to \"" + truncated.string() + "\": cut short (300 of "},
      {garbage, kPressCmyk, "--from \"" + garbage.string() + "\": not an ICC profile"},
      {kDefaultCmyk, "/usr/share/color/icc/colord/sRGB.icc",
       "--to \"/usr/share/color/icc/colord/sRGB.icc\": not CMYK (RGB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const auto out = mFolder / "out.job";
    TivaneHost::ConvertColoursOptions options;
    options.from = c.from;
    options.to = c.to;
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunConvertColours(mIn, out, options, log), 1);
    EXPECT_NE(log.str().find("no CMYK link from "), std::string::npos) << log.str();
    EXPECT_NE(log.str().find(c.said), std::string::npos) << log.str();
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The other-colour modes, with black and single inks converted: every
// colour of several inks converts (convert), those whose inks are all 0 or
// 100 % stay (keep-solid), all stay (keep); a single-ink tint converts in
// every mode and the registration colour in none.
TEST_F(HostColourTest, OtherColourModesKeepWhatTheyName) {
  struct Colour {
    const char* name;
    std::vector<std::pair<int, int>> inks;  // process index, percent x 256
  };
  const Colour colours[] = {
      {"solid red", {{1, kFull}, {2, kFull}}},
      {"tinted red", {{1, 10240}, {2, 15360}}},
      {"cyan tint", {{0, 10240}}},
      {"registration", {}},
  };
  {
    jobstr* job = Open(mIn);
    ASSERT_NE(job, nullptr);
    QorDB::Layer* layer = laynew(job, "Colours", 0, nullptr);
    ASSERT_NE(layer, nullptr);
    for (const Colour& colour : colours) {
      std::array<uint16_t, 64> values{};
      for (const auto& [index, value] : colour.inks) {
        values[static_cast<size_t>(sepgetcmyk(job, index))] = static_cast<uint16_t>(value);
      }
      QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
      path->setPaint(colour.inks.empty() ? uint16_t{1}
                                         : painewflat16(job, 0, values.data(), kOpaque, Normal,
                                                        kNoSoftMask, 0, false));
      QorDB::objins(layer, path);
    }
    ASSERT_EQ(TivaneHost::SaveJobFile(job, mIn, 0), 0);
    jobClose(job);
  }
  // Whether each colour converts, by mode.
  const std::pair<int, std::array<bool, 4>> modes[] = {
      {0, {true, true, true, false}},
      {1, {false, true, true, false}},
      {2, {false, false, true, false}},
  };
  for (const auto& [mode, converts] : modes) {
    SCOPED_TRACE(TivaneHost::kOtherColourModes[mode]);
    const auto out = mFolder / ("out-" + std::to_string(mode) + ".job");
    TivaneHost::ConvertColoursOptions options;
    options.from = kDefaultCmyk;
    options.to = kPressCmyk;
    options.pictures = false;
    options.otherColours = mode;
    std::ostringstream log;
    ASSERT_EQ(TivaneHost::RunConvertColours(mIn, out, options, log), 0) << log.str();
    jobstr* before = Open(mIn);
    jobstr* after = Open(out);
    ASSERT_TRUE(before && after);
    const auto originals = VisibleObjects(before);
    const auto results = VisibleObjects(after);
    ASSERT_EQ(originals.size(), results.size());
    ASSERT_GE(originals.size(), std::size(colours));
    // The colours' paths are the last objects of the tree.
    const size_t first = originals.size() - std::size(colours);
    for (size_t c = 0; c < std::size(colours); ++c) {
      SCOPED_TRACE(colours[c].name);
      const paityp* old = paipoi(before, originals[first + c]->getPaint());
      const paityp* now = paipoi(after, results[first + c]->getPaint());
      ASSERT_TRUE(old && now);
      ASSERT_EQ(now->fla, kPaintFlat);
      EXPECT_EQ(now->reg != 0, old->reg != 0);
      const uint16_t* in = colsep16(before, old->col);
      const uint16_t* got = colsep16(after, now->col);
      bool same = true;
      for (int slot = 0; slot < 64; ++slot) same = same && in[slot] == got[slot];
      EXPECT_EQ(!same, converts[c]);
    }
    jobClose(after);
    jobClose(before);
  }
}

// The jobs of the conversion table, made with the host's own commands into
// "in.job": a sample of six inks (two of them spots) with registration
// targets, crop marks and the marks' text line, every path stroked.
struct MarkedJob {
  const char* name;
  std::vector<std::vector<std::string>> make;
};

const MarkedJob kMarkedJobs[] = {
    // The marks in the registration colour: compounds of the targets nested
    // in the marks' groups. The marks lie round the border, which is what
    // `render` draws: moved by 9 mm, a target and crop marks lie inside.
    {"RegistrationMarks",
     {{"make-sample", "s.job", "--paths", "2", "--separations", "6", "--paint", "flat"},
      {"marks", "s.job", "m.job", "--crop"},
      {"transform", "m.job", "t.job", "--move", "9000,9000"},
      {"stroke", "t.job", "in.job", "--width", "200"}}},
    // A copy of the marks per ink: the targets' compounds, nested in groups,
    // in process inks that every mode converts.
    {"SeparatedMarks",
     {{"make-sample", "s.job", "--paths", "2", "--separations", "6", "--paint", "flat"},
      {"marks", "s.job", "m.job", "--crop"},
      {"separate", "m.job", "p.job"},
      {"stroke", "p.job", "in.job", "--width", "200"}}},
};

void PrintTo(const MarkedJob& job, std::ostream* out) { *out << job.name; }

class HostConversionTableTest
    : public ::testing::TestWithParam<std::tuple<MarkedJob, const char*>> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane-conversion-table-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }

  // Runs the host in the test's folder; the run must end with 0.
  std::string Run(const std::vector<std::string>& args) {
    const HostProcess::RunResult result =
        HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
    EXPECT_EQ(result.status, 0) << HostProcess::Told(result) << "\n" << result.log;
    return result.log;
  }
  std::string File(const std::string& name) const { return (mFolder / name).string(); }

  // What `tree` prints after its first line, paint numbers and the marks'
  // text line (which names the file and the time of the save) left out.
  std::string Tree(const std::string& job) {
    std::string tree = Run({"tree", File(job)});
    tree.erase(0, tree.find('\n', tree.find("tree of ")) + 1);
    static const std::regex kPaint("paint [0-9]+");
    static const std::regex kText("text \"[^\"]*\"");
    return std::regex_replace(std::regex_replace(tree, kPaint, "paint P"), kText, "text T");
  }
  int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++count;
    }
    return count;
  }
  // The pixels (row x 10000 + column) that carry full ink on every plate
  // of a render: where the registration colour prints.
  std::vector<int> OnEveryPlate(const std::string& job, const std::string& folder) {
    Run({"render", File(job), File(folder), "--resolution", "100", "--no-preview"});
    const TestSupport::InkPlates plates = TestSupport::ReadRenderPlates(mFolder / folder);
    EXPECT_EQ(plates.size(), 6U) << job;
    std::vector<int> full;
    if (plates.empty()) return full;
    const TestSupport::InkPlane& first = plates.begin()->second;
    for (size_t y = 0; y < first.size(); ++y) {
      for (size_t x = 0; x < first[y].size(); ++x) {
        const bool everywhere = std::all_of(plates.begin(), plates.end(), [&](const auto& plate) {
          return y < plate.second.size() && x < plate.second[y].size() && plate.second[y][x] == 255;
        });
        if (everywhere) full.push_back(static_cast<int>(y * 10000 + x));
      }
    }
    return full;
  }

  std::filesystem::path mFolder;
};

// A conversion in each other-colour mode keeps every stroke a stroke of its
// path (the strokes of the targets' compounds nested in the marks' groups
// too): the tree but its paints, the strokes `select` finds and the strokes
// `stroke-info` writes are those of IN; and the registration colour stays
// the registration colour, full on every plate, Black and spots included,
// exactly where it printed before.
TEST_P(HostConversionTableTest, StrokesAndRegistrationStay) {
  const auto& [job, mode] = GetParam();
  for (std::vector<std::string> args : job.make) {
    for (std::string& arg : args) {
      if (arg.ends_with(".job")) arg = File(arg);
    }
    Run(args);
  }
  Run({"convert-colours", File("in.job"), File("out.job"), "--from", kDefaultCmyk, "--to",
       kPressCmyk, "--pictures", "none", "--other-colours", mode});

  const std::string before = Tree("in.job");
  ASSERT_GT(Count(before, "creator 0x1050100"), 20) << before;
  EXPECT_EQ(Tree("out.job"), before);
  const auto selected = [this](const std::string& name) {
    const std::string log = Run({"select", File(name), "strokes"});
    return log.substr(log.find("strokes:"));
  };
  EXPECT_EQ(selected("out.job"), selected("in.job"));
  Run({"stroke-info", File("in.job"), File("in.ps")});
  Run({"stroke-info", File("out.job"), File("out.ps")});
  EXPECT_EQ(HostProcess::ReadBytes(mFolder / "out.ps"), HostProcess::ReadBytes(mFolder / "in.ps"));

  const std::vector<int> registered = OnEveryPlate("in.job", "before");
  if (std::string(job.name) == "RegistrationMarks") {
    EXPECT_GT(registered.size(), 100U) << "the marks print on every plate";
  }
  EXPECT_EQ(OnEveryPlate("out.job", "after"), registered);
}

INSTANTIATE_TEST_SUITE_P(JobsAndModes, HostConversionTableTest,
                         ::testing::Combine(::testing::ValuesIn(kMarkedJobs),
                                            ::testing::ValuesIn(TivaneHost::kOtherColourModes)),
                         [](const auto& info) {
                           std::string mode = std::get<1>(info.param);
                           mode.erase(std::remove(mode.begin(), mode.end(), '-'), mode.end());
                           return std::string(std::get<0>(info.param).name) + "_" + mode;
                         });

// Marks made on an empty job of the right size (a blank PDF page repeated
// once, a job without inks) to be pasted into other jobs: they are in the
// registration colour, so pasted into a job of the process inks and into one
// of six inks they print with full ink on every plate, and plate mounting
// finds them on every separation.
class HostInklessMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane-inkless-marks-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }

  HostProcess::RunResult Host(const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mFolder, mFolder, mFolder / "run.log", {});
  }
  std::string Run(const std::vector<std::string>& args) {
    const HostProcess::RunResult result = Host(args);
    EXPECT_EQ(result.status, 0) << HostProcess::Told(result) << "\n" << result.log;
    return result.log;
  }
  std::string File(const std::string& name) const { return (mFolder / name).string(); }

  // The pixels that carry full ink on every one of the `inks` plates of a
  // render.
  int FullOnEveryPlate(const std::string& job, const std::string& folder, size_t inks) {
    Run({"render", File(job), File(folder), "--resolution", "100", "--no-preview"});
    const TestSupport::InkPlates plates = TestSupport::ReadRenderPlates(mFolder / folder);
    EXPECT_EQ(plates.size(), inks) << job;
    if (plates.empty()) return 0;
    int full = 0;
    const TestSupport::InkPlane& first = plates.begin()->second;
    for (size_t y = 0; y < first.size(); ++y) {
      for (size_t x = 0; x < first[y].size(); ++x) {
        full += std::all_of(plates.begin(), plates.end(), [&](const auto& plate) {
          return y < plate.second.size() && x < plate.second[y].size() && plate.second[y][x] == 255;
        });
      }
    }
    return full;
  }

  std::filesystem::path mFolder;
};

TEST_F(HostInklessMarksTest, PastedMarksPrintOnEveryPlateAndAreMounted) {
  std::ofstream(mFolder / "blank.pdf", std::ios::binary)
      << TestSupport::AssemblePdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
              "<< /Length 0 >>\nstream\n\nendstream"});
  Run({"repeat", File("blank.pdf"), File("e.job"), "--rows", "1", "--columns", "1"});
  EXPECT_NE(Run({"marks", File("e.job"), File("em.job"), "--crop"}).find("4 targets"),
            std::string::npos);
  for (const int inks : {4, 6}) {
    SCOPED_TRACE(std::to_string(inks) + " inks");
    const std::string n = std::to_string(inks);
    // A path in each ink: mounting goes through the separations in use.
    Run({"make-sample", File("c" + n + ".job"), "--paths", n, "--separations", n, "--paint",
         "flat"});
    const int before = FullOnEveryPlate("c" + n + ".job", "before" + n, static_cast<size_t>(inks));
    Run({"paste", File("em.job"), File("c" + n + ".job"), File("p" + n + ".job")});
    const int after = FullOnEveryPlate("p" + n + ".job", "after" + n, static_cast<size_t>(inks));
    EXPECT_GT(after, before + 100) << "the pasted marks print on every plate";
    const HostProcess::RunResult mounted = Host({"mounting", File("p" + n + ".job"),
                                                 File("m" + n + ".job"), "--macro",
                                                 File("m" + n + ".dhm")});
    EXPECT_EQ(mounted.status, 0) << mounted.log;
    EXPECT_EQ(mounted.log.find("No objects found?"), std::string::npos) << mounted.log;
    int separations = 0;
    for (size_t at = mounted.log.find("separation "); at != std::string::npos;
         at = mounted.log.find("separation ", at + 1)) {
      ++separations;
    }
    EXPECT_EQ(separations, inks) << mounted.log;
  }
}

}  // namespace
