// The undo history: the level window and its depth, the steps of every kind,
// undo and redo of artwork by creation and deletion levels, and the settling
// pass that makes the levels final.

#include <kernel/job/job_services.h>
#include <kernel/job/undo.h>

#include "tests/kernel/job/undo_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/job_version.h>

#include <appcore/event_dispatcher.h>
#include <objectdb/objectdb.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace UndoTest;

namespace {

// Drives the undo history of one job and checks its levels, the artwork and the lifetime of its
// steps. An empty history stands at level 2, so the first kept step gets level 3. An edit made
// after a step is added carries that step's level; undo and redo hide or show objects by comparing
// their creation and deletion levels with the levels being crossed. Adding a step also settles
// earlier edits and discards what had been undone, so the order of adding steps and editing
// artwork matters throughout.
class UndoHistoryTest : public UndoFixture {
 protected:
  // The history takes over the raw pointers. With the default historyId the steps are kept;
  // kHistoryNotUndoable has them deleted on the spot.
  void AddSteps(int count, UndoRedoOperationID id = kLineArtUndoRedoOperation, int historyId = 0) {
    for (int i = 0; i < count; ++i) {
      AddUndoRedoOperation(mJob, new RecordingStep(mJob, id, historyId, mLog, mDeleted));
    }
  }
  // Returns 0 for an empty history, which cannot be mistaken for a step, since kept steps start at
  // level 3.
  int LowestLevel() {
    const History<UndoRedoOperation>& steps = Stack().GetHistory();
    return steps.Size() > 0 ? steps.At(0)->getLevel() : 0;
  }

  std::vector<std::string> mLog;
  // Counts destroyed steps, which is how the tests see that the history has let go of one.
  int mDeleted = 0;
};

// ---- Levels -----------------------------------------------------------------

struct WindowCase {
  int added;
  // The first four are levels, held is the number of steps in the history, lowest the level of its
  // oldest step, and deleted the steps dropped on the way.
  int bottom, top, current, redo, held, lowest, deleted;
};

// The step at the bottom level itself is kept, hence eleven steps at depth ten. With 12 added the
// levels run from 3 to 14, the bottom is 14 - 10 = 4, and the step at level 3 goes. With 20 added
// the bottom is 12: levels 12 to 22 stay and nine steps are deleted.
TEST_F(UndoHistoryTest, DepthTenWindowMovesUpAndKeepsElevenSteps) {
  const WindowCase cases[] = {
      // added  bottom top current redo held lowest deleted
      {0, 2, 12, 2, 2, 0, 0, 0},     {1, 2, 12, 3, 3, 1, 3, 0},     {10, 2, 12, 12, 12, 10, 3, 0},
      {11, 3, 13, 13, 13, 11, 3, 0}, {12, 4, 14, 14, 14, 11, 4, 1}, {20, 12, 22, 22, 22, 11, 12, 9},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.added);
    UndoReset(mJob);
    // Must follow the reset, which destroys the steps of the previous case and so raises the
    // counter.
    mDeleted = 0;
    AddSteps(c.added);
    EXPECT_EQ(Stack().getUndoBottom(), c.bottom);
    EXPECT_EQ(Stack().getUndoTop(), c.top);
    EXPECT_EQ(Stack().getUndoLevel(), c.current);
    EXPECT_EQ(Stack().getRedoLevel(), c.redo);
    EXPECT_EQ(Stack().GetHistory().Size(), c.held);
    EXPECT_EQ(LowestLevel(), c.lowest);
    EXPECT_EQ(mDeleted, c.deleted);
    EXPECT_EQ(undlev(mJob), c.current);
  }
}

// The setter returns the depth it really took, which can differ from the one asked for: 0 and -5
// both become 1.
TEST_F(UndoHistoryTest, NumberOfUndoStepsBelowTwoGivesOne) {
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {-5, 1}, {2, 2}, {7, 7}, {10, 10}};
  for (const auto& [asked, given] : cases) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(UndoRedoOperations::SetNumberOfUndoSteps(asked), given);
    EXPECT_EQ(UndoRedoOperations::GetNumberOfUndoSteps(), given);
  }
}

