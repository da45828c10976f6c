/*
 * Collects rectangles of changed areas, given directly, taken from one object or gathered from a
 * whole list. AddAllChanged scans the list, asks ChangedSinceSettled about each object and passes
 * the changed ones to AddObject. Boxes are appended as they come, without merging or removing
 * duplicates.
 */
#include <appcore/bounding_box_list.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>

namespace TivaneCore {

BoundingBoxList::BoundingBoxList() = default;
BoundingBoxList::~BoundingBoxList() = default;
BoundingBoxList::BoundingBoxList(const BoundingBoxList&) = default;
BoundingBoxList& BoundingBoxList::operator=(const BoundingBoxList&) = default;
BoundingBoxList::BoundingBoxList(BoundingBoxList&&) noexcept = default;
BoundingBoxList& BoundingBoxList::operator=(BoundingBoxList&&) noexcept = default;

void BoundingBoxList::AddObject(const QorDB::Object* object) {
  // An object without extent (an empty group, for one) changed no area.
  if (object != nullptr && object->hasBoundingBox()) {
    mBoxes.push_back(object->getBoundingBox());
  }
}

void BoundingBoxList::AddRectangle(const Rectangle& rectangle) { mBoxes.push_back(rectangle); }

namespace {

// Without a creation level an object counts unless it is deleted; with one it counts only when it
// is deleted and has no deletion level yet.
bool ChangedSinceSettled(const QorDB::Object& object) {
  const bool hidden = object.hasProperties(QorDB::kPropDeleted, true);
  if (object.getCreationLevel() == 0) return !hidden;
  return hidden && object.getDeletionLevel() == 0;
}

}  // namespace

size_t BoundingBoxList::AddAllChanged(QorDB::List* list) {
  if (list == nullptr) return 0;
  const size_t before = mBoxes.size();
  constexpr uint32_t kAnyObject = QorDB::kPropList | QorDB::kPropPath | QorDB::kPropText;
  QorDB::ListScan scan(list, kAnyObject);
  while (const QorDB::Object* object = scan.nexgro()) {
    if (!ChangedSinceSettled(*object)) continue;
    // A member of a changed list is covered by the list's box.
    const QorDB::List* parent = object->getParent();
    // The box of the scanned list itself is not added here, nor is a spatial tree relied on to
    // cover its members, so members of either are still added.
    if (parent != nullptr && parent != list && !parent->isSpatialTree() &&
        ChangedSinceSettled(*parent)) {
      continue;
    }
    AddObject(object);
  }
  // Changed objects without a bounding box are not in this count.
  return mBoxes.size() - before;
}

}  // namespace TivaneCore
