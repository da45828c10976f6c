/*
 * Turns paths into the outline of a choke, a spread or a band. The object is first flattened into
 * point lines in a plane with y upwards, which the later steps share. Closed lines go through the
 * offset engine. Open lines matter only for a band, which is assembled from simple polygons for
 * their steps, corners and caps and then united. Clipper merges the parts on integer coordinates,
 * and the result is turned back into v and h as a new compound. Nothing is kept between calls.
 */
#include <setoplib/spread.h>

#include <setoplib/clipper_areas.h>

#include <clipper.hpp>
#include <geomaplib/geo_mapper.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <offsetlib/offset.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace QorSetop {

namespace {

using ClipperLib::cInt;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr double kPi = 3.14159265358979323846;
// The furthest a chord may lie from the true arc, in coordinate units; it sets how many points a
// round corner or cap gets.
constexpr double kArcTolerance = 0.25;
// Bounds the points of one arc, since the step shrinks as the radius grows.
constexpr int kMaxArcSteps = 1024;

// A vertex in the mapper's plane: x = h, y = -v (y grows upwards).
struct Pt {
  double x = 0.0, y = 0.0;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double f) { return {a.x * f, a.y * f}; }

struct Line {
  std::vector<Pt> points;
  // A closed line does not repeat its first point at the end; the loops over it wrap round
  // instead.
  bool closed = false;
};

// Rounds to the nearest integer after limiting to +-4e15, which is below 2^53, so a double still
// holds each whole number there exactly. Infinity ends at the limit, while NaN passes through the
// clamp and becomes 0.
cInt ToInt(double value) {
  constexpr double kLimit = 4.0e15;
  const double c = std::clamp(value, -kLimit, kLimit);
  return std::isfinite(c) ? static_cast<cInt>(std::llround(c)) : 0;
}

ClipperLib::IntPoint ToIntPoint(Pt p) { return {ToInt(p.x), ToInt(p.y)}; }

// Appends the flattened points of one path, with v negated so that y grows upwards. A path that
// yields no points adds no line.
void AddLine(const QorDB::Object* object, std::vector<Line>& lines) {
  QorDB::scan walk;
  if (walk.scabegline(object) < 0) return;
  Line line;
  line.closed = !object->hasProperties(QorDB::kPropOpenPath, true);
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) line.points.push_back({double(h), -double(v)});
  walk.scaend();
  if (line.closed && line.points.size() > 1) line.points.pop_back();  // the closing vertex
  if (!line.points.empty()) lines.push_back(std::move(line));
}

// Walks nested lists depth first, so lines keep the order of the object tree; the choice of the
// first closed line in SpreadChoke depends on that. A deleted list is skipped together with its
// members.
void CollectLines(const QorDB::Object* object, std::vector<Line>& lines) {
  if (!object || object->hasProperties(QorDB::kPropDeleted, true)) return;
  if (object->isPath()) {
    AddLine(object, lines);
  } else if (object->isList()) {
    for (const QorDB::Object* member = object->asList()->getHeader(); member;
         member = member->getNext())
      CollectLines(member, lines);
  }
}

// Kind 3 has a join of its own in the engine; 0, 4 and unknown values fall to the mitre.
Offset::TJoin JoinOf(artcorner corner) {
  switch (corner) {
    case kCornerRound:
      return Offset::kJoinRound;
    case kCornerBevel:
      return Offset::kJoinBevel;
    case kCornerPointed3:
      return Offset::kJoinPointed;
    default:
      return Offset::kJoinMiter;
  }
}

