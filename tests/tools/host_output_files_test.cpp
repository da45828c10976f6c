// What the host's output files hold and where they go, run as the user runs
// the host: contone and map-export TIFFs carry their resolution and the
// pixels of their picture; a map picture that cannot be read fails contone
// instead of giving a blank image; flatten never writes over a file beside
// its output; grid cell names and sizes the system or the format cannot
// take are refused without a crash.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::ReadBytes;
using HostProcess::RunResult;

class HostOutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() /
            ("tivane_output_files_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot);
  }
  void TearDown() override { fs::remove_all(mRoot); }

  RunResult Host(const std::vector<std::string>& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {});
  }
  // Runs the host and expects it to succeed.
  void HostOk(const std::vector<std::string>& args) {
    const RunResult run = Host(args);
    ASSERT_EQ(run.status, 0) << run.log;
  }
  std::string Path(const std::string& name) const { return (mRoot / name).string(); }

  fs::path mRoot;
};

// The TIFF files of a folder.
std::vector<fs::path> TiffsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".tif") found.push_back(it->path());
  }
  return found;
}

struct TiffImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  float xResolution = 0;
  float yResolution = 0;
  uint16_t unit = 0;
  std::vector<uint8_t> pixels;  // 8-bit samples, rows one after the other
};

// The image as libtiff reads it; width 0 when it cannot.
TiffImage ReadTiff(const fs::path& path) {
  TiffImage image;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return image;
  uint16_t bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &image.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &image.xResolution);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &image.yResolution);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &image.unit);
  if (bits == 8) {
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < image.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) {
        image.width = 0;
        break;
      }
      image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    }
  }
  TIFFClose(tiff);
  return image;
}

// ImageMagick's standard deviation of the image's values (0 to 1), -1 when
// it cannot tell.
double StandardDeviation(const fs::path& path) {
  const std::string command =
      "identify -format '%[fx:standard_deviation]' '" + path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char text[64] = {};
  const size_t read = std::fread(text, 1, sizeof text - 1, pipe);
  ::pclose(pipe);
  return read > 0 ? std::atof(text) : -1;
}

