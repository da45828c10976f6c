// Internal access to the links and caches of objects, shared by the sources
// of the object database. Not installed, not exported.
#pragma once

#include <objectdb/list.h>
#include <objectdb/object.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QorDB {

struct CreatorSlotState;

namespace detail {
// Whether a creator-change hook is installed (creator.cpp).
bool CreatorChangeHookInstalled();
// Tells the hook that the object's creator slot changed from `before`, when
// it did.
void TellCreatorChange(Object& object, const CreatorSlotState& before);
}  // namespace detail

struct ObjectAccess {
  // Bits of Object::mBoxState.
  static constexpr uint8_t kBoxValid = 1;    // mBox is up to date
  static constexpr uint8_t kBoxPresent = 2;  // the object has an extent

  static List* Parent(const Object& object) { return object.mParent; }
  static uint8_t BoxState(const Object& object) { return object.mBoxState; }
  static const QorSys::tn_rectangle<int>& RawBox(const Object& object) { return object.mBox; }

  // Links a DETACHED object into the list after the anchor (a member of the
  // list, or null for the front). No checks: callers validate first.
  static void LinkAfter(List& list, Object* anchor, Object& object);
  // Takes a linked object out of its list; active walks are told first.
  static void Unlink(Object& object);
  // Clears the links of an object whose list is being deleted with it.
  static void DetachForDeletion(Object& object) {
    object.mParent = nullptr;
    object.mPrevious = nullptr;
    object.mNext = nullptr;
  }
  // Marks the boxes of the list and of every list above it out of date, and
  // the spatial trees among them as needing a new index. Stops at the first
  // list already out of date: everything above it is out of date too.
  static void InvalidateFrom(List* list);
  // Brings the box of a list and of every list below it up to date.
  static void ComputeListBox(const List& list);

  static int& StackReferences(List& list) { return list.mStackReferences; }
  static void ResetLevels(Object& object) {
    object.mCreationLevel = 0;
    object.mDeletionLevel = 0;
  }

  static std::vector<Replacement>& Replacements(SpatialTree& tree) { return tree.mReplacements; }

  // The tree's index, rebuilt first when something below the tree changed.
  static std::shared_ptr<const SpatialIndex> EnsureIndex(SpatialTree& tree);
};

}  // namespace QorDB
