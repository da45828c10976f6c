// The geometric steps of a staggered cut: the centre line down the middle
// of the gap between the pictures, the closed strip between the cut line
// and its copy one repeat away, its rounding, and the cut group of open cut
// paths and side lines with nicks.
#include <steprepeat/staggered_cut_engine.h>

#include "steprepeat/owned_object_p.h"
#include "steprepeat/staggered_cut_p.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/spread_choke.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/edit/boxes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/setop_model.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace StepRepeat {

namespace {

// Levels of the centre-line search on each side.
constexpr int kTrapSteps = 14;
// Bits of the two families of offsets in the recombination.
constexpr int kAreaBitBase = 16;

using Rect = QorSys::tn_rectangle<int>;

// Spread (1), choke (0) or band (2) of the object, leaving it as it is.
QorDB::Sequence* Offset(QorDB::Object* object, int option, int first, int second, int corner,
                        int cap, bool flags) {
  QorDB::Object* copy = object;
  return TivaneLib::SpreadChokeWrapper(&copy, option, first, second, corner, cap, 4.0, -1, flags,
                                       flags, 0, 0);
}

// The paths of an object: itself, or every path below a list.
std::vector<QorDB::Object*> PathsOf(QorDB::Object* object) {
  // The pointers are borrowed from the object. They are gathered before the caller acts, so it may
  // unlink the paths while going through the result. Null gives an empty list.
  std::vector<QorDB::Object*> paths;
  if (!object) return paths;
  if (object->isPath()) {
    paths.push_back(object);
  } else if (object->isList()) {
    QorDB::ListScan scan(object->asList(), QorDB::kPropPath);
    while (QorDB::Object* path = scan.next()) paths.push_back(path);
  }
  return paths;
}

// Boxes that merely touch count as meeting, so a perfectly flat piece with a box of no height is
// not rejected.
bool Meets(const Rect& a, const Rect& b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// The open pieces of a contour between its points whose h is `h1` or `h2`.
// A closed contour (last point on its first) is cut round: the part before
// its first such point goes onto the last piece. A contour without such a
// point is one piece, `whole` set. With `skipAlongEdge` a piece that runs
// along the vertical line it starts on is left out.
struct Pieces {
  std::vector<CutSegments> pieces;
  // Set when no point lies on either edge. CreateCutGroup then records no end positions for side
  // lines from this contour.
  bool whole = false;
};

// For a box given as (v, h) points (0,0) (0,100) (50,100) (50,0) (0,0) and edges 0 and 100, all
// points are split points. This gives four pieces, and with `skipAlongEdge` the two vertical ones
// drop out, leaving the top and bottom cuts. The comparison with the edges is exact, so the
// contour must have been clipped to them or have them as its own bounds.
Pieces SplitAtEdges(const CutSegments& contour, int h1, int h2, bool skipAlongEdge) {
  Pieces out;
  const std::size_t n = contour.size();
  if (n < 2) return out;
  auto onEdge = [&](std::size_t i) { return contour[i].h == h1 || contour[i].h == h2; };
  const bool closed =
      contour.front().v == contour.back().v && contour.front().h == contour.back().h;
  // The points in walking order, as indexes: a closed contour starts at
  // its first split point and comes round to it again.
  std::vector<std::size_t> order;
  std::size_t first = n;
  for (std::size_t i = 0; i < n && first == n; ++i)
    if (onEdge(i)) first = i;
  if (first == n) {
    out.pieces.push_back(contour);
    out.whole = true;
    return out;
  }
  // The second loop starts at index 1 because point 0 repeats the last point. With five points and
  // the first split at index 1, the order is 1, 2, 3, 4, 1.
  if (closed) {
    for (std::size_t i = first; i < n; ++i) order.push_back(i);
    for (std::size_t i = 1; i <= first; ++i) order.push_back(i);
  } else {
    for (std::size_t i = 0; i < n; ++i) order.push_back(i);
  }
  CutSegments piece;
  auto finish = [&] {
    if (piece.size() >= 2) {
      // Just a straight two-point piece counts as running along the edge. A curve that starts and
      // ends on the edge bulges away from it and is kept.
      const bool along = skipAlongEdge && piece.size() == 2 && piece[0].h == piece[1].h &&
                         (piece[0].h == h1 || piece[0].h == h2) && !piece[1].curve;
      if (!along) out.pieces.push_back(piece);
    }
    piece.clear();
  };
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (piece.empty()) {
      // The first point of a piece is where drawing starts, so the curve that led to it belongs to
      // the piece before and is cleared.
      CutSegment start = contour[i];
      start.curve = 0;
      piece.push_back(start);
    } else {
      piece.push_back(contour[i]);
      // A split point ends one piece and starts the next, so both pieces contain it.
      if (onEdge(i)) {
        finish();
        CutSegment start = contour[i];
        start.curve = 0;
        piece.push_back(start);
      }
    }
  }
  // A closed contour ends on a split point, which leaves a single point here that `finish` drops
  // for being too short. For an open contour this call keeps the tail after its last split point.
  finish();
  return out;
}

QorDB::Path* OpenPiece(const CutSegments& piece) {
  QorDB::Path* path = WriteCutSegments(piece, false);
  if (path) QorDB::flaset(path, QorDB::kPropOpenPath);
  return path;
}

}  // namespace

