/*
 * Checks how AcceptVisitor walks the ObjectTree fixture: which objects the two mask pairs let
 * through, which slots each kind reaches, and what follows when a callback stops the walk or edits
 * the tree. The visitors defined here log names or bump counters, and the tests compare the result
 * with literals in walk order, a list ahead of its members and its end after them. Each test
 * builds its own fixture, so edits do not leak between tests, but within one test later walks see
 * what earlier ones deleted. Objects made by a test are named in the fixture first, so that the
 * log can show them.
 */
#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;

// Records the objects whose Visit is called (through the default
// forwarding, every kind reaches VisitObject or VisitList).
class NameVisitor : public ObjectVisitor {
 public:
  // The first mask pair judges leaves, the second judges lists. An object passes when its
  // properties under the mask equal the wanted bits, so a mask of 0 with wanted 0 lets everything
  // through.
  NameVisitor(const ObjectTree& fixture, uint32_t objMask, uint32_t objWanted, uint32_t groupMask,
              uint32_t groupWanted)
      : ObjectVisitor(objMask, objWanted, groupMask, groupWanted), mFixture(fixture) {}
  bool VisitObject(Object* object) override {
    mVisited.push_back(object);
    return true;
  }
  // Answering true lets the walk enter the list, so whatever is absent from the record was kept
  // out by the masks alone.
  bool VisitList(List* list) override {
    mVisited.push_back(list);
    return true;
  }
  // Names are looked up here and not during the walk, so the recorded pointers must still refer to
  // living, named objects. The mask tests delete nothing.
  std::string Visited() const { return mFixture.Names(mVisited); }

 private:
  const ObjectTree& mFixture;
  std::vector<Object*> mVisited;
};

// One row of the table: two mask pairs and the names expected in visit order, separated by blanks.
// The label becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct MaskCase {
  const char* label;
  uint32_t objMask, objWanted, groupMask, groupWanted;
  const char* expected;
};

class VisitorMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(VisitorMasks, VisitExactlyWhatTheMasksDescribe) {
  const MaskCase& c = GetParam();
  ObjectTree fixture;
  NameVisitor visitor(fixture, c.objMask, c.objWanted, c.groupMask, c.groupWanted);
  // A list that fails its masks is neither recorded nor entered, so its members are absent too,
  // even if they would pass the leaf masks.
  AcceptVisitor(visitor, fixture.tree());
  EXPECT_EQ(visitor.Visited(), c.expected);
}

// Used as a list mask with wanted 0: any one of the three bits is enough to keep out a list and
// all that lies below it.
constexpr uint32_t kHiddenLockedDeleted = kPropHidden | kPropLocked | kPropDeleted;

// In the second row p5 fails the leaf masks by its deleted bit, while layerB and layerC fail the
// list masks and take p7 to p11 and t3 with them. The last row keeps p5, because its leaf mask
// looks at the path bit alone. Selecting leaves does not thin out the lists, which answer to their
// own masks. With the layer bit wanted, the walk fails at once on the tree itself, hence the empty
// result.
INSTANTIATE_TEST_SUITE_P(
    Table, VisitorMasks,
    ::testing::Values(
        MaskCase{"Everything", 0, 0, 0, 0,
                 "tree layerA p1 g1 p2 t1 c1 p3 p4 p5 tip1 p6 t2 layerB p7 g2 p8 layerC top1 p9 "
                 "t3 s1 p11 p10"},
        MaskCase{"VisibleAndEditable", kPropDeleted, 0, kHiddenLockedDeleted, 0,
                 "tree layerA p1 g1 p2 t1 c1 p3 p4 tip1 p6 t2"},
        MaskCase{"SelectedLeavesInEveryList", kPropSelected, kPropSelected, 0, 0,
                 "tree layerA g1 c1 tip1 layerB g2 p8 layerC top1 s1 p10"},
        MaskCase{"SkipCompoundsWithTheirMembers", 0, 0, kPropCompound, 0,
                 "tree layerA p1 g1 p2 t1 p5 tip1 p6 t2 layerB p7 g2 p8 layerC top1 p9 t3 s1 p11 "
                 "p10"},
        MaskCase{"StartObjectFailingTheMasksVisitsNothing", 0, 0, kPropLayer, kPropLayer, ""},
        MaskCase{"PathsOfVisibleLists", kPropPath, kPropPath, kHiddenLockedDeleted, 0,
                 "tree layerA p1 g1 p2 c1 p3 p4 p5 tip1 p6"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.label); });

