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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A file of several inks that names some of its inks or none, written as
// raster tools write them (raw2tiff, then tiffset for the ink tags) and read
// back with tiffinfo: each ink it does not name prints, as its amount, on a
// plate of its own ("Channel n", as its file information calls it), never
// as an alpha channel; only an extra sample its ExtraSamples tag calls alpha
// is one (it prints no plate).
TEST_F(HostInkSetsTest, InksTheFileDoesNotNamePrintAsInks) {
  std::vector<SamplePlane> texture = Texture();
  ASSERT_EQ(texture.size(), 5u);
  // A sixth ink: the fifth mirrored.
  SamplePlane sixth(texture[4].size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      sixth[static_cast<size_t>(y * kWidth + x)] =
          texture[4][static_cast<size_t>(y * kWidth + kWidth - 1 - x)];
    }
  }
  struct Case {
    const char* file;
    const char* tags;  // tiffset's arguments, run one after the other
    std::vector<std::string> oracle;  // in tiffinfo's report
    std::vector<std::string> plates;  // of samples 0, 1, ...
    bool alpha;  // a sixth sample that is opacity (all opaque)
  };
  const std::vector<std::string> unnamed = {"Channel 1", "Channel 2", "Channel 3",
                                            "Channel 4", "Channel 5", "Channel 6"};
  std::vector<std::string> gold = unnamed;
  gold[0] = kFifth;
  const Case cases[] = {
      {"unnamed.tif", "-s 332 2", {"InkSet: 2"}, unnamed, false},
      {"one-named.tif",
       "-s 332 2|-s 333 Gold",
       {"InkSet: 2", "Ink Names: Gold", "NumberOfInks: 1"},
       gold,
       false},
      {"unnamed-alpha.tif",
       "-s 332 2|-s 334 5|-s 338 1 2",
       {"InkSet: 2", "NumberOfInks: 5", "Extra Samples: 2<unassoc-alpha"},
       std::vector<std::string>(unnamed.begin(), unnamed.begin() + 5),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<SamplePlane> planes = texture;
    planes.push_back(c.alpha ? SamplePlane(sixth.size(), 255) : sixth);
    // Samples side by side, as raw2tiff reads them.
    std::string raw(planes.front().size() * planes.size(), '\0');
    for (size_t i = 0; i < planes.front().size(); ++i) {
      for (size_t p = 0; p < planes.size(); ++p) {
        raw[i * planes.size() + p] = static_cast<char>(planes[p][i]);
      }
    }
    const std::string base = fs::path(c.file).stem().string();
    {
      std::ofstream out(At(base + ".raw"), std::ios::binary);
      out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    ASSERT_TRUE(Shell("raw2tiff -w " + std::to_string(kWidth) + " -l " +
                      std::to_string(kHeight) + " -b 6 -d byte -i pixel -p cmyk -c none '" +
                      At(base + ".raw") + "' '" + At(c.file) + "'"));
    std::string tags = std::string(c.tags) + "|-s 282 72|-s 283 72|-s 296 2";
    for (size_t at = 0; at < tags.size();) {
      const size_t end = std::min(tags.find('|', at), tags.size());
      ASSERT_TRUE(Shell("tiffset " + tags.substr(at, end - at) + " '" + At(c.file) + "'"));
      at = end + 1;
    }
    // The oracle: what the file says, as tiffinfo reports it.
    const std::string info = At(base + ".info");
    ASSERT_TRUE(Shell("tiffinfo '" + At(c.file) + "' > '" + info + "' 2>/dev/null; true"));
    std::ifstream in(info);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("Photometric Interpretation: separated"), std::string::npos) << report;
    EXPECT_NE(report.find("Samples/Pixel: 6"), std::string::npos) << report;
    for (const std::string& said : c.oracle) {
      EXPECT_NE(report.find(said), std::string::npos) << said << "\n" << report;
    }
    EXPECT_EQ(report.find("Extra Samples") != std::string::npos, c.alpha) << report;
    const std::vector<SamplePlane> file = TestSupport::ReadTiffSamples(At(c.file));
    ASSERT_EQ(file.size(), 6u);

    // The picture's record: every ink feeds its plate, the opacity none.
    const RunResult pixels = Host({"pixels", At(c.file)});
    ASSERT_EQ(pixels.status, 0) << Told(pixels);
    for (size_t ink = 0; ink < c.plates.size(); ++ink) {
      const std::string line = "channel " + std::to_string(ink) + " -> separation ";
      const size_t found = pixels.output.find(line);
      ASSERT_NE(found, std::string::npos) << line << "\n" << Told(pixels);
      EXPECT_EQ(pixels.output.substr(found, pixels.output.find('\n', found) - found).ends_with(
                    " " + c.plates[ink]),
                true)
          << Told(pixels);
    }
    EXPECT_EQ(pixels.output.find("channel 5 -> alpha") != std::string::npos, c.alpha)
        << Told(pixels);

    ASSERT_NO_FATAL_FAILURE(PlaceInJob(c.file, base + ".job"));
    const RunResult mapped = Host({"map-pictures", At(base + ".job"), At(base + "-m.job")});
    ASSERT_EQ(mapped.status, 0) << Told(mapped);
    for (const char* command : {"rip", "render"}) {
      SCOPED_TRACE(command);
      const InkPlates plates = Plates(command, base + "-m.job", base + "-" + command);
      const Box box = PaintedBox(plates);
      ASSERT_EQ(box.Width(), kWidth);
      ASSERT_EQ(box.Height(), kHeight);
      EXPECT_EQ(plates.count("Channel 6") != 0, !c.alpha);
      for (size_t ink = 0; ink < c.plates.size(); ++ink) {
        SCOPED_TRACE(c.plates[ink]);
        const auto found = plates.find(c.plates[ink]);
        ASSERT_NE(found, plates.end());
        const std::vector<int> printed = Inside(found->second, box);
        const std::vector<int> amount(file[ink].begin(), file[ink].end());
        EXPECT_NEAR(Mean(printed), Mean(amount), 1.5);
        EXPECT_GT(Correlation(printed, amount), 0.99);
      }
    }
  }
}

