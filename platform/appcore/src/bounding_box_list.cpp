#include <appcore/bounding_box_list.h>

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

}  // namespace TivaneCore
