// Copies and state: generated and full copies, text outlines, sequence
// numbers, paint propagation, the container bit.
#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

TEST(Copies, GeneratedCopyLeavesOutAndMarks) {
  ObjectTree fixture;
  Object* layerA = fixture.Get("layerA");
  fixture.Get("p2")->setProperties(kPropHidden, true);
  fixture.Get("c1")->setProperties(kPropLocked, true);
  // layerA: p1 g1(p2 t1 c1(p3 p4)) p5(deleted) tip1(p6 t2)
  std::unique_ptr<Object> copy(objdupgen(layerA, 0x8920000, 1));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->hasProperties(kPropOverprint, true));
  ListScan scan(copy->asList(), 0xFFFFFFFF);
  int count = 0;
  while (Object* object = scan.next()) {
    EXPECT_TRUE(object->hasProperties(kPropOverprint, true));
    EXPECT_FALSE(object->hasProperties(0x8920000, true));
    ++count;
  }
  EXPECT_EQ(count, 6);  // p1 g1 t1 tip1 p6 t2: no p2, c1 (with p3 p4) nor p5
  EXPECT_FALSE(fixture.Get("p1")->hasProperties(kPropOverprint, true));  // originals alone
  EXPECT_EQ(CheckLinks(copy->asList()), "");

  // Nothing left out, no mark: everything, deleted members too.
  std::unique_ptr<Object> plain(objdupgen(layerA, 0, 0));
  std::unique_ptr<Object> all(objdupall(layerA));
  EXPECT_TRUE(objequal(plain.get(), all.get()));
  EXPECT_FALSE(plain->hasProperties(kPropOverprint, true));
  // The object itself carries a left-out bit: no copy.
  EXPECT_EQ(objdupgen(fixture.Get("p5"), kPropDeleted, 1), nullptr);
  EXPECT_EQ(objdupgen(nullptr, 0, 0), nullptr);
}

TEST(Copies, EverythingKeepsLevelsAndTextOutlines) {
  ObjectTree fixture;
  Text* t1 = fixture.Get("t1")->asText();
  Sequence* outlines = gronew();
  objins(outlines, MakeRectPath(0, 0, 5, 5));
  texvecset(t1, outlines);
  EXPECT_EQ(t1->getPaths(), outlines);
  Object* g1 = fixture.Get("g1");
  g1->setCreationLevel(3);
  fixture.Get("p2")->setDeletionLevel(4);
  fixture.Get("p3")->setProperties(kPropDeleted, true);

  std::unique_ptr<Object> everything(objdupEverything(g1));
  EXPECT_EQ(everything->getCreationLevel(), 3);
  EXPECT_EQ(everything->asList()->getHeader()->getDeletionLevel(), 4);
  const Text* copiedText = everything->asList()->getHeader()->getNext()->asText();
  ASSERT_NE(copiedText, nullptr);
  ASSERT_NE(copiedText->getPaths(), nullptr);
  EXPECT_NE(copiedText->getPaths(), outlines);
  EXPECT_TRUE(objequal(copiedText->getPaths(), outlines));
  EXPECT_EQ(everything->asList()->getTail()->asList()->getCount(), 2);  // deleted p3 kept

  // Plain copies carry no outlines and start new undo levels.
  std::unique_ptr<Object> plain(objdupall(g1));
  EXPECT_EQ(plain->getCreationLevel(), 0);
  EXPECT_EQ(plain->asList()->getHeader()->getNext()->asText()->getPaths(), nullptr);
  EXPECT_EQ(objdupEverything(nullptr), nullptr);
}

TEST(Copies, TextOutlinesAreOwnedByTheText) {
  Text* text = texnew();
  Sequence* first = gronew();
  texvecset(text, first);
  texvecset(text, first);  // the same again: kept
  EXPECT_EQ(text->getPaths(), first);
  texvecset(text, gronew());  // the first is deleted (ASan would see a leak or reuse)
  texvecset(text, nullptr);
  EXPECT_EQ(text->getPaths(), nullptr);

  // Outlines must be detached; a text is not its own outlines.
  SpatialTree* tree = spanew();
  Sequence* placed = gronew();
  objins(tree, placed);
  EXPECT_THROW(texvecset(text, placed), std::invalid_argument);
  EXPECT_THROW(texvecset(text, text), std::invalid_argument);
  EXPECT_THROW(texvecset(nullptr, nullptr), std::invalid_argument);
  EXPECT_EQ(text->getPaths(), nullptr);
  texvecset(text, gronew());
  objrem(text);  // frees its outlines
  spadel(tree);
}

