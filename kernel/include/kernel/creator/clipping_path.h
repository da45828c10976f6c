// The job's clipping path: one object (group, compound or path) of a job
// carries a creator without data that marks it as the outline clipping the
// artwork; a visitor finds it and can select it or take the mark away.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

namespace TivaneLib {

class KERNEL_API ClippingPathCreator : public Creator {
 public:
  explicit ClippingPathCreator(jobstr* job);
  ClippingPathCreator(const ClippingPathCreator& other);
  ClippingPathCreator& operator=(const ClippingPathCreator& other);
  ~ClippingPathCreator() override;
  // Registers a prototype without a job.
  static void Register();
};

// Finds the marked object of a job: mode 0 finds, 1 also selects it, 2
// takes the mark off (and marks the job modified). The found object is the
// last marked one visited; the walk does not go below a marked object, and
// enters groups but not compounds without the mark.
class KERNEL_API VisitorGetClippingPathObject : public TNObjectVisitor {
 public:
  static constexpr int kFind = 0;
  static constexpr int kSelect = 1;
  static constexpr int kRemoveMark = 2;

  VisitorGetClippingPathObject(jobstr* job, int mode);
  VisitorGetClippingPathObject(const VisitorGetClippingPathObject&) = default;

  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;

  QorDB::Object* GetClippingPath() const { return mFound; }

 private:
  // True when the object carries the mark (and was handled).
  bool Check(QorDB::Object* object);
  QorDB::Object* mFound = nullptr;
  int mMode = kFind;
  jobstr* mJob = nullptr;
};

// Before an object copied with its creators lands in `destination`: when
// the source carries the mark, the destination's own mark goes.
KERNEL_API void PrepareClippingPathCopy(jobstr* destination, const QorDB::Object* source);

}  // namespace TivaneLib
