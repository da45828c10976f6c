#include <trapperlib/mix_trapper.h>

#include <setoplib/clipper_areas.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/status_reporting.h>


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

namespace QorTrapper {

namespace {

using ClipperLib::cInt;
using ClipperLib::Path;
using ClipperLib::Paths;
using QorSetop::Boolean;
using QorSetop::ToPath;

// Two regions whose outlines come within this many units of each other
// share a border.
constexpr cInt kTouch = 2;
// Mix ids are paints of 16 bits; 0 is left free.
constexpr int kMaxMixId = 0xFFFF;

struct Box {
  cInt left = std::numeric_limits<cInt>::max();
  cInt bottom = std::numeric_limits<cInt>::max();  // Clipper's Y (-v)
  cInt right = std::numeric_limits<cInt>::min();
  cInt top = std::numeric_limits<cInt>::min();
  bool Empty() const { return left > right; }
  bool Meets(const Box& o, cInt margin) const {
    return !Empty() && !o.Empty() && left - margin <= o.right && o.left <= right + margin &&
           bottom - margin <= o.top && o.bottom <= top + margin;
  }
};

Box BoxOf(const Paths& paths) {
  Box box;
  for (const Path& p : paths)
    for (const auto& pt : p) {
      box.left = std::min(box.left, pt.X);
      box.right = std::max(box.right, pt.X);
      box.bottom = std::min(box.bottom, pt.Y);
      box.top = std::max(box.top, pt.Y);
    }
  return box;
}

Paths Offset(const Paths& area, double distance, ClipperLib::JoinType join, double miterLimit) {
  Paths out;
  if (area.empty()) return out;
  ClipperLib::ClipperOffset offset(std::max(2.0, miterLimit), 5.0);
  offset.AddPaths(area, join, ClipperLib::etClosedPolygon);
  offset.Execute(out, distance);
  return out;
}

Path RectanglePath(const QorSys::tn_rectangle<int>& r) {
  return Path{{r.left, -static_cast<cInt>(r.top)},
              {r.left, -static_cast<cInt>(r.bottom)},
              {r.right, -static_cast<cInt>(r.bottom)},
              {r.right, -static_cast<cInt>(r.top)}};
}

// A detached path (one contour) or compound painted with `paint`.
QorDB::Object* ToObject(const Paths& region, int paint) {
  QorDB::Object* result = nullptr;
  if (region.size() == 1) {
    result = ToPath(region.front());
  } else {
    QorDB::Sequence* compound = QorDB::comnew();
    for (const Path& ring : region) QorDB::objins(compound, ToPath(ring));
    result = compound;
  }
  result->setPaint(static_cast<uint16_t>(paint), true);
  return result;
}

// The rings of `paths` whose boxes meet `window`: inside the window they
// fill as all of them do, since a ring that encloses a point of the window
// has a box that meets it.
Paths RingsMeeting(const Paths& paths, const std::vector<Box>& ringBoxes, const Box& window) {
  Paths rings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (ringBoxes[i].Meets(window, 0)) rings.push_back(paths[i]);
  return rings;
}

std::vector<Box> RingBoxes(const Paths& paths) {
  std::vector<Box> boxes;
  boxes.reserve(paths.size());
  for (const Path& ring : paths) boxes.push_back(BoxOf(Paths{ring}));
  return boxes;
}

Box Grown(Box box, cInt by) {
  box.left -= by;
  box.bottom -= by;
  box.right += by;
  box.top += by;
  return box;
}

ClipperLib::JoinType JoinOf(int corner) {
  if (corner == 1) return ClipperLib::jtRound;
  if (corner == 2) return ClipperLib::jtSquare;
  return ClipperLib::jtMiter;
}

// Whether the point lies inside the (normalised) rings: inside an odd
// number of them. Points on an outline count as outside.
bool Inside(const Paths& rings, double x, double y) {
  const ClipperLib::IntPoint point(static_cast<cInt>(std::llround(x)),
                                   static_cast<cInt>(std::llround(y)));
  int count = 0;
  for (const Path& ring : rings) {
    const int at = ClipperLib::PointInPolygon(point, ring);
    if (at < 0) return false;
    count += at;
  }
  return count % 2 == 1;
}

// The members of `paths` (a normalised region) each with its holes, and
// the islands inside those holes as members of their own.
std::vector<Paths> Members(const Paths& paths) {
  std::vector<Paths> members;
  if (paths.empty()) return members;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  std::vector<const ClipperLib::PolyNode*> outers;
  for (const ClipperLib::PolyNode* node : tree.Childs) outers.push_back(node);
  while (!outers.empty()) {
    const ClipperLib::PolyNode* outer = outers.back();
    outers.pop_back();
    Paths member{outer->Contour};
    for (const ClipperLib::PolyNode* hole : outer->Childs) {
      member.push_back(hole->Contour);
      for (const ClipperLib::PolyNode* island : hole->Childs) outers.push_back(island);
    }
    members.push_back(std::move(member));
  }
  return members;
}

// Where a region may bleed into a receiver: the strip that each edge of its
// outline sweeps outward, perpendicular to the edge, and the sector round
// each outward corner whose two edges both border the receiver there. A
// side that ends against a third region (a neighbour) so ends square with
// it: the bleed never reaches round the corner into the room in front of
// the neighbour, which is the neighbour's own to bleed into. `reach`
// bounds the strips and sectors; the grown outline cuts them to size.
Paths BleedRoom(const Paths& region, const Paths& receiver, double reach) {
  constexpr double kProbe = 4.0;  // how far off an edge the receiver is looked for
  Paths room;
  for (const Path& ring : region) {
    const std::size_t n = ring.size();
    if (n < 3) continue;
    // Outlines of a normalised region keep the region on their left:
    // outward is to the right of every edge.
    struct Edge {
      double ax, ay, ux, uy, nx, ny, length;
    };
    std::vector<Edge> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& a = ring[i];
      const auto& b = ring[(i + 1) % n];
      const double dx = static_cast<double>(b.X - a.X);
      const double dy = static_cast<double>(b.Y - a.Y);
      const double length = std::hypot(dx, dy);
      if (length <= 0.0) continue;
      edges.push_back({static_cast<double>(a.X), static_cast<double>(a.Y), dx / length, dy / length,
                       dy / length, -dx / length, length});
    }
    const std::size_t count = edges.size();
    if (count < 3) continue;
    auto point = [](double x, double y) {
      return ClipperLib::IntPoint(static_cast<cInt>(std::llround(x)),
                                  static_cast<cInt>(std::llround(y)));
    };
    // Whether the receiver lies just outside edge e near its start (or end).
    auto faces = [&](const Edge& e, bool atEnd) {
      const double along = std::min(kProbe, e.length / 2);
      const double t = atEnd ? e.length - along : along;
      return Inside(receiver, e.ax + e.ux * t + e.nx * kProbe, e.ay + e.uy * t + e.ny * kProbe);
    };
    for (std::size_t i = 0; i < count; ++i) {
      const Edge& e = edges[i];
      const double bx = e.ax + e.ux * e.length, by = e.ay + e.uy * e.length;
      room.push_back({point(e.ax, e.ay), point(bx, by), point(bx + e.nx * reach, by + e.ny * reach),
                      point(e.ax + e.nx * reach, e.ay + e.ny * reach)});
      // The corner at the end of e, before the next edge.
      const Edge& f = edges[(i + 1) % count];
      const double turn = e.ux * f.uy - e.uy * f.ux;
      if (turn <= 0.0) continue;  // an inward corner: the strips cover it
      if (!faces(e, true) || !faces(f, false)) continue;
      double mx = e.nx + f.nx, my = e.ny + f.ny;
      const double m = std::hypot(mx, my);
      if (m < 1e-9) {
        mx = e.ux;
        my = e.uy;
      } else {
        mx /= m;
        my /= m;
      }
      // The sector turns the way the strips do (clockwise): the room is
      // their union by non-zero winding, and a sector of the other turn
      // would cancel out where the strip of another edge crosses it (the
      // far side of a notch sweeps over the corners at the notch's top).
      room.push_back({point(bx, by), point(bx + f.nx * reach, by + f.ny * reach),
                      point(bx + mx * 2 * reach, by + my * 2 * reach),
                      point(bx + e.nx * reach, by + e.ny * reach)});
    }
  }
  Paths united;
  ClipperLib::SimplifyPolygons(room, united, ClipperLib::pftNonZero);
  return united;
}

// The nearest points of two sets of outlines (from the first to the
// second), among their vertices and edges that meet `window`: false when
// there are none.
bool NearestPoints(const Paths& first, const Paths& second, const Box& window, double& ax,
                   double& ay, double& bx, double& by) {
  double best = std::numeric_limits<double>::infinity();
  // The point of edge (p, q) nearest to (x, y).
  auto onEdge = [](double px, double py, double qx, double qy, double x, double y, double& cx,
                   double& cy) {
    const double dx = qx - px, dy = qy - py;
    const double length = dx * dx + dy * dy;
    const double t =
        length > 0.0 ? std::clamp(((x - px) * dx + (y - py) * dy) / length, 0.0, 1.0) : 0.0;
    cx = px + t * dx;
    cy = py + t * dy;
  };
  // Every vertex of one set against every edge of the other.
  auto pass = [&](const Paths& vertices, const Paths& edges, bool swapped) {
    for (const Path& edgeRing : edges) {
      const std::size_t n = edgeRing.size();
      for (std::size_t i = 0; i < n; ++i) {
        const auto& p = edgeRing[i];
        const auto& q = edgeRing[(i + 1) % n];
        Box edge;
        edge.left = std::min(p.X, q.X);
        edge.right = std::max(p.X, q.X);
        edge.bottom = std::min(p.Y, q.Y);
        edge.top = std::max(p.Y, q.Y);
        if (!edge.Meets(window, 0)) continue;
        for (const Path& vertexRing : vertices) {
          for (const auto& v : vertexRing) {
            if (v.X < window.left || v.X > window.right || v.Y < window.bottom || v.Y > window.top)
              continue;
            double cx = 0.0, cy = 0.0;
            const double x = static_cast<double>(v.X), y = static_cast<double>(v.Y);
            onEdge(static_cast<double>(p.X), static_cast<double>(p.Y), static_cast<double>(q.X),
                   static_cast<double>(q.Y), x, y, cx, cy);
            const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            if (d < best) {
              best = d;
              if (swapped) {
                ax = cx, ay = cy, bx = x, by = y;
              } else {
                ax = x, ay = y, bx = cx, by = cy;
              }
            }
          }
        }
      }
    }
  };
  pass(first, second, false);
  pass(second, first, true);
  return std::isfinite(best);
}

// The half-plane of the points on the side of (x, y) + t (ux, uy) that the
// direction (ux, uy) points away from, as a square `size` across.
Path HalfPlane(double x, double y, double ux, double uy, double size) {
  auto at = [&](double along, double across) {
    return ClipperLib::IntPoint(static_cast<cInt>(std::llround(x + ux * along - uy * across)),
                                static_cast<cInt>(std::llround(y + uy * along + ux * across)));
  };
  return Path{at(0.0, -size), at(0.0, size), at(-size, size), at(-size, -size)};
}

// Splits the piece two bleeds share between their growers along the line
// that halves the way between the growers where they come nearest: each
// keeps the part on its side. For two copies side by side that is the
// middle of the gap; where four meet round a crossing, each keeps its
// quarter of it.
void SplitBetween(Paths& first, Paths& second, const Paths& firstGrower,
                  const std::vector<Box>& firstBoxes, const Paths& secondGrower,
                  const std::vector<Box>& secondBoxes, double distance) {
  const Paths shared = Boolean(ClipperLib::ctIntersection, first, second);
  if (QorSetop::Area(shared) < 1.0) return;
  // The growers' outlines near the shared piece.
  const Box box = BoxOf(shared);
  const Box around = Grown(box, static_cast<cInt>(std::ceil(distance * 4.0)) + kTouch);
  const Paths nearFirst = RingsMeeting(firstGrower, firstBoxes, around);
  const Paths nearSecond = RingsMeeting(secondGrower, secondBoxes, around);
  double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
  if (!NearestPoints(nearFirst, nearSecond, around, ax, ay, bx, by)) return;
  double ux = bx - ax, uy = by - ay;
  double length = std::hypot(ux, uy);
  if (length < 1.0) {
    // Growers that touch: from the middle of the one's outline near the
    // piece to the other's.
    const Box a = BoxOf(nearFirst), b = BoxOf(nearSecond);
    ux = static_cast<double>(b.left + b.right - a.left - a.right) / 2;
    uy = static_cast<double>(b.bottom + b.top - a.bottom - a.top) / 2;
    length = std::hypot(ux, uy);
    if (length < 1.0) return;
  }
  ux /= length;
  uy /= length;
  const double size =
      static_cast<double>(std::max(box.right - box.left, box.top - box.bottom)) +
      std::hypot(ax - static_cast<double>(box.left), ay - static_cast<double>(box.bottom)) +
      distance * 8.0 + 1000.0;
  const Paths firstSide{HalfPlane((ax + bx) / 2, (ay + by) / 2, ux, uy, size)};
  const Paths firstKeeps = Boolean(ClipperLib::ctIntersection, shared, firstSide);
  const Paths secondKeeps = Boolean(ClipperLib::ctDifference, shared, firstSide);
  first = Boolean(ClipperLib::ctDifference, first, secondKeeps);
  second = Boolean(ClipperLib::ctDifference, second, firstKeeps);
}

}  // namespace

