// `tivane_host rip` of jobs holding one placed picture, run as the user runs
// it. The ripper reads grey and CMYK pictures only: an RGB or palette TIFF,
// an RGB JPEG or PSD fails the rip, named with its colours and the way to
// process inks, and both ways named really rip; inside a placed job it
// fails `render --rip-placed` and `gravure` too, which rip placed jobs,
// named with the job that places it; so does a picture of several inks. A
// CMYK picture inside a placed job prints from its pixels in `rip`; the
// placed-job rip of the other two draws it from its screen preview only,
// which a warning names with the way. A CMYK TIFF's fifth channel,
// a named ink (InkNames) or an alpha channel (ExtraSamples), is left out of
// the placed rip: a warning names the picture and the channel, and the rip
// still ends with 0. Mapped with map-pictures, the picture prints both: the
// alpha channel cuts the picture, and the spot plate follows the fifth
// sample as such files store it (255 minus the ink, as Photoshop writes
// spot channels).
#include "tests/support/cmyk_tiff.h"
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
// The test files of the target are compiled as one: names of their own.
namespace rip_placed_pictures {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;
using Args = std::vector<std::string>;

constexpr int kWidth = 60;
constexpr int kHeight = 40;
constexpr const char* kSpotName = "PANTONE 185 C";

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The CMYK picture with a fifth sample: cyan 100 % on the left half, the
// fifth sample a ramp across and down, so that a plate that follows it, its
// complement or another place of it tells apart.
uint8_t Sample(int x, int y, int channel) {
  if (channel == 0) return x < kWidth / 2 ? 255 : 0;
  if (channel == 4) return static_cast<uint8_t>(std::min(255, x * 4 + y * 2));
  return 0;
}

// The alpha picture: cyan 100 % all over, opaque on the top half only.
uint8_t AlphaSample(int x, int y, int channel) {
  (void)x;
  if (channel == 0) return 255;
  if (channel == 4) return y < kHeight / 2 ? 255 : 0;
  return 0;
}

// An 8-bit one-sample plate as the rip writes it: ink, 0 where nothing
// paints.
struct Plate {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  int At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

Plate ReadPlate(const fs::path& path) {
  Plate plate;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return plate;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height && row.size() >= width; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    plate.ink.insert(plate.ink.end(), row.begin(), row.begin() + width);
  }
  TIFFClose(tiff);
  if (plate.ink.size() == size_t{width} * height) {
    plate.width = static_cast<int>(width);
    plate.height = static_cast<int>(height);
  }
  return plate;
}

// The plate of a folder whose name ends with "-NAME.tif".
fs::path PlateOf(const fs::path& folder, const std::string& name) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    const std::string tail = "-" + name + ".tif";
    if (file.size() > tail.size() && file.ends_with(tail)) return entry.path();
  }
  return {};
}

// The first painted pixel (x, y) of a plate: the picture's corner.
bool FirstPainted(const Plate& plate, int& left, int& top) {
  for (int y = 0; y < plate.height; ++y) {
    for (int x = 0; x < plate.width; ++x) {
      if (plate.At(x, y) == 0) continue;
      left = x;
      top = y;
      for (int k = x - 1; k >= 0 && plate.At(k, y) != 0; --k) left = k;
      return true;
    }
  }
  return false;
}

class HostRipPlacedPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_rip_placed_pictures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "TMP");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // JOB: the sample's four process inks and `picture` placed on it.
  void PlaceInJob(const std::string& picture, const std::string& job) {
    for (const Args& args : {Args{"make-sample", At(job), "--paths", "0", "--separations", "4"},
                             Args{"place", At(job), At(picture), "--at", "10,10"}}) {
      const RunResult run = Host(args);
      ASSERT_EQ(run.status, 0) << Told(run);
    }
  }

  // The rip of JOB at the pictures' 72 ppi into FOLDER.
  RunResult Rip(const std::string& job, const std::string& folder) {
    return Host({"rip", At(job), At(folder), "--resolution", "72"});
  }

  fs::path mRoot;
};

