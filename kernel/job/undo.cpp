#include <kernel/job/job_refresh_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/undo.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include "kernel/job/undo_p.h"

#include <appcore/content_changes.h>
#include <genlib/event.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <syslib/localization.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

int32_t UndoRedoOperations::sUndoMax = 10;

namespace {

// The job whose pending replacements are being carried out (before its next
// step is added, at a database update or before a save): they belong to its
// top step.
jobstr* gCarryingOutFor = nullptr;
// Above 0 while a recorded pair runs.
int gReplaying = 0;
// Above 0 while a redo replays a change recorded with its step.
int gRedoReplaying = 0;
// Above 0 while an undo or redo runs.
int gToggling = 0;

struct TogglingScope {
  TogglingScope() { ++gToggling; }
  ~TogglingScope() { --gToggling; }
  TogglingScope(const TogglingScope&) = delete;
  TogglingScope& operator=(const TogglingScope&) = delete;
};

struct RedoReplayScope {
  RedoReplayScope() { ++gRedoReplaying; }
  ~RedoReplayScope() { --gRedoReplaying; }
  RedoReplayScope(const RedoReplayScope&) = delete;
  RedoReplayScope& operator=(const RedoReplayScope&) = delete;
};

struct ReplayScope {
  ReplayScope() { ++gReplaying; }
  ~ReplayScope() { --gReplaying; }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;
};

// The slot of an object's creator as a change in place found it or left it,
// holding what it names alive (the object, both creators) for as long as the
// step keeps the pair.
class CreatorSlotChange {
 public:
  CreatorSlotChange(QorDB::Object& object, const QorDB::CreatorSlotState& before,
                    const QorDB::CreatorSlotState& after)
      : mObject(&object), mBefore(before), mAfter(after) {
    QorDB::objrefinc(mObject);
    if (mBefore.creator) mBefore.creator->addReference();
    if (mAfter.creator) mAfter.creator->addReference();
  }
  ~CreatorSlotChange() {
    if (mBefore.creator) mBefore.creator->deleteReference();
    if (mAfter.creator) mAfter.creator->deleteReference();
    QorDB::seqdel(mObject);
  }
  CreatorSlotChange(const CreatorSlotChange&) = delete;
  CreatorSlotChange& operator=(const CreatorSlotChange&) = delete;

  void Undo() const { QorDB::restoreCreatorSlot(mObject, mBefore); }
  void Redo() const { QorDB::restoreCreatorSlot(mObject, mAfter); }

