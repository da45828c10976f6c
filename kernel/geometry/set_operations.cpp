/*
 * Combines, compares and clips outline objects by handing them to a planar mapper and turning its
 * contours back into paths. Each operand becomes one mapper path with its own attribute, the graph
 * splits the plane into fills, and a selector keeps fills by the attributes they carry. Cheaper
 * answers from bounding boxes and straight edges come first where they are certain, and the mapper
 * runs only when they fail. Results are new objects that the caller owns, except in clipping,
 * which replaces the objects inside their list.
 */
#include <kernel/geometry/set_operations.h>

#include <kernel/geometry/model_access_p.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TivaneGeo {

namespace {

using AttributeVector = std::vector<const GeoMapper::TNumericalAttribute*>;

constexpr uint32_t kSinglePath = 0x8;
constexpr uint32_t kCompoundBit = 0x80000000;
constexpr uint32_t kGroupBit = 0x20000000;

int ClampToInt(double v) {
  // NaN fails to equal itself and becomes 0. The inner clamp has to come before llround, whose
  // result is unspecified for values that do not fit its type.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::llround(std::clamp(v, -2.0e9, 2.0e9)),
                                     static_cast<long long>(INT_MIN),
                                     static_cast<long long>(INT_MAX)));
}

bool IsCompound(const QorDB::Object* o) { return o->hasProperties(kCompoundBit, true); }
bool IsPathObject(const QorDB::Object* o) { return o->hasProperties(kSinglePath, true); }

// Boxes overlap when they share at least a point: touching counts.
bool BoxesOverlap(const QorDB::Object* a, const QorDB::Object* b) {
  // An object without a box overlaps nothing, so callers treat it like one that lies apart.
  if (!a->hasBoundingBox() || !b->hasBoundingBox()) return false;
  return a->getBoundingBox().Intersects(b->getBoundingBox());
}

// True when the inner box lies inside the outer one.
bool BoxInside(const QorSys::tn_rectangle<int>& inner, const QorSys::tn_rectangle<int>& outer) {
  // Equal edges count as inside, so two equal boxes each lie inside the other.
  return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
         inner.right <= outer.right;
}

bool BoxInside(const QorDB::Object* inner, const QorDB::Object* outer) {
  return inner->hasBoundingBox() && outer->hasBoundingBox() &&
         BoxInside(inner->getBoundingBox(), outer->getBoundingBox());
}

// Scans the segments of one path into an engine.
void ScanSegments(const QorDB::Object* path, ADT::TContourEngine& engine, bool closeSinglePoints) {
  QorDB::scan walk;
  if (walk.scabeg(path, 0, -1) < 0) return;
  int v1 = 0, h1 = 0, v2 = 0, h2 = 0, v = 0, h = 0;
  int points = 0;
  ADT::TPoint first{};
  for (int kind; (kind = walk.scanex(v1, h1, v2, h2, v, h)) >= 0;) {
    const ADT::TPoint p = ToMapper(v, h);
    // The first scanned element only opens the contour, whatever its kind, since there is no
    // earlier point to draw from.
    if (points == 0) {
      engine.MoveTo(p);
      first = p;
    } else if (kind == QorDB::kScanCurve) {
      engine.CurveTo(ToMapper(v1, h1), ToMapper(v2, h2), p);
    } else {
      engine.LineTo(p);
    }
    ++points;
  }
  walk.scaend();
  if (points == 0) return;
  // A lone point gets a line back to itself, so the engine receives a segment of zero length
  // instead of a bare move.
  if (closeSinglePoints && points == 1) engine.LineTo(first);
  if (path->hasProperties(kOpenPathBit, true))
    engine.OpenEnd();
  else
    engine.Close();
}

// Scans the flattened outline of one path: always closed.
void ScanPoints(const QorDB::Object* path, ADT::TContourEngine& engine) {
  QorDB::scan walk;
  if (walk.scabeg(path, 0, -1) < 0) return;
  int v = 0, h = 0;
  bool any = false;
  for (int kind; (kind = walk.scanex(v, h)) >= 0;) {
    if (!any)
      engine.MoveTo(ToMapper(v, h));
    else
      engine.LineTo(ToMapper(v, h));
    any = true;
  }
  walk.scaend();
  // An empty path must not close a contour that was never opened.
  if (any) engine.Close();
}

// The paths a non-path object contributes: the members of a compound, the
// outline paths of a text.
template <class F>
void ForEachChildPath(const QorDB::Object* object, F&& f) {
  QorDB::Object* container = const_cast<QorDB::Object*>(object);
  // A text has no member paths of its own to scan, so its outlines stand in; without outlines it
  // contributes nothing.
  if (object->isText()) container = TextOutlines(const_cast<QorDB::Object*>(object));
  if (!container || !container->isList()) return;
  QorDB::ListScan scan(container->asList(), 8, 0x20000, 0, 0, 0);
  while (QorDB::Object* child = scan.next()) f(child);
}

QorDB::Sequence* FinishResult(QorDB::Sequence* result, bool removeEmpty) {
  // With removeEmpty an empty compound is removed and becomes null, so callers can test the
  // pointer alone.
  if (result && removeEmpty && !result->getHeader()) {
    QorDB::objrem(result);
    return nullptr;
  }
  return result;
}