// Shoelace sum, positive for a counter-clockwise ring with y upwards: (0,0), (10,0), (10,10),
// (0,10) sums to 200 and gives 100.
double SignedArea(const std::vector<Pt>& ring) {
  double a = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Pt p = ring[i];
    const Pt q = ring[(i + 1) % ring.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// The area of the closed lines grown (side 4) or shrunk (side 3) by the
// offset engine.
Paths OffsetArea(const std::vector<Line>& lines, Offset::TSide side, int distance,
                 artcorner corner, double miterLimit) {
  GeoMapper::Input::TStack stack;
  GeoMapper::Input::TPath* out = stack.NewPath();
  Paths result;
  {
    Offset::TEngine engine(*out, true);
    engine.SetJoin(JoinOf(corner), miterLimit);
    engine.SetDistance(distance);
    engine.SetSide(side);
    for (const Line& line : lines) {
      // Open lines and those with fewer than three points enclose no area, so they never reach the
      // engine.
      if (!line.closed || line.points.size() < 3) continue;
      engine.MoveTo({line.points[0].x, line.points[0].y});
      for (std::size_t i = 1; i < line.points.size(); ++i)
        engine.LineTo({line.points[i].x, line.points[i].y});
      engine.Close();
    }
    engine.Flush();
  }
  for (const auto& contour : out->GetContours()) {
    Path ring;
    for (const ADT::TPoint& p : contour.points) ring.push_back(ToIntPoint({p.x, p.y}));
    if (ring.size() >= 3) result.push_back(std::move(ring));
  }
  // Grown areas come counter-clockwise, shrunk ones clockwise: the union
  // under the rule of their turn resolves them.
  Paths resolved;
  ClipperLib::SimplifyPolygons(result, resolved,
                               side == Offset::kOutside ? ClipperLib::pftPositive
                                                        : ClipperLib::pftNegative);
  for (Path& ring : resolved)
    if (!ClipperLib::Orientation(ring)) ClipperLib::ReversePath(ring);
  return resolved;
}

// All closed lines are resolved together under the even-odd rule, so a contour inside another one
// cuts a hole whichever way it turns.
Paths AreaOf(const std::vector<Line>& lines) {
  Paths rings;
  for (const Line& line : lines) {
    if (!line.closed || line.points.size() < 3) continue;
    Path ring;
    for (Pt p : line.points) ring.push_back(ToIntPoint(p));
    rings.push_back(std::move(ring));
  }
  Paths area;
  ClipperLib::SimplifyPolygons(rings, area, ClipperLib::pftEvenOdd);
  return area;
}

// Adds a polygon turned counter-clockwise, so that the union under the
// non-zero rule never cancels two pieces.
void AddPiece(Paths& pieces, const std::vector<Pt>& points) {
  Path ring;
  for (Pt p : points) {
    const ClipperLib::IntPoint q = ToIntPoint(p);
    // Points that differ as doubles can round to the same integer; 0.2 and 0.4 both become 0.
    // Dropping the repeats lets the size test below discard pieces that have collapsed.
    if (ring.empty() || !(ring.back() == q)) ring.push_back(q);
  }
  if (ring.size() < 3) return;
  if (!ClipperLib::Orientation(ring)) ClipperLib::ReversePath(ring);
  pieces.push_back(std::move(ring));
}

// The points of an arc of the given radius round the centre from direction
// `from` to direction `to` (unit vectors), the shorter way unless `sweep`
// is given (radians, signed: positive counter-clockwise).
void AddArc(std::vector<Pt>& points, Pt centre, double radius, double fromAngle, double sweep) {
  // A chord spanning angle t strays radius * (1 - cos(t / 2)) from its arc; solving that for the
  // tolerance gives the step. At radius 10 it is about 0.448 radians, so a quarter turn takes 4
  // steps and 5 points. Radii within the tolerance use quarter-turn steps, which also keeps the
  // acos argument in range.
  const double step = radius > kArcTolerance ? 2 * std::acos(1 - kArcTolerance / radius) : kPi / 2;
  const int steps =
      std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / std::max(step, 1e-6))), 1, kMaxArcSteps);
  for (int i = 0; i <= steps; ++i) {
    const double a = fromAngle + sweep * i / steps;
    points.push_back(centre + Pt{std::cos(a), std::sin(a)} * radius);
  }
}

