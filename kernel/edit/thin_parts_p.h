// The objects a thin-part result owns, shared by the copies of the result and
// freed once with the last of them; used by the search and the fixes.
#pragma once

#include <kernel/edit/thin_parts.h>

#include <objectdb/objectdb.h>

namespace TivaneLib {

struct ThinPartObject::Owned {
  QorDB::Object* suggestedFix = nullptr;
  QorDB::Object* centerLine = nullptr;
  QorDB::Object* requested = nullptr;
  ~Owned() {
    QorDB::objrem(suggestedFix);
    QorDB::objrem(centerLine);
    QorDB::objrem(requested);
  }
};

}  // namespace TivaneLib
