// Copies between jobs: the clipboard map's separation answers, offsets
// between ruler origins, what the list copier leaves out and reports, new
// jobs from a selection and pasting into the current layer.
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/callback_manager.h>
#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using TestJobFile::JobFixture;

// Builds a small source job in mSource, copies from it into mJob, which the base fixture supplies,
// or into a freshly made job, and checks what arrived. The tests enter the copy path at different
// depths: the separation map on its own, the list copier with a context made from both jobs, then
// the whole-selection and paste calls. Results are judged mostly by bounding boxes and separation
// names, so each object gets a distinct rectangle. Rulers, separations and selection flags have to
// be set before the copy that reads them.
class ClipboardTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mSource = jobnew(false);
    ASSERT_NE(mSource, nullptr);
  }
  void TearDown() override {
    // The callback manager is one instance for the whole process, and the paste test registers a
    // lambda that captures a local vector by reference. Clearing the entry after each test keeps a
    // later paste from calling into a dead stack frame.
    TivaneCore::CallBackManager::Instance().RegisterJobCallBack("SetBarcodeParameters", nullptr);
    JobFixture::TearDown();
  }
  // A layer of the source with the given objects.
  QorDB::Layer* SourceLayer(std::initializer_list<QorDB::Object*> objects) {
    QorDB::Layer* layer = laynew(mSource, "Source", 0, nullptr);
    for (QorDB::Object* o : objects) QorDB::objins(layer, o);
    return layer;
  }
  static std::vector<QorSys::tn_rectangle<int>> Boxes(const QorDB::List* list) {
    std::vector<QorSys::tn_rectangle<int>> boxes;
    // Walks the top level only: a group or layer in the list gives one box, and its members are
    // not entered.
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) boxes.push_back(QorDB::objrec(o));
    return boxes;
  }

  jobstr* mSource = nullptr;
};

