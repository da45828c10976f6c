/*
 * Makes transformed copies of paths and of lists that contain them, leaving the source objects
 * unchanged. Each point is taken relative to a "from" position, multiplied by a 2x2 matrix, moved
 * to a "to" position and rounded. Lists are walked recursively, and each path found in them goes
 * through the path function.
 */
#include <appcore/transform_path.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object_properties.h>
#include <objectdb/placement.h>
#include <objectdb/path.h>
#include <syslib/numbers.h>

#include <cmath>
#include <memory>

namespace TivaneCore {

// Returns null for an object that is no path and for a matrix with an infinite or NaN number,
// which could not be rounded to a coordinate.
QorDB::Path* TransformPath(const QorDB::Object* object, int fromV, int fromH, int toV, int toH,
                           double a, double b, double c, double d) {
  const QorDB::Path* path = object ? object->asPath() : nullptr;
  if (!path) return nullptr;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
    return nullptr;
  }
  // A new path with the path's own data; its segments are built mapped, not
  // copied first.
  QorDB::Path* result = QorDB::patbeg();
  // Clears all flags first, so that only those of the source path remain set.
  result->setProperties(~0u, false);
  result->setProperties(path->getProperties(), true);
  result->setPaint(path->getPaint());
  QorDB::copyObjectProperties(result, path);
  // With from (10, 20), to (100, 200) and the matrix 0, 1, -1, 0, the point v 13, h 25 has the
  // distances 3 and 5 and becomes v 105, h 197.
  const auto map = [&](const QorDB::PathPoint& p) {
    const double v = static_cast<double>(p.v) - fromV;
    const double h = static_cast<double>(p.h) - fromH;
    return QorDB::PathPoint{QorSys::iround(a * v + b * h + toV),
                            QorSys::iround(c * v + d * h + toH)};
  };
  QorDB::PathSegmentBuilder segments;
  segments.reserve(path->getSegments().size());
  for (const QorDB::PathSegment& s : path->getSegments()) {
    QorDB::PathSegment mapped = s;
    // A curve segment carries three points, the other kinds one.
    const int count = s.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < count; ++i) mapped.points[i] = map(s.points[i]);
    segments.add(mapped);
  }
  result->setSegments(std::move(segments), path->isClosed());
  return result;
}

QorDB::Object* TransformGroup(const QorDB::Object* object, int fromV, int fromH, int toV, int toH,
                              double a, double b, double c, double d) {
  if (!object) return nullptr;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
    return nullptr;
  }
  if (object->isPath()) return TransformPath(object, fromV, fromH, toV, toH, a, b, c, d);
  // Objects that are neither path nor list are duplicated without applying the matrix.
  if (!object->isList()) return QorDB::objdup(object);
  const auto* list = static_cast<const QorDB::List*>(object);
  // Holds the new list until it is complete; the caller owns the result after the release.
  std::unique_ptr<QorDB::Object> copy = list->clone();
  auto* target = static_cast<QorDB::List*>(copy.get());
  for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    // A member that gives no copy is left out, and the others follow in their order.
    if (QorDB::Object* mapped = TransformGroup(member, fromV, fromH, toV, toH, a, b, c, d)) {
      QorDB::objins(target, mapped);
    }
  }
  return copy.release();
}

}  // namespace TivaneCore
