// Depth-first walk over the members of a list, at every depth, in list order
// (a list before its members), without recursion: artwork may nest deeply.
#pragma once

#include <objectdb/list.h>
#include <objectdb/object.h>

#include <vector>

namespace TivaneCore {

// What the visitor wants done with the object it was shown.
enum class WalkStep {
  kEnter,  // go on into the object's members (when it is a list)
  kSkip,   // leave out the object's members
};

// Calls `visit(object)` for every object below `list` (not for `list`
// itself). `visit` must not change the lists being walked.
template <class Visit>
void WalkBelow(const QorDB::List* list, Visit&& visit) {
  if (list == nullptr) return;
  std::vector<const QorDB::Object*> resume;  // where to go on after each entered list
  const QorDB::Object* current = list->getHeader();
  while (current != nullptr || !resume.empty()) {
    if (current == nullptr) {
      current = resume.back();
      resume.pop_back();
      continue;
    }
    const WalkStep step = visit(current);
    const QorDB::List* members = current->asList();
    if (step == WalkStep::kEnter && members != nullptr && members->getHeader() != nullptr) {
      resume.push_back(current->getNext());
      current = members->getHeader();
    } else {
      current = current->getNext();
    }
  }
}

}  // namespace TivaneCore
