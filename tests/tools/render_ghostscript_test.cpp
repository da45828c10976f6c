// Our render beside Ghostscript's: a small scene of flat, linear and
// circular paints on 4 process and 2 spot separations, rendered by us at
// 300 ppi with the preview options (no gradation noise, no greeking) and,
// from its PostScript twin, by Ghostscript's tiffsep device (which stores
// 255 - ink). Away from outlines the inks agree within 1 on flat paints and
// within 3 on vignettes, but for a few pixels near the rim of a circular
// vignette that differ by 4: the circular getter measures the distance from
// whole pixel positions to the rounded centre (half a pixel off the centres
// Ghostscript samples) and takes the step below it.
#include "bench/render_bench_scene.h"

#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The side of both renders in pixels; the 1.6 inch page below and Ghostscript's -r300 depend on
// it, so the three change together.
constexpr int kGsSize = 480;  // 1.6 inch at 300 ppi

using GsPlane = std::vector<std::vector<int>>;  // [row][column] ink

// The ink plane of a tiffsep file, or an empty plane.
GsPlane ReadGhostscriptPlane(const std::filesystem::path& path) {
  // A file of another width yields no rows and a failed read yields fewer; the caller tells either
  // from a good plane by its row count. Each row is taken as one byte a pixel.
  GsPlane plane;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return plane;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < height && width == kGsSize; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) break;
    std::vector<int> inks(width);
    // A stored 0 becomes 255, full ink, and a stored 255 becomes 0, matching the scale of our own
    // lines.
    for (uint32_t x = 0; x < width; ++x) inks[x] = 255 - row[x];
    plane.push_back(std::move(inks));
  }
  TIFFClose(tiff);
  return plane;
}

// For every pixel centre, the bit set of the paths around it (even-odd), the
// curves flattened here in 64 chords each.
std::vector<std::vector<uint32_t>> GsCoverage(const RenderBench::Scene& scene) {
  // Path i owns bit i of a pixel's mask, so a scene can hold at most 32 paths here.
  std::vector<std::vector<uint32_t>> coverage(kGsSize, std::vector<uint32_t>(kGsSize, 0));
  const QorSys::tn_rectangle<int>& page = scene.page;
  // Scales from page units to pixels. Rows count down from the page's top, so y needs no flip.
  const double toX = kGsSize / (static_cast<double>(page.right) - page.left);
  const double toY = kGsSize / (static_cast<double>(page.bottom) - page.top);
  for (std::size_t i = 0; i < scene.paths.size(); ++i) {
    std::vector<std::pair<double, double>> points;  // (x, y) pixels
    for (const QorDB::PathSegment& s : scene.paths[i].segments) {
      const auto at = [&](const QorDB::PathPoint& p) {
        return std::pair<double, double>{(p.h - page.left) * toX, (p.v - page.top) * toY};
      };
      if (s.kind != QorDB::SegmentKind::kCurve) {
        points.push_back(at(s.points[0]));
        continue;
      }
      // A curve starts where the segment before it ended, so a path's first segment must not be a
      // curve.
      const auto p0 = points.back();
      const auto p1 = at(s.points[0]), p2 = at(s.points[1]), p3 = at(s.points[2]);
      // Starts at 1 because the curve's first point is in the list already; k = 64 gives t = 1,
      // which lands exactly on p3.
      for (int k = 1; k <= 64; ++k) {
        const double t = k / 64.0, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        points.emplace_back(a * p0.first + b * p1.first + c * p2.first + d * p3.first,
                            a * p0.second + b * p1.second + c * p2.second + d * p3.second);
      }
    }
    // Closes the outline; without this edge a row could meet an odd number of crossings and fill
    // wrongly out to the page's side.
    points.push_back(points.front());
    for (int y = 0; y < kGsSize; ++y) {
      const double cy = y + 0.5;
      std::vector<double> crossings;
      for (std::size_t k = 1; k < points.size(); ++k) {
        const auto [x1, y1] = points[k - 1];
        const auto [x2, y2] = points[k];
        // Counts an edge only if its ends lie on different sides of the row's centre line. A
        // vertex shared by two edges is thus not counted twice, and horizontal edges drop out
        // before the division by y2 - y1. An edge from (0, 10) to (100, 20) meets cy = 12.5 at x =
        // 25.
        if ((y1 > cy) == (y2 > cy)) continue;
        crossings.push_back(x1 + (cy - y1) * (x2 - x1) / (y2 - y1));
      }
      for (int x = 0; x < kGsSize; ++x) {
        int count = 0;
        // Even-odd by the crossings to the right of the pixel centre: with crossings at 30 and
        // 240, pixel 100 has one and is inside, pixel 10 has two and pixel 300 none, so both are
        // outside.
        for (double c : crossings) count += c > x + 0.5 ? 1 : 0;
        if (count % 2 == 1) coverage[y][x] |= 1u << i;
      }
    }
  }
  return coverage;
}

