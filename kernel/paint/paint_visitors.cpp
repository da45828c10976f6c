/*
 * Walks object trees and acts on the paint number each visited object carries. The visitors hide,
 * inspect, collect or replace paints, taking the paint record through paipoi and following it into
 * soft masks, patterns and image maps where needed. Property masks given at construction choose
 * what a walk meets. Callbacks mostly leave their findings in members, so a caller runs the walk
 * first and asks for the result afterwards. Nested content is handled by a second visitor started
 * inside the first, with PatternWalkGuard stopping patterns and masks that contain themselves.
 */
#include <kernel/paint/paint_visitors.h>

#include <kernel/paint/paint_walk_services.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/system_info.h>
#include <kernel/output/job_version.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <appcore/object_controller.h>
#include <genlib/message.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <algorithm>
#include <array>

namespace {

// Serves twice: as the property HideInvisibleObjectsVisitor sets, and as a mask with wanted value
// 0 for walks that pass over objects carrying it.
constexpr uint32_t kHidden = QorDB::kPropDeleted;  // 0x20000
constexpr uint32_t kMaskBitOne = 2;
constexpr uint32_t kMaskBitTwo = 4;
// CheckColor treats this value as not painted, just like 0, but only a plain 0 counts as a
// knockout. A slot holding it therefore adds nothing to either finding.
constexpr uint16_t kVisitedNotPainted16 = 0xFF00;
constexpr uint16_t kFixedTwinOfZero = 6;

// The range test relies on Hue through Luminosity being consecutive in the blend mode enumeration.
// A paint without a record gives false.
bool NonSeparable(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla != kPaintEmpty && r->blendmode >= Hue && r->blendmode <= Luminosity;
}

// Whether the walk of soft mask contents stays all white.
class SearchSoftmaskVisitor : public QorDB::ObjectVisitor {
 public:
  SearchSoftmaskVisitor(jobstr* job, bool bitTwo, bool bitOne)
      : QorDB::ObjectVisitor(kHidden, 0, 0x8820000, 0), mJob(job), mBitTwo(bitTwo),
        mBitOne(bitOne) {}
  bool VisitCompound(QorDB::Sequence* compound) override { return Visit(compound); }
  bool VisitPath(QorDB::Path* path) override { return Visit(path); }
  bool AllWhite() const { return mAllWhite; }
  uint32_t Visited() const { return mVisited; }

 private:
  // The answer survives an object only if its paint is white and free of transparency and neither
  // mask bit is set. It never turns back to true; later objects just raise the count. With either
  // bit set, the first object already settles it as false.
  bool Visit(QorDB::Object* object) {
    ++mVisited;
    if (!mAllWhite) return false;
    const uint16_t paint = object->getPaint();
    mAllWhite = !paintHasTransparency(mJob, paint) && !mBitTwo && !mBitOne &&
                paintIsWhite(mJob, paint);
    return false;
  }
  jobstr* mJob;
  bool mAllWhite = true;
  bool mBitTwo;
  bool mBitOne;
  // Tells an empty walk from a white one, since mAllWhite starts as true and would still be true
  // with nothing visited.
  uint32_t mVisited = 0;
};

// Paint 0 is refused before the filter is looked at, so even kAnyPaintKind does not collect it.
bool Collects(const jobstr* job, int paint, paiflag filter) {
  if (paint == 0) return false;
  return filter == kAnyPaintKind || paifla(job, static_cast<uint16_t>(paint)) == filter;
}

}  // namespace

HideInvisibleObjectsVisitor::HideInvisibleObjectsVisitor(jobstr* job, int objMask, int objWanted,
                                                         int groupMask, int groupWanted)
    : QorDB::ObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                           static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job) {}

// Destruction does not unhide anything; the caller has to call RestoreHiddenObjects while the
// recorded objects still exist.
HideInvisibleObjectsVisitor::~HideInvisibleObjectsVisitor() = default;

