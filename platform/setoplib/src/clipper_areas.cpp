#include <setoplib/clipper_areas.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <cmath>
#include <utility>

namespace QorSetop {

using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

void AddPathObject(const QorDB::Object* object, Paths& out) {
  QorDB::scan walk;
  if (walk.scabeg(object, 0, -1) < 0) return;
  Path ring;
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) ring.emplace_back(h, -static_cast<ClipperLib::cInt>(v));
  walk.scaend();
  if (ring.size() >= 3) out.push_back(std::move(ring));
}

}  // namespace

// The closed contours of a path or compound, as they are: they fill
// even-odd.
Paths ContoursOf(const QorDB::Object* object) {
  Paths contours;
  if (!object) return contours;
  if (object->isPath()) {
    if (!object->hasProperties(QorDB::kPropOpenPath, true)) AddPathObject(object, contours);
  } else if (object->isList()) {
    QorDB::ListScan scan(const_cast<QorDB::List*>(object->asList()), QorDB::kPropPath,
                         QorDB::kPropDeleted | QorDB::kPropOpenPath, 0);
    while (QorDB::Object* child = scan.next()) AddPathObject(child, contours);
  }
  return contours;
}

// The filled area of a path or compound, even-odd over its contours.
Paths AreaOf(const QorDB::Object* object) {
  const Paths contours = ContoursOf(object);
  Paths area;
  if (contours.empty()) return area;
  ClipperLib::SimplifyPolygons(contours, area, ClipperLib::pftEvenOdd);
  return area;
}

double Area(const Paths& paths) {
  double a = 0.0;
  for (const auto& p : paths) a += ClipperLib::Area(p);
  return std::fabs(a);
}

Paths Boolean(ClipperLib::ClipType op, const Paths& a, const Paths& b,
              ClipperLib::PolyFillType aFill, ClipperLib::PolyFillType bFill) {
  // Nothing intersected or subtracted from is nothing, without a clipper.
  if (a.empty() && (op == ClipperLib::ctIntersection || op == ClipperLib::ctDifference)) return {};
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  clipper.Execute(op, out, aFill, bFill);
  return out;
}

// A closed path through the points of the ring, built in one go.
QorDB::Path* ToPath(const Path& ring) {
  QorDB::PathSegmentBuilder segments;
  segments.reserve(ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    QorDB::PathSegment segment;
    segment.kind = i == 0 ? QorDB::SegmentKind::kMove : QorDB::SegmentKind::kLine;
    segment.points[0] = {static_cast<int>(-ring[i].Y), static_cast<int>(ring[i].X)};
    segments.add(segment);
  }
  QorDB::Path* path = QorDB::patbeg();
  path->setSegments(std::move(segments), true);
  return path;
}

}  // namespace QorSetop