 private:
  QorDB::Object* mObject;
  QorDB::CreatorSlotState mBefore;
  QorDB::CreatorSlotState mAfter;
};

constexpr uint32_t kShownAgain = QorDB::kPropSelected | QorDB::kPropNewlyShown;  // 0x90000

bool IsLayer(const QorDB::Object* object) { return object->hasProperties(QorDB::kPropLayer, true); }

// What an undo or redo changed.
struct Changes {
  bool artwork = false;
  bool layers = false;
  QorDB::Layer* layerToMakeCurrent = nullptr;  // the last layer shown again
};

void Show(QorDB::Object* object, Changes& changes) {
  if (IsLayer(object)) {
    QorDB::flacle(object, QorDB::kPropDeleted);
    changes.layerToMakeCurrent = object->asLayer();
    changes.layers = true;
  } else {
    QorDB::flaset(object, kShownAgain, QorDB::kPropDeleted);
  }
  changes.artwork = true;
}

void Hide(QorDB::Object* object, Changes& changes) {
  QorDB::deselect(object);
  QorDB::flaset(object, QorDB::kPropDeleted);
  changes.artwork = true;
  if (IsLayer(object)) changes.layers = true;
}

// Hides and shows the objects of the levels start to end. Undo goes from
// the highest level down, redo from the lowest up, so that an object created
// and deleted within the range ends as it was before (undo) or after (redo)
// the whole range.
Changes ToggleLevels(UndoRedoOperations& history, QorDB::SpatialTree* tree, int start, int end,
                     bool undo) {
  Changes changes;
  if (!tree || start > end) return changes;
  UndoRedoOperations::LevelIndex& index = UndoAccess::Index(history, tree, start);
  auto visit = [&](int level) {
    const auto created = index.created.find(level);
    const auto deleted = index.deleted.find(level);
    if (undo) {
      if (deleted != index.deleted.end()) {
        for (QorDB::Object* object : deleted->second) {
          if (object->getDeletionLevel() == level) Show(object, changes);
        }
      }
      if (created != index.created.end()) {
        for (QorDB::Object* object : created->second) {
          if (object->getCreationLevel() == level) Hide(object, changes);
        }
      }
    } else {
      if (deleted != index.deleted.end()) {
        for (QorDB::Object* object : deleted->second) {
          if (object->getDeletionLevel() == level) Hide(object, changes);
        }
      }
      if (created != index.created.end()) {
        for (QorDB::Object* object : created->second) {
          if (object->getCreationLevel() == level) Show(object, changes);
        }
      }
    }
  };
  // Only the levels that carry objects, in order.
  std::vector<int> levels;
  for (const auto* map : {&index.created, &index.deleted}) {
    for (const auto& [level, objects] : *map) {
      if (level >= start && level <= end && !objects.empty()) levels.push_back(level);
    }
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  if (undo) std::reverse(levels.begin(), levels.end());
  for (int level : levels) visit(level);
  return changes;
}

// Dissolves `group`, a list holding the one object `single`: the object
// takes the group's paint, creator, creator transformation and overprint
// mark and the group's place; the group is removed for good.
QorDB::Object* Dissolve(QorDB::Object* group, QorDB::Object* single) {
  single->setPaint(group->getPaint(), false);
  QorDB::copyObjectCreator(single, group);
  int v = 0;
  int h = 0;
  double matrix[4];
  QorDB::getCreatorTransformation(group, v, h, matrix);
  QorDB::setCreatorTransformation(single, v, h, matrix[0], matrix[1], matrix[2], matrix[3]);
  QorDB::objext(single);
  QorDB::objins(group->getRoot(), group, single);
  if (group->hasProperties(QorDB::kPropOverprint, true))
    QorDB::flaset(single, QorDB::kPropOverprint);
  if (QorDB::objrefcount(group) > 0) {
    // Strokes made from the list are strokes of its member from now on.
    QorDB::List* top = group->getRoot();
    while (top && top->getRoot()) top = top->getRoot();
    RelinkStrokeGenerators(top, group, single);
  }
  QorDB::objrem(group);
  return single;
}

bool MarkedForDissolving(const QorDB::Object* object) {
  return object->hasProperties(0x80000000u, true);
}

// The group part of the settling pass, shared with undclean. Returns the
// object now in the member's place, or null when the member was removed.
template <class Recurse>
QorDB::Object* TidyList(QorDB::Object* member, bool keepListsWithCreator, bool& isEmptyLayer,
                        Recurse recurse) {
  isEmptyLayer = false;
  QorDB::List* list = member->asList();
  if (!list || !member->hasProperties(QorDB::kPropList, true)) return member;
  const int count = recurse(list);
  if (IsLayer(member)) {
    isEmptyLayer = count == 0;
    return member;
  }
  if (count == 0 && !(keepListsWithCreator && member->getObjectCreator())) {
    QorDB::objrem(member);
    return nullptr;
  }
  if (count == 1 && list->getCount() == 1 && MarkedForDissolving(member)) {
    if (QorDB::Object* single = list->getHeader()) return Dissolve(member, single);
  }
  return member;
}

}  // namespace

// ---- The settling pass --------------------------------------------------------

namespace TivaneLib::Undo {

int SettleLevels(QorDB::List* list, int a, int b, int c) {
  if (!list) return 0;
  int count = 0;
  QorDB::queryseq members(list);
  while (QorDB::Object* next = members.quenex()) {
    bool emptyLayer = false;
    QorDB::Object* member = TidyList(
        next, true, emptyLayer, [a, b, c](QorDB::List* sub) { return SettleLevels(sub, a, b, c); });
    if (!member) continue;

    if (member->getCreatorDeletionLevel() > a) member->setCreatorDeletionLevel(0);

    const int created = member->getCreationLevel();
    const int deleted = member->getDeletionLevel();
    const bool hidden = member->hasProperties(QorDB::kPropDeleted, true);
    bool settled = false;
    if (b > a) {
      // Undone steps are thrown away: what they made goes, what they
      // deleted stays.
      if (created > a) {
        QorDB::objrem(member);
        continue;
      }
      if (deleted > a) {
        member->setDeletionLevel(0);
        settled = true;
      }
    }
    if (!settled) {
      if (created != 0 && deleted != 0) {
        if (deleted < c) {
          QorDB::objrem(member);  // deleted below the bottom: cannot come back
          continue;
        }
      } else if (created != 0) {
        if (hidden && created < a) {
          member->setDeletionLevel(a);
          QorDB::deselect(member);
        }
      } else if (hidden) {
        QorDB::objrem(member);  // made and deleted since the last settling
        continue;
      } else {
        member->setCreationLevel(a);
      }
    }
    if (!emptyLayer) ++count;
  }
  return count;
}

}  // namespace TivaneLib::Undo

int undclean(QorDB::List* list) {
  if (!list) return 0;
  int count = 0;
  QorDB::queryseq members(list);
  while (QorDB::Object* next = members.quenex()) {
    bool emptyLayer = false;
    QorDB::Object* member =
        TidyList(next, false, emptyLayer, [](QorDB::List* sub) { return undclean(sub); });
    if (member && !emptyLayer) ++count;
  }
  return count;
}

// ---- The level index ----------------------------------------------------------

void UndoAccess::InvalidateIndex(UndoRedoOperations& history) { history.mIndex->Invalidate(); }

int UndoAccess::LowestStepLevel(const UndoRedoOperations& history) {
  const History<UndoRedoOperation>& steps = history.GetHistory();
  int lowest = INT_MAX;
  for (int i = 0; i < steps.Size(); ++i) {
    if (const UndoRedoOperation* step = steps.At(i)) lowest = std::min(lowest, step->getLevel());
  }
  return lowest;
}

UndoRedoOperations::LevelIndex& UndoAccess::Index(UndoRedoOperations& history,
                                                  QorDB::SpatialTree* tree, int lowLevel) {
  UndoRedoOperations::LevelIndex& index = *history.mIndex;
  if (index.valid && index.tree == tree && index.generation == QorDB::structureGeneration() &&
      index.lowLevel <= lowLevel) {
    return index;
  }
  index.Invalidate();
  // Everything at or above the lowest level a kept step covers.
  index.lowLevel = std::min(lowLevel, LowestStepLevel(history));
  index.tree = tree;
  // Every list is entered, compounds and text sequences too: an edit that
  // deletes a compound deletes its members at the same level (the flattener
  // marks everything it walks through, a transformation hides each member
  // it copied), and an edit of one member of a compound stamps that member
  // alone. Each object goes back by its own levels, so an undo ends exactly
  // as the artwork was before the step and a redo as it was after it.
  QorDB::ListScan scan(tree, TivaneLib::Undo::kUndoWalkKinds);
  while (QorDB::Object* object = scan.next()) {
    const int created = object->getCreationLevel();
    const int deleted = object->getDeletionLevel();
    if (created != 0 && created >= index.lowLevel) index.created[created].push_back(object);
    if (deleted != 0 && deleted >= index.lowLevel) index.deleted[deleted].push_back(object);
  }
  index.generation = QorDB::structureGeneration();
  index.valid = true;
  return index;
}

// ---- Steps --------------------------------------------------------------------

UndoRedoOperation::UndoRedoOperation(jobstr* job, UndoRedoOperationID id,
                                     QorSys::Uni16String description, int historyId)
    : mJob(job), mID(id), mDescription(std::move(description)), mHistoryID(historyId) {}

UndoRedoOperation::~UndoRedoOperation() = default;

bool UndoRedoOperation::undo(int /*start*/, int /*end*/) {
  // An empty function is skipped: throwing here would leave the step half
  // undone, with the history's levels no longer matching the artwork.
  for (auto pair = mExtra.rbegin(); pair != mExtra.rend(); ++pair) {
    if (pair->first) pair->first();
  }
  return true;
}

bool UndoRedoOperation::redo(int /*start*/, int /*end*/) {
  for (auto& pair : mExtra) {
    if (pair.second) pair.second();
  }
  return true;
}

bool UndoRedoOperation::ShouldBlockUndoWhenOnTop() const { return false; }

void UndoRedoOperation::addExtraOperation(Function undo, Function redo) {
  mExtra.emplace_back(std::move(undo), std::move(redo));
}

LineArtUndoRedoOperation::LineArtUndoRedoOperation(jobstr* job,
                                                   const QorSys::Uni16String& description,
                                                   int historyId)
    : UndoRedoOperation(job, kLineArtUndoRedoOperation, description, historyId) {}

namespace {

// What follows a change of the artwork by undo or redo.
void AfterToggle(jobstr* job, const Changes& changes, bool undo) {
  if (changes.layers) layrecalc(job, changes.layerToMakeCurrent);
  if (!changes.artwork) return;
  using TivaneLib::JobModel::RefreshStep;
  using TivaneLib::JobModel::RunRefreshStep;
  if (undo) {
    RunRefreshStep(RefreshStep::kArtworkToggled, job);
    RunRefreshStep(RefreshStep::kSeparationUsage, job);
  } else {
    RunRefreshStep(RefreshStep::kSeparationUsage, job);
    RunRefreshStep(RefreshStep::kArtworkToggled, job);
  }
  TivaneCore::ContentChangesTracker::ContentChanged(job);
}

}  // namespace

bool LineArtUndoRedoOperation::undo(int start, int end) {
  jobstr* job = getJob();
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history) return false;
  if (const UndoRedoOperation* above = history->getTopRedoOperation();
      above && above->ShouldBlockUndoWhenOnTop()) {
    return false;
  }
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (start >= history->getRedoLevel()) {
    TivaneLib::Undo::SettleLevels(tree, start, start, history->getUndoBottom());
    UndoAccess::InvalidateIndex(*history);
    filmod(job, 0, false);
  }
  const Changes changes = ToggleLevels(*history, tree, start, end, true);
  UndoRedoOperation::undo(start, end);
  AfterToggle(job, changes, true);
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kJobVersionUpdate, job);
  return true;
}

