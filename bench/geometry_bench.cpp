// Path set operations and stroking against Clipper called directly on the
// same flattened polygons: the difference is our conversion, mapping and
// refitting.
//
// The overlay cases run the full planar map (Boost.Polygon's property merge
// of every input) beside Clipper's union of the same polygons in one call:
// a square minus a group of 25, 100 and 1,000 overlapping circles of 64
// straight segments (TivaneGeo::Subtract: the square and every circle are
// inputs; a selection of one input alone is one difference), the full
// planar map of that scene (every region), and the regions of 4,000
// scattered triangles; and the outline a picture flattened from 10, 100
// and 1,000 separate squares gets. The last benchmark reports the ratios of
// this run (our time over Clipper's union; the target is at most 3, for the
// picture outline at most 2).
#include "bench/circle_paths.h"
#include "bench/mean_seconds.h"

#include <kernel/geometry/flatten_picture.h>
#include <kernel/geometry/set_operations.h>

#include <memory>

#include <benchmark/benchmark.h>
#include <curvefit/curve_approx.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using BenchCircles::Circle;
using BenchCircles::Flatten;
using BenchCircles::kPi;

// A star-shaped polygon of n vertices.
QorDB::Path* Star(double cv, double ch, double r, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(0.98, 1.0);
  QorDB::Path* p = nullptr;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, d = r * jitter(rng);
    const int v = static_cast<int>(cv + d * std::sin(a)),
              h = static_cast<int>(ch + d * std::cos(a));
    p = p ? QorDB::patlin(p, v, h) : QorDB::patbeg(v, h);
  }
  return QorDB::patendclo(p);
}

struct Objects {
  std::vector<QorDB::Object*> objects;
  ~Objects() {
    for (auto* o : objects) QorDB::objrem(o);
  }
};

void Circles(Objects& out) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 400000);
  for (int i = 0; i < 1000; ++i) out.objects.push_back(Circle(pos(rng), pos(rng), 10000, 64));
}

void BM_UniteCircles_Ours(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  Circles(in);
  for (auto _ : state) {
    QorDB::Sequence* r = TivaneGeo::Unite(in.objects, true, 0.0);
    benchmark::DoNotOptimize(r);
    QorDB::objrem(r);
  }
}

