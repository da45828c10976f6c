// Conversions between mapper points and the overlay's integer grid.
#pragma once

#include <adtlib/contour_engine.h>
#include <clipper.hpp>

#include <geomaplib/geo_mapper.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace GeoMapper::detail {

inline ClipperLib::cInt ToGrid(double v) {
  // Job coordinates stay far inside this; anything else is clamped so that
  // the overlay's range is never exceeded.
  constexpr double kLimit = 4.0e15;
  // Scaled by 16 and later rounded to the nearest step: 1.03 becomes 16.48, then 16.
  const double g = std::clamp(v * kGridSteps, -kLimit, kLimit);
  // Clamping has already made infinities finite, so only NaN fails this test and lands on 0.
  return std::isfinite(g) ? static_cast<ClipperLib::cInt>(std::llround(g)) : 0;
}

inline ClipperLib::Path ToClipper(const std::vector<ADT::TPoint>& points) {
  ClipperLib::Path path;
  path.reserve(points.size());
  for (const auto& p : points) path.emplace_back(ToGrid(p.x), ToGrid(p.y));
  return path;
}

inline std::vector<ADT::TPoint> FromClipper(const ClipperLib::Path& path) {
  std::vector<ADT::TPoint> out;
  out.reserve(path.size());
  // Dividing by 16, a power of two, is exact within ToGrid's limit, so ToClipper brings back the
  // same grid point.
  for (const auto& p : path)
    out.push_back({static_cast<double>(p.X) / kGridSteps, static_cast<double>(p.Y) / kGridSteps});
  return out;
}

inline ClipperLib::IntRect Bounds(const ClipperLib::Paths& paths) {
  ClipperLib::IntRect r{0, 0, 0, 0};
  bool first = true;
  for (const auto& path : paths)
    for (const auto& p : path) {
      // Seeding from the first point keeps the origin from stretching the box; without points it
      // stays all zero.
      if (first) {
        r = {p.X, p.Y, p.X, p.Y};
        first = false;
        continue;
      }
      r.left = std::min(r.left, p.X);
      r.right = std::max(r.right, p.X);
      r.top = std::min(r.top, p.Y);
      r.bottom = std::max(r.bottom, p.Y);
    }
  return r;
}

inline bool Overlap(const ClipperLib::IntRect& a, const ClipperLib::IntRect& b) {
  // Shared edges count, so boxes spanning 0 to 16 and 16 to 32 overlap.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace GeoMapper::detail