bool LineArtUndoRedoOperation::redo(int start, int end) {
  jobstr* job = getJob();
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history) return false;
  const int current = history->getUndoLevel();
  if (current >= end) return false;
  // Levels at or below the current level are done already: when every step
  // was undone, `start` is the current level itself, whose objects belong to
  // the artwork before the first kept step and must stay as they are.
  const Changes changes =
      ToggleLevels(*history, jobGetSpahan(job), std::max(start, current + 1), end, false);
  UndoRedoOperation::redo(start, end);
  AfterToggle(job, changes, false);
  return true;
}

AggregatedUndoRedoOperation::AggregatedUndoRedoOperation(jobstr* job, UndoRedoOperationID id,
                                                         const QorSys::Uni16String& description,
                                                         int historyId)
    : UndoRedoOperation(job, id, description, historyId) {}

void AggregatedUndoRedoOperation::AddAggregateOperation(
    std::shared_ptr<UndoRedoOperation> operation) {
  mOperations.push_back(std::move(operation));
}

bool AggregatedUndoRedoOperation::undo(int start, int end) {
  bool ok = true;
  for (const auto& operation : mOperations) {
    if (operation && !operation->undo(start, end)) ok = false;
  }
  // Extra pairs registered on this step (AddExtraUndoOperation) run too.
  UndoRedoOperation::undo(start, end);
  return ok;
}

