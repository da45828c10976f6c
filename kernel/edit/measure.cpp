// Bounding boxes of the objects of a list.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"

#include <objectdb/objectdb.h>

#include <algorithm>
#include <cstdint>

namespace {

// The scan arguments: kinds (paths and texts) and the two mask/target pairs
// that the object database tests.
constexpr uint32_t kMeasuredKinds = 40;
constexpr uint32_t kNotDeletedOrHidden = 0x820000;
constexpr uint32_t kNotDeleted = 0x20000;
constexpr uint32_t kSelectionMask = 0x30000;
constexpr uint32_t kSelected = 0x10000;
constexpr uint32_t kSelectionListMask = 0x8020000;
constexpr uint32_t kVisibleSelectionMask = 0x830000;
constexpr uint32_t kVisibleSelectionListMask = 0x8820000;

// Widens `r`, starting inverted, by the box of every object the scan
// returns; true when at least one object was measured. Objects without any
// extent have no box to add.
bool Measure(QorDB::List* list, QorSys::tn_rectangle<int>& r, uint32_t kinds, uint32_t m1,
             uint32_t t1, uint32_t m2, uint32_t t2) {
  r = {INT32_MAX, INT32_MAX, INT32_MIN + 1, INT32_MIN + 1};
  bool found = false;
  QorDB::ListScan scan(list, kinds, m1, t1, m2, t2);
  while (QorDB::Object* object = scan.nexgro()) {
    if (!object->hasBoundingBox()) continue;
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    r.top = std::min(r.top, box.top);
    r.left = std::min(r.left, box.left);
    r.bottom = std::max(r.bottom, box.bottom);
    r.right = std::max(r.right, box.right);
    found = true;
  }
  return found;
}

// An inverted rectangle becomes the centre point, which stands for "empty".
void Normalize(QorSys::tn_rectangle<int>& r) {
  if (r.top > r.bottom || r.right < r.left) r = TivaneLib::Boxes::kCentrePoint;
}

}  // namespace

void measureallgen(QorDB::List* list, QorSys::tn_rectangle<int>& r, uint32_t kinds, uint32_t m1,
                   uint32_t t1, uint32_t m2, uint32_t t2) {
  Measure(list, r, kinds, m1, t1, m2, t2);
}

void measureallgen(QorDB::List* list, QorSys::tn_rectangle<int>& r) {
  Measure(list, r, kMeasuredKinds, kNotDeletedOrHidden, 0, kNotDeleted, 0);
}

void measureall(QorDB::List* list, QorSys::tn_rectangle<int>& r) {
  Measure(list, r, kMeasuredKinds, kNotDeletedOrHidden, 0, kNotDeleted, 0);
  Normalize(r);
}

void measureallvis(QorDB::List* list, QorSys::tn_rectangle<int>& r) {
  Measure(list, r, kMeasuredKinds, kNotDeletedOrHidden, 0, kNotDeletedOrHidden, 0);
  Normalize(r);
}

int selmea(QorDB::List* list, QorSys::tn_rectangle<int>& r) {
  return Measure(list, r, kMeasuredKinds, kSelectionMask, kSelected, kSelectionListMask, 0) ? 0
                                                                                            : -1;
}

int getBoxOfVisibleSelections(QorDB::List* list, QorSys::tn_rectangle<int>& r) {
  return Measure(list, r, kMeasuredKinds, kVisibleSelectionMask, kSelected,
                 kVisibleSelectionListMask, 0)
             ? 0
             : -1;
}