TEST_F(UndoHistoryTest, ShrinkingTheDepthDropsTheOldestSteps) {
  AddSteps(6);  // levels 3..8
  EXPECT_EQ(UndoRedoOperations::SetNumberOfUndoSteps(3), 3);
  // The current level 8 becomes the top and the bottom follows from it: 8 - 3 = 5. Steps 3 and 4
  // fall below and are deleted.
  EXPECT_EQ(Stack().getUndoBottom(), 5);
  EXPECT_EQ(Stack().getUndoTop(), 8);
  EXPECT_EQ(Stack().GetHistory().Size(), 4);  // levels 5..8
  EXPECT_EQ(LowestLevel(), 5);
  EXPECT_EQ(mDeleted, 2);
  // Growing again only moves the top.
  EXPECT_EQ(UndoRedoOperations::SetNumberOfUndoSteps(10), 10);
  EXPECT_EQ(Stack().getUndoBottom(), 5);
  // Counted from the bottom, 5 + 10 = 15, because the dropped steps cannot come back.
  EXPECT_EQ(Stack().getUndoTop(), 15);
}

TEST_F(UndoHistoryTest, UndoingTheOnlyStepThenRedo) {
  AddSteps(1);
  TivaneCore::RecordingEventReceiver events;
  Stack().AddReceiver(&events);

  EXPECT_TRUE(Stack().undo());
  EXPECT_EQ(Stack().getUndoLevel(), 2);
  // After an undo the redo level is that of the undone step. After the redo below it is one above
  // the current level, whereas right after a step is added the two are equal.
  EXPECT_EQ(Stack().getRedoLevel(), 3);
  EXPECT_FALSE(Stack().undo());  // nothing left: no event
  EXPECT_TRUE(Stack().redo());
  EXPECT_EQ(Stack().getUndoLevel(), 3);
  EXPECT_EQ(Stack().getRedoLevel(), 4);
  EXPECT_FALSE(Stack().redo());

  // An undo receives the first and last level it covers; a redo receives the level it starts from
  // and the level it reaches. The refused second calls leave no entry.
  EXPECT_EQ(mLog, (std::vector<std::string>{"undo 3 3", "redo 2 3"}));
  EXPECT_EQ(events.Count(), 2);
  EXPECT_EQ(events.Codes()[0], UndoRedoOperations::kUndoRedoStackChanged);
  EXPECT_EQ(events.Jobs()[0], mJob);
}

// The history holds at most one contone step here: adding the one at level 5 deletes the one at
// level 3, although a line art step lies between them. undoEndCt then removes the remaining one
// without undoing it.
TEST_F(UndoHistoryTest, SecondContoneStepReplacesTheFirst) {
  AddSteps(1, kContoneUndoRedoOperation);
  AddSteps(1);
  AddSteps(1, kContoneUndoRedoOperation);
  EXPECT_EQ(mDeleted, 1);
  ASSERT_EQ(Stack().GetHistory().Size(), 2);
  EXPECT_EQ(Stack().GetHistory().At(0)->getOperationID(), kLineArtUndoRedoOperation);
  EXPECT_EQ(Stack().getTopUndoOperationID(), kContoneUndoRedoOperation);
  undoEndCt(mJob);
  EXPECT_EQ(mDeleted, 2);
  EXPECT_EQ(Stack().GetHistory().Size(), 1);
  EXPECT_EQ(Stack().getTopUndoOperationID(), kLineArtUndoRedoOperation);
}

TEST_F(UndoHistoryTest, NotUndoableIdKeepsNothingButMarksTheJobModified) {
  // Without a job that starts unmodified, the check of the mark below would prove nothing.
  ASSERT_FALSE(mJob->fileState->IsModified());
  AddSteps(1, kLineArtUndoRedoOperation, TivaneCore::kHistoryNotUndoable);
  EXPECT_EQ(mDeleted, 1);
  EXPECT_EQ(Stack().GetHistory().Size(), 0);
  EXPECT_EQ(Stack().getUndoLevel(), 2);
  EXPECT_TRUE(mJob->fileState->IsModified());

  // It empties the redo list.
  AddSteps(2);
  Stack().undo();
  AddSteps(1, kLineArtUndoRedoOperation, TivaneCore::kHistoryNotUndoable);
  // The counter runs on from the first part of the test: 1 + 2 = 3.
  EXPECT_EQ(mDeleted, 3);  // the step itself and the undone step
  EXPECT_EQ(Stack().GetHistory().Size(), 1);
  EXPECT_EQ(Stack().getTopRedoOperation(), nullptr);
  EXPECT_EQ(Stack().getUndoLevel(), 3);
}

TEST_F(UndoHistoryTest, JobVersionLockHoldsTheModifiedMark) {
  {
    JobVersionLock lock(mJob);
    EXPECT_TRUE(JobVersionLock::isJobLocked(mJob));
    AddSteps(1);
    EXPECT_FALSE(mJob->fileState->IsModified());
    // Called with true, filmod sets the mark even while the lock is held; the mark from adding a
    // step is held back.
    filmod(mJob, 0, true);
    EXPECT_TRUE(mJob->fileState->IsModified());
  }
  EXPECT_FALSE(JobVersionLock::isJobLocked(mJob));
}