bool HideInvisibleObjectsVisitor::VisitObject(QorDB::Object* object) {
  const uint16_t paint = object->getPaint();
  // One entry for every possible uint16_t, 65536 in all, so a paint number can index it without a
  // range check. The value -1 means not asked yet, and the table is set up only once a first
  // object turns up.
  if (mTransparent.empty()) mTransparent.assign(size_t{UINT16_MAX} + 1, -1);
  int8_t& transparent = mTransparent[paint];
  // paiisalltra runs once per paint number: a thousand objects with paint 12 cost one call. The
  // remembered answer does not follow later changes to that paint.
  if (transparent < 0) transparent = paiisalltra(mJob, paint, true) ? 1 : 0;
  if (transparent != 0) {
    object->setProperties(kHidden, true);
    // Restoring clears the property on whatever is recorded here, so objects hidden before the
    // walk must be kept out by the caller's masks or they would come back visible.
    mHidden.push_back(object);
  }
  return true;
}

void HideInvisibleObjectsVisitor::RestoreHiddenObjects() {
  for (QorDB::Object* object : mHidden) object->setProperties(kHidden, false);
  // Emptying the list makes a second restore do nothing, and lets the visitor be used for another
  // walk.
  mHidden.clear();
}

FindPDFTransparenciesVisitor::FindPDFTransparenciesVisitor(jobstr* job, int objMask,
                                                           int objWanted, int groupMask,
                                                           int groupWanted)
    : QorDB::ObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                           static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job) {}

FindPDFTransparenciesVisitor::~FindPDFTransparenciesVisitor() = default;

// The first transparent paint sets mFound and drops mGoOn together, after which no further paint
// is looked up. The return value says whether the search is still open.
bool FindPDFTransparenciesVisitor::Test(int paint) {
  if (mGoOn && paintHasTransparency(mJob, static_cast<uint16_t>(paint))) {
    mGoOn = false;
    mFound = true;
  }
  return mGoOn;
}

bool FindPDFTransparenciesVisitor::VisitGroup(QorDB::Sequence* group) {
  if (!mGoOn) return false;
  // Here the answer of Test goes back to the walk, so a group whose own paint is transparent
  // returns false and the search is over.
  return Test(group->getPaint());
}

bool FindPDFTransparenciesVisitor::VisitCompound(QorDB::Sequence* compound) {
  // The result of Test can be dropped because the hit is kept in mFound; the return value is false
  // either way.
  if (mGoOn) Test(compound->getPaint());
  return false;
}

bool FindPDFTransparenciesVisitor::VisitPath(QorDB::Path* path) {
  if (mGoOn) Test(path->getPaint());
  return false;
}

bool FindPDFTransparenciesVisitor::VisitText(QorDB::Text* text) {
  if (!mGoOn) return false;
  texsca scan(text);
  // A text can hold several paints, so its embedded paint codes are tested and not the paint of
  // the object. A negative code ends the scan. After a hit the loop still runs to the end, but
  // Test then returns at once.
  for (int code = scan.getNextPaintCode(); code >= 0; code = scan.getNextPaintCode()) Test(code);
  return false;
}

GetUsedPaintsSoftMaskVisitor::GetUsedPaintsSoftMaskVisitor(jobstr* job, int objMask,
                                                           int objWanted, paiflag filter)
    : SoftmaskObjectsVisitor(job, objMask, objWanted, 0x8820000, 0), mFilter(filter) {}

GetUsedPaintsSoftMaskVisitor::~GetUsedPaintsSoftMaskVisitor() = default;

void GetUsedPaintsSoftMaskVisitor::ObjectOperations(QorDB::Object* object) {
  // Text objects are turned away before their paint number is read, so they add nothing to the
  // set.
  if (object->hasProperties(QorDB::kPropText, true)) return;
  if (Collects(mJob, object->getPaint(), mFilter)) mUsed.insert(object->getPaint());
}

