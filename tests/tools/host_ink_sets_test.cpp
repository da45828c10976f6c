// A separated TIFF prints each ink as the file holds it, whatever its ink
// set, run as the user runs the host. One textured picture (ImageMagick's
// plasma in CMYK, a fifth ink from another plasma) is written by libtiff:
// plain CMYK; InkSet 1 with InkNames; InkSet 2 (not CMYK, as RIPs and
// prepress tools write pictures of several inks) with four and with five
// named inks, and the five stored as 255 minus the ink (DotRange 255 to 0,
// as this system's colour conversion writes them); InkSet 1 with a named
// fifth extra sample. Each is placed, mapped (map-pictures), rendered and
// ripped; every plate's mean and its correlation with the file's channel,
// read back with libtiff, show the ink printed as its amount (0 no ink). The
// extra sample of a CMYK file is a spot channel as image editors store it,
// 255 minus the ink, and prints complemented. The process plates of every
// way equal the plain CMYK copy's, and so do those of the placed picture's
// render (drawn from its screen preview) and, for the CMYK ways, of its
// placed rip.
#include "tests/support/separated_tiff.h"
#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
namespace ink_sets {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;
using InkPlates = std::map<std::string, TestSupport::InkPlane>;
using TestSupport::SamplePlane;
using TestSupport::SeparatedTiffLayout;
using Args = std::vector<std::string>;

constexpr int kWidth = 48;
constexpr int kHeight = 32;
const std::vector<std::string> kProcess = {"Cyan", "Magenta", "Yellow", "Black"};
constexpr const char* kFifth = "Gold";

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A plate the picture prints: the file's channel, or its complement.
struct Expected {
  std::string plate;
  int channel;
  bool complemented;
};

struct Way {
  const char* file;
  SeparatedTiffLayout layout;
  int samples;
  std::vector<Expected> plates;
  // Whether the placed picture rips without a map (CMYK only).
  bool placedRips;
};

std::vector<Way> Ways() {
  const std::vector<Expected> process = {
      {"Cyan", 0, false}, {"Magenta", 1, false}, {"Yellow", 2, false}, {"Black", 3, false}};
  std::vector<std::string> five = kProcess;
  five.push_back(kFifth);
  SeparatedTiffLayout plain;
  plain.writeInkSet = false;
  SeparatedTiffLayout named;
  named.inkNames = kProcess;
  SeparatedTiffLayout several4;
  several4.inkSet = INKSET_MULTIINK;
  several4.inkNames = kProcess;
  SeparatedTiffLayout several5 = several4;
  several5.inkNames = five;
  SeparatedTiffLayout complemented = several5;
  complemented.dotRangeReversed = true;
  SeparatedTiffLayout extra;
  extra.inkNames = five;
  extra.extraSamples = 1;
  std::vector<Expected> withInk = process;
  withInk.push_back({kFifth, 4, false});
  std::vector<Expected> withSpot = process;
  withSpot.push_back({kFifth, 4, true});
  return {
      {"plain.tif", plain, 4, process, true},
      {"inkset1-named.tif", named, 4, process, true},
      {"inkset2-four.tif", several4, 4, process, false},
      {"inkset2-five.tif", several5, 5, withInk, false},
      {"inkset1-extra.tif", extra, 5, withSpot, true},
      // As this system's colour conversion writes several inks.
      {"inkset2-dotrange.tif", complemented, 5, withInk, false},
  };
}

// The plates rip and render write into `folder` (NN-Name.tif), by name.
InkPlates ReadPlates(const fs::path& folder) {
  InkPlates plates;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > 7 && file[2] == '-' && entry.path().extension() == ".tif") {
      plates[file.substr(3, file.size() - 7)] = TestSupport::ReadInkPlane(entry.path());
    }
  }
  return plates;
}

// The picture's box in the plates: where any plate of the plain copy's rip
// paints (the rip writes 1 and more where the picture lies, 0 elsewhere).
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