// ---- Segment lists ----

CutSegments ReadCutSegments(const QorDB::Object* path) {
  // Each record holds the end of a segment together with the control points that lead to it. An
  // object that is null, not a path or not scannable gives an empty list, which callers test by
  // its size.
  CutSegments segments;
  if (!path || !path->isPath()) return segments;
  QorDB::scan walk;
  if (walk.scabeg(path, 0, -1) < 0) return segments;
  QorDB::PathSegment segment;
  while (walk.scanex(segment) >= 0) {
    CutSegment record;
    const QorDB::PathPoint& end = segment.end();
    record.v = end.v;
    record.h = end.h;
    if (segment.kind == QorDB::SegmentKind::kCurve) {
      record.curve = 1;
      record.c1v = segment.points[0].v;
      record.c1h = segment.points[0].h;
      record.c2v = segment.points[1].v;
      record.c2h = segment.points[1].h;
    }
    segments.push_back(record);
  }
  walk.scaend();
  return segments;
}

// The inverse of ReadCutSegments. The first record is used as the start point alone and its curve
// data is ignored. An empty list gives null. With `closed` the list need not repeat its first
// point at the end.
QorDB::Path* WriteCutSegments(const CutSegments& segments, bool closed) {
  if (segments.empty()) return nullptr;
  QorDB::Path* path = QorDB::patbeg(segments[0].v, segments[0].h);
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const CutSegment& s = segments[i];
    if (s.curve)
      QorDB::patbez(path, s.c1v, s.c1h, s.c2v, s.c2h, s.v, s.h);
    else
      QorDB::patlin(path, s.v, s.h);
  }
  return closed ? QorDB::patendclo(path) : QorDB::patend(path);
}

// ---- Free routines ----

