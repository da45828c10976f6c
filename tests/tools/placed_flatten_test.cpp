// A transparent object over a placed PDF, through `flatten` and the version
// 18 and 17 saves (which flatten a copy), driven through the host as the
// user drives it. The flattened region over the PDF cannot blend with the
// placed file, but it must not knock the PDF's ink out either: every plate
// of the flattened copy is the unflattened render's away from the square's
// outline, but for the PDF's plate under the square, which keeps at least
// the PDF's own level (losing only the Multiply darkening). The Cyan plate,
// the one the square paints, is also Ghostscript's tiffsep of a PDF twin of
// the scene. The PDF's ink is the plate it prints on: a page of the one
// spot ink "White" prints on that ink's plate.
#include "bench/softmask_twin.h"

#include "tests/tools/host_process.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace PlacedFlatten {

namespace fs = std::filesystem;
using Plane = TestSupport::InkPlane;

constexpr double kPpi = 150.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

class PlacedFlattenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    mFolder = fs::temp_directory_path() / ("tivane_" + std::to_string(::getpid()) + "_" +
                                           info->test_suite_name() + "_" + info->name());
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
  }
  void TearDown() override { fs::remove_all(mFolder); }

  // Runs the host with `arguments` (file names inside the test's folder);
  // its output goes to the log, which a failure shows.
  bool Host(const std::string& arguments) {
    const std::string command = "cd '" + mFolder.string() + "' && '" +
                                HostProcess::HostPath().string() + "' " + arguments +
                                " >> host.log 2>&1";
    return std::system(command.c_str()) == 0;
  }
  std::string Log() const { return HostProcess::ReadBytes(mFolder / "host.log"); }

  // The plates of a render folder by separation name ("NN-name.tif").
  std::map<std::string, Plane> Render(const std::string& job, const std::string& folder) {
    std::map<std::string, Plane> plates;
    if (!Host("render " + job + " " + folder + " --resolution 150 --no-preview")) return plates;
    for (const auto& entry : fs::directory_iterator(mFolder / folder)) {
      const std::string file = entry.path().filename().string();
      if (entry.path().extension() != ".tif" || file.size() < 8 || file[2] != '-') continue;
      plates[file.substr(3, file.size() - 7)] = TestSupport::ReadInkPlane(entry.path());
    }
    return plates;
  }

  fs::path mFolder;
};

// A 220 x 80 mm page filled 100 % with the spot ink "White" (alternate
// black 5 %); with `square`, the twin of the scene: a cyan 10 % square that
// overprints under Multiply at 50 % over the rectangle given in points from
// the page's top left corner.
void WriteLabelPdf(const fs::path& path, const double* square) {
  SoftMaskTwin::PdfWriter pdf;
  const int tint =
      pdf.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 0.05] /N 1 >>");
  const int space = pdf.Add("[/Separation /White /DeviceCMYK " + std::to_string(tint) + " 0 R]");
  const double width = 220 * kPointsPerMm;
  const double height = 80 * kPointsPerMm;
  char fill[128];
  std::snprintf(fill, sizeof fill, "/CS0 cs 1 scn 0 0 %.4f %.4f re f\n", width, height);
  std::string content = fill;
  std::string resources = "<< /ColorSpace << /CS0 " + std::to_string(space) + " 0 R >>";
  if (square) {
    const int state =
        pdf.Add("<< /Type /ExtGState /BM /Multiply /ca 0.5 /CA 0.5 /op true /OP true /OPM 1 >>");
    resources += " /ExtGState << /GS0 " + std::to_string(state) + " 0 R >>";
    char rect[160];
    std::snprintf(rect, sizeof rect, "/GS0 gs 0.1 0 0 0 k %.4f %.4f %.4f %.4f re f\n", square[1],
                  height - square[2], square[3] - square[1], square[2] - square[0]);
    content += rect;
  }
  resources += " >>";
  pdf.Write(path, width, height, resources, content);
}

