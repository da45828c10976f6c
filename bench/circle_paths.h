// Circles of cubic arcs and their flattening into Clipper polygons, shared
// by the benchmarks that set our planar map beside Clipper.
#pragma once

#include <curvefit/curve_approx.h>
#include <objectdb/path.h>
#include <clipper.hpp>

#include <cmath>
#include <vector>

namespace BenchCircles {

constexpr double kPi = 3.14159265358979;

// A circle of `segments` cubic arcs.
inline QorDB::Path* Circle(double cv, double ch, double r, int segments) {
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

// The same flattening the set operations apply (a tenth of the flatness).
inline ClipperLib::Path Flatten(const QorDB::Path* path) {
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

}  // namespace BenchCircles
