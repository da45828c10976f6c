// Removing objects with respect for the creators that protect them, the
// deletion of everything selected as one undo step (compounds, texts on a
// path, groups of hidden objects), and joining the selected paths into a
// compound.
#include "tests/kernel/edit/undo_artwork.h"
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_operations.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <appcore/edit_history.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TestJobFile::JobFixture;

// A protecting creator of module `module` that notes being marked modified.
class ObjectOperationsProtector : public Creator {
 public:
  // The module number goes into bits 16 to 23 below a fixed top byte: module 3 gives 0x01030000,
  // module 14 gives 0x010E0000. It has to stay below 256 to leave the top byte alone.
  ObjectOperationsProtector(jobstr* job, int module)
      : Creator(job, 0x01000000u | (static_cast<uint32_t>(module) << 16)) {}
  // Keeps the derived type, which the barcode test looks for in the duplicate. The copy also takes
  // over the current value of `modified`.
  Creator* Clone() const override { return new ObjectOperationsProtector(*this); }
  bool IsProtectedObject() const override { return true; }
  // Only notes the call, so a test can tell which of two creators was marked.
  void SetModified() override { modified = true; }
  bool modified = false;
};

class ObjectOperationsTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mLayer = laynew(mJob, "Work", 0, nullptr);
  }
  // A box of 10 by 10 units with its corner at (at, at), not yet in any list. Passing false gives
  // the same box unselected, for members that a removal has to leave alone.
  static QorDB::Path* Selected(int at, bool selected = true) {
    QorDB::Path* path = QorDB::rec2pat(at, at, at + 10, at + 10);
    path->setProperties(QorDB::kPropSelected, selected);
    return path;
  }
  // Tells whether the object is marked as deleted. A marked object is still in its list and can be
  // read; one removed for good must not be passed here.
  static bool Deleted(const QorDB::Object* o) { return o->hasProperties(QorDB::kPropDeleted, true); }
  // One entry for each object still in the list, in list order. An object removed for good has no
  // entry, so the length of the result matters as much as its values.
  static std::vector<bool> DeletedMembers(const QorDB::List* list) {
    std::vector<bool> out;
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) out.push_back(Deleted(o));
    return out;
  }
  // Puts the members into a new group under a protecting creator and the group into the work
  // layer. The creator is handed back for later checks only; it belongs to the group's object and
  // the caller must not delete it.
  QorDB::Sequence* Protected(int module, std::initializer_list<QorDB::Object*> members,
                             ObjectOperationsProtector** creator) {
    QorDB::Sequence* group = QorDB::gronew();
    for (QorDB::Object* m : members) QorDB::objins(group, m);
    *creator = new ObjectOperationsProtector(mJob, module);
    QorDB::setObjectCreator(group, *creator);
    QorDB::objins(mLayer, group);
    return group;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ObjectOperationsTest, RemovingFromABarcodeDuplicatesItOnce) {
  ObjectOperationsProtector* creator = nullptr;
  QorDB::Sequence* barcode =
      Protected(3, {Selected(0), Selected(20), Selected(40, false)}, &creator);
  // Two of the three members are selected, so the second removal has to find the duplicate made
  // for the first instead of making another.
  objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);

  EXPECT_TRUE(Deleted(barcode));
  EXPECT_EQ(DeletedMembers(barcode), (std::vector<bool>{false, false, false}))
      << "the old barcode keeps its members for undo";
  std::vector<QorDB::Object*> duplicates;
  // The duplicate goes into the same layer as the old barcode, so whatever else is found there was
  // made by the removal.
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o != barcode) duplicates.push_back(o);
  }
  ASSERT_EQ(duplicates.size(), 1u) << "one duplicate for both objects";
  // The deleted marks fall on the duplicate's members, in the old order: the two selected ones are
  // marked, the third is not.
  EXPECT_EQ(DeletedMembers(duplicates[0]->asList()), (std::vector<bool>{true, true, false}));
  auto* copied = dynamic_cast<ObjectOperationsProtector*>(QorDB::getValidObjectCreator(duplicates[0]));
  ASSERT_NE(copied, nullptr);
  // The duplicate needs a creator of its own. With a shared one, marking it modified would also
  // change the old barcode that an undo brings back.
  EXPECT_NE(copied, creator);
  EXPECT_TRUE(copied->modified);
  EXPECT_FALSE(creator->modified);
}