int StaggeredGapWidth(jobstr* job) {
  // The smallest gap that is assumed, so that a job with one object or with touching objects still
  // gets a usable width. If getppi returned 2540, this would be 50 and the result at least 100.
  int64_t g = std::llround(QorDB::getppi() * 0.05 / 2.54);
  // Centre and half sizes of a bounding box, which turn the gap between two boxes into one
  // subtraction for each direction.
  struct Box {
    int64_t cv, ch, hh, hw;
  };
  std::vector<Box> boxes;
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    QorDB::ListScan scan(tree, 0x80000008u, 0x920000u, 0, 0x820000u, 0);
    while (QorDB::Object* object = scan.nexgro()) {
      if (!object->hasBoundingBox()) continue;
      const Rect r = object->getBoundingBox();
      const int64_t height = int64_t{r.bottom} - r.top, width = int64_t{r.right} - r.left;
      boxes.push_back(
          {int64_t{r.top} + height / 2, int64_t{r.left} + width / 2, height / 2, width / 2});
    }
  }
  // Neighbours lie within three of the widest half widths of each other.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.ch < b.ch; });
  int64_t widest = 0;
  for (const Box& b : boxes) widest = std::max(widest, b.hw);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // No neighbour is missed by this limit: a pair counts when its gap is below the larger half
    // width, so its centres are less than both half widths plus that one apart, at most three
    // times the widest.
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].ch - boxes[i].ch <= 3 * widest; ++j) {
      const Box& a = boxes[i];
      const Box& b = boxes[j];
      // Negative when the boxes overlap in that direction. Centres 100 apart with half widths 40
      // and 50 leave a gap of 10, which is below 50, so the pair can count. At 200 apart the gap
      // is 110 and the pair is ignored. Both directions must pass.
      const int64_t gh = std::llabs(a.ch - b.ch) - a.hw - b.hw;
      const int64_t gv = std::llabs(a.cv - b.cv) - a.hh - b.hh;
      if (gh < std::max(a.hw, b.hw) && gv < std::max(a.hh, b.hh)) g = std::max({g, gh, gv});
    }
  }
  return ClampedUnits(2 * g);
}

// Smaller v is higher. Points outside the line's box vertically are decided at once, the others by
// the first segment that spans h. Curves are treated as the straight line between their ends, and
// a point exactly on the line is not above it.
bool LiesAboveLine(const QorDB::Object* line, int h, int v) {
  if (!line) return false;
  const Rect box = line->getBoundingBox();
  if (v < box.top) return true;
  if (v > box.bottom) return false;
  const CutSegments points = ReadCutSegments(line);
  if (points.empty()) return false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const int64_t va = points[i - 1].v, ha = points[i - 1].h, vb = points[i].v, hb = points[i].h;
    // A vertical segment has no single height at h, so it cannot decide and is passed over.
    if (ha == hb || h < std::min(ha, hb) || h > std::max(ha, hb)) continue;
    // Compares heights by cross-multiplying in 64 bits, without a division. For a segment from v
    // 0, h 0 to v 100, h 100 and a point at h 50, v 20, a is 2000 and b is 5000, so the point is
    // above. A segment running leftwards has a negative width, which reverses the comparison.
    const int64_t a = (v - va) * (hb - ha);
    const int64_t b = (h - ha) * (vb - va);
    return ha < hb ? a < b : b < a;
  }
  // No segment spans h, so the point is usually beside the line. The line is then taken to
  // continue level from its leftmost or rightmost point.
  const CutSegment* leftmost = &points[0];
  const CutSegment* rightmost = &points[0];
  for (const CutSegment& p : points) {
    if (p.h < leftmost->h) leftmost = &p;
    if (p.h > rightmost->h) rightmost = &p;
  }
  return v < (h < leftmost->h ? leftmost->v : rightmost->v);
}

// Returns a new path that the caller owns, or null if no piece meets `within`. The shape is left
// alone. Pieces are ranked by the overlap of their bounding box with `within`, not by their length
// or own area.
QorDB::Path* LargestPieceWithin(const QorDB::Object* shape, const Rect& within) {
  if (!shape) return nullptr;
  const Rect bounds = shape->getBoundingBox();
  QorDB::Path* best = nullptr;
  // Starts below 0 so that a flat piece, whose overlap has an area of 0, can still be chosen.
  int64_t bestArea = -1;
  for (QorDB::Object* contour : PathsOf(const_cast<QorDB::Object*>(shape))) {
    for (const CutSegments& segments :
         SplitAtEdges(ReadCutSegments(contour), bounds.left, bounds.right, false).pieces) {
      OwnedObject piece(OpenPiece(segments));
      if (!piece) continue;
      const Rect box = piece->getBoundingBox();
      if (!Meets(box, within)) continue;
      const int64_t area =
          (int64_t{std::min(box.right, within.right)} - std::max(box.left, within.left)) *
          (int64_t{std::min(box.bottom, within.bottom)} - std::max(box.top, within.top));
      if (area > bestArea) {
        bestArea = area;
        // The former best was released from its owner when it was chosen, so it has to be disposed
        // of here.
        if (best) QorDB::objrem(best);
        best = static_cast<QorDB::Path*>(piece.release());
      }
    }
  }
  return best;
}