QorDB::Object* Unwrap(QorDB::Object* result, bool unwrapSingle) {
  if (!result || !unwrapSingle || !result->isList()) return result;
  QorDB::List* list = result->asList();
  // Header and tail are the same object only when the list has exactly one member.
  if (list->getHeader() && list->getHeader() == list->getTail()) {
    // The child has to leave the list before the list is removed, or it would go with it. The old
    // result pointer is dead afterwards.
    QorDB::Object* child = QorDB::objext(list->getHeader());
    QorDB::objrem(result);
    return child;
  }
  return result;
}

// A full copy, wrapped into a new compound unless it is a compound.
QorDB::Sequence* CopyAsCompound(const QorDB::Object* object) {
  QorDB::Object* copy = QorDB::objdupall(object);
  if (IsCompound(object)) return copy->asSequence();
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, copy);
  return compound;
}

// The set-operation core: every non-null object is one mapper path with
// attribute i; the selector picks the result.
template <int N>
QorDB::Sequence* SetopCore(const std::vector<QorDB::Object*>& objects, double progressShare) {
  // Each object's position in the vector becomes its attribute number, so the order of the
  // operands matters to a selector that tells them apart.
  if (objects.empty()) return nullptr;
  GeoMapper::Input::TStack stack;
  CurveApprox::TData data(10.0, 2.0, false, true);
  // The mapper elements and the selector refer to these attributes by pointer, so they have to
  // outlive the graph and the envelope.
  std::vector<std::unique_ptr<GeoMapper::TNumericalAttribute>> owned;
  AttributeVector attributes;
  double share = progressShare;
  if (share > 0.0) share /= static_cast<double>(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Progress moves on before the null test, so skipped objects still use up their part and the
    // shares add up to progressShare.
    if (share > 0.0) AdvanceHostProgress(share);
    // A null keeps its place in the numbering: {a, null, c} yields the attributes 0 and 2.
    if (!objects[i]) continue;
    owned.push_back(std::make_unique<GeoMapper::TNumericalAttribute>(static_cast<long>(i), false));
    attributes.push_back(owned.back().get());
    GeoMapper::Input::TPath* path = stack.NewPath();
    stack.GetRoot().CreateElement(path, owned.back().get(), true);
    TivaneObjectToGeomapperObject(objects[i], *path, &data, kMapperEvenOdd);
  }
  // The graph is built from the finished stack, so all paths have to be added before this point.
  GeoMapper::TGraph graph(stack);
  CurveApprox::TIntersectionEngine intersections(data);
  graph.DoUserIntersections(intersections);
  SetopFillSelector<N> selector(&attributes);
  ContourEngine contours;
  {
    // The inner block ends the envelope and the output engine before the contours are collected.
    CurveApprox::TOutputEngine output(contours, data);
    GeoMapper::TGraph::TEnvelope envelope(graph, selector);
    envelope.Output(output, false);
  }
  return contours.GetResult();
}

std::vector<QorDB::Object*> MembersOrSelf(QorDB::Object* object) {
  std::vector<QorDB::Object*> out;
  // A group is taken apart into its members. Anything else is passed through as it is, null
  // included, which SetopCore skips.
  if (object && object->hasProperties(kGroupBit, true) && object->isList()) {
    QorDB::ListScan scan(object->asList(), 0x80000028, 0, 0, 0, 0);
    while (QorDB::Object* child = scan.nexgro()) out.push_back(child);
  } else {
    out.push_back(object);
  }
  return out;
}

}  // namespace

void FromMapper(const ADT::TPoint& p, int& c1, int& c2) {
  // The mapper's y axis runs against the first job coordinate and its x axis along the second: the
  // point x 30, y -20 becomes c1 20, c2 30.
  c1 = ClampToInt(-p.y);
  c2 = ClampToInt(p.x);
}

bool TNonEmptyFillSelector::SelectFill(const GeoMapper::TFill& fill) const {
  // Keeps the area covered by at least one attributed path.
  return fill.AttributeCount() > 0;
}

bool TMyIntersectionFillSelector::SelectFill(const GeoMapper::TFill& fill) const {
  // Keeps the area where two or more attributed paths lie on top of each other.
  return fill.AttributeCount() > 1;
}

// ---- Object conversion ----

void TivaneObjectToGeomapperObject(const QorDB::Object* object, GeoMapper::Input::TPath& path,
                                   CurveApprox::TData* data,
                                   GeoMapper::Input::TPath::TWindingRule rule) {
  // A null object still gets its winding rule and its end below, so the path is complete but
  // empty.
  if (object) {
    auto one = [&](const QorDB::Object* p) {
      // With approximation data, curves enter as curves through the input engine; without it the
      // outline arrives already flattened to points.
      if (data) {
        CurveApprox::TInputEngine input(path, data);
        ScanSegments(p, input, false);
      } else {
        ScanPoints(p, path);
      }
    };
    if (IsPathObject(object))
      one(object);
    else
      ForEachChildPath(object, one);
  }
  // The rule covers all contours of the path together, so it is set once after the last of them,
  // just before the path ends.
  path.SetWindingRule(rule);
  path.End();
}

void AddPathPoints(const QorDB::Object* path, ADT::TContourEngine& engine) {
  if (path) ScanPoints(path, engine);
}