TEST_F(ObjectOperationsTest, RemovalRulesByProtectionAndParent) {
  // A modified barcode loses the object for good; another protector is
  // marked modified; a barcode selected as a whole loses its objects; a
  // hidden parent keeps its objects.
  ObjectOperationsProtector* modifiedBarcode = nullptr;
  // Module 14 is the kind whose member is really freed. Its second box is not selected, so one
  // member is left to count afterwards.
  QorDB::Sequence* modified = Protected(14, {Selected(0), Selected(5, false)}, &modifiedBarcode);
  ObjectOperationsProtector* other = nullptr;
  QorDB::Sequence* shape = Protected(9, {Selected(10)}, &other);
  ObjectOperationsProtector* whole = nullptr;
  // Same module as in the duplicate test, but the group itself is selected too. Its member is then
  // marked in place.
  QorDB::Sequence* selectedBarcode = Protected(3, {Selected(30)}, &whole);
  selectedBarcode->setProperties(QorDB::kPropSelected, true);
  QorDB::Sequence* hiddenParent = QorDB::gronew();
  QorDB::objins(hiddenParent, Selected(50));
  hiddenParent->setProperties(QorDB::kPropHidden, true);
  QorDB::objins(mLayer, hiddenParent);

  // This object is freed by the removal below, so the pointer may only be compared afterwards,
  // never followed.
  const QorDB::Object* gone = modified->asList()->getHeader();
  QorDB::Object* undoable = shape->asList()->getHeader();
  objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);
  // Two members went in and one unmarked member is left, so the selected one is no longer in the
  // list at all.
  EXPECT_EQ(DeletedMembers(modified), std::vector<bool>{false}) << "removed for good";
  // Every removal is recorded, but the registry names no freed object.
  const QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  ASSERT_NE(tree->findReplacementOf(undoable), nullptr);
  // An entry whose replacement is null records a removal, as opposed to an exchange for another
  // object.
  EXPECT_EQ(tree->findReplacementOf(undoable)->replacement, nullptr);
  for (const QorDB::Replacement& entry : tree->getReplacements()) {
    EXPECT_NE(entry.original, gone) << "the object removed for good is forgotten";
  }
  EXPECT_TRUE(other->modified);
  EXPECT_EQ(DeletedMembers(shape), std::vector<bool>{true});
  EXPECT_EQ(DeletedMembers(selectedBarcode), std::vector<bool>{true});
  EXPECT_EQ(DeletedMembers(hiddenParent), std::vector<bool>{false});
}

TEST_F(ObjectOperationsTest, CompoundOfTheSelectedPaths) {
  QorDB::objins(mLayer, Selected(0, false));
  const int before = mJob->editHistory->NumEntries();
  // The only object so far is not selected, so this call must leave the history as it is.
  MakeCompound(mJob);
  EXPECT_EQ(mJob->editHistory->NumEntries(), before) << "nothing selected, no entry";

  QorDB::Path* first = Selected(20);
  // The two paths get different paints on purpose, to show which one the compound takes over.
  first->setPaint(3);
  QorDB::Path* second = Selected(40);
  second->setPaint(5);
  QorDB::objins(mLayer, first);
  QorDB::objins(mLayer, second);
  MakeCompound(mJob);
  // The joined paths stay in the layer, marked as deleted, which is why they can still be read
  // here.
  EXPECT_TRUE(Deleted(first));
  EXPECT_TRUE(Deleted(second));
  QorDB::Object* compound = nullptr;
  for (QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropCompound, true)) compound = o;
  }
  ASSERT_NE(compound, nullptr);
  std::vector<uint16_t> paints;
  for (QorDB::Object* m = compound->asList()->getHeader(); m; m = m->getNext()) {
    paints.push_back(m->getPaint());
  }
  // The first path's paint goes to the compound and to both members; the 5 of the second path is
  // gone.
  EXPECT_EQ(paints, (std::vector<uint16_t>{3, 3}));
  EXPECT_EQ(compound->getPaint(), 3);
  EXPECT_EQ(mJob->editHistory->NumEntries(), before + 1);
}