TEST(RenderGhostscriptTest, InksAgreeAwayFromOutlines) {
  RenderBench::Scene scene;
  const int inch = static_cast<int>(QorDB::getppi());
  // Multiplies first, since 16 / 10 in integers would be 1.
  const int side = inch * 16 / 10;
  RenderBench::StartScene(scene, side, side);
  std::vector<RenderBench::ScenePaint> paints;
  // Keeps each paint in the order its path is added, because the comparison looks paints up by the
  // path's bit number.
  const auto add = [&](QorDB::Path* path, bool isRectangle, RenderBench::ScenePaint paint) {
    RenderBench::AddScenePath(scene, path, isRectangle, [&](const RenderBench::ScenePath& item) {
      const uint16_t number = RenderBench::MakeScenePaint(scene, item, paint);
      paints.push_back(paint);
      return number;
    });
  };
  const int top = scene.page.top, left = scene.page.left;
  // Takes inches down and across from the page's corner and returns (vertical, horizontal), the
  // reverse of the (x, y) pairs in GsCoverage.
  const auto at = [&](double a, double b) { return std::pair<int, int>{top + int(a * inch), left + int(b * inch)}; };
  const auto rectangle = [&](double t, double l, double b, double r) {
    return QorDB::rec2pat(at(t, l).first, at(t, l).second, at(b, r).first, at(b, r).second);
  };
  using Kind = RenderBench::PaintKind;
  add(rectangle(0.1, 0.1, 0.7, 0.9), true, {Kind::kFlat, {40, 0, 100, 0, 0, 25}, {}});
  add(RenderBench::Circle(at(0.6, 0.8).first, at(0.6, 0.8).second, 0.3 * inch, 8), false,
      {Kind::kFlat, {0, 70, 0, 10, 55, 0}, {}});
  add(rectangle(0.8, 0.1, 1.5, 0.7), true,
      {Kind::kLinear, {0, 100, 20, 0, 0, 90}, {100, 0, 60, 30, 80, 0}});
  add(RenderBench::Circle(at(1.15, 1.15).first, at(1.15, 1.15).second, 0.35 * inch, 8), false,
      {Kind::kCircular, {0, 10, 100, 0, 40, 0}, {90, 60, 0, 50, 0, 100}});
  // Added last, so it lies over both vignettes: where it crosses the linear one the mask is 10100
  // in binary, the top path is 4, and the flat tolerance applies.
  add(rectangle(1.0, 0.3, 1.2, 1.4), true, {Kind::kFlat, {0, 0, 0, 100, 0, 0}, {}});

  // Ours.
  auto environment = SC::EnvironmentFactory(scene.job, scene.page, kGsSize, kGsSize);
  auto table = SC::SeparationTableJobFactory(scene.job, SC::AllPassSeparationFilter(), false, false, true);
  auto options = SC::OptionsPreviewFactory();
  options->Set("GreekingMinimum", 0);
  auto converter = SC::ScanConverterFactory(environment, table, {0, 0, kGsSize, kGsSize},
                                            jobGetSpahan(scene.job), options,
                                            SC::CacheObjectFactory(*scene.job), {}, 1.0);
  const int channels = converter->GetPlanes();
  // A row holds the channels of a pixel side by side; a null line ends the render.
  std::vector<std::vector<uint8_t>> ours;
  while (const uint8_t* line = converter->GetLine()) ours.emplace_back(line, line + converter->GetPitch());
  ASSERT_EQ(ours.size(), static_cast<std::size_t>(kGsSize));

  // Ghostscript's.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tivane-gs-" + std::to_string(getpid()));
  // The process id in the name keeps test processes running at once out of each other's files.
  std::filesystem::create_directories(folder);
  RenderBench::WritePostScript(scene, paints, folder / "scene.ps");
  // Antialiasing is off so that edges stay hard, and tiffsep writes each ink to a file of its own
  // beside gs.tif, such as "gs(Cyan).tif".
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r300 "
                              "-dGraphicsAlphaBits=1 -sCompression=none -sOutputFile='" +
                              (folder / "gs.tif").string() + "' '" + (folder / "scene.ps").string() +
                              "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const char* names[RenderBench::kSeparations] = {"Cyan", "Magenta", "Yellow", "Black", "Spot 1", "Spot 2"};
  std::vector<GsPlane> planes;
  for (const char* name : names) {
    planes.push_back(ReadGhostscriptPlane(folder / ("gs(" + std::string(name) + ").tif")));
    ASSERT_EQ(planes.back().size(), static_cast<std::size_t>(kGsSize)) << name;
  }
  std::filesystem::remove_all(folder);

  const auto coverage = GsCoverage(scene);
  int compared = 0;
  int mismatches = 0;
  int nearRim = 0;  // vignette pixels off by 4
  // Leaves out the outermost pixels so that the 3 x 3 neighbourhood below stays within the arrays.
  for (int y = 1; y + 1 < kGsSize; ++y) {
    for (int x = 1; x + 1 < kGsSize; ++x) {
      const uint32_t mask = coverage[y][x];
      // A pixel counts only if all its neighbours lie in the same set of paths, since the two
      // renderers may place an outline on different pixels.
      bool interior = true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) interior = interior && coverage[y + dy][x + dx] == mask;
      }
      if (!interior) continue;
      // The highest bit is the path painted last. It stays -1 on bare page, which is compared too,
      // with the flat tolerance.
      int topPath = -1;
      for (int i = 0; i < 32; ++i) {
        if ((mask >> i) & 1u) topPath = i;
      }
      const bool vignette = topPath >= 0 && paints[static_cast<std::size_t>(topPath)].kind != Kind::kFlat;
      const int tolerance = vignette ? 3 : 1;
      for (const auto& node : table->Channels()) {
        // Finds the scene's separation behind this channel; a channel that matches none, or has no
        // plane in our lines, is skipped.
        int c = -1;
        for (int k = 0; k < RenderBench::kSeparations; ++k) {
          if (scene.slots[static_cast<std::size_t>(k)] == node.separation) c = k;
        }
        if (c < 0 || node.index < 0 || node.index >= channels) continue;
        const int mine = ours[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * channels + node.index)];
        const int theirs = planes[static_cast<std::size_t>(c)][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        ++compared;
        const int difference = std::abs(mine - theirs);
        // Goes by the size of the difference alone, so linear vignettes count here too; a
        // difference of 5 or more falls through as a mismatch.
        if (vignette && difference == tolerance + 1) {
          ++nearRim;
          continue;
        }
        // Every mismatch is counted, but only the first ten are printed.
        if (difference > tolerance && ++mismatches <= 10) {
          ADD_FAILURE() << names[c] << " at " << x << "," << y << ": ours " << mine
                        << ", Ghostscript " << theirs << " (path " << topPath << ")";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Allows one such value in 10000: a million compared values may hold 100.
  EXPECT_LE(nearRim, compared / 10000);
  // Guards against passing with little compared. Four matched channels give at most 478 * 478 * 4
  // = 913936 values, short of the 921600 asked for, so at least five must take part.
  EXPECT_GT(compared, kGsSize * kGsSize * 4);
  jobClose(scene.job);
}

}  // namespace
