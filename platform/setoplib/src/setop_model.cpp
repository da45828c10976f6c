#include <setoplib/setop_model.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <clipper.hpp>

#include <cmath>

namespace QorSetop {

namespace {

using ClipperLib::Path;
using ClipperLib::Paths;

void AddPathObject(const QorDB::Object* object, Paths& out) {
  QorDB::scan walk;
  if (walk.scabeg(object, 0, -1) < 0) return;
  Path ring;
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) ring.emplace_back(h, -static_cast<ClipperLib::cInt>(v));
  walk.scaend();
  if (ring.size() >= 3) out.push_back(std::move(ring));
}

// The filled area of a path or compound, even-odd over its contours.
Paths AreaOf(const QorDB::Object* object) {
  Paths contours;
  if (!object) return contours;
  if (object->isPath()) {
    if (!object->hasProperties(QorDB::kPropOpenPath, true)) AddPathObject(object, contours);
  } else if (object->isList()) {
    QorDB::ListScan scan(const_cast<QorDB::List*>(object->asList()), QorDB::kPropPath,
                         QorDB::kPropDeleted | QorDB::kPropOpenPath, 0);
    while (QorDB::Object* child = scan.next()) AddPathObject(child, contours);
  }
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

double Perimeter(const Paths& paths) {
  double l = 0.0;
  for (const auto& p : paths)
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      l += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
  return l;
}

Paths Boolean(ClipperLib::ClipType op, const Paths& a, const Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  clipper.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

QorDB::Path* ToPath(const Path& ring) {
  QorDB::Path* path = QorDB::patbeg(static_cast<int>(-ring[0].Y), static_cast<int>(ring[0].X));
  for (std::size_t i = 1; i < ring.size(); ++i)
    QorDB::patlin(path, static_cast<int>(-ring[i].Y), static_cast<int>(ring[i].X));
  return QorDB::patendclo(path);
}

}  // namespace

ISetop::~ISetop() = default;

void CSetopModel::InitInterface(ISetop* host) { mHost.reset(host); }

CSetopModel& CSetopModel::Instance() {
  static CSetopModel model;
  return model;
}

bool CSetopModel::Equal(const QorDB::Object* a, const QorDB::Object* b, int tolerance) const {
  const Paths pa = AreaOf(a), pb = AreaOf(b);
  if (pa.empty() || pb.empty()) return pa.empty() && pb.empty();
  const double diff = Area(Boolean(ClipperLib::ctXor, pa, pb));
  const double band = std::max(0, tolerance) * 0.5 * (Perimeter(pa) + Perimeter(pb));
  return diff <= band;
}

bool CSetopModel::FastIntersectCheck(const QorDB::Object* a, const QorDB::Object* b) const {
  if (!a || !b || !a->hasBoundingBox() || !b->hasBoundingBox()) return false;
  const auto ra = a->getBoundingBox(), rb = b->getBoundingBox();
  if (ra.right < rb.left || rb.right < ra.left || ra.bottom < rb.top || rb.bottom < ra.top)
    return false;
  const Paths pa = AreaOf(a), pb = AreaOf(b);
  // Area-less objects (open lines) are judged by their boxes.
  if (pa.empty() || pb.empty()) return true;
  ClipperLib::ClipperOffset grow;
  grow.AddPaths(pa, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  Paths grown;
  grow.Execute(grown, 1.0);
  return !Boolean(ClipperLib::ctIntersection, grown, pb).empty();
}

int CSetopModel::Join(QorDB::List* source, QorDB::List* target) const {
  if (!source || !target) return 0;
  Paths all;
  QorDB::ListScan scan(source, QorDB::kPropPath | QorDB::kPropCompound,
                       QorDB::kPropDeleted | QorDB::kPropHidden | QorDB::kPropOpenPath, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const Paths area = AreaOf(object);
    all.insert(all.end(), area.begin(), area.end());
  }
  if (all.empty()) return 0;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(all, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  int count = 0;
  for (ClipperLib::PolyNode* outer = tree.GetFirst(); outer; outer = outer->GetNext()) {
    if (outer->IsHole()) continue;
    if (outer->ChildCount() == 0) {
      QorDB::objins(target, ToPath(outer->Contour));
    } else {
      QorDB::Sequence* compound = QorDB::comnew();
      QorDB::objins(compound, ToPath(outer->Contour));
      for (ClipperLib::PolyNode* hole : outer->Childs)
        QorDB::objins(compound, ToPath(hole->Contour));
      QorDB::objins(target, compound);
    }
    ++count;
  }
  return count;
}

}  // namespace QorSetop