void TivaneObjectToGeomapperObject(const QorDB::Object* object, ADT::TContourEngine& engine,
                                   bool closeSinglePoints) {
  // Unlike the overload for mapper paths, this one sets no winding rule and does not end the
  // engine; that stays with the caller.
  if (!object) return;
  if (IsPathObject(object)) {
    ScanSegments(object, engine, closeSinglePoints);
    return;
  }
  ForEachChildPath(object, [&](const QorDB::Object* p) {
    // Members that are not single paths are passed over, not descended into.
    if (IsPathObject(p)) ScanSegments(p, engine, closeSinglePoints);
  });
}

namespace {

// In envelope form the offsets are added before rounding, so each coordinate is rounded once:
// offset1 100 and y 30.4 give 69.6 and then 70. Otherwise the offsets are ignored.
QorDB::Path* ContourToPath(const GeoMapper::TContour& contour, int offset1, int offset2,
                           bool envelopeForm) {
  QorDB::Path* path = nullptr;
  for (const auto& p : contour) {
    int c1 = 0, c2 = 0;
    if (envelopeForm) {
      c1 = ClampToInt(offset1 - p.y);
      c2 = ClampToInt(offset2 + p.x);
    } else {
      FromMapper(p, c1, c2);
    }
    path = path ? QorDB::patlin(path, c1, c2) : QorDB::patbeg(c1, c2);
  }
  // A contour without points never began a path and yields null.
  return path ? QorDB::patendclo(path) : nullptr;
}

// The target goes through three stages: null becomes the path itself, a single path is moved into
// a new compound, and a compound simply grows. The pointer may change on each call, so the caller
// has to go on with the updated one.
void AddOnTop(QorDB::Object*& target, QorDB::Path* path) {
  if (!target) {
    target = path;
    return;
  }
  if (!IsCompound(target) || !target->isList()) {
    QorDB::Sequence* compound = QorDB::comnew();
    QorDB::addontop(compound, target);
    target = compound;
  }
  QorDB::addontop(target->asList(), path);
}

}  // namespace

void AddRegionsToObject(const GeoMapper::TGraph::TRegion* const* regions, unsigned count,
                        QorDB::Object** target) {
  if (!regions || !target) return;
  for (unsigned i = 0; i < count; ++i) {
    // Gaps in the region array are allowed and skipped.
    if (!regions[i]) continue;
    for (const auto& contour : regions[i]->GetContours())
      if (QorDB::Path* path = ContourToPath(contour, 0, 0, false)) AddOnTop(*target, path);
  }
}

// Mind the parameter order: offset2, which shifts the second coordinate, comes before offset1.
QorDB::Object* CreateObjectFromEnvelope(const GeoMapper::TGraph::TEnvelope& envelope, int offset2,
                                        int offset1) {
  QorDB::Object* result = nullptr;
  for (const auto& contour : envelope.GetContours())
    if (QorDB::Path* path = ContourToPath(contour, offset1, offset2, true)) AddOnTop(result, path);
  return result;
}