// The band of an open line with `left` on its left and `right` on its right
// as the union of the rectangle on each side of each step, the corner piece
// on the outer side of each turn and the caps.
void OpenBand(const std::vector<Pt>& input, double left, double right, artcorner corner,
              sprcap cap, double miterLimit, Paths& pieces) {
  // Repeated points must go first: `unit` divides by the distance between neighbours, which would
  // be zero. A line that shrinks to a single point gives no band, not even caps.
  std::vector<Pt> pts;
  for (Pt p : input)
    if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
  if (pts.size() < 2) return;
  // A miter limit below 1 or not finite is replaced by 4.
  const double limit = miterLimit >= 1 && std::isfinite(miterLimit) ? miterLimit : 4.0;
  auto unit = [](Pt a, Pt b) {
    const Pt d = b - a;
    const double l = std::hypot(d.x, d.y);
    return Pt{d.x / l, d.y / l};
  };
  auto leftNormal = [](Pt u) { return Pt{-u.y, u.x}; };
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Pt a = pts[i], b = pts[i + 1];
    const Pt n = leftNormal(unit(a, b));
    // A side of width zero gets no rectangle, so a band may lie on one side of the line only.
    if (left > 0) AddPiece(pieces, {a, b, b + n * left, a + n * left});
    if (right > 0) AddPiece(pieces, {a, b, b - n * right, a - n * right});
  }
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const Pt p = pts[i];
    const Pt u1 = unit(pts[i - 1], p), u2 = unit(p, pts[i + 1]);
    const double turn = u1.x * u2.y - u1.y * u2.x;
    // Going straight on leaves no gap between the two rectangles.
    if (turn == 0) continue;
    // A left turn opens a gap on the right, a right turn on the left.
    const bool outerLeft = turn < 0;
    const double w = outerLeft ? left : right;
    if (w <= 0) continue;
    // Flips the left normals to the outer side of the turn, so the rest of the corner code is the
    // same for both directions.
    const double s = outerLeft ? 1.0 : -1.0;
    const Pt n1 = leftNormal(u1) * s, n2 = leftNormal(u2) * s;
    std::vector<Pt> wedge{p, p + n1 * w};
    if (corner == kCornerRound) {
      const double from = std::atan2(n1.y, n1.x);
      // The difference of two atan2 results can go the long way round, so it is brought back
      // within half a turn: from 170 to -170 degrees gives -340, which becomes 20.
      double sweep = std::atan2(n2.y, n2.x) - from;
      while (sweep > kPi) sweep -= 2 * kPi;
      while (sweep < -kPi) sweep += 2 * kPi;
      AddArc(wedge, p, w, from, sweep);
    } else if (corner != kCornerBevel) {
      const double cosine = n1.x * n2.x + n1.y * n2.y;
      const Pt bisector = n1 + n2;
      // The mitre tip lies at w / cos(half the turn) from the corner, and the cosine comes from
      // the half-angle formula. A right-angled turn has cosine 0 and length 1.414, so a width of
      // 10 puts the tip 14.14 away. The floor of 1e-12 avoids a division by zero when the line
      // nearly doubles back.
      const double length = 1 / std::sqrt(std::max((1 + cosine) / 2, 1e-12));
      // Beyond the limit no tip is added, and the wedge stays the triangle of a bevel.
      if (length <= limit) {
        const double bl = std::hypot(bisector.x, bisector.y);
        wedge.push_back(p + bisector * (w * length / bl));
      }
    }
    wedge.push_back(p + n2 * w);
    AddPiece(pieces, wedge);
  }
  // Caps: at the start backwards along the first step, at the end forwards.
  for (int end = 0; end < 2; ++end) {
    const Pt p = end == 0 ? pts.front() : pts.back();
    // Both directions point away from the line, so one piece of cap code serves either end. Here
    // `pts` has at least two distinct points.
    const Pt u = end == 0 ? unit(pts[1], pts[0]) : unit(pts[pts.size() - 2], pts.back());
    // Seen looking outwards, the line's left side is on the right at the start.
    const Pt n = leftNormal(u);
    const double wl = end == 0 ? left : right;   // the side on the cap's right
    const double wr = end == 0 ? right : left;   // the side on the cap's left
    if (cap == kCapSquare) {
      // A square cap reaches out by half the full band width, even when the sides differ: left 6
      // and right 2 extend it by 4.
      const double e = (left + right) / 2;
      AddPiece(pieces, {p - n * wl, p - n * wl + u * e, p + n * wr + u * e, p + n * wr});
    } else if (cap == kCapRound) {
      std::vector<Pt> disc{p};
      const double base = std::atan2(u.y, u.x);
      // Two quarter arcs, each with the width of its own side, meet in the outward direction. With
      // unequal widths the outline steps there, and with one width zero only a quarter disc
      // remains.
      if (wl > 0) AddArc(disc, p, wl, base - kPi / 2, kPi / 2);
      if (wr > 0) AddArc(disc, p, wr, base, kPi / 2);
      AddPiece(pieces, disc);
    }
  }
}

