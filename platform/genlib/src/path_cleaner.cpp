/*
 * Reduces a closed outline to fewer points, and holds a few process-wide settings behind one
 * mutex. clean gathers the end points of the path's segments, drops repeats and, unless the mode
 * is 0, cuts the ring at two anchor points. Simplify then treats each half by the Douglas-Peucker
 * method, with Distance as its measure. The settings from cleanpar are copied once per clean call,
 * so a change made meanwhile cannot mix into a run.
 */
#include <genlib/path_cleaner.h>

#include <objectdb/path.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace QorGen {

namespace {

std::mutex gCleanMutex;
CleanParameters gClean;
int gScanResolution = 0;
int gUnitScale = 0;

using Point = QorDB::PathPoint;

// Distance of p from the line through a and b (from a when they meet).
double Distance(const Point& p, const Point& a, const Point& b) {
  // Widened to double before subtracting, since the difference of two far apart int coordinates
  // could overflow.
  const double dv = static_cast<double>(b.v) - a.v;
  const double dh = static_cast<double>(b.h) - a.h;
  const double length = std::hypot(dv, dh);
  if (length == 0)
    return std::hypot(static_cast<double>(p.v) - a.v, static_cast<double>(p.h) - a.h);
  // The cross product over the base length is the height above the line. With a = (0, 0), b = (0,
  // 10) and p = (3, 4) as (v, h), that is |0 * 4 - 10 * 3| / 10 = 3.
  return std::abs(dv * (static_cast<double>(p.h) - a.h) - dh * (static_cast<double>(p.v) - a.v)) /
         length;
}

// Marks the points between first and last (exclusive) that are kept, with
// an explicit stack so that long outlines cannot exhaust the call stack.
void Simplify(const std::vector<Point>& points, std::size_t first, std::size_t last,
              double tolerance, std::vector<bool>& keep) {
  std::vector<std::pair<std::size_t, std::size_t>> stack = {{first, last}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b <= a + 1) continue;
    // Starting below any distance makes the first inner point win at once, so `at` lies strictly
    // between a and b and both parts pushed are shorter.
    double worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      // b may equal the number of points; the modulo then wraps to point 0, which closes the ring.
      const double d = Distance(points[i], points[a], points[b % points.size()]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    // A point exactly at the tolerance is dropped, so a tolerance of 0 still removes points lying
    // on the line.
    if (worst > tolerance) {
      keep[at] = true;
      stack.emplace_back(a, at);
      stack.emplace_back(at, b);
    }
  }
}

}  // namespace

void cleanpar(int mode, int tolerance, double pixelSize) {
  if (!std::isfinite(pixelSize) || pixelSize <= 0)
    throw std::invalid_argument("cleanpar: the pixel size must be above 0");
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  gClean = {mode, tolerance, pixelSize};
}

CleanParameters GetCleanParameters() {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  return gClean;
}

// The caller owns the returned path. Null stands for a null input, fewer than three distinct
// points left, or an outline too small to keep.
QorDB::Path* clean(const QorDB::Path* path, int minimumSize) {
  if (!path) return nullptr;
  std::vector<Point> points;
  for (const QorDB::PathSegment& segment : path->getSegments()) {
    const Point& p = segment.end();
    if (points.empty() || !(points.back() == p)) points.push_back(p);
  }
  while (points.size() > 1 && points.back() == points.front()) points.pop_back();
  if (points.size() < 3) return nullptr;
  const CleanParameters parameters = GetCleanParameters();
  std::vector<Point> kept;
  if (parameters.mode == 0) {
    kept = points;
  } else {
    // The tolerance counts tenths of a pixel: 15 with a pixel size of 2 gives 3.0.
    const double tolerance = parameters.tolerance / 10.0 * parameters.pixelSize;
    // Anchor at the first point and the point farthest from it; each half
    // is simplified on its own (the far point closes the first half).
    std::size_t far = 0;
    double farthest = -1;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const double d = std::hypot(static_cast<double>(points[i].v) - points[0].v,
                                  static_cast<double>(points[i].h) - points[0].h);
      if (d > farthest) {
        farthest = d;
        far = i;
      }
    }
    std::vector<bool> keep(points.size(), false);
    // Simplify marks inner points only, so its end points must be marked here.
    keep[0] = keep[far] = true;
    Simplify(points, 0, far, tolerance, keep);
    Simplify(points, far, points.size(), tolerance, keep);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (keep[i]) kept.push_back(points[i]);
    }
  }
  if (kept.size() < 3) return nullptr;
  int top = kept[0].v, bottom = top, left = kept[0].h, right = left;
  for (const Point& p : kept) {
    top = std::min(top, p.v);
    bottom = std::max(bottom, p.v);
    left = std::min(left, p.h);
    right = std::max(right, p.h);
  }
  // Both sides must be within the limit: with a minimum of 5, a 3 by 40 sliver stays.
  if (bottom - top <= minimumSize && right - left <= minimumSize) return nullptr;
  auto cleaned = std::make_unique<QorDB::Path>();
  for (const Point& p : kept) cleaned->lineTo(p.v, p.h);
  cleaned->setClosed(true);
  return cleaned.release();
}

void numsca(int resolution) {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  gScanResolution = resolution;
}

int GetScanResolution() {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  return gScanResolution;
}

void scauni(int scale) {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  gUnitScale = scale;
}

int GetUnitScale() {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  return gUnitScale;
}

}  // namespace QorGen