bool WriteExtraTiff(const fs::path& path, TestSupport::CmykTiffExtra::Kind kind) {
  TestSupport::CmykTiffExtra extra;
  extra.kind = kind;
  extra.inkName = kSpotName;
  return kind == TestSupport::CmykTiffExtra::kAlpha
             ? TestSupport::WriteCmykTiff(path.string(), kWidth, kHeight, 72, AlphaSample, extra)
             : TestSupport::WriteCmykTiff(path.string(), kWidth, kHeight, 72, Sample, extra);
}

// ImageMagick's red picture (an RGB image) in the format of `path`'s
// extension, or of two colours in a palette.
bool WriteByImageMagick(const fs::path& path, const std::string& how) {
  return Shell("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " " +
               how + " -depth 8 -density 72 -units PixelsPerInch '" + path.string() + "'");
}

TEST_F(HostRipPlacedPicturesTest, EachPictureTheRipLeavesOutIsNamedWithWhy) {
  const std::string unrippable = ": an RGB or palette picture: the rip reads only grey and CMYK "
                                 "pictures";
  const std::string wayOut =
      "tivane_host: give the picture process inks: save it in CMYK under its name (the job "
      "reads it again when it opens), or run convert-colours on the job with one CMYK profile "
      "as --from and --to";
  // The RGB picture placed in inner.job, which the job places: the rip
  // names the job that places it, which is the one to mend, and the way
  // places its converted copy in its stead.
  const std::string inner = At("inner.job");
  const std::string severalInks =
      ": a picture of several inks: the rip reads only grey and CMYK pictures";
  // Inside a placed job the mapped copy is placed in the job's stead.
  const std::string inksWayOut = "tivane_host: map-pictures maps the picture into the placed job " +
                                 inner + " to print each of its inks on its own plate "
                                 "(map-pictures " + inner + " OUT); then place or repeat OUT in " +
                                 inner + "'s stead";
  // `render --rip-placed` and `gravure` rip a placed job's pictures plate
  // by plate only once they are mapped, as their way out does.
  const std::string mappedWayOut =
      "tivane_host: give the picture process inks and map it: save it in CMYK under its name "
      "(the placed job " + inner + " reads it again when it opens) and map it with "
      "map-pictures (map-pictures " + inner + " OUT), or run convert-colours on the placed "
      "job " + inner + " with one CMYK profile as --from and --to, which maps CMYK copies of "
      "its pictures (written beside its OUT) into the job it saves and converts its process "
      "colours too; then place or repeat OUT in " + inner + "'s stead";
  const std::string cmykWayOut =
      "placed picture " + inner + ": it holds the grey or CMYK picture " + At("nested-cmyk.tif") +
      ", which --rip-placed and the plate exports do not rip: it is ";
  const std::string cmykMapped = "; map-pictures maps it into the placed job " + inner +
                                 " to print its own plates (map-pictures " + inner +
                                 " OUT); then place or repeat OUT in " + inner + "'s stead";
  const std::string nestedWayOut =
      "tivane_host: give the picture process inks: save it in CMYK under its name (the placed "
      "job " + inner + " reads it again when it opens), or run convert-colours on the placed "
      "job " + inner + " with one CMYK profile as --from and --to, which maps CMYK copies of its "
      "pictures (written beside its OUT) into the job it saves and converts its process colours "
      "too, and place or repeat OUT in " + inner + "'s stead";
  struct Case {
    const char* file;
    std::function<bool(const fs::path&)> make;
    bool rips;
    // What stderr says: the first text right after the picture's path.
    std::vector<std::string> said;
    // The picture is placed in inner.job, which the job places.
    bool nested = false;
    // Then what `render --rip-placed` and `gravure` say: the refusal's
    // words and way, or (with `placedRefused` false) a warning's.
    std::vector<std::string> placedSaid = {};
    bool placedRefused = true;
  };
  const Case cases[] = {
      {"rgb.tif",
       [](const fs::path& p) { return WriteByImageMagick(p, "xc:'rgb(255,0,0)' -type TrueColor"); },
       false,
       {unrippable, wayOut}},
      {"palette.tif",
       [](const fs::path& p) {
         return WriteByImageMagick(p, "xc:red xc:blue -append -resize " + std::to_string(kWidth) +
                                          "x" + std::to_string(kHeight) + "! -type Palette");
       },
       false,
       {unrippable, wayOut}},
      {"rgb.jpg", [](const fs::path& p) { return WriteByImageMagick(p, "xc:'rgb(255,0,0)'"); },
       false,
       {unrippable, wayOut}},
      {"nested-rgb.tif",
       [](const fs::path& p) { return WriteByImageMagick(p, "xc:'rgb(255,0,0)' -type TrueColor"); },
       false,
       {unrippable, nestedWayOut},
       true,
       {unrippable, mappedWayOut}},
      {"nested-inks.tif",
       [](const fs::path& p) { return WriteExtraTiff(p, TestSupport::CmykTiffExtra::kSeveralInks); },
       false,
       {severalInks, inksWayOut},
       true,
       {severalInks, inksWayOut}},
      {"nested-cmyk.tif",
       [](const fs::path& p) { return WriteExtraTiff(p, TestSupport::CmykTiffExtra::kNone); },
       true,
       {},
       true,
       {cmykWayOut, cmykMapped},
       false},
      {"rgb.psd", [](const fs::path& p) { return WriteByImageMagick(p, "xc:'rgb(255,0,0)'"); },
       false,
       {unrippable, wayOut}},
      {"spot.tif",
       [](const fs::path& p) { return WriteExtraTiff(p, TestSupport::CmykTiffExtra::kInk); },
       true,
       {": its channel \"PANTONE 185 C\" is not printed: the rip leaves the plate PANTONE 185 C "
        "blank of it; map-pictures maps the picture into the job to print it"}},
      {"alpha.tif",
       [](const fs::path& p) { return WriteExtraTiff(p, TestSupport::CmykTiffExtra::kAlpha); },
       true,
       {": its alpha channel \"Alpha1\" is not applied: the rip prints the picture opaque, its "
        "transparent parts too; map-pictures maps the picture into the job to apply it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(c.make(mRoot / c.file));
    const std::string job = std::string(c.file) + ".job";
    if (c.nested) {
      ASSERT_NO_FATAL_FAILURE(PlaceInJob(c.file, "inner.job"));
      ASSERT_NO_FATAL_FAILURE(PlaceInJob("inner.job", job));
    } else {
      ASSERT_NO_FATAL_FAILURE(PlaceInJob(c.file, job));
    }
    const std::string folder = std::string("OUT-") + c.file;
    const RunResult run = Rip(job, folder);
    ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
    const std::string path = (c.nested ? "the placed job " + inner + ": " : "") + At(c.file);
    const std::string lead = c.rips ? "tivane_host: warning: placed picture " + path
                                    : "tivane_host: separation Cyan was not ripped (5): " + path;
    if (!c.said.empty()) {
      EXPECT_NE(run.error.find(lead + c.said.front()), std::string::npos)
          << lead + c.said.front() << "\n"
          << Told(run);
    } else {
      // Read pixel for pixel: nothing to say.
      EXPECT_EQ(run.error.find("placed picture"), std::string::npos) << Told(run);
    }
    for (const std::string& words : c.said) {
      EXPECT_NE(run.error.find(words), std::string::npos) << words << "\n" << Told(run);
      EXPECT_EQ(run.output.find(words), std::string::npos) << "not on stderr: " << words;
    }
    const bool nonePlatesKept =
        run.error.find("no plate of this rip is kept") != std::string::npos;
    if (c.rips) {
      // A warning: the placed rip is kept as it is, every plate written.
      EXPECT_EQ(run.status, 0) << Told(run);
      EXPECT_FALSE(nonePlatesKept) << Told(run);
      EXPECT_FALSE(PlateOf(mRoot / folder, "Cyan").empty()) << Told(run);
    } else {
      EXPECT_EQ(run.status, 1) << Told(run);
      EXPECT_TRUE(nonePlatesKept) << Told(run);
      EXPECT_TRUE(HostProcess::Files(mRoot / folder).empty()) << Told(run);
    }
    if (!c.nested) continue;
    // `render --rip-placed` and `gravure` rip the placed job as `rip` does
    // and fail for a picture the ripper refuses as it fails, before writing
    // anything; they draw a CMYK picture that is not mapped from its screen
    // preview (`render`) or knock it out (`gravure`), with a warning.
    struct Placed {
      Args args;
      std::string lead;
      std::string warned;
    };
    const Placed commands[] = {
        {{"render", At(job), At(folder + "-render"), "--resolution", "72", "--no-preview",
          "--rip-placed", "1"},
         "tivane_host: the render of " + At(job) + " with --rip-placed failed: " + path,
         "drawn from its screen preview, not plate by plate"},
        {{"gravure", At(job), At(folder + "-gravure"), "--resolution", "72"},
         "tivane_host: the gravure export of " + At(job) + " failed: " + path,
         "knocked out of every plate for want of separated previews"},
    };
    for (const Placed& command : commands) {
      SCOPED_TRACE(command.args.front());
      const RunResult placed = Host(command.args);
      if (!c.placedRefused) {
        // `render` says it in its report, `gravure` on stderr.
        EXPECT_EQ(placed.status, 0) << Told(placed);
        const std::string warning = c.placedSaid.front() + command.warned + c.placedSaid.back();
        EXPECT_NE((placed.output + placed.error).find(warning), std::string::npos)
            << warning << "\n"
            << Told(placed);
        continue;
      }
      EXPECT_EQ(placed.status, 1) << Told(placed);
      for (const std::string& words : {command.lead + c.placedSaid.front(), c.placedSaid.back()}) {
        EXPECT_NE(placed.error.find(words), std::string::npos) << words << "\n" << Told(placed);
      }
      EXPECT_TRUE(HostProcess::Files(command.args[2]).empty()) << Told(placed);
    }
  }
}

// Both ways the refusal names, followed: convert-colours with one CMYK
// profile as --from and --to, and the picture saved in CMYK under its name.
TEST_F(HostRipPlacedPicturesTest, TheWaysToProcessInksOfAnRgbPictureRip) {
  const char* const profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  ASSERT_TRUE(fs::exists(profile));
  ASSERT_TRUE(WriteByImageMagick(mRoot / "rgb.tif", "xc:'rgb(255,0,0)' -type TrueColor"));
  ASSERT_NO_FATAL_FAILURE(PlaceInJob("rgb.tif", "rgb.job"));
  const RunResult refused = Rip("rgb.job", "R0");
  ASSERT_EQ(refused.status, 1) << Told(refused);

  const RunResult converted =
      Host({"convert-colours", At("rgb.job"), At("c.job"), "--from", profile, "--to", profile});
  ASSERT_EQ(converted.status, 0) << Told(converted);
  // The red picture in process inks: magenta and yellow where it lies.
  const auto expectRed = [&](const std::string& folder, const RunResult& run) {
    for (const char* ink : {"Magenta", "Yellow"}) {
      const Plate plate = ReadPlate(PlateOf(mRoot / folder, ink));
      ASSERT_GT(plate.width, 0) << ink << "\n" << Told(run);
      int strong = 0;
      for (const uint8_t v : plate.ink) strong += v > 200 ? 1 : 0;
      EXPECT_NEAR(strong, kWidth * kHeight, kWidth + kHeight) << ink << "\n" << Told(run);
    }
  };
  const RunResult first = Rip("c.job", "R1");
  ASSERT_EQ(first.status, 0) << Told(first);
  ASSERT_NO_FATAL_FAILURE(expectRed("R1", first));

  // The job reads the picture's colours again when it opens.
  ASSERT_TRUE(Shell("convert '" + At("rgb.tif") + "' -colorspace CMYK '" + At("cmyk.tif") + "'"));
  fs::rename(mRoot / "cmyk.tif", mRoot / "rgb.tif");
  const RunResult second = Rip("rgb.job", "R2");
  ASSERT_EQ(second.status, 0) << Told(second);
  ASSERT_NO_FATAL_FAILURE(expectRed("R2", second));
}

// map-pictures prints what the placed rip leaves out, without a word: the
// fifth sample on its spot plate, pixel for pixel, and the alpha channel
// cutting the picture.
TEST_F(HostRipPlacedPicturesTest, AMappedPicturePrintsItsSpotAndAlphaChannels) {
  ASSERT_TRUE(WriteExtraTiff(mRoot / "spot.tif", TestSupport::CmykTiffExtra::kInk));
  ASSERT_TRUE(WriteExtraTiff(mRoot / "alpha.tif", TestSupport::CmykTiffExtra::kAlpha));
  for (const char* name : {"spot", "alpha"}) {
    const std::string base = name;
    ASSERT_NO_FATAL_FAILURE(PlaceInJob(base + ".tif", base + ".job"));
    const RunResult mapped = Host({"map-pictures", At(base + ".job"), At(base + "-m.job")});
    ASSERT_EQ(mapped.status, 0) << Told(mapped);
  }

  const RunResult spot = Rip("spot-m.job", "S");
  ASSERT_EQ(spot.status, 0) << Told(spot);
  EXPECT_EQ(spot.error.find("warning"), std::string::npos) << Told(spot);
  const Plate cyan = ReadPlate(PlateOf(mRoot / "S", "Cyan"));
  const Plate ink = ReadPlate(PlateOf(mRoot / "S", kSpotName));
  ASSERT_GT(cyan.width, 0) << Told(spot);
  ASSERT_EQ(ink.width, cyan.width) << Told(spot);
  int left = 0, top = 0;
  ASSERT_TRUE(FirstPainted(cyan, left, top)) << Told(spot);
  ASSERT_LE(left + kWidth, cyan.width);
  ASSERT_LE(top + kHeight, cyan.height);
  // The rip keeps 1 to 254 of the ink where the picture paints.
  const auto clamped = [](int v) { return std::clamp(v, 1, 254); };
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int process = Sample(x, y, 0);
      const int fifth = 255 - Sample(x, y, 4);
      if (std::abs(cyan.At(left + x, top + y) - clamped(process)) > 1 ||
          std::abs(ink.At(left + x, top + y) - clamped(fifth)) > 1) {
        if (++differing <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": cyan " << cyan.At(left + x, top + y)
                        << " for sample " << process << ", " << kSpotName << " "
                        << ink.At(left + x, top + y) << " for sample " << Sample(x, y, 4);
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);

  const RunResult alpha = Rip("alpha-m.job", "A");
  ASSERT_EQ(alpha.status, 0) << Told(alpha);
  EXPECT_EQ(alpha.error.find("warning"), std::string::npos) << Told(alpha);
  const Plate cut = ReadPlate(PlateOf(mRoot / "A", "Cyan"));
  ASSERT_GT(cut.width, 0) << Told(alpha);
  ASSERT_TRUE(FirstPainted(cut, left, top)) << Told(alpha);
  int opaque = 0, transparent = 0;
  for (int y = 0; y < kHeight && top + y < cut.height; ++y) {
    for (int x = 0; x < kWidth && left + x < cut.width; ++x) {
      (y < kHeight / 2 ? opaque : transparent) += cut.At(left + x, top + y) > 200 ? 1 : 0;
    }
  }
  EXPECT_EQ(opaque, kWidth * kHeight / 2);
  EXPECT_EQ(transparent, 0);
}

}  // namespace rip_placed_pictures
}  // namespace
