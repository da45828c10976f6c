// Scenes of the render benchmarks and of the comparison with Ghostscript: a
// job of 4 process and 2 spot separations with paths on its page (random
// ones: half rectangles, half circles of cubic segments), each path with its
// paint, kept in job units for the libraries we compare with; the
// PostScript twin of a scene of flat, linear and circular paints; and the
// peak resident set size.
#pragma once

#include "bench/resident_size.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace RenderBench {

inline constexpr double kPi = 3.14159265358979;
inline constexpr int kSeparations = 6;

inline QorDB::Path* Circle(double cv, double ch, double r, int segments) {
  const double step = 2 * kPi / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  const auto round = [](double x) { return static_cast<int>(std::lround(x)); };
  QorDB::Path* p = QorDB::patbeg(round(cv), round(ch + r));
  for (int i = 0; i < segments; ++i) {
    const double a0 = i * step;
    const double a1 = (i + 1) * step;
    QorDB::patbez(p, round(cv + r * std::sin(a0) + k * std::cos(a0)),
                  round(ch + r * std::cos(a0) - k * std::sin(a0)),
                  round(cv + r * std::sin(a1) - k * std::cos(a1)),
                  round(ch + r * std::cos(a1) + k * std::sin(a1)), round(cv + r * std::sin(a1)),
                  round(ch + r * std::cos(a1)));
  }
  return QorDB::patendclo(p);
}

using BenchRun::PeakResidentMegabytes;

// One path of a scene: its outline and the paint it was given.
struct ScenePath {
  std::vector<QorDB::PathSegment> segments;  // job units
  int rectangle[4] = {};                     // top, left, bottom, right of its box
  bool isRectangle = false;
  uint16_t paint = 0;
};

struct Scene {
  jobstr* job = nullptr;
  QorDB::Layer* layer = nullptr;
  QorSys::tn_rectangle<int> page{};       // the job's border, job units
  std::array<int, kSeparations> slots{};  // Cyan, Magenta, Yellow, Black, Spot 1, Spot 2
  std::vector<ScenePath> paths;
};

// A new job of the six separations whose border is `heightUnits` x
// `widthUnits`, with one layer.
inline void StartScene(Scene& scene, int heightUnits, int widthUnits) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  scene.job = job;
  scene.slots[0] = TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0);
  scene.slots[1] = TivaneLib::AddSeparation(job, "Magenta", -360.0F, 0, 100, 0, 0);
  scene.slots[2] = TivaneLib::AddSeparation(job, "Yellow", -360.0F, 0, 0, 100, 0);
  scene.slots[3] = TivaneLib::AddSeparation(job, "Black", -360.0F, 0, 0, 0, 100);
  scene.slots[4] = TivaneLib::AddSeparation(job, "Spot 1", -360.0F, 0, 60, 90, 0);
  scene.slots[5] = TivaneLib::AddSeparation(job, "Spot 2", -360.0F, 80, 0, 20, 10);
  int process[4] = {scene.slots[0], scene.slots[1], scene.slots[2], scene.slots[3]};
  setCMYKFlags(job, process);
  // The page is the job's border, wherever the job places it.
  borset(job, heightUnits, widthUnits);
  borrec(job, scene.page);
  scene.layer = laynew(job, "Art", 0, nullptr);
}

// Records the path (its outline and box) and puts it on the layer with the
// paint `paintOf` gives for the recorded path.
inline void AddScenePath(Scene& scene, QorDB::Path* path, bool isRectangle,
                         const std::function<uint16_t(const ScenePath&)>& paintOf) {
  ScenePath item;
  item.isRectangle = isRectangle;
  const auto box = path->getBoundingBox();
  item.rectangle[0] = box.top;
  item.rectangle[1] = box.left;
  item.rectangle[2] = box.bottom;
  item.rectangle[3] = box.right;
  item.segments = path->getSegments();
  item.paint = paintOf(item);
  path->setPaint(item.paint);
  QorDB::objins(scene.layer, path);
  scene.paths.push_back(std::move(item));
}

using ScenePaintOf = std::function<uint16_t(int, std::mt19937&, const ScenePath&)>;

