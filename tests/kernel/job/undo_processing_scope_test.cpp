// Processing scopes (undo steps, nesting, held-back updates, reporters,
// exceptions), the edit history with its certification listener, and the
// undo operations other parts register (the CAD link).

#include <kernel/creator/cad_data_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/processing_mode.h>

#include "tests/kernel/job/undo_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <appcore/content_changes.h>
#include <appcore/edit_history.h>
#include <appcore/logger.h>
#include <appcore/reporters.h>
#include <certifylib/edit_history_request.h>
#include <certifylib/pdf_certify.h>
#include <objectdb/objectdb.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace UndoTest;

namespace {

// Drives ProcessingMode scopes on the fixture's job and reads the outcome from the undo stack,
// edit history, message log and modified flag. A scope usually sits in a block of its own, because
// its step is finished and its held-back updates go out when it is destroyed, so those checks come
// after the closing brace. The fixture resets undo after making the job and its layer, so step
// counts start at zero. The trackers, controllers and broadcasters are shared singletons, so a
// test that adds a receiver or removes a listener must put things back before it ends.
class ProcessingScopeTest : public UndoFixture {
 protected:
  int Steps() { return Stack().GetHistory().Size(); }

  // RecordingStep holds references to this log and the counter below, and its destructor still
  // writes the counter. As fixture members they are destroyed only after TearDown has closed the
  // jobs.
  std::vector<std::string> mStepLog;
  int mStepsDeleted = 0;
};

TEST_F(ProcessingScopeTest, NamedScopeOpensOneStepWithItsNameAndId) {
  {
    // The 12 is the history ID, which must arrive unchanged on the step that the scope opens.
    TivaneLib::ProcessingMode scope(mJob, Wide("MOVE"), 12, true);
    EXPECT_TRUE(scope.HoldsUndoStep());
    AddBox();
  }
  ASSERT_EQ(Steps(), 1);
  EXPECT_EQ(Stack().getTopUndoOperationName(), Wide("MOVE"));
  EXPECT_EQ(Stack().getTopUndoOperation()->GetHistoryID(), 12);
  EXPECT_EQ(Stack().getTopUndoOperationID(), kLineArtUndoRedoOperation);
  EXPECT_FALSE(TivaneCore::ContentChangesTracker::IsInProcessingMode());
}

TEST_F(ProcessingScopeTest, NestedScopesMakeOneStepWithTheOuterName) {
  QorDB::Object* before = AddBox();
  QorDB::Object* inner = nullptr;
  {
    TivaneLib::ProcessingMode outer(mJob, Wide("OUTER"), 3, true);
    // Removing an older box beside the additions gives the single undo two opposite jobs: show
    // this box again and hide the new ones.
    QorDB::remove(before, true);
    {
      // A scope without a name still counts towards the depth: outer, middle and inner make 3,
      // though only the outer one holds a step.
      TivaneLib::ProcessingMode middle(mJob, false);
      TivaneLib::ProcessingMode scope(mJob, Wide("INNER"), 4, true);
      EXPECT_FALSE(scope.HoldsUndoStep());
      EXPECT_EQ(TivaneCore::ContentChangesTracker::ProcessingDepth(), 3);
      inner = AddBox();
    }
    AddBox();
  }
  ASSERT_EQ(Steps(), 1);
  EXPECT_EQ(Stack().getTopUndoOperationName(), Wide("OUTER"));
  // One undo takes back everything the nested operations did.
  ASSERT_TRUE(Stack().undo());
  // Undoing an addition marks the object as deleted and does not free it, so the pointer can still
  // be read here.
  EXPECT_TRUE(Hidden(inner));
  EXPECT_FALSE(Hidden(before));
  // A later scope is not nested any more: it opens a step of its own.
  { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
  EXPECT_EQ(Stack().getTopUndoOperationName(), Wide("NEXT"));
}

TEST_F(ProcessingScopeTest, UpdatesSuspendedInsideAreSentOnceAtTheEnd) {
  TivaneCore::RecordingEventReceiver updates;
  // The receiver is a local variable, so it has to be removed again before the test returns;
  // otherwise the tracker would keep a dangling pointer.
  TivaneCore::ContentChangesTracker::Instance().AddReceiver(&updates);
  jobstr* other = jobnew(false);
  {
    TivaneLib::ProcessingMode outer(mJob, Wide("OUTER"), 0, true);
    winupd(mJob);
    {
      TivaneLib::ProcessingMode inner(mJob, false);
      winupd(mJob);
      winupd(other);
      winupd(mJob);
    }
    EXPECT_EQ(updates.Count(), 0);
  }
  // Four requests were made in the order mJob, mJob, other, mJob. They collapse to one update per
  // job, in the order in which each job first asked.
  EXPECT_EQ(updates.Jobs(), (std::vector<jobstr*>{mJob, other}));
  // Outside any scope that holds them back, they go at once.
  updates.Clear();
  {
    // An unnamed outermost scope holds nothing back: the update arrives while the scope is still
    // open. The unnamed inner scope above was silent only because a named one enclosed it.
    TivaneLib::ProcessingMode open(mJob, false);
    winupd(mJob);
    EXPECT_EQ(updates.Count(), 1);
  }
  TivaneCore::ContentChangesTracker::Instance().RemoveReceiver(&updates);
}

TEST_F(ProcessingScopeTest, ExceptionInsideClosesTheStep) {
  QorDB::Object* made = nullptr;
  try {
    // Unwinding destroys the scope before the handler runs, so the box added ahead of the throw
    // stays in a finished step that can be undone.
    TivaneLib::ProcessingMode scope(mJob, Wide("FAILING"), 0, true);
    made = AddBox();
    throw std::runtime_error("operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(TivaneCore::ContentChangesTracker::ProcessingDepth(), 0);
  ASSERT_EQ(Steps(), 1);
  { TivaneLib::ProcessingMode next(mJob, Wide("NEXT"), 0, true); }
  EXPECT_EQ(Steps(), 2);  // not swallowed by the scope that failed
  // The first undo takes back NEXT, which counts as a step although nothing happened in it; the
  // second reaches the failed operation and its box.
  ASSERT_TRUE(Stack().undo());
  ASSERT_TRUE(Stack().undo());
  EXPECT_TRUE(Hidden(made));
}

TEST_F(ProcessingScopeTest, NotUndoableScopeAddsNoStepButMarksTheJobModified) {
  // Without this precondition the modified check at the end would prove nothing.
  ASSERT_FALSE(mJob->fileState->IsModified());
  {
    // The history ID alone decides here: the scope is outermost, yet it holds no step.
    TivaneLib::ProcessingMode scope(mJob, QorSys::Uni16String(), TivaneCore::kHistoryNotUndoable,
                                    true);
    EXPECT_FALSE(scope.HoldsUndoStep());
  }
  EXPECT_EQ(Steps(), 0);
  EXPECT_TRUE(mJob->fileState->IsModified());
}

TEST_F(ProcessingScopeTest, GivenStepIsAddedAndRefusedContoneStepIsDeleted) {
  // The history keeps the steps until the job closes in TearDown, after this
  // body: what they record into must outlive it.
  std::vector<std::string>& log = mStepLog;
  int& deleted = mStepsDeleted;
  {
    TivaneLib::ProcessingMode scope(
        mJob, new RecordingStep(mJob, kContoneUndoRedoOperation, 0, log, deleted, "CT"), true);
    EXPECT_EQ(Stack().getTopUndoOperationID(), kContoneUndoRedoOperation);
    // A contone step is on top already: the new one is not added, and not
    // left to leak either.
    scope.SetUndoCT(mJob, new RecordingStep(mJob, kContoneUndoRedoOperation, 0, log, deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Steps(), 1);
  }
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("ART"), 0, true);
    // ART is on top now, not a contone step, so this one is accepted. CT, ART and the new step
    // would make three; deleting CT leaves two.
    scope.SetUndoCT(mJob, new RecordingStep(mJob, kContoneUndoRedoOperation, 0, log, deleted));
  }
  EXPECT_EQ(deleted, 2);  // the new contone step replaced the first one
  EXPECT_EQ(Steps(), 2);
  EXPECT_EQ(Stack().getTopUndoOperationID(), kContoneUndoRedoOperation);
}

TEST_F(ProcessingScopeTest, ErrorsGoToTheReporterOfTheStepAndTheLastReporterSet) {
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("PASTE"), 7, true);
    mJob->messageLog->Report(3, "first");
    scope.SetReporterID(mJob, TivaneCore::RegisterReporter(Wide("ONE")));
    // The second call overrides the first. ONE gets no message while it is set, so the log has no
    // reporter of that name, although it was registered.
    scope.SetReporterID(mJob, TivaneCore::RegisterReporter(Wide("TWO")));
    mJob->messageLog->Report(3, "second");
  }
  // With the scope closed, messages no longer belong to PASTE or TWO and go to the unnamed
  // reporter.
  mJob->messageLog->Report(2, "after");
  const auto* paste = mJob->messageLog->FindReporter("PASTE");
  const auto* two = mJob->messageLog->FindReporter("TWO");
  const auto* unnamed = mJob->messageLog->FindReporter("");
  ASSERT_NE(paste, nullptr);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(paste->Count(), 1u);
  EXPECT_EQ(two->Count(), 1u);
  EXPECT_EQ(mJob->messageLog->FindReporter("ONE"), nullptr);
  EXPECT_EQ(unnamed->Count(), 1u);
}

TEST_F(ProcessingScopeTest, NamedScopeLogsItsNameTwice) {
  TivaneCore::Logger& logger = TivaneCore::Logger::Instance();
  logger.EnableLogging(true);
  { TivaneLib::ProcessingMode scope(mJob, Wide("ROTATE"), 0, true); }
  { TivaneLib::ProcessingMode scope(mJob, false); }
  // Switching logging off keeps the collected lines. The exact comparison also shows that the
  // unnamed scope wrote none.
  logger.EnableLogging(false);
  EXPECT_EQ(logger.GetLines(),
            (std::vector<std::string>{"Processing: ROTATE", "Processing: ROTATE"}));
}

TEST_F(ProcessingScopeTest, SeparationUpdateCanBeSwitchedOff) {
  TivaneLib::ProcessingMode scope(mJob, false);
  // The call returns the new setting, not the previous one: after false is set here, a returned
  // previous value would make the next line fail.
  EXPECT_FALSE(scope.EnableUsedSeparationsUpdate(false));
  EXPECT_TRUE(scope.EnableUsedSeparationsUpdate(true));
}

// ---- Edit history -------------------------------------------------------------

class RecordingWriter : public QorCertify::EditHistoryWriter {
 public:
  void BeginEntry() override { calls.push_back("begin"); }
  void SetDescription(const std::string& description) override {
    calls.push_back("text " + description);
  }
  // Areas and kinds go into lists of their own, index for index, and leave no mark in `calls`, so
  // the expected call sequence shows no areas.
  void AddArea(double x1, double y1, double x2, double y2, int kind) override {
    areas.push_back({x1, y1, x2, y2});
    kinds.push_back(kind);
  }
  void EndEntry() override { calls.push_back("end"); }

