// Undo and redo of a job.
//
// Artwork edits are not recorded as copies: every object carries the level at
// which it was created and the level at which it was deleted, and deleting an
// object only hides it (QorDB::kPropDeleted). An undo step covers a range of
// levels; undoing it hides the objects created in that range and shows again
// the objects deleted in it, redoing does the opposite. Before a new step is
// added, a settling pass makes the stamps final: objects that can no longer
// come back are removed for good and new objects receive the current level.
// Steps may carry extra pairs of functions for state that lives outside the
// object database, and other subsystems may add steps of their own kinds.
//
// Every job's history keeps four levels: the bottom (the lowest level that
// can still be undone), the top (bottom + depth), the current level (the
// level of the step that would be undone next, or the bottom when nothing can
// be undone) and the redo level. All four start at 2 (the top at 2 + depth).
//
// One calling thread: nothing here is guarded.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/edit_history.h>
#include <appcore/event_dispatcher.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class jobstr;

namespace QorDB {
class List;
class Object;
}  // namespace QorDB

// The kind of an undo step; other values are given by the makers of
// aggregated steps.
enum UndoRedoOperationID : int {
  kLineArtUndoRedoOperation = 1,  // artwork step (LineArtUndoRedoOperation)
  kContoneUndoRedoOperation = 2,  // contone step; at most one is kept
};

// The base of all undo steps.
class KERNEL_API UndoRedoOperation {
 public:
  using Function = std::function<void()>;

  UndoRedoOperation(jobstr* job, UndoRedoOperationID id, QorSys::Uni16String description,
                    int historyId);
  // A copy duplicates the extra pairs.
  UndoRedoOperation(const UndoRedoOperation&) = default;
  UndoRedoOperation& operator=(const UndoRedoOperation&) = default;

  // Undo and redo of the levels start to end. The bodies here run the extra
  // pairs (undo: last pair first; redo: first pair first; empty functions
  // are skipped) and answer true.
  virtual bool undo(int start, int end) = 0;
  virtual bool redo(int start, int end) = 0;
  virtual ~UndoRedoOperation();
  // Whether an artwork step below this one must not be undone while this
  // one is the top redo step.
  virtual bool ShouldBlockUndoWhenOnTop() const;

  jobstr* getJob() const { return mJob; }
  UndoRedoOperationID getOperationID() const { return mID; }
  const QorSys::Uni16String& GetDescription() const { return mDescription; }
  int GetHistoryID() const { return mHistoryID; }
  // -1 until the step is added to a history.
  int getLevel() const { return mLevel; }
  void setLevel(int level) { mLevel = level; }
  void addExtraOperation(Function undo, Function redo);
  size_t ExtraOperationCount() const { return mExtra.size(); }

 private:
  jobstr* mJob;
  UndoRedoOperationID mID;
  QorSys::Uni16String mDescription;
  int mHistoryID;
  int mLevel = -1;
  std::vector<std::pair<Function, Function>> mExtra;
};

// An artwork step: hides and shows objects by their undo levels.
class KERNEL_API LineArtUndoRedoOperation : public UndoRedoOperation {
 public:
  LineArtUndoRedoOperation(jobstr* job, const QorSys::Uni16String& description, int historyId);
  bool undo(int start, int end) override;
  bool redo(int start, int end) override;
};

// A step made of other steps, undone and redone in the order they were added.
class KERNEL_API AggregatedUndoRedoOperation : public UndoRedoOperation {
 public:
  AggregatedUndoRedoOperation(jobstr* job, UndoRedoOperationID id,
                              const QorSys::Uni16String& description, int historyId);
  void AddAggregateOperation(std::shared_ptr<UndoRedoOperation> operation);
  const std::vector<std::shared_ptr<UndoRedoOperation>>& GetAggregateOperations() const {
    return mOperations;
  }
  // Every member is called; true only when every member answered true. The
  // step's own extra pairs run after the members.
  bool undo(int start, int end) override;
  bool redo(int start, int end) override;

 private:
  std::vector<std::shared_ptr<UndoRedoOperation>> mOperations;
};

// The steps of a history with the current and the last index (both -1 when
// empty). Owns its steps.
template <class T>
class History {
 public:
  History() = default;
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History() { Clear(); }