// Everything selected and deleted as the editor deletes it, one undo step:
// no object of the artwork stays visible, the undo gives back the tree as it
// was (members, paints, creators, points; also as saved and read back), the
// redo takes everything again and the saved job holds nothing visible.
class DeleteEverythingTest : public ObjectOperationsTest,
                             public ::testing::WithParamInterface<std::string> {
 protected:
  // Makes two paints that differ in the second value, 255 against 128, so that a snapshot can tell
  // when an undo gives an object the wrong one.
  void SetUp() override {
    ObjectOperationsTest::SetUp();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    PaintTest::Values8 values = PaintTest::Filled(255);
    values[0] = 0;
    mPaint = painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
    values[1] = 128;
    mOtherPaint = painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }

  // Runs one edit as a named undo step. The inner block ends the processing scope after the
  // database update and before the selection is cleared, so the update belongs to the step and the
  // deselection does not.
  void Step(const char* name, const std::function<void()>& edit) {
    {
      TivaneLib::ProcessingMode scope(mJob, QorSys::UTF8ToUni16String(name), 2, true);
      edit();
      jobUpdateDatabase(mJob);
    }
    QorDB::deselectAll(jobGetSpahan(mJob));
  }
  // Brings the database up to date even when there was nothing to undo; the result tells the
  // caller whether a step was taken back.
  bool Undo() {
    const bool done = GetUndoRedoOperations(mJob)->undo();
    jobUpdateDatabase(mJob);
    return done;
  }
  bool Redo() {
    const bool done = GetUndoRedoOperations(mJob)->redo();
    jobUpdateDatabase(mJob);
    return done;
  }

  // The objects of the artwork that show: neither they nor a list holding
  // them hidden or deleted (layers are not counted).
  static int Visible(const QorDB::List* list) {
    int count = 0;
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      // Skips a hidden or deleted list together with its members, whatever their own flags say.
      if (o->hasProperties(QorDB::kPropHidden | QorDB::kPropDeleted, true)) continue;
      // A group counts as one object besides its members. A group of two hidden boxes still gives
      // 1, so deleting everything has to mark the group itself.
      if (!o->isLayer()) ++count;
      if (const QorDB::List* members = o->asList()) count += Visible(members);
    }
    return count;
  }

  // The job saved and read back into a new job, which is returned.
  jobstr* SavedAndReopened(const char* name) {
    SaveTivaneFileOptions options;
    options.saveCopy = 1;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a job.
    EXPECT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path(name)), nullptr, options, nullptr), 0);
    jobstr* copy = jobnew(false);
    ReadOptions read;
    // The new job has no layer of its own to take the objects, so the file's layers have to come
    // with them.
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(Path(name)), read, nullptr), 0);
    return copy;
  }

  // A text on a path: a top sequence of a closed curve and a text set on it.
  QorDB::Sequence* TextOnPath(int v, int h) {
    // The closed curve goes in first and the text after it. The sequence, the curve and the text
    // all share one paint.
    QorDB::Sequence* sequence = QorDB::topnew();
    sequence->setPaint(mPaint);
    QorDB::Path* path = QorDB::patbeg(v, h);
    QorDB::patbez(path, v + 1000, h, v + 2000, h + 1000, v + 2000, h + 3000);
    QorDB::patlin(path, v, h + 3000);
    path->setPaint(mPaint);
    QorDB::objins(sequence, QorDB::patendclo(path));
    QorDB::Text* text = QorDB::texnew();
    const std::string words = "along";
    text->setStream(std::vector<uint8_t>(words.begin(), words.end()));
    QorDB::Text::Header header;
    header.originV = v;
    header.originH = h;
    header.boxHeight = 1000;
    header.boxWidth = 3000;
    text->setStreamHeader(header);
    // The box is set by hand and must match the header: the same origin, 1000 high and 3000 wide.
    text->setBoundingBox({v, h, v + 1000, h + 3000});
    text->setPaint(mPaint);
    QorDB::objins(sequence, text);
    return sequence;
  }

  // A group of boxes; those flagged in `hidden` are hidden.
  QorDB::Sequence* GroupOf(int v, std::initializer_list<bool> hidden) {
    // Boxes are 1000 high and start 2000 apart: v = 10000 with two flags gives boxes at 10000 and
    // 12000. The group itself is not hidden, even if all its boxes are.
    QorDB::Sequence* group = QorDB::gronew();
    for (bool h : hidden) {
      QorDB::Path* box = QorDB::rec2pat(v, 0, v + 1000, 1000);
      box->setPaint(mOtherPaint);
      box->setProperties(QorDB::kPropHidden, h);
      QorDB::objins(group, box);
      v += 2000;
    }
    return group;
  }

  // The artwork of one case.
  void Add(const std::string& name) {
    // "mixed" takes every branch below and adds artwork of its own. The names must match those of
    // the instantiation exactly; an unknown name adds nothing, and the test then stops at its
    // check for visible objects.
    const bool mixed = name == "mixed";
    if (mixed) QorDB::objins(mLayer, QorDB::rec2pat(-5000, -5000, -4000, -4000));
    if (name == "compounds" || mixed) {
      TestArtwork::AddCompoundWithHole(mLayer, 0, 0, mPaint);
      TestArtwork::AddStrokedCompounds(mJob, mLayer, 10000, 0, mOtherPaint);
    }
    if (name == "text on a path" || mixed) QorDB::objins(mLayer, TextOnPath(40000, 0));
    if (name == "groups of hidden objects" || mixed) {
      QorDB::objins(mLayer, GroupOf(0, {true, true}));
      QorDB::objins(mLayer, GroupOf(10000, {true, false}));
      // Groups whose boxes are all hidden, one level deeper: nothing is drawn, yet the outer group
      // and both inner ones count as visible until they are deleted.
      QorDB::Sequence* outer = QorDB::gronew();
      QorDB::objins(outer, GroupOf(20000, {true}));
      QorDB::objins(outer, GroupOf(30000, {true, true}));
      QorDB::objins(mLayer, outer);
    }
    if (mixed) {
      // One group that holds a hidden box, a visible box and a text on a path, so that a single
      // removal meets all of them under one parent.
      QorDB::Sequence* group = GroupOf(50000, {true, false});
      QorDB::objins(group, TextOnPath(52000, 0));
      QorDB::objins(mLayer, group);
      TestArtwork::AddNestedGroup(mLayer, 60000, 0, mPaint, mOtherPaint);
      ASSERT_NE(TestArtwork::AddMarksGroup(mJob, mLayer, 70000, 0), nullptr);
    }
  }

  uint16_t mPaint = 0;
  uint16_t mOtherPaint = 0;
};