// Finds where the vertical line at h runs inside the shape. The positions come in pairs, the two
// ends of each stretch, as AddSideLine needs them.
std::vector<int> GuideEdgePoints(jobstr* job, QorDB::Object* shape, int h) {
  std::vector<int> found;
  if (!shape) return found;
  const Rect box = shape->getBoundingBox();
  // A band 10 units wide starting at h is cut with the shape. For a shape from v 0 to 50 and a
  // guide at h 30, the result is a box from h 30 to 40. Its side at h 30 gives 0 and 50, and its
  // side at h 40 is ignored.
  OwnedObject band(patbox(job, box.top, box.bottom, h, h + 10));
  if (!band) return found;
  OwnedObject crossing(TivaneGeo::Intersect(band.get(), shape, true, false));
  for (QorDB::Object* path : PathsOf(crossing.get())) {
    const CutSegments points = ReadCutSegments(path);
    for (std::size_t i = 1; i < points.size(); ++i)
      if (points[i - 1].h == h && points[i].h == h) {
        found.push_back(points[i - 1].v);
        found.push_back(points[i].v);
      }
  }
  return found;
}

QorDB::Path* AddCutLinePath(QorDB::Sequence* group, int v1, int h1, int v2, int h2) {
  QorDB::Path* path = QorDB::patend(QorDB::patlin(QorDB::patbeg(v1, h1), v2, h2));
  path->setPaint(kStaggeredCutLinePaint, false);
  QorDB::flaset(path, QorDB::kPropOpenPath);
  // With a group, the path goes into it and the returned pointer is just a reference. Without one,
  // the caller has to take care of the path.
  if (group) QorDB::addontop(group, path);
  return path;
}

// ---- Members of the engine ----

QorDB::Object* StaggeredCutEngine::CreateCenterTrapObject(QorDB::Object* area,
                                                          QorDB::Object* pictures, int gap) const {
  // Finds the middle of the gap in steps: the area shrinks away from its border while the pictures
  // grow towards it, and the levels of both are recombined. The result belongs to the caller and
  // is null if an input is null or the recombination gives nothing.
  if (!area || !pictures) return nullptr;
  struct TreeDeleter {
    void operator()(QorDB::SpatialTree* tree) const { QorDB::spadel(tree); }
  };
  std::unique_ptr<QorDB::SpatialTree, TreeDeleter> tree(QorDB::spanew());
  // The paint carries the bit number of the level and is not a colour here. An offset that yields
  // no object is left out of the tree.
  auto add = [&tree](QorDB::Object* object, int bit) {
    if (!object) return;
    object->setPaint(static_cast<uint16_t>(bit), true);
    QorDB::objins(tree.get(), object);
  };
  // With a gap of 140 the area is choked by 0, 10, 20 and so on to 140, in bits 16 to 30.
  for (int k = 0; k <= kTrapSteps; ++k) {
    const int distance = ClampedUnits(int64_t{k} * gap / kTrapSteps);
    add(k == 0 ? QorDB::objdup(area) : Offset(area, TivaneLib::kChoke, distance, 0, 1, 1, true),
        kAreaBitBase + k);
  }
  // The same steps plus 2, so that even the first one is a real spread. For a gap of 140 they are
  // 2, 12, 22 and so on to 142. Their bits run the other way, from 14 down to 0.
  for (int k = 0; k <= kTrapSteps; ++k) {
    const int distance = ClampedUnits(int64_t{k} * gap / kTrapSteps + 2);
    add(Offset(pictures, TivaneLib::kSpread, distance, 0, 1, 1, true), kTrapSteps - k);
  }
  const QorSetop::CSetopModel& model = QorSetop::CSetopModel::Instance();
  OwnedObject met(model.RecombineTrapSpreads(tree.get(), kTrapSteps + 1, false));
  tree.reset();
  if (!met) return nullptr;
  return model.Smooth(met.get(), gap, kTrapSteps);
}

