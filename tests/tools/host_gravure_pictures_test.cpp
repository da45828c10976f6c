// `tivane_host gravure` and `engrave` of a job holding a placed CMYK TIFF
// (made by ImageMagick: left half 100 % Black, right half 100 % Cyan) that
// has no separated previews: the cylinders knock the picture out, and each
// export says so on standard error, naming the picture and map-pictures as
// the way to its own plates, and still ends with 0. `render` of the same job
// prints the picture on Cyan and Black; once mapped with map-pictures, the
// gravure export prints it on Cyan and Black in the halves ImageMagick
// reads, without a word.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
// The test files of the target are compiled as one: names of their own.
namespace gravure_pictures {

namespace fs = std::filesystem;
using HostProcess::RunResult;
using HostProcess::Told;
using Args = std::vector<std::string>;

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The ink of every 8-bit sample of a TIFF, added up per sample of a pixel
// (one for a grey image, four for CMYK): min-is-black images hold 255 - ink,
// the others (min-is-white, separated) the ink. Empty when it does not open.
std::vector<uint64_t> InkSums(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {};
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, samples = 1, bits = 8;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  std::vector<uint64_t> sums(samples, 0);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height && bits == 8; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return {};
    for (std::size_t at = 0; at < std::size_t{width} * samples && at < row.size(); ++at) {
      const int value = row[at];
      sums[at % samples] +=
          static_cast<uint64_t>(photometric == PHOTOMETRIC_MINISBLACK ? 255 - value : value);
    }
  }
  TIFFClose(tiff);
  return sums;
}

// The ink of each TIFF of a folder by its name (a CMYK one as
// "NAME[0]".."NAME[3]").
std::map<std::string, uint64_t> FolderInk(const fs::path& folder) {
  std::map<std::string, uint64_t> inks;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tif") continue;
    const std::vector<uint64_t> sums = InkSums(entry.path());
    const std::string name = entry.path().filename().string();
    if (sums.size() == 1) inks[name] = sums[0];
    for (std::size_t k = 0; sums.size() > 1 && k < sums.size(); ++k) {
      inks[name + "[" + std::to_string(k) + "]"] = sums[k];
    }
    if (sums.empty()) inks[name + " (unreadable)"] = 0;
  }
  return inks;
}

uint64_t InkOf(const std::map<std::string, uint64_t>& inks, const std::string& part) {
  uint64_t sum = 0;
  for (const auto& [name, ink] : inks) {
    if (name.find(part) != std::string::npos) sum += ink;
  }
  return sum;
}

class HostGravurePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_gravure_pictures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"TMP", "T"}) fs::create_directories(mRoot / folder);
    ASSERT_TRUE(
        Shell("convert -size 36x36 xc:'cmyk(0,0,0,255)' -size 36x36 xc:'cmyk(255,0,0,0)' "
              "+append -depth 8 -density 72 -units PixelsPerInch '" +
              At("k.tif") + "'"));
    for (const Args& args : {Args{"make-sample", At("k.job"), "--paths", "0", "--separations", "4"},
                             Args{"place", At("k.job"), At("k.tif"), "--at", "10,10"}}) {
      const RunResult run = Host(args);
      ASSERT_EQ(run.status, 0) << Told(run);
    }
    // An engraving ticket per separation, for the sample's 254 mm page.
    for (int i = 1; i <= 4; ++i) {
      const RunResult made = Host({"make-ticket", At("T/T" + std::to_string(i)), "--axial", "254",
                                   "--circumference", "254"});
      ASSERT_EQ(made.status, 0) << Told(made);
    }
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  fs::path mRoot;
};

TEST_F(HostGravurePicturesTest, APictureWithoutSeparatedPreviewsIsNamedAsItIsKnockedOut) {
  // The picture prints where it is drawn from its composite: render puts
  // it on Cyan and Black.
  const RunResult render = Host({"render", At("k.job"), At("R"), "--resolution", "100"});
  ASSERT_EQ(render.status, 0) << Told(render);
  const auto rendered = FolderInk(mRoot / "R");
  EXPECT_GT(InkOf(rendered, "Cyan"), 0u) << Told(render);
  EXPECT_GT(InkOf(rendered, "Black"), 0u) << Told(render);

  struct Case {
    const char* what;
    Args args;
    const char* folder;
  };
  const Case cases[] = {
      {"gravure, one image per separation",
       {"gravure", At("k.job"), At("G"), "--resolution", "100"},
       "G"},
      {"gravure, interleaved",
       {"gravure", At("k.job"), At("I"), "--resolution", "100", "--layout", "interleaved"},
       "I"},
      {"engrave", {"engrave", At("k.job"), At("T"), "--unit", "inch", "--resolution", "100"}, "T"},
  };
  const std::string said = "warning: placed picture " + At("k.tif") +
                           ": knocked out of every plate for want of separated previews; "
                           "map-pictures maps it into the job to print its own plates";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Host(c.args);
    // The export did what it does to such a picture: a warning, not a failure.
    EXPECT_EQ(run.status, 0) << Told(run);
    EXPECT_NE(run.error.find(said), std::string::npos) << said << "\n" << Told(run);
    EXPECT_EQ(run.output.find("placed picture"), std::string::npos) << "not on stderr";
    const auto inks = FolderInk(mRoot / c.folder);
    ASSERT_FALSE(inks.empty()) << Told(run);
    for (const auto& [name, ink] : inks) EXPECT_EQ(ink, 0u) << name << " has ink";
  }
}

TEST_F(HostGravurePicturesTest, AMappedPictureIsEngravedOnItsOwnPlatesWithoutAWord) {
  const RunResult mapped = Host({"map-pictures", At("k.job"), At("m.job")});
  ASSERT_EQ(mapped.status, 0) << Told(mapped);
  const RunResult run = Host({"gravure", At("m.job"), At("G"), "--resolution", "100"});
  ASSERT_EQ(run.status, 0) << Told(run);
  EXPECT_EQ(run.error.find("placed picture"), std::string::npos) << Told(run);
  const auto inks = FolderInk(mRoot / "G");
  // ImageMagick's halves of the picture: as much Cyan as Black, nothing else.
  const auto picture = InkSums(mRoot / "k.tif");
  ASSERT_EQ(picture.size(), 4u);
  ASSERT_EQ(picture[0], picture[3]);
  EXPECT_EQ(picture[1] + picture[2], 0u);
  const uint64_t cyan = InkOf(inks, "Cyan");
  const uint64_t black = InkOf(inks, "Black");
  EXPECT_GT(cyan, 0u);
  EXPECT_NEAR(static_cast<double>(cyan), static_cast<double>(black),
              0.1 * static_cast<double>(black));
  EXPECT_EQ(InkOf(inks, "Magenta") + InkOf(inks, "Yellow"), 0u);
}

}  // namespace gravure_pictures
}  // namespace
