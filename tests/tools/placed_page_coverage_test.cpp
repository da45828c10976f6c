// A PDF page placed over the art paints only what the page paints: a die
// line (a 220 x 80 mm page that strokes one rectangle in the spot ink "Die")
// placed on top of the sample art leaves every process plate of `render`
// and the ink coverage as they are without it, also under the stroke, and
// the thumbnail but along the stroke, and prints the stroke on its own Die
// plate where Ghostscript's tiffsep puts it; a page that fills itself in
// its one ink leaves the other plates as they are too, one filled in
// process colours (drawn from its composite) hides the art beneath. A
// placed job file drawn from the previews it carries paints its artwork
// only, too.
#include "bench/softmask_twin.h"
#include "tools/host_inks.h"
#include "tools/host_jobs.h"
#include "tools/host_pictures.h"
#include "tools/host_render.h"

#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/ink_plane.h"
#include "tests/tools/render_plates.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace PlacedPageCoverage {

using Plane = TestSupport::InkPlane;
using Plates = std::map<std::string, Plane>;

constexpr double kPpi = 50.0;
constexpr double kPageWidth = 220.0 / 25.4 * 72.0;  // points
constexpr double kPageHeight = 80.0 / 25.4 * 72.0;
const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black"};

bool Shell(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// The 220 x 80 mm page painting `content`, with /CS0 the spot ink Die
// (shown in magenta).
void WritePage(const std::filesystem::path& path, const std::string& content) {
  SoftMaskTwin::PdfWriter pdf;
  const int tint = pdf.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>");
  const int space = pdf.Add("[/Separation /Die /DeviceCMYK " + std::to_string(tint) + " 0 R]");
  pdf.Write(path, kPageWidth, kPageHeight,
            "<< /ColorSpace << /CS0 " + std::to_string(space) + " 0 R >> >>", content);
}

// The job `base` with nothing placed, and with `pdf` placed on top at its
// border's upper-left corner: both rendered at 50 ppi.
struct Scene {
  Plates without;
  Plates with;
  std::string log;
};
Scene RenderScene(const std::filesystem::path& folder, const std::filesystem::path& pdf,
                  int ripPlaced = 0) {
  Scene scene;
  std::ostringstream log, progress;
  const std::filesystem::path base = folder / "art.job";
  if (!std::filesystem::exists(base)) {
    TivaneHost::SampleJobOptions options;
    options.paths = 4;
    options.separations = 4;
    options.paint = TivaneHost::SamplePaint::kFlat;
    EXPECT_EQ(TivaneHost::RunMakeSample(base, options, log), 0) << log.str();
    EXPECT_EQ(TivaneHost::RunRender(base, folder / "without", kPpi, log, progress, false), 0)
        << log.str();
  }
  const std::filesystem::path placed = folder / ("on-" + pdf.stem().string() + ".job");
  std::filesystem::copy_file(base, placed, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(TivaneHost::RunPlace(placed, pdf, 0, 0.0, 0.0, log), 0) << log.str();
  const std::filesystem::path out = folder / ("with-" + pdf.stem().string());
  EXPECT_EQ(TivaneHost::RunRender(placed, out, kPpi, log, progress, false, ripPlaced), 0)
      << log.str();
  scene.without = TestSupport::ReadRenderPlates(folder / "without");
  scene.with = TestSupport::ReadRenderPlates(out);
  scene.log = log.str();
  return scene;
}

// Ghostscript's Die plate of the page at 50 ppi.
Plane GhostscriptDie(const std::filesystem::path& folder, const std::filesystem::path& pdf) {
  const std::filesystem::path out = folder / (pdf.stem().string() + "-gs.tif");
  EXPECT_TRUE(
      Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r50 "
            "-dGraphicsAlphaBits=1 -sCompression=none -sOutputFile='" +
            out.string() + "' '" + pdf.string() + "'"));
  return TestSupport::ReadInkPlane(folder / (pdf.stem().string() + "-gs(Die).tif"));
}

// Rows and columns of the inked pixels' bounding box: top, left, bottom,
// right (inclusive); all -1 when nothing is inked.
std::array<int, 4> InkedBox(const Plane& plane) {
  std::array<int, 4> box{-1, -1, -1, -1};
  for (std::size_t y = 0; y < plane.size(); ++y) {
    for (std::size_t x = 0; x < plane[y].size(); ++x) {
      if (plane[y][x] == 0) continue;
      const int r = static_cast<int>(y), c = static_cast<int>(x);
      if (box[0] < 0) box = {r, c, r, c};
      box = {std::min(box[0], r), std::min(box[1], c), std::max(box[2], r), std::max(box[3], c)};
    }
  }
  return box;
}

// The ink coverage report of a job at 50 ppi: square millimetres by ink name.
std::map<std::string, double> InkCoverage(const std::filesystem::path& job) {
  return TestSupport::ReadInkCoverage(job, 50);
}

// The thumbnail's RGBA pixels.
std::vector<uint32_t> Thumbnail(const std::filesystem::path& job, const std::filesystem::path& out,
                                uint32_t& width, uint32_t& height) {
  std::ostringstream log;
  EXPECT_EQ(TivaneHost::RunThumbnail(job, out, TivaneHost::ThumbnailRequest{}, log), 0)
      << log.str();
  std::vector<uint32_t> pixels;
  TIFF* tiff = TIFFOpen(out.c_str(), "r");
  if (!tiff) return pixels;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  pixels.resize(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, pixels.data(), ORIENTATION_TOPLEFT, 0)) {
    pixels.clear();
  }
  TIFFClose(tiff);
  return pixels;
}