namespace {

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// A Photoshop document in multichannel mode (7) of the inks, each stored as
// Photoshop stores an ink channel, 255 minus the ink; with `names`, its
// channels are named (resource 1006) and described as spot colours
// (DisplayInfo, resource 1077).
std::string MultichannelPsd(const std::vector<SamplePlane>& inks,
                            const std::vector<std::string>& names) {
  std::string out = "8BPS";
  Put16(out, 1);
  out.append(6, '\0');
  Put16(out, static_cast<uint32_t>(inks.size()));
  Put32(out, kHeight);
  Put32(out, kWidth);
  Put16(out, 8);
  Put16(out, 7);
  Put32(out, 0);  // colour-mode data
  std::string resources;
  const auto block = [&resources](uint16_t id, const std::string& data) {
    resources += "8BIM";
    Put16(resources, id);
    Put16(resources, 0);  // empty name, padded
    Put32(resources, static_cast<uint32_t>(data.size()));
    resources += data;
    if (data.size() % 2 != 0) resources += '\0';
  };
  if (!names.empty()) {
    std::string pascal;
    std::string display;
    Put32(display, 1);
    for (const std::string& name : names) {
      pascal += static_cast<char>(name.size());
      pascal += name;
      Put16(display, 2);  // CMYK, 65535 minus the ink: a yellowish gold
      for (const uint32_t v : {0xFFFFu, 0xCCCCu, 0x0000u, 0xFFFFu}) Put16(display, v);
      Put16(display, 100);
      display += '\2';  // a spot colour
    }
    block(0x03EE, pascal);
    block(0x0435, display);
  }
  Put32(out, static_cast<uint32_t>(resources.size()));
  out += resources;
  Put32(out, 0);  // no layers
  Put16(out, 0);  // raw
  for (const SamplePlane& ink : inks) {
    for (const uint8_t v : ink) out += static_cast<char>(255 - v);
  }
  return out;
}

// A DCS file of the inks, one plate each (an EPS of a grey image, 255 minus
// the ink, as DCS plates are) kept inside it as a byte range.
std::string SeveralInkDcs(const std::vector<SamplePlane>& inks,
                          const std::vector<std::string>& names) {
  std::vector<std::string> plates;
  for (const SamplePlane& ink : inks) {
    std::string plate = "%!PS-Adobe-3.0 EPSF-3.0\n%ImageData: " + std::to_string(kWidth) + " " +
                        std::to_string(kHeight) + " 8 1 0 " + std::to_string(kWidth) +
                        " 1 \"beginimage\"\nbeginimage\n";
    for (const uint8_t v : ink) plate += static_cast<char>(255 - v);
    plates.push_back(plate + "\n%%EOF\n");
  }
  // Offsets of ten digits: the header's length is known before they are.
  const auto header = [&](const std::vector<size_t>& offsets) {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(kWidth) +
                       " " + std::to_string(kHeight) + "\n";
    for (size_t c = 0; c < plates.size(); ++c) {
      char number[16];
      std::snprintf(number, sizeof number, "%010zu", offsets[c]);
      text += "%%PlateFile: (" + names[c] + ") EPS #" + number + " " +
              std::to_string(plates[c].size()) + "\n";
    }
    return text + "%%EndComments\n";
  };
  std::vector<size_t> offsets(plates.size(), 0);
  size_t at = header(offsets).size();
  for (size_t c = 0; c < plates.size(); ++c) {
    offsets[c] = at;
    at += plates[c].size();
  }
  std::string out = header(offsets);
  for (const std::string& plate : plates) out += plate;
  return out;
}

}  // namespace