TEST_F(ClipboardTest, SeparationAnswersOutsideTheMap) {
  TivaneLib::AddSeparation(mSource, "Gold", -360.0F, 0, 20, 80, 10);
  // Constructing the context is what brings Gold into mJob, so the source's separation has to
  // exist before this line.
  cliboatyp withMap(mJob, mSource);
  ASSERT_NE(withMap.GetSeparationMapping(), nullptr);
  jobstr* empty = jobnew(false);
  cliboatyp withoutMap(mJob, empty);
  EXPECT_EQ(withoutMap.GetSeparationMapping(), nullptr);
  // With a map, negative slots come back unchanged (-5 gives -5) while slots past its end give -1.
  // Without a map, the ordinary slots 0 and 3 give -1 too.
  const struct {
    const cliboatyp& map;
    int slot;
    int expected;
  } cases[] = {{withMap, -1, -1},   {withMap, -5, -5},   {withMap, 64, -1},   {withMap, 1000, -1},
               {withoutMap, 0, -1}, {withoutMap, 3, -1}, {withoutMap, -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.map.GetDestinationSeparation(c.slot), c.expected) << c.slot;
  // Compared by name because the slot Gold gets in mJob need not equal its source slot 0.
  EXPECT_EQ(GetSeparationName(mJob, withMap.GetDestinationSeparation(0)), "Gold")
      << "the copier added the source's separation";
}

TEST_F(ClipboardTest, CopiesMoveByTheRulerOffsetAndLeaveDeletedOut) {
  // The offset is the destination origin minus the source origin: 100 - 0 and 50 - 0. The first
  // and third coordinates move by offsetV, the second and fourth by offsetH, so {10, 20, 30, 40}
  // arrives as {110, 70, 130, 90}.
  rulset(mSource, 0, 0);
  rulset(mJob, 100, 50);
  QorDB::Sequence* deletedOnly = QorDB::gronew();
  QorDB::Path* gone = QorDB::rec2pat(0, 0, 5, 5);
  // Only the member is flagged deleted, not the group, so the copier has to look inside the group
  // to leave it out.
  gone->setProperties(QorDB::kPropDeleted, true);
  QorDB::objins(deletedOnly, gone);
  QorDB::Layer* hidden = laynew(mSource, "Hidden", 0, nullptr);
  QorDB::objins(hidden, QorDB::rec2pat(0, 0, 7, 7));
  hidden->setProperties(QorDB::kPropHidden, true);
  QorDB::Layer* layer = SourceLayer({QorDB::rec2pat(10, 20, 30, 40), deletedOnly});

  cliboatyp context(mJob, mSource);
  EXPECT_EQ(context.offsetV, 100);
  EXPECT_EQ(context.offsetH, 50);
  // A free-standing list owned by the test, so the copies stay out of mJob's own layers.
  std::unique_ptr<QorDB::Sequence> into(QorDB::gronew());
  EXPECT_EQ(putClipBoardAlways(mJob, mSource, &context, jobGetSpahan(mSource), into.get()), 1);
  // The layer is flattened, the group of deleted objects and the hidden
  // layer are left out.
  EXPECT_EQ(Boxes(into.get()), (std::vector<QorSys::tn_rectangle<int>>{{110, 70, 130, 90}}));

  std::unique_ptr<QorDB::Sequence> none(QorDB::gronew());
  EXPECT_EQ(putClipBoardAlways(mJob, mSource, &context, deletedOnly, none.get()), 0);
  EXPECT_EQ(none->getHeader(), nullptr);
  (void)layer;
}

TEST_F(ClipboardTest, SelectionToANewJob) {
  TivaneLib::AddSeparation(mSource, "Cyan", -360.0F, 100, 0, 0, 0);
  // Makes Cyan a process separation, which the sepgetcmyk check below looks for. Gold gets no such
  // flag and counts as a spot colour.
  sepSetCMYKFlag(mSource, 0, 0, false);
  TivaneLib::AddSeparation(mSource, "Gold", -360.0F, 0, 20, 80, 10);
  QorDB::Path* picked = QorDB::rec2pat(0, 0, 10, 10);
  QorDB::Path* left = QorDB::rec2pat(20, 20, 30, 30);
  // Two named properties on one object: the copy must lose this one and keep the other, which
  // shows that properties are filtered rather than dropped wholesale.
  picked->namedProperties().set("VISTEL3D//Params/DistributionNr", int32_t{3});
  picked->namedProperties().set("kept", int32_t{4});
  SourceLayer({picked, left});

  jobstr* nothing = jobnew(false);
  EXPECT_EQ(CopySelectionsToJob(nothing, mSource), 0) << "nothing selected";
  EXPECT_EQ(sepgetcmyk(nothing, 0) >= 0, true) << "process separations stay";
  EXPECT_EQ(TivaneLib::FindSeparation(nothing, "Gold"), -1) << "unused spot colours go";

  picked->setProperties(QorDB::kPropSelected, true);
  jobstr* made = jobnew(false);
  EXPECT_EQ(CopySelectionsToJob(made, mSource), 1);
  std::vector<const QorDB::Object*> copies;
  QorDB::ListScan scan(jobGetSpahan(made), QorDB::kPropPath, 0, 0, 0, 0);
  for (QorDB::Object* o = scan.next(); o; o = scan.next()) copies.push_back(o);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(QorDB::objrec(copies[0]), (QorSys::tn_rectangle<int>{0, 0, 10, 10}));
  EXPECT_FALSE(copies[0]->namedProperties().has("VISTEL3D//Params/DistributionNr"));
  EXPECT_TRUE(copies[0]->namedProperties().has("kept"));
}

// The separations a copy brings into a job and leaves unused go as the
// copy's clean-up: not with the job's latest undo step, whose undo leaves
// them out as the copy did.
TEST_F(ClipboardTest, UnusedSeparationsOfACopyDoNotGoWithTheLatestStep) {
  UndoRedoOperations::SetNumberOfUndoSteps(10);
  TivaneLib::AddSeparation(mSource, "Cyan", -360.0F, 100, 0, 0, 0);
  sepSetCMYKFlag(mSource, 0, 0, false);
  TivaneLib::AddSeparation(mSource, "Gold", -360.0F, 0, 20, 80, 10);
  // Painted in Cyan alone (no 0 % of Gold, which would keep it).
  std::array<uint8_t, 64> values{};
  // 255 marks a slot the paint does not use, whereas the 0 from the initialiser would be a real 0
  // % tint. Slot 0 is Cyan, the first separation added.
  values.fill(255);
  values[0] = 60;
  QorDB::Path* picked = QorDB::rec2pat(0, 0, 10, 10);
  picked->setPaint(painewflat(mSource, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
  picked->setProperties(QorDB::kPropSelected, true);
  SourceLayer({picked});
  jobstr* made = jobnew(false);
  ASSERT_NE(laynew(made, "Art", 0, nullptr), nullptr);
  { TivaneLib::ProcessingMode step(made, QorSys::UTF8ToUni16String("NEXT"), 0, true); }
  // The step ended with its block, so a finished undo step exists before the copy starts.
  ASSERT_NE(GetUndoRedoOperations(made)->getTopUndoOperation(), nullptr);
  EXPECT_EQ(CopySelectionsToJob(made, mSource), 1);
  ASSERT_EQ(TivaneLib::FindSeparation(made, "Gold"), -1) << "unused spot colours go";
  // Had Gold's removal been recorded in that earlier step, this undo would bring Gold back and the
  // lookup below would give a slot instead of -1.
  EXPECT_TRUE(GetUndoRedoOperations(made)->undo());
  EXPECT_EQ(TivaneLib::FindSeparation(made, "Gold"), -1) << "the undo of the step before the copy";
}

TEST_F(ClipboardTest, PasteGoesIntoTheCurrentLayerButNotLayersOrLockedOnes) {
  QorDB::Path* top = QorDB::rec2pat(0, 0, 10, 10);
  QorDB::objins(jobGetSpahan(mSource), top);
  SourceLayer({QorDB::rec2pat(50, 50, 60, 60)});  // a layer in the clipboard is not pasted
  std::vector<jobstr*> called;
  TivaneCore::CallBackManager::Instance().RegisterJobCallBack(
      "SetBarcodeParameters", [&](jobstr* job) { called.push_back(job); });

  // PasteObjects is given no layer, so the test relies on laynew making the new layer current.
  QorDB::Layer* target = laynew(mJob, "Target", 0, nullptr);
  PasteObjects(mJob, mSource, 0);
  EXPECT_EQ(Boxes(target), (std::vector<QorSys::tn_rectangle<int>>{{0, 0, 10, 10}}));
  EXPECT_EQ(called, std::vector<jobstr*>{mJob});

  target->setProperties(QorDB::kPropLocked, true);
  PasteObjects(mJob, mSource, 0);
  EXPECT_EQ(Boxes(target).size(), 1u) << "a locked layer takes nothing";
  // Still one call from the first paste: a refused paste does not run the callback either.
  EXPECT_EQ(called.size(), 1u);
}

// Mode 0 pastes in place of the selection, which is removed for undo; mode 1
// pastes next to the topmost selected object and keeps it. Either way
// nothing stays selected.
TEST_F(ClipboardTest, PasteTakesThePlaceOfTheSelectionOrGoesBesideIt) {
  QorDB::objins(jobGetSpahan(mSource), QorDB::rec2pat(0, 0, 10, 10));
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // A new layer for each mode keeps the first round's objects out of the second round's checks.
    QorDB::Layer* target = laynew(mJob, mode == 0 ? "Replace" : "Beside", 0, nullptr);
    QorDB::objins(target, QorDB::rec2pat(100, 100, 110, 110));
    QorDB::Path* selected = QorDB::rec2pat(200, 200, 210, 210);
    QorDB::objins(target, selected);
    QorDB::objins(target, QorDB::rec2pat(300, 300, 310, 310));
    selected->setProperties(QorDB::kPropSelected, true);
    PasteObjects(mJob, mSource, mode);
    QorDB::Object* pasted = nullptr;
    for (QorDB::Object* o = target->getHeader(); o; o = o->getNext()) {
      // The pasted copy is recognised by its box, which none of the three objects already in the
      // layer shares.
      if (QorDB::objrec(o) == QorSys::tn_rectangle<int>{0, 0, 10, 10}) pasted = o;
    }
    ASSERT_NE(pasted, nullptr);
    // Either side is accepted. With neighbours before and after the selected object, a paste at
    // the start or end of the layer would fail here.
    EXPECT_TRUE(pasted->getNext() == selected || selected->getNext() == pasted)
        << "next to the selected object";
    // A replaced object stays linked in the layer with the deleted flag set, so reading it and its
    // neighbours after the paste is still valid in mode 0.
    EXPECT_EQ(selected->hasProperties(QorDB::kPropDeleted, true), mode == 0);
    EXPECT_FALSE(selected->hasProperties(QorDB::kPropSelected, true));
  }
}

}  // namespace