void BM_UniteCircles_Clipper(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  Circles(in);
  for (auto _ : state) {
    ClipperLib::Paths all;
    for (auto* o : in.objects) all.push_back(Flatten(o->asPath()));
    ClipperLib::Clipper c;
    c.AddPaths(all, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

void BM_IntersectStars_Ours(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  in.objects = {Star(0, 0, 1000000, 10000, 1), Star(200000, 100000, 1000000, 10000, 2)};
  for (auto _ : state) {
    QorDB::Object* r = TivaneGeo::Intersect(in.objects[0], in.objects[1], true, false);
    benchmark::DoNotOptimize(r);
    QorDB::objrem(r);
  }
}

void BM_IntersectStars_Clipper(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  in.objects = {Star(0, 0, 1000000, 10000, 1), Star(200000, 100000, 1000000, 10000, 2)};
  for (auto _ : state) {
    ClipperLib::Clipper c;
    c.AddPath(Flatten(in.objects[0]->asPath()), ClipperLib::ptSubject, true);
    c.AddPath(Flatten(in.objects[1]->asPath()), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctIntersection, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    benchmark::DoNotOptimize(out);
  }
}

void BM_StrokeRound_Ours(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  in.objects = {Star(0, 0, 1000000, 10000, 3)};
  for (auto _ : state) {
    QorDB::Object* o = in.objects[0];
    QorDB::Sequence* r = TivaneGeo::Stroker::Instance().Execute(
        &o, Offset::kBothSides, 2000, 2000, Offset::kJoinRound, Offset::kCapRound, 4.0, 0, 0, true,
        false);
    benchmark::DoNotOptimize(r);
    QorDB::objrem(r);
  }
}

void BM_StrokeRound_Clipper(benchmark::State& state) {
  QorDB::objini();
  Objects in;
  in.objects = {Star(0, 0, 1000000, 10000, 3)};
  for (auto _ : state) {
    ClipperLib::ClipperOffset offset(4.0, 0.25 * 16);
    offset.AddPath(Flatten(in.objects[0]->asPath()), ClipperLib::jtRound, ClipperLib::etClosedLine);
    ClipperLib::Paths out;
    offset.Execute(out, 2000 * 16);
    benchmark::DoNotOptimize(out);
  }
}

// ---- Overlay cases ----

// Mean seconds per iteration of each overlay benchmark of this run.
using BenchRun::MeanSeconds;
using BenchRun::Timed;

// Runs `body` once per iteration and records its mean wall time.
QorDB::Path* RegularPolygon(double cv, double ch, double r, int segments) {
  QorDB::Path* p = nullptr;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * kPi * i / segments;
    const int v = static_cast<int>(std::lround(cv + r * std::sin(a)));
    const int h = static_cast<int>(std::lround(ch + r * std::cos(a)));
    p = p ? QorDB::patlin(p, v, h) : QorDB::patbeg(v, h);
  }
  return QorDB::patendclo(p);
}

// A square and a group of n overlapping circles scattered over it (about
// twice covered on average), with the same polygons for Clipper.
struct CircleScene {
  QorDB::Object* square = nullptr;
  QorDB::Object* group = nullptr;
  ClipperLib::Paths flat;
  explicit CircleScene(int n) {
    constexpr double kRadius = 10000;
    const double side = kRadius * std::sqrt(static_cast<double>(n)) * 1.25;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(kRadius, side - kRadius);
    const int edge = static_cast<int>(side);
    square = QorDB::rec2pat(0, 0, edge, edge);
    flat.push_back(Flatten(square->asPath()));
    group = QorDB::gronew();
    for (int i = 0; i < n; ++i) {
      QorDB::Path* circle = RegularPolygon(pos(rng), pos(rng), kRadius, 64);
      flat.push_back(Flatten(circle));
      QorDB::objins(group->asList(), circle);
    }
  }
  ~CircleScene() {
    QorDB::objrem(square);
    QorDB::objrem(group);
  }
};

ClipperLib::Paths ClipperUnion(const ClipperLib::Paths& in) {
  ClipperLib::Clipper c;
  c.AddPaths(in, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

void BM_SquareMinusCircles_Ours(benchmark::State& state) {
  QorDB::objini();
  const int n = static_cast<int>(state.range(0));
  CircleScene scene(n);
  Timed(state, "minus_circles_ours/" + std::to_string(n), [&] {
    QorDB::Object* r = TivaneGeo::Subtract(scene.square, scene.group, true, false);
    benchmark::DoNotOptimize(r);
    if (r) QorDB::objrem(r);
  });
}

void BM_SquareMinusCircles_ClipperUnion(benchmark::State& state) {
  QorDB::objini();
  const int n = static_cast<int>(state.range(0));
  CircleScene scene(n);
  Timed(state, "minus_circles_clipper/" + std::to_string(n), [&] {
    ClipperLib::Paths out = ClipperUnion(scene.flat);
    benchmark::DoNotOptimize(out);
  });
}

// The full planar map of the same scene: every region with its set of
// covering inputs (what the flattener asks of it).
void BM_CircleOverlay_Ours(benchmark::State& state) {
  QorDB::objini();
  const int n = static_cast<int>(state.range(0));
  CircleScene scene(n);
  std::vector<QorDB::Object*> objects{scene.square};
  for (QorDB::Object* c = scene.group->asList()->getHeader(); c; c = c->getNext())
    objects.push_back(c);
  Timed(state, "circle_overlay_ours/" + std::to_string(n), [&] {
    GeoMapper::Input::TStack stack;
    GeoMapper::TOpaqueElementAttribute attribute;
    for (QorDB::Object* o : objects) {
      GeoMapper::Input::TPath* path = stack.NewPath();
      stack.GetRoot().CreateElement(path, &attribute, true);
      TivaneGeo::TivaneObjectToGeomapperObject(o, *path, nullptr, TivaneGeo::kMapperEvenOdd);
    }
    GeoMapper::TGraph graph(stack);
    benchmark::DoNotOptimize(graph.GetRegionCount());
  });
}

// 4,000 triangles scattered so that some overlap.
struct TriangleScene {
  std::vector<QorDB::Object*> objects;
  ClipperLib::Paths flat;
  TriangleScene() {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> pos(0, 2000000);
    std::uniform_real_distribution<double> corner(-20000, 20000);
    for (int i = 0; i < 4000; ++i) {
      const double v = pos(rng), h = pos(rng);
      QorDB::Path* p =
          QorDB::patbeg(static_cast<int>(v + corner(rng)), static_cast<int>(h + corner(rng)));
      QorDB::patlin(p, static_cast<int>(v + corner(rng)), static_cast<int>(h + corner(rng)));
      QorDB::patlin(p, static_cast<int>(v + corner(rng)), static_cast<int>(h + corner(rng)));
      QorDB::patendclo(p);
      flat.push_back(Flatten(p));
      objects.push_back(p);
    }
  }
  ~TriangleScene() {
    for (auto* o : objects) QorDB::objrem(o);
  }
};

// Every triangle one input of the planar map; all regions made.
void BM_TriangleOverlay_Ours(benchmark::State& state) {
  QorDB::objini();
  TriangleScene scene;
  Timed(state, "triangles_ours", [&] {
    GeoMapper::Input::TStack stack;
    std::vector<std::unique_ptr<GeoMapper::TNumericalAttribute>> attributes;
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
      attributes.push_back(
          std::make_unique<GeoMapper::TNumericalAttribute>(static_cast<long>(i), false));
      GeoMapper::Input::TPath* path = stack.NewPath();
      stack.GetRoot().CreateElement(path, attributes.back().get(), true);
      TivaneGeo::TivaneObjectToGeomapperObject(scene.objects[i], *path, nullptr,
                                               TivaneGeo::kMapperEvenOdd);
    }
    GeoMapper::TGraph graph(stack);
    benchmark::DoNotOptimize(graph.GetRegionCount());
  });
}

void BM_TriangleOverlay_ClipperUnion(benchmark::State& state) {
  QorDB::objini();
  TriangleScene scene;
  Timed(state, "triangles_clipper", [&] {
    ClipperLib::Paths out = ClipperUnion(scene.flat);
    benchmark::DoNotOptimize(out);
  });
}

// The outline of a picture flattened from n separate squares (the union of
// the selection, gathered into one compound) beside Clipper's union of the
// same squares.
struct SquareScene {
  QorDB::Layer* layer = QorDB::laynew();
  ClipperLib::Paths flat;
  explicit SquareScene(int n) {
    const int side = static_cast<int>(std::ceil(std::sqrt(n)));
    for (int i = 0; i < n; ++i) {
      const int top = (i / side) * 20000, left = (i % side) * 20000;
      QorDB::Path* p = QorDB::patbeg(top, left);
      QorDB::patlin(p, top, left + 10000);
      QorDB::patlin(p, top + 10000, left + 10000);
      QorDB::patlin(p, top + 10000, left);
      QorDB::patendclo(p);
      flat.push_back(Flatten(p));
      QorDB::flaset(p, QorDB::kPropSelected);  // copies of selected objects
      QorDB::objins(layer, p);
    }
  }
  ~SquareScene() { QorDB::objrem(layer); }
};

void BM_PictureOutline_Ours(benchmark::State& state) {
  QorDB::objini();
  const int n = static_cast<int>(state.range(0));
  SquareScene scene(n);
  Timed(state, "picture_outline_ours/" + std::to_string(n), [&] {
    QorDB::Object* outline = UnitedOutline(scene.layer);
    benchmark::DoNotOptimize(outline);
    if (outline) QorDB::objrem(outline);
  });
}

void BM_PictureOutline_ClipperUnion(benchmark::State& state) {
  QorDB::objini();
  const int n = static_cast<int>(state.range(0));
  SquareScene scene(n);
  Timed(state, "picture_outline_clipper/" + std::to_string(n), [&] {
    ClipperLib::Paths out = ClipperUnion(scene.flat);
    benchmark::DoNotOptimize(out);
  });
}

// Our time over Clipper's union for every overlay case of this run.
void BM_OverlayRatios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  const auto& seconds = MeanSeconds();
  auto ratio = [&](const std::string& ours, const std::string& theirs, const std::string& label) {
    const auto a = seconds.find(ours);
    const auto b = seconds.find(theirs);
    if (a != seconds.end() && b != seconds.end() && b->second > 0)
      state.counters[label] = a->second / b->second;
  };
  for (const char* n : {"25", "100", "1000"})
    ratio(std::string("minus_circles_ours/") + n, std::string("minus_circles_clipper/") + n,
          std::string("minus_circles/") + n);
  for (const char* n : {"25", "100", "1000"})
    ratio(std::string("circle_overlay_ours/") + n, std::string("minus_circles_clipper/") + n,
          std::string("circle_overlay/") + n);
  ratio("triangles_ours", "triangles_clipper", "triangles");
  // The picture outline's target is at most 2.
  for (const char* n : {"10", "100", "1000"})
    ratio(std::string("picture_outline_ours/") + n, std::string("picture_outline_clipper/") + n,
          std::string("picture_outline/") + n);
}

BENCHMARK(BM_UniteCircles_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniteCircles_Clipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectStars_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectStars_Clipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeRound_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeRound_Clipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareMinusCircles_Ours)->Arg(25)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareMinusCircles_ClipperUnion)
    ->Arg(25)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleOverlay_Ours)->Arg(25)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangleOverlay_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangleOverlay_ClipperUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureOutline_Ours)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureOutline_ClipperUnion)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayRatios)->Iterations(1);

}  // namespace
