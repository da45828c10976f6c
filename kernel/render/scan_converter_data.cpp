/*
 * Selects the objects of a window and turns them into spans, row by row. Construction walks the
 * object tree once, clips what it accepts to the window and queues it by top edge, counting how
 * many objects share each paint. Each new row then moves the line down, prepares the objects it
 * has reached, retires those it has passed and lets the rest hand their spans to the paint data,
 * which works with the composer. Objects and edges live in job units, columns and rows in device
 * pixels; the line position is kept in both. Rows can only go downwards, because passed edges and
 * objects are dropped for good.
 */
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/soft_mask_p.h"

#include <kernel/contone/map_store.h>
#include <kernel/edit/text_records_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/text_greeking.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace SC {

namespace {

// The object query's kinds: containers, paths, texts, compounds.
constexpr uint32_t kQueryObjects = 0x80000029;
// These masks are tested for any shared bit, not for all of their bits.
constexpr uint32_t kPaintedLeaf = 0x80000008;
constexpr uint32_t kTextContainer = 0x4400000;
constexpr uint32_t kGroupWithPaint = 0x20000000;
constexpr uint32_t kLayerBit = 0x40000000;
constexpr uint32_t kSelectable = 0xA0000028;
constexpr uint32_t kTrapObject = 0x1000000;

// A line never passes exactly through an integer job position (where edges
// and vertices lie): values within 0.01 of one are moved 0.01 off it.
double MoveOffIntegers(double x) {
  // For example 5.004 and exactly 5 become 5.01, 4.995 becomes 4.99, and 5.3 stays as it is.
  const double r = std::round(x);  // halves away from zero
  const double d = x - r;
  // With vertices on integers, a line is then clearly above or below each vertex, so two edges
  // meeting there are not both counted, nor both missed.
  if (d >= -0.01 && d < 0) return r - 0.01;
  if (d >= 0 && d < 0.01) return r + 0.01;
  return x;
}

// Differences of two ints need 64 bits; this brings them back without wrapping.
int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

bool OverlapsStrictly(const QorSys::tn_rectangle<int>& box, const QorSys::tn_rectangle<int>& rect) {
  // Boxes that merely touch do not overlap: a box whose right is 100 misses a rectangle whose left
  // is 100.
  return box.left < rect.right && box.right > rect.left && box.top < rect.bottom &&
         box.bottom > rect.top;
}

std::vector<EdgeList::Edge>& Scratch() {
  // Clearing a vector keeps its capacity, so later objects seldom need to allocate here.
  static std::vector<EdgeList::Edge> scratch;
  return scratch;
}

// Puts the union rectangle of the entry into the paint record's used-area
// rectangle (top, bottom, left, right) while it lives.
class UsedAreaSwap {
 public:
  UsedAreaSwap(paityp* paint, const QorSys::tn_rectangle<int>& area) : mPaint(paint) {
    // With a null paint both the constructor and the destructor do nothing.
    if (mPaint == nullptr) return;
    std::copy(std::begin(mPaint->userect), std::end(mPaint->userect), mSaved);
    mPaint->userect[0] = area.top;
    mPaint->userect[1] = area.bottom;
    mPaint->userect[2] = area.left;
    mPaint->userect[3] = area.right;
  }
  ~UsedAreaSwap() {
    // Runs on an exception too, so the shared paint record never keeps a borrowed rectangle.
    if (mPaint != nullptr) std::copy(std::begin(mSaved), std::end(mSaved), mPaint->userect);
  }
  // A copy would put the old rectangle back a second time, perhaps over a newer one.
  UsedAreaSwap(const UsedAreaSwap&) = delete;
  UsedAreaSwap& operator=(const UsedAreaSwap&) = delete;

 private:
  paityp* mPaint;
  int32_t mSaved[4] = {};
};

// Paints of these kinds get paint data per object. Two objects with flat paint 5 share one entry,
// while two with pattern paint 5 have one each.
bool KeepsObject(paiflag kind) { return kind == kPaintPattern || kind == kPaintEmpty; }

}  // namespace

// ---- Scan data --------------------------------------------------------------