struct Copy {
  const char* name;
  const char* command;  // makes C.job from S.job
};

// Where the square lies: the sample's square scaled and then moved (job
// units, vertical first).
struct Scene {
  const char* name;
  const char* scale;
  const char* move;
  // A cyan vignette, opaque but leaving the other inks alone, between the
  // label and the square: the region of both is rasterised.
  bool vignette;
};

TEST_F(PlacedFlattenTest, FlattenedRegionsOverprintThePlacedPdfBeneath) {
  WriteLabelPdf(mFolder / "label.pdf", nullptr);
  ASSERT_TRUE(Host("repeat label.pdf L.job --rows 1 --columns 1")) << Log();
  ASSERT_TRUE(Host("make-sample s.job --paths 1 --separations 4 --paint transparent")) << Log();
  ASSERT_TRUE(Host("make-sample v.job --paths 1 --separations 4 --paint linear")) << Log();
  ASSERT_TRUE(Host("transform v.job v2.job --scale 0.15")) << Log();
  ASSERT_TRUE(Host("transform v2.job v3.job --move -70725,-70725")) << Log();
  ASSERT_TRUE(Host("paste v3.job L.job LV.job")) << Log();
  // The plate the PDF prints on and its level there, where the first scene
  // leaves the PDF alone.
  std::string pdfPlate;
  int pdfLevel = -1;

  const std::vector<Scene> scenes = {
      // A small square inside the label: the label around it keeps the
      // PDF as it is.
      {"small square", "0.1", "-70725,-70725", false},
      // A square over the whole label: no part of the PDF is left alone.
      {"square over everything", "1.3", "11750,11750", false},
      // The small square over a vignette a little larger than itself.
      {"square over a vignette", "0.1", "-70725,-70725", true},
  };
  const std::vector<Copy> copies = {
      {"flatten", "flatten S.job C.job"},
      {"version 18", "open-save S.job C.job --version 18"},
      {"version 17", "open-save S.job C.job --version 17"},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    for (const char* file : {"s2.job", "s3.job", "S.job"}) fs::remove(mFolder / file);
    fs::remove_all(mFolder / "before");
    ASSERT_TRUE(Host(std::string("transform s.job s2.job --scale ") + scene.scale)) << Log();
    ASSERT_TRUE(Host(std::string("transform s2.job s3.job --move ") + scene.move)) << Log();
    ASSERT_TRUE(
        Host(std::string("paste s3.job ") + (scene.vignette ? "LV.job" : "L.job") + " S.job"))
        << Log();
    const std::map<std::string, Plane> before = Render("S.job", "before");
    ASSERT_EQ(before.count("White"), 1u) << Log();
    ASSERT_EQ(before.count("Cyan"), 1u) << Log();
    const Plane& cyan = before.at("Cyan");
    const std::size_t rows = cyan.size();
    ASSERT_GT(rows, 100u);
    const std::size_t columns = cyan[0].size();

    // The square (with the vignette) is where cyan is painted; a pixel is
    // away from the outlines when every pixel within 3 of it lies on the
    // same side and the Cyan plate changes by at most 4 levels there.
    std::size_t top = rows, left = columns, bottom = 0, right = 0;
    for (std::size_t y = 0; y < rows; ++y) {
      for (std::size_t x = 0; x < columns; ++x) {
        if (cyan[y][x] == 0) continue;
        top = std::min(top, y);
        left = std::min(left, x);
        bottom = std::max(bottom, y + 1);
        right = std::max(right, x + 1);
      }
    }
    ASSERT_LT(top + 20, bottom) << "no square on the Cyan plate";
    ASSERT_LT(left + 20, right);
    const auto inside = [&](std::size_t y, std::size_t x) {
      return y >= top && y < bottom && x >= left && x < right;
    };
    const auto awayFromOutline = [&](std::size_t y, std::size_t x) {
      if (y < 3 || x < 3 || y + 3 >= rows || x + 3 >= columns) return false;
      const bool side = inside(y, x);
      for (std::size_t v = y - 3; v <= y + 3; ++v) {
        for (std::size_t h = x - 3; h <= x + 3; ++h) {
          if (inside(v, h) != side || std::abs(cyan[v][h] - cyan[y][x]) > 4) return false;
        }
      }
      return true;
    };

    if (pdfLevel < 0) {
      ASSERT_FALSE(inside(rows / 2, 100));
      for (const auto& [name, plate] : before) {
        if (plate[rows / 2][100] > pdfLevel) {
          pdfLevel = plate[rows / 2][100];
          pdfPlate = name;
        }
      }
      EXPECT_EQ(pdfPlate, "White") << "the page of one spot ink prints on its plate";
      ASSERT_GT(pdfLevel, 5);
    }

    // Ghostscript's Cyan plate of the twin, the square at the same place
    // (the twin has no vignette).
    const double square[4] = {
        static_cast<double>(top) * 72.0 / kPpi, static_cast<double>(left) * 72.0 / kPpi,
        static_cast<double>(bottom) * 72.0 / kPpi, static_cast<double>(right) * 72.0 / kPpi};
    WriteLabelPdf(mFolder / "twin.pdf", square);
    ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 "
                           "-dGraphicsAlphaBits=1 -sCompression=none -sOutputFile='" +
                           (mFolder / "gs.tif").string() + "' '" + (mFolder / "twin.pdf").string() +
                           "' > /dev/null 2>&1")
                              .c_str()),
              0);
    const Plane gsCyan = TestSupport::ReadInkPlane(mFolder / "gs(Cyan).tif");
    ASSERT_GE(gsCyan.size(), rows - 1);

    for (const Copy& copy : copies) {
      SCOPED_TRACE(copy.name);
      fs::remove(mFolder / "C.job");
      fs::remove_all(mFolder / "after");
      ASSERT_TRUE(Host(copy.command)) << Log();
      const std::map<std::string, Plane> after = Render("C.job", "after");
      ASSERT_EQ(after.size(), before.size()) << Log();
      for (const auto& [name, plate] : before) {
        ASSERT_EQ(after.count(name), 1u) << name;
        const Plane& flat = after.at(name);
        ASSERT_EQ(flat.size(), rows) << name;
        // The rasterised region's own Cyan carries the flattener's
        // gradation noise.
        if (scene.vignette && name == "Cyan") continue;
        int worst = 0;
        std::string where;
        int lowestUnder = 255;
        for (std::size_t y = 0; y < rows; ++y) {
          ASSERT_EQ(flat[y].size(), columns) << name;
          for (std::size_t x = 0; x < columns; ++x) {
            if (!awayFromOutline(y, x)) continue;
            if (name == pdfPlate && inside(y, x)) {
              lowestUnder = std::min(lowestUnder, flat[y][x]);
              continue;
            }
            const int difference = std::abs(flat[y][x] - plate[y][x]);
            if (difference > worst) {
              worst = difference;
              where = std::to_string(x) + "," + std::to_string(y) + ": " +
                      std::to_string(flat[y][x]) + " for " + std::to_string(plate[y][x]);
            }
          }
        }
        EXPECT_LE(worst, 2) << name << " at " << where;
        if (name == pdfPlate) {
          EXPECT_GE(lowestUnder, pdfLevel) << "the PDF's " << name << " under the square";
        }
      }
      if (scene.vignette) continue;
      // The square's own ink is Ghostscript's (its page may be a pixel
      // smaller).
      int worst = 0;
      for (std::size_t y = 0; y + 1 < rows && y < gsCyan.size(); ++y) {
        for (std::size_t x = 0; x + 1 < columns && x < gsCyan[y].size(); ++x) {
          if (!awayFromOutline(y, x)) continue;
          worst = std::max(worst, std::abs(after.at("Cyan")[y][x] - gsCyan[y][x]));
        }
      }
      EXPECT_LE(worst, 2) << "Cyan against Ghostscript";
    }
  }
}

}  // namespace PlacedFlatten
