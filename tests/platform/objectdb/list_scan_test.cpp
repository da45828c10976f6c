/*
 * Checks the order and completeness of walks with ListScan and queryseq, first over untouched
 * artwork and then while the loop body deletes, moves or inserts objects. Results become a string
 * of names, so a wrong visit shows up as a readable difference. Names are looked up by address
 * alone, which is why a result may still hold pointers to objects already deleted. The editing
 * tests change the tree between two calls of next or quenex, and several then run CheckLinks on
 * what remains.
 */
#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;

// The modes differ in which lists the walk enters. In the fixture kNext goes into g1, c1 and tip1;
// kGroup goes into g1 but returns c1, tip1 and top1 as whole units; kHigh stays out of g1 and s1
// as well.
enum class Mode { kNext, kGroup, kHigh };

Object* Step(ListScan& scan, Mode mode) {
  switch (mode) {
    case Mode::kNext:
      return scan.next();
    case Mode::kGroup:
      return scan.nexgro();
    case Mode::kHigh:
      return scan.nexhig();
  }
  return nullptr;
}

// Runs the scan to its first null, so the scan is used up afterwards and gives nothing more until
// ini starts it again.
std::vector<Object*> Collect(ListScan& scan, Mode mode) {
  std::vector<Object*> out;
  while (Object* object = Step(scan, mode)) out.push_back(object);
  return out;
}

// One row of the table. An object is returned when it has a bit of kinds and its properties under
// m1 equal t1; m2 and t2 decide in the same way which lists are entered. With m1 = kPropDeleted
// and t1 = 0, for instance, p5 drops out.
struct ScanCase {
  const char* label;
  Mode mode;
  uint32_t kinds, m1, t1, m2, t2;
  const char* expected;
};

class ListScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ListScanTable, ReturnsExactlyTheMatchingObjectsInListOrder) {
  const ScanCase& c = GetParam();
  ObjectTree fixture;
  ListScan scan(fixture.tree(), c.kinds, c.m1, c.t1, c.m2, c.t2);
  EXPECT_EQ(fixture.Names(Collect(scan, c.mode)), c.expected);
  // At the end the scan keeps answering null.
  EXPECT_EQ(Step(scan, c.mode), nullptr);
}

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kPathOrText = kPropPath | kPropText;

// Two rows show how the filters part. With the list masks layerB and layerC are not entered, yet
// the deleted p5 is returned, since those masks do not judge paths. In HighestSelected p8 is
// selected too, but it sits in g2, which nexhig does not enter, so p10 is left.
INSTANTIATE_TEST_SUITE_P(
    Modes, ListScanTable,
    ::testing::Values(
        ScanCase{"NextAll", Mode::kNext, kAll, 0, 0, 0, 0,
                 "layerA p1 g1 p2 t1 c1 p3 p4 p5 tip1 p6 t2 layerB p7 g2 p8 layerC top1 p9 t3 s1 "
                 "p11 p10"},
        ScanCase{"GroupLevelKeepsUnitsWhole", Mode::kGroup, kAll, 0, 0, 0, 0,
                 "layerA p1 g1 p2 t1 c1 p5 tip1 layerB p7 g2 p8 layerC top1 s1 p11 p10"},
        ScanCase{"HighLevelEntersOnlyTreeAndLayers", Mode::kHigh, kAll, 0, 0, 0, 0,
                 "layerA p1 g1 p5 tip1 layerB p7 g2 layerC top1 s1 p10"},
        ScanCase{"PathsOnly", Mode::kNext, kPropPath, 0, 0, 0, 0,
                 "p1 p2 p3 p4 p5 p6 p7 p8 p9 p11 p10"},
        ScanCase{"ExcludeDeleted", Mode::kNext, kPathOrText, kPropDeleted, 0, 0, 0,
                 "p1 p2 t1 p3 p4 p6 t2 p7 p8 p9 t3 p11 p10"},
        ScanCase{"ListMasksSkipHiddenAndLockedLayers", Mode::kNext, kPathOrText, 0, 0,
                 kPropHidden | kPropLocked | kPropDeleted, 0, "p1 p2 t1 p3 p4 p5 p6 t2"},
        ScanCase{"GroupLevelPathsAndCompounds", Mode::kGroup, kPropCompound | kPropPath, 0, 0, 0, 0,
                 "p1 p2 c1 p5 p7 p8 p11 p10"},
        ScanCase{"LayersByKindAndMask", Mode::kNext, kPropList, kPropLayer, kPropLayer, 0, 0,
                 "layerA layerB layerC"},
        ScanCase{"HighestSelected", Mode::kHigh, kPropList | kPathOrText, kPropSelected,
                 kPropSelected, 0, 0, "p10"},
        ScanCase{"GroupsByTheirBit", Mode::kNext, kPropGroup, 0, 0, 0, 0, "g1 g2"},
        ScanCase{"GroupLevelTextsSkipTextSequences", Mode::kGroup, kPropText, 0, 0, 0, 0, "t1"},
        ScanCase{"NoKindsNothing", Mode::kNext, 0, 0, 0, 0, 0, ""}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.label); });

