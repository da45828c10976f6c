#include <appcore/transform_path.h>

#include <objectdb/path.h>
#include <syslib/numbers.h>

#include <cmath>
#include <memory>

namespace TivaneCore {

QorDB::Path* TransformPath(const QorDB::Object* object, int fromV, int fromH, int toV, int toH,
                           double a, double b, double c, double d) {
  const QorDB::Path* path = object ? object->asPath() : nullptr;
  if (!path) return nullptr;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) {
    return nullptr;
  }
  std::unique_ptr<QorDB::Object> copy = path->clone();
  auto* result = copy->asPath();
  const auto map = [&](const QorDB::PathPoint& p) {
    const double v = static_cast<double>(p.v) - fromV;
    const double h = static_cast<double>(p.h) - fromH;
    return QorDB::PathPoint{QorSys::iround(a * v + b * h + toV), QorSys::iround(c * v + d * h + toH)};
  };
  QorDB::PathSegmentBuilder segments;
  segments.reserve(path->getSegments().size());
  for (const QorDB::PathSegment& s : path->getSegments()) {
    QorDB::PathSegment mapped = s;
    const int count = s.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < count; ++i) mapped.points[i] = map(s.points[i]);
    segments.add(mapped);
  }
  result->setSegments(std::move(segments), path->isClosed());
  copy.release();
  return result;
}

}  // namespace TivaneCore