// A page of `widthMm` x `heightMm` with `paths` paths at random places:
// rectangles and circles of 16 segments by turns; `paintOf`(i, random, path)
// gives the paint of path i.
inline void BuildSceneOnPage(Scene& scene, int paths, uint32_t seed, double widthMm,
                             double heightMm, const ScenePaintOf& paintOf) {
  const double mm = QorDB::getppi() / 25.4;
  StartScene(scene, static_cast<int>(std::lround(heightMm * mm)),
             static_cast<int>(std::lround(widthMm * mm)));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> size(2 * mm, 20 * mm);
  std::uniform_real_distribution<double> v(scene.page.top, scene.page.bottom);
  std::uniform_real_distribution<double> h(scene.page.left, scene.page.right);
  for (int i = 0; i < paths; ++i) {
    const double s = size(random);
    const double cv = v(random);
    const double ch = h(random);
    const bool isRectangle = i % 2 == 0;
    QorDB::Path* path =
        isRectangle ? QorDB::rec2pat(static_cast<int>(cv), static_cast<int>(ch),
                                     static_cast<int>(cv + s), static_cast<int>(ch + s * 0.7))
                    : Circle(cv, ch, s / 2, 16);
    AddScenePath(scene, path, isRectangle,
                 [&](const ScenePath& item) { return paintOf(i, random, item); });
  }
}

// The same on an A4 page.
inline void BuildScene(Scene& scene, int paths, uint32_t seed, const ScenePaintOf& paintOf) {
  BuildSceneOnPage(scene, paths, seed, 210, 297, paintOf);
}

// ---- Paints drawn by both sides ------------------------------------------------------

enum class PaintKind { kFlat, kLinear, kCircular };

// A paint as the job and its PostScript twin draw it: percents per
// separation (0..100, all painted), and for the gradations the two points
// (job units) with the colour at each.
struct ScenePaint {
  PaintKind kind = PaintKind::kFlat;
  std::array<int, kSeparations> first{};
  std::array<int, kSeparations> second{};
  double y1 = 0, x1 = 0, y2 = 0, x2 = 0;
};

inline uint16_t SceneColour(const Scene& scene, const std::array<int, kSeparations>& percents) {
  uint8_t values[64];
  std::fill(values, values + 64, 255);
  for (std::size_t c = 0; c < percents.size(); ++c) {
    values[scene.slots[c]] = static_cast<uint8_t>(percents[c]);
  }
  return colnew(scene.job, values, true);
}

// Makes the job's paint of `paint` over the box of `item`: a linear ramp
// from its top left (first colour) to its bottom right, or a circle centred
// on the box reaching its nearer sides with the second colour at the
// centre. The points are written back into `paint`.
inline uint16_t MakeScenePaint(const Scene& scene, const ScenePath& item, ScenePaint& paint) {
  const int top = item.rectangle[0], left = item.rectangle[1];
  const int bottom = item.rectangle[2], right = item.rectangle[3];
  if (paint.kind == PaintKind::kFlat) {
    uint8_t values[64];
    std::fill(values, values + 64, 255);
    for (std::size_t c = 0; c < paint.first.size(); ++c) {
      values[scene.slots[c]] = static_cast<uint8_t>(paint.first[c]);
    }
    return painewflat(scene.job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  }
  paityp record;
  record.col = SceneColour(scene, paint.first);
  record.ref = SceneColour(scene, paint.second);
  if (paint.kind == PaintKind::kLinear) {
    record.fla = kPaintLinear;
    paint.y1 = top, paint.x1 = left, paint.y2 = bottom, paint.x2 = right;
  } else {
    record.fla = kPaintCircular;
    const int cv = (top + bottom) / 2, ch = (left + right) / 2;
    const int r = std::max(1, std::min(bottom - top, right - left) / 2);
    paint.y1 = cv - r, paint.x1 = ch, paint.y2 = cv + r, paint.x2 = ch;
  }
  record.mat[0] = static_cast<int32_t>(paint.y1);
  record.mat[1] = static_cast<int32_t>(paint.x1);
  record.mat[2] = static_cast<int32_t>(paint.y2);
  record.mat[3] = static_cast<int32_t>(paint.x2);
  return painewrec(scene.job, record, false);
}

// The render benchmark's scene: `paths` paths on a page of `widthMm` x
// `heightMm`, flat, linear and circular paints by turns, each separation of
// each colour unpainted or a random percent by even chances; the paints go
// to `paints` for the PostScript twin. Seed 4242 on A4 is the scene of
// render_bench.
inline void BuildMixedScene(Scene& scene, int paths, uint32_t seed, double widthMm, double heightMm,
                            std::vector<ScenePaint>& paints) {
  const auto percents = [](std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 100);
    std::array<int, kSeparations> values{};
    for (int& v : values) v = random() % 2 == 0 ? 0 : percent(random);
    return values;
  };
  BuildSceneOnPage(scene, paths, seed, widthMm, heightMm,
                   [&](int i, std::mt19937& random, const ScenePath& item) {
                     ScenePaint paint;
                     paint.kind = static_cast<PaintKind>(i % 3);
                     paint.first = percents(random);
                     paint.second = percents(random);
                     const uint16_t number = MakeScenePaint(scene, item, paint);
                     paints.push_back(paint);
                     return number;
                   });
}