bool AggregatedUndoRedoOperation::redo(int start, int end) {
  bool ok = true;
  for (const auto& operation : mOperations) {
    if (operation && !operation->redo(start, end)) ok = false;
  }
  UndoRedoOperation::redo(start, end);
  return ok;
}

// ---- The history --------------------------------------------------------------

UndoRedoOperations::UndoRedoOperations(jobstr* job)
    : mJob(job), mTop(2 + sUndoMax), mIndex(std::make_unique<LevelIndex>()) {}

UndoRedoOperations::~UndoRedoOperations() = default;

void UndoRedoOperations::Changed() {
  TivaneCore::JobEventParameter parameter(mJob);
  DispatchEvent(kUndoRedoStackChanged, &parameter);
}

bool UndoRedoOperations::undo() {
  const int index = mHistory.GetCurrentIndex();
  UndoRedoOperation* step = mHistory.At(index);
  if (!step) return false;
  const UndoRedoOperation* after = mHistory.At(index + 1);
  const int end = after ? after->getLevel() - 1 : mRedoLevel;
  bool ok = false;
  {
    const TogglingScope toggling;
    ok = step->undo(step->getLevel(), end);
  }
  if (ok) {
    mHistory.SetCurrentIndex(index - 1);
    const UndoRedoOperation* now = mHistory.At(index - 1);
    // Below the lowest step: the level under the undone step. That is the
    // current level minus one, unless a removed step (the contone step) left
    // a gap above the undone one; then the step could never be redone.
    mCurrentLevel = now ? now->getLevel() : std::min(mCurrentLevel, step->getLevel()) - 1;
    mRedoLevel = mCurrentLevel + 1;
  }
  Changed();
  return ok;
}

