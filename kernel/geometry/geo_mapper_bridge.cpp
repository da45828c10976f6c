/*
 * Turns a tree of page objects into input for the geometry mapper, and turns the components of a
 * mapped fill back into paint stacks. On the way in, the walker opens mapper groups, elements and
 * soft masks, and hangs on each an attribute that leads back to its paint. The stack holder owns
 * the input stack, the attributes and the temporary objects, so it has to outlive every reader of
 * those attributes. On the way out, a visitor recovers the attributes by dynamic cast and visits a
 * component's soft mask before the component itself. The paint stack builder relies on that order,
 * because it closes a masked group with the mask stack built just before.
 */
#include <kernel/geometry/geo_mapper_bridge.h>

#include <kernel/contone/map_store.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_stack.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/paint_values.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>
#include <syslib/localization.h>

#include <algorithm>

namespace TivaneGeo {

namespace {

// The compatible-normal blend mode of the group around a converted paint.
constexpr BlendMode kCompatibleNormal = static_cast<BlendMode>(19);
// This bit is kept out of the filter handed to the base visitor and is tested in VisitGroup and
// CanAddObject instead. A wanted bit needs its check bit as well: with check 0 and wanted set, the
// comparison can never match.
constexpr uint32_t kOwnBit = QorDB::kPropOverprint;  // 0x1000000
constexpr uint32_t kTextContainer = QorDB::kPropTextSequence;

// A missing record is replaced by one shared default record, so callers can read fields without a
// null test.
const paityp& Record(jobstr* job, uint16_t paint) {
  static const paityp empty;
  const paityp* record = paipoi(job, paint);
  return record ? *record : empty;
}

// The edges are inclusive, so boxes that merely touch count as overlapping: one ending at right 10
// and one starting at left 10 overlap. VisitText depends on this when it decides whether outlines
// may share a path.
bool Overlap(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

void Grow(QorSys::tn_rectangle<int>& box, const QorSys::tn_rectangle<int>& by) {
  box.top = std::min(box.top, by.top);
  box.left = std::min(box.left, by.left);
  box.bottom = std::max(box.bottom, by.bottom);
  box.right = std::max(box.right, by.right);
}

bool IsOpen(const QorDB::Object* object) {
  return object->hasProperties(QorDB::kPropOpenPath, true);
}

}  // namespace

// ---- Attributes ----

GroupAttribute::GroupAttribute(jobstr* job, QorDB::Sequence* group) : mJob(job), mGroup(group) {}

// Only neutrality and the paint index are preset here. Isolation, knockout and the levels are
// still read from the record of that paint.
GroupAttribute::GroupAttribute(jobstr* job, bool neutral, uint16_t paint)
    : mJob(job), mHasNeutral(true), mNeutral(neutral), mHasPaint(true), mPaint(paint) {}

uint16_t GroupAttribute::GetPaintIndex() const {
  if (mHasPaint) return mPaint;
  return mGroup ? mGroup->getPaint() : 0;
}

// Unless preset, a group is neutral only if its paint adds nothing: opaque, Normal, no soft mask,
// not isolated, alpha not used as shape, and the same knockout state as the root. A root that is
// not a group counts as non-knockout, so a knockout group below it is not neutral.
bool GroupAttribute::IsNeutral() const {
  if (mHasNeutral) return mNeutral;
  const paityp& r = Record(mJob, GetPaintIndex());
  if (r.opa != kOpaque || r.blendmode != Normal || r.maskref != kNoSoftMask ||
      (r.extfla & kPaintIsolated) != 0) {
    return false;
  }
  const bool knockout = (r.extfla & kPaintKnockout) != 0;
  const QorDB::List* root = mGroup ? QorDB::objroo(mGroup) : nullptr;
  bool rootKnockout = false;
  if (root && root->hasProperties(QorDB::kPropGroup, true)) {
    rootKnockout = (Record(mJob, root->getPaint()).extfla & kPaintKnockout) != 0;
  }
  return rootKnockout == knockout && (r.extfla & kPaintAlphaIsShape) == 0;
}

bool GroupAttribute::IsIsolated() const {
  return (Record(mJob, GetPaintIndex()).extfla & kPaintIsolated) != 0;
}

bool GroupAttribute::IsKnockout() const {
  return (Record(mJob, GetPaintIndex()).extfla & kPaintKnockout) != 0;
}

GeoMapper::TLevel GroupAttribute::BlendLevel() const {
  return Record(mJob, GetPaintIndex()).blendmode == Normal ? GeoMapper::kLevelFull
                                                           : GeoMapper::kLevelPartial;
}

// Opacity and shape share the single value opa, and kPaintAlphaIsShape decides which of them it
// counts for. A non-opaque group with opa 0 and no flag gives opacity None and shape Full; with
// the flag set the two results swap. Change this method and ShapeLevel together, or the value
// counts twice or not at all.
GeoMapper::TLevel GroupAttribute::OpacityLevel() const {
  const paityp& r = Record(mJob, GetPaintIndex());
  if (r.opa == kOpaque || (r.extfla & kPaintAlphaIsShape) != 0) return GeoMapper::kLevelFull;
  return r.opa != 0 ? GeoMapper::kLevelPartial : GeoMapper::kLevelNone;
}

GeoMapper::TLevel GroupAttribute::ShapeLevel() const {
  const paityp& r = Record(mJob, GetPaintIndex());
  if (r.opa != kOpaque && (r.extfla & kPaintAlphaIsShape) != 0) {
    return r.opa != 0 ? GeoMapper::kLevelPartial : GeoMapper::kLevelNone;
  }
  return GeoMapper::kLevelFull;
}

ObjectAttribute::ObjectAttribute(jobstr* job, uint16_t paint, QorDB::Object* object,
                                 unsigned zOrder)
    : mJob(job),
      mPaint(paint),
      mObject(object),
      mZOrder(zOrder),
      mBox(object ? object->getBoundingBox() : QorSys::tn_rectangle<int>{}) {}

ObjectAttribute::ObjectAttribute(jobstr* job, uint16_t paint, const QorSys::tn_rectangle<int>& box)
    : mJob(job), mPaint(paint), mBox(box) {}

namespace {

// The paint kind has to be tested first, because ref is a map reference only for mapped paints;
// placed paints use the same field for a picture.
bool MappedWithOpacity(jobstr* job, const paityp& r) {
  return r.fla == kPaintMapped && maphasopa(job, r.ref);
}

}  // namespace

GeoMapper::TLevel ObjectAttribute::BlendLevel() const {
  const paityp& r = Record(mJob, mPaint);
  if (r.blendmode != Normal || paiistra(mJob, mPaint)) return GeoMapper::kLevelPartial;
  if (r.fla == kPaintPlaced && picisart(r.ref)) return GeoMapper::kLevelPartial;
  return GeoMapper::kLevelFull;
}

// Unlike for a group, an opaque record is not enough for Full here, since the map of a mapped
// paint can carry opacity of its own. Such a paint falls through to the last line and becomes
// Partial as long as opa is not 0.
GeoMapper::TLevel ObjectAttribute::OpacityLevel() const {
  const paityp& r = Record(mJob, mPaint);
  if ((r.extfla & kPaintAlphaIsShape) != 0 || (r.opa == kOpaque && !MappedWithOpacity(mJob, r))) {
    return GeoMapper::kLevelFull;
  }
  return r.opa != 0 ? GeoMapper::kLevelPartial : GeoMapper::kLevelNone;
}

GeoMapper::TLevel ObjectAttribute::ShapeLevel() const {
  const paityp& r = Record(mJob, mPaint);
  if ((r.extfla & kPaintAlphaIsShape) != 0 && (r.opa != kOpaque || MappedWithOpacity(mJob, r))) {
    return r.opa != 0 ? GeoMapper::kLevelPartial : GeoMapper::kLevelNone;
  }
  return GeoMapper::kLevelFull;
}

void ObjectAttribute::GrowBoundingBox(const QorSys::tn_rectangle<int>& box) { Grow(mBox, box); }

bool SoftMaskAttribute::DefinesShape() const {
  return (Record(mJob, mPaint).extfla & kPaintAlphaIsShape) != 0;
}

// Only one of the two empty-fill levels can be None, and DefinesShape picks which. For that one,
// bit 2 of the mask flags decides: clear gives Full, set gives None. The other one stays Full.
GeoMapper::TLevel SoftMaskAttribute::ShapeLevelOfEmptyFill() const {
  if (!DefinesShape()) return GeoMapper::kLevelFull;
  return (maskGetFlags(mJob, Record(mJob, mPaint).maskref) & 2) == 0 ? GeoMapper::kLevelFull
                                                                     : GeoMapper::kLevelNone;
}

GeoMapper::TLevel SoftMaskAttribute::OpacityLevelOfEmptyFill() const {
  if (DefinesShape()) return GeoMapper::kLevelFull;
  return (maskGetFlags(mJob, Record(mJob, mPaint).maskref) & 2) == 0 ? GeoMapper::kLevelFull
                                                                     : GeoMapper::kLevelNone;
}

// Two attributes are equal when they name the same mask and use it in the same role, even if their
// paint indices differ. GetAttributeForSoftMask uses this to share one attribute between such
// paints.
bool SoftMaskAttribute::operator==(const GeoMapper::TSoftMaskAttribute& other) const {
  const auto* mine = dynamic_cast<const SoftMaskAttribute*>(&other);
  if (!mine) return false;
  return DefinesShape() == mine->DefinesShape() &&
         Record(mJob, mPaint).maskref == Record(mine->mJob, mine->mPaint).maskref;
}

// ---- Stack holder ----

struct StackHolder::State {
  jobstr* job = nullptr;
  GeoMapper::Input::TStack stack;
  // The attributes are held through unique_ptr because raw pointers to them are handed out. The
  // vectors may reallocate as they grow, but the attributes themselves stay where they are.
  std::vector<std::unique_ptr<GroupAttribute>> groups;
  std::map<uint16_t, std::unique_ptr<ObjectAttribute>> byPaint;
  std::vector<std::unique_ptr<ObjectAttribute>> byObject;
  std::vector<std::unique_ptr<SoftMaskAttribute>> masks;
  std::vector<QorDB::Object*> temporary;
};

StackHolder::StackHolder(jobstr* job) : mState(std::make_unique<State>()) { mState->job = job; }

// The temporary objects are kept until here because object attributes may point at them. They are
// removed while the attributes still exist, as mState is destroyed only after this body has run.
StackHolder::~StackHolder() {
  for (QorDB::Object* object : mState->temporary) QorDB::objrem(object);
}

jobstr* StackHolder::GetJob() const { return mState->job; }

GeoMapper::Input::TStack& StackHolder::GetStack() { return mState->stack; }

GroupAttribute* StackHolder::GetAttributeForGroup(QorDB::Sequence* group) {
  mState->groups.push_back(std::make_unique<GroupAttribute>(mState->job, group));
  return mState->groups.back().get();
}

// There is one attribute per paint, and its box is the union of the boxes passed in. Horizontal
// extents 0..10 and 20..30 give 0..30, gap included, so the box is complete only once the walk has
// ended.
ObjectAttribute* StackHolder::GetAttributeForPaint(uint16_t paint,
                                                   const QorSys::tn_rectangle<int>& box) {
  auto& slot = mState->byPaint[paint];
  if (!slot) {
    slot = std::make_unique<ObjectAttribute>(mState->job, paint, box);
  } else {
    slot->GrowBoundingBox(box);
  }
  return slot.get();
}

ObjectAttribute* StackHolder::GetAttributeForObject(QorDB::Object* object, uint16_t paint,
                                                    unsigned zOrder) {
  mState->byObject.push_back(std::make_unique<ObjectAttribute>(mState->job, paint, object, zOrder));
  return mState->byObject.back().get();
}

// Equal masks get the same pointer, and that pointer is the key under which PaintStackCreator
// files its mask stacks. The candidate is simply dropped when an equal attribute exists.
SoftMaskAttribute* StackHolder::GetAttributeForSoftMask(uint16_t paint) {
  auto candidate = std::make_unique<SoftMaskAttribute>(mState->job, paint);
  for (const auto& owned : mState->masks) {
    // Called by name: with both operands of the derived type, C++20 would
    // also weigh the reversed comparison of the base's operator.
    if (owned->operator==(*candidate)) return owned.get();
  }
  mState->masks.push_back(std::move(candidate));
  return mState->masks.back().get();
}

// The holder takes over the object and removes it in its destructor, so the caller must not remove
// it as well. Null is ignored.
void StackHolder::AddTemporaryObject(QorDB::Object* object) {
  if (object) mState->temporary.push_back(object);
}

std::size_t StackHolder::GetGroupAttributeCount() const { return mState->groups.size(); }
std::size_t StackHolder::GetObjectAttributeCount() const {
  return mState->byPaint.size() + mState->byObject.size();
}
std::size_t StackHolder::GetSoftMaskAttributeCount() const { return mState->masks.size(); }

// ---- The mapper walk ----

TivaneToGeoMapper::TivaneToGeoMapper(StackHolder& holder, uint32_t objectFlagsToCheck,
                                     uint32_t objectFlagsWanted, uint32_t layerFlagsToCheck,
                                     uint32_t layerFlagsWanted)
    : TivaneToGeoMapper(&holder.GetStack().GetRoot(), holder, objectFlagsToCheck, objectFlagsWanted,
                        layerFlagsToCheck, layerFlagsWanted) {}

TivaneToGeoMapper::TivaneToGeoMapper(GeoMapper::Input::TGroup* first, StackHolder& holder,
                                     uint32_t objectFlagsToCheck, uint32_t objectFlagsWanted,
                                     uint32_t layerFlagsToCheck, uint32_t layerFlagsWanted)
    : TNObjectVisitor(objectFlagsToCheck & ~kOwnBit, objectFlagsWanted & ~kOwnBit,
                      layerFlagsToCheck, layerFlagsWanted),
      mOwnCheck(objectFlagsToCheck & kOwnBit),
      mOwnWanted(objectFlagsWanted & kOwnBit),
      mHolder(holder) {
  // The bottom entry already has its mapper group and has no object group. It ends the recursion
  // in GetStack, and EndVisitGroup never pops it.
  Entry root;
  root.mapperGroup = first;
  mEntries.push_back(root);
}

TivaneToGeoMapper::~TivaneToGeoMapper() = default;

void TivaneToGeoMapper::SetClipBox(const QorSys::tn_rectangle<int>& box) {
  mHasClipBox = true;
  mClipBox = box;
}

bool TivaneToGeoMapper::CanAddObject(QorDB::Object* object, uint16_t paint) const {
  if ((object->getProperties() & mOwnCheck) != mOwnWanted) return false;
  if (mHasClipBox && !Overlap(object->getBoundingBox(), mClipBox)) return false;
  jobstr* job = mHolder.GetJob();
  const paityp& r = Record(job, paint);
  if (mIgnoreUnknownPictures && r.fla == kPaintPlaced && pictureIsUnknown(r.ref)) return false;
  if (mIgnorePlacedArt && r.fla == kPaintPlaced) {
    QorGen::ShowInfoMessage(
        QorSys::Localization::GetString("TRAPPER/IGNOREPLACEDART", "TivaneGeo", nullptr), 2, 1);
    return false;
  }
  // The order matters: with varnish kept, a paint with transparency is accepted before the
  // all-transparent test can reject it. With mIgnoreVarnish set, this shortcut is off and both
  // later tests apply.
  if (!mIgnoreVarnish && paintHasTransparency(job, paint)) return true;
  if (paiisalltra(job, paint, true)) return false;
  // One counted value in a technical or varnish separation rejects the whole paint, even if other
  // separations carry colour too. Values 0 and 0xFF00 do not count, and slots outside 0..63 are
  // skipped before they can index the values.
  if (mIgnoreVarnish && r.fla == kPaintFlat) {
    const uint16_t* values = colsep16(job, r.col);
    if (values) {
      for (int i = 0; i < sepfrejob(job); ++i) {
        const int slot = sepsoruse(job, i, false);
        if (slot < 0 || slot >= 64) continue;
        const uint16_t v = values[slot];
        if (v != 0 && v != 0xFF00 &&
            (separationIsTechnical(job, slot) || separationIsVarnish(job, slot))) {
          return false;
        }
      }
    }
  }
  return true;
}

// Mapper groups are made on first use, parents before children, and then cached in the entry. With
// the root, a real group A and a pass-through group B on the stack, GetStack(2) first creates A's
// group under the root and then stores that same group for B. Nothing in the recursion may push
// onto mEntries, because the entry reference would dangle.
GeoMapper::Input::TGroup* TivaneToGeoMapper::GetStack(std::size_t index) {
  Entry& entry = mEntries[index];
  if (entry.mapperGroup) return entry.mapperGroup;
  GeoMapper::Input::TGroup* parent = GetStack(index - 1);
  if (entry.passThrough) {
    entry.mapperGroup = parent;
  } else {
    entry.mapperGroup = parent->NewGroup(mHolder.GetAttributeForGroup(entry.group), true);
  }
  return entry.mapperGroup;
}

bool TivaneToGeoMapper::VisitGroup(QorDB::Sequence* group) {
  if ((group->getProperties() & mOwnCheck) != mOwnWanted) return false;
  const paityp& r = Record(mHolder.GetJob(), group->getPaint());
  Entry entry;
  entry.group = group;
  // A plain group that also agrees in knockout with its nearest enclosing group has no effect of
  // its own, so its content goes straight into the parent's mapper group. With no enclosing group,
  // as at the start of a walk or of a mask's content, only a non-knockout group passes through.
  const bool plain = r.opa == kOpaque && r.blendmode == Normal && r.maskref == kNoSoftMask &&
                     (r.extfla & kPaintIsolated) == 0;
  if (plain) {
    const bool knockout = (r.extfla & kPaintKnockout) != 0;
    QorDB::Sequence* enclosing = nullptr;
    for (std::size_t i = mEntries.size(); i-- > 0;) {
      if (mEntries[i].group) {
        enclosing = mEntries[i].group;
        break;
      }
    }
    if (enclosing) {
      entry.passThrough =
          knockout ==
          ((Record(mHolder.GetJob(), enclosing->getPaint()).extfla & kPaintKnockout) != 0);
    } else {
      entry.passThrough = !knockout;
    }
  }
  mEntries.push_back(entry);
  return true;
}

void TivaneToGeoMapper::EndVisitGroup(QorDB::Sequence* group) {
  // A group that VisitGroup refused has pushed no entry. Without this test, an end call for it
  // would pop the entry of its parent.
  if (mEntries.size() < 2 || mEntries.back().group != group) return;
  GeoMapper::Input::TGroup* mapperGroup = Current();
  // A pass-through entry shares the mapper group of its parent, so a mask added here would land on
  // the parent. Nothing is lost by leaving it out, because a plain group has no soft mask.
  if (!mEntries.back().passThrough) AddSoftMask(mapperGroup, group->getPaint());
  mEntries.pop_back();
}

// By object, each call makes a new attribute numbered by mCounter, which serves as its z order,
// and the box is taken from the object. By paint, elements with the same paint share one
// attribute, which is widened by the given box.
const GeoMapper::TElementAttribute* TivaneToGeoMapper::AttributeFor(
    QorDB::Object* object, uint16_t paint, const QorSys::tn_rectangle<int>& box) {
  if (mByObject) {
    return mHolder.GetAttributeForObject(object, paint, static_cast<unsigned>(mCounter++));
  }
  return mHolder.GetAttributeForPaint(paint, box);
}

// A mapped paint covers no more than its image, so the outline is first cut to the image's
// bounding box. The cut may yield nothing, a single path or a list of paths; open pieces are left
// out. The cut result belongs to this method and is removed at the end.
void TivaneToGeoMapper::AddOutline(QorDB::Object* path, GeoMapper::Input::TPath& mapperPath) {
  jobstr* job = mHolder.GetJob();
  if (paifla(job, path->getPaint()) != kPaintMapped) {
    AddPathPoints(path, mapperPath);
    return;
  }
  QorDB::Object* clipped = IntersectWithImageBoundingBox(job, path);
  if (!clipped) return;
  clipped->setPaint(0, true);
  if (clipped->isPath()) {
    if (!IsOpen(clipped)) AddPathPoints(clipped, mapperPath);
  } else if (clipped->isList()) {
    QorDB::ListScan scan(clipped->asList(), QorDB::kPropPath, QorDB::kPropDeleted, 0, 0, 0);
    while (QorDB::Object* child = scan.next()) {
      if (!IsOpen(child)) AddPathPoints(child, mapperPath);
    }
  }
  QorDB::objrem(clipped);
}

void TivaneToGeoMapper::AddObject(QorDB::Object* object) {
  const uint16_t paint = object->getPaint();
  // Patterns branch off before CanAddObject, so the filters judge the expanded cells by their own
  // paints and not the pattern object.
  if (paifla(mHolder.GetJob(), paint) == kPaintPattern) {
    AddPattern(object);
    return;
  }
  if (!CanAddObject(object, paint)) return;
  if (IsOpen(object)) return;
  const GeoMapper::TElementAttribute* attribute =
      AttributeFor(object, paint, object->getBoundingBox());
  GeoMapper::Input::TPath* path = mHolder.GetStack().NewPath();
  GeoMapper::Input::TElement* element = Current()->CreateElement(path, attribute, true);
  if (object->isPath()) {
    AddOutline(object, *path);
  } else if (object->isList()) {
    QorDB::ListScan scan(object->asList(), QorDB::kPropPath, QorDB::kPropDeleted, 0, 0, 0);
    while (QorDB::Object* child = scan.next()) {
      if (!IsOpen(child)) AddOutline(child, *path);
    }
  }
  // All outlines of a compound go into one path, so under the even-odd rule a contour inside
  // another one cuts a hole.
  path->SetWindingRule(GeoMapper::kWindingEvenOdd);
  path->End();
  AddSoftMask(element, paint);
}

bool TivaneToGeoMapper::VisitCompound(QorDB::Sequence* compound) {
  // AddObject has already gathered the child paths into one element. Visiting them one by one as
  // well would add them twice and lose the holes.
  AddObject(compound);
  return false;
}

bool TivaneToGeoMapper::VisitPath(QorDB::Path* path) {
  AddObject(path);
  return false;
}

void TivaneToGeoMapper::AddSoftMask(GeoMapper::Input::TGraphicsObject* target, uint16_t paint) {
  jobstr* job = mHolder.GetJob();
  const uint16_t mask = Record(job, paint).maskref;
  if (mask == kNoSoftMask || !target) return;
  const pattyp* pattern = patpoi(job, mask);
  // A mask whose content uses the same mask again is not walked a second
  // time: the walk would never end.
  if (mMasksInWalk.count(mask) != 0) return;
  // The mask is attached even if its pattern has no objects, so the target still counts as masked,
  // by an empty mask.
  GeoMapper::Input::TGroup* group = target->NewSoftMask(mHolder.GetAttributeForSoftMask(paint));
  if (!pattern || !pattern->objs) return;
  // The selection filter is dropped for mask content, since the mask applies in full whether or
  // not its own objects are selected. Zero layer flags turn off the layer filter in the same way.
  TivaneToGeoMapper nested(group, mHolder, (GetObjectMask() | mOwnCheck) & ~QorDB::kPropSelected,
                           (GetObjectWanted() | mOwnWanted) & ~QorDB::kPropSelected, 0, 0);
  if (mHasClipBox) nested.SetClipBox(mClipBox);
  nested.mByObject = mByObject;
  nested.mIgnoreVarnish = mIgnoreVarnish;
  // The counter goes into the nested walk and comes back afterwards, so z orders stay distinct
  // across mask content and the objects that follow.
  nested.mCounter = mCounter;
  // The set is copied, not shared, so a mask is blocked only inside its own content. If mask 5
  // holds an object with mask 7, whose content uses 5 again, that inner use is skipped, while a
  // later sibling may still use mask 5.
  nested.mMasksInWalk = mMasksInWalk;
  nested.mMasksInWalk.insert(mask);
  QorDB::AcceptVisitor(nested, pattern->objs);
  mCounter = nested.mCounter;
}

// The expansion works on a duplicate in a group of its own, which leaves the page object as it
// was. The cells are then sent back through this same visitor.
void TivaneToGeoMapper::AddPattern(QorDB::Object* object) {
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::objins(group, QorDB::objdupEverything(object));
  TivaneLib::ExpandPattern(mHolder.GetJob(), group);
  // The expansion replaces the duplicate by the pattern's cells; what is
  // left of it goes.
  QorDB::ListScan scan(group, 0);
  std::vector<QorDB::Object*> leftovers;
  while (QorDB::Object* child = scan.next()) {
    if (paifla(mHolder.GetJob(), child->getPaint()) == kPaintPattern) leftovers.push_back(child);
  }
  // A leftover that still has a pattern paint would lead straight back into this method and
  // recurse without end. The leftovers are collected first so that the scan does not run over a
  // list that is being changed.
  for (QorDB::Object* child : leftovers) QorDB::objrem(child);
  mHolder.AddTemporaryObject(group);
  QorDB::ListScan members(group, 0);
  std::vector<QorDB::Object*> children;
  while (QorDB::Object* child = members.next()) children.push_back(child);
  // The members are visited singly and not through their group, so the temporary group gets no
  // entry on the stack.
  for (QorDB::Object* child : children) QorDB::AcceptVisitor(*this, child);
}

bool TivaneToGeoMapper::VisitText(QorDB::Text* text) {
  jobstr* job = mHolder.GetJob();
  QorDB::List* parent = text->getParent();
  QorDB::Object* owner = text;
  // Text inside a container is attributed to the container, so its parts lead back to the same
  // object.
  if (parent && parent->hasProperties(kTextContainer, true)) owner = parent;
  QorDB::Sequence* outlines = texhivecget(job, text, true);
  if (!outlines) return false;
  QorDB::ListScan scan(outlines, QorDB::kPropPath | QorDB::kPropCompound, QorDB::kPropDeleted, 0, 0,
                       0);
  GeoMapper::Input::TPath* path = nullptr;
  GeoMapper::Input::TElement* element = nullptr;
  uint16_t pathPaint = 0;
  QorSys::tn_rectangle<int> pathBox{};
  // Clearing path makes a second call harmless and tells the loop to start a new element. The mask
  // is added with pathPaint, the paint of the finished run and not of the outline that ended it.
  auto close = [&] {
    if (!path) return;
    path->SetWindingRule(GeoMapper::kWindingEvenOdd);
    path->End();
    AddSoftMask(element, pathPaint);
    path = nullptr;
  };
  while (QorDB::Object* outline = scan.next()) {
    const uint16_t paint = outline->getPaint();
    if (IsOpen(outline) || paiisalltra(job, paint, true)) continue;
    const QorSys::tn_rectangle<int> box = outline->getBoundingBox();
    // Outlines of one paint share an element only while their boxes stay apart, because under the
    // even-odd rule overlapping shapes would knock holes into each other. With extents 0..10 and
    // 12..20 the run's box is 0..20; an outline at 18..30 overlaps it and starts a new path.
    if (path && (paint != pathPaint || Overlap(box, pathBox))) close();
    if (!path) {
      path = mHolder.GetStack().NewPath();
      element = Current()->CreateElement(path, AttributeFor(owner, paint, box), true);
      pathPaint = paint;
      pathBox = box;
    } else {
      Grow(pathBox, box);
    }
    if (outline->isPath()) {
      AddPathPoints(outline, *path);
    } else if (outline->isList()) {
      QorDB::ListScan children(outline->asList(), QorDB::kPropPath, QorDB::kPropDeleted, 0, 0, 0);
      while (QorDB::Object* child = children.next()) {
        if (!IsOpen(child)) AddPathPoints(child, *path);
      }
    }
  }
  // The loop closes a run only when another outline forces it, so the last one has to be closed
  // here.
  close();
  return false;
}

// ---- Walking a region's components ----

AttributeVisitor::~AttributeVisitor() = default;
// The defaults descend everywhere and do nothing else. An end method is called only if its visit
// method returned true.
bool AttributeVisitor::VisitGroupAttribute(const GroupAttribute*, const SoftMaskAttribute*) {
  return true;
}
void AttributeVisitor::EndVisitGroupAttribute(const GroupAttribute*, const SoftMaskAttribute*) {}
bool AttributeVisitor::VisitObjectAttribute(const ObjectAttribute*, const SoftMaskAttribute*) {
  return true;
}
void AttributeVisitor::EndVisitObjectAttribute(const ObjectAttribute*, const SoftMaskAttribute*) {}
bool AttributeVisitor::VisitSoftMaskAttribute(const SoftMaskAttribute*) { return true; }
void AttributeVisitor::EndVisitSoftMaskAttribute(const SoftMaskAttribute*) {}
void AttributeVisitor::AcceptTrap(const GeoMapper::TGraphicsComponent*) {}

void AttributeVisitor::Accept(GeoMapper::TFill::TGraphicsComponentIterator iterator) {
  while (const GeoMapper::TGraphicsComponent* component = iterator.Next()) {
    AcceptComponent(*component);
  }
}

// Only the first soft mask with a usable attribute is walked. It is returned even when
// VisitSoftMaskAttribute declines its content, so the caller still learns that the component is
// masked.
const SoftMaskAttribute* AttributeVisitor::AcceptForSoftMask(
    const GeoMapper::TGraphicsComponent& component) {
  for (const GeoMapper::TGraphicsComponent* mask : component.GetMaskComponents()) {
    if (mask->GetKind() != GeoMapper::TGraphicsComponent::kSoftMask) continue;
    const auto* attribute = dynamic_cast<const SoftMaskAttribute*>(mask->GetAttribute());
    if (!attribute) continue;
    if (VisitSoftMaskAttribute(attribute)) {
      Accept(GeoMapper::TFill::TGraphicsComponentIterator(*mask));
      EndVisitSoftMaskAttribute(attribute);
    }
    return attribute;
  }
  return nullptr;
}

void AttributeVisitor::AcceptComponent(const GeoMapper::TGraphicsComponent& component) {
  const SoftMaskAttribute* mask = AcceptForSoftMask(component);
  if (component.GetKind() == GeoMapper::TGraphicsComponent::kGroup) {
    const auto* group = dynamic_cast<const GroupAttribute*>(component.GetAttribute());
    // A group without our attribute is looked through: its children are visited as if they stood
    // directly in the parent.
    if (!group) {
      Accept(GeoMapper::TFill::TGraphicsComponentIterator(component));
    } else if (VisitGroupAttribute(group, mask)) {
      Accept(GeoMapper::TFill::TGraphicsComponentIterator(component));
      EndVisitGroupAttribute(group, mask);
    }
  } else if (component.GetKind() == GeoMapper::TGraphicsComponent::kElement) {
    const auto* object = dynamic_cast<const ObjectAttribute*>(component.GetAttribute());
    if (!object) {
      AcceptTrap(&component);
    } else if (VisitObjectAttribute(object, mask)) {
      EndVisitObjectAttribute(object, mask);
    }
  }
}

// ---- Paint stacks ----

PaintStackCreator::PaintStackCreator(QorPaintStack& stack, std::shared_ptr<CM::Engine> engine)
    : mTargets{&stack}, mEngine(std::move(engine)) {}

PaintStackCreator::~PaintStackCreator() = default;

void PaintStackCreator::AddPaintToStack(jobstr* job, uint16_t paint) {
  const paityp& r = Record(job, paint);
  CM::PaintConverter* converter = nullptr;
  if (mEngine && mEngine->GetConverterImpl() && r.fla >= 0 && r.fla < 8) {
    converter = mEngine->GetConverterImpl()->GetPaintConverter(r.fla);
  }
  if (converter && converter->ChangesPaint(job, r)) {
    // A paint the colour engine changes is kept apart from its backdrop in
    // an isolated, opaque group of its own.
    const uint16_t wrapper =
        painewEmpty(job, kPaintIsolated, kOpaque, kCompatibleNormal, kNoSoftMask);
    GetStack().BeginBlendGroup(QorPaint(job, wrapper));
    GetStack().AddPaint(QorPaint(job, paint));
    GetStack().EndBlendGroup();
  } else {
    GetStack().AddPaint(QorPaint(job, paint));
  }
}

bool PaintStackCreator::VisitGroupAttribute(const GroupAttribute* group,
                                            const SoftMaskAttribute* mask) {
  jobstr* job = group->GetJob();
  if (mask) GetStack().BeginOpacityMask();
  GetStack().BeginBlendGroup(QorPaint(job, group->GetPaintIndex()).ClearOpacityMask());
  return true;
}

void PaintStackCreator::EndVisitGroupAttribute(const GroupAttribute*,
                                               const SoftMaskAttribute* mask) {
  GetStack().EndBlendGroup();
  if (mask) {
    auto found = mMaskStacks.find(mask);
    if (found != mMaskStacks.end() && found->second) {
      GetStack().EndOpacityMask(*found->second);
    } else {
      GetStack().EndOpacityMask(QorPaintStack(GetStack().GetJob(), GetStack().GetCacheObject()));
    }
  }
}

bool PaintStackCreator::VisitObjectAttribute(const ObjectAttribute* object,
                                             const SoftMaskAttribute* mask) {
  jobstr* job = object->GetJob();
  const QorPaint paint(job, object->GetPaintIndex());
  if (mask) {
    GetStack().BeginOpacityMask();
    GetStack().BeginBlendGroup(paint.GetTransparency().ClearOpacityMask());
    AddPaintToStack(job, paint.ClearTransparency().GetPaintID());
    GetStack().EndBlendGroup();
    auto found = mMaskStacks.find(mask);
    if (found != mMaskStacks.end() && found->second) {
      GetStack().EndOpacityMask(*found->second);
    } else {
      GetStack().EndOpacityMask(QorPaintStack(GetStack().GetJob(), GetStack().GetCacheObject()));
    }
  } else {
    AddPaintToStack(job, paint.ClearOpacityMask().GetPaintID());
  }
  return true;
}

bool PaintStackCreator::VisitSoftMaskAttribute(const SoftMaskAttribute* mask) {
  auto stack = std::make_shared<QorPaintStack>(GetStack().GetJob(), GetStack().GetCacheObject());
  stack->BeginBlendGroup(QorPaint(mask->GetJob(), mask->GetPaintIndex()).GetTransparency());
  mMaskStacks[mask] = stack;
  mTargets.push_back(stack.get());
  return true;
}

void PaintStackCreator::EndVisitSoftMaskAttribute(const SoftMaskAttribute*) {
  if (mTargets.size() < 2) return;
  GetStack().EndBlendGroup();
  mTargets.pop_back();
}

}  // namespace TivaneGeo