ScanConverterData::ScanConverterData(SP<Environment> environment, SP<SeparationTable> table,
                                     const QorSys::tn_rectangle<int>& window, SP<Options> options,
                                     SP<CacheObject> cache, double weight)
    : mEnvironment(dynamic_cast<const EnvironmentImpl*>(Raw(environment))),
      mTable(Raw(table)),
      mOptions(Raw(options)),
      mCache(cache),
      mCacheObject(dynamic_cast<CacheObjectImpl*>(Raw(cache))),
      mWeight(weight) {
  // An environment of another implementation fails the dynamic_cast and is refused here like a
  // null one.
  if (mEnvironment == nullptr || mTable == nullptr || mOptions == nullptr) {
    throw std::invalid_argument("SC::ScanConverterData: missing or foreign render objects");
  }
  mQueryMask = mOptions->Get("QueryMask");
  mQueryTarget = mOptions->Get("QueryTarget");
  mQueryLayerMask = mOptions->Get("QueryLayerMask");
  mQueryLayerTarget = mOptions->Get("QueryLayerTarget");
  mWindowTop = window.top;
  mWindowLeft = window.left;
  mWindowBottom = window.bottom;
  mWindowRight = window.right;
  mWidth = std::max(0, ClampToInt(int64_t{window.right} - window.left));
  mRows = std::max(0, ClampToInt(int64_t{window.bottom} - window.top));
  // Starts one row above the window, so the first Advance(1) lands on its first row: for top 0 the
  // row goes from -1 to 0 and the centre from -0.5 to 0.5.
  mCurrentRow = mWindowTop - 1;
  mRowCentre = mWindowTop - 0.5;
  ComputeLineV();
  mData = std::make_shared<Impl>();
  // The class reads the render objects through raw pointers; these references keep them alive.
  mData->environment = environment;
  mData->separationTable = table;
  mData->options = options;
  const std::size_t width = static_cast<std::size_t>(mWidth);
  // One byte per channel and column, against one per column for alpha and shape.
  mData->values.assign(static_cast<std::size_t>(mTable->GetChannelCount()) * width, 0);
  mData->alpha.assign(width, 0);
  mData->shape.assign(width, 0);
}

void ScanConverterData::ComputeLineV() {
  // Maps the row centre to job units. With an extent of 1000 over 100 rows and top 0, row 0 has
  // centre 0.5 and maps to 5, which is moved to 5.01.
  mLineV = MoveOffIntegers(mRowCentre * mEnvironment->VExtent() / mEnvironment->Height() +
                           mEnvironment->Top());
}

// Also used to skip rows. Objects passed by a jump are not lost track of: the next NextLine
// activates and then retires them.
bool ScanConverterData::Advance(int n) {
  mCurrentRow += n;
  mRowCentre = mCurrentRow + 0.5;
  ComputeLineV();
  if (mProgressHook) {
    // Clamped first, since converting a double outside the unsigned range is undefined. Progress
    // counts from the device top, not the window top: row 150 of a window from 100 to 200 reports
    // 150 of 200.
    const double done = std::clamp(std::min(mCurrentRow, mWindowBottom), 0.0, double{UINT_MAX});
    const double total = std::clamp(mWindowBottom, 0.0, double{UINT_MAX});
    mProgressHook(static_cast<unsigned>(done), static_cast<unsigned>(total));
  }
  return mWindowBottom > mCurrentRow;
}

int ScanConverterData::ToColumn(double h) const {
  const EnvironmentImpl& e = *mEnvironment;
  // Job position to a column counted from the window's left. With an extent of 1000 over 100
  // columns and a window left of 20, position 350 gives 35 - 20 = 15. The result may lie outside
  // the window; callers that index with it must clamp.
  return QorSys::iround((h - e.Left()) * e.Width() / e.HExtent() - mWindowLeft);
}

int ScanConverterData::ToRow(double v) const {
  const EnvironmentImpl& e = *mEnvironment;
  return QorSys::iround((v - e.Top()) * e.Height() / e.VExtent() - mWindowTop);
}

QorSys::tn_rectangle<int> ScanConverterData::ToDeviceRect(const QorSys::tn_rectangle<int>& rect) const {
  // The result is relative to the window, as ToRow and ToColumn are.
  return {ToRow(rect.top), ToColumn(rect.left), ToRow(rect.bottom), ToColumn(rect.right)};
}

QorSys::TemplatePoint<int> ScanConverterData::ToWindowPoint(double h, double v) const {
  // Takes device coordinates, not job units, so it only shifts and rounds. The arguments come as
  // h, v but the point is built row first.
  return {QorSys::iround(v - mWindowTop), QorSys::iround(h - mWindowLeft)};
}