bool UndoRedoOperations::redo() {
  const int index = mHistory.GetCurrentIndex();
  if (index + 1 > mHistory.GetLastIndex()) return false;
  UndoRedoOperation* step = mHistory.At(index + 1);
  if (!step) return false;
  const UndoRedoOperation* below = mHistory.At(index);
  const int start = below ? below->getLevel() + 1 : mCurrentLevel;
  bool ok = false;
  {
    const TogglingScope toggling;
    ok = step->redo(start, step->getLevel());
  }
  if (ok) {
    const int now = std::min(index + 1, mHistory.GetLastIndex());
    mHistory.SetCurrentIndex(now);
    const UndoRedoOperation* next = mHistory.At(now + 1);
    mRedoLevel = next ? next->getLevel() : mRedoLevel + 1;
    mCurrentLevel = mRedoLevel - 1;
  }
  Changed();
  return ok;
}

int UndoRedoOperations::increaseUndoLevel() {
  ++mCurrentLevel;
  mRedoLevel = mCurrentLevel;
  if (mTop < mCurrentLevel) {
    ++mBottom;
    ++mTop;
  }
  return mCurrentLevel;
}

void UndoRedoOperations::addOperation(UndoRedoOperation* operation) {
  std::unique_ptr<UndoRedoOperation> owned(operation);
  if (!owned) return;
  owned->setLevel(increaseUndoLevel());
  mHistory.Add(owned.release());
  Changed();
}

void UndoRedoOperations::removeOperation(UndoRedoOperationID id) {
  for (int i = 0; i < mHistory.Size(); ++i) {
    const UndoRedoOperation* step = mHistory.At(i);
    if (step && step->getOperationID() == id) {
      mHistory.Remove(i);
      Changed();
      return;
    }
  }
}

void UndoRedoOperations::clearRedoList() {
  while (mHistory.GetLastIndex() > mHistory.GetCurrentIndex()) mHistory.DeleteLast();
  Changed();
}

void UndoRedoOperations::Reset() {
  mBottom = mCurrentLevel = mRedoLevel = 2;
  mTop = 2 + sUndoMax;
  mHistory.Clear();
  mIndex->Invalidate();
  Changed();
}

void UndoRedoOperations::CheckUndoBounds(bool bottom, bool top) {
  for (;;) {
    int found = -1;
    for (int i = 0; i < mHistory.Size() && found < 0; ++i) {
      const UndoRedoOperation* step = mHistory.At(i);
      if (!step) continue;
      if ((bottom && step->getLevel() < mBottom) || (top && step->getLevel() > mTop)) found = i;
    }
    if (found < 0) return;
    mHistory.Remove(found);
    Changed();
  }
}

void UndoRedoOperations::UpdateUndoLevels(bool shrink) {
  if (shrink) {
    mRedoLevel = mCurrentLevel;
    mBottom = std::max(mBottom, mCurrentLevel - sUndoMax);
    mTop = mBottom + sUndoMax;
    CheckUndoBounds(true, true);
  } else {
    mTop = mBottom + sUndoMax;
  }
}

int UndoRedoOperations::SetNumberOfUndoSteps(int steps) {
  const int32_t previous = sUndoMax;
  sUndoMax = steps < 2 ? 1 : steps;
  const bool shrink = sUndoMax < previous;
  for (auto job = TivaneLib::JobIterator::Begin(); job != TivaneLib::JobIterator::End(); ++job) {
    if (UndoRedoOperations* history = GetUndoRedoOperations(&*job)) {
      history->UpdateUndoLevels(shrink);
    }
  }
  return sUndoMax;
}

int UndoRedoOperations::GetNumberOfUndoSteps() { return sUndoMax; }