// Writes the PostScript twin of a scene whose path i has paints[i]: DeviceN
// colours of the six inks, flat paths by eofill, gradations as axial and
// radial shfill clipped (even-odd) to their path, the pixel-centre rule by
// `0 0 .setfilladjust2` and `0.002 setsmoothness`.
inline void WritePostScript(const Scene& scene, const std::vector<ScenePaint>& paints,
                            const std::filesystem::path& path) {
  const QorSys::tn_rectangle<int>& page = scene.page;
  const double s = 72.0 / QorDB::getppi();
  const double width = (static_cast<double>(page.right) - page.left) * s;
  const double height = (static_cast<double>(page.bottom) - page.top) * s;
  const auto x = [&](double h) { return (h - page.left) * s; };
  const auto y = [&](double v) { return (page.bottom - v) * s; };
  std::ofstream out(path);
  char buffer[256];
  const auto tints = [&](const std::array<int, kSeparations>& percents) {
    std::string text;
    for (int p : percents) {
      std::snprintf(buffer, sizeof buffer, "%s%.2f", text.empty() ? "" : " ", p / 100.0);
      text += buffer;
    }
    return text;
  };
  std::snprintf(buffer, sizeof buffer, "%.4f %.4f", width, height);
  out << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " << std::lround(width) << ' ' << std::lround(height)
      << "\n<< /PageSize [" << buffer << "] >> setpagedevice\n"
      << "/cs [/DeviceN [/Cyan /Magenta /Yellow /Black (Spot 1) cvn (Spot 2) cvn] /DeviceCMYK "
         "{pop pop}] def\n"
      << "/m {moveto} bind def /l {lineto} bind def /c {curveto} bind def\n"
      << "0 0 .setfilladjust2\n0.002 setsmoothness\ncs setcolorspace\n";
  for (std::size_t i = 0; i < scene.paths.size() && i < paints.size(); ++i) {
    const ScenePaint& paint = paints[i];
    std::string outline = "newpath";
    for (const QorDB::PathSegment& segment : scene.paths[i].segments) {
      const auto& p = segment.points;
      switch (segment.kind) {
        case QorDB::SegmentKind::kMove:
          std::snprintf(buffer, sizeof buffer, " %.3f %.3f m", x(p[0].h), y(p[0].v));
          break;
        case QorDB::SegmentKind::kLine:
          std::snprintf(buffer, sizeof buffer, " %.3f %.3f l", x(p[0].h), y(p[0].v));
          break;
        case QorDB::SegmentKind::kCurve:
          std::snprintf(buffer, sizeof buffer, " %.3f %.3f %.3f %.3f %.3f %.3f c", x(p[0].h),
                        y(p[0].v), x(p[1].h), y(p[1].v), x(p[2].h), y(p[2].v));
          break;
      }
      outline += buffer;
    }
    outline += " closepath";
    if (paint.kind == PaintKind::kFlat) {
      out << tints(paint.first) << " setcolor " << outline << " eofill\n";
      continue;
    }
    out << "gsave " << outline << " eoclip\n";
    if (paint.kind == PaintKind::kLinear) {
      std::snprintf(buffer, sizeof buffer, "<< /ShadingType 2 /Coords [%.3f %.3f %.3f %.3f]",
                    x(paint.x1), y(paint.y1), x(paint.x2), y(paint.y2));
      out << buffer << " /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 ["
          << tints(paint.first) << "] /C1 [" << tints(paint.second) << "] >>";
    } else {
      // The centre has the reference colour (second), the rim the paint's.
      const double cx = x((paint.x1 + paint.x2) / 2);
      const double cy = y((paint.y1 + paint.y2) / 2);
      const double r = std::abs(paint.y2 - paint.y1) / 2 * s;
      std::snprintf(buffer, sizeof buffer, "<< /ShadingType 3 /Coords [%.3f %.3f 0 %.3f %.3f %.3f]",
                    cx, cy, cx, cy, r);
      out << buffer << " /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 ["
          << tints(paint.second) << "] /C1 [" << tints(paint.first) << "] >>";
    }
    out << " /ColorSpace cs /Extend [true true] >> shfill grestore\n";
  }
  out << "showpage\n";
}

}  // namespace RenderBench