Box PaintedBox(const InkPlates& plates) {
  Box box;
  for (const auto& [name, plane] : plates) {
    for (int y = 0; y < static_cast<int>(plane.size()); ++y) {
      for (int x = 0; x < static_cast<int>(plane[static_cast<size_t>(y)].size()); ++x) {
        if (plane[static_cast<size_t>(y)][static_cast<size_t>(x)] == 0) continue;
        box.left = box.left < 0 ? x : std::min(box.left, x);
        box.top = box.top < 0 ? y : std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
  }
  return box;
}

// The plate inside the box, row by row; empty when it does not hold it.
std::vector<int> Inside(const TestSupport::InkPlane& plane, const Box& box) {
  std::vector<int> values;
  if (static_cast<int>(plane.size()) < box.bottom) return values;
  for (int y = box.top; y < box.bottom; ++y) {
    const std::vector<int>& row = plane[static_cast<size_t>(y)];
    if (static_cast<int>(row.size()) < box.right) return {};
    values.insert(values.end(), row.begin() + box.left, row.begin() + box.right);
  }
  return values;
}

double Mean(const std::vector<int>& values) {
  double sum = 0;
  for (const int v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double Correlation(const std::vector<int>& a, const std::vector<int>& b) {
  const double ma = Mean(a);
  const double mb = Mean(b);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class HostInkSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_ink_sets_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "TMP");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // The texture: ImageMagick's plasma in CMYK and a grey plasma for the
  // fifth ink, read back as samples with libtiff.
  std::vector<SamplePlane> Texture() {
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    EXPECT_TRUE(Shell("convert -size " + size + " -seed 7 plasma:fractal -colorspace CMYK " +
                      "-depth 8 -compress none '" + At("texture.tif") + "'"));
    EXPECT_TRUE(Shell("convert -size " + size + " -seed 11 plasma:fractal -colorspace Gray " +
                      "-depth 8 -compress none '" + At("fifth.tif") + "'"));
    int width = 0, height = 0;
    std::vector<SamplePlane> planes = TestSupport::ReadTiffSamples(At("texture.tif"), &width,
                                                                   &height);
    const std::vector<SamplePlane> fifth = TestSupport::ReadTiffSamples(At("fifth.tif"));
    EXPECT_EQ(planes.size(), 4u);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_FALSE(fifth.empty());
    if (planes.size() != 4 || fifth.empty()) return {};
    planes.push_back(fifth.front());
    return planes;
  }

  // JOB: the sample's four process inks and `picture` placed on it.
  void PlaceInJob(const std::string& picture, const std::string& job) {
    for (const Args& args : {Args{"make-sample", At(job), "--paths", "0", "--separations", "4"},
                             Args{"place", At(job), At(picture), "--at", "10,10"}}) {
      const RunResult run = Host(args);
      ASSERT_EQ(run.status, 0) << Told(run);
    }
  }

  // The plates of `command` (rip or render) of JOB at the picture's 72 ppi.
  InkPlates Plates(const std::string& command, const std::string& job, const std::string& folder) {
    const RunResult run = Host({command, At(job), At(folder), "--resolution", "72"});
    EXPECT_EQ(run.status, 0) << command << " " << job << "\n" << Told(run);
    if (run.status != 0) return {};
    return ReadPlates(mRoot / folder);
  }

  fs::path mRoot;
};

TEST_F(HostInkSetsTest, EachWayOfWritingTheInksPrintsThemAsWritten) {
  const std::vector<SamplePlane> texture = Texture();
  ASSERT_EQ(texture.size(), 5u);
  // The process plates of the plain copy, by output: what every way prints.
  std::map<std::string, std::map<std::string, std::vector<int>>> plainPlates;
  Box box;
  for (const Way& way : Ways()) {
    SCOPED_TRACE(way.file);
    std::vector<SamplePlane> written(texture.begin(), texture.begin() + way.samples);
    if (way.layout.dotRangeReversed) {
      for (SamplePlane& plane : written) {
        for (uint8_t& v : plane) v = static_cast<uint8_t>(255 - v);
      }
    }
    ASSERT_TRUE(
        TestSupport::WriteSeparatedTiff(At(way.file), kWidth, kHeight, 72, written, way.layout));
    // The oracle: the file's own samples, as libtiff reads them, its inks
    // as amounts by its DotRange.
    std::vector<SamplePlane> file = TestSupport::ReadTiffSamples(At(way.file));
    ASSERT_EQ(static_cast<int>(file.size()), way.samples);
    if (TestSupport::TiffDotRangeReversed(At(way.file))) {
      for (SamplePlane& plane : file) {
        for (uint8_t& v : plane) v = static_cast<uint8_t>(255 - v);
      }
    }
    const std::string base = fs::path(way.file).stem().string();
    ASSERT_NO_FATAL_FAILURE(PlaceInJob(way.file, base + ".job"));
    const RunResult mapped = Host({"map-pictures", At(base + ".job"), At(base + "-m.job")});
    ASSERT_EQ(mapped.status, 0) << Told(mapped);

    std::map<std::string, InkPlates> outputs = {
        {"rip of the mapped picture", Plates("rip", base + "-m.job", base + "-rip")},
        {"render of the mapped picture", Plates("render", base + "-m.job", base + "-render")},
    };
    outputs["render of the placed picture"] = Plates("render", base + ".job", base + "-placed");
    if (way.placedRips) {
      outputs["rip of the placed picture"] = Plates("rip", base + ".job", base + "-placed-rip");
    }
    if (box.left < 0) {
      box = PaintedBox(outputs["rip of the mapped picture"]);
      ASSERT_EQ(box.Width(), kWidth);
      ASSERT_EQ(box.Height(), kHeight);
    }
    for (const auto& [output, plates] : outputs) {
      SCOPED_TRACE(output);
      for (const Expected& expected : way.plates) {
        SCOPED_TRACE(expected.plate);
        // The placed rip leaves a CMYK file's extra sample out (it warns).
        if (output == "rip of the placed picture" && expected.channel >= 4) continue;
        // The render of a placed picture draws its screen preview, whose
        // colours come from the first four inks: no fifth ink.
        const bool preview = output == "render of the placed picture";
        if (preview && expected.channel >= 4) continue;
        const auto found = plates.find(expected.plate);
        ASSERT_NE(found, plates.end());
        const std::vector<int> printed = Inside(found->second, box);
        ASSERT_EQ(printed.size(), size_t{kWidth} * kHeight);
        std::vector<int> ink;
        for (const uint8_t v : file[static_cast<size_t>(expected.channel)]) {
          ink.push_back(expected.complemented ? 255 - v : v);
        }
        if (preview) {
          // Through red, green and blue and back: the ink, not its
          // complement, less exactly.
          EXPECT_GT(Correlation(printed, ink), 0.7);
        } else {
          EXPECT_NEAR(Mean(printed), Mean(ink), 1.5);
          EXPECT_GT(Correlation(printed, ink), 0.99);
        }
        if (expected.channel >= 4) continue;
        const std::string key = output.starts_with("render") ? output : "rip";
        auto& plain = plainPlates[key];
        if (!plain.contains(expected.plate)) {
          plain[expected.plate] = printed;
          continue;
        }
        int differing = 0;
        for (size_t i = 0; i < printed.size(); ++i) {
          differing += std::abs(printed[i] - plain[expected.plate][i]) > 1 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "pixels unlike the plain CMYK copy's";
      }
    }
  }
}

}  // namespace ink_sets
}  // namespace
