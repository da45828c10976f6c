#include "kernel/edit/text_transform_pending_p.h"

#include <objectdb/objectdb.h>

QorDB::Object* texlintra(jobstr*, QorDB::Object* text, int, int, int, int, double, double, double,
                         double, const TransformOptions&) {
  // Pending: texts are laid out anew through the text interface once the
  // text objects exist; until then the copy is an untransformed duplicate.
  if (!text || !text->isText()) return nullptr;
  return QorDB::objdup(text);
}
