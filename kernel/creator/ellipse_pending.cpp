/*
 * Recognises an axis-aligned ellipse from the points of a closed path alone and returns its
 * centre, radii and an identity matrix. The test narrows step by step: segment kinds first, then
 * the bounding box of the end points, then the place of each end point and control point against
 * that box. The box stands for the ellipse only because the later checks put each end point on one
 * of its axes.
 */
#include "kernel/creator/ellipse_pending_p.h"

#include <objectdb/path.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The Bezier factor of a quarter circle.
constexpr double kKappa = 0.5522847498;

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

// The output arguments are written only once the whole test has passed, so on false they keep what
// the caller had in them. A null object gives false.
bool pathIsEllips(const QorDB::Object* object, int& centreV, int& centreH, int& radiusV,
                  int& radiusH, double matrix[4]) {
  // Pending: the ellipse creator also recognises rotated and sheared
  // ellipses through its creator record; until it comes, an axis-aligned
  // ellipse of four quarter curves is recognised from its points alone.
  const QorDB::Path* path = object ? object->asPath() : nullptr;
  if (!path || !path->isClosed()) return false;
  const auto& segments = path->getSegments();
  // One move and four curves; a path closed by an extra line segment has six segments and is
  // refused.
  if (segments.size() != 5 || segments[0].kind != QorDB::SegmentKind::kMove) return false;
  for (std::size_t i = 1; i < 5; ++i) {
    if (segments[i].kind != QorDB::SegmentKind::kCurve) return false;
  }
  if (!(segments[4].end() == segments[0].points[0])) return false;
  int top = segments[0].points[0].v, bottom = top, left = segments[0].points[0].h, right = left;
  for (std::size_t i = 1; i < 5; ++i) {
    const auto& p = segments[i].end();
    top = std::min(top, p.v);
    bottom = std::max(bottom, p.v);
    left = std::min(left, p.h);
    right = std::max(right, p.h);
  }
  const double cv = (top + bottom) / 2.0;
  const double ch = (left + right) / 2.0;
  const double rv = (bottom - top) / 2.0;
  const double rh = (right - left) / 2.0;
  // A flat path has no ellipse to describe, so both radii must be above zero.
  if (rv <= 0 || rh <= 0) return false;
  // One percent of the larger radius, but at least 2 units: radius 100 gives 2, radius 1000 gives
  // 10.
  const double tolerance = std::max(2.0, 0.01 * std::max(rv, rh));
  for (std::size_t i = 1; i < 5; ++i) {
    const auto& from = segments[i - 1].end();
    const auto& to = segments[i].end();
    // Every end point lies on an axis of the box.
    const bool onVerticalAxis =
        Near(to.h, ch, tolerance) && (Near(to.v, top, tolerance) || Near(to.v, bottom, tolerance));
    const bool onHorizontalAxis =
        Near(to.v, cv, tolerance) && (Near(to.h, left, tolerance) || Near(to.h, right, tolerance));
    if (!onVerticalAxis && !onHorizontalAxis) return false;
    const auto& c1 = segments[i].points[0];
    const auto& c2 = segments[i].points[1];
    // For centre (0, 0) and a quarter from (v -100, h 0) to (v 0, h 100), c1 must lie near (-100,
    // 55.2) and c2 near (-55.2, 100).
    if (!Near(c1.v, from.v + kKappa * (to.v - cv), tolerance) ||
        !Near(c1.h, from.h + kKappa * (to.h - ch), tolerance) ||
        !Near(c2.v, to.v + kKappa * (from.v - cv), tolerance) ||
        !Near(c2.h, to.h + kKappa * (from.h - ch), tolerance)) {
      return false;
    }
  }
  // Centre and radii stay in halves until here: top 0 and bottom 5 give 2.5 for both, rounded to
  // 3.
  centreV = static_cast<int>(std::lround(cv));
  centreH = static_cast<int>(std::lround(ch));
  radiusV = static_cast<int>(std::lround(rv));
  radiusH = static_cast<int>(std::lround(rh));
  matrix[0] = 1.0;
  matrix[1] = 0.0;
  matrix[2] = 0.0;
  matrix[3] = 1.0;
  return true;
}