// Returns a new path along the middle of the gap, or null when there is no picture on the strip's
// side or a step gives no area. GenerateCut then falls back to the source line.
QorDB::Path* StaggeredCutEngine::CreateCenterPath(jobstr* job, QorDB::Object* line,
                                                  int offset) const {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !line) return nullptr;
  const int g = StaggeredGapWidth(job);
  Rect all{};
  measureall(tree, all);
  // The margin keeps the outer border of the box out of the search. Choked by up to g, the border
  // still lies 2g outside the objects, while the pictures spread by no more than g + 2.
  OwnedObject box(patbox(job, ClampedUnits(int64_t{all.top} - 3 * int64_t{g}),
                         ClampedUnits(int64_t{all.bottom} + 3 * int64_t{g}),
                         ClampedUnits(int64_t{all.left} - 3 * int64_t{g}),
                         ClampedUnits(int64_t{all.right} + 3 * int64_t{g})));
  // The objects on the side the strip grows towards make the pictures; the
  // others are taken out of the box. Each side is united in one pass: the
  // same area as uniting and subtracting one object after the other, without
  // sweeping the growing result again for every object.
  std::vector<QorDB::Object*> towards, away;
  QorDB::ListScan scan(tree, 0x80000008u, 0x8920000u, 0, 0x820000u, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    // Lines of an earlier cut must not count as pictures.
    if (object->getPaint() == kStaggeredCutLinePaint || !object->hasBoundingBox()) continue;
    const Rect r = object->getBoundingBox();
    // The centre of its box decides the side of an object, even if it straddles the line. With a
    // negative offset the strip grows upwards and the objects above the line go to `towards`. With
    // a positive one those not above it do.
    const int cv = ClampedUnits((int64_t{r.top} + r.bottom) / 2);
    const int ch = ClampedUnits((int64_t{r.left} + r.right) / 2);
    (LiesAboveLine(line, ch, cv) != (offset < 0) ? away : towards).push_back(object);
  }
  if (towards.empty()) return nullptr;
  auto united = [](const std::vector<QorDB::Object*>& objects) -> QorDB::Object* {
    // A single object is duplicated so that the result can be owned and freed like a united one,
    // without touching the object in the job.
    if (objects.size() == 1) return QorDB::objdup(objects.front());
    return TivaneGeo::Unite(objects, false, 0.0);
  };
  OwnedObject pictures(united(towards));
  if (!pictures) return nullptr;
  if (!away.empty()) {
    OwnedObject others(united(away));
    if (others) {
      if (QorDB::Object* rest = TivaneGeo::Subtract(box.get(), others.get(), true, false))
        box.reset(rest);
    }
  }
  OwnedObject trap(CreateCenterTrapObject(box.get(), pictures.get(), g));
  if (!trap) return nullptr;
  const Rect p = pictures->getBoundingBox();
  // Clipping at the pictures' left and right puts the ends of the centre line on the bounds where
  // LargestPieceWithin splits the outline. Above and below, g leaves room for the line, which lies
  // outside the pictures.
  OwnedObject clip(patbox(job, ClampedUnits(int64_t{p.top} - g),
                          ClampedUnits(int64_t{p.bottom} + g), p.left, p.right));
  OwnedObject clipped(TivaneGeo::Intersect(trap.get(), clip.get(), true, false));
  if (!clipped) return nullptr;
  return LargestPieceWithin(clipped.get(), line->getBoundingBox());
}