TEST(ListScan, StartListIsNotReturnedAndAlwaysEntered) {
  ObjectTree fixture;
  // layerB is hidden; a scan started on it still walks it, although its own
  // properties fail the list masks.
  ListScan scan(fixture.GetList("layerB"), kAll, 0, 0, kPropHidden, 0);
  EXPECT_EQ(fixture.Names(Collect(scan, Mode::kNext)), "p7 g2 p8");
}

TEST(ListScan, DefaultConstructedIniAndClear) {
  ObjectTree fixture;
  ListScan scan;
  EXPECT_EQ(scan.next(), nullptr);
  scan.ini(fixture.GetList("g1"), kPropPath);
  EXPECT_EQ(fixture.Names(Collect(scan, Mode::kNext)), "p2 p3 p4");
  scan.ini(fixture.GetList("tip1"), kAll);
  EXPECT_EQ(fixture.Names(Collect(scan, Mode::kNext)), "p6 t2");
  scan.ini(fixture.GetList("c1"), kAll);
  scan.clear();
  EXPECT_EQ(scan.next(), nullptr);
  scan.ini(nullptr, kAll);
  EXPECT_EQ(scan.next(), nullptr);
}

TEST(ListScan, CopyContinuesIndependently) {
  ObjectTree fixture;
  ListScan scan(fixture.GetList("layerA"), kPropPath);
  ASSERT_EQ(fixture.NameOf(scan.next()), "p1");
  // Taken after p1, the copy inherits the position in layerA rather than the start, and running it
  // to its end must not move the original.
  ListScan copy(scan);
  EXPECT_EQ(fixture.Names(Collect(copy, Mode::kNext)), "p2 p3 p4 p5 p6");
  EXPECT_EQ(fixture.Names(Collect(scan, Mode::kNext)), "p2 p3 p4 p5 p6");
}

// ---- Changing the artwork during a scan ------------------------------------