  std::vector<std::string> calls;
  std::vector<std::vector<double>> areas;
  std::vector<int> kinds;
};

TEST_F(ProcessingScopeTest, HistoryEntryCarriesTheAreasOfWhatChanged) {
  QorDB::Object* old = AddBox(0, 0, 10, 10);
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("EDIT"), 5, true);
    QorDB::remove(old, true);
    AddBox(100, 200, 300, 400);
    // Called after the edits and inside the scope, so that the changes are there to be collected
    // into the entry.
    AddActionToHistoryList(mJob, 5);
  }
  ASSERT_EQ(mJob->editHistory->NumEntries(), 1);
  const EditHistoryEntry* entry = mJob->editHistory->GetEntry(0);
  EXPECT_EQ(entry->GetID(), 5);
  // The removed box counts as a changed area just as the added one does. Rectangles are given as
  // top, left, bottom, right.
  const std::vector<QorSys::tn_rectangle<int>> expected{{0, 0, 10, 10}, {100, 200, 300, 400}};
  EXPECT_EQ(entry->GetBBoxes(), expected);
}

TEST_F(ProcessingScopeTest, CertificationReadsTheHistoryInPointsAndMayClearIt) {
  const int ppi = QorDB::getppi();
  setOriginalOrigin(mJob, 1000, 500);
  int v = 0;
  int h = 0;
  getOriginalOrigin(mJob, v, h);
  BoundingBoxList boxes;
  boxes.AddRectangle({100, 200, 300, 400});
  mJob->editHistory->AddEntry(19, "renamed", &boxes);
  // An entry with neither text nor boxes is still written, with an empty description and no area,
  // which is why only one area is expected below.
  mJob->editHistory->AddEntry(16);

  RecordingWriter writer;
  QorCertify::EditHistoryRequest request{mJob, &writer, false};
  QorSys::Broadcaster* broadcaster = QorCertify::PDFCertify::getCertifyBroadcaster();
  // Another message leaves everything alone.
  EXPECT_TRUE(broadcaster->Broadcast(0x73414868, &request));
  EXPECT_TRUE(writer.calls.empty());

  EXPECT_TRUE(broadcaster->Broadcast(QorCertify::kAddEditHistory, &request));
  EXPECT_EQ(writer.calls,
            (std::vector<std::string>{"begin", "text renamed", "end", "begin", "text ", "end"}));
  const double k = 72.0 / ppi;
  ASSERT_EQ(writer.areas.size(), 1u);
  // Areas become left, bottom, right, top relative to the origin, with the vertical axis turned
  // upwards. With v = 1000 and h = 500 the box gives -300, 700, -100, 900 units, each then scaled
  // by 72 / ppi.
  EXPECT_DOUBLE_EQ(writer.areas[0][0], (200 - h) * k);
  EXPECT_DOUBLE_EQ(writer.areas[0][1], (v - 300) * k);
  EXPECT_DOUBLE_EQ(writer.areas[0][2], (400 - h) * k);
  EXPECT_DOUBLE_EQ(writer.areas[0][3], (v - 100) * k);
  EXPECT_EQ(writer.kinds, std::vector<int>{1});
  // Reading does not use up the entries; only a request with `clear` set empties the history.
  EXPECT_EQ(mJob->editHistory->NumEntries(), 2);

  request.clear = true;
  // Clearing has to work without a writer, so the listener must not use this pointer unchecked.
  request.writer = nullptr;
  EXPECT_TRUE(broadcaster->Broadcast(QorCertify::kAddEditHistory, &request));
  EXPECT_EQ(mJob->editHistory->NumEntries(), 0);
}

