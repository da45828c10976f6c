// Dashes and unequal bands beside their public counterparts, one run each:
// SplitDashes of 10,000 open polylines (pattern 100 on, 50 off) beside AGG
// 2.6's conv_dash on the same points, and the set-operation library's band
// of widths 10 and 5 round 10,000 closed paths beside two ClipperOffset runs
// (grow by 5, shrink by 10) and a Clipper difference. The last benchmark
// prints the ratios of this run (ours over theirs; the target is at most 1.5).
#include "bench/mean_seconds.h"

#include <kernel/creator/strokes.h>

#include <benchmark/benchmark.h>
#include <clipper.hpp>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/spread.h>

#include <agg_conv_dash.h>
#include <agg_path_storage.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Two pairs of benchmarks run on shared geometry that is built once: random walks for the dashes,
// stars for the bands. Each converts the points to its library's own form before it hands the
// repeated work to Timed under a label. The ratios benchmark looks up the same labels in
// MeanSeconds, so it has to run last and the labels must agree. Points are stored as (v, h); AGG
// and Clipper receive them as x = h, y = -v.
constexpr int kPaths = 10000;
constexpr int kPoints = 20;
constexpr double kPi = 3.14159265358979;

using Points = std::vector<std::pair<int, int>>;

// Random walks (open) of kPoints vertices, 200 to 1,000 units a step.
const std::vector<Points>& Polylines() {
  static const std::vector<Points> lines = [] {
    // The fixed seed gives the same walks in each run, so that figures from different runs can be
    // compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(0, 2 * kPi), length(200, 1000);
    std::vector<Points> out(kPaths);
    for (Points& line : out) {
      double v = 5e6, h = 5e6;
      for (int i = 0; i < kPoints; ++i) {
        // The vertex is cut to whole units, but v and h keep their fractions, so rounding does not
        // build up along the walk. With 19 steps of at most 1,000 units a walk stays within 19,000
        // of its start, well inside the range of int.
        line.emplace_back(static_cast<int>(v), static_cast<int>(h));
        const double a = angle(random), l = length(random);
        v += l * std::sin(a);
        h += l * std::cos(a);
      }
    }
    return out;
  }();
  return lines;
}

// Closed stars of 2 x 8 vertices, radii 1,000 and 600.
const std::vector<Points>& Stars() {
  static const std::vector<Points> stars = [] {
    std::vector<Points> out(kPaths);
    for (int s = 0; s < kPaths; ++s) {
      // The stars stand on a grid of 100 by 100, and s / 100 is an integer division. Star 250 is
      // in row 2, column 50, so its centre is v = 5,006,000, h = 5,150,000. The pitch of 3,000
      // leaves 1,000 units between neighbouring stars of radius 1,000.
      const double cv = 5e6 + (s / 100) * 3000.0, ch = 5e6 + (s % 100) * 3000.0;
      for (int i = 0; i < 16; ++i) {
        const double a = 2 * kPi * i / 16, r = i % 2 ? 600 : 1000;
        out[s].emplace_back(static_cast<int>(cv + r * std::sin(a)),
                            static_cast<int>(ch + r * std::cos(a)));
      }
    }
    return out;
  }();
  return stars;
}

// Each point list needs at least one point, since the first one starts the path. The caller owns
// the returned paths and removes them with objrem.
std::vector<QorDB::Path*> MakePaths(const std::vector<Points>& all, bool closed) {
  QorDB::objini();
  std::vector<QorDB::Path*> paths;
  for (const Points& points : all) {
    QorDB::Path* p = QorDB::patbeg(points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) QorDB::patlin(p, points[i].first, points[i].second);
    if (closed) {
      QorDB::patendclo(p);
    } else {
      QorDB::patend(p);
      p->setProperties(QorDB::kPropOpenPath, true);
    }
    paths.push_back(p);
  }
  return paths;
}

using BenchRun::MeanSeconds;
using BenchRun::Timed;

