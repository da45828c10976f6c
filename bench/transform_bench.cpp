// The transformation of objects on 100,000 selected paths (half rectangles,
// half circles of 16 cubic arcs), a move and a quarter turn, beside
// Boost.Geometry transforming polygons of the same points into new polygons
// with a matrix_transformer. The ours/Boost.Geometry ratios of this run (of
// the thread CPU time of the timed part) and the peak resident memory are
// printed by the last benchmark (the target is at most 3).
#include "bench/mean_seconds.h"

#include <kernel/edit/transform.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <objectdb/objectdb.h>

#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/strategies/transform/matrix_transformers.hpp>

#include <sys/resource.h>

#include <cmath>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;

constexpr int kPaths = 100000;
constexpr int kArcs = 16;
constexpr double kPi = 3.14159265358979;

// The points of path i, control points included, in drawing order.
std::vector<QorDB::PathPoint> ShapePoints(int i) {
  const int v = (i / 300) * 1000;
  const int h = (i % 300) * 1000;
  std::vector<QorDB::PathPoint> points;
  if (i % 2 == 0) {
    points = {{v, h}, {v, h + 800}, {v + 600, h + 800}, {v + 600, h}};
    return points;
  }
  const double r = 400, cv = v + 500, ch = h + 500;
  const double step = 2 * kPi / kArcs;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  const auto at = [&](double a, double dk, double sign) {
    return QorDB::PathPoint{
        static_cast<int>(std::lround(cv + r * std::sin(a) + sign * dk * std::cos(a))),
        static_cast<int>(std::lround(ch + r * std::cos(a) - sign * dk * std::sin(a)))};
  };
  points.push_back(at(0, 0, 1));
  for (int s = 0; s < kArcs; ++s) {
    points.push_back(at(s * step, k, 1));
    points.push_back(at((s + 1) * step, k, -1));
    points.push_back(at((s + 1) * step, 0, 1));
  }
  return points;
}

QorDB::Path* MakePath(const std::vector<QorDB::PathPoint>& p, bool curves) {
  QorDB::Path* path = QorDB::patbeg(p[0].v, p[0].h);
  if (!curves) {
    for (size_t i = 1; i < p.size(); ++i) QorDB::patlin(path, p[i].v, p[i].h);
  } else {
    for (size_t i = 1; i + 2 < p.size(); i += 3) {
      QorDB::patbez(path, p[i].v, p[i].h, p[i + 1].v, p[i + 1].h, p[i + 2].v, p[i + 2].h);
    }
  }
  QorDB::flaset(path, QorDB::kPropSelected);
  return QorDB::patendclo(path);
}

// The CPU time of this thread: the machine the benchmarks run on is shared,
// and wall time there counts the time other processes hold the core.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using BenchRun::MeanSeconds;

struct Turn {
  const char* name;
  double dv, dh, a, b, c, d;
};
constexpr Turn kMove{"move", 100, 0, 1, 0, 0, 1};
constexpr Turn kQuarter{"turn", 0, 0, 0, -1, 1, 0};

void Ours(benchmark::State& state, const Turn& t) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QorDB::Layer* layer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(job), layer);
    for (int i = 0; i < kPaths; ++i) QorDB::objins(layer, MakePath(ShapePoints(i), i % 2 != 0));
    state.ResumeTiming();
    const double start = ThreadSeconds();
    transform(job, false, 1, 150000, 150000, t.dv, t.dh, t.a, t.b, t.c, t.d, 0x8820000, 0);
    total += ThreadSeconds() - start;
    state.PauseTiming();
    jobGetSpahan(job)->clearReplacements();
    QorDB::objrem(layer);
    state.ResumeTiming();
  }
  jobClose(job);
  MeanSeconds()[std::string("ours/") + t.name] = total / static_cast<double>(state.iterations());
}

void BoostGeometry(benchmark::State& state, const Turn& t) {
  std::vector<BgPolygon> sources(kPaths);
  for (int i = 0; i < kPaths; ++i) {
    for (const QorDB::PathPoint& p : ShapePoints(i)) {
      sources[i].outer().push_back(BgPoint(p.v, p.h));
    }
  }
  // p -> M (p - ref) + ref + D as one homogeneous matrix.
  const double rv = 150000, rh = 150000;
  const bg::strategy::transform::matrix_transformer<double, 2, 2> m(
      t.a, t.b, rv + t.dv - t.a * rv - t.b * rh, t.c, t.d, rh + t.dh - t.c * rv - t.d * rh, 0, 0,
      1);
  double total = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    std::vector<BgPolygon> out(kPaths);
    for (int i = 0; i < kPaths; ++i) bg::transform(sources[i], out[i], m);
    benchmark::DoNotOptimize(out.data());
    total += ThreadSeconds() - start;
  }
  MeanSeconds()[std::string("boost/") + t.name] = total / static_cast<double>(state.iterations());
}

void BM_Transform_Ours_Move(benchmark::State& state) { Ours(state, kMove); }
void BM_Transform_Ours_Turn(benchmark::State& state) { Ours(state, kQuarter); }
void BM_Transform_BoostGeometry_Move(benchmark::State& state) { BoostGeometry(state, kMove); }
void BM_Transform_BoostGeometry_Turn(benchmark::State& state) { BoostGeometry(state, kQuarter); }

// Ours over Boost.Geometry for each case of this run, and the peak RSS.
void BM_TransformRatios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  for (const char* name : {"move", "turn"}) {
    const auto ours = MeanSeconds().find(std::string("ours/") + name);
    const auto theirs = MeanSeconds().find(std::string("boost/") + name);
    if (ours != MeanSeconds().end() && theirs != MeanSeconds().end() && theirs->second > 0) {
      state.counters[std::string("ratio_") + name] = ours->second / theirs->second;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// Boost.Geometry first: run after the job's hundreds of thousands of objects
// were made and freed, its allocations alone take some five times longer.
BENCHMARK(BM_Transform_BoostGeometry_Move)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform_BoostGeometry_Turn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform_Ours_Move)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform_Ours_Turn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformRatios)->Iterations(1);

}  // namespace
