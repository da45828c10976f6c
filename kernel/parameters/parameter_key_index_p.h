// Key look-up among the user parameters for work that looks up many keys
// (reading a parameter block): the answer of `FindParameter(key, 0)` on the
// user group, found through a hash index of the case-folded keys instead of
// a walk over every child.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class partyp;

namespace TivaneLib::Parameters {

class UserKeyIndex {
 public:
  // Indexes the children of `group` (the user group of a job's tree).
  explicit UserKeyIndex(const partyp* group);

  const partyp* Group() const { return mGroup; }

  // What `mGroup->FindParameter(key, 0)` gives: the index of the first live
  // child whose key equals `key` byte for byte or ignoring case, 0 when
  // there is none, and 0 too when that first child is child 0. Children
  // appended since the last call and children deleted or undeleted since
  // are taken into account; the keys of children already indexed must not
  // change while the index is used.
  int Find(std::string_view key);

 private:
  void IndexNewChildren();

  const partyp* mGroup;
  size_t mIndexed = 0;
  // Folded key to the indexes of the children with that key, ascending.
  std::unordered_map<std::string, std::vector<int>> mChildrenByKey;
};

}  // namespace TivaneLib::Parameters
