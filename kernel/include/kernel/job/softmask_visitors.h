// Walkers over a job's objects that also walk the objects inside the opacity
// masks (soft masks) of their paints, and the replacement of one object by
// another in a job's object tree.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;
struct pattyp;

// Puts `replacement` where `old` stands in the job's spatial tree (the
// application core's object controller); `old` is taken out, not deleted.
KERNEL_API bool ReplaceObject(jobstr* job, QorDB::Object* old, QorDB::Object* replacement,
                              int keepSelection, bool keepName);

// The walker of the contents of soft masks: every accepted object goes to
// `ObjectOperations`, and the soft masks of the paints met are walked with
// this walker too. A mask that is already being walked (a mask that names
// itself, directly or through others) is not entered again.
class KERNEL_API SoftmaskObjectsVisitor : public TNObjectVisitor {
 public:
  SoftmaskObjectsVisitor(jobstr* job, int objMask, int objWanted, int groupMask, int groupWanted);
  SoftmaskObjectsVisitor(const SoftmaskObjectsVisitor&) = default;
  SoftmaskObjectsVisitor& operator=(const SoftmaskObjectsVisitor&) = default;
  ~SoftmaskObjectsVisitor() override;

  bool VisitObject(QorDB::Object* object) override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitText(QorDB::Text* text) override;
  virtual void ObjectOperations(QorDB::Object* object) = 0;

  bool GoOn() const { return mGoOn; }
  QorDB::Object* GetOwnerObject() const { return mOwner; }
  void SetOwnerObject(QorDB::Object* owner) { mOwner = owner; }
  // Walks the object of a mask with this walker.
  void VisitSoftMask(const pattyp& mask);

 protected:
  void StopWalk() { mGoOn = false; }
  jobstr* mJob = nullptr;
  QorDB::Object* mOwner = nullptr;
  bool mGoOn = true;
};

// The walker of a job's objects: every accepted object goes to
// `ObjectOperations`; the soft masks of their paints are walked with the
// child walker when there is one, else with this walker (the mask depth
// counts how deep).
class KERNEL_API SoftmaskVisitor : public TNObjectVisitor {
 public:
  SoftmaskVisitor(jobstr* job, int objMask, int objWanted, SoftmaskObjectsVisitor* child,
                  int groupMask, int groupWanted);
  SoftmaskVisitor(const SoftmaskVisitor&) = default;
  SoftmaskVisitor& operator=(const SoftmaskVisitor&) = default;
  ~SoftmaskVisitor() override;

  bool VisitObject(QorDB::Object* object) override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitText(QorDB::Text* text) override;
  virtual void VisitSoftMask(QorDB::Object* owner, const pattyp& mask);
  virtual void ObjectOperations(QorDB::Object* object) = 0;

  bool GoOn() const { return mGoOn; }
  int GetMaskDepth() const { return mMaskDepth; }

 protected:
  void StopWalk() { mGoOn = false; }
  jobstr* mJob = nullptr;
  bool mGoOn = true;
  SoftmaskObjectsVisitor* mChild = nullptr;
  int mMaskDepth = 0;
};

// Clears the temporary mark (0x10000000) of every object walked.
class KERNEL_API VisitorResetTempFlags : public SoftmaskVisitor {
 public:
  VisitorResetTempFlags(jobstr* job, int objMask, int objWanted, int groupMask, int groupWanted);
  void ObjectOperations(QorDB::Object* object) override;
};
