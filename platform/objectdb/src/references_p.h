// References held on objects (objrefinc / seqdel): a table of the objects
// that others keep alive, with whether their owner already let them go.
#pragma once

#include <objectdb/object.h>

#include <unordered_map>

namespace QorDB::detail {

struct ObjectReferences {
  int count = 0;
  bool released = false;  // taken out by objrem or a list's deletion
};

inline std::unordered_map<Object*, ObjectReferences>& References() {
  static std::unordered_map<Object*, ObjectReferences> table;
  return table;
}

// True when the (detached) object has references: it is then kept until
// its last reference goes.
inline bool KeepIfReferenced(Object* object) {
  auto& table = References();
  const auto found = table.find(object);
  if (found == table.end()) return false;
  found->second.released = true;
  return true;
}

// An object deleted by other means is forgotten, so a later release does not
// reach freed memory.
inline void ForgetReferences(Object* object) {
  auto& table = References();
  if (!table.empty()) table.erase(object);
}

}  // namespace QorDB::detail