QorSys::tn_rectangle<int> ScanConverterData::ToWindowRect(const QorSys::tn_rectangle<double>& rect) const {
  return {QorSys::iround(rect.top - mWindowTop), QorSys::iround(rect.left - mWindowLeft),
          QorSys::iround(rect.bottom - mWindowTop), QorSys::iround(rect.right - mWindowLeft)};
}

// ---- Edge lists ---------------------------------------------------------------

void EdgeList::ClearScratch() { Scratch().clear(); }

void EdgeList::AddEdge(double h1, double v1, double h2, double v2, int tagA, int tagB) {
  // A horizontal edge has no single crossing with a line, and its zero deltaV would be a divisor
  // in Crossings.
  if (v1 == v2) return;
  if (v1 < v2) {
    Scratch().push_back({h1, v1, h2 - h1, v2 - v1, tagA, tagB});
  } else {
    // Edges are stored downwards, so deltaV is positive: from (10, 50) to (30, 20) becomes start
    // (30, 20) with deltas -20 and 30.
    Scratch().push_back({h2, v2, h1 - h2, v1 - v2, tagA, tagB});
  }
}

void EdgeList::AddOutline(const ScanConverterData& data, QorDB::Object* object, int tagA, int tagB) {
  if (object == nullptr) return;
  const uint32_t flags = object->getProperties();
  const auto mask = static_cast<uint32_t>(data.GetQueryMask());
  const auto target = static_cast<uint32_t>(data.GetQueryTarget());
  // The query test applies to paths only; containers are opened whatever their flags say about it.
  if ((flags & QorDB::kPropPath) != 0 && (flags & mask) == target) {
    QorDB::scan walk;
    walk.scabeg(object, 0, -1);
    int v = 0;
    int h = 0;
    bool first = true;
    int lastV = 0;
    int lastH = 0;
    while (walk.scanex(v, h) >= 0) {
      // The first vertex only sets the starting point. No closing edge is added, so an outline has
      // to return to its start by itself.
      if (!first) AddEdge(lastH, lastV, h, v, tagA, tagB);
      first = false;
      lastV = v;
      lastH = h;
    }
    walk.scaend();
  } else if ((flags & QorDB::kPropContainer) != 0 && object->asList() != nullptr) {
    // The members' edges all end up in the same list, so under the even-odd rule a path inside
    // another cuts a hole in it.
    QorDB::queryseq members(object->asList());
    while (QorDB::Object* member = members.quenex()) AddOutline(data, member, tagA, tagB);
    members.queend();
  }
}

// Ends the collecting begun by ClearScratch and leaves the scratch empty for the next object.
void EdgeList::Finish() {
  std::vector<Edge>& scratch = Scratch();
  std::sort(scratch.begin(), scratch.end(),
            [](const Edge& a, const Edge& b) { return a.startV > b.startV; });
  mEdges.assign(scratch.begin(), scratch.end());
  scratch.clear();
}

void EdgeList::Advance(double v) {
  // Started edges form the tail of the list. With starts 80, 40, 10 and v = 50, only the last two
  // are checked for having ended; 80 is left alone.
  auto started = mEdges.end();
  while (started != mEdges.begin() && std::prev(started)->startV <= v) --started;
  mEdges.erase(std::remove_if(started, mEdges.end(),
                              [v](const Edge& e) { return e.startV + e.deltaV < v; }),
               mEdges.end());
}

// Needs Advance with the same v first, since it does not test whether an edge has ended. The
// returned vector is reused by the next call.
const EdgeList::CrossingVector& EdgeList::Crossings(const ScanConverterData& data, double v,
                                                          int lo, int hi) {
  mCrossings.clear();
  for (auto edge = mEdges.rbegin(); edge != mEdges.rend() && edge->startV <= v; ++edge) {
    // Linear interpolation along the edge: start (30, 20) with deltas -20 and 30 crosses v = 35 at
    // 30 + 15 * -20 / 30 = 20. Vertical edges, as boxes have, skip the division.
    const double h = edge->deltaH == 0
                         ? edge->startH
                         : edge->startH + (v - edge->startV) * edge->deltaH / edge->deltaV;
    // Crossings outside are moved to the limit rather than dropped, which keeps the pairs whole:
    // -5 and 40 become 0 and 40, and two crossings beyond the same side give an empty span.
    const int column = std::clamp(data.ToColumn(h), lo, hi);
    mCrossings.push_back({column, edge->tagA, edge->tagB});
  }
  // An odd number cannot be paired, as with an outline that is not closed, so the object leaves
  // this line blank.
  if (mCrossings.size() % 2 != 0) mCrossings.clear();
  if (mCrossings.size() == 2) {  // most lines of most objects
    if (mCrossings[1].column < mCrossings[0].column) std::swap(mCrossings[0], mCrossings[1]);
  } else {
    std::sort(mCrossings.begin(), mCrossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.column < b.column; });
  }
  return mCrossings;
}

