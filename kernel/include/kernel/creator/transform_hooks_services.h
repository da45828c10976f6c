// What the transformation of objects needs of the CAD link and of the
// clipping-path creator.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

namespace TivaneLib {

// Keeps the job's CAD data in step with one transformation: opened before
// the objects are walked and closed after; nested walks share the outermost
// one.
class CADTransformationHandler {
 public:
  // The matrix (a, b, c, d) and offsets act on a point (v, h) as
  // v' = a v + b h + vOffset, h' = c v + d h + hOffset.
  CADTransformationHandler(jobstr* job, double a, double b, double c, double d, int hOffset,
                           int vOffset);
  ~CADTransformationHandler();
  CADTransformationHandler(const CADTransformationHandler&) = delete;
  CADTransformationHandler& operator=(const CADTransformationHandler&) = delete;

 private:
  friend class CADTransformationGuard;
  static int sGuards;
  jobstr* mJob = nullptr;
  bool mActive = false;
  int mDx = 0;
  int mDy = 0;
  int mAngle = 0;
  int mMirror = 0;
  int mKind = 2;
};

// While one exists, transformation handlers do nothing.
class CADTransformationGuard {
 public:
  CADTransformationGuard();
  ~CADTransformationGuard();
  CADTransformationGuard(const CADTransformationGuard&) = delete;
  CADTransformationGuard& operator=(const CADTransformationGuard&) = delete;
};

}  // namespace TivaneLib

// Takes the clipping-path creator off an object that stays behind a
// transformed copy (and off the members of an unmarked group), so the job
// keeps a single clipping path; marks the job modified.
void DropClippingPathCreator(jobstr* job, QorDB::Object* object);
