#include "kernel/parameters/parameter_key_index_p.h"

#include <kernel/parameters/parameters.h>

#include <syslib/text.h>

namespace TivaneLib::Parameters {

UserKeyIndex::UserKeyIndex(const partyp* group) : mGroup(group) { IndexNewChildren(); }

void UserKeyIndex::IndexNewChildren() {
  if (!mGroup) return;
  const size_t count = static_cast<size_t>(mGroup->GetChildCount());
  for (; mIndexed < count; ++mIndexed) {
    const int index = static_cast<int>(mIndexed);
    // utf8FoldCase gives equal forms exactly for keys that
    // utf8CompareNoCase finds equal, the match FindParameter makes.
    mChildrenByKey[QorSys::utf8FoldCase(mGroup->GetChild(index)->GetKey())].push_back(index);
  }
}

int UserKeyIndex::Find(std::string_view key) {
  IndexNewChildren();
  const auto found = mChildrenByKey.find(QorSys::utf8FoldCase(key));
  if (found == mChildrenByKey.end()) return 0;
  for (const int index : found->second) {
    const partyp* child = mGroup->GetChild(index);
    if (!child || child->deleted) continue;
    // The first live match decides, as in FindParameter; a match at index 0
    // so gives 0 (not found) even when a later child matches too.
    return index;
  }
  return 0;
}

}  // namespace TivaneLib::Parameters