// ---- Objects ------------------------------------------------------------------

ObjectData::ObjectData(QorDB::Object* object, QorDB::Object* path, paityp* paint, int z,
                       const QorSys::tn_rectangle<double>& box,
                       const QorSys::tn_rectangle<double>& deviceBox)
    : mPaint(paint), mZ(z), mObject(object), mPath(path), mBox(box), mDeviceBox(deviceBox) {}

PaintEntry::Key ObjectData::GetKey() const {
  // The same key is computed when the object is added, prepared and retired, so the paint number
  // and kind must not change during a render.
  return {mObject->getPaint(), KeepsObject(mPaint->fla) ? mObject : nullptr};
}

void ObjectData::Prepare(ScanConverterImpl& scanData) {
  PaintEntry& entry = scanData.GetPaintEntry(GetKey());
  // Made when the first object of the entry is reached. By then the union rectangle is final,
  // because the constructor has added all objects before any row is read.
  if (!entry.paintData) {
    PaintDataRecord record;
    record.paint = mPaint;
    record.unionRectangle = entry.unionRectangle;
    record.scanData = &scanData;
    record.line = scanData.GetBackdropLine().get();
    record.object = KeepsObject(mPaint->fla) ? mObject : nullptr;
    record.colourSelector = 0;
    record.knockoutContext = scanData.GetKnockoutContext();
    record.cmykMixing = scanData.GetSeparationTable().TechnicalOpaque();
    UsedAreaSwap usedArea(mPaint, entry.unionRectangle);
    entry.paintData = CreatePaintData(record, SoftMask::Create(record));
  }
  // Copied only now, so that the copy holds the finished paint data; Render uses it without a null
  // check, and it keeps the data alive for this object.
  mEntry = entry;
  EdgeList::ClearScratch();
  if (mPath != nullptr) {
    EdgeList::AddOutline(scanData, mPath, 0, 0);
  } else {
    // An object without a path is drawn as its clipped box. The two upright sides are enough, as
    // horizontal edges would be dropped anyway.
    EdgeList::AddEdge(mBox.left, mBox.top, mBox.left, mBox.bottom, 0, 0);
    EdgeList::AddEdge(mBox.right, mBox.top, mBox.right, mBox.bottom, 0, 0);
  }
  mEdges.Finish();
}

void ObjectData::Render(ScanLineImpl& line, ScanConverterImpl& scanData, LineComposer& composer) {
  const double v = scanData.GetLineV();
  mEdges.Advance(v);
  const EdgeList::CrossingVector& crossings = mEdges.Crossings(scanData, v, 0, scanData.GetWidth());
  if (crossings.empty()) return;
  const bool trap = composer.HighlightTraps() && (mObject->getProperties() & kTrapObject) != 0;
  const LineContext context{scanData, line, mZ, composer, trap};
  // Even-odd rule: the inside lies between crossings 0 and 1, 2 and 3, and so on.
  for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
    int start = crossings[k].column;
    int end = crossings[k + 1].column;
    if (start >= end) continue;
    start = std::max(start, 0);
    end = std::min(end, scanData.GetWidth());
    // Entries can share a paint record yet have different unions, so the rectangle is set anew for
    // each span.
    UsedAreaSwap usedArea(mPaint, mEntry.unionRectangle);
    mEntry.paintData->Render(context, start, end);
  }
}

// ---- The scan converter implementation ----------------------------------------------