// Builds a closed outline from the line and its copy moved by `offset`, and shrinks it if a gap at
// the seam is wanted. The caller owns the result.
QorDB::Path* StaggeredCutEngine::CreateClosedPath(QorDB::Object* line, const Rect& media,
                                                  int offset) const {
  // With rounding, the strip reaches past the media by the radius, so that its outer corners are
  // rounded outside and CreateRoundedPath clips them off. The sides at the media edge stay
  // straight.
  const int r = mOptions.GetRoundCorners() ? TruncatedUnits(mOptions.GetRoundRadius()) : 0;
  const int left = ClampedUnits(int64_t{media.left} - r);
  const int right = ClampedUnits(int64_t{media.right} + r);
  CutSegments a = ReadCutSegments(line);
  auto straight = [](int v, int h) {
    CutSegment s;
    s.v = v;
    s.h = h;
    return s;
  };
  // Without any points the cut becomes a straight line along the top of the media.
  if (a.empty()) {
    a = {straight(media.top, left), straight(media.top, right)};
  } else {
    const CutSegment first = a.front();
    const CutSegment last = a.back();
    // The line may have been drawn in either direction, so the direction decides which end is
    // extended to which side. An end that already reaches its side or passes it gets no extra
    // point.
    const bool rightwards = first.h < last.h;
    const int startEdge = rightwards ? left : right;
    const int endEdge = rightwards ? right : left;
    if (rightwards ? first.h > startEdge : first.h < startEdge)
      a.insert(a.begin(), straight(first.v, startEdge));
    if (rightwards ? last.h < endEdge : last.h > endEdge) a.push_back(straight(last.v, endEdge));
  }
  // The outline: along A, then back along A moved by the offset.
  CutSegments outline = a;
  outline.push_back(straight(ClampedUnits(int64_t{a.back().v} + offset), a.back().h));
  // Walks the line backwards. A curve is stored with its end point, so the curve of point i now
  // leads to point i - 1, with its control points swapped. A line (10,0) (20,100) with offset 500
  // gives (10,0) (20,100) (520,100) (510,0), and closing the path adds the last side.
  for (std::size_t i = a.size() - 1; i >= 1; --i) {
    const CutSegment& s = a[i];
    CutSegment back = straight(ClampedUnits(int64_t{a[i - 1].v} + offset), a[i - 1].h);
    if (s.curve) {
      back.curve = 1;
      back.c1v = ClampedUnits(int64_t{s.c2v} + offset);
      back.c1h = s.c2h;
      back.c2v = ClampedUnits(int64_t{s.c1v} + offset);
      back.c2h = s.c1h;
    }
    outline.push_back(back);
  }
  // Half the gap is taken from this strip and half from its neighbour one repeat away, so the seam
  // between them has the full width. A size of 11 gives 5 on each side, as fractions are dropped.
  const int gap = TruncatedUnits(mOptions.GetGapSize() * 0.5);
  if (mOptions.GetGapAtSeam() && mOptions.GetGapSize() > 0) {
    OwnedObject strip(WriteCutSegments(outline, true));
    OwnedObject choked(Offset(strip.get(), TivaneLib::kChoke, gap, 0,
                              mOptions.GetRoundCorners() ? 1 : 4, 1, true));
    // The choke can break a strip into several parts. The one with the largest bounding box is
    // kept, and the pointer stays valid while `choked` lives.
    QorDB::Object* largest = nullptr;
    int64_t largestArea = -1;
    for (QorDB::Object* path : PathsOf(choked.get())) {
      const Rect b = path->getBoundingBox();
      const int64_t area = (int64_t{b.right} - b.left) * (int64_t{b.bottom} - b.top);
      if (area > largestArea) {
        largestArea = area;
        largest = path;
      }
    }
    if (!largest) return WriteCutSegments(a, true);
    CutSegments points = ReadCutSegments(largest);
    // A repeated last point is dropped because the path is closed when written. The side from the
    // last point to the first is therefore not a pair of neighbours in the list and is handled
    // separately below.
    if (points.size() > 1 && points.front().v == points.back().v &&
        points.front().h == points.back().h)
      points.pop_back();
    const Rect b = largest->getBoundingBox();
    // Widens the strip back to the moved edge at the first pair of
    // consecutive points on the box's edge.
    auto widen = [&](int edge, int moved) {
      for (std::size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i].h == edge && points[i + 1].h == edge) {
          // The choke also pulled in the left and right sides, where no gap is wanted. With the
          // edge at 5 and the side at 0, the points (5,5) (495,5) become (5,5) (5,0) (495,0)
          // (495,5).
          const CutSegment pair[2] = {straight(points[i].v, moved),
                                      straight(points[i + 1].v, moved)};
          points.insert(points.begin() + static_cast<std::ptrdiff_t>(i) + 1, pair, pair + 2);
          return true;
        }
      return false;
    };
    // A side needs this just when it now lies inside the media. With radius 20 and half a gap of 5
    // it is still 15 outside, and the later clip puts it on the edge.
    const bool rightApplies = b.right < media.right;
    const bool leftApplies = b.left > media.left;
    const bool rightDone = rightApplies && widen(b.right, right);
    const bool leftDone = leftApplies && widen(b.left, left);
    if (!points.empty()) {
      // Copied because push_back may move the points. If the side at the edge is the closing one,
      // the two new points go at the end, running on from the last point back towards the first.
      const CutSegment first = points.front();
      const CutSegment last = points.back();
      auto closingOn = [&](int edge) { return first.h == edge && last.h == edge; };
      if (rightApplies && !rightDone && closingOn(b.right)) {
        points.push_back(straight(last.v, right));
        points.push_back(straight(first.v, right));
      } else if (leftApplies && !leftDone && closingOn(b.left)) {
        points.push_back(straight(last.v, left));
        points.push_back(straight(first.v, left));
      }
    }
    outline = std::move(points);
  }
  return WriteCutSegments(outline, true);
}

