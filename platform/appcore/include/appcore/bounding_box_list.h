// A list of changed areas: the bounding boxes of the objects an edit touched,
// in job units. Edit-history entries keep one.
#pragma once

#include <appcore/appcore_export.h>
#include <syslib/geometry.h>

#include <cstddef>
#include <vector>

namespace QorDB {
class List;
class Object;
}  // namespace QorDB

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
  // Adds the boxes of everything below `list` that changed since the undo
  // levels of its artwork were last settled: objects not yet stamped with a
  // creation level (made since) that are not hidden, and objects hidden by an
  // undoable deletion that carry no deletion level yet (deleted since). A
  // changed list adds its own box, not its members'. Objects inside
  // compounds and text sequences count with their unit. Null adds nothing.
  // Returns the number of boxes added.
  size_t AddAllChanged(QorDB::List* list);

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