// Extra operations attach to the step on top and take no level of their own, so a step has to
// exist first and the level is still 3 at the end. Reversing the order on undo lets a later
// operation that builds on an earlier one be taken back first.
TEST_F(UndoHistoryTest, ExtraOperationsRunLastFirstOnUndoAndFirstFirstOnRedo) {
  AddSteps(1);
  std::vector<int> calls;
  AddExtraUndoOperation(
      mJob, [&] { calls.push_back(-1); }, [&] { calls.push_back(1); });
  AddExtraUndoOperation(
      mJob, [&] { calls.push_back(-2); }, [&] { calls.push_back(2); });
  // A pair with empty functions does not break the step.
  AddExtraUndoOperation(mJob, {}, {});
  EXPECT_TRUE(Stack().undo());
  EXPECT_TRUE(Stack().redo());
  EXPECT_EQ(calls, (std::vector<int>{-2, -1, 1, 2}));
  EXPECT_EQ(Stack().getUndoLevel(), 3);
}

// The aggregate takes a single level, and its members are called with that same level range, so
// both log 3 3 on undo.
TEST_F(UndoHistoryTest, AggregatedStepCallsEveryMemberAndItsOwnExtras) {
  auto* aggregate = new AggregatedUndoRedoOperation(mJob, UndoRedoOperationID{7}, Wide("A"), 0);
  int memberDeleted = 0;
  aggregate->AddAggregateOperation(std::make_shared<RecordingStep>(mJob, kLineArtUndoRedoOperation,
                                                                   0, mLog, memberDeleted, "one"));
  aggregate->AddAggregateOperation(std::make_shared<RecordingStep>(mJob, kLineArtUndoRedoOperation,
                                                                   0, mLog, memberDeleted, "two"));
  AddUndoRedoOperation(mJob, aggregate);
  int extras = 0;
  AddExtraUndoOperation(
      mJob, [&] { ++extras; }, [&] { ++extras; });
  EXPECT_TRUE(Stack().undo());
  EXPECT_TRUE(Stack().redo());
  EXPECT_EQ(mLog, (std::vector<std::string>{"undo 3 3", "undo 3 3", "redo 2 3", "redo 2 3"}));
  EXPECT_EQ(extras, 2);
  // Destroying the aggregate releases the last references to its members. It has to happen while
  // memberDeleted is still in scope, since their destruction counts there.
  UndoReset(mJob);
  EXPECT_EQ(memberDeleted, 2);
}

// ---- Artwork by levels ------------------------------------------------------

TEST_F(UndoHistoryTest, UndoHidesCreatedAndShowsDeletedObjectsRedoReverses) {
  QorDB::Object* old = AddBox();
  // Added before the edits so that they belong to it: the new box gets creation level 3 and the
  // removed one deletion level 3, while the old box was created at level 2.
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("EDIT"), 0));
  QorDB::Object* made = AddBox(200, 200, 300, 300);
  // With true the object is hidden and stays in the tree, which is what makes the undo possible.
  QorDB::remove(old, true);

  UndoOperation(mJob);
  EXPECT_FALSE(Hidden(old));
  EXPECT_TRUE(Selected(old));  // shown again: selected and marked
  EXPECT_TRUE(Hidden(made));
  EXPECT_EQ(Stack().getUndoLevel(), 2);

  EXPECT_TRUE(Stack().redo());
  EXPECT_TRUE(Hidden(old));
  EXPECT_FALSE(Hidden(made));
  EXPECT_TRUE(InTree(old));  // hidden, not gone: it can come back

  EXPECT_TRUE(Stack().undo());
  EXPECT_FALSE(Hidden(old));
  EXPECT_TRUE(Hidden(made));
}

TEST_F(UndoHistoryTest, RedoOfTheFirstStepLeavesEarlierArtworkAlone) {
  // Everything made before the first kept step carries the level the
  // history stood at then; redoing the first step must not select it.
  QorDB::Object* before = AddBox();
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("EDIT"), 0));
  QorDB::Object* made = AddBox(200, 200, 300, 300);
  ASSERT_TRUE(Stack().undo());
  // Cleared so that a selection found after the redo could only come from the redo. The redo goes
  // from level 2 to 3, and its lower level must not count as created by the step.
  QorDB::deselect(before);
  ASSERT_TRUE(Stack().redo());
  EXPECT_FALSE(Selected(before));
  EXPECT_FALSE(Hidden(before));
  EXPECT_FALSE(Hidden(made));
}