TEST(State, SequenceNumbersPaintAndContainerBit) {
  ObjectTree fixture;
  Object* p1 = fixture.Get("p1");
  EXPECT_EQ(patseqget(p1), 0);
  patseqset(p1, 42);
  EXPECT_EQ(patseqget(p1), 42);
  EXPECT_EQ(p1->getSequenceNumber(), 42);
  std::unique_ptr<Object> copy(objdup(p1));
  EXPECT_EQ(patseqget(copy.get()), 42);
  patseqset(nullptr, 1);
  EXPECT_EQ(patseqget(nullptr), 0);

  Object* g1 = fixture.Get("g1");
  g1->setPaint(7);
  propagatePaint(g1);
  for (const char* name : {"p2", "t1", "c1", "p3", "p4"}) {
    EXPECT_EQ(objpaiget(fixture.Get(name)), 7) << name;
  }
  propagatePaint(nullptr);

  // Bit 0x1 marks every list, and only lists.
  ListScan all(fixture.tree(), 0xFFFFFFFF);
  while (Object* object = all.next()) {
    EXPECT_EQ(object->hasProperties(kPropContainer, true), object->isList())
        << fixture.NameOf(object);
  }
  EXPECT_TRUE(fixture.tree()->hasProperties(kPropContainer, true));
  // A scan for kind 0x1 finds the lists.
  ListScan lists(fixture.tree(), kPropContainer, kPropLayer, 0);
  std::vector<Object*> found;
  while (Object* object = lists.next()) found.push_back(object);
  EXPECT_EQ(fixture.Names(found), "g1 c1 tip1 g2 top1 s1");
}

TEST(State, SelectionHelpersAndVisitorSetFlags) {
  ObjectTree fixture;
  EXPECT_GT(selectAll(fixture.GetList("layerA")), 0);
  EXPECT_TRUE(fixture.Get("p3")->hasProperties(kPropSelected, true));
  EXPECT_FALSE(fixture.Get("layerA")->hasProperties(kPropSelected, true));
  deselect(fixture.Get("p3"));
  EXPECT_FALSE(fixture.Get("p3")->hasProperties(kPropSelected, true));
  EXPECT_GT(deselectAll(fixture.tree()), 0);
  EXPECT_FALSE(fixture.Get("p10")->hasProperties(kPropSelected, true));

  // Copies that keep the selection state keep it at every depth.
  select(fixture.Get("g1"));
  select(fixture.Get("p4"));
  std::unique_ptr<Object> copy(objdupCopySelectionState(fixture.Get("g1")));
  EXPECT_TRUE(copy->hasProperties(kPropSelected, true));
  EXPECT_TRUE(copy->asList()->getTail()->asList()->getTail()->hasProperties(kPropSelected, true));

  VisitorSetFlags marker(kPropTempMark, 0, kPropDeleted, 0, false);
  AcceptVisitor(marker, fixture.Get("layerA"));
  EXPECT_FALSE(fixture.Get("layerA")->hasProperties(kPropTempMark, true));
  EXPECT_TRUE(fixture.Get("p4")->hasProperties(kPropTempMark, true));
  EXPECT_FALSE(fixture.Get("p5")->hasProperties(kPropTempMark, true));  // deleted: skipped
}