  // Deletes every step after the current index, appends `step` and makes it
  // current and last.
  void Add(T* step) {
    std::unique_ptr<T> owned(step);
    while (mLast > mCurrent) DeleteLast();
    mSteps.push_back(std::move(owned));
    mCurrent = mLast = static_cast<int>(mSteps.size()) - 1;
  }
  // Erases and deletes the step at `index`; the indices at or above it go
  // down by one.
  void Remove(int index) {
    if (index < 0 || index >= Size()) return;
    std::unique_ptr<T> gone = std::move(mSteps[static_cast<size_t>(index)]);
    mSteps.erase(mSteps.begin() + index);
    if (mCurrent >= index) --mCurrent;
    if (mLast >= index) --mLast;
  }
  // Deletes the last step (the last index follows; the current index too
  // when it was the last).
  void DeleteLast() {
    if (mSteps.empty()) return;
    std::unique_ptr<T> gone = std::move(mSteps.back());
    mSteps.pop_back();
    mLast = static_cast<int>(mSteps.size()) - 1;
    if (mCurrent > mLast) mCurrent = mLast;
  }
  void Clear() {
    while (!mSteps.empty()) DeleteLast();
    mCurrent = mLast = -1;
  }

  int Size() const { return static_cast<int>(mSteps.size()); }
  // The step at `index`; null out of range.
  T* At(int index) const {
    return index >= 0 && index < Size() ? mSteps[static_cast<size_t>(index)].get() : nullptr;
  }
  int GetCurrentIndex() const { return mCurrent; }
  int GetLastIndex() const { return mLast; }
  void SetCurrentIndex(int index) { mCurrent = index; }

 private:
  std::vector<std::unique_ptr<T>> mSteps;
  int mCurrent = -1;
  int mLast = -1;
};

// The undo history of one job (slot 8 of the job). Sends 'undc' with a
// JobEventParameter whenever its steps change.
class KERNEL_API UndoRedoOperations : public TivaneCore::EventDispatcher {
 public:
  static constexpr uint32_t kUndoRedoStackChanged = TivaneCore::FourCharCode("undc");
  // The undo depth of every history; 10 at load.
  static int32_t sUndoMax;

  explicit UndoRedoOperations(jobstr* job);
  ~UndoRedoOperations() override;

  // Undoes the top undo step; false (and no 'undc') when there is none.
  bool undo();
  // Redoes the top redo step; false (and no 'undc') when there is none.
  bool redo();
  // Raises the level by one and adds the step (ownership passes); the steps
  // after the current index are deleted.
  void addOperation(UndoRedoOperation* operation);
  // Removes and deletes the first step of that kind.
  void removeOperation(UndoRedoOperationID id);
  // Deletes the steps after the current index; the levels stay.
  void clearRedoList();
  void Reset();
  // The level arithmetic of addOperation without a step and without an
  // event; returns the new current level.
  int increaseUndoLevel();
  // Deletes the steps whose level is below the bottom (`bottom`) or above
  // the top (`top`).
  void CheckUndoBounds(bool bottom, bool top);

  // Sets the depth of every history (values below 2 give 1) and returns it.
  static int SetNumberOfUndoSteps(int steps);
  static int GetNumberOfUndoSteps();

  QorSys::Uni16String getTopUndoOperationName() const;
  QorSys::Uni16String getTopRedoOperationName() const;
  int getTopUndoLevel() const;
  int getTopRedoLevel() const;
  UndoRedoOperationID getTopUndoOperationID() const;
  UndoRedoOperationID getTopRedoOperationID() const;
  const UndoRedoOperation* getTopUndoOperation() const;
  UndoRedoOperation* getTopUndoOperation();
  const UndoRedoOperation* getTopRedoOperation() const;
  UndoRedoOperation* getTopRedoOperation();
  int getUndoBottom() const { return mBottom; }
  int getUndoTop() const { return mTop; }
  int getUndoLevel() const { return mCurrentLevel; }
  int getRedoLevel() const { return mRedoLevel; }

  const History<UndoRedoOperation>& GetHistory() const { return mHistory; }
  jobstr* GetJob() const { return mJob; }

  struct LevelIndex;  // internal

 private:
  friend struct UndoAccess;  // internal
  void UpdateUndoLevels(bool shrink);
  void Changed();