TEST_F(ProcessingScopeTest, ListenerLeavesWithShutdown) {
  QorSys::Broadcaster* broadcaster = QorCertify::PDFCertify::getCertifyBroadcaster();
  const int before = broadcaster->ListenerCount();
  EditHistoryListFinalize();
  EXPECT_EQ(broadcaster->ListenerCount(), before - 1);
  // Registers the process-wide listener again, as the certification test depends on it. Counts are
  // compared with `before` because other listeners may be present.
  EditHistoryListInitialize();
  EXPECT_EQ(broadcaster->ListenerCount(), before);
}

// ---- Layer operations -----------------------------------------------------------

TEST_F(ProcessingScopeTest, DeletingUnusedLayersIsOneStepThatUndoBringsBack) {
  // The step name is expected as this translated text, which shows that the operation looks its
  // name up by key.
  QorSys::Localization::AddString("TivaneActions", "DELETE UNUSED LAYERS", "Delete unused");
  // Puts something on the fixture's layer, so that it does not count as unused as well.
  AddBox();
  QorDB::Layer* unused = laynew(mJob, "Unused", 0, nullptr);
  deleteUnusedLayers(mJob);
  EXPECT_TRUE(Hidden(unused));
  ASSERT_EQ(Steps(), 1);
  EXPECT_EQ(Stack().getTopUndoOperationName(), Wide("Delete unused"));
  EXPECT_EQ(Stack().getTopUndoOperation()->GetHistoryID(), TivaneCore::kHistoryLayers);
  ASSERT_EQ(mJob->editHistory->NumEntries(), 1);
  EXPECT_EQ(mJob->editHistory->GetEntry(0)->GetID(), TivaneCore::kHistoryLayers);

  ASSERT_TRUE(Stack().undo());
  EXPECT_FALSE(Hidden(unused));
  EXPECT_EQ(laycur(mJob), unused);  // the layer shown again becomes current
}