ScanConverterImpl::ScanConverterImpl(SP<Environment> environment, SP<SeparationTable> table,
                                     const QorSys::tn_rectangle<int>& window, QorDB::Object* root,
                                     SP<Options> options, std::shared_ptr<ScanLineImpl> backdropLine,
                                     SP<CacheObject> cache, int progressFlag,
                                     ProgressCallback progress, double weight,
                                     uint8_t knockoutContext)
    : ScanConverterData(environment, table, window, options, cache, weight),
      mBackdropLine(std::move(backdropLine)),
      mProgressFlag(progressFlag),
      mKnockoutContext(knockoutContext) {
  mPending.reserve(1024);
  const EnvironmentImpl& e = *mEnvironment;
  const auto jobUnits = [](double value, double origin) {
    return QorSys::iround(std::clamp(value + origin, double{INT_MIN}, double{INT_MAX}));
  };
  // Rounds outwards so that objects touching a partly covered unit are still found: with an extent
  // of 1000 over 300 rows, window rows 10 to 20 are 33.3 to 66.7 and become 33 to 67.
  mQueryRect.top = jobUnits(std::floor(mWindowTop * e.VExtent() / e.Height()), e.Top());
  mQueryRect.left = jobUnits(std::floor(mWindowLeft * e.HExtent() / e.Width()), e.Left());
  mQueryRect.bottom = jobUnits(std::ceil(mWindowBottom * e.VExtent() / e.Height()), e.Top());
  mQueryRect.right = jobUnits(std::ceil(mWindowRight * e.HExtent() / e.Width()), e.Left());
  // Relies on mQueryRect and, for groups, on mBackdropLine, so both must be set before.
  Query(root, kQueryObjects);
  // Pending is sorted by device top, falling, so that the next object to
  // start is last.
  std::stable_sort(mPending.begin(), mPending.end(), [](const auto& a, const auto& b) {
    return a->DeviceBox().top > b->DeviceBox().top;
  });
  if (progress) {
    mProgressMonitor =
        std::make_unique<ProgressMonitor>(*this, mProgressFlag == 0, std::move(progress), 1.0);
  }
}

ScanConverterImpl::~ScanConverterImpl() = default;

// Goes down one level; AddObject decides whether a child is opened further, and calls back here if
// so.
void ScanConverterImpl::Query(QorDB::Object* root, uint32_t queryFlags) {
  if (root == nullptr || !OverlapsStrictly(root->getBoundingBox(), mQueryRect)) return;
  const uint32_t mask = static_cast<uint32_t>(mQueryMask);
  const uint32_t target = static_cast<uint32_t>(mQueryTarget);
  const uint32_t layerMask = static_cast<uint32_t>(mQueryLayerMask);
  const uint32_t layerTarget = static_cast<uint32_t>(mQueryLayerTarget);
  const uint32_t rootFlags = root->getProperties();
  // A root that cannot be opened as a plain container is tested as an object itself.
  if ((rootFlags & (QorDB::kPropPath | QorDB::kPropCompound)) != 0 ||
      (rootFlags & QorDB::kPropContainer) == 0 || root->asList() == nullptr) {
    if ((rootFlags & queryFlags) != 0 && (rootFlags & mask) == target) AddObject(root);
    return;
  }
  QorDB::queryseq children(root->asList());
  while (QorDB::Object* child = children.quenex()) {
    const uint32_t f = child->getProperties();
    if ((f & queryFlags) == 0) continue;
    const bool layer = (f & kLayerBit) != 0;
    const bool selectable = (f & kSelectable) != 0;
    bool accepted = false;
    if (selectable) {
      // With mask 0 and target 0 this accepts every selectable object. A layer that fails it can
      // still pass by the layer test.
      accepted = (f & mask) == target || (layer && (f & layerMask) == layerTarget);
    } else if (layer) {
      accepted = (f & layerMask) == layerTarget;
    } else {
      // Plain containers pass untested, as their contents are checked when they are opened.
      accepted = (f & QorDB::kPropContainer) != 0;
    }
    if (accepted && OverlapsStrictly(child->getBoundingBox(), mQueryRect)) AddObject(child);
  }
  children.queend();
}