class PlacedPageCoverageTest : public HostJobsTest {};

TEST_F(PlacedPageCoverageTest, DieLineOnTopChangesOnlyWhatItStrokes) {
  const std::filesystem::path die = mFolder / "die.pdf";
  char content[128];
  std::snprintf(content, sizeof content, "/CS0 CS 1 SCN 0.5 w 20 20 %.3f %.3f re S\n",
                kPageWidth - 40.0, kPageHeight - 40.0);
  WritePage(die, content);
  const Scene scene = RenderScene(mFolder, die);
  // Plate by plate: the PDF is not drawn from its composite.
  EXPECT_EQ(scene.log.find("placed picture"), std::string::npos) << scene.log;
  ASSERT_EQ(scene.with.count("Die"), 1u) << scene.log;
  const Plane& plate = scene.with.at("Die");

  // The stroke prints on the Die plate at full strength, and nothing else
  // does; its rectangle is Ghostscript's (within a pixel a side).
  int stroke = 0;
  for (const auto& row : plate) {
    for (int ink : row) {
      if (ink == 0) continue;
      ++stroke;
      EXPECT_GE(ink, 250);
    }
  }
  const Plane gs = GhostscriptDie(mFolder, die);
  const std::array<int, 4> ours = InkedBox(plate);
  const std::array<int, 4> theirs = InkedBox(gs);
  ASSERT_GE(theirs[0], 0);
  EXPECT_NEAR(ours[2] - ours[0], theirs[2] - theirs[0], 1);
  EXPECT_NEAR(ours[3] - ours[1], theirs[3] - theirs[1], 1);
  EXPECT_NEAR(ours[0], theirs[0], 1);  // placed at the border's corner
  EXPECT_NEAR(ours[1], theirs[1], 1);
  // The whole stroke, every side of it, even at 50 ppi where it is a third
  // of a pixel wide: each pixel Ghostscript inks has an inked pixel of ours
  // beside it, and each of ours one of Ghostscript's; as many pixels within
  // a tenth.
  int gsStroke = 0;
  const auto inkedNear = [](const Plane& plane, std::size_t y, std::size_t x) {
    for (std::size_t r = y >= 1 ? y - 1 : 0; r <= y + 1 && r < plane.size(); ++r) {
      for (std::size_t c = x >= 1 ? x - 1 : 0; c <= x + 1 && c < plane[r].size(); ++c) {
        if (plane[r][c] != 0) return true;
      }
    }
    return false;
  };
  int lonelyOurs = 0, lonelyTheirs = 0;
  for (std::size_t y = 0; y < plate.size() && y < gs.size(); ++y) {
    for (std::size_t x = 0; x < plate[y].size() && x < gs[y].size(); ++x) {
      gsStroke += gs[y][x] != 0;
      lonelyTheirs += gs[y][x] != 0 && !inkedNear(plate, y, x);
      lonelyOurs += plate[y][x] != 0 && !inkedNear(gs, y, x);
    }
  }
  EXPECT_EQ(lonelyTheirs, 0);
  EXPECT_EQ(lonelyOurs, 0);
  EXPECT_NEAR(stroke, gsStroke, gsStroke / 10);

  // Every process plate is the job's without the PDF (within 1 level),
  // under the stroke too: the page does not use their inks.
  for (const char* name : kProcess) {
    const Plane& before = scene.without.at(name);
    const Plane& after = scene.with.at(name);
    ASSERT_EQ(before.size(), after.size()) << name;
    int inked = 0, differing = 0;
    for (std::size_t y = 0; y < before.size(); ++y) {
      for (std::size_t x = 0; x < before[y].size(); ++x) {
        inked += before[y][x] != 0;
        if (std::abs(before[y][x] - after[y][x]) > 1) ++differing;
      }
    }
    EXPECT_GT(inked, 0) << name;
    EXPECT_EQ(differing, 0) << name;
  }

  // Ink coverage: the process inks as without the PDF, and the Die ink the
  // stroke's.
  const std::map<std::string, double> without = InkCoverage(mFolder / "art.job");
  const std::map<std::string, double> with = InkCoverage(mFolder / "on-die.job");
  for (const char* name : kProcess) {
    ASSERT_EQ(without.count(name), 1u) << name;
    ASSERT_EQ(with.count(name), 1u) << name;
    EXPECT_GT(without.at(name), 100.0) << name;
    EXPECT_NEAR(with.at(name), without.at(name), 0.001 * without.at(name)) << name;
  }
  ASSERT_EQ(with.count("Die"), 1u);
  EXPECT_GT(with.at("Die"), 50.0);  // 0.5 pt x 472 mm is 83 mm2
  EXPECT_LT(with.at("Die"), 400.0);

  // The thumbnail: the same but along the stroke.
  uint32_t width = 0, height = 0, width0 = 0, height0 = 0;
  const std::vector<uint32_t> thumb =
      Thumbnail(mFolder / "on-die.job", mFolder / "die.tif", width, height);
  const std::vector<uint32_t> thumb0 =
      Thumbnail(mFolder / "art.job", mFolder / "art.tif", width0, height0);
  ASSERT_FALSE(thumb.empty());
  ASSERT_EQ(thumb.size(), thumb0.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < thumb.size(); ++i) differing += thumb[i] != thumb0[i];
  EXPECT_LT(differing, thumb.size() / 50) << differing << " of " << thumb.size();
}