TEST_F(ProcessingScopeTest, LockingALayerIsAnnouncedAsNotUndoable) {
  TivaneCore::RecordingEventReceiver announced;
  TivaneLib::JobController::Instance().AddReceiver(&announced);
  LayersController::Instance().SetLayerLocked(mJob, mLayer, true, false);
  TivaneLib::JobController::Instance().RemoveReceiver(&announced);
  std::vector<uint32_t> undoCodes;
  // Other events may be announced too, so just the two codes of interest are kept; comparing the
  // whole list then checks their order and that each came once.
  for (uint32_t code : announced.Codes()) {
    if (code == TivaneLib::JobController::kNonUndoableActionStarted ||
        code == TivaneLib::JobController::kNonUndoableActionPerformed) {
      undoCodes.push_back(code);
    }
  }
  EXPECT_EQ(undoCodes,
            (std::vector<uint32_t>{TivaneLib::JobController::kNonUndoableActionStarted,
                                   TivaneLib::JobController::kNonUndoableActionPerformed}));
  EXPECT_TRUE(mLayer->hasProperties(QorDB::kPropLocked, true));
  EXPECT_EQ(Steps(), 0);
  // No step is added, yet the job counts as modified and the history gains an entry.
  EXPECT_TRUE(mJob->fileState->IsModified());
  ASSERT_EQ(mJob->editHistory->NumEntries(), 1);
  EXPECT_EQ(mJob->editHistory->GetEntry(0)->GetID(), TivaneCore::kHistoryLayers);
}