// The contone images carry the output resolution, the exported maps their
// map's (the sample's picture is 150 ppi), and the exported picture file
// holds the picture's pixels (its colour channels as they are, the extra
// channel complemented); the contone image of the picture is those pixels
// with a border repeating its edges.
TEST_F(HostOutputFilesTest, ContoneAndMapExportTiffsCarryTheirResolutionAndPixels) {
  HostOk({"make-sample", Path("m.job"), "--mapped", "2"});
  const TiffImage picture = ReadTiff(mRoot / "m-mapped.tif");
  ASSERT_EQ(picture.samples, 5);
  ASSERT_GT(picture.width, 0u);
  for (const int resolution : {150, 300, 72}) {
    SCOPED_TRACE(resolution);
    const std::string folder = "contone" + std::to_string(resolution);
    HostOk({"contone", Path("m.job"), Path(folder), "--all", "--resolution",
            std::to_string(resolution)});
    const std::vector<fs::path> images = TiffsIn(mRoot / folder);
    ASSERT_EQ(images.size(), 2u);
    for (const fs::path& path : images) {
      const TiffImage image = ReadTiff(path);
      EXPECT_FLOAT_EQ(image.xResolution, static_cast<float>(resolution)) << path;
      EXPECT_FLOAT_EQ(image.yResolution, static_cast<float>(resolution)) << path;
      EXPECT_EQ(image.unit, RESUNIT_INCH) << path;
    }
  }
  // Not downsampled: the first image is the external picture, bordered.
  const TiffImage contone = ReadTiff(mRoot / "contone150" / "001.tif");
  ASSERT_EQ(contone.width, picture.width + 2);
  ASSERT_EQ(contone.height, picture.height + 2);
  ASSERT_EQ(contone.samples, 4);
  int wrong = 0;
  for (uint32_t y = 0; y < contone.height; ++y) {
    for (uint32_t x = 0; x < contone.width; ++x) {
      const uint32_t sy = std::min(std::max(y, 1u) - 1, picture.height - 1);
      const uint32_t sx = std::min(std::max(x, 1u) - 1, picture.width - 1);
      for (uint32_t s = 0; s < 4; ++s) {
        if (contone.pixels[(y * contone.width + x) * 4 + s] !=
            picture.pixels[(sy * picture.width + sx) * 5 + s]) {
          ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  HostOk({"maps", Path("m.job"), "--export", Path("export")});
  const std::vector<fs::path> exported = TiffsIn(mRoot / "export");
  ASSERT_GE(exported.size(), 3u);
  for (const fs::path& path : exported) {
    const TiffImage image = ReadTiff(path);
    EXPECT_FLOAT_EQ(image.xResolution, 150.0F) << path;
    EXPECT_FLOAT_EQ(image.yResolution, 150.0F) << path;
    EXPECT_EQ(image.unit, RESUNIT_INCH) << path;
    if (path.filename().string().starts_with("file-")) {
      ASSERT_EQ(image.pixels.size(), picture.pixels.size());
      for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t want = i % 5 == 4 ? 255 - picture.pixels[i] : picture.pixels[i];
        ASSERT_EQ(image.pixels[i], want) << "sample " << i;
      }
    }
  }
}

// The map picture replaced by a TIFF declaring 65,000 x 65,000 pixels over
// 8 bytes, or cut to half its length: contone fails naming the picture, and
// no image it leaves is uniform (ImageMagick's standard deviation). The
// intact picture gives both images.
TEST_F(HostOutputFilesTest, ContoneOfAnUnreadableMapPictureFailsWithoutBlankImages) {
  HostOk({"make-sample", Path("m.job"), "--mapped", "2"});
  const std::string intact = ReadBytes(mRoot / "m-mapped.tif");
  // Little-endian TIFF: 8-bit, 5 samples, one strip of 8 bytes.
  std::string oversized("II*\0\x10\0\0\0\0\0\0\0\0\0\0\0", 16);
  const uint32_t entries[][4] = {
      {256, 4, 1, 65000}, {257, 4, 1, 65000}, {258, 3, 1, 8},     {259, 3, 1, 1}, {262, 3, 1, 5},
      {273, 4, 1, 8},     {277, 3, 1, 5},     {278, 4, 1, 65000}, {279, 4, 1, 8}, {284, 3, 1, 1}};
  const auto put = [&oversized](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) oversized.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(std::size(entries), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    put(e[3], 4);
  }
  put(0, 4);
  struct Case {
    const char* what;
    std::string picture;
    bool fails;
  };
  const Case cases[] = {{"intact", intact, false},
                        {"65000 x 65000 over 8 bytes", oversized, true},
                        {"cut to half", intact.substr(0, intact.size() / 2), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(mRoot / "m-mapped.tif", std::ios::binary | std::ios::trunc) << c.picture;
    const std::string folder = std::string("out-") + c.what[0];
    const RunResult run = Host({"contone", Path("m.job"), Path(folder), "--all"});
    const std::vector<fs::path> images = TiffsIn(mRoot / folder);
    if (c.fails) {
      EXPECT_EQ(run.status, 1) << run.log;
      EXPECT_NE(run.log.find("m-mapped.tif"), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.status, 0) << run.log;
      EXPECT_EQ(images.size(), 2u);
    }
    for (const fs::path& image : images) EXPECT_GT(StandardDeviation(image), 0.0) << image;
  }
}

// A picture of the user's named as flatten would name its first picture
// keeps its bytes; a second job of the same name flattened into the folder
// leaves the first flattened job rendering as it did. Each job is
// transparent paths over gradient ones, whose overlaps flatten into
// pictures beside the output.
TEST_F(HostOutputFilesTest, FlattenNeverWritesOverFilesBesideItsOutput) {
  fs::create_directories(mRoot / "dir");
  for (const auto& [folder, paths] : {std::pair<std::string, int>{"in", 6}, {"other", 3}}) {
    fs::create_directories(mRoot / folder);
    const std::string count = std::to_string(paths);
    HostOk({"make-sample", Path(folder + "/t.job"), "--paths", count, "--paint", "transparent"});
    HostOk({"make-sample", Path(folder + "/l.job"), "--paths", count, "--paint", "linear"});
    HostOk(
        {"transform", Path(folder + "/t.job"), Path(folder + "/m.job"), "--move", "15000,15000"});
    HostOk({"paste", Path(folder + "/m.job"), Path(folder + "/l.job"), Path(folder + "/soft.job")});
  }
  const std::string mine = "a picture of the user's";
  std::ofstream(mRoot / "dir" / "soft_1.tif", std::ios::binary) << mine;
  HostOk({"flatten", Path("in/soft.job"), Path("dir/a.job")});
  EXPECT_EQ(ReadBytes(mRoot / "dir" / "soft_1.tif"), mine);
  EXPECT_TRUE(fs::exists(mRoot / "dir" / "soft_2.tif")) << "no picture was flattened";
  HostOk({"render", Path("dir/a.job"), Path("before"), "--resolution", "36", "--no-preview"});
  HostOk({"flatten", Path("other/soft.job"), Path("dir/b.job")});
  EXPECT_EQ(ReadBytes(mRoot / "dir" / "soft_1.tif"), mine);
  HostOk({"render", Path("dir/a.job"), Path("after"), "--resolution", "36", "--no-preview"});
  const auto before = Files(mRoot / "before");
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(before == Files(mRoot / "after")) << "a.job renders differently";
}

// Grid cells whose names the system refuses (longer than a name may be, a
// loop of links) are files not found, as a name that is merely missing.
TEST_F(HostOutputFilesTest, GridCellNamesTheSystemRefusesAreMissingFiles) {
  fs::create_directory_symlink("self", mRoot / "self");
  for (const std::string& name : {std::string(255, 'a'), std::string(256, 'a'),
                                  std::string(257, 'a'), std::string("self/a.tif")}) {
    SCOPED_TRACE(name.size());
    std::ofstream(mRoot / "g.txt", std::ios::trunc) << "Tivane Grid Layout File V1.0\n"
                                                    << name << "\n";
    const RunResult run = Host({"layout", "new", Path("o.job"), "--grid", Path("g.txt")});
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("SR/COULD NOT FIND OR OPEN FILE"), std::string::npos) << run.log;
    EXPECT_FALSE(fs::exists(mRoot / "o.job"));
  }
}

// Sizes at the end of the int range: a Scitex CT of one row of 2^31 - 1
// columns and a warp grid 2^31 - 2 wide read with loading type 2 are
// refused as what they are.
TEST_F(HostOutputFilesTest, SizesAtTheEndOfTheIntRangeAreRefused) {
  HostOk({"make-sample", Path("j.job"), "--paths", "2"});
  std::string ct(2048, '\0');
  ct.replace(0, 80, std::string(80, ' '));
  ct.replace(80, 14, "CT+00000000000");
  ct[1024] = 1;
  ct[1025] = 1;
  ct.replace(1028, 14, "+.10000000E+01");
  ct.replace(1042, 14, "+.10000000E+01");
  ct.replace(1056, 12, "+00000000001");
  ct.replace(1068, 12, "+02147483647");
  std::ofstream(mRoot / "big.ct", std::ios::binary) << ct << std::string(64, '\0');
  RunResult run = Host({"place", Path("j.job"), Path("big.ct")});
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("IMAGE FILE CORRUPT, ABORTING"), std::string::npos) << run.log;

  std::ofstream(mRoot / "w.warp") << "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: 2147483646\n"
                                     "HEIGHT: 2\nQUADRANTS: 1\nBEGIN PARALLEL\n0\n0\n10\n10\n"
                                     "BEGIN PARALLEL\n0\n0\n10\n10\n";
  run = Host({"warp", Path("j.job"), Path("w.job"), "--grid", Path("w.warp"), "--type", "2"});
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("the warp grid must have 2 to 1000000 points"), std::string::npos)
      << run.log;
  EXPECT_FALSE(fs::exists(mRoot / "w.job"));
}

}  // namespace