// Hands the caller a new detached compound, or null when no ring has three points. Y is negated
// back into v, and coordinates beyond the range of int are held at its ends.
QorDB::Sequence* ToCompound(const Paths& area) {
  if (area.empty()) return nullptr;
  QorDB::Sequence* compound = QorDB::comnew();
  for (const Path& ring : area) {
    if (ring.size() < 3) continue;
    auto coordinate = [](cInt value) {
      return static_cast<int>(std::clamp<cInt>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
    };
    QorDB::Path* path = QorDB::patbeg(coordinate(-ring[0].Y), coordinate(ring[0].X));
    for (std::size_t i = 1; i < ring.size(); ++i)
      QorDB::patlin(path, coordinate(-ring[i].Y), coordinate(ring[i].X));
    QorDB::objins(compound, QorDB::patendclo(path));
  }
  // Every ring may have been too short, so the empty compound is deleted here instead of being
  // returned.
  if (!compound->getHeader()) {
    QorDB::objrem(compound);
    return nullptr;
  }
  return compound;
}

}  // namespace

QorDB::Sequence* CSpread::SpreadChoke(QorDB::Object** object, uint16_t, uint16_t, sproption option,
                                      int first, int second, artcorner corner, sprcap cap,
                                      double miterLimit, int orientation, bool, bool,
                                      const void*) {
  if (!object || !*object) return nullptr;
  first = std::max(first, 0);
  second = std::max(second, 0);
  std::vector<Line> lines;
  CollectLines(*object, lines);
  if (lines.empty()) return nullptr;
  try {
    if (option == kSprChoke || option == kSprSpread) {
      // At distance zero the engine is left out and the even-odd area itself becomes the outline.
      if (first == 0) return ToCompound(AreaOf(lines));
      return ToCompound(OffsetArea(lines, option == kSprSpread ? Offset::kOutside : Offset::kInside,
                                   first, corner, miterLimit));
    }
    Paths pieces;
    for (const Line& line : lines)
      if (!line.closed) OpenBand(line.points, first, second, corner, cap, miterLimit, pieces);
    Paths band;
    // The pieces of open lines overlap at corners and crossings; as all turn the same way, the
    // non-zero union merges them into one area.
    if (!pieces.empty()) ClipperLib::SimplifyPolygons(pieces, band, ClipperLib::pftNonZero);
    const auto firstClosed =
        std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.closed && l.points.size() >= 3; });
    if (firstClosed != lines.end()) {
      // One turn is settled for all closed lines together: that of the first usable one, unless
      // `orientation` is 0 or 1.
      bool counterClockwise = SignedArea(firstClosed->points) > 0;
      if (orientation == 0 || orientation == 1) counterClockwise = orientation == 1;
      // The left of a counter-clockwise outline is its inside.
      const int inside = counterClockwise ? first : second;
      const int outside = counterClockwise ? second : first;
      const Paths area = AreaOf(lines);
      // A side with distance zero uses the plain area as its edge, so the band ends on the path
      // itself.
      const Paths outer =
          outside > 0 ? OffsetArea(lines, Offset::kOutside, outside, corner, miterLimit) : area;
      const Paths inner =
          inside > 0 ? OffsetArea(lines, Offset::kInside, inside, corner, miterLimit) : area;
      const Paths ring = Boolean(ClipperLib::ctDifference, outer, inner);
      band = band.empty() ? ring : Boolean(ClipperLib::ctUnion, band, ring);
    }
    return ToCompound(band);
  } catch (const std::invalid_argument&) {
    // Only this exception type becomes a null result; others go on to the caller.
    return nullptr;
  }
}

}  // namespace QorSetop
