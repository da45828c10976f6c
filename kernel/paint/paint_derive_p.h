// Deriving the paints of an object tree (single-separation copies of
// patterns and of the artwork).
#pragma once

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>

#include <cstdint>

// Whether a derivation gives the object a new paint: paths and other leaves,
// and compounds, whose members are written without paint and take the
// compound's on reading. Groups (transparency groups included) and layers
// keep theirs.
inline bool PaintIsDerived(const QorDB::Object* object) {
  return !object->isList() || object->hasProperties(QorDB::kPropCompound, true);
}

// Gives every object from `object` down the paint `derive` makes of its own,
// where PaintIsDerived says so.
template <class Derive>
void DeriveTreePaints(QorDB::Object* object, const Derive& derive) {
  if (PaintIsDerived(object)) object->setPaint(derive(object->getPaint()));
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) DeriveTreePaints(m, derive);
  }
}