// The child holds a filter of its own; both visitors collect the same kind of paint only if they
// were built with the same value.
GetUsedPaintsVisitor::GetUsedPaintsVisitor(jobstr* job, int objMask, int objWanted,
                                           GetUsedPaintsSoftMaskVisitor* child, int groupMask,
                                           int groupWanted, paiflag filter)
    : SoftmaskVisitor(job, objMask, objWanted, child, groupMask, groupWanted), mFilter(filter) {}

GetUsedPaintsVisitor::~GetUsedPaintsVisitor() = default;

void GetUsedPaintsVisitor::ObjectOperations(QorDB::Object* object) {
  if (object->hasProperties(QorDB::kPropText, true)) return;
  if (Collects(mJob, object->getPaint(), mFilter)) mUsed.insert(object->getPaint());
}

RemoveWhiteSoftmasksVisitor::RemoveWhiteSoftmasksVisitor(jobstr* job)
    : QorDB::ObjectVisitor(kHidden, 0, 0x8820000, 0), mJob(job) {}

RemoveWhiteSoftmasksVisitor::~RemoveWhiteSoftmasksVisitor() = default;

bool RemoveWhiteSoftmasksVisitor::VisitGroup(QorDB::Sequence* group) {
  // A group can carry a soft mask in its own paint, so it gets the same test as compounds and
  // paths before the walk goes on.
  ObjectOperations(group);
  return true;
}

bool RemoveWhiteSoftmasksVisitor::VisitCompound(QorDB::Sequence* compound) {
  ObjectOperations(compound);
  return false;
}

bool RemoveWhiteSoftmasksVisitor::VisitPath(QorDB::Path* path) {
  ObjectOperations(path);
  return false;
}

// Takes the soft mask off an object's paint when a separate walk through the mask's contents meets
// nothing but white, opaque objects. Paints without a mask, and masks without a contents object,
// are left as they are.
void RemoveWhiteSoftmasksVisitor::ObjectOperations(QorDB::Object* object) {
  const uint16_t paint = object->getPaint();
  const uint16_t mask = paintGetMaskref(mJob, paint);
  if (mask == kNoSoftMask) return;
  QorDB::Object* group = maskGetObject(mJob, mask);
  if (!group) return;
  const int flags = maskGetFlags(mJob, mask);
  SearchSoftmaskVisitor search(mJob, (flags & kMaskBitTwo) != 0, (flags & kMaskBitOne) != 0);
  QorDB::AcceptVisitor(search, group);
  // A mask in which nothing was visited is kept: having no objects is not the same as being white.
  if (search.Visited() == 0 || !search.AllWhite()) return;
  // The object moves to the paint number returned for the variant without a mask, so other objects
  // using the old paint keep their mask until they are visited themselves.
  object->setPaint(paintAdjustSoftMask(mJob, paint, kNoSoftMask), true);
  ++mCount;
}

namespace TivaneLib {

FixPSDwithTransparentBackgroundVisitor::FixPSDwithTransparentBackgroundVisitor(jobstr* job,
                                                                               int objMask,
                                                                               int objWanted)
    : QorDB::ObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                           kHidden, 0),
      mJob(job) {}

FixPSDwithTransparentBackgroundVisitor::~FixPSDwithTransparentBackgroundVisitor() = default;

bool FixPSDwithTransparentBackgroundVisitor::VisitCompound(QorDB::Sequence* compound) {
  return AddCompensationObject(compound);
}

bool FixPSDwithTransparentBackgroundVisitor::VisitPath(QorDB::Path* path) {
  return AddCompensationObject(path);
}

