// Opacity that is really a shape, turned into outlines: the opacity
// channels of mapped pictures and the soft masks of objects whose pixels are
// only fully on or fully off over areas become cuts of the objects, so that
// those objects need no flattening. For a whole tree in place and for one
// object.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/geometry/flattening_need.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <vector>

class jobstr;

namespace TivaneLib {

// Walks a tree (hidden and deleted objects and layers skipped) and replaces
// each group, compound and path whose opacity can be cut by its pieces: the
// pieces are inserted after it and it is removed (undoably). Objects whose
// opacity cannot be cut stay as they are, a fully transparent picture too.
class KERNEL_API VectorizeOpacityVisitor : public TNObjectVisitor {
 public:
  explicit VectorizeOpacityVisitor(jobstr* job);
  ~VectorizeOpacityVisitor() override;

  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;

  // Puts `replacement` in place of `old`; null or `old` itself changes
  // nothing.
  void AddObject(QorDB::Object* old, QorDB::Object* replacement);
  // The objects replaced so far.
  int GetReplacedCount() const { return mReplaced; }

 private:
  // Whether the object was replaced.
  bool Vectorize(QorDB::Object* object);

  jobstr* mJob;
  NeedsFlatten mTest;
  QorDB::Object* mReplacing = nullptr;
  QorDB::Object* mLastPiece = nullptr;
  int mReplaced = 0;
};

// The pieces one object's opacity is cut into, for the host to put in its
// place; the object itself is not changed. Cancelling through the progress
// bar is locked while it lives.
class KERNEL_API VectorizeOpacityForObject {
 public:
  VectorizeOpacityForObject();
  ~VectorizeOpacityForObject();
  VectorizeOpacityForObject(const VectorizeOpacityForObject&) = delete;
  VectorizeOpacityForObject& operator=(const VectorizeOpacityForObject&) = delete;

  void Execute(jobstr* job, QorDB::Object* object);
  void AddObject(QorDB::Object* old, QorDB::Object* replacement);
  bool HasResult() const { return !mResult.empty(); }
  // Appends the pieces (the caller owns them from then on) and forgets them.
  void GetResult(std::vector<QorDB::Object*>& result);

 private:
  std::vector<QorDB::Object*> mResult;
};

}  // namespace TivaneLib