// Overrides every slot and records "Kind:name" for visits and "/Kind:name"
// for ends.
class KindVisitor : public ObjectVisitor {
 public:
  explicit KindVisitor(const ObjectTree& fixture) : ObjectVisitor(0, 0, 0, 0), mFixture(fixture) {}
  bool VisitObject(Object* o) override { return Log("Object", o); }
  void EndVisitObject(Object* o) override { LogEnd("Object", o); }
  bool VisitList(List* o) override { return Log("List", o); }
  void EndVisitList(List* o) override { LogEnd("List", o); }
  bool VisitCompound(Sequence* o) override { return Log("Compound", o); }
  void EndVisitCompound(Sequence* o) override { LogEnd("Compound", o); }
  bool VisitGroup(Sequence* o) override { return Log("Group", o); }
  void EndVisitGroup(Sequence* o) override { LogEnd("Group", o); }
  bool VisitLayer(Layer* o) override { return Log("Layer", o); }
  void EndVisitLayer(Layer* o) override { LogEnd("Layer", o); }
  bool VisitSpa(SpatialTree* o) override { return Log("Spa", o); }
  void EndVisitSpa(SpatialTree* o) override { LogEnd("Spa", o); }
  bool VisitPath(Path* o) override { return Log("Path", o); }
  void EndVisitPath(Path* o) override { LogEnd("Path", o); }
  bool VisitText(Text* o) override { return Log("Text", o); }
  void EndVisitText(Text* o) override { LogEnd("Text", o); }
  bool VisitTip(Sequence* o) override { return Log("Tip", o); }
  void EndVisitTip(Sequence* o) override { LogEnd("Tip", o); }
  bool VisitTop(Sequence* o) override { return Log("Top", o); }
  void EndVisitTop(Sequence* o) override { LogEnd("Top", o); }
  bool VisitTup(Sequence* o) override { return Log("Tup", o); }
  void EndVisitTup(Sequence* o) override { LogEnd("Tup", o); }

  std::string mLog;
  std::string mDontEnter;  // name of a list whose Visit answers false

 private:
  // The entry is written before the answer is worked out, so a list that is refused still appears
  // in the log.
  bool Log(const char* kind, Object* o) {
    mLog += std::string(mLog.empty() ? "" : " ") + kind + ":" + mFixture.NameOf(o);
    return mFixture.NameOf(o) != mDontEnter;
  }
  // Needs no check for an empty log: an end comes after the visit of the same object, which has
  // already written an entry.
  void LogEnd(const char* kind, Object* o) {
    mLog += std::string(" /") + kind + ":" + mFixture.NameOf(o);
  }
  const ObjectTree& mFixture;
};

TEST(VisitorDispatch, EachKindReachesItsSlotAndEndsFollowInOrder) {
  ObjectTree fixture;
  KindVisitor visitor(fixture);
  // p5 carries the deleted bit and is logged all the same, since this visitor's masks are all
  // zero.
  AcceptVisitor(visitor, fixture.GetList("layerA"));
  EXPECT_EQ(visitor.mLog,
            "Layer:layerA Path:p1 /Path:p1 Group:g1 Path:p2 /Path:p2 Text:t1 /Text:t1 "
            "Compound:c1 Path:p3 /Path:p3 Path:p4 /Path:p4 /Compound:c1 /Group:g1 Path:p5 "
            "/Path:p5 Tip:tip1 Path:p6 /Path:p6 Text:t2 /Text:t2 /Tip:tip1 /Layer:layerA");

  KindVisitor other(fixture);
  // Goes through the form of AcceptVisitor that takes a pointer. s1 is none of the special kinds,
  // so it lands in the generic list slot.
  AcceptVisitor(&other, fixture.GetList("layerC"));
  EXPECT_EQ(other.mLog,
            "Layer:layerC Top:top1 Path:p9 /Path:p9 Text:t3 /Text:t3 /Top:top1 List:s1 "
            "Path:p11 /Path:p11 /List:s1 Path:p10 /Path:p10 /Layer:layerC");
}

