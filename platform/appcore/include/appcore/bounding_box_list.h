// A list of changed areas: the bounding boxes of the objects an edit touched,
// in job units. Edit-history entries keep one.
#pragma once

#include <appcore/appcore_export.h>
#include <syslib/geometry.h>

#include <cstddef>
#include <vector>

namespace QorDB {
class Object;
}

namespace TivaneCore {

class TIVANECORE_API BoundingBoxList {
 public:
  using Rectangle = QorSys::tn_rectangle<int>;

  BoundingBoxList();
  ~BoundingBoxList();
  BoundingBoxList(const BoundingBoxList&);
  BoundingBoxList& operator=(const BoundingBoxList&);
  BoundingBoxList(BoundingBoxList&&) noexcept;
  BoundingBoxList& operator=(BoundingBoxList&&) noexcept;

  // Adds the bounding box of `object`; a null object or one without extent
  // (an empty group) adds nothing.
  void AddObject(const QorDB::Object* object);
  void AddRectangle(const Rectangle& rectangle);

  const std::vector<Rectangle>& GetBoxes() const { return mBoxes; }
  size_t Count() const { return mBoxes.size(); }
  bool IsEmpty() const { return mBoxes.empty(); }
  void Clear() { mBoxes.clear(); }

 private:
  std::vector<Rectangle> mBoxes;
};

}  // namespace TivaneCore

// The kernel names this type without its namespace.
using TivaneCore::BoundingBoxList;
