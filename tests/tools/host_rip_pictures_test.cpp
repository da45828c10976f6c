// `tivane_host rip` of a transparent square over a mapped picture, run as the
// user runs it: the rip agrees with the render of the same job inside the
// square (the flattener's rasterised region) and around it, for the job as
// it is and for the job flattened and saved first, for a CMYK and a grey
// picture written with libtiff, and inside the square over a textured
// photo made by ImageMagick at 60, 120 and 150 ppi.
#include "tests/support/cmyk_tiff.h"
#include "tests/support/grey_tiff.h"
#include "tests/tools/host_process.h"
#include "tools/host_jobs.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>

#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kPictureRipResolution = 150;

// An 8-bit one-sample TIFF as the host's rip and render write them.
struct RipPlate {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  int At(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

RipPlate ReadRipPlate(const fs::path& path) {
  RipPlate plate;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return plate;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height; ++y) {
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

// A box in device pixels of the job's border at kPictureRipResolution: [left, right)
// x [top, bottom).
struct RipPixelBox {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  RipPixelBox Shrunk(int by) const { return {top + by, left + by, bottom - by, right - by}; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// Writes a CMYK or a grey (PHOTOMETRIC_MINISBLACK) picture of 480 x 420
// pixels at kPictureRipResolution whose channels change by less than one
// level a pixel, so that a rip and a render that sample a pixel apart still
// agree.
bool WriteRipPhoto(const fs::path& path, int kind) {
  constexpr int kWidth = 480, kHeight = 420;
  if (kind == PHOTOMETRIC_SEPARATED) {
    return TestSupport::WriteCmykTiff(
        path.string(), kWidth, kHeight, kPictureRipResolution, [](int x, int y, int c) {
          const int values[4] = {30 + x / 3, 220 - y / 3, 60 + (x + y) / 6, 20 + y / 4};
          return static_cast<uint8_t>(values[c]);
        });
  }
  return TestSupport::WriteGreyTiffOf(
      path.string(), kWidth, kHeight, static_cast<float>(kPictureRipResolution),
      [](int x, int y) { return static_cast<uint8_t>(220 - (x + y) / 6); });
}

// The plates of a folder by separation name ("NN-Name.tif"): the render
// and the rip may number them apart.
std::map<std::string, fs::path> PlatesByName(const fs::path& folder) {
  std::map<std::string, fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() == ".tif" && file.size() > 7 && file[2] == '-') {
      found[file.substr(3)] = entry.path();
    }
  }
  return found;
}

class HostRipPicturesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot = fs::temp_directory_path() / ("tivane_rip_pictures_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(GetParam()));
    fs::remove_all(mRoot);
    fs::create_directories(mRoot);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    fs::remove_all(mRoot);
  }

  // Runs the host in the test's folder; the run's report when it failed.
  ::testing::AssertionResult Host(const std::vector<std::string>& args) {
    const HostProcess::RunResult run =
        HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {});
    if (run.status == 0 && run.harnessError.empty()) return ::testing::AssertionSuccess();
    std::string command;
    for (const std::string& arg : args) command += arg + " ";
    return ::testing::AssertionFailure() << command << run.harnessError << "\n"
                                         << HostProcess::Told(run);
  }
  std::string At(const std::string& name) const { return (mRoot / name).string(); }

  // The pixel boxes of the job's mapped picture and of the other painted
  // object (the square) at `resolution`.
  void FindBoxes(const fs::path& job, RipPixelBox& picture, RipPixelBox& square,
                 double resolution = kPictureRipResolution) {
    jobstr* opened = jobnew(false);
    ASSERT_EQ(TivaneHost::OpenJobFile(opened, job), 0);
    QorSys::tn_rectangle<int> border{};
    borrec(opened, border);
    const double scale = resolution / QorDB::getppi();
    const auto pixels = [&](const QorSys::tn_rectangle<int>& box) {
      return RipPixelBox{static_cast<int>(std::lround((box.top - border.top) * scale)),
                         static_cast<int>(std::lround((box.left - border.left) * scale)),
                         static_cast<int>(std::lround((box.bottom - border.top) * scale)),
                         static_cast<int>(std::lround((box.right - border.left) * scale))};
    };
    int mapped = 0, others = 0;
    std::string kinds;
    TivaneHost::VisitJobObjects(opened, [&](const QorDB::Object* object, std::size_t) {
      const paiflag kind = paifla(opened, object->getPaint());
      kinds += std::to_string(object->getPaint()) + ":" + std::to_string(kind) + " ";
      // Layers and the repetition's group paint nothing themselves.
      if (object->isLayer() || kind == kPaintEmpty) return;
      if (kind == kPaintMapped) {
        picture = pixels(object->getBoundingBox());
        ++mapped;
      } else {
        square = pixels(object->getBoundingBox());
        ++others;
      }
    });
    jobClose(opened);
    ASSERT_EQ(mapped, 1) << kinds;
    ASSERT_EQ(others, 1) << kinds;
  }

  // s.job: the picture `photo` mapped (its own job, a.job, then b.job),
  // with the sample's transparent square (t.job, scaled and moved) pasted
  // on it.
  void MakeSquareOverPhoto(const std::string& photo) {
    ASSERT_TRUE(Host({"repeat", At(photo), At("a.job"), "--rows", "1", "--columns", "1"}));
    ASSERT_TRUE(Host({"map-pictures", At("a.job"), At("b.job")}));
    ASSERT_TRUE(Host({"make-sample", At("t.job"), "--paths", "1", "--separations", "4", "--paint",
                      "transparent"}));
    ASSERT_TRUE(Host({"transform", At("t.job"), At("t2.job"), "--scale", "0.1"}));
    ASSERT_TRUE(Host({"transform", At("t2.job"), At("t3.job"), "--move", "-45725,-65725"}));
    ASSERT_TRUE(Host({"paste", At("t3.job"), At("b.job"), At("s.job")}));
  }

  fs::path mRoot;
};

// The photo job of the picture with the sample's transparent square pasted
// on it, ripped as it is and flattened first, against its render.
TEST_P(HostRipPicturesTest, RipOfATransparentSquareOverAMappedPictureAgreesWithTheRender) {
  ASSERT_TRUE(WriteRipPhoto(mRoot / "photo.tif", GetParam()));
  ASSERT_NO_FATAL_FAILURE(MakeSquareOverPhoto("photo.tif"));
  RipPixelBox picture, square;
  ASSERT_NO_FATAL_FAILURE(FindBoxes(mRoot / "s.job", picture, square));
  // The square lies inside the picture, well clear of its edges.
  const RipPixelBox region = square.Shrunk(3);
  ASSERT_FALSE(region.Empty());
  ASSERT_TRUE(picture.Shrunk(3).Holds(region.left, region.top) &&
              picture.Shrunk(3).Holds(region.right - 1, region.bottom - 1))
      << "square " << square.left << "," << square.top << " - " << square.right << ","
      << square.bottom << " picture " << picture.left << "," << picture.top << " - "
      << picture.right << "," << picture.bottom;

  const std::string resolution = std::to_string(static_cast<int>(kPictureRipResolution));
  ASSERT_TRUE(Host({"render", At("s.job"), At("n"), "--resolution", resolution}));
  ASSERT_TRUE(Host({"rip", At("s.job"), At("r"), "--resolution", resolution}));
  ASSERT_TRUE(Host({"flatten", At("s.job"), At("f.job")}));
  ASSERT_TRUE(Host({"rip", At("f.job"), At("rf"), "--resolution", resolution}));

  const RipPixelBox around = picture.Shrunk(3);
  const auto plates = PlatesByName;
  const std::map<std::string, fs::path> renders = plates(mRoot / "n");
  ASSERT_GE(renders.size(), 4u);
  int inkedInside = 0;
  for (const auto& [name, path] : renders) {
    const RipPlate rendered = ReadRipPlate(path);
    ASSERT_GT(rendered.width, 0) << name;
    for (const char* rip : {"r", "rf"}) {
      const std::map<std::string, fs::path> rips = plates(mRoot / rip);
      ASSERT_EQ(rips.count(name), 1u) << rip << "/" << name;
      const RipPlate ripped = ReadRipPlate(rips.at(name));
      ASSERT_EQ(ripped.width, rendered.width) << rip << "/" << name;
      ASSERT_EQ(ripped.height, rendered.height) << rip << "/" << name;
      ASSERT_LE(around.right, ripped.width);
      ASSERT_LE(around.bottom, ripped.height);
      int worstInside = 0, worstAround = 0, worstX = 0, worstY = 0;
      for (int y = around.top; y < around.bottom; ++y) {
        for (int x = around.left; x < around.right; ++x) {
          // The square's edges fall between pixels differently in the two.
          if (!region.Holds(x, y) && square.Shrunk(-2).Holds(x, y)) continue;
          const int difference = std::abs(ripped.At(x, y) - rendered.At(x, y));
          int& worst = region.Holds(x, y) ? worstInside : worstAround;
          if (difference > worst) {
            worst = difference;
            if (region.Holds(x, y)) worstX = x, worstY = y;
          }
        }
      }
      EXPECT_LE(worstInside, 2) << rip << "/" << name << " inside the square, at " << worstX << ","
                                << worstY << ": rip " << ripped.At(worstX, worstY) << ", render "
                                << rendered.At(worstX, worstY);
      EXPECT_LE(worstAround, 2) << rip << "/" << name << " around the square";
    }
    const int middle =
        rendered.At((region.left + region.right) / 2, (region.top + region.bottom) / 2);
    if (middle > 2 && middle < 253) ++inkedInside;
  }
  // The square shows inks, neither blank nor solid.
  EXPECT_GE(inkedInside, 1);
}

// The same square over a textured photo (ImageMagick's plasma at 60 ppi,
// whose neighbouring pixels differ), ripped as it is at the parameter's
// resolution: the rip flattens the square into a picture of its own, and
// that picture lies pixel on pixel where the render draws the square, also
// where the device pixels do not fall on the photo's.
class HostRipTexturedSquareTest : public HostRipPicturesTest {};

TEST_P(HostRipTexturedSquareTest, RipOfTheUnflattenedSquareEqualsTheRenderInside) {
  const int resolution = GetParam();
  ASSERT_EQ(std::system(("convert -seed 7 -size 600x600 plasma:red-blue -colorspace CMYK -density "
                         "60 -units PixelsPerInch '" +
                         At("tex.tif") + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_NO_FATAL_FAILURE(MakeSquareOverPhoto("tex.tif"));
  RipPixelBox picture, square;
  ASSERT_NO_FATAL_FAILURE(FindBoxes(mRoot / "s.job", picture, square, resolution));
  const RipPixelBox region = square.Shrunk(3);
  ASSERT_FALSE(region.Empty());
  const std::string ppi = std::to_string(resolution);
  ASSERT_TRUE(Host({"render", At("s.job"), At("n"), "--resolution", ppi}));
  ASSERT_TRUE(Host({"rip", At("s.job"), At("r"), "--resolution", ppi}));
  const std::map<std::string, fs::path> renders = PlatesByName(mRoot / "n");
  const std::map<std::string, fs::path> rips = PlatesByName(mRoot / "r");
  ASSERT_EQ(renders.size(), 4u);
  int texturedPlates = 0;
  for (const auto& [name, path] : renders) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rips.count(name), 1u);
    const RipPlate rendered = ReadRipPlate(path);
    const RipPlate ripped = ReadRipPlate(rips.at(name));
    ASSERT_GT(rendered.width, 0);
    ASSERT_EQ(ripped.width, rendered.width);
    ASSERT_EQ(ripped.height, rendered.height);
    ASSERT_LE(region.right + 1, rendered.width);
    ASSERT_LE(region.bottom + 1, rendered.height);
    int apart = 0, acrossEdges = 0, downEdges = 0, worst = 0, worstX = 0, worstY = 0;
    for (int y = region.top; y < region.bottom; ++y) {
      for (int x = region.left; x < region.right; ++x) {
        const int difference = std::abs(ripped.At(x, y) - rendered.At(x, y));
        apart += difference > 2;
        if (difference > worst) worst = difference, worstX = x, worstY = y;
        // A shift by a pixel across or down would show here.
        acrossEdges += std::abs(rendered.At(x + 1, y) - rendered.At(x, y)) > 2;
        downEdges += std::abs(rendered.At(x, y + 1) - rendered.At(x, y)) > 2;
      }
    }
    EXPECT_EQ(apart, 0) << "worst at " << worstX << "," << worstY << ": rip "
                        << ripped.At(worstX, worstY) << ", render " << rendered.At(worstX, worstY);
    const int area = (region.right - region.left) * (region.bottom - region.top);
    if (acrossEdges * 8 >= area && downEdges * 8 >= area) ++texturedPlates;
  }
  EXPECT_GE(texturedPlates, 2);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HostRipTexturedSquareTest, ::testing::Values(60, 120, 150));

INSTANTIATE_TEST_SUITE_P(ColourKinds, HostRipPicturesTest,
                         ::testing::Values(PHOTOMETRIC_SEPARATED, PHOTOMETRIC_MINISBLACK),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == PHOTOMETRIC_SEPARATED ? "Cmyk"
                                                                                  : "Grey");
                         });

}  // namespace