// ---- Mix objects, groups, pairs, database ----

PaintMixObject::PaintMixObject(int combineType, int colorType, int paintType, int value1,
                               int value2, int value3, int value4)
    : mCombineType(combineType),
      mColorType(colorType),
      mPaintType(paintType),
      mValues{value1, value2, value3, value4} {}

PaintMixObject::~PaintMixObject() = default;

int PaintMixObject::PropertiesCompareSelf(const PaintMixObject& other) const {
  return (mPaintId > other.mPaintId) - (mPaintId < other.mPaintId);
}

bool PaintMixObject::MergeWithObjectSelf(const PaintMixObject&) { return false; }

BlendGroup::BlendGroup() = default;
BlendGroup::~BlendGroup() = default;

TrapSegment* ColorPair::GetSegment(int i) {
  return i >= 1 && i <= GetSegmentCount() ? &mSegments[static_cast<std::size_t>(i - 1)] : nullptr;
}

const TrapSegment* ColorPair::GetSegment(int i) const {
  return i >= 1 && i <= GetSegmentCount() ? &mSegments[static_cast<std::size_t>(i - 1)] : nullptr;
}

MixDatabase::MixDatabase(BlendGroup* group) : mGroup(group) {}
MixDatabase::~MixDatabase() = default;

int MixDatabase::AddObject(PaintMixObject* object) {
  std::unique_ptr<PaintMixObject> owned(object);
  if (!owned || static_cast<int>(mObjects.size()) >= kMaxMixId) return -1;
  owned->mId = static_cast<int>(mObjects.size()) + 1;
  mObjects.push_back(std::move(owned));
  return mObjects.back()->mId;
}

