// Scenes of the render benchmarks: a job of 4 process and 2 spot
// separations with paths scattered over an A4 page (half rectangles, half
// circles of cubic segments), each path with its paint, kept in job units
// for the libraries we compare with; and the peak resident set size.
#pragma once

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sys/resource.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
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

inline long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// One path of a scene: its outline and the paint it was given.
struct ScenePath {
  std::vector<QorDB::PathSegment> segments;  // job units
  int rectangle[4] = {};                     // top, left, bottom, right of its box
  bool isRectangle = false;
  uint16_t paint = 0;
};

struct Scene {
  jobstr* job = nullptr;
  QorSys::tn_rectangle<int> page{};  // A4, job units
  std::array<int, kSeparations> slots{};  // Cyan, Magenta, Yellow, Black, Spot 1, Spot 2
  std::vector<ScenePath> paths;
};

// `paintOf`(i, random) gives the paint of path i.
inline void BuildScene(Scene& scene, int paths, uint32_t seed,
                       const std::function<uint16_t(int, std::mt19937&, const ScenePath&)>& paintOf) {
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
  const double mm = QorDB::getppi() / 25.4;
  // The page is the job's border, wherever the job places it.
  borset(job, static_cast<int>(std::lround(297 * mm)), static_cast<int>(std::lround(210 * mm)));
  borrec(job, scene.page);
  QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> size(2 * mm, 20 * mm);
  std::uniform_real_distribution<double> v(scene.page.top, scene.page.bottom);
  std::uniform_real_distribution<double> h(scene.page.left, scene.page.right);
  for (int i = 0; i < paths; ++i) {
    const double s = size(random);
    const double cv = v(random);
    const double ch = h(random);
    ScenePath item;
    item.isRectangle = i % 2 == 0;
    QorDB::Path* path = nullptr;
    if (item.isRectangle) {
      item.rectangle[0] = static_cast<int>(cv);
      item.rectangle[1] = static_cast<int>(ch);
      item.rectangle[2] = static_cast<int>(cv + s);
      item.rectangle[3] = static_cast<int>(ch + s * 0.7);
      path = QorDB::rec2pat(item.rectangle[0], item.rectangle[1], item.rectangle[2],
                            item.rectangle[3]);
    } else {
      path = Circle(cv, ch, s / 2, 16);
      const auto box = path->getBoundingBox();
      item.rectangle[0] = box.top;
      item.rectangle[1] = box.left;
      item.rectangle[2] = box.bottom;
      item.rectangle[3] = box.right;
    }
    item.segments = path->getSegments();
    item.paint = paintOf(i, random, item);
    path->setPaint(item.paint);
    QorDB::objins(layer, path);
    scene.paths.push_back(std::move(item));
  }
}

}  // namespace RenderBench