// Puts beside a mapped image a duplicate whose map is built from the transparent background
// element and whose blend mode is Screen. The return value is false on success and failure alike,
// so it says nothing about the outcome.
bool FixPSDwithTransparentBackgroundVisitor::AddCompensationObject(QorDB::Object* object) {
  const uint16_t p = object->getPaint();
  const paityp* record = paipoi(mJob, p);
  if (!record || record->fla != kPaintMapped) return false;
  const int map = record->ref;
  int channelType = -1;
  if (!mapHasSinglePSDWithTB(mJob, map, &channelType)) return false;
  const TnLib::SystemInfo* writer = mJob->systemInfo;
  // Channel type 4 always goes on. Other types need a job whose system info reports it as older
  // than 10.0; without system info they are left alone.
  if (channelType != 4 && !(writer && writer->IsOlderThan(10, 0, -1))) return false;

  // The soft mask's own images are compensated too (a mask that names
  // itself is walked once), and the mask registered again.
  const uint16_t mask = record->maskref;
  if (mask != kNoSoftMask && !softmaskHasCompatibleAlphaChannel(mJob, map, mask, nullptr, nullptr)) {
    const pattyp* maskRecord = patpoi(mJob, mask);
    PatternWalkGuard guard(mJob, mask);
    if (maskRecord && maskRecord->objs && guard.Entered()) {
      FixPSDwithTransparentBackgroundVisitor inner(mJob, kHidden, 0);
      // Reverses the default colours and mixes used for slots that are not process channels, see
      // the two fill calls below.
      inner.SetProcessingSoftmask(true);
      QorDB::AcceptVisitor(inner, maskRecord->objs);
      const uint16_t again = masknew(mJob, maskRecord->objs, maskGetFlags(mJob, mask));
      object->setPaint(paintAdjustSoftMask(mJob, p, again), false);
    }
  }

  // The new map is built in a fixed order: mapdatbeg, then one mapdatdo for each process slot,
  // then mapdatend, which returns the map number.
  mapdatbeg(mJob);
  const int background = mapGetTransparentBackgroundElenum(mJob, map);
  if (background < 0) return false;
  if (writer && writer->IsMadeIn(12, 0, 187)) {
    const int32_t counter = jobGetVersion(mJob);
    // Only the counters 1 and -1 go on to compensation; 0, 2 or -2, for example, end here.
    if (counter == 0 || counter > 1 || counter < -1) {
      mFound = true;  // reported by the caller, not compensated
      return false;
    }
  }
  std::array<uint8_t, 64> colors;
  std::array<uint8_t, 64> mixes;
  // These are the values for slots the loop does not reach: 0 with mix 100 normally, 255 with mix
  // 0 inside a soft mask. Process slots are overwritten with 100 and mix 0 in both cases.
  colors.fill(mProcessingSoftmask ? 255 : 0);
  mixes.fill(mProcessingSoftmask ? 0 : 100);
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(mJob, position, false);
    // The slot indexes both 64-entry arrays, so it must be in range before use. Positions without
    // a separation give a negative slot.
    if (slot < 0 || slot >= 64) continue;
    const int element = mapelenum(mJob, map, slot);
    if (element < 0 || !mapElenumIsProcess(mJob, element)) continue;
    mapdatdo(mJob, background, slot, 1);
    colors[static_cast<size_t>(slot)] = 100;
    mixes[static_cast<size_t>(slot)] = 0;
  }
  // The channels take the parameters of set 0 (all zero when the job has no
  // list of parameter sets).
  const std::array<int, 64> noParameters{};
  const int* parameters = mapparsep(mJob, 0);
  const int compensation = mapdatend(mJob, colors.data(), colsep(mJob, 0), mixes.data(),
                                     parameters ? parameters : noParameters.data());
  // A negative number means no map was made. Leaving here comes before the duplicate exists, so
  // there is nothing to dispose of.
  if (compensation < 0) return false;

  QorDB::Object* duplicate = QorDB::objdup(object);
  QorDB::List* root = object->getParent();
  // Without a parent list there is no place for the duplicate. It belongs to no list yet, so it
  // has to be disposed of here.
  if (!duplicate || !root) {
    QorDB::objrem(duplicate);
    return false;
  }
  uint16_t q = p;
  if (!paintHasTransparency(mJob, p)) {
    QorDB::objins(root, object, duplicate);
    duplicate->setProperties(QorDB::kPropSelected, object->hasProperties(QorDB::kPropSelected, true));
  } else {
    // With transparency, image and duplicate go into a group that takes it over, and both get a
    // paint without it. They then blend with each other first and the transparency applies once to
    // the pair; left on both, it would apply twice.
    QorDB::Sequence* group = QorDB::gronew();
    // The object marks the position in the list, so the group must go in before the object is
    // taken out.
    QorDB::objins(root, object, group);
    const bool selected = object->hasProperties(QorDB::kPropSelected, true);
    QorDB::objext(object);
    QorDB::objins(group, object);
    QorDB::objins(group, duplicate);
    if (selected) QorDB::select(group, true);
    group->setPaint(paintAdjustTransparency(mJob, 3, p), false);
    q = paintAdjustTransparency(mJob, p, 0);
    object->setPaint(q, false);
  }
  const uint16_t withMap = paintAdjustColor(mJob, q, paipoi(mJob, q)->col,
                                            static_cast<uint16_t>(compensation));
  // Screen never darkens what it is laid over, and black leaves the backdrop unchanged.
  duplicate->setPaint(paintAdjustBlendMode(mJob, withMap, Screen), true);
  TivaneCore::ObjectController::Instance().SetObjectName(
      duplicate, TivaneCore::GetLocalizedUTF8String("COMPENSATION OBJECT"));
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("PLACED PSD WAS COMPENSATED"), 1, 1);
  return false;
}

