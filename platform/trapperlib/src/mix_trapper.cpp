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
    Paths region = Boolean(ClipperLib::ctIntersection, grown,
                           RingsMeeting(receiver.visible, receiver.ringBoxes, BoxOf(grown)));
    if (!clipPath.empty()) region = Boolean(ClipperLib::ctIntersection, region, clipPath);
    ClipperLib::CleanPolygons(region, 1.415);
    region.erase(std::remove_if(region.begin(), region.end(),
                                [](const Path& ring) { return ring.size() < 3; }),
                 region.end());
    if (QorSetop::Area(region) >= 1.0) w.traps.push_back({from, std::move(region)});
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
  return true;
}

int MixTrapper::ExecutePaint() {
  int handed = 0;
  for (const Work::Trap& trap : mWork->traps) {
    if (Canceled()) break;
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