// Takes ownership of `strip` and returns a new compound that the caller owns. The strip is put in
// unrounded if rounding is off or one of the offsets gives nothing.
QorDB::Sequence* StaggeredCutEngine::CreateRoundedPath(jobstr* job, QorDB::Path* strip,
                                                       const Rect& media) const {
  OwnedObject owned(strip);
  OwnedObject result;
  const int r = TruncatedUnits(mOptions.GetRoundRadius());
  if (mOptions.GetRoundCorners() && r > 0 && strip) {
    // Out by r, in by 2r and out by r again: for r 20 that is +20, -40, +20, so the strip returns
    // to its size while inner and outer corners are rounded.
    OwnedObject grown(Offset(strip, TivaneLib::kSpread, r, 0, 3, 2, false));
    OwnedObject shrunk(
        grown ? Offset(grown.get(), TivaneLib::kChoke, ClampedUnits(2 * int64_t{r}), 0, 1, 1, false)
              : nullptr);
    OwnedObject rounded(shrunk ? Offset(shrunk.get(), TivaneLib::kSpread, r, 0, 1, 1, false)
                               : nullptr);
    if (rounded) {
      // The original is given up once the rounded shape exists. Until then it is the fallback.
      owned.reset();
      result = std::move(rounded);
    }
  }
  if (!result) {
    result.reset(QorDB::comnew());
    if (owned) QorDB::objins(result->asList(), owned.release());
  }
  const Rect b = result->getBoundingBox();
  // The frame is as tall as the result or taller, so it clips just at the left and right. The
  // sides then lie exactly on media.left and media.right, which SplitAtEdges relies on when it
  // compares them.
  OwnedObject frame(patbox(job, std::min(media.top, b.top), std::max(media.bottom, b.bottom),
                           media.left, media.right));
  OwnedObject clipped(TivaneGeo::Intersect(result.get(), frame.get(), true, false));
  if (!clipped) return static_cast<QorDB::Sequence*>(result.release());
  QorDB::Sequence* compound = QorDB::comnew();
  for (QorDB::Object* path : PathsOf(clipped.get())) QorDB::objins(compound, QorDB::objext(path));
  return compound;
}