TEST(VisitorDispatch, VisitAnsweringFalseSkipsMembersButStillEnds) {
  ObjectTree fixture;
  KindVisitor visitor(fixture);
  visitor.mDontEnter = "g1";
  AcceptVisitor(visitor, fixture.GetList("g1"));
  // None of g1's members p2, t1 and c1 appear, yet the end does. A visitor can therefore undo in
  // the end slot what it set up in the visit, even when it declines to enter; a stop or the
  // object's deletion breaks that pairing.
  EXPECT_EQ(visitor.mLog, "Group:g1 /Group:g1");
}

TEST(VisitorDispatch, SpatialTreeAndLeafStart) {
  ObjectTree fixture;
  KindVisitor visitor(fixture);
  AcceptVisitor(visitor, fixture.Get("p1"));
  EXPECT_EQ(visitor.mLog, "Path:p1 /Path:p1");

  // Made outside the fixture's tree, so the test has to name it and remove it itself. The spatial
  // tree below is handled alike, but goes through spadel.
  Sequence* empty = mulnew(0);
  fixture.Name(empty, "s");
  KindVisitor plain(fixture);
  AcceptVisitor(plain, empty);
  EXPECT_EQ(plain.mLog, "List:s /List:s");
  objrem(empty);

  SpatialTree* tree = spanew();
  fixture.Name(tree, "t");
  KindVisitor spa(fixture);
  AcceptVisitor(spa, tree);
  EXPECT_EQ(spa.mLog, "Spa:t /Spa:t");
  spadel(tree);
}

// Only the generic slots and VisitTup: the defaults must forward there.
class ForwardingVisitor : public ObjectVisitor {
 public:
  ForwardingVisitor() : ObjectVisitor(0, 0, 0, 0) {}
  // The comma expression counts the call and then answers true.
  bool VisitObject(Object*) override { return ++objects, true; }
  void EndVisitObject(Object*) override { ++objectEnds; }
  bool VisitList(List*) override { return ++lists, true; }
  void EndVisitList(List*) override { ++listEnds; }
  // EndVisitTup is deliberately left to its default: tip1 and top1 raise tups on their visit but
  // listEnds at their end, which is how 8 list visits go with 10 list ends.
  bool VisitTup(Sequence*) override { return ++tups, true; }
  int objects = 0, objectEnds = 0, lists = 0, listEnds = 0, tups = 0;
};

TEST(VisitorDispatch, DefaultsForwardToTheGenericSlots) {
  ObjectTree fixture;
  ForwardingVisitor visitor;
  AcceptVisitor(visitor, fixture.tree());
  EXPECT_EQ(visitor.objects, 14);  // 11 paths, 3 texts
  EXPECT_EQ(visitor.objectEnds, 14);
  EXPECT_EQ(visitor.tups, 2);       // top1 and tip1 go to VisitTup
  EXPECT_EQ(visitor.lists, 8);      // tree, 3 layers, g1, c1, g2, s1
  EXPECT_EQ(visitor.listEnds, 10);  // every list, the text sequences through EndVisitTup
}

class StopAtVisitor : public ObjectVisitor {
 public:
  StopAtVisitor(const ObjectTree& fixture, std::string stopAt)
      : ObjectVisitor(0, 0, 0, 0), mFixture(fixture), mStopAt(std::move(stopAt)) {}
  bool VisitObject(Object* o) override { return Log(o); }
  bool VisitList(List* o) override { return Log(o); }
  void EndVisitObject(Object* o) override { mLog += " /" + mFixture.NameOf(o); }
  void EndVisitList(List* o) override { mLog += " /" + mFixture.NameOf(o); }
  std::string mLog;

 private:
  bool Log(Object* o) {
    mLog += (mLog.empty() ? "" : " ") + mFixture.NameOf(o);
    // The visit still answers true after this, so it is the stop and not the answer that ends the
    // walk.
    if (mFixture.NameOf(o) == mStopAt) Stop();
    return true;
  }
  const ObjectTree& mFixture;
  std::string mStopAt;
};

