/*
 * Marks one object of a job as its clipping path by a creator attached to it, and finds that
 * object again. The visitor tests compounds, groups and paths, and its mode decides whether a
 * match is also selected or loses its mark. PrepareClippingPathCopy uses the removing mode to
 * clear the destination before another marked object arrives.
 */
#include <kernel/creator/clipping_path.h>

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>

#include <objectdb/objectdb.h>

namespace TivaneLib {

ClippingPathCreator::ClippingPathCreator(jobstr* job) : Creator(job, kCreatorClippingPath) {}

ClippingPathCreator::ClippingPathCreator(const ClippingPathCreator& other) : Creator(other) {
  SetFileIndex(0);
}

ClippingPathCreator& ClippingPathCreator::operator=(const ClippingPathCreator& other) = default;

ClippingPathCreator::~ClippingPathCreator() = default;

void ClippingPathCreator::Register() { QorDB::registerCreator(new ClippingPathCreator(nullptr)); }

VisitorGetClippingPathObject::VisitorGetClippingPathObject(jobstr* job, int mode)
    : TNObjectVisitor(0x820000, 0, 0x8820000, 0), mMode(mode), mJob(job) {}

bool VisitorGetClippingPathObject::Check(QorDB::Object* object) {
  if (!QorDB::getMatchingObjectCreator(object, kCreatorClippingPath, kCreatorMaskExact))
    return false;
  if (mMode == kSelect) {
    QorDB::select(object, true);
  } else if (mMode == kRemoveMark) {
    QorDB::deleteObjectCreator(object);
    if (mJob) filmod(mJob, 0, false);
  }
  mFound = object;
  return true;
}

bool VisitorGetClippingPathObject::VisitCompound(QorDB::Sequence* compound) {
  Check(compound);
  return false;
}

// A group without the mark is entered; once a group matches, its members are passed over.
bool VisitorGetClippingPathObject::VisitGroup(QorDB::Sequence* group) { return !Check(group); }

bool VisitorGetClippingPathObject::VisitPath(QorDB::Path* path) {
  Check(path);
  return false;
}

void PrepareClippingPathCopy(jobstr* destination, const QorDB::Object* source) {
  QorDB::SpatialTree* tree = jobGetSpahan(destination);
  // A source without the mark leaves the destination's own clipping path alone.
  if (!tree || !QorDB::getMatchingObjectCreator(source, kCreatorClippingPath, kCreatorMaskSubModule))
    return;
  VisitorGetClippingPathObject visitor(destination, VisitorGetClippingPathObject::kRemoveMark);
  QorDB::AcceptVisitor(visitor, tree);
}

}  // namespace TivaneLib