PaintMixObject* MixDatabase::GetObjectByID(int id) const {
  if (id < 1 || id > static_cast<int>(mObjects.size())) return nullptr;
  return mObjects[static_cast<std::size_t>(id - 1)].get();
}

const PaintStack& MixDatabase::GetPaintStackItem(const TrapSegment& segment, int side) const {
  return segment.mStacks[side & 1];
}

// ---- The run ----

struct MixTrapper::Work {
  struct Entry {
    int mix = 0;
    Paths area;
    Box box;
  };
  // The visible region of one mix object; `level` is the stacking index of
  // its topmost object.
  struct Region {
    Paths visible;
    Box box;
    std::vector<Box> ringBoxes;
    Paths touchGrown;  // grown by kTouch, made when first needed
    int level = 0;
  };
  struct Trap {
    int mix = 0;
    Paths region;
    double distance = 0.0;
  };
  std::vector<Entry> entries;  // bottom to top
  std::map<int, Region> regions;
  std::vector<Trap> traps;
  bool thought = false;
};

MixTrapper::MixTrapper(BlendGroup* group) : MixDatabase(group), mWork(std::make_unique<Work>()) {}
MixTrapper::~MixTrapper() = default;

bool MixTrapper::Canceled() const { return mStatus && mStatus->IsCanceled(); }