TEST_P(DeleteEverythingTest, NothingShowsAndUndoGivesEverythingBack) {
  Add(GetParam());
  // The edit is empty: the step is run for the database update and the cleared selection that come
  // with it, so that the first snapshot starts from a settled job.
  Step("NEXT", [] {});
  // Without visible artwork at the start, the later checks for 0 would pass without proving
  // anything.
  ASSERT_GT(Visible(jobGetSpahan(mJob)), 0);
  const std::vector<std::string> before = TestArtwork::Snapshot(mJob);
  // A second reference, taken after writing and reading. The saved result at the end is compared
  // with this one, so changes that come from the file format alone do not count as undo errors.
  const std::vector<std::string> savedBefore =
      TestArtwork::Snapshot(SavedAndReopened("before.job"));

  // Selecting and removing are one step, so a single undo has to bring back the whole artwork.
  Step("DELETE", [&] {
    QorDB::selectAll(jobGetSpahan(mJob));
    objremove(mJob, jobGetSpahan(mJob), QorDB::kPropSelected, true);
  });
  EXPECT_EQ(Visible(jobGetSpahan(mJob)), 0) << "deleted";
  // Kept for the redo, which has to reach this same state and not just one where nothing shows.
  const std::vector<std::string> deleted = TestArtwork::Snapshot(mJob);

  ASSERT_TRUE(Undo());
  EXPECT_TRUE(TestArtwork::SameArtwork(TestArtwork::Snapshot(mJob), before)) << "undo";
  ASSERT_TRUE(Redo());
  EXPECT_EQ(Visible(jobGetSpahan(mJob)), 0) << "redo";
  EXPECT_TRUE(TestArtwork::SameArtwork(TestArtwork::Snapshot(mJob), deleted)) << "redo";
  // A save ends the redo list but keeps the step to undo.
  EXPECT_EQ(Visible(jobGetSpahan(SavedAndReopened("deleted.job"))), 0) << "saved";
  // Takes back the deletion that the redo repeated, this time with a save in between.
  ASSERT_TRUE(Undo());
  EXPECT_TRUE(TestArtwork::SameArtwork(TestArtwork::Snapshot(mJob), before)) << "undo after a save";
  EXPECT_TRUE(
      TestArtwork::SameArtwork(TestArtwork::Snapshot(SavedAndReopened("undone.job")), savedBefore))
      << "undo after a save, saved";
}

INSTANTIATE_TEST_SUITE_P(Artwork, DeleteEverythingTest,
                         ::testing::Values("compounds", "text on a path",
                                           "groups of hidden objects", "mixed"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so "text on
                           // a path" becomes "text_on_a_path". A case name with other signs would
                           // need more replacing here.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