// A page that paints all of itself hides the art beneath on the plates of
// the inks it paints with: one of the spot ink alone prints it over the
// whole page and leaves the process plates as they are; one filled in
// process colours (drawn from its composite) makes every process plate
// even over the page, whatever it is filled with. Off the page the plates
// are the job's.
TEST_F(PlacedPageCoverageTest, FilledPageHidesWhatLiesBeneathOnThePlatesOfItsInks) {
  char box[64];
  std::snprintf(box, sizeof box, "0 0 %.3f %.3f re f\n", kPageWidth, kPageHeight);
  const struct {
    const char* name;
    std::string content;
    bool hides;  // the process plates are even over the page, else as without it
    int cyan;    // the Cyan plate over a page that hides; -1: not checked
    int die;     // the Die plate over the page
  } cases[] = {
      {"die-filled", std::string("/CS0 cs 1 scn ") + box, false, -1, 255},
      {"die-half", std::string("/CS0 cs 0.5 scn ") + box, false, -1, 128},
      {"white-filled", std::string("1 g ") + box, true, 0, 0},
      {"cmyk-filled", std::string("0.6 0.3 0 0 k ") + box, true, -1, 0},
  };
  // The page's extent at 50 ppi from the border's corner, less an edge.
  const std::size_t rows = static_cast<std::size_t>(kPageHeight / 72.0 * kPpi) - 1;
  const std::size_t columns = static_cast<std::size_t>(kPageWidth / 72.0 * kPpi) - 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path pdf = mFolder / (std::string(c.name) + ".pdf");
    WritePage(pdf, c.content);
    const Scene scene = RenderScene(mFolder, pdf);
    for (const char* name : kProcess) {
      const Plane& before = scene.without.at(name);
      const Plane& after = scene.with.at(name);
      ASSERT_EQ(before.size(), after.size()) << name;
      int lowest = 255, highest = 0, off = 0, under = 0, changed = 0;
      for (std::size_t y = 0; y < before.size(); ++y) {
        for (std::size_t x = 0; x < before[y].size(); ++x) {
          if (y < rows && x < columns) {
            lowest = std::min(lowest, after[y][x]);
            highest = std::max(highest, after[y][x]);
            under += before[y][x] != 0;
            changed += std::abs(before[y][x] - after[y][x]) > 1;
          } else if (y > rows + 1 || x > columns + 1) {
            off += std::abs(before[y][x] - after[y][x]) > 1;
          }
        }
      }
      if (c.hides) {
        EXPECT_LE(highest - lowest, 2) << name;
      } else {
        EXPECT_EQ(changed, 0) << name;
      }
      EXPECT_EQ(off, 0) << name;
      if (std::string(name) == "Cyan") {
        EXPECT_GT(under, 1000);  // there is art to hide
        if (c.cyan >= 0) {
          EXPECT_NEAR(highest, c.cyan, 1);
        }
      }
    }
    if (c.die > 0) {
      ASSERT_EQ(scene.with.count("Die"), 1u) << scene.log;
      const Plane& plate = scene.with.at("Die");
      const Plane gs = GhostscriptDie(mFolder, pdf);
      ASSERT_GE(gs.size(), rows);
      for (std::size_t y = 0; y < rows; y += 7) {
        for (std::size_t x = 0; x < columns; x += 7) {
          EXPECT_NEAR(plate[y][x], c.die, 2) << y << "," << x;
          EXPECT_NEAR(plate[y][x], gs[y][x], 3) << y << "," << x;
        }
      }
    }
  }
}

