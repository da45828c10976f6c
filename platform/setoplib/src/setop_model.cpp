#include <setoplib/setop_model.h>

#include <setoplib/clipper_areas.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <clipper.hpp>

#include <algorithm>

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
      for (ClipperLib::PolyNode* hole : outer->Childs)
        QorDB::objins(compound, ToPath(hole->Contour));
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
    difference.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftEvenOdd,
                       ClipperLib::pftEvenOdd);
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

namespace QorSetop {

namespace {

// Paint numbers name the bits of the two families of offsets.
constexpr int kAreaBitBase = 16;
constexpr int kMaxLevels = 16;
constexpr ClipperLib::cInt kCoordinateLimit = ClipperLib::cInt{1} << 30;

bool WithinLimit(const Paths& paths) {
  for (const auto& path : paths)
    for (const auto& p : path)
      if (p.X > kCoordinateLimit || p.X < -kCoordinateLimit || p.Y > kCoordinateLimit ||
          p.Y < -kCoordinateLimit)
        return false;
  return true;
}

// A compound of the closed rings, or null when there are none.
QorDB::Sequence* CompoundOf(const Paths& rings, uint16_t paint) {
  QorDB::Sequence* compound = nullptr;
  for (const auto& ring : rings) {
    if (ring.size() < 3) continue;
    if (!compound) compound = QorDB::comnew();
    QorDB::Path* path = ToPath(ring);
    path->setPaint(paint);
    QorDB::objins(compound, path);
  }
  if (compound) compound->setPaint(paint);
  return compound;
}

}  // namespace

// The members are gathered per level. A level of one member keeps its
// contours as they are, filling even-odd (the offsets come as one compound
// each); a level of several takes each member's area, its holes turned
// against its outlines, so that they unite filling non-zero. The pictures'
// side is the union over the levels of what each level's area and pictures
// share; the area's side is the whole area less that union. One
// intersection per level and one union cost a sweep each over that level's
// rings only, where a merge of every level at once would sweep all the
// rings together and keep a region for each set of levels that overlap.
QorDB::Sequence* CSetopModel::RecombineTrapSpreads(QorDB::List* tree, int levels,
                                                   bool areaSide) const {
  if (!tree || levels < 1 || levels > kMaxLevels) return nullptr;
  struct Level {
    std::vector<const QorDB::Object*> members;
    Paths rings;
    ClipperLib::PolyFillType fill = ClipperLib::pftEvenOdd;
  };
  const auto count = static_cast<std::size_t>(levels);
  std::vector<Level> inArea(count), reached(count);
  QorDB::queryseq members(tree);
  while (QorDB::Object* member = members.quenex()) {
    const int bit = member->getPaint();
    const bool picture = bit < levels;
    const bool area = bit >= kAreaBitBase && bit < kAreaBitBase + levels;
    if (!picture && !area) continue;
    Level& level = picture ? reached[static_cast<std::size_t>(levels - 1 - bit)]
                           : inArea[static_cast<std::size_t>(bit - kAreaBitBase)];
    level.members.push_back(member);
  }
  for (std::vector<Level>* family : {&inArea, &reached}) {
    for (Level& level : *family) {
      if (level.members.size() == 1) {
        level.rings = ContoursOf(level.members.front());
      } else {
        level.fill = ClipperLib::pftNonZero;
        for (const QorDB::Object* member : level.members) {
          const Paths area = AreaOf(member);
          level.rings.insert(level.rings.end(), area.begin(), area.end());
        }
      }
      if (!WithinLimit(level.rings)) return nullptr;
    }
  }
  ClipperLib::Clipper unite;
  for (std::size_t k = 0; k < count; ++k) {
    if (inArea[k].rings.empty() || reached[k].rings.empty()) continue;
    unite.AddPaths(Boolean(ClipperLib::ctIntersection, inArea[k].rings, reached[k].rings,
                           inArea[k].fill, reached[k].fill),
                   ClipperLib::ptSubject, true);
  }
  Paths met;
  unite.Execute(ClipperLib::ctUnion, met, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  if (!areaSide) return CompoundOf(met, 0);
  if (inArea[0].rings.empty()) return nullptr;
  return CompoundOf(Boolean(ClipperLib::ctDifference, inArea[0].rings, met, inArea[0].fill), 0);
}

QorDB::Sequence* CSetopModel::Smooth(const QorDB::Object* object, int distance, int steps) const {
  if (!object) return nullptr;
  const Paths area = AreaOf(object);
  if (area.empty()) return nullptr;
  const double step = steps > 0 ? static_cast<double>(distance) / steps : distance;
  if (!(step >= 1.0)) return CompoundOf(area, object->getPaint());
  auto offset = [step](const Paths& in, double delta) {
    ClipperLib::ClipperOffset engine(4.0, std::max(0.25, step / 16.0));
    engine.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    Paths out;
    engine.Execute(out, delta);
    return out;
  };
  return CompoundOf(offset(offset(area, step), -step), object->getPaint());
}

}  // namespace QorSetop