TEST(VisitorStop, NoCallFollowsStop) {
  ObjectTree fixture;
  StopAtVisitor visitor(fixture, "p2");
  AcceptVisitor(visitor, fixture.GetList("layerA"));
  // p2 gets no end, and neither do g1 and layerA, which were still open. Cleanup placed in an end
  // slot does not run after a stop.
  EXPECT_EQ(visitor.mLog, "layerA p1 /p1 g1 p2");
  EXPECT_TRUE(visitor.IsStopped());
  // A stopped visitor does not walk again until reset.
  AcceptVisitor(visitor, fixture.GetList("layerB"));
  EXPECT_EQ(visitor.mLog, "layerA p1 /p1 g1 p2");
  visitor.ResetStop();
  // The stop name is still p2, so this walk runs through p7 to its end and appends to the same
  // log.
  AcceptVisitor(visitor, fixture.Get("p7"));
  EXPECT_EQ(visitor.mLog, "layerA p1 /p1 g1 p2 p7 /p7");
}

// ---- Visitors that change the artwork -----------------------------------------

// Puts a duplicate next to every path it visits, as paint converters do.
class DuplicatingVisitor : public ObjectVisitor {
 public:
  DuplicatingVisitor() : ObjectVisitor(0, 0, 0, 0) {}
  bool VisitPath(Path* path) override {
    ++visited;
    // The copy becomes a sibling of the path being visited, in the very list the walk is going
    // through. Visiting the copy would make yet another one, so the walk has to leave it out.
    objins(path->getRoot(), path, objdup(path));
    return true;
  }
  int visited = 0;
};