QorSys::tn_rectangle<int> GetBBoxForRegion(const GeoMapper::TGraph::TRegion& region) {
  // The box starts inverted so that the first point sets all four sides. A region without points
  // returns it that way, with top greater than bottom.
  QorSys::tn_rectangle<int> box{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  for (const auto& contour : region.GetContours())
    for (const auto& p : contour) {
      int c1 = 0, c2 = 0;
      FromMapper(p, c1, c2);
      box.top = std::min(box.top, c1);
      box.bottom = std::max(box.bottom, c1);
      box.left = std::min(box.left, c2);
      box.right = std::max(box.right, c2);
    }
  return box;
}

// ---- Set operations ----

QorDB::Sequence* Unite(QorDB::Object* a, QorDB::Object* b, bool removeEmpty) {
  return FinishResult(SetopCore<0>({a, b}, 0.0), removeEmpty);
}

QorDB::Sequence* Unite(const std::vector<QorDB::Object*>& objects, bool removeEmpty,
                       double progressShare) {
  return FinishResult(SetopCore<0>(objects, progressShare), removeEmpty);
}

QorDB::Sequence* Exclude(QorDB::Object* a, QorDB::Object* b, bool removeEmpty) {
  return FinishResult(SetopCore<2>({a, b}, 0.0), removeEmpty);
}

QorDB::Sequence* FrontMinusBack(QorDB::Object* front, QorDB::Object* back, bool removeEmpty) {
  // Members of a group enter as separate operands. As one even-odd path, two members covering the
  // same spot could cancel each other out there.
  std::vector<QorDB::Object*> objects = MembersOrSelf(back);
  // The front goes last, after a varying number of back pieces, the reverse of BackMinusFront,
  // where the object to keep has index 0.
  objects.push_back(front);
  return FinishResult(SetopCore<3>(objects, 0.0), removeEmpty);
}

QorDB::Sequence* BackMinusFront(QorDB::Object* back, QorDB::Object* front, bool removeEmpty) {
  std::vector<QorDB::Object*> objects{back};
  for (QorDB::Object* o : MembersOrSelf(front)) objects.push_back(o);
  return FinishResult(SetopCore<4>(objects, 0.0), removeEmpty);
}

QorDB::Object* Subtract(QorDB::Object* a, QorDB::Object* b, bool removeEmpty, bool unwrapSingle) {
  if (!a || !b) return nullptr;
  // Without a shared point nothing can be cut away, so the answer is a copy of a and the mapper is
  // not needed.
  if (!BoxesOverlap(a, b)) {
    // The result is a compound unless unwrapSingle allows the bare object, so a single path is
    // wrapped only in the other case.
    if (IsCompound(a) || unwrapSingle) return QorDB::objdup(a);
    return CopyAsCompound(a);
  }
  return Unwrap(FrontMinusBack(a, b, removeEmpty), unwrapSingle);
}

QorDB::Object* Intersect(QorDB::Object* a, QorDB::Object* b, bool removeEmpty, bool unwrapSingle) {
  QorDB::Sequence* result = nullptr;
  if (a && b && BoxesOverlap(a, b)) {
    // When one operand is a plain box that holds the other's bounding box, the intersection is the
    // other operand whole. A copy also keeps its curves and points exactly as they were.
    if (IsPathObject(a) && BoxInside(b, a) && QorDB::patisbox(a))
      result = CopyAsCompound(b);
    else if (IsPathObject(b) && BoxInside(a, b) && QorDB::patisbox(b))
      result = CopyAsCompound(a);
    else
      result = SetopCore<1>({a, b}, 0.0);
  } else {
    // Null operands and separate boxes give an empty compound, which FinishResult turns into null
    // when removeEmpty is set.
    result = QorDB::comnew();
  }
  return Unwrap(FinishResult(result, removeEmpty), unwrapSingle);
}

namespace {

// ---- A certain crossing of two outlines -------------------------------------
//
// Where an edge of one object crosses an edge of the other at a clear angle,
// far from every vertex and from every other edge, the four corners round the
// crossing are filled by both, by the first alone, by the second alone and by
// neither, whatever the fill rule: the objects overlap. Far enough (see the
// constants) that the full comparison, which snaps the points it computes to
// whole units, cannot lose any of the four corners; it is asked only when no
// such crossing exists.

struct CompareEdge {
  // The edge runs from (v1, h1) to (v2, h2); top and bottom bound v, left and right bound h. Edges
  // of zero length are never stored, which lets CompareDistance divide by the squared length.
  int64_t v1, h1, v2, h2;
  int64_t top, bottom, left, right;
  bool first;  // the first edge of its outline
};

// Coordinates up to this size keep every cross product exact in 64 bits.
constexpr int64_t kCompareCoordinateLimit = int64_t{1} << 29;
// Least distance, job units, of the crossing from any vertex and any other edge.
constexpr double kCompareClearance = 16.0;
// Least sine of the angle between the crossing edges.
constexpr double kCompareLeastSine = 0.1;

// The straight edges of the closed paths of an object; false when it holds
// a curve, an open path, a text or a coordinate beyond the limit.
bool CompareEdgesOf(const QorDB::Object* object, std::vector<CompareEdge>& edges) {
  if (object->isText()) return false;
  bool ok = true;
  const auto one = [&](const QorDB::Object* path) {
    // One unsuitable path spoils the whole object, so the remaining ones need no scan.
    if (!ok) return;
    if (path->hasProperties(kOpenPathBit, true)) {
      ok = false;
      return;
    }
    QorDB::scan walk;
    if (walk.scabeg(path, 0, -1) < 0) return;
    int v1 = 0, h1 = 0, v2 = 0, h2 = 0, v = 0, h = 0;
    int64_t firstV = 0, firstH = 0, lastV = 0, lastH = 0;
    bool any = false;
    // Marks where this outline's edges begin, so that the first one stored gets the `first` flag
    // even if zero-length edges were dropped before it.
    const std::size_t start = edges.size();
    const auto add = [&edges, start](int64_t av, int64_t ah, int64_t bv, int64_t bh) {
      if (av == bv && ah == bh) return;
      edges.push_back({av, ah, bv, bh, std::min(av, bv), std::max(av, bv), std::min(ah, bh),
                       std::max(ah, bh), edges.size() == start});
    };
    for (int kind; ok && (kind = walk.scanex(v1, h1, v2, h2, v, h)) >= 0;) {
      // Below the limit of 2^29 coordinate differences stay under 2^30 and a difference of two
      // products under 2^61, which fits 64 bits.
      if (kind == QorDB::kScanCurve || std::llabs(v) >= kCompareCoordinateLimit ||
          std::llabs(h) >= kCompareCoordinateLimit) {
        ok = false;
        break;
      }
      if (!any) {
        firstV = v;
        firstH = h;
      } else {
        add(lastV, lastH, v, h);
      }
      lastV = v;
      lastH = h;
      any = true;
    }
    walk.scaend();
    // Closes the outline. A square of four points gets three edges in the loop and its fourth
    // here; if the last point repeats the first, the edge has no length and is dropped.
    if (ok && any) add(lastV, lastH, firstV, firstH);
  };
  if (IsPathObject(object)) {
    one(object);
  } else {
    ForEachChildPath(object, one);
  }
  return ok;
}

// The sign tells on which side of direction a the vector b lies; 0 means parallel.
int64_t CompareCross(int64_t av, int64_t ah, int64_t bv, int64_t bh) { return av * bh - ah * bv; }

// Callers multiply signs instead of cross products, because the product of two values near 2^61
// would overflow.
int CompareSign(int64_t x) { return (x > 0) - (x < 0); }

double CompareDistance(double v, double h, const CompareEdge& e) {
  const double dv = static_cast<double>(e.v2 - e.v1);
  const double dh = static_cast<double>(e.h2 - e.h1);
  const double pv = v - static_cast<double>(e.v1);
  const double ph = h - static_cast<double>(e.h1);
  // The clamp keeps the nearest point on the edge. For the edge (0, 0) to (100, 0) and the point
  // (120, 15), t drops from 1.2 to 1 and the distance is hypot(20, 15) = 25.
  const double t = std::clamp((pv * dv + ph * dh) / (dv * dv + dh * dh), 0.0, 1.0);
  return std::hypot(pv - t * dv, ph - t * dh);
}

// Whether edges e of `a` and f of `b` cross at a point that is clear of
// every vertex and every other edge of both.
bool CompareCrossingIsClear(const std::vector<CompareEdge>& a, const std::vector<CompareEdge>& b,
                            const CompareEdge& e, const CompareEdge& f) {
  const int64_t ev = e.v2 - e.v1, eh = e.h2 - e.h1, fv = f.v2 - f.v1, fh = f.h2 - f.h1;
  // Each edge must have its ends strictly on opposite sides of the other. A product of 0 means an
  // end lies on the other's line, which is touching and not a certain crossing.
  if (CompareSign(CompareCross(ev, eh, f.v1 - e.v1, f.h1 - e.h1)) *
              CompareSign(CompareCross(ev, eh, f.v2 - e.v1, f.h2 - e.h1)) >= 0 ||
      CompareSign(CompareCross(fv, fh, e.v1 - f.v1, e.h1 - f.h1)) *
              CompareSign(CompareCross(fv, fh, e.v2 - f.v1, e.h2 - f.h1)) >= 0)
    return false;
  const double denominator = static_cast<double>(CompareCross(ev, eh, fv, fh));
  const double lengths = std::hypot(static_cast<double>(ev), static_cast<double>(eh)) *
                         std::hypot(static_cast<double>(fv), static_cast<double>(fh));
  // The denominator is the product of both lengths and the sine of the angle, so this rejects
  // crossings flatter than about 5.7 degrees.
  if (std::fabs(denominator) < kCompareLeastSine * lengths) return false;
  // Position of the crossing along e. For e from (0, 0) to (100, 0) and f from (40, -50) to (40,
  // 50) this is 4000 / 10000 = 0.4, so the edges cross at (40, 0).
  const double t = static_cast<double>(CompareCross(f.v1 - e.v1, f.h1 - e.h1, fv, fh)) / denominator;
  const double xv = static_cast<double>(e.v1) + t * static_cast<double>(ev);
  const double xh = static_cast<double>(e.h1) + t * static_cast<double>(eh);
  for (const CompareEdge* g : {&e, &f}) {
    if (std::hypot(xv - static_cast<double>(g->v1), xh - static_cast<double>(g->h1)) < kCompareClearance ||
        std::hypot(xv - static_cast<double>(g->v2), xh - static_cast<double>(g->h2)) < kCompareClearance)
      return false;
  }
  for (const std::vector<CompareEdge>* edges : {&a, &b}) {
    for (const CompareEdge& g : *edges) {
      // The pair itself is recognised by address, so e and f have to be elements of the two
      // vectors and not copies.
      if (&g == &e || &g == &f) continue;
      // A cheap test against the widened box spares the distance computation for edges that are
      // far off.
      if (xv < static_cast<double>(g.top) - kCompareClearance ||
          xv > static_cast<double>(g.bottom) + kCompareClearance ||
          xh < static_cast<double>(g.left) - kCompareClearance ||
          xh > static_cast<double>(g.right) + kCompareClearance)
        continue;
      if (CompareDistance(xv, xh, g) < kCompareClearance) return false;
    }
  }
  return true;
}

bool CompareBoxesNear(const CompareEdge& e, const CompareEdge& f, double margin) {
  // The margin is inclusive: with a margin of 16, boxes exactly 16 units apart still count as
  // near.
  return static_cast<double>(e.bottom) + margin >= static_cast<double>(f.top) &&
         static_cast<double>(f.bottom) + margin >= static_cast<double>(e.top) &&
         static_cast<double>(e.right) + margin >= static_cast<double>(f.left) &&
         static_cast<double>(f.right) + margin >= static_cast<double>(e.left);
}

// Whether two edges come closer than the clearance (crossing or touching
// included).
bool CompareEdgesNear(const CompareEdge& e, const CompareEdge& f) {
  if (!CompareBoxesNear(e, f, kCompareClearance)) return false;
  const int64_t ev = e.v2 - e.v1, eh = e.h2 - e.h1, fv = f.v2 - f.v1, fh = f.h2 - f.h1;
  const int s1 = CompareSign(CompareCross(ev, eh, f.v1 - e.v1, f.h1 - e.h1));
  const int s2 = CompareSign(CompareCross(ev, eh, f.v2 - e.v1, f.h2 - e.h1));
  const int s3 = CompareSign(CompareCross(fv, fh, e.v1 - f.v1, e.h1 - f.h1));
  const int s4 = CompareSign(CompareCross(fv, fh, e.v2 - f.v1, e.h2 - f.h1));
  if (s1 * s2 <= 0 && s3 * s4 <= 0) return true;  // they meet (or are collinear)
  const auto point = [](const CompareEdge& g, bool end, double& v, double& h) {
    v = static_cast<double>(end ? g.v2 : g.v1);
    h = static_cast<double>(end ? g.h2 : g.h1);
  };
  // Two edges that do not meet are closest at an end of one of them, so testing the four ends
  // against the opposite edge is enough.
  double v = 0, h = 0;
  for (const bool end : {false, true}) {
    point(f, end, v, h);
    if (CompareDistance(v, h, e) < kCompareClearance) return true;
    point(e, end, v, h);
    if (CompareDistance(v, h, f) < kCompareClearance) return true;
  }
  return false;
}

// Whether a point lies inside the outlines, even-odd (the point is on none
// of them).
bool CompareInside(const std::vector<CompareEdge>& edges, int64_t v, int64_t h) {
  bool inside = false;
  for (const CompareEdge& e : edges) {
    // Edges that span the point's row, half-open; is the crossing right of it?
    if ((e.v1 > v) == (e.v2 > v)) continue;
    // Counts crossings to the right, towards larger h, for edges running either way. For the edge
    // (0, 50) to (100, 50) and the point (30, 10), side is -4000 and the edge counts; for (30, 80)
    // it is 3000 and it does not.
    const int64_t side = CompareCross(e.v2 - e.v1, e.h2 - e.h1, v - e.v1, h - e.h1);
    if ((side < 0) == (e.v2 > e.v1)) inside = !inside;
  }
  return inside;
}

// Whether the outlines fill some area: an edge clear of every other edge
// has the inside on one side.
bool CompareHasArea(const std::vector<CompareEdge>& edges) {
  for (const CompareEdge& e : edges) {
    const double mv = (static_cast<double>(e.v1) + static_cast<double>(e.v2)) / 2;
    const double mh = (static_cast<double>(e.h1) + static_cast<double>(e.h2)) / 2;
    // The midpoint of an edge shorter than 32 units lies within the clearance of its own
    // neighbours, so it could not pass the test below.
    if (std::hypot(static_cast<double>(e.v2 - e.v1), static_cast<double>(e.h2 - e.h1)) <
        2 * kCompareClearance)
      continue;
    bool clear = true;
    for (const CompareEdge& g : edges) {
      if (&g != &e && CompareDistance(mv, mh, g) < kCompareClearance) {
        clear = false;
        break;
      }
    }
    // Stepping across one isolated edge flips the even-odd state, so one of its sides is filled.
    // Two coincident outlines fail this, as each edge has a twin at distance 0.
    if (clear) return true;
  }
  return false;
}

// Whether every outline of `inner` lies inside (`wanted` true) or outside
// (false) `outer`; their outlines are apart.
bool CompareAllOutlines(const std::vector<CompareEdge>& inner, const std::vector<CompareEdge>& outer,
                        bool wanted) {
  for (const CompareEdge& e : inner) {
    // One point per outline is enough: the outlines do not come near each other, so a whole
    // outline lies on one side.
    if (e.first && CompareInside(outer, e.v1, e.h1) != wanted) return false;
  }
  return true;
}

// The comparison of two objects made of straight closed outlines that
// settles without the full one: outlines that certainly cross overlap;
// outlines far apart from each other are disjoint or one contains the
// other. Undetermined for everything else.
CompareResult CompareByOutlines(const QorDB::Object* first, const QorDB::Object* second) {
  std::vector<CompareEdge> a, b;
  if (!CompareEdgesOf(first, a) || !CompareEdgesOf(second, b) || a.empty() || b.empty())
    return kCompareUndetermined;
  bool near = false;
  for (const CompareEdge& e : a) {
    for (const CompareEdge& f : b) {
      if (!CompareBoxesNear(e, f, kCompareClearance)) continue;
      // A clear crossing settles the matter at once, while a near pair is only noted, because a
      // later pair may still prove the overlap.
      if (CompareCrossingIsClear(a, b, e, f)) return kCompareOverlapping;
      near = near || CompareEdgesNear(e, f);
    }
  }
  // Near outlines may merge or separate when points are snapped to whole units, and outlines
  // without a certain area may fill nothing; both are left to the full comparison.
  if (near || !CompareHasArea(a) || !CompareHasArea(b)) return kCompareUndetermined;
  // Both directions are needed. A small square in the hole of a ring is outside the ring by
  // even-odd and the ring's outlines are outside the square, so the two are disjoint although
  // their boxes nest.
  const bool firstOutsideSecond = CompareAllOutlines(a, b, false);
  const bool secondOutsideFirst = CompareAllOutlines(b, a, false);
  if (firstOutsideSecond && secondOutsideFirst) return kCompareDisjoint;
  // Containment needs the first's outlines, holes included, to stay out of the second while all of
  // the second's lie inside the first.
  if (firstOutsideSecond && CompareAllOutlines(b, a, true)) return kCompareFirstContainsSecond;
  if (secondOutsideFirst && CompareAllOutlines(a, b, true)) return kCompareSecondContainsFirst;
  return kCompareUndetermined;
}

}  // namespace

// Goes from cheap to costly: bounding boxes, then plain boxes, then straight outlines, and finally
// the mapper, whose fills show which areas belong to both objects or to one alone.
CompareResult CheckCompare(QorDB::Object* first, QorDB::Object* second, CompareResult expected) {
  if (!first || !second) return kCompareUndetermined;
  if (!BoxesOverlap(first, second)) return kCompareDisjoint;
  const bool secondInFirst = BoxInside(second, first);
  const bool firstInSecond = BoxInside(first, second);
  // Here overlapping only means that the expected containment is ruled out by the boxes. A caller
  // that passes an expectation should test for that value and not rely on a real overlap.
  if (expected == kCompareFirstContainsSecond && !secondInFirst) return kCompareOverlapping;
  if (expected == kCompareSecondContainsFirst && !firstInSecond) return kCompareOverlapping;
  if (secondInFirst && IsPathObject(first) && QorDB::patisbox(first))
    return kCompareFirstContainsSecond;
  if (firstInSecond && IsPathObject(second) && QorDB::patisbox(second))
    return kCompareSecondContainsFirst;
  const CompareResult byOutlines = CompareByOutlines(first, second);
  if (byOutlines != kCompareUndetermined) return byOutlines;

  GeoMapper::Input::TStack stack;
  CurveApprox::TData data(10.0, 2.0, false, false);
  GeoMapper::TNumericalAttribute firstAttribute(0, false), secondAttribute(1, false);
  GeoMapper::Input::TPath* firstPath = stack.NewPath();
  stack.GetRoot().CreateElement(firstPath, &firstAttribute, true);
  TivaneObjectToGeomapperObject(first, *firstPath, &data, kMapperEvenOdd);
  GeoMapper::Input::TPath* secondPath = stack.NewPath();
  stack.GetRoot().CreateElement(secondPath, &secondAttribute, true);
  TivaneObjectToGeomapperObject(second, *secondPath, &data, kMapperEvenOdd);
  GeoMapper::TGraph graph(stack);
  GeoMapper::TFillIterator fills(graph);
  bool any = false, both = false, firstAlone = false, secondAlone = false;
  while (const GeoMapper::TFill* fill = fills.Next()) {
    any = true;
    // With two attributes in the stack, a count of 2 means both objects fill this area.
    if (fill->AttributeCount() >= 2) {
      both = true;
    } else if (fill->AttributeCount() == 1) {
      if (fill->AttributeAtIndex(0) == &firstAttribute) firstAlone = true;
      if (fill->AttributeAtIndex(0) == &secondAttribute) secondAlone = true;
    }
  }
  // Without any fill neither object has an area to compare.
  if (!any) return kCompareUndetermined;
  // Disjoint needs a fill from each side; if only one object fills anything, the other is empty
  // and nothing can be said.
  if (!both) return firstAlone && secondAlone ? kCompareDisjoint : kCompareUndetermined;
  if (firstAlone && !secondAlone) return kCompareFirstContainsSecond;
  if (secondAlone && !firstAlone) return kCompareSecondContainsFirst;
  // Also reached when both cover exactly the same area, since then neither has a part of its own.
  return kCompareOverlapping;
}

namespace {

bool AllChildrenHidden(QorDB::Object* compound) {
  QorDB::List* list = compound->asList();
  // An empty list gives true, so Clip leaves empty compounds alone.
  if (!list) return false;
  for (QorDB::Object* c = list->getHeader(); c; c = c->getNext())
    if (!c->hasProperties(0x800000, true)) return false;
  return true;
}

// Tries to keep the text as text: its box, then the box of its outlines, is compared with the
// clip, and only a text that may be cut is replaced by a group of clipped outlines.
void ClipText(QorDB::Object* object, QorDB::Object* clip) {
  if (object->hasProperties(0x4400000, true)) {
    QorDB::List* list = object->asList();
    QorDB::Object* second = list && list->getHeader() ? list->getHeader()->getNext() : nullptr;
    if (!second || second->hasProperties(0x800000 | 0x20, false)) return;
  }
  QorDB::Path* box = QorDB::rec2pat(object->getBoundingBox());
  const CompareResult r = CheckCompare(box, clip, kCompareUndetermined);
  QorDB::objrem(box);
  if (r == kCompareDisjoint) {
    QorDB::remove(object, true);
    return;
  }
  // A text whose box lies wholly inside the clip stays as it is, and so does one whose comparison
  // is undetermined.
  if (r != kCompareOverlapping && r != kCompareFirstContainsSecond) return;
  QorDB::Object* outlines = TextOutlines(object);
  if (!outlines || !outlines->isList()) return;
  // The outlines may fill a different box than the text object, so the test is repeated with
  // theirs before anything is converted.
  QorDB::Path* outlineBox = QorDB::rec2pat(outlines->getBoundingBox());
  const CompareResult o = CheckCompare(outlineBox, clip, kCompareUndetermined);
  QorDB::objrem(outlineBox);
  if (o == kCompareDisjoint) {
    QorDB::remove(object, true);
    return;
  }
  if (o == kCompareSecondContainsFirst) return;
  QorDB::Sequence* group = QorDB::gronew();
  for (QorDB::Object* child = outlines->asList()->getHeader(); child; child = child->getNext()) {
    QorDB::Object* clipped = Intersect(child, clip, true, false);
    // An outline wholly outside the clip leaves null and simply drops out of the group.
    if (!clipped) continue;
    // Intersect builds new paths, so each piece has to be given the paint of the outline it came
    // from.
    clipped->setPaint(child->getPaint(), true);
    QorDB::objins(group, clipped);
  }
  // The old object marks the place in the list, so the group goes in before the text is removed.
  QorDB::insert(object, group, true);
  QorDB::remove(object, true);
}

}  // namespace

// Walks the list and replaces each matching object by its intersection with the clip, in the same
// place and with the same paint. Objects with nothing left inside the clip are removed.
void Clip(jobstr* /*job*/, QorDB::Object* clip, QorDB::List* list, bool onlySelected) {
  if (!clip || !list) return;
  const bool clipIsBox = QorDB::patisbox(clip);
  // With onlySelected the bit 0x10000 joins both the mask and the value, so the scan also requires
  // it to be set.
  const uint32_t m1 = onlySelected ? 0x930000 : 0x920000;
  const uint32_t t1 = onlySelected ? 0x10000 : 0;
  QorDB::ListScan scan(list, 0x84400028, m1, t1, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    // The clip object may itself be a member of the list and must not be cut by itself.
    if (object == clip) continue;
    if (object->getProperties() & 0x4400020) {
      ClipText(object, clip);
      continue;
    }
    if (IsCompound(object) && AllChildrenHidden(object)) continue;
    // Inside a rectangular clip nothing would change, so the original object survives untouched.
    // For other shapes a nested box proves nothing.
    if (clipIsBox && BoxInside(object, clip)) continue;
    QorDB::Object* result = Intersect(object, clip, true, false);
    if (result) {
      result->setPaint(object->getPaint(), false);
      // The replacement needs the old object as its position, so the removal comes afterwards, and
      // it happens even when there is no result.
      QorDB::insert(object, result, true);
    }
    QorDB::remove(object, true);
    if (result) QorDB::invalidateCreatorOfParents(result);
  }
}

// Rebuilds the object's filled area as outlines that no longer depend on the winding rule, by
// sending it through the mapper as a single path and keeping the fills that are not empty.
QorDB::Sequence* EvaluateWinding(QorDB::Object* object, WindingRule rule) {
  if (!object) return nullptr;
  GeoMapper::Input::TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  CurveApprox::TData data(10.0, 2.0, false, true);
  GeoMapper::Input::TPath* path = stack.NewPath();
  stack.GetRoot().CreateElement(path, &attribute, true);
  // The rule decides nested outlines: two squares running the same way, one inside the other, fill
  // solid under non-zero but leave a hole under even-odd.
  TivaneObjectToGeomapperObject(object, *path, &data,
                                rule == kWindingNonZero ? kMapperNonZero : kMapperEvenOdd);
  GeoMapper::TGraph graph(stack);
  CurveApprox::TIntersectionEngine intersections(data);
  graph.DoUserIntersections(intersections);
  GeoMapper::TNonEmptyFillSelector selector;
  ContourEngine contours;
  {
    CurveApprox::TOutputEngine output(contours, data);
    GeoMapper::TGraph::TEnvelope envelope(graph, selector);
    envelope.Output(output, false);
  }
  QorDB::Sequence* result = FinishResult(contours.GetResult(), true);
  // The contours come back without the object's paint, so it is copied; an object that fills
  // nothing has already become null.
  if (result) result->setPaint(object->getPaint(), true);
  return result;
}

QorDB::Object* IntersectWithImageBoundingBox(jobstr* job, QorDB::Object* object) {
  if (!object) return nullptr;
  ImageFrame frame;
  // Without a picture frame there is no box to cut by, and the caller gets null, just as when
  // nothing remains.
  if (!PictureFrameOf(job, object, frame)) return nullptr;
  // The unit square mapped by the paint matrix scaled to the picture's size.
  const double a = (frame.p1v - frame.p0v) * frame.s1 / 10000.0;
  // The axes are scaled from 10000 units to the picture's size: an axis component of 20000 with a
  // size of 5000 gives 10000.
  const double b = (frame.p2v - frame.p0v) * frame.s2 / 10000.0;
  const double c = (frame.p1h - frame.p0h) * frame.s1 / 10000.0;
  const double d = (frame.p2h - frame.p0h) * frame.s2 / 10000.0;
  auto corner = [&](double v, double h, int& cv, int& ch) {
    cv = ClampToInt(frame.p0v + a * v + b * h);
    ch = ClampToInt(frame.p0h + c * v + d * h);
  };
  int v = 0, h = 0;
  // The corners follow the outline round, (0, 0), (0, 1), (1, 1), (1, 0); swapping two neighbours
  // would make the sides cross. The frame may be rotated or skewed, so the shape need not be a
  // plain box.
  corner(0, 0, v, h);
  QorDB::Path* square = QorDB::patbeg(v, h);
  corner(0, 1, v, h);
  QorDB::patlin(square, v, h);
  corner(1, 1, v, h);
  QorDB::patlin(square, v, h);
  corner(1, 0, v, h);
  QorDB::patlin(square, v, h);
  QorDB::patendclo(square);
  QorDB::Object* result = Intersect(square, object, true, false);
  // Intersect returns new objects or copies, so the helper outline can go while the result stays
  // with the caller.
  QorDB::objrem(square);
  return result;
}

}  // namespace TivaneGeo