// The inks of a Photoshop document in multichannel mode and of a DCS file
// of other inks than CMYK print as their amounts, as those of a TIFF of
// several inks do: the files store each as 255 minus the ink, which the
// reader turns into the amount once (ImageMagick, reading the document's
// channels as stored, is the oracle of the document). An unnamed channel of
// the document is an ink, no alpha channel.
TEST_F(HostInkSetsTest, MultichannelPicturesPrintTheirInksAsWritten) {
  const std::vector<SamplePlane> texture = Texture();
  ASSERT_EQ(texture.size(), 5u);
  const std::vector<SamplePlane> inks = {texture[4], texture[0], texture[3]};
  const std::vector<std::string> names = {kFifth, "Silver", "Bronze"};
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> plates;
  };
  const Case cases[] = {
      {"multichannel.psd", MultichannelPsd(inks, names), names},
      {"multichannel-unnamed.psd", MultichannelPsd(inks, {}),
       {"Channel 1", "Channel 2", "Channel 3"}},
      {"inks.eps", SeveralInkDcs(inks, names), names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    {
      std::ofstream out(At(c.file), std::ios::binary);
      out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    const bool psd = fs::path(c.file).extension() == ".psd";
    const std::string base = fs::path(c.file).stem().string();
    if (psd) {
      // The oracle: ImageMagick reads the document's channels as stored
      // (as red, green and blue), 255 minus each ink.
      for (size_t ink = 0; ink < inks.size(); ++ink) {
        const std::string raw = At(base + "-" + std::to_string(ink) + ".gray");
        ASSERT_TRUE(Shell(std::string("convert '") + At(c.file) + "' -channel " + "RGB"[ink] +
                          " -separate -depth 8 'gray:" + raw + "'"));
        std::ifstream in(raw, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        ASSERT_EQ(stored.size(), inks[ink].size());
        for (size_t i = 0; i < stored.size(); ++i) {
          ASSERT_EQ(255 - static_cast<uint8_t>(stored[i]), inks[ink][i]) << ink << " at " << i;
        }
      }
    }
    // The picture's record: every ink feeds its plate.
    const RunResult pixels = Host({"pixels", At(c.file)});
    ASSERT_EQ(pixels.status, 0) << Told(pixels);
    EXPECT_EQ(pixels.output.find("alpha"), std::string::npos) << Told(pixels);
    for (size_t ink = 0; ink < c.plates.size(); ++ink) {
      const std::string line = "channel " + std::to_string(ink) + " -> separation ";
      const size_t found = pixels.output.find(line);
      ASSERT_NE(found, std::string::npos) << line << "\n" << Told(pixels);
      EXPECT_TRUE(pixels.output.substr(found, pixels.output.find('\n', found) - found)
                      .ends_with(" " + c.plates[ink]))
          << Told(pixels);
    }

    ASSERT_NO_FATAL_FAILURE(PlaceInJob(c.file, base + ".job"));
    const RunResult mapped = Host({"map-pictures", At(base + ".job"), At(base + "-m.job")});
    ASSERT_EQ(mapped.status, 0) << Told(mapped);
    for (const char* command : {"rip", "render"}) {
      SCOPED_TRACE(command);
      const InkPlates plates = Plates(command, base + "-m.job", base + "-" + command);
      const Box box = PaintedBox(plates);
      ASSERT_EQ(box.Width(), kWidth);
      ASSERT_EQ(box.Height(), kHeight);
      for (size_t ink = 0; ink < c.plates.size(); ++ink) {
        SCOPED_TRACE(c.plates[ink]);
        const auto found = plates.find(c.plates[ink]);
        ASSERT_NE(found, plates.end());
        const std::vector<int> printed = Inside(found->second, box);
        const std::vector<int> amount(inks[ink].begin(), inks[ink].end());
        EXPECT_NEAR(Mean(printed), Mean(amount), 1.5);
        EXPECT_GT(Correlation(printed, amount), 0.99);
      }
    }
  }
}

}  // namespace ink_sets
}  // namespace
