// The link between deleted objects and the replacement registries of the
// spatial trees: a registry names objects by pointer, so an object deleted
// for good must leave every registry before its address can be reused.
#pragma once

#include <objectdb/objectdb_fwd.h>

#include <cstddef>

namespace QorDB::detail {

// How many registry entries name some object; 0 in the common case, where
// deleting an object costs one test.
extern std::size_t gReplacementMentions;

// Takes the object out of every replacement registry (see SpatialTree).
void ForgetDeletedObject(const Object* object);

inline void ForgetDeletedObjectIfMentioned(const Object* object) {
  if (gReplacementMentions != 0) ForgetDeletedObject(object);
}

}  // namespace QorDB::detail