  jobstr* mJob;
  int mBottom = 2;
  int mTop = 2;
  int mCurrentLevel = 2;
  int mRedoLevel = 2;
  History<UndoRedoOperation> mHistory;
  std::unique_ptr<LevelIndex> mIndex;
};

// Start-up: creates every job's history on job event 0, deletes it on event
// 3 and resets it on event 28.
KERNEL_API void UndoInitialize();
// Settles the levels and adds the step (ownership passes; a job without
// history or history id kHistoryNotUndoable deletes it). Always 0.
KERNEL_API int AddUndoRedoOperation(jobstr* job, UndoRedoOperation* operation);
// Undoes the top step of the job's history; nothing without a history.
KERNEL_API void UndoOperation(jobstr* job);
KERNEL_API void UndoReset(jobstr* job);
// Removes the contone step of the job's history.
KERNEL_API void undoEndCt(jobstr* job);
// The current level; 0 without job or history.
KERNEL_API int undlev(const jobstr* job);
// Removes empty groups and replaces a compound holding one object by that
// object, at every depth; layers stay. Returns the number of members left.
KERNEL_API int undclean(QorDB::List* list);
// Adds the pair to the step at the current index; nothing when there is none.
KERNEL_API void AddExtraUndoOperation(jobstr* job, std::function<void()> undo,
                                      std::function<void()> redo);
KERNEL_API UndoRedoOperations* GetUndoRedoOperations(jobstr* job);
KERNEL_API const UndoRedoOperations* GetUndoRedoOperations(const jobstr* job);
// The key localised in the "TivaneActions" table.
KERNEL_API QorSys::Uni16String GetActionString(const char* key);

// ---- Changes made in place ----------------------------------------------------
//
// Objects go back by their undo levels, but some edits change state in place:
// the generator of a stroke, a creator's validity for an object, a
// separation. Such a change made inside a step joins that step as an extra
// pair, so that undoing the step gives the state back and redoing it makes
// the change again.

// Whether changes in place of the job are recorded now: a scope that opened
// an undo step of the job is open, or the replacements left by the top step
// are being carried out before the next step is added. Never while a
// recorded pair runs.
KERNEL_API bool RecordsInPlaceChanges(const jobstr* job);
// Whether an undo or a redo (or a pair of changes recorded with a step) is
// running: what it changes is the step's own, never recorded again.
KERNEL_API bool ReplaysUndoOperations();
// Whether a redo replays a change recorded with its step. The redo shows
// again, by the step's level, the artwork made after the change (inside the
// step, or outside it and settled into the step's level by the first undo),
// so nothing may remake that artwork: a copy remade there would stand
// outside any level and outlive the step's undo.
KERNEL_API bool RedoShowsStepArtwork();
// Adds the pair to the job's top undo step when RecordsInPlaceChanges;
// whether it did. Changes made while the pair runs are not recorded.
KERNEL_API bool RecordInPlaceChange(jobstr* job, std::function<void()> undo,
                                    std::function<void()> redo);
// Adds the pair to the job's top undo step whether or not a step is open:
// for a change made outside any step that undoing the latest step must
// reverse. False without a top step or while a recorded pair runs (changes
// made while the pair runs are not recorded).
KERNEL_API bool RecordWithTopStep(jobstr* job, std::function<void()> undo,
                                  std::function<void()> redo);
// While it lives, the replacements left by the edits of the job's top step
// are being carried out: what that changes in place (a stroke's creator
// dropped or relinked) joins the top step, whenever the carrying out runs
// (as the next step is added, or at the database update after the step's
// scope ended). Nothing is recorded for a job without a top step.
class KERNEL_API CarryingOutReplacements {
 public:
  explicit CarryingOutReplacements(jobstr* job);
  ~CarryingOutReplacements();
  CarryingOutReplacements(const CarryingOutReplacements&) = delete;
  CarryingOutReplacements& operator=(const CarryingOutReplacements&) = delete;

 private:
  jobstr* mOuter;
};
// Among the jobs that record changes in place now, the one whose artwork
// holds the object (at any depth, hidden or not); null for a detached object
// or when no job records.
KERNEL_API jobstr* JobRecordingChangesOf(const QorDB::Object* object);