TEST_F(UndoHistoryTest, UndoOfALevelRangeEndsAsBeforeItsFirstLevel) {
  // An object made in step A and deleted in a later level that no longer
  // has a step of its own: undoing A (levels 3..4) must leave it hidden.
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("A"), 0));
  QorDB::Object* made = AddBox();
  AddSteps(1, kContoneUndoRedoOperation);  // level 4
  QorDB::remove(made, true);
  // A step that is not kept still runs the settling pass, so the levels become final without a new
  // entry in the history.
  AddUndoRedoOperation(
      mJob, new LineArtUndoRedoOperation(mJob, Wide(""), TivaneCore::kHistoryNotUndoable));
  ASSERT_EQ(made->getCreationLevel(), 3);
  ASSERT_EQ(made->getDeletionLevel(), 4);
  // Drops the step at level 4 but not the deletion made there, so undoing A now has to cover
  // levels 3 and 4. Treating level 4 alone would show the object again; its creation at level 3
  // decides.
  undoEndCt(mJob);
  ASSERT_EQ(Stack().GetHistory().Size(), 1);

  ASSERT_TRUE(Stack().undo());
  EXPECT_TRUE(Hidden(made));
  // The step can be redone: the history stands below it, not at its level.
  EXPECT_EQ(Stack().getUndoLevel(), 2);
  EXPECT_TRUE(Stack().redo());
  EXPECT_EQ(Stack().getUndoLevel(), 3);
}

// The blocking step, already undone, still stands directly above the artwork step and is asked
// whether that one may be undone. The refusal leaves both levels as they were, but unlike an undo
// with nothing left it does send an event.
TEST_F(UndoHistoryTest, StepAboveThatBlocksRefusesTheUndo) {
  class BlockingStep : public RecordingStep {
   public:
    using RecordingStep::RecordingStep;
    bool ShouldBlockUndoWhenOnTop() const override { return true; }
  };
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("A"), 0));
  AddUndoRedoOperation(mJob, new BlockingStep(mJob, UndoRedoOperationID{9}, 0, mLog, mDeleted));
  TivaneCore::RecordingEventReceiver events;
  Stack().AddReceiver(&events);
  ASSERT_TRUE(Stack().undo());   // the blocking step itself
  EXPECT_FALSE(Stack().undo());  // the artwork step under it
  EXPECT_EQ(Stack().getUndoLevel(), 3);
  EXPECT_EQ(Stack().getRedoLevel(), 4);
  EXPECT_EQ(events.Count(), 2);  // a refused step still sends 'undc'
}

// ---- The settling pass ------------------------------------------------------

TEST_F(UndoHistoryTest, SettlingKeepsEmptyLayersAndRemovesEmptyGroupsWithoutCreator) {
  QorDB::Layer* empty = laynew(mJob, "Empty", 0, nullptr);
  QorDB::Object* group = QorDB::gronew();
  QorDB::addontop(mLayer, group);
  QorDB::Object* kept = QorDB::gronew();
  QorDB::addontop(mLayer, kept);
  auto* creator = new Creator(mJob, 0x01020300);
  QorDB::setObjectCreator(kept, creator);

  // Adding a step runs the settling pass over what was made before it, which is why those objects
  // get level 2 and not 3.
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("A"), 0));
  EXPECT_TRUE(InTree(empty));
  EXPECT_FALSE(InTree(group));
  EXPECT_TRUE(InTree(kept));  // a creator may fill it again
  EXPECT_EQ(kept->getCreationLevel(), 2);

  // undclean removes an empty group whatever it carries; empty layers stay
  // and do not count.
  EXPECT_EQ(undclean(jobGetSpahan(mJob)), 0);
  EXPECT_FALSE(InTree(kept));
  EXPECT_TRUE(InTree(empty));
}

TEST_F(UndoHistoryTest, SingleObjectGroupMarkedForDissolvingGivesWayToItsObject) {
  QorDB::Object* below = AddBox();
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::addontop(mLayer, compound);
  QorDB::Object* above = AddBox();
  QorDB::Object* single = QorDB::rec2pat(10, 10, 20, 20);
  QorDB::addontop(compound, single);
  // Paint, overprint, creator and transformation are set on the compound alone, so finding them on
  // the member later shows that they were handed down. The boxes below and above fix the place it
  // must take.
  compound->setPaint(17, false);
  QorDB::flaset(compound, QorDB::kPropOverprint);
  auto* creator = new Creator(mJob, 0x01020300);
  QorDB::setObjectCreator(compound, creator);
  QorDB::setCreatorTransformation(compound, 5, 6, 2.0, 0.0, 0.0, 3.0);

  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("A"), 0));

  EXPECT_FALSE(InTree(compound));
  ASSERT_EQ(single->getParent(), mLayer);
  EXPECT_EQ(below->getNext(), single);  // in the compound's place
  EXPECT_EQ(single->getNext(), above);
  EXPECT_EQ(single->getPaint(), 17);
  // The very same creator object, not a copy.
  EXPECT_EQ(single->getObjectCreator(), creator);
  EXPECT_TRUE(single->hasProperties(QorDB::kPropOverprint, true));
  int v = 0;
  int h = 0;
  double m[4];
  QorDB::getCreatorTransformation(single, v, h, m);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(m[0], 2.0);
  EXPECT_EQ(m[3], 3.0);
  EXPECT_EQ(single->getCreationLevel(), 2);
}