TEST(State, SetFlagSkipsMaskedObjectsWithTheirMembers) {
  ObjectTree fixture;
  fixture.Get("c1")->setProperties(kPropLocked, true);
  // g1: p2 t1 c1(p3 p4), c1 locked.
  EXPECT_EQ(SetFlag(fixture.Get("g1"), kPropHidden, kPropLocked | kPropHidden, true), 3);
  for (const char* name : {"g1", "p2", "t1"}) {
    EXPECT_TRUE(fixture.Get(name)->hasProperties(kPropHidden, true)) << name;
  }
  for (const char* name : {"c1", "p3", "p4"}) {
    EXPECT_FALSE(fixture.Get(name)->hasProperties(kPropHidden, true)) << name;
  }
  // The object itself carries a skipped bit: nothing changes.
  EXPECT_EQ(SetFlag(fixture.Get("c1"), kPropHidden, kPropLocked, true), 0);
  EXPECT_EQ(SetFlag(fixture.Get("g1"), kPropHidden, kPropLocked, false), 3);
  EXPECT_FALSE(fixture.Get("t1")->hasProperties(kPropHidden, true));
  EXPECT_EQ(SetFlag(nullptr, kPropHidden, 0, true), 0);
}

TEST(State, LegalBoundsLieInTheJobSquare) {
  struct Case {
    Rect box;
    bool legal;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, true},
      {{-kJobLimit, -kJobLimit, kJobLimit, kJobLimit}, true},
      {{-kJobLimit - 1, 0, 0, 0}, false},
      {{0, 0, 0, kJobLimit + 1}, false},
      {{10, 0, 5, 0}, false},  // top below bottom
      {{0, 10, 0, 5}, false},  // right before left
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(areBoundsLegal(c.box), c.legal) << c.box.top << " " << c.box.right;
  }
}

TEST(State, TextGreekingIsOwnedByTheText) {
  ObjectTree fixture;
  Text* t1 = fixture.Get("t1")->asText();
  EXPECT_EQ(t1->getGreeking(), nullptr);
  Path* greeking = MakeRectPath(0, 0, 5, 5);
  t1->setGreeking(greeking);
  t1->setHeight(12);
  EXPECT_EQ(t1->getGreeking(), greeking);
  EXPECT_EQ(t1->getHeight(), 12);
  std::unique_ptr<Object> copy(objdup(t1));
  EXPECT_EQ(copy->asText()->getGreeking(), nullptr);
  t1->setGreeking(MakeRectPath(0, 0, 6, 6));  // frees the first
  EXPECT_THROW(t1->setGreeking(fixture.Get("p1")), std::invalid_argument);
  // objInsertAfter places like insert.
  Path* after = MakeRectPath(0, 0, 1, 1);
  objInsertAfter(t1, after);
  EXPECT_EQ(t1->getNext(), after);
}

}  // namespace
}  // namespace objectdb_test

namespace objectdb_test {
namespace {

// A referenced object outlives objrem and the deletion of its list; the
// last release frees it (ASan reports a leak or a use after free otherwise).
TEST(ObjectReferences, LastReleaseFrees) {
  using namespace QorDB;
  Sequence* group = gronew();
  Path* path = patendclo(patlin(patlin(patbeg(0, 0), 0, 10), 10, 10));
  objins(group, path);
  objrefinc(path);
  objrefinc(path);
  EXPECT_EQ(objrefcount(path), 2);
  objrem(path);  // taken out, kept
  EXPECT_EQ(group->getHeader(), nullptr);
  EXPECT_EQ(path->getParent(), nullptr);
  seqdel(path);
  EXPECT_EQ(objrefcount(path), 1);
  EXPECT_TRUE(path->isPath());
  seqdel(path);  // freed here
  seqdel(nullptr);

  Path* member = patendclo(patlin(patlin(patbeg(0, 0), 0, 10), 10, 10));
  Sequence* outer = gronew();
  Sequence* inner = gronew();
  objins(outer, inner);
  objins(inner, member);
  objrefinc(inner);
  objrem(outer);  // the referenced group survives with its member
  EXPECT_EQ(inner->getParent(), nullptr);
  EXPECT_EQ(inner->getHeader(), member);
  seqdel(inner);  // frees the group and its member

  // An unreferenced object is freed by objrem as before; a release of an
  // object never referenced is ignored.
  Path* plain = patendclo(patlin(patlin(patbeg(0, 0), 0, 10), 10, 10));
  seqdel(plain);
  EXPECT_EQ(objrefcount(plain), 0);
  objrem(plain);
  objrem(group);
}

}  // namespace
}  // namespace objectdb_test
