#include <setoplib/setop_model.h>

#include <setoplib/clipper_areas.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <clipper.hpp>

#include <cmath>
#include <utility>
#include <vector>

namespace QorSetop {

namespace {

using ClipperLib::Path;
using ClipperLib::Paths;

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

namespace {

// Whether the object or a list above it (below `top`) is selected.
bool SelectedHere(const QorDB::Object* object, const QorDB::List* top) {
  for (const QorDB::Object* o = object; o && o != top; o = o->getParent()) {
    if (o->hasProperties(QorDB::kPropSelected, true)) return true;
  }
  return false;
}

// Appends the outlines of a Clipper tree to `target`: a path for a piece
// without holes, a compound for one with holes. The number appended.
int AppendPieces(const ClipperLib::PolyTree& tree, QorDB::List* target) {
  int count = 0;
  for (ClipperLib::PolyNode* outer = tree.GetFirst(); outer; outer = outer->GetNext()) {
    if (outer->IsHole()) continue;
    if (outer->ChildCount() == 0) {
      QorDB::objins(target, ToPath(outer->Contour));
    } else {
      QorDB::Sequence* compound = QorDB::comnew();
      QorDB::objins(compound, ToPath(outer->Contour));
      for (ClipperLib::PolyNode* hole : outer->Childs) QorDB::objins(compound, ToPath(hole->Contour));
      QorDB::objins(target, compound);
    }
    ++count;
  }
  return count;
}

}  // namespace

int CSetopModel::Join(QorDB::List* source, QorDB::List* target, bool removeJoined) const {
  if (!source || !target) return 0;
  Paths all;
  std::vector<QorDB::Object*> joined;
  // Deleted objects count when they are selected themselves: the caller
  // may have just removed them for undo to make room for the result.
  QorDB::ListScan scan(source, QorDB::kPropPath | QorDB::kPropCompound,
                       QorDB::kPropHidden | QorDB::kPropOpenPath, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const bool deleted = object->hasProperties(QorDB::kPropDeleted, true);
    if (deleted ? !object->hasProperties(QorDB::kPropSelected, true)
                : !SelectedHere(object, source))
      continue;
    const Paths area = AreaOf(object);
    all.insert(all.end(), area.begin(), area.end());
    joined.push_back(object);
  }
  if (all.empty()) return 0;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(all, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  const int count = AppendPieces(tree, target);
  if (removeJoined) {
    for (QorDB::Object* object : joined) {
      if (!object->hasProperties(QorDB::kPropDeleted, true)) QorDB::remove(object, true);
    }
  }
  return count;
}

QorDB::Sequence* CSetopModel::SubtractionRemove(const QorDB::Object* subtract, QorDB::Object* from,
                                                int /*flags*/) const {
  if (!from) return nullptr;
  // One pass over the contours as they are, both even-odd: the area of
  // `from` less that of `subtract`, as outlines and holes.
  const Paths contours = ContoursOf(from);
  QorDB::Sequence* result = QorDB::comnew();
  result->setPaint(from->getPaint(), false);
  if (!contours.empty()) {
    ClipperLib::Clipper difference;
    difference.AddPaths(contours, ClipperLib::ptSubject, true);
    difference.AddPaths(ContoursOf(subtract), ClipperLib::ptClip, true);
    Paths rest;
    difference.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    ClipperLib::Clipper clipper;
    clipper.AddPaths(rest, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    // Every contour, outer or hole, becomes one member: the compound fills
    // even-odd.
    for (ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
      QorDB::objins(result, ToPath(node->Contour));
    }
  }
  QorDB::objrem(from);
  return result;
}

}  // namespace QorSetop