// A job file of one cyan square, saved with its composite preview alone and
// with its separated previews too, placed over the art: off the square every
// plate is the art's, drawn from either preview or ripped.
TEST_F(PlacedPageCoverageTest, PlacedJobFilePaintsOnlyItsArtwork) {
  std::ostringstream log, progress;
  TivaneHost::SampleJobOptions options;
  options.paths = 1;
  options.separations = 1;
  options.paint = TivaneHost::SamplePaint::kFlat;
  const std::filesystem::path square = mFolder / "square.job";
  ASSERT_EQ(TivaneHost::RunMakeSample(square, options, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunRender(square, mFolder / "square", kPpi, log, progress, false), 0);
  const Plates own = TestSupport::ReadRenderPlates(mFolder / "square");
  ASSERT_EQ(own.count("Cyan"), 1u);
  const Plane& cyan = own.at("Cyan");
  const struct {
    const char* name;
    bool separated;
    int rip;
  } cases[] = {{"composite", false, 0}, {"separated", true, 0}, {"ripped", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path saved = mFolder / (std::string(c.name) + ".job");
    TivaneHost::PreviewSaveRequest preview;
    preview.resolution = 50;
    preview.separated = c.separated;
    ASSERT_EQ(TivaneHost::RunOpenSave(square, saved, 20, log, preview), 0) << log.str();
    const Scene scene = RenderScene(mFolder, saved, c.rip);
    // The composite alone is drawn as the screen preview; the others print
    // plate by plate.
    EXPECT_EQ(scene.log.find("drawn from its screen preview") != std::string::npos, !c.separated)
        << scene.log;
    int off = 0, inked = 0;
    for (const char* name : kProcess) {
      const Plane& before = scene.without.at(name);
      const Plane& after = scene.with.at(name);
      ASSERT_EQ(before.size(), after.size()) << name;
      ASSERT_EQ(before.size(), cyan.size()) << name;
      for (std::size_t y = 0; y < before.size(); ++y) {
        for (std::size_t x = 0; x < before[y].size(); ++x) {
          // Two pixels off the square, whose preview edge may fall either way.
          bool nearSquare = false;
          for (std::size_t r = y >= 2 ? y - 2 : 0; r <= y + 2 && r < cyan.size(); ++r) {
            for (std::size_t k = x >= 2 ? x - 2 : 0; k <= x + 2 && k < cyan[r].size(); ++k) {
              nearSquare |= cyan[r][k] != 0;
            }
          }
          if (nearSquare) continue;
          inked += before[y][x] != 0;
          off += std::abs(before[y][x] - after[y][x]) > 1;
        }
      }
    }
    EXPECT_GT(inked, 1000);  // art off the square
    EXPECT_EQ(off, 0);
  }
}

}  // namespace PlacedPageCoverage