TEST(ListScanEditing, DeletingEveryReturnedPathWalksEverythingElse) {
  ObjectTree fixture;
  ListScan scan(fixture.tree(), kAll);
  std::vector<std::string> seen;
  while (Object* object = scan.next()) {
    seen.push_back(fixture.NameOf(object));
    if (object->isPath()) {
      fixture.Forget(object);
      objrem(object);
    }
  }
  // 9 lists, 3 texts and 11 paths make 23: deleting the object just returned costs the scan
  // nothing of what follows.
  EXPECT_EQ(seen.size(), 23u);
  ListScan paths(fixture.tree(), kPropPath);
  EXPECT_EQ(paths.next(), nullptr);
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(ListScanEditing, DeletingAReturnedListSkipsItsMembers) {
  ObjectTree fixture;
  ListScan scan(fixture.GetList("layerA"), kAll);
  std::vector<Object*> seen;
  while (Object* object = scan.next()) {
    seen.push_back(object);
    if (fixture.NameOf(object) == "g1") {
      objrem(object);
      seen.pop_back();
    }
  }
  EXPECT_EQ(fixture.Names(seen), "p1 p5 tip1 p6 t2");
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(ListScanEditing, UndoableRemoveKeepsWalkingTheMembers) {
  ObjectTree fixture;
  ListScan scan(fixture.GetList("layerA"), kAll);
  std::vector<Object*> seen;
  while (Object* object = scan.next()) {
    seen.push_back(object);
    // With true, remove sets kPropDeleted and leaves the list linked. This scan has no list mask
    // against that bit, so the members still follow.
    if (object->isList()) remove(object, true);
  }
  EXPECT_EQ(fixture.Names(seen), "p1 g1 p2 t1 c1 p3 p4 p5 tip1 p6 t2");
  EXPECT_TRUE(fixture.Get("g1")->hasProperties(kPropDeleted, true));
}

TEST(ListScanEditing, DeletingObjectsNotYetReturnedStepsOverThem) {
  ObjectTree fixture;
  ListScan scan(fixture.tree(), kAll);
  std::vector<Object*> seen;
  while (Object* object = scan.next()) {
    seen.push_back(object);
    const std::string name = fixture.NameOf(object);
    if (name == "p1") {
      // Its successor (a list the scan would enter next) and a later sibling.
      objrem(fixture.Get("g1"));
      objrem(fixture.Get("tip1"));
    } else if (name == "p7") {
      // The pending member of an outer frame: the next layer.
      objrem(fixture.Get("layerC"));
    }
  }
  // g1 takes 5 objects below it along, tip1 takes 2 and layerC takes 6, so 23 - 6 - 3 - 7 = 7
  // names remain.
  EXPECT_EQ(fixture.Names(seen), "layerA p1 p5 layerB p7 g2 p8");
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(ListScanEditing, MovedObjectIsNotFollowedAndInsertionsAfterItAreSkipped) {
  ObjectTree fixture;
  SpatialTree* other = spanew();
  ListScan scan(fixture.GetList("layerA"), kAll);
  std::vector<Object*> seen;
  while (Object* object = scan.next()) {
    seen.push_back(object);
    const std::string name = fixture.NameOf(object);
    if (name == "p1") {
      Path* added = MakeRectPath(0, 0, 1, 1);
      fixture.Name(added, "new");
      // The scan settled on g1 as the successor when it returned p1, so an object put between the
      // two is not met.
      insert(object, added);  // right after the returned object
    } else if (name == "g1") {
      objins(other, object);  // moved away with its members
    }
  }
  EXPECT_EQ(fixture.Names(seen), "p1 g1 p5 tip1 p6 t2");
  EXPECT_EQ(other->getHeader(), fixture.Get("g1"));
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
  EXPECT_EQ(CheckLinks(other), "");
  // The second tree now owns g1 and its members, which the fixture's tree no longer deletes. The
  // names had to be compared before this.
  spadel(other);
}

TEST(ListScanEditing, TwoScansOverTheSameTreeBothSurviveDeletion) {
  ObjectTree fixture;
  ListScan outer(fixture.tree(), kPropLayer);
  ListScan inner(fixture.GetList("layerA"), kPropPath);
  ASSERT_EQ(fixture.NameOf(inner.next()), "p1");
  ASSERT_EQ(fixture.NameOf(outer.next()), "layerA");
  objrem(fixture.Get("g1"));  // pending in the inner scan
  // The inner scan had g1 next. With it go p2, p3 and p4, and the scan moves on to p5 and then to
  // p6 inside tip1.
  EXPECT_EQ(fixture.Names(Collect(inner, Mode::kNext)), "p5 p6");
  EXPECT_EQ(fixture.Names(Collect(outer, Mode::kNext)), "layerB layerC");
}

// ---- queryseq -----------------------------------------------------------------

TEST(QuerySeq, MembersInOrderWithoutDescending) {
  ObjectTree fixture;
  queryseq query(fixture.GetList("layerA"));
  std::vector<Object*> seen;
  while (Object* object = query.quenex()) seen.push_back(object);
  query.queend();
  EXPECT_EQ(fixture.Names(seen), "p1 g1 p5 tip1");
  EXPECT_EQ(query.quenex(), nullptr);
}

TEST(QuerySeq, ToleratesRemovalAndSkipsObjectsInsertedAfterTheCurrentOne) {
  ObjectTree fixture;
  List* layer = fixture.GetList("layerA");
  queryseq query(layer);
  std::vector<Object*> seen;
  while (Object* object = query.quenex()) {
    seen.push_back(object);
    const std::string name = fixture.NameOf(object);
    if (name == "g1") {
      // Dissolve the group as the undo history does: its members go to its
      // place, then the group goes away.
      Object* anchor = object;
      // objins takes the member out of the group, so the header changes with each turn and the
      // loop ends when the group is empty. Moving the anchor along keeps the order p2, t1, c1; a
      // fixed anchor would reverse it.
      while (Object* member = object->asList()->getHeader()) {
        objins(layer, anchor, member);
        anchor = member;
      }
      objrem(object);
    } else if (name == "p5") {
      objrem(fixture.Get("tip1"));  // not reached yet
      objrem(object);
    }
  }
  // The members p2, t1 and c1 landed ahead of p5, yet they are not returned: the query already had
  // p5 as its next member.
  EXPECT_EQ(fixture.Names(seen), "p1 g1 p5");
  EXPECT_EQ(layer->getCount(), 4);  // p1 p2 t1 c1
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(QuerySeq, NullAndEmptyLists) {
  queryseq none;
  EXPECT_EQ(none.quenex(), nullptr);
  queryseq nullList(nullptr);
  EXPECT_EQ(nullList.quenex(), nullptr);
  Sequence* empty = gronew();
  queryseq emptyQuery(empty);
  EXPECT_EQ(emptyQuery.quenex(), nullptr);
  objrem(empty);
}

}  // namespace
}  // namespace objectdb_test