TEST_F(UndoHistoryTest, AddingAfterTwoUndosRemovesWhatTheyMadeForGood) {
  std::vector<QorDB::Object*> made;
  for (const char* name : {"A", "B", "C"}) {
    AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide(name), 0));
    made.push_back(AddBox());
  }
  QorDB::Object* deletedInC = made[0];
  // Steps A, B and C have levels 3, 4 and 5, so the box made in A gets its deletion at level 5,
  // and undoing C shows it again.
  QorDB::remove(deletedInC, true);
  ASSERT_TRUE(Stack().undo());
  ASSERT_TRUE(Stack().undo());
  EXPECT_TRUE(Hidden(made[1]));
  EXPECT_TRUE(Hidden(made[2]));
  EXPECT_FALSE(Hidden(deletedInC));

  // D takes level 4, which B had before. The boxes left from levels 4 and 5 must be gone by then,
  // or they would pass for artwork of the new steps.
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("D"), 0));
  EXPECT_TRUE(InTree(made[0]));
  EXPECT_FALSE(InTree(made[1]));
  EXPECT_FALSE(InTree(made[2]));
  EXPECT_EQ(made[0]->getDeletionLevel(), 0);  // its deletion was thrown away
  EXPECT_EQ(Stack().GetHistory().Size(), 2);
  EXPECT_EQ(Stack().getTopUndoOperationName(), Wide("D"));
  EXPECT_EQ(Stack().getTopUndoLevel(), 4);
}

// With depth 2 the last step has level 7 and the bottom is 7 - 2 = 5. The box was deleted at level
// 3, so no step still held could show it again, and settling takes it out of the tree.
TEST_F(UndoHistoryTest, ObjectsDeletedBelowTheBottomGoForGood) {
  UndoRedoOperations::SetNumberOfUndoSteps(2);
  UndoReset(mJob);
  QorDB::Object* doomed = AddBox();
  AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("A"), 0));  // 3
  QorDB::remove(doomed, true);
  for (int i = 0; i < 4; ++i) {
    AddUndoRedoOperation(mJob, new LineArtUndoRedoOperation(mJob, Wide("B"), 0));
  }
  EXPECT_FALSE(InTree(doomed));
}

TEST_F(UndoHistoryTest, CreatorsAnswerTheCurrentLevelOfTheirJob) {
  Creator creator(mJob, 0x01020300);
  // Added after the creator was built: it answers the level at the time of the call, not one
  // stored at construction.
  AddSteps(3);
  EXPECT_EQ(creator.getCurrentUndoLevel(), 5);
  Creator lone(nullptr, 0x01020300);
  EXPECT_EQ(lone.getCurrentUndoLevel(), 0);
}

TEST_F(UndoHistoryTest, HistoryFollowsTheJobLifeEvents) {
  AddSteps(2);
  // Reverting empties the history and puts the level back to 2, as in a new job.
  mJob->Revert();
  EXPECT_EQ(Stack().GetHistory().Size(), 0);
  EXPECT_EQ(Stack().getUndoLevel(), 2);
  jobstr* other = jobnew(false);
  ASSERT_NE(GetUndoRedoOperations(other), nullptr);
  jobClose(other);
  // Without a job the level is 0, below the 2 of an empty history.
  EXPECT_EQ(undlev(nullptr), 0);
}

// A key missing from the table comes back as its own text, so a step still has a readable name.
TEST_F(UndoHistoryTest, ActionStringsComeFromTheActionsTable) {
  QorSys::Localization::AddString("TivaneActions", "FIT TO BORDER", "Fit to border");
  EXPECT_EQ(GetActionString("FIT TO BORDER"), Wide("Fit to border"));
  EXPECT_EQ(GetActionString("UNKNOWN KEY"), Wide("UNKNOWN KEY"));
}

}  // namespace
