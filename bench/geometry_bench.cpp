// Path set operations and stroking against Clipper called directly on the
// same flattened polygons: the difference is our conversion, mapping and
// refitting.
#include <kernel/geometry/set_operations.h>

#include <benchmark/benchmark.h>
#include <curvefit/curve_approx.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

// A circle of `segments` cubic arcs.
QorDB::Path* Circle(double cv, double ch, double r, int segments) {
  const double step = 2 * kPi / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
  auto at = [&](double a, int& v, int& h) {
    v = static_cast<int>(std::lround(cv + r * std::sin(a)));
    h = static_cast<int>(std::lround(ch + r * std::cos(a)));
  };
  int v = 0, h = 0;
  at(0, v, h);
  QorDB::Path* p = QorDB::patbeg(v, h);
  for (int i = 0; i < segments; ++i) {
    const double a0 = i * step, a1 = (i + 1) * step;
    const int v1 = static_cast<int>(std::lround(cv + r * std::sin(a0) + k * std::cos(a0)));
    const int h1 = static_cast<int>(std::lround(ch + r * std::cos(a0) - k * std::sin(a0)));
    const int v2 = static_cast<int>(std::lround(cv + r * std::sin(a1) - k * std::cos(a1)));
    const int h2 = static_cast<int>(std::lround(ch + r * std::cos(a1) + k * std::sin(a1)));
    at(a1, v, h);
    QorDB::patbez(p, v1, h1, v2, h2, v, h);
  }
  return QorDB::patendclo(p);
}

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

// The same flattening the set operations apply (a tenth of the flatness).
ClipperLib::Path Flatten(const QorDB::Path* path) {
  ClipperLib::Path out;
  QorDB::scan walk;
  walk.scabeg(path, 0, -1);
  int v1, h1, v2, h2, v, h;
  ADT::TPoint last{};
  std::vector<ADT::TPoint> chords;
  for (int kind; (kind = walk.scanex(v1, h1, v2, h2, v, h)) >= 0;) {
    const ADT::TPoint p{static_cast<double>(h), -static_cast<double>(v)};
    if (kind == QorDB::kScanCurve) {
      chords.clear();
      CurveApprox::FlattenCubic(last, {double(h1), -double(v1)}, {double(h2), -double(v2)}, p, 1.0,
                                chords);
      for (const auto& c : chords) out.emplace_back(std::llround(c.x * 16), std::llround(c.y * 16));
    } else {
      out.emplace_back(std::llround(p.x * 16), std::llround(p.y * 16));
    }
    last = p;
  }
  return out;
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

BENCHMARK(BM_UniteCircles_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniteCircles_Clipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectStars_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectStars_Clipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeRound_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeRound_Clipper)->Unit(benchmark::kMillisecond);

}  // namespace
