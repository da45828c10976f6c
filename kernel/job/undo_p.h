// Internals of the undo history shared by its sources and tests.
#pragma once

#include <kernel/job/undo.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace QorDB {
class List;
class Object;
class SpatialTree;
}  // namespace QorDB

// Which objects carry which undo level, for the levels that steps of the
// history can still undo or redo. Undo and redo then touch only the objects
// of their levels instead of walking the whole artwork. The index is valid
// only for the tree it was built from and only as long as the structure of
// the artwork did not change since (QorDB::structureGeneration); otherwise it
// is built again by one walk over the artwork.
struct UndoRedoOperations::LevelIndex {
  const QorDB::SpatialTree* tree = nullptr;
  uint64_t generation = 0;
  bool valid = false;
  int lowLevel = 0;  // levels below are not indexed
  std::unordered_map<int, std::vector<QorDB::Object*>> created;
  std::unordered_map<int, std::vector<QorDB::Object*>> deleted;

  void Invalidate() {
    valid = false;
    created.clear();
    deleted.clear();
  }
};

struct UndoAccess {
  // The index of the history, built first when it is not valid for the
  // tree or does not reach down to `lowLevel`.
  static UndoRedoOperations::LevelIndex& Index(UndoRedoOperations& history,
                                               QorDB::SpatialTree* tree, int lowLevel);
  // The settling pass changed stamps: the index is built again when next
  // needed.
  static void InvalidateIndex(UndoRedoOperations& history);
  static int LowestStepLevel(const UndoRedoOperations& history);
};

namespace TivaneLib::Undo {

// The settling pass over `list` with the current level `a`, the redo level
// `b` and the bottom `c`; returns the number of members that remain (empty
// layers not counted).
int SettleLevels(QorDB::List* list, int a, int b, int c);

// Object kinds the undo walks visit: lists, paths and texts.
inline constexpr uint32_t kUndoWalkKinds = 42;

}  // namespace TivaneLib::Undo