TEST(VisitorEditing, InsertedDuplicatesAreNotVisited) {
  ObjectTree fixture;
  DuplicatingVisitor visitor;
  AcceptVisitor(visitor, fixture.tree());
  EXPECT_EQ(visitor.visited, 11);
  ListScan paths(fixture.tree(), kPropPath);
  int count = 0;
  while (paths.next() != nullptr) ++count;
  // The scan is independent of the visitor and finds 11 originals plus 11 copies.
  EXPECT_EQ(count, 22);
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

// Deletes objects by name when it visits them: itself, or another one.
class DeletingVisitor : public ObjectVisitor {
 public:
  explicit DeletingVisitor(ObjectTree& fixture) : ObjectVisitor(0, 0, 0, 0), mFixture(fixture) {}
  bool VisitObject(Object* o) override { return Handle(o); }
  bool VisitList(List* o) override { return Handle(o); }
  void EndVisitObject(Object* o) override { mLog += " /" + mFixture.NameOf(o); }
  void EndVisitList(List* o) override { mLog += " /" + mFixture.NameOf(o); }

  std::string mLog;
  std::string mDeleteSelfAt;
  // Visiting the object of this name deletes mDeleteOther, which may lie ahead of it or be a list
  // around it.
  std::string mAt;
  std::string mDeleteOther;

 private:
  bool Handle(Object* o) {
    // The name is copied and logged before any deletion, because o may be gone afterwards:
    // deleting tip1 while visiting p6 takes p6 with it.
    const std::string name = mFixture.NameOf(o);
    mLog += (mLog.empty() ? "" : " ") + name;
    if (name == mAt) Delete(mFixture.Get(mDeleteOther));
    if (name == mDeleteSelfAt) Delete(o);
    return true;
  }
  void Delete(Object* o) {
    // Must come before objrem, while the pointer is still valid; otherwise the fixture would keep
    // a name for a deleted object.
    mFixture.Forget(o);
    objrem(o);
  }
  ObjectTree& mFixture;
};

TEST(VisitorEditing, DeletedObjectGetsNoEndAndIsNotEntered) {
  ObjectTree fixture;
  DeletingVisitor leaf(fixture);
  leaf.mDeleteSelfAt = "p1";
  AcceptVisitor(leaf, fixture.GetList("layerA"));
  EXPECT_EQ(leaf.mLog,
            "layerA p1 g1 p2 /p2 t1 /t1 c1 p3 /p3 p4 /p4 /c1 /g1 p5 /p5 tip1 p6 /p6 t2 /t2 /tip1 "
            "/layerA");

  // Works on the same fixture, so p1 is already missing. Handle answers true for g1, but as g1 is
  // gone by then, its members and its end are skipped and the walk goes on with p5.
  DeletingVisitor list(fixture);
  list.mDeleteSelfAt = "g1";
  AcceptVisitor(list, fixture.GetList("layerA"));
  EXPECT_EQ(list.mLog, "layerA g1 p5 /p5 tip1 p6 /p6 t2 /t2 /tip1 /layerA");
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(VisitorEditing, DeletingObjectsAheadOrAroundIsSafe) {
  ObjectTree fixture;
  DeletingVisitor ahead(fixture);
  ahead.mAt = "p2";
  ahead.mDeleteOther = "c1";  // a later sibling
  AcceptVisitor(ahead, fixture.GetList("layerA"));
  EXPECT_EQ(ahead.mLog,
            "layerA p1 /p1 g1 p2 /p2 t1 /t1 /g1 p5 /p5 tip1 p6 /p6 t2 /t2 /tip1 /layerA");

  // c1 is absent because of the first walk. p6 dies along with tip1, so neither gets an end and t2
  // is not reached, but layerA is still closed properly.
  DeletingVisitor parent(fixture);
  parent.mAt = "p6";
  parent.mDeleteOther = "tip1";  // the list being walked
  AcceptVisitor(parent, fixture.GetList("layerA"));
  EXPECT_EQ(parent.mLog, "layerA p1 /p1 g1 p2 /p2 t1 /t1 /g1 p5 /p5 tip1 p6 /layerA");
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

// Gives every text an outline group owned by the visitor.
class OutlineVisitor : public ObjectVisitor {
 public:
  explicit OutlineVisitor(ObjectTree& fixture) : ObjectVisitor(0, 0, 0, 0), mFixture(fixture) {}
  bool VisitObject(Object* o) override {
    mLog += (mLog.empty() ? "" : " ") + mFixture.NameOf(o);
    return true;
  }
  bool VisitList(List* o) override { return VisitObject(o); }
  // Among the ends only those of texts are logged, so the log shows where the outline falls and
  // has no "/outline" entry.
  void EndVisitText(Text* o) override { mLog += " /" + mFixture.NameOf(o); }
  // The walk goes on into the returned group while the visitor keeps owning it, so it must outlive
  // this call. It lasts until the next text resets mOutlines or the visitor is destroyed. Both
  // names are set before returning because the walk logs them.
  Object* VectorizeText(Text*) override {
    mOutlines.reset(gronew());
    mFixture.Name(mOutlines.get(), "outline");
    Path* glyph = MakeRectPath(0, 0, 5, 5);
    mFixture.Name(glyph, "glyph");
    objins(mOutlines.get(), glyph);
    return mOutlines.get();
  }
  std::string mLog;

 private:
  ObjectTree& mFixture;
  std::unique_ptr<Sequence> mOutlines;
};

TEST(VisitorEditing, VectorizedTextIsWalkedBeforeItsEnd) {
  ObjectTree fixture;
  OutlineVisitor visitor(fixture);
  AcceptVisitor(visitor, fixture.GetList("tip1"));
  EXPECT_EQ(visitor.mLog, "tip1 p6 t2 outline glyph /t2");
}

// ---- VisitorSetFlags ---------------------------------------------------------------

TEST(VisitorSetFlags, SetsBelowTheStartAndHonoursItsMasks) {
  ObjectTree fixture;
  Object* layer = fixture.Get("layerA");
  // The arguments are the bits to set, the bits to clear, a mask with its wanted bits, and whether
  // the start object changes too. Mask kPropDeleted with wanted 0 passes over deleted objects.
  VisitorSetFlags lock(kPropLocked, 0, kPropDeleted, 0, false);
  AcceptVisitor(lock, layer);
  EXPECT_FALSE(layer->hasProperties(kPropLocked, true));
  for (const char* name : {"p1", "g1", "p2", "t1", "c1", "p3", "p4", "tip1", "p6", "t2"}) {
    EXPECT_TRUE(fixture.Get(name)->hasProperties(kPropLocked, true)) << name;
  }
  EXPECT_FALSE(fixture.Get("p5")->hasProperties(kPropLocked, true));  // deleted: skipped

  // A second walk with the same visitor starts afresh; with includeStart the
  // start object changes too.
  VisitorSetFlags unlock(0, kPropLocked, 0, 0, true);
  // This walk unlocks g1 and what lies below it; the next one, from the layer, reaches the rest,
  // such as p1 and tip1.
  AcceptVisitor(unlock, fixture.Get("g1"));
  AcceptVisitor(unlock, layer);
  for (const char* name : {"layerA", "p1", "g1", "p2", "c1", "p4", "tip1"}) {
    EXPECT_FALSE(fixture.Get(name)->hasProperties(kPropLocked, true)) << name;
  }
}

}  // namespace
}  // namespace objectdb_test
