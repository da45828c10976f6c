#include "kernel/creator/transform_hooks_pending_p.h"

#include <kernel/creator/creator.h>
#include <kernel/job/file_state.h>

#include <objectdb/objectdb.h>

namespace TivaneLib {

// Pending: the CAD lines follow the transformation once the CAD link
// creators exist; until then the scope does nothing.
CADTransformationHandler::CADTransformationHandler(jobstr*, double, double, double, double, int,
                                                   int) {}
CADTransformationHandler::~CADTransformationHandler() = default;

}  // namespace TivaneLib

namespace {

void DropFrom(QorDB::Object* object) {
  if (QorDB::getMatchingObjectCreator(object, kCreatorClippingPath, kCreatorMaskExact)) {
    QorDB::deleteObjectCreator(object);
  }
  if (!object->hasProperties(QorDB::kPropGroup, true) ||
      object->hasProperties(QorDB::kPropTempMark, true)) {
    return;
  }
  for (QorDB::Object* member = object->asList()->getHeader(); member; member = member->getNext()) {
    DropFrom(member);
  }
}

}  // namespace

void DropClippingPathCreator(jobstr* job, QorDB::Object* object) {
  // Pending: the clipping-path visitor of the clipping-path creator takes
  // this over (its mode 2) once that creator exists.
  if (!object) return;
  DropFrom(object);
  filmod(job, 0, false);
}
