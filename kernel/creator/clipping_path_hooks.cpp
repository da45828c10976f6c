
/*
 * Takes the clipping path mark off an object or the members the visitor reaches, and calls filmod
 * even if none was found.
 */
#include <kernel/creator/clipping_path.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/transform_hooks_services.h>
#include <kernel/job/file_state.h>

#include <objectdb/objectdb.h>

void DropClippingPathCreator(jobstr* job, QorDB::Object* object) {
  if (!object) return;
  TivaneLib::VisitorGetClippingPathObject visitor(
      job, TivaneLib::VisitorGetClippingPathObject::kRemoveMark);
  QorDB::AcceptVisitor(visitor, object);
  filmod(job, 0, false);
}