BarcodePaintInspector::BarcodePaintInspector() : TNObjectVisitor(0x820000, 0, 0x8820000, 0) {}

BarcodePaintInspector::~BarcodePaintInspector() = default;

// Paint 0 and kPaintNumberBase both count as plain. The two flags are independent, so a barcode
// mixing plain and other paints ends with both set.
void BarcodePaintInspector::Inspect(const QorDB::Object* object) {
  const uint16_t paint = object->getPaint();
  (paint == 0 || paint == kPaintNumberBase ? mPlain : mOther) = true;
}

bool BarcodePaintInspector::VisitCompound(QorDB::Sequence* compound) {
  Inspect(compound);
  return false;
}

bool BarcodePaintInspector::VisitPath(QorDB::Path* path) {
  Inspect(path);
  return false;
}

BarcodePaintFixer::BarcodePaintFixer() : TNObjectVisitor(0x820000, 0, 0x8820000, 0) {}

BarcodePaintFixer::~BarcodePaintFixer() = default;

bool BarcodePaintFixer::VisitObject(QorDB::Object* object) {
  // Only paint 0 is exchanged; objects with kPaintNumberBase keep their number.
  if (object->getPaint() == 0) object->setPaint(kFixedTwinOfZero, false);
  return true;
}

CheckTechnicalSeparations::CheckTechnicalSeparations(jobstr* job, int objMask, int objWanted,
                                                     int groupMask, int groupWanted)
    : TNObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                      static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job) {}

CheckTechnicalSeparations::~CheckTechnicalSeparations() = default;

// Collects result bits: 1 for a painted technical separation, 2 for another separation knocked out
// along with it, 4 for a non-separable blend mode. The blend mode matters only together with bit
// 1, so it is not looked up otherwise. A knockout under a Hue group gives 3 | 4 = 7.
void CheckTechnicalSeparations::Check(QorDB::Object* object) {
  const int r = CheckPaint(object->getPaint());
  if (r & 1) mResult |= CheckNonSeparableBlendMode(object);
  mResult |= r;
}

bool CheckTechnicalSeparations::VisitCompound(QorDB::Sequence* compound) {
  Check(compound);
  return false;
}

bool CheckTechnicalSeparations::VisitPath(QorDB::Path* path) {
  // Open paths are left out of the check.
  if (!path->hasProperties(QorDB::kPropOpenPath, true)) Check(path);
  return false;
}

