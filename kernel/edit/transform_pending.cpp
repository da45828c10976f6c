#include "kernel/edit/transform_pending_p.h"

#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <memory>
#include <vector>

namespace {

struct Mapping {
  int ov, oh, dv, dh;
  double a, b, c, d;
  QorDB::PathPoint operator()(const QorDB::PathPoint& p) const {
    const double v = p.v - ov;
    const double h = p.h - oh;
    return {QorSys::iround(ov + dv + v * a + h * b), QorSys::iround(oh + dh + v * c + h * d)};
  }
};

// Maps every path below the copy in place.
void MapPaths(QorDB::Object* object, const Mapping& map) {
  if (QorDB::Path* path = object->asPath()) {
    std::vector<QorDB::PathSegment> segments = path->getSegments();
    for (QorDB::PathSegment& s : segments) {
      const int n = s.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
      for (int i = 0; i < n; ++i) s.points[i] = map(s.points[i]);
    }
    path->setSegments(std::move(segments), path->isClosed());
    return;
  }
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      MapPaths(member, map);
    }
  }
}

}  // namespace

QorDB::Sequence* grolintra(jobstr* /*job*/, QorDB::Object* object, int originV, int originH,
                           int offsetV, int offsetH, double a, double b, double c, double d,
                           bool /*flag1*/, bool /*flag2*/) {
  // Pending: the editing operations' transformation also re-lays texts and
  // transforms the paints of the copies; until it comes, paths and the paths
  // inside lists are mapped and everything else is copied as it is.
  if (!object) return nullptr;
  std::unique_ptr<QorDB::Object> copy(QorDB::objdup(object));
  if (!copy) return nullptr;
  MapPaths(copy.get(), Mapping{originV, originH, offsetV, offsetH, a, b, c, d});
  if (copy->isSequence() && !copy->isLayer()) {
    return static_cast<QorDB::Sequence*>(copy.release()->asSequence());
  }
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  group->setPaint(copy->getPaint());
  QorDB::objins(group.get(), copy.release());
  return group.release();
}
