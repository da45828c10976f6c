/*
 * Keeps one list of objects per undo level, where an empty list is stored as no entry, so
 * GetObjects gives the same answer for both.
 */
#include <appcore/collection.h>

namespace TivaneCore {

CollectionObject::~CollectionObject() = default;
CollectionCreationInfo::~CollectionCreationInfo() = default;

Collection::Collection() = default;
Collection::~Collection() = default;

void Collection::SetObjects(int undoLevel, ObjectList objects) {
  if (objects.empty())
    mObjects.erase(undoLevel);
  else
    mObjects[undoLevel] = std::move(objects);
}

Collection::ObjectList Collection::GetObjects(int undoLevel) const {
  const auto it = mObjects.find(undoLevel);
  return it == mObjects.end() ? ObjectList() : it->second;
}

void Collection::DropAbove(int undoLevel) {
  // The given level itself stays: with levels 2, 3 and 5, DropAbove(3) removes only 5.
  mObjects.erase(mObjects.upper_bound(undoLevel), mObjects.end());
}

void Collection::Clear() {
  mObjects.clear();
  mInfo.reset();
}

}  // namespace TivaneCore