bool ScanConverterImpl::IsSkippedPaint(uint16_t number) const {
  // Decided by the number alone, before the paint record is looked up.
  if (number == 2) return true;
  jobstr* job = GetJob();
  const paityp* paint = paipoi(job, number);
  switch (paint->fla) {
    case kPaintEmpty:
      return true;
    case kPaintFlat:
      return paint->col == 2;
    case kPaintPlaced:
      return pictureIsUnknown(paint->ref);
    case kPaintMapped: {
      // The colour test below is not enough for such a map, so it is always drawn.
      if (maphasopa(job, paint->ref)) return false;
      const uint16_t* values = colsep16(job, static_cast<uint16_t>(mapcol(job, paint->ref)));
      if (values == nullptr) return true;
      const int count = sepfrejob(job);
      for (int i = 0; i < count; ++i) {
        const int slot = sepsoruse(job, i, false);
        if (slot < 0 || slot >= 64) continue;
        // A single value other than these two, in a separation in use, is enough to draw the map.
        // Separations without a slot from 0 to 63 have no say, and if none has one the map is
        // skipped.
        if (values[slot] != 0 && values[slot] != 0xFF00) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// The tests run from the most specific kind to the plain container, and the first that applies
// decides; only a plain group falls through to the last.
void ScanConverterImpl::AddObject(QorDB::Object* object) {
  if (object == nullptr) return;
  const uint32_t f = object->getProperties();
  const uint16_t a = object->getPaint();
  if ((f & kPaintedLeaf) != 0) {
    if (!IsSkippedPaint(a)) AddObjectData(object, object);
    return;
  }
  if ((f & kTextContainer) != 0) {
    // Only the text children are wanted from here, so other members are passed over.
    Query(object, QorDB::kPropText);
    return;
  }
  if ((f & QorDB::kPropText) != 0) {
    QorDB::Text* text = object->asText();
    if (text == nullptr) return;
    jobstr* job = GetJob();
    QorDB::Object* outlines = texhivecget(job, object, true);
    QorDB::Object* greeking = text->getGreeking();
    if (greeking == nullptr) {
      int height = 0;
      greeking = TivaneCore::GetTextGreekingObjects(job != nullptr ? job->fontCache : nullptr, text,
                                                     height);
      if (greeking != nullptr) {
        // Kept on the text together with its height, so later renders need not make it again.
        text->setGreeking(greeking);
        text->setHeight(height);
      }
    }
    const int64_t vExtent = int64_t{mEnvironment->GetRectangle().bottom} - mEnvironment->GetRectangle().top;
    // Text height in device pixels; adding half the extent rounds to nearest. Height 125 on 300
    // rows with an extent of 1000 gives (37500 + 500) / 1000 = 38.
    const int64_t pixels = (int64_t{text->getHeight()} * mEnvironment->GetDeviceHeight() + vExtent / 2) / vExtent;
    // At 38 pixels a minimum of 40 picks the greeking and a minimum of 30 the outlines. If the
    // chosen one is null, nothing is added.
    AddObject(pixels < mOptions->Get("GreekingMinimum") ? greeking : outlines);
    return;
  }
  if ((f & kGroupWithPaint) != 0 && a != 3) {
    const paityp* paint = paipoi(GetJob(), a);
    const bool knockout = mBackdropLine && mBackdropLine->IsKnockout();
    // A plain group changes nothing about how its members combine with the backdrop, so they can
    // be added one by one below. Any other group becomes a single object with its own paint data.
    const bool plain = (paint->extfla & kPaintIsolated) == 0 &&
                       ((paint->extfla & kPaintKnockout) != 0) == knockout &&
                       paint->opa == kOpaque && paint->maskref == kNoSoftMask && paint->blendmode == Normal;
    if (!plain) {
      AddObjectData(object, nullptr);
      return;
    }
  }
  if ((f & QorDB::kPropContainer) != 0) Query(object, kQueryObjects);
}

void ScanConverterImpl::AddObjectData(QorDB::Object* object, QorDB::Object* path) {
  const QorSys::tn_rectangle<int> bounds = object->getBoundingBox();
  // An object starting above the window gets the window's top, so it becomes active on the first
  // row.
  const QorSys::tn_rectangle<int> clipped{std::max(bounds.top, mQueryRect.top),
                                          std::max(bounds.left, mQueryRect.left),
                                          std::min(bounds.bottom, mQueryRect.bottom),
                                          std::min(bounds.right, mQueryRect.right)};
  const QorSys::tn_rectangle<double> box{double(clipped.top), double(clipped.left),
                                         double(clipped.bottom), double(clipped.right)};
  const EnvironmentImpl& e = *mEnvironment;
  // Unlike ToRow and ToColumn, these neither round nor subtract the window origin; the fractions
  // keep the sort by top exact.
  const auto row = [&e](double v) { return (v - e.Top()) * e.Height() / e.VExtent(); };
  const auto column = [&e](double h) { return (h - e.Left()) * e.Width() / e.HExtent(); };
  const QorSys::tn_rectangle<double> deviceBox{row(box.top), column(box.left), row(box.bottom),
                                               column(box.right)};
  paityp* paint = paipoi(GetJob(), object->getPaint());
  // The queue length serves as z, so it rises in the order of selection: 0 for the first object, 1
  // for the next. This holds because nothing leaves the queue until the constructor is done.
  auto data = std::make_shared<ObjectData>(object, path, paint, static_cast<int>(mPending.size()),
                                           box, deviceBox);
  const PaintEntry::Key key = data->GetKey();
  auto [entry, made] = mPaintEntries.try_emplace(key);
  // Counts objects still waiting as well as active ones; NextLine counts down as they retire.
  ++entry->second.objects;
  if (made) {
    entry->second.unionRectangle = clipped;
  } else {
    QorSys::tn_rectangle<int>& u = entry->second.unionRectangle;
    // Boxes from 10 to 50 and from 30 to 90 give a union from 10 to 90.
    u = {std::min(u.top, clipped.top), std::min(u.left, clipped.left),
         std::max(u.bottom, clipped.bottom), std::max(u.right, clipped.right)};
  }
  mPending.push_back(std::move(data));
}

bool ScanConverterImpl::NextLine(LineComposer& composer) {
  if (!mBackdropLine || mBackdropLine->GetChannels() <= 0) return false;
  // The row moves even when this returns false, so further calls keep returning false.
  if (!Advance(1)) return false;
  const std::size_t activeBefore = mActive.size();
  // The smallest top is last, so the loop can stop at the first object not yet reached.
  while (!mPending.empty() && mLineV > mPending.back()->Box().top) {
    std::shared_ptr<ObjectData> object = std::move(mPending.back());
    mPending.pop_back();
    object->Prepare(*this);
    const double bottom = object->Box().bottom;
    mActive.emplace_back(bottom, std::move(object));
  }
  if (mActive.size() > activeBefore) {
    // Merge the objects of this line into the order: among equal bottoms the
    // one that became active first stays nearer the back.
    const auto fresh = mActive.begin() + static_cast<std::ptrdiff_t>(activeBefore);
    const auto falling = [](const auto& a, const auto& b) { return a.first > b.first; };
    // Reversing first makes the stable sort leave the earlier of two equal bottoms nearer the
    // back.
    std::reverse(fresh, mActive.end());
    std::stable_sort(fresh, mActive.end(), falling);
    // Puts the new objects in front, because a merge takes equals from its first range first. Old
    // bottoms 90, 40 and new ones 90, 60 merge to new 90, old 90, 60, 40.
    std::rotate(mActive.begin(), fresh, mActive.end());
    std::inplace_merge(mActive.begin(), mActive.end() - static_cast<std::ptrdiff_t>(activeBefore),
                       mActive.end(), falling);
  }
  while (!mActive.empty() && mActive.back().first < mLineV) {
    const auto entry = mPaintEntries.find(mActive.back().second->GetKey());
    // The map gives up its share with the last object; that object's own copy goes with the pop
    // below.
    if (entry != mPaintEntries.end() && --entry->second.objects <= 0) entry->second.paintData.reset();
    mActive.pop_back();
  }
  // The objects lie apart in memory: ask for one a few places ahead while
  // the current one is drawn.
  constexpr std::ptrdiff_t kAhead = 4;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(mActive.size());
  // Objects are drawn by bottom edge, not by stacking order; the composer is given each object's z
  // for that.
  for (std::ptrdiff_t i = count - 1; i >= 0; --i) {
    if (i >= kAhead) {
      const char* ahead =
          reinterpret_cast<const char*>(mActive[static_cast<std::size_t>(i - kAhead)].second.get());
      // Asks for the first 192 bytes of the object, in steps of 64. It is only a hint and does not
      // change the result.
      for (int line = 0; line < 3; ++line) __builtin_prefetch(ahead + line * 64);
    }
    mActive[static_cast<std::size_t>(i)].second->Render(*mBackdropLine, *this, composer);
  }
  // Closes the row after the last object has handed in its spans; the caller composes it
  // afterwards.
  composer.Finish();
  return true;
}

}  // namespace SC