int MixTrapper::GetObjectPaintID(QorDB::Object* object) { return object ? object->getPaint() : 0; }

bool MixTrapper::DecideTrapsSelf() { return true; }

bool MixTrapper::ExecuteSee(QorDB::List* tree, uint32_t leaveOut, int) {
  mWork = std::make_unique<Work>();
  mPairs.clear();
  if (!tree) return false;
  QorDB::ListScan scan(tree, QorDB::kPropPath | QorDB::kPropCompound, leaveOut, 0, leaveOut, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const int mix = GetObjectPaintID(object);
    if (!GetObjectByID(mix)) continue;
    Work::Entry entry;
    entry.mix = mix;
    entry.area = QorSetop::AreaOf(object);
    if (entry.area.empty()) continue;
    entry.box = BoxOf(entry.area);
    mWork->entries.push_back(std::move(entry));
  }
  return !mWork->entries.empty();
}

bool MixTrapper::ExecuteThink() {
  Work& w = *mWork;
  mPairs.clear();
  w.regions.clear();
  if (w.entries.empty()) return false;
  const int count = static_cast<int>(w.entries.size());
  if (mStatus) mStatus->ProgressInitialize(count);
  // Visible part of each object: its area less the areas above it.
  for (int i = 0; i < count; ++i) {
    if (Canceled()) return false;
    const Work::Entry& entry = w.entries[static_cast<std::size_t>(i)];
    Paths above;
    for (int j = i + 1; j < count; ++j) {
      const Work::Entry& upper = w.entries[static_cast<std::size_t>(j)];
      if (upper.mix != entry.mix && upper.box.Meets(entry.box, 0))
        above.insert(above.end(), upper.area.begin(), upper.area.end());
    }
    Paths visible =
        above.empty() ? entry.area : Boolean(ClipperLib::ctDifference, entry.area, above);
    Work::Region& region = w.regions[entry.mix];
    region.visible = region.visible.empty() ? std::move(visible)
                                            : Boolean(ClipperLib::ctUnion, region.visible, visible);
    region.level = i;
    if (mStatus) mStatus->ProgressUpdate(i + 1);
  }
  for (auto& [mix, region] : w.regions) {
    region.box = BoxOf(region.visible);
    region.ringBoxes = RingBoxes(region.visible);
  }
  // A pair for every two regions that come within kTouch of each other: the
  // region with the smaller box is grown and met with the rings of the other
  // that lie near it, so that a large region (the background around many
  // objects) is never taken whole.
  std::vector<int> mixes;
  for (const auto& [mix, region] : w.regions)
    if (!region.visible.empty()) mixes.push_back(mix);
  auto boxArea = [](const Box& b) {
    return static_cast<double>(b.right - b.left) * static_cast<double>(b.top - b.bottom);
  };
  for (std::size_t a = 0; a < mixes.size(); ++a) {
    if (Canceled()) return false;
    for (std::size_t b = a + 1; b < mixes.size(); ++b) {
      Work::Region& ra = w.regions[mixes[a]];
      Work::Region& rb = w.regions[mixes[b]];
      if (!ra.box.Meets(rb.box, kTouch)) continue;
      Work::Region& small = boxArea(ra.box) <= boxArea(rb.box) ? ra : rb;
      Work::Region& large = &small == &ra ? rb : ra;
      if (small.touchGrown.empty())
        small.touchGrown =
            Offset(small.visible, static_cast<double>(kTouch), ClipperLib::jtSquare, 2.0);
      const Paths near = RingsMeeting(large.visible, large.ringBoxes, Grown(small.box, kTouch + 1));
      if (near.empty() ||
          QorSetop::Area(Boolean(ClipperLib::ctIntersection, small.touchGrown, near)) < 1.0)
        continue;
      const bool aUpper = ra.level > rb.level;
      const int upper = aUpper ? mixes[a] : mixes[b], lower = aUpper ? mixes[b] : mixes[a];
      ColorPair pair;
      pair.mFirst = upper;
      pair.mSecond = lower;
      TrapSegment segment;
      segment.mSide[0] = upper;
      segment.mSide[1] = lower;
      for (int side = 0; side < 2; ++side) {
        const PaintMixObject* object = GetObjectByID(segment.mSide[side]);
        segment.mStacks[side].paintIds.push_back(object->GetPaintID());
        segment.mStacks[side].mixIds.push_back(segment.mSide[side]);
      }
      pair.mSegments.push_back(std::move(segment));
      mPairs.push_back(std::move(pair));
    }
  }
  w.thought = true;
  if (mStatus) mStatus->ProgressFinalize();
  return DecideTrapsSelf();
}