// Takes ownership of `shape` and returns a new group for the caller. The shape goes in whole, or
// as open cuts with separate side lines if cuts run to the edge or have nicks.
QorDB::Sequence* StaggeredCutEngine::CreateCutGroup(jobstr* job, QorDB::Sequence* shape,
                                                    const Rect& media) const {
  OwnedObject owned(shape);
  OwnedObject group(QorDB::gronew());
  auto* list = static_cast<QorDB::Sequence*>(group->asList());
  const int n = mOptions.GetAddNicks() && mOptions.GetNickSize() > 0
                    ? TruncatedUnits(mOptions.GetNickSize())
                    : 0;
  EdgePoints guides;
  // The crossings with the guides are measured while the shape still exists, since the code below
  // frees it or hands it on. Guides at the same position share one entry.
  if (mOptions.GetCutToGuides() && shape) {
    for (int i = 0; i < 64; ++i) {
      if (!(GetGuideFlags(job, i) & 1)) continue;
      const int h = GetGuidePosition(job, i);
      std::vector<int> found = GuideEdgePoints(job, shape, h);
      std::vector<int>& points = guides[h];
      points.insert(points.end(), found.begin(), found.end());
    }
  }
  // Nicks interrupt the side lines, so they need the outline split even when cutting to the edge
  // is off.
  if ((mOptions.GetCutToEdge() || n > 0) && shape) {
    EdgePoints edges;
    for (QorDB::Object* path : PathsOf(shape)) {
      // Stretches along the media edges are left out here because AddSideLine draws them again,
      // with their nicks.
      const Pieces split = SplitAtEdges(ReadCutSegments(path), media.left, media.right, true);
      for (const CutSegments& piece : split.pieces) {
        QorDB::Path* cut = split.whole ? WriteCutSegments(piece, false) : OpenPiece(piece);
        if (!cut) continue;
        cut->setPaint(kStaggeredCutLinePaint, false);
        QorDB::addontop(list, cut);
        ++mCutPaths;
        if (split.whole) continue;
        // The ends of the cuts on an edge mark where the strip begins and ends there. A strip from
        // v 0 to 500 gives 0 and 500 on both sides, and AddSideLine joins them.
        for (const CutSegment* end : {&piece.front(), &piece.back()})
          if (end->h == media.left || end->h == media.right) edges[end->h].push_back(end->v);
      }
    }
    AddSideLine(list, media.left, edges[media.left]);
    // For a media box without width both sides share one entry, which must not be drawn twice.
    if (media.right != media.left) AddSideLine(list, media.right, edges[media.right]);
    owned.reset();
  } else if (owned) {
    // Counted before the compound is handed to the group and leaves its owner.
    mCutPaths += static_cast<int>(PathsOf(owned.get()).size());
    QorDB::addontop(list, owned.release());
  }
  for (auto& [h, points] : guides) AddSideLine(list, h, points);
  return static_cast<QorDB::Sequence*>(group.release()->asList());
}

// Sorts the positions and takes them in pairs, as start and end of a stretch inside the strip. A
// last position without a partner is ignored, and fewer than two draw nothing.
void StaggeredCutEngine::AddSideLine(QorDB::Sequence* group, int h,
                                     std::vector<int> positions) const {
  if (positions.size() < 2) return;
  std::sort(positions.begin(), positions.end());
  const int64_t n = mOptions.GetAddNicks() && mOptions.GetNickSize() > 0
                        ? TruncatedUnits(mOptions.GetNickSize())
                        : 0;
  const bool toEdge = mOptions.GetCutToEdge();
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    const int64_t a = positions[i], b = positions[i + 1];
    const int64_t length = b - a;
    // Two lines run from the middle outwards, leaving nicks at both ends and in the middle. From 0
    // to 100 with a nick of 4 they go from 48 to 4 and from 52 to 96. The limit leaves room for
    // three nicks and some line on both sides; shorter stretches get no line.
    if (toEdge && length > 3 * n + 2) {
      AddCutLinePath(group, ClampedUnits(a + (length - n) / 2), h, ClampedUnits(a + n), h);
      AddCutLinePath(group, ClampedUnits(a + (length + n) / 2), h, ClampedUnits(b - n), h);
      mSideLines += 2;
    } else if (!toEdge && length > 2 * n) {
      AddCutLinePath(group, ClampedUnits(a + n), h, ClampedUnits(b - n), h);
      mSideLines += 1;
    }
  }
}

}  // namespace StepRepeat
