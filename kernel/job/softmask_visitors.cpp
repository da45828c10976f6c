#include <kernel/job/softmask_visitors.h>

#include "kernel/paint/paint_walk_p.h"

#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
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
  return paint < 0 ? kNoSoftMask : paintGetMaskref(job, static_cast<uint16_t>(paint));
}

bool NamesMask(uint16_t mask) { return mask < kNoPattern; }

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
  if (mask.objs) QorDB::AcceptVisitor(*this, mask.objs);
}

void SoftmaskObjectsVisitor::WalkMask(uint16_t mask) {
  if (!NamesMask(mask)) return;
  const pattyp* record = patpoi(mJob, mask);
  if (!record) return;
  PatternWalkGuard guard(mJob, mask);
  if (!guard.Entered()) return;  // the mask names itself: nothing more from it
  VisitSoftMask(*record);
}

bool SoftmaskObjectsVisitor::VisitObject(QorDB::Object* object) {
  if (!mGoOn) return false;
  ObjectOperations(object);
  WalkMask(MaskOfPaint(mJob, object->getPaint()));
  return true;
}

bool SoftmaskObjectsVisitor::VisitCompound(QorDB::Sequence* compound) {
  VisitObject(compound);
  return false;
}

bool SoftmaskObjectsVisitor::VisitText(QorDB::Text* text) {
  if (!mGoOn) return false;
  ObjectOperations(text);
  texsca scan(text);
  for (int code = scan.getNextPaintCode(); code >= 0; code = scan.getNextPaintCode()) {
    WalkMask(MaskOfPaint(mJob, code));
  }
  return false;
}

SoftmaskVisitor::SoftmaskVisitor(jobstr* job, int objMask, int objWanted,
                                 SoftmaskObjectsVisitor* child, int groupMask, int groupWanted)
    : TNObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                      static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job),
      mChild(child) {}

SoftmaskVisitor::~SoftmaskVisitor() = default;

void SoftmaskVisitor::VisitMaskOf(QorDB::Object* owner, uint16_t mask) {
  if (!NamesMask(mask)) return;
  const pattyp* record = patpoi(mJob, mask);
  if (!record) return;
  PatternWalkGuard guard(mJob, mask);
  if (!guard.Entered()) return;
  VisitSoftMask(owner, *record);
}

void SoftmaskVisitor::VisitSoftMask(QorDB::Object* owner, const pattyp& mask) {
  if (!mask.objs) return;
  if (mChild) {
    mChild->SetOwnerObject(owner);
    QorDB::AcceptVisitor(*mChild, mask.objs);
    mGoOn = mChild->GoOn();
    return;
  }
  ++mMaskDepth;
  QorDB::AcceptVisitor(*this, mask.objs);
  --mMaskDepth;
}

bool SoftmaskVisitor::VisitObject(QorDB::Object* object) {
  if (!mGoOn) return false;
  ObjectOperations(object);
  VisitMaskOf(object, MaskOfPaint(mJob, object->getPaint()));
  return true;
}

bool SoftmaskVisitor::VisitCompound(QorDB::Sequence* compound) {
  VisitObject(compound);
  return false;
}

bool SoftmaskVisitor::VisitText(QorDB::Text* text) {
  if (!mGoOn) return false;
  ObjectOperations(text);
  texsca scan(text);
  for (int code = scan.getNextPaintCode(); code >= 0; code = scan.getNextPaintCode()) {
    VisitMaskOf(text, MaskOfPaint(mJob, code));
  }
  return false;
}

VisitorResetTempFlags::VisitorResetTempFlags(jobstr* job, int objMask, int objWanted,
                                             int groupMask, int groupWanted)
    : SoftmaskVisitor(job, objMask, objWanted, nullptr, groupMask, groupWanted) {}

void VisitorResetTempFlags::ObjectOperations(QorDB::Object* object) {
  object->setProperties(kTempMark, false);
}