int CheckTechnicalSeparations::CheckPaint(uint16_t paint) {
  const paityp* r = paipoi(mJob, paint);
  if (!r) return 0;
  switch (r->fla) {
    case kPaintFlat:
      return r->reg != 0 ? 0 : CheckColor(r->col);
    case kPaintLinear:
    case kPaintCircular:
      return CheckColor(r->ref) | CheckColor(r->col);
    case kPaintPlaced: {
      const int count = std::clamp(sepfrejob(mJob), 0, 64);
      for (int position = 0; position < count; ++position) {
        const int slot = sepsoruse(mJob, position, false);
        // One technical separation used by the picture settles the answer. Placed pictures are not
        // examined for knockouts, so they never give bit 2.
        if (slot >= 0 && picsepuse(mJob, r->ref, slot) != 0 && separationIsTechnical(mJob, slot)) {
          return 1;
        }
      }
      return 0;
    }
    case kPaintPattern: {
      const pattyp* pattern = patpoi(mJob, r->ref);
      if (!pattern || !pattern->objs) return 0;
      // A pattern whose objects name it again adds nothing from the inner walk.
      PatternWalkGuard guard(mJob, r->ref);
      if (!guard.Entered()) return 0;
      // The inner walk uses the same masks as this one, and its whole result, including bit 4,
      // becomes the result of the pattern paint.
      CheckTechnicalSeparations inner(mJob, static_cast<int>(GetObjectMask()),
                                      static_cast<int>(GetObjectWanted()),
                                      static_cast<int>(GetGroupMask()),
                                      static_cast<int>(GetGroupWanted()));
      QorDB::AcceptVisitor(inner, pattern->objs);
      return inner.ResultCode();
    }
    case kPaintGradation: {
      const degtyp* g = paidegpoi(mJob, r);
      int result = 0;
      // The step count is capped so that a larger cnt cannot read past the colour array; a missing
      // gradation record gives 0.
      for (int i = 0; g && i < std::min<int>(g->cnt, kGradationMaxSteps); ++i) {
        result |= CheckColor(g->col[i]);
      }
      return result;
    }
    case kPaintMapped: {
      const uint16_t color = static_cast<uint16_t>(mapcol(mJob, r->ref));
      // Has to come before CheckColor, which answers 0 for colours up to 2.
      if (color == 1) return 3;
      return CheckColor(color) | CheckColor(static_cast<uint16_t>(mapmix(mJob, r->ref)));
    }
    default:
      return 0;
  }
}

// Compares the used separations of one colour. With a technical slot at 30 and another used slot
// at 0 the result is 3; if that other slot is 40 it is 1. Without a painted technical slot it is
// 0, however many slots are empty.
int CheckTechnicalSeparations::CheckColor(uint16_t color) const {
  if (color <= 2) return 0;
  const uint16_t* v = colsep16(mJob, color);
  bool painted = false;
  bool knockedOut = false;
  const int count = std::clamp(sepfrejob(mJob), 0, 64);
  for (int position = 0; position < count; ++position) {
    const int slot = sepsoruse(mJob, position, false);
    if (slot < 0 || slot >= 64 || !(sepisused(mJob, slot, false) & 1)) continue;
    if (separationIsTechnical(mJob, slot)) {
      if (v[slot] != kVisitedNotPainted16 && v[slot] != 0) painted = true;
    } else if (v[slot] == 0) {
      knockedOut = true;
    }
  }
  if (!painted) return 0;
  return knockedOut ? 3 : 1;
}

// Looks at the object's own paint, then climbs through the enclosing groups, because a blend mode
// on a group affects what lies inside it. The climb ends at the first parent that is not a group.
int CheckTechnicalSeparations::CheckNonSeparableBlendMode(const QorDB::Object* object) const {
  if (NonSeparable(mJob, object->getPaint())) return 4;
  for (const QorDB::Object* o = object->getParent(); o && o->hasProperties(QorDB::kPropGroup, true);
       o = o->getParent()) {
    if (NonSeparable(mJob, o->getPaint())) return 4;
  }
  return 0;
}

}  // namespace TivaneLib
