/*
 * Walks objects together with the objects inside the soft masks their paints name. A visit runs
 * ObjectOperations on the object first, then looks up the masks of its paints and sends a visitor
 * into each mask's object list, which may lead to further masks. SoftmaskObjectsVisitor and a
 * SoftmaskVisitor without a child walk the masks themselves; with a child, the mask contents go to
 * the child instead. The shared flag mGoOn ends the work: once false, further visits return
 * without doing anything.
 */
#include <kernel/job/softmask_visitors.h>

#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/paint_walk_services.h>
#include <kernel/paint/patterns.h>

#include <appcore/object_controller.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>

namespace {

constexpr uint32_t kTempMark = QorDB::kPropTempMark;

// The soft mask a paint names, kNoPattern and above for none.
uint16_t MaskOfPaint(const jobstr* job, int paint) {
  // Negative paints are sorted out before the cast, which would otherwise turn -1 into 65535 and
  // look up an unrelated entry.
  return paint < 0 ? kNoSoftMask : paintGetMaskref(job, static_cast<uint16_t>(paint));
}

bool NamesMask(uint16_t mask) { return mask < kNoPattern; }

// Calls `walk` with the record of each soft mask the object's paints name
// (every paint code of a text); a mask the walk is already inside (one that
// names itself, directly or through others) adds nothing more.
template <class Walk>
void ForEachMaskOf(const jobstr* job, QorDB::Object* object, Walk walk) {
  auto enter = [&](int paint) {
    const uint16_t mask = MaskOfPaint(job, paint);
    if (!NamesMask(mask)) return;
    const pattyp* record = patpoi(job, mask);
    if (!record) return;
    // The guard lives until this call returns, so it spans the whole nested walk. That is what
    // stops a mask that names itself from recursing without end.
    PatternWalkGuard guard(job, mask);
    if (guard.Entered()) walk(*record);
  };
  if (QorDB::Text* text = object->asText()) {
    texsca scan(text);
    // A negative code marks the end of the text's paints; 0 is a valid code and is processed.
    for (int code = scan.getNextPaintCode(); code >= 0; code = scan.getNextPaintCode()) enter(code);
  } else {
    enter(object->getPaint());
  }
}

}  // namespace

bool ReplaceObject(jobstr* job, QorDB::Object* old, QorDB::Object* replacement, int keepSelection,
                   bool keepName) {
  return TivaneCore::ObjectController::Instance().ReplaceObject(jobGetSpahan(job), old, replacement,
                                                                keepSelection, keepName);
}

SoftmaskObjectsVisitor::SoftmaskObjectsVisitor(jobstr* job, int objMask, int objWanted,
                                               int groupMask, int groupWanted)
    : TNObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                      static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job) {}

SoftmaskObjectsVisitor::~SoftmaskObjectsVisitor() = default;

void SoftmaskObjectsVisitor::VisitSoftMask(const pattyp& mask) {
  // The same visitor goes into the mask, so masks named by objects in there are followed too.
  if (mask.objs) QorDB::AcceptVisitor(*this, mask.objs);
}

bool SoftmaskObjectsVisitor::VisitObject(QorDB::Object* object) {
  if (!mGoOn) return false;
  ObjectOperations(object);
  ForEachMaskOf(mJob, object, [this](const pattyp& mask) { VisitSoftMask(mask); });
  return true;
}

bool SoftmaskObjectsVisitor::VisitCompound(QorDB::Sequence* compound) {
  // The compound's own paint is handled like any object's, but the result is false whatever
  // VisitObject returned.
  VisitObject(compound);
  return false;
}

bool SoftmaskObjectsVisitor::VisitText(QorDB::Text* text) {
  if (!mGoOn) return false;
  ObjectOperations(text);
  ForEachMaskOf(mJob, text, [this](const pattyp& mask) { VisitSoftMask(mask); });
  return false;
}

SoftmaskVisitor::SoftmaskVisitor(jobstr* job, int objMask, int objWanted,
                                 SoftmaskObjectsVisitor* child, int groupMask, int groupWanted)
    : TNObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                      static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job),
      mChild(child) {}

SoftmaskVisitor::~SoftmaskVisitor() = default;

void SoftmaskVisitor::VisitSoftMask(QorDB::Object* owner, const pattyp& mask) {
  if (!mask.objs) return;
  if (mChild) {
    // The owner is set before the walk so the child can tell whose mask it is in. It stays the
    // outer object even when the child goes on into nested masks.
    mChild->SetOwnerObject(owner);
    QorDB::AcceptVisitor(*mChild, mask.objs);
    // A stop requested inside the mask thus ends the outer walk as well.
    mGoOn = mChild->GoOn();
    return;
  }
  // Counts how deep the walk is inside masks: 0 for objects outside, 1 in a mask they name, 2 in a
  // mask named from there. The decrement must follow each walk to keep this true.
  ++mMaskDepth;
  QorDB::AcceptVisitor(*this, mask.objs);
  --mMaskDepth;
}

bool SoftmaskVisitor::VisitObject(QorDB::Object* object) {
  if (!mGoOn) return false;
  ObjectOperations(object);
  ForEachMaskOf(mJob, object, [&](const pattyp& mask) { VisitSoftMask(object, mask); });
  return true;
}

bool SoftmaskVisitor::VisitCompound(QorDB::Sequence* compound) {
  VisitObject(compound);
  return false;
}

bool SoftmaskVisitor::VisitText(QorDB::Text* text) {
  if (!mGoOn) return false;
  ObjectOperations(text);
  ForEachMaskOf(mJob, text, [&](const pattyp& mask) { VisitSoftMask(text, mask); });
  return false;
}

// Passes no child, so this visitor enters the masks itself and ObjectOperations also clears the
// mark on the objects inside them.
VisitorResetTempFlags::VisitorResetTempFlags(jobstr* job, int objMask, int objWanted,
                                             int groupMask, int groupWanted)
    : SoftmaskVisitor(job, objMask, objWanted, nullptr, groupMask, groupWanted) {}

void VisitorResetTempFlags::ObjectOperations(QorDB::Object* object) {
  object->setProperties(kTempMark, false);
}