const UndoRedoOperation* UndoRedoOperations::getTopUndoOperation() const {
  return mHistory.At(mHistory.GetCurrentIndex());
}

UndoRedoOperation* UndoRedoOperations::getTopUndoOperation() {
  return mHistory.At(mHistory.GetCurrentIndex());
}

const UndoRedoOperation* UndoRedoOperations::getTopRedoOperation() const {
  const int index = mHistory.GetCurrentIndex() + 1;
  return index <= mHistory.GetLastIndex() ? mHistory.At(index) : nullptr;
}

UndoRedoOperation* UndoRedoOperations::getTopRedoOperation() {
  const int index = mHistory.GetCurrentIndex() + 1;
  return index <= mHistory.GetLastIndex() ? mHistory.At(index) : nullptr;
}

QorSys::Uni16String UndoRedoOperations::getTopUndoOperationName() const {
  const UndoRedoOperation* step = getTopUndoOperation();
  return step ? step->GetDescription() : QorSys::Uni16String();
}

QorSys::Uni16String UndoRedoOperations::getTopRedoOperationName() const {
  const UndoRedoOperation* step = getTopRedoOperation();
  return step ? step->GetDescription() : QorSys::Uni16String();
}

int UndoRedoOperations::getTopUndoLevel() const {
  const UndoRedoOperation* step = getTopUndoOperation();
  return step ? step->getLevel() : 0;
}

int UndoRedoOperations::getTopRedoLevel() const {
  const UndoRedoOperation* step = getTopRedoOperation();
  return step ? step->getLevel() : 0;
}

UndoRedoOperationID UndoRedoOperations::getTopUndoOperationID() const {
  const UndoRedoOperation* step = getTopUndoOperation();
  return step ? step->getOperationID() : UndoRedoOperationID{0};
}

UndoRedoOperationID UndoRedoOperations::getTopRedoOperationID() const {
  const UndoRedoOperation* step = getTopRedoOperation();
  return step ? step->getOperationID() : UndoRedoOperationID{0};
}

// ---- Entry points -------------------------------------------------------------

UndoRedoOperations* GetUndoRedoOperations(jobstr* job) {
  return job ? static_cast<UndoRedoOperations*>(job->slots[jobstr::kSlotUndo]) : nullptr;
}

const UndoRedoOperations* GetUndoRedoOperations(const jobstr* job) {
  return job ? static_cast<const UndoRedoOperations*>(job->slots[jobstr::kSlotUndo]) : nullptr;
}

void UndoInitialize() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QorGen::AddEventHandler([](const QorGen::Event& event) {
    jobstr* job = event.GetJob();
    if (!job) return;
    void*& slot = job->slots[jobstr::kSlotUndo];
    switch (event.GetID()) {
      case kJobEventCreated:
        if (!slot) slot = new UndoRedoOperations(job);
        break;
      case kJobEventClosing:
        delete static_cast<UndoRedoOperations*>(slot);
        slot = nullptr;
        TivaneCore::ContentChangesTracker::ForgetJob(job);
        break;
      case kJobEventReverted:
        if (slot) static_cast<UndoRedoOperations*>(slot)->Reset();
        break;
      default:
        break;
    }
  });
  // A change of an object's creator made in place inside a step is undone
  // with the step.
  QorDB::setCreatorChangeHook([](QorDB::Object& object, const QorDB::CreatorSlotState& before,
                                 const QorDB::CreatorSlotState& after) {
    jobstr* job = JobRecordingChangesOf(&object);
    if (!job) return;
    auto change = std::make_shared<const CreatorSlotChange>(object, before, after);
    RecordInPlaceChange(
        job, [change] { change->Undo(); }, [change] { change->Redo(); });
  });
  // Creators ask for the current level of their job.
  QorDB::setUndoLevelHook([](const QorDB::ObjectCreator& creator) {
    const auto* own = dynamic_cast<const Creator*>(&creator);
    return own ? undlev(own->GetJob()) : 0;
  });
}