// ---- Undo operations of other parts ---------------------------------------------

TEST_F(ProcessingScopeTest, CadLinkMarkIsUndoneAndRedone) {
  // The link is set before the scope opens, so the undo below must clear only the mark and leave
  // the link itself in place.
  mJob->SetCADData(new TivaneLib::CADData("/cad/design.dml"), false);
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("EDIT"), 0, true);
    mJob->MarkCADAsChanged();
  }
  ASSERT_TRUE(mJob->GetCADData()->IsMarkedChanged());
  ASSERT_TRUE(Stack().undo());
  EXPECT_FALSE(mJob->GetCADData()->IsMarkedChanged());
  ASSERT_TRUE(Stack().redo());
  EXPECT_TRUE(mJob->GetCADData()->IsMarkedChanged());
}

TEST_F(ProcessingScopeTest, CadLinkReplacementIsUndoneWithACopy) {
  {
    TivaneLib::ProcessingMode scope(mJob, Wide("LINK"), 0, true);
    // The job had no link before, so undo must bring back null rather than an earlier link.
    mJob->SetCADData(new TivaneLib::CADData("/cad/new.bag"), true);
  }
  ASSERT_TRUE(Stack().undo());
  EXPECT_EQ(mJob->GetCADData(), nullptr);
  ASSERT_TRUE(Stack().redo());
  // The link is fetched anew and compared by path, since redo need not bring back the same object.
  ASSERT_NE(mJob->GetCADData(), nullptr);
  EXPECT_EQ(mJob->GetCADData()->GetPath(), "/cad/new.bag");
}

}  // namespace