void BM_SplitDashes_Ours(benchmark::State& state) {
  const std::vector<QorDB::Path*> paths = MakePaths(Polylines(), false);
  double pattern[kDashPatternSize];
  // Every slot is marked unset first, so that those after the two lengths do not hold stray
  // values.
  std::fill(pattern, pattern + kDashPatternSize, kDashUnset);
  pattern[0] = 0;
  pattern[1] = 100;
  pattern[2] = 50;
  size_t dashes = 0;
  Timed(state, "dash_ours", [&] {
    for (QorDB::Path* path : paths) {
      QorDB::Sequence* group = QorDB::gronew();
      SplitDashes(path, pattern, group);
      dashes += group->getCount();
      QorDB::objrem(group);
    }
  });
  // The count runs over all iterations, so it is divided back to one pass; the lower bound of 1
  // avoids a division by zero.
  state.counters["dashes"] = static_cast<double>(dashes) / std::max<int64_t>(state.iterations(), 1);
  for (QorDB::Path* path : paths) QorDB::objrem(path);
}

void BM_SplitDashes_AggConvDash(benchmark::State& state) {
  std::vector<agg::path_storage> storages(kPaths);
  const auto& lines = Polylines();
  for (int i = 0; i < kPaths; ++i) {
    storages[i].move_to(lines[i][0].second, -lines[i][0].first);
    for (size_t k = 1; k < lines[i].size(); ++k)
      storages[i].line_to(lines[i][k].second, -lines[i][k].first);
  }
  size_t starts = 0;
  Timed(state, "dash_agg", [&] {
    for (agg::path_storage& storage : storages) {
      agg::conv_dash<agg::path_storage> dash(storage);
      dash.add_dash(100, 50);
      dash.rewind(0);
      double x = 0, y = 0;
      unsigned command = 0;
      while (!agg::is_stop(command = dash.vertex(&x, &y)))
        if (agg::is_move_to(command)) ++starts;
    }
  });
  state.counters["dashes"] = static_cast<double>(starts) / std::max<int64_t>(state.iterations(), 1);
}

void BM_Band_CSpread(benchmark::State& state) {
  const std::vector<QorDB::Path*> paths = MakePaths(Stars(), true);
  QorSetop::CSpread spread;
  Timed(state, "band_ours", [&] {
    for (QorDB::Path* path : paths) {
      // The call takes the address of a pointer. A local copy keeps the entry in paths intact for
      // the removal at the end.
      QorDB::Object* source = path;
      // The widths 10 and 5 correspond to the shrink by 10 and the growth by 5 on the Clipper
      // side.
      QorDB::Sequence* band =
          spread.SpreadChoke(&source, 0, 0, QorSetop::kSprBoth, 10, 5, QorSetop::kCornerPointed,
                             QorSetop::kCapButt, 4.0, 1, false, false, nullptr);
      QorDB::objrem(band);
    }
  });
  for (QorDB::Path* path : paths) QorDB::objrem(path);
}

void BM_Band_ClipperOffsetTwiceAndClip(benchmark::State& state) {
  std::vector<ClipperLib::Path> rings;
  for (const Points& star : Stars()) {
    ClipperLib::Path ring;
    for (const auto& [v, h] : star) ring.emplace_back(h, -v);
    rings.push_back(std::move(ring));
  }
  Timed(state, "band_clipper", [&] {
    for (const ClipperLib::Path& ring : rings) {
      ClipperLib::Paths outer, inner, band;
      ClipperLib::ClipperOffset grow(4.0), shrink(4.0);
      grow.AddPath(ring, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      grow.Execute(outer, 5);
      shrink.AddPath(ring, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      shrink.Execute(inner, -10);
      ClipperLib::Clipper clip;
      clip.AddPaths(outer, ClipperLib::ptSubject, true);
      clip.AddPaths(inner, ClipperLib::ptClip, true);
      // The grown outline minus the shrunk one leaves a ring that reaches 5 units outside the
      // star's edge and 10 inside it.
      clip.Execute(ClipperLib::ctDifference, band);
      benchmark::DoNotOptimize(band.size());
    }
  });
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  const auto& s = MeanSeconds();
  auto ratio = [&](const char* ours, const char* theirs, const char* label) {
    // find adds no entry for a benchmark that was filtered out. A missing side or a zero divisor
    // leaves the counter out; 0.3 s over 0.2 s would give 1.5.
    const auto a = s.find(ours), b = s.find(theirs);
    if (a != s.end() && b != s.end() && b->second > 0) state.counters[label] = a->second / b->second;
  };
  ratio("dash_ours", "dash_agg", "dashes_vs_agg");
  ratio("band_ours", "band_clipper", "band_vs_clipper");
}

}  // namespace

BENCHMARK(BM_SplitDashes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitDashes_AggConvDash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Band_CSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Band_ClipperOffsetTwiceAndClip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
