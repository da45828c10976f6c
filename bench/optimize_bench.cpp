// Optimizing a selection of 2,000 overlapping rectangles and circles of four
// opaque paints (optimizeJob) beside Clipper on the same flattened polygons:
// each object minus the union of the objects above it, then one union per
// paint. One run of each; the last benchmark prints the ratio (target: at
// most 3).
#include <kernel/edit/selection_setops.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <objectdb/objectdb.h>
#include <clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Times optimizeJob and a Clipper pipeline on the same scene and divides one time by the other.
// Both sides call the same seeded scene builder and the same flattening function, so they work on
// equal integer polygons. Each side leaves its seconds in a file-level double, and the ratio
// benchmark reads both, so it has to run after them; the registrations at the end are in that
// order.
constexpr int kOptimizeObjects = 2000;
constexpr double kOptimizePi = 3.14159265358979;

struct OptimizeShape {
  bool circle;
  int top, left, size;
  int paint;  // 0 to 3
};

// The fixed seed makes each call return the same shapes. Their index is also the stacking order:
// the Clipper side treats a higher index as lying above a lower one.
std::vector<OptimizeShape> OptimizeScene() {
  std::mt19937 rng(43);
  std::uniform_int_distribution<int> where(0, 200000);
  std::uniform_int_distribution<int> size(2000, 8000);
  std::uniform_int_distribution<int> kind(0, 1);
  std::uniform_int_distribution<int> paint(0, 3);
  std::vector<OptimizeShape> shapes;
  // Braced initializers are evaluated left to right, so the random draws are taken in member order
  // and the scene is repeatable.
  for (int i = 0; i < kOptimizeObjects; ++i)
    shapes.push_back({kind(rng) == 1, where(rng), where(rng), size(rng), paint(rng)});
  return shapes;
}

// The polygon of a shape: a rectangle, or a circle of 64 chords.
ClipperLib::Path OptimizePolygon(const OptimizeShape& s) {
  ClipperLib::Path out;
  if (!s.circle) {
    // Y is the negated vertical position, and OptimizePath negates it back. With left 100, top 50
    // and size 10 the corners are (100,-50), (110,-50), (110,-60), (100,-60).
    out = {{s.left, -s.top},
           {s.left + s.size, -s.top},
           {s.left + s.size, -(s.top + s.size)},
           {s.left, -(s.top + s.size)}};
    return out;
  }
  // Dividing by 2.0 keeps the half of an odd size: 2001 gives 1000.5, and only the finished points
  // are rounded.
  const double r = s.size / 2.0;
  for (int i = 0; i < 64; ++i) {
    // The product is already a double before the division, so i / 64 never truncates. For i = 16
    // the angle is a quarter turn.
    const double a = 2 * kOptimizePi * i / 64;
    out.push_back({static_cast<ClipperLib::cInt>(std::lround(s.left + r + r * std::cos(a))),
                   -static_cast<ClipperLib::cInt>(std::lround(s.top + r + r * std::sin(a)))});
  }
  return out;
}

// Needs at least one point, because the path begins at point 0. That point is not repeated at the
// end, since patendclo closes the outline. Vertical comes before horizontal in these calls.
QorDB::Path* OptimizePath(const ClipperLib::Path& polygon) {
  QorDB::Path* p = QorDB::patbeg(static_cast<int>(-polygon[0].Y), static_cast<int>(polygon[0].X));
  for (std::size_t i = 1; i < polygon.size(); ++i)
    QorDB::patlin(p, static_cast<int>(-polygon[i].Y), static_cast<int>(polygon[i].X));
  return QorDB::patendclo(p);
}

// Both stay 0 until their benchmark has run.
double gOptimizeOurs = 0;
double gOptimizeClipper = 0;

void BM_Optimize_Ours(benchmark::State& state) {
  TivaneLibInitialize();
  const std::vector<OptimizeShape> shapes = OptimizeScene();
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    sepnewcmyk(job, -1, true);
    QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
    laysetcur(job, layer);
    uint16_t paints[4];
    for (int k = 0; k < 4; ++k) {
      uint8_t values[64];
      std::fill(values, values + 64, uint8_t{0});
      // One nonzero entry per paint, each in a different process separation, keeps the four paints
      // distinct.
      values[sepgetcmyk(job, k)] = 60;
      paints[k] = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
    }
    for (const OptimizeShape& s : shapes) {
      QorDB::Path* p = OptimizePath(OptimizePolygon(s));
      p->setPaint(paints[s.paint], false);
      QorDB::flaset(p, QorDB::kPropSelected);
      QorDB::objins(layer, p);
    }
    state.ResumeTiming();
    // A separate clock is read because the ratio needs the seconds in a variable. The result is
    // assigned, not summed, which suits the single iteration registered below.
    const auto start = std::chrono::steady_clock::now();
    optimizeJob(job);
    gOptimizeOurs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
}

void BM_Optimize_Clipper(benchmark::State& state) {
  const std::vector<OptimizeShape> shapes = OptimizeScene();
  std::vector<ClipperLib::Path> polygons;
  for (const OptimizeShape& s : shapes) polygons.push_back(OptimizePolygon(s));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ClipperLib::Paths perPaint[4];
    for (std::size_t i = 0; i < polygons.size(); ++i) {
      ClipperLib::Clipper clipper;
      clipper.AddPath(polygons[i], ClipperLib::ptSubject, true);
      // Starting at i + 1 takes only the shapes above; the last shape has none and stays whole.
      for (std::size_t j = i + 1; j < polygons.size(); ++j) {
        const OptimizeShape& a = shapes[i];
        const OptimizeShape& b = shapes[j];
        // Shapes with disjoint bounding boxes cannot change the difference, so they are left out.
        // The comparisons are strict: with a.top 0 and size 2000, b.top 2000 is kept and 2001 is
        // skipped.
        if (b.top > a.top + a.size || a.top > b.top + b.size || b.left > a.left + a.size ||
            a.left > b.left + b.size)
          continue;
        clipper.AddPath(polygons[j], ClipperLib::ptClip, true);
      }
      ClipperLib::Paths rest;
      // With the nonzero rule, overlapping clip polygons of the same orientation act as their
      // union, so one call subtracts them all. Even-odd would let doubly covered areas drop out of
      // the clip.
      clipper.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero,
                      ClipperLib::pftNonZero);
      ClipperLib::Paths& bucket = perPaint[shapes[i].paint];
      bucket.insert(bucket.end(), rest.begin(), rest.end());
    }
    for (ClipperLib::Paths& bucket : perPaint) {
      ClipperLib::Paths united;
      ClipperLib::Clipper clipper;
      clipper.AddPaths(bucket, ClipperLib::ptSubject, true);
      clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      benchmark::DoNotOptimize(united.data());
    }
    gOptimizeClipper =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

void BM_Optimize_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gOptimizeOurs);
  // Without a Clipper time the ratio is reported as 0 instead of dividing by zero.
  const double ratio = gOptimizeClipper > 0 ? gOptimizeOurs / gOptimizeClipper : 0;
  state.counters["ours_s"] = gOptimizeOurs;
  state.counters["clipper_s"] = gOptimizeClipper;
  state.counters["ratio"] = ratio;
}

}  // namespace

BENCHMARK(BM_Optimize_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Optimize_Clipper)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Optimize_Ratio)->Iterations(1);
