// The edit history of a job: one entry per edit, in order, with the kind of
// edit (a history id), an optional description and the areas that changed.
// The document-certification service reads and empties it.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/bounding_box_list.h>

#include <string>
#include <string_view>
#include <vector>

namespace QorSys {
class fil;
}

namespace TivaneCore {

// The kind of an edit: the id of an edit-history entry and of an undo step.
// The operations name their own values; these few are shared.
using HISTORY_ID = int;
inline constexpr HISTORY_ID kHistoryImport = 0;
inline constexpr HISTORY_ID kHistoryLayers = 16;
// Not undoable: a processing scope with this id adds no undo step.
inline constexpr HISTORY_ID kHistoryNotUndoable = 11111;

class TIVANECORE_API EditHistoryEntry {
 public:
  EditHistoryEntry(int id, std::string description, BoundingBoxList boxes);

  int GetID() const { return mID; }
  // UTF-8; empty when the entry was added without a text.
  const std::string& GetDescription() const { return mDescription; }
  const std::vector<QorSys::tn_rectangle<int>>& GetBBoxes() const { return mBoxes.GetBoxes(); }
  const BoundingBoxList& GetBoundingBoxList() const { return mBoxes; }

 private:
  int mID;
  std::string mDescription;
  BoundingBoxList mBoxes;
};

class TIVANECORE_API EditHistoryList {
 public:
  EditHistoryList();
  EditHistoryList(const EditHistoryList&) = delete;
  EditHistoryList& operator=(const EditHistoryList&) = delete;
  virtual ~EditHistoryList();

  // An entry without text and without changed areas.
  void AddEntry(int id);
  // An entry with the changed areas of `boxes` (copied; null: none).
  void AddEntry(int id, const BoundingBoxList& boxes);
  void AddEntry(int id, const BoundingBoxList* boxes);
  // An entry with a UTF-8 description.
  void AddEntry(int id, std::string_view description, const BoundingBoxList* boxes = nullptr);

  // Writes the entries (big-endian): their count, then per entry its id,
  // the byte length and UTF-8 bytes of its description, its area count and
  // each area as top, left, bottom, right relative to (top, left).
  void Write(QorSys::fil* file, int top, int left) const;
  // Replaces the entries with those written by `Write`, areas moved back by
  // (top, left). Reads nothing at or past `end` (a file position): a count
  // or length the bytes before `end` cannot hold ends the list there.
  // False when the list was cut short.
  bool Read(QorSys::fil* file, int top, int left, long end);

  int NumEntries() const;
  // The entry at `index` (0 is the oldest); null when out of range.
  const EditHistoryEntry* GetEntry(int index) const;
  void Clear();

 private:
  std::vector<EditHistoryEntry> mEntries;
};

}  // namespace TivaneCore

// The kernel names these types without their namespace.
using TivaneCore::EditHistoryEntry;
using TivaneCore::EditHistoryList;
using TivaneCore::HISTORY_ID;