bool MixTrapper::ExecuteBuild() {
  Work& w = *mWork;
  w.traps.clear();
  if (!w.thought) return false;
  const QorSys::GenericParams& p = GetParameters();
  const ClipperLib::JoinType join = JoinOf(p.Get<QorSys::GenParam::Corner>(kParamCorner, {}).value);
  const double miter = p.Get<float>(kParamMiterLimit, 4.0f);
  const QorSys::tn_rectangle<int> clip = p.Get<QorSys::tn_rectangle<int>>(kParamClipBox, {});
  const Paths clipPath = clip.IsEmpty() ? Paths{} : Paths{RectanglePath(clip)};
  auto grow = [&](int from, int into, double distance) {
    if (!(distance > 0.0) || !std::isfinite(distance)) return;
    const Work::Region& grower = w.regions[from];
    const Work::Region& receiver = w.regions[into];
    const Paths grown = Offset(grower.visible, distance, join, miter);
    const Paths near = RingsMeeting(receiver.visible, receiver.ringBoxes, BoxOf(grown));
    // The room is reached only along the grower's own border with the
    // receiver, and only where it joins that border.
    const double reach = distance * (std::max(miter, 2.0) + 1.0);
    const Paths room = BleedRoom(grower.visible, near, reach);
    Paths region =
        Boolean(ClipperLib::ctIntersection, Boolean(ClipperLib::ctIntersection, grown, room), near);
    if (!clipPath.empty()) region = Boolean(ClipperLib::ctIntersection, region, clipPath);
    const Paths touch =
        Offset(grower.visible, static_cast<double>(kTouch), ClipperLib::jtSquare, 2.0);
    Paths joined;
    for (Paths& member : Members(region)) {
      if (QorSetop::Area(Boolean(ClipperLib::ctIntersection, member, touch)) < 1.0) continue;
      joined.insert(joined.end(), member.begin(), member.end());
    }
    region = std::move(joined);
    ClipperLib::CleanPolygons(region, 1.415);
    region.erase(std::remove_if(region.begin(), region.end(),
                                [](const Path& ring) { return ring.size() < 3; }),
                 region.end());
    if (QorSetop::Area(region) >= 1.0) w.traps.push_back({from, std::move(region), distance});
  };
  for (const ColorPair& pair : mPairs) {
    if (Canceled()) return false;
    for (const TrapSegment& segment : pair.mSegments) {
      // Distances beyond the workspace are taken as its size.
      const double distance = std::min(segment.mDistance, 2.0e7);
      switch (segment.mDirection) {
        case kTrapFirstIntoSecond:
          grow(segment.mSide[0], segment.mSide[1], distance);
          break;
        case kTrapSecondIntoFirst:
          grow(segment.mSide[1], segment.mSide[0], distance);
          break;
        case kTrapCentred:
          grow(segment.mSide[0], segment.mSide[1], distance / 2);
          grow(segment.mSide[1], segment.mSide[0], distance / 2);
          break;
        default:
          break;
      }
    }
  }
  // Two regions that grow into the same gap share it: each point of it goes
  // to the region nearer to it.
  for (std::size_t i = 0; i < w.traps.size(); ++i) {
    for (std::size_t j = i + 1; j < w.traps.size(); ++j) {
      if (Canceled()) return false;
      Work::Trap& first = w.traps[i];
      Work::Trap& second = w.traps[j];
      if (first.mix == second.mix || !BoxOf(first.region).Meets(BoxOf(second.region), 0)) continue;
      const Work::Region& one = w.regions[first.mix];
      const Work::Region& other = w.regions[second.mix];
      SplitBetween(first.region, second.region, one.visible, one.ringBoxes, other.visible,
                   other.ringBoxes, std::max(first.distance, second.distance));
    }
  }
  return true;
}

int MixTrapper::ExecutePaint() {
  int handed = 0;
  for (const Work::Trap& trap : mWork->traps) {
    if (Canceled()) break;
    // A bleed that gave all of itself to its neighbours.
    if (QorSetop::Area(trap.region) < 1.0) continue;
    std::unique_ptr<QorDB::Object, void (*)(QorDB::Object*)> piece(ToObject(trap.region, trap.mix),
                                                                   &QorDB::objrem);
    OutputMixedObject(piece.get(), nullptr);
    ++handed;
  }
  mWork->traps.clear();
  return handed;
}

double MixTrapper::GetVisibleArea(int mixId) const {
  const auto found = mWork->regions.find(mixId);
  return found == mWork->regions.end() ? 0.0 : QorSetop::Area(found->second.visible);
}

}  // namespace QorTrapper