int AddUndoRedoOperation(jobstr* job, UndoRedoOperation* operation) {
  std::unique_ptr<UndoRedoOperation> owned(operation);
  if (job) {
    // The replacements were recorded by the edits of the top step: what
    // carrying them out changes in place is undone with that step.
    const CarryingOutReplacements recording(job);
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                        job);
  }
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history) return 0;
  TivaneLib::Undo::SettleLevels(jobGetSpahan(job), history->getUndoLevel(), history->getRedoLevel(),
                                history->getUndoBottom());
  UndoAccess::InvalidateIndex(*history);
  filmod(job, 0, false);
  if (!owned) return 0;
  if (owned->GetHistoryID() == TivaneCore::kHistoryNotUndoable) {
    history->clearRedoList();
    return 0;
  }
  if (owned->getOperationID() == kContoneUndoRedoOperation) {
    history->removeOperation(kContoneUndoRedoOperation);
  }
  history->addOperation(owned.release());
  history->CheckUndoBounds(true, false);
  return 0;
}

void UndoOperation(jobstr* job) {
  if (UndoRedoOperations* history = GetUndoRedoOperations(job)) history->undo();
}

void UndoReset(jobstr* job) {
  if (UndoRedoOperations* history = GetUndoRedoOperations(job)) history->Reset();
}

void undoEndCt(jobstr* job) {
  if (UndoRedoOperations* history = GetUndoRedoOperations(job)) {
    history->removeOperation(kContoneUndoRedoOperation);
  }
}

int undlev(const jobstr* job) {
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  return history ? history->getUndoLevel() : 0;
}

void AddExtraUndoOperation(jobstr* job, std::function<void()> undo, std::function<void()> redo) {
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history) return;
  if (UndoRedoOperation* step = history->getTopUndoOperation()) {
    step->addExtraOperation(std::move(undo), std::move(redo));
  }
}

QorSys::Uni16String GetActionString(const char* key) {
  return QorSys::Localization::GetString(key, "TivaneActions", "");
}

CarryingOutReplacements::CarryingOutReplacements(jobstr* job) : mOuter(gCarryingOutFor) {
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (history && history->getTopUndoOperation()) gCarryingOutFor = job;
}

CarryingOutReplacements::~CarryingOutReplacements() { gCarryingOutFor = mOuter; }

bool ReplaysUndoOperations() { return gReplaying > 0 || gToggling > 0; }

bool RedoShowsStepArtwork() { return gRedoReplaying > 0; }

bool RecordsInPlaceChanges(const jobstr* job) {
  if (!job || gReplaying > 0) return false;
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history || !history->getTopUndoOperation()) return false;
  return job == gCarryingOutFor || TivaneLib::ProcessingMode::StepOpenOn(job);
}

namespace {

void AddReplayedPair(UndoRedoOperation* step, std::function<void()> undo,
                     std::function<void()> redo) {
  step->addExtraOperation(
      [undo = std::move(undo)] {
        const ReplayScope replaying;
        if (undo) undo();
      },
      [redo = std::move(redo)] {
        const ReplayScope replaying;
        const RedoReplayScope redoing;
        if (redo) redo();
      });
}

}  // namespace

bool RecordInPlaceChange(jobstr* job, std::function<void()> undo, std::function<void()> redo) {
  if (!RecordsInPlaceChanges(job)) return false;
  AddReplayedPair(GetUndoRedoOperations(job)->getTopUndoOperation(), std::move(undo),
                  std::move(redo));
  return true;
}

bool RecordWithTopStep(jobstr* job, std::function<void()> undo, std::function<void()> redo) {
  if (!job || gReplaying > 0) return false;
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  UndoRedoOperation* step = history ? history->getTopUndoOperation() : nullptr;
  if (!step) return false;
  AddReplayedPair(step, std::move(undo), std::move(redo));
  return true;
}

jobstr* JobRecordingChangesOf(const QorDB::Object* object) {
  if (!object || gReplaying > 0) return nullptr;
  std::vector<jobstr*> jobs = TivaneLib::ProcessingMode::JobsWithOpenStep();
  if (gCarryingOutFor && std::find(jobs.begin(), jobs.end(), gCarryingOutFor) == jobs.end()) {
    jobs.push_back(gCarryingOutFor);
  }
  if (jobs.empty()) return nullptr;
  const QorDB::Object* top = object;
  while (const QorDB::List* parent = top->getParent()) top = parent;
  for (jobstr* job : jobs) {
    const QorDB::Object* tree = jobGetSpahan(job);
    if (tree && tree == top && RecordsInPlaceChanges(job)) return job;
  }
  return nullptr;
}
