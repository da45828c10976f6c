/*
 * Exercises the object database through its public functions: property bits and named properties,
 * paths and their boxes, insertion and removal, copies, equality, very deep nesting, list stacks
 * and the unit setting. Tests that need a filled tree take an ObjectTree, change it through the
 * library and compare member names as text, often with CheckLinks as a second look at the links.
 * Detached objects have to be deleted by the test that made them, through unique_ptr, objrem or
 * spadel. The installed list stack and the units per inch outlast a single test, which is why
 * those tests put the earlier state back.
 */
#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

// Follows getNext from the header, so the names are those of the direct members in chain order;
// deeper levels are left out.
std::string Members(const ObjectTree& fixture, const List* list) {
  std::vector<Object*> members;
  for (Object* m = list->getHeader(); m != nullptr; m = m->getNext()) members.push_back(m);
  return fixture.Names(members);
}

// Returning true from VisitList lets the walk go into the list, which the deep nesting test needs
// to reach its single path. The ends of lists and of other objects share one counter.
class ForwardCounter : public ObjectVisitor {
 public:
  ForwardCounter() : ObjectVisitor(0, 0, 0, 0) {}
  bool VisitList(List*) override { return ++lists, true; }
  void EndVisitList(List*) override { ++ends; }
  void EndVisitObject(Object*) override { ++ends; }
  int lists = 0;
  int ends = 0;
};

// ---- Properties ------------------------------------------------------------------

TEST(Properties, AnyAndAllForms) {
  // True as second argument asks for any of the bits, false for all of them. With selected set and
  // hidden not, the pair gives true for any and false for all. An empty mask has no bit to find,
  // so any is false, while all holds trivially.
  Tagged tagged(kPropPath | kPropSelected);
  EXPECT_TRUE(tagged.hasProperties(kPropSelected | kPropHidden, true));
  EXPECT_FALSE(tagged.hasProperties(kPropSelected | kPropHidden, false));
  EXPECT_TRUE(tagged.hasProperties(kPropSelected | kPropPath, false));
  EXPECT_FALSE(tagged.hasProperties(0, true));
  EXPECT_TRUE(tagged.hasProperties(0, false));
  tagged.setProperties(kPropSelected | kPropLocked, true);
  tagged.setProperties(kPropPath, false);
  EXPECT_EQ(tagged.getProperties(), kPropSelected | kPropLocked);
}

TEST(Properties, MakersSetTheirTypeBits) {
  struct Case {
    std::unique_ptr<Object> object;
    uint32_t bits;
    ObjectClass objectClass;
  };
  std::vector<Case> cases;
  cases.push_back({std::unique_ptr<Object>(spanew()), kPropRoot | kPropContainer | kPropList,
                   ObjectClass::kSpatialTree});
  cases.push_back({std::unique_ptr<Object>(gronew()), kPropGroup | kPropContainer | kPropList,
                   ObjectClass::kSequence});
  cases.push_back({std::unique_ptr<Object>(comnew()), kPropCompound | kPropContainer | kPropList,
                   ObjectClass::kSequence});
  cases.push_back({std::unique_ptr<Object>(topnew()), kPropTop | kPropContainer | kPropList,
                   ObjectClass::kSequence});
  cases.push_back({std::unique_ptr<Object>(tipnew()), kPropTip | kPropContainer | kPropList,
                   ObjectClass::kSequence});
  cases.push_back({std::unique_ptr<Object>(mulnew(kPropOverprint)),
                   kPropOverprint | kPropContainer | kPropList, ObjectClass::kSequence});
  // For a plain sequence mulnew keeps the bits it is given, but the layer bit makes it build a
  // Layer, and the root bit passed along is dropped.
  cases.push_back({std::unique_ptr<Object>(mulnew(kPropLayer | kPropRoot)),
                   kPropLayer | kPropContainer | kPropList, ObjectClass::kLayer});
  cases.push_back({std::unique_ptr<Object>(laynew()), kPropLayer | kPropContainer | kPropList,
                   ObjectClass::kLayer});
  cases.push_back({std::unique_ptr<Object>(patbeg()), kPropPath, ObjectClass::kPath});
  cases.push_back({std::unique_ptr<Object>(texnew()), kPropText, ObjectClass::kText});
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->getProperties(), c.bits);
    EXPECT_EQ(c.object->getObjectClass(), c.objectClass);
    EXPECT_EQ(c.object->getParent(), nullptr);
  }
}

TEST(Properties, FlagHelpersAndSelection) {
  ObjectTree fixture;
  Object* p1 = fixture.Get("p1");
  flaset(p1, kPropHidden | kPropTempMark);
  // The third argument is cleared before the second is set: kPropHidden goes, and kPropSelected,
  // present in both, ends up set. kPropTempMark is in neither and stays.
  flaset(p1, kPropNewlyShown | kPropSelected, kPropHidden | kPropSelected);
  EXPECT_TRUE(p1->hasProperties(kPropNewlyShown | kPropSelected | kPropTempMark, false));
  EXPECT_FALSE(p1->hasProperties(kPropHidden, true));
  flacle(p1, kPropTempMark);
  EXPECT_FALSE(p1->hasProperties(kPropTempMark, true));
  deselect(p1);
  EXPECT_FALSE(p1->hasProperties(kPropSelected, true));
  select(p1);
  EXPECT_TRUE(p1->hasProperties(kPropSelected, true));
  select(p1, false);
  EXPECT_FALSE(p1->hasProperties(kPropSelected, true));
  flaset(nullptr, 1);  // ignored

  // 23 objects below the tree, 3 of them layers; p8 and p10 are selected.
  EXPECT_EQ(selectAll(fixture.tree()), 18);
  EXPECT_FALSE(fixture.Get("layerA")->hasProperties(kPropSelected, true));
  EXPECT_TRUE(fixture.Get("p3")->hasProperties(kPropSelected, true));
  // Both functions count the objects they changed, the deleted p5 included. 23 less 3 layers less
  // the 2 already selected gives 18; afterwards 20 are selected, so 20 are reported here.
  EXPECT_EQ(deselectAll(fixture.tree()), 20);
  EXPECT_EQ(deselectAll(nullptr), 0);
  ListScan selected(fixture.tree(), 0xFFFFFFFF, kPropSelected, kPropSelected);
  EXPECT_EQ(selected.next(), nullptr);
}

TEST(Properties, PaintPropagatesOnRequest) {
  ObjectTree fixture;
  List* g1 = fixture.GetList("g1");
  // Without propagation the group alone changes; with it the paint reaches down through c1 to p3
  // and p4, but not sideways to p1.
  g1->setPaint(7, false);
  EXPECT_EQ(fixture.Get("p2")->getPaint(), 0);
  g1->setPaint(9, true);
  for (const char* name : {"g1", "p2", "t1", "c1", "p3", "p4"}) {
    EXPECT_EQ(objpaiget(fixture.Get(name)), 9) << name;
  }
  EXPECT_EQ(fixture.Get("p1")->getPaint(), 0);
  // The default goes to groups from gronew; a compound from comnew still starts at 0.
  setdefgropai(3);
  std::unique_ptr<Sequence> group(gronew());
  EXPECT_EQ(group->getPaint(), 3);
  EXPECT_EQ(std::unique_ptr<Sequence>(comnew())->getPaint(), 0);
}

TEST(Properties, NamedProperties) {
  std::unique_ptr<Layer> layer(laynew());
  NamedProperties& props = layer->namedProperties();
  EXPECT_FALSE(layer->hasNamedProperties());
  props.set("GuideLayer", int32_t{1});
  props.set("b", 2.5);
  props.set("a", std::string("text"));
  props.set("c", std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(layer->hasNamedProperties());
  EXPECT_TRUE(props.has("GuideLayer"));
  ASSERT_NE(props.getInt("GuideLayer"), nullptr);
  EXPECT_EQ(*props.getInt("GuideLayer"), 1);
  EXPECT_EQ(props.getDouble("GuideLayer"), nullptr);  // wrong type
  EXPECT_EQ(*props.getString("a"), "text");
  EXPECT_EQ(props.getBytes("c")->size(), 3u);
  std::string order;
  for (const auto& [key, value] : props) order += key + ",";
  // Iteration follows the order of the keys and not of the set calls, and the capital G sorts
  // before the small letters.
  EXPECT_EQ(order, "GuideLayer,a,b,c,");
  props.set("b", int32_t{4});
  EXPECT_EQ(*props.getInt("b"), 4);
  EXPECT_TRUE(props.remove("b"));
  EXPECT_FALSE(props.remove("b"));
  NamedProperties more;
  more.set("a", int32_t{8});
  more.set("z", int32_t{9});
  // merge overwrites the text under a with 8 and adds z. As b was removed before, that leaves
  // GuideLayer, a, c and z, hence 4.
  props.merge(more);
  EXPECT_EQ(*props.getInt("a"), 8);
  EXPECT_EQ(props.size(), 4u);
  const Object& constObject = *patbeg();
  EXPECT_TRUE(constObject.namedProperties().empty());
  delete &constObject;
}

// The count of objects given named properties follows giving, copying and
// deleting; reading them from a const object gives none.
TEST(NamedProperties, ObjectsGivenPropertiesAreCounted) {
  const long before = Object::countWithNamedProperties();
  Path* path = patbeg();
  const Object& constPath = *path;
  EXPECT_TRUE(constPath.namedProperties().empty());
  EXPECT_EQ(Object::countWithNamedProperties(), before);
  path->namedProperties().set("key", int32_t{1});
  // A second property on the same path must not count again: the counter is of objects, not of
  // entries.
  path->namedProperties().set("other", int32_t{2});
  EXPECT_EQ(Object::countWithNamedProperties(), before + 1);
  // The copy gets properties of its own and raises the count, while the copy of a path without any
  // leaves it alone.
  Object* copy = objdup(path);
  EXPECT_EQ(Object::countWithNamedProperties(), before + 2);
  Path* plain = patbeg();
  Object* plainCopy = objdup(plain);
  EXPECT_EQ(Object::countWithNamedProperties(), before + 2);
  objrem(copy);
  objrem(path);
  objrem(plainCopy);
  objrem(plain);
  EXPECT_EQ(Object::countWithNamedProperties(), before);
}

// ---- Paths, texts and boxes ---------------------------------------------------------

TEST(Paths, BuildingCallsCurveBoxAndControlPointBox) {
  Path* path = patbeg(100, 200);
  patlin(path, 150, 250);
  patbez(path, 90, 300, 400, 260, 160, 210);
  EXPECT_EQ(patend(path), path);
  ASSERT_EQ(path->getSegmentCount(), 3);
  EXPECT_EQ(path->getSegments()[0].kind, SegmentKind::kMove);
  EXPECT_EQ(path->getSegments()[1].kind, SegmentKind::kLine);
  EXPECT_EQ(path->getSegments()[2].kind, SegmentKind::kCurve);
  EXPECT_EQ(path->getSegments()[2].end(), (PathPoint{160, 210}));
  EXPECT_FALSE(path->isClosed());
  // The box of the drawn curve (its extrema 142.1 .. 252.5 and 210 .. 273.0,
  // rounded outwards); the control points stick out of it.
  EXPECT_EQ(path->getBoundingBox(), (Rect{100, 200, 253, 273}));
  // The hull of all points, control points included.
  EXPECT_EQ(path->getControlBox(), (Rect{90, 200, 400, 300}));
  patendclo(path);
  EXPECT_TRUE(path->isClosed());
  // Shifts v by 10 and h by -20, so the bottom edge goes from 253 to 263 and the right one from
  // 273 to 253. Both boxes have to follow.
  path->translate(10, -20);
  EXPECT_EQ(path->getBoundingBox(), (Rect{110, 180, 263, 253}));
  EXPECT_EQ(path->getControlBox(), (Rect{100, 180, 410, 280}));
  objrem(path);
}

TEST(Paths, EmptyPathsAndFirstPoints) {
  std::unique_ptr<Path> empty(patbeg());
  EXPECT_FALSE(empty->hasBoundingBox());
  EXPECT_EQ(empty->getBoundingBox(), Rect{});
  patlin(empty.get(), 5, 6);  // the first point starts the contour
  EXPECT_EQ(empty->getSegments()[0].kind, SegmentKind::kMove);
  EXPECT_TRUE(empty->hasBoundingBox());
  EXPECT_EQ(empty->getBoundingBox(), (Rect{5, 6, 5, 6}));

  std::unique_ptr<Path> curve(patbeg());
  // On an empty path the first control point serves as the missing start: a move to 1, 2 is put in
  // before the curve, which gives two segments.
  patbez(curve.get(), 1, 2, 3, 4, 5, 6);
  ASSERT_EQ(curve->getSegmentCount(), 2);
  EXPECT_EQ(curve->getSegments()[0].points[0], (PathPoint{1, 2}));
  // A path holds one contour, so a move after the first is refused, as is a segment list that
  // begins with a line.
  EXPECT_THROW(curve->moveTo(0, 0), std::invalid_argument);
  EXPECT_THROW(patlin(nullptr, 1, 1), std::invalid_argument);
  EXPECT_THROW(curve->setSegments({PathSegment{SegmentKind::kLine, {}}}, false),
               std::invalid_argument);
  EXPECT_EQ(curve->getSegmentCount(), 2);  // unchanged by the refused call
  curve->clearSegments();
  EXPECT_FALSE(curve->hasBoundingBox());
}

TEST(Paths, SegmentBuilderKeepsTheRuleOfAPathAndItsBox) {
  const PathSegment move{SegmentKind::kMove, {{4, -3}}};
  const PathSegment line{SegmentKind::kLine, {{-8, 9}}};
  // The drawn curve reaches v 29.2, its control points 40.
  const PathSegment curve{SegmentKind::kCurve, {{40, 9}, {40, 20}, {1, 20}}};
  PathSegmentBuilder built;
  EXPECT_FALSE(built.add(line));   // the first is the move
  EXPECT_FALSE(built.add(curve));  // (a curve included)
  EXPECT_EQ(built.size(), 0u);
  ASSERT_TRUE(built.add(move));
  EXPECT_FALSE(built.add(move));  // and the only one
  ASSERT_TRUE(built.add(line));
  ASSERT_TRUE(built.add(curve));
  EXPECT_EQ(built.size(), 3u);

  Path path;
  path.setSegments(std::move(built), false);
  EXPECT_EQ(path.getSegments(), (std::vector<PathSegment>{move, line, curve}));
  // The edges -8 and -3 come from the points of the line and the move. The curve's peak near 29.2
  // is rounded up to 30; with control points counted the edge would be 40.
  EXPECT_EQ(path.getBoundingBox(), (Rect{-8, -3, 30, 20}));
  // An empty builder empties the path and its box, also in the lists above.
  std::unique_ptr<Sequence> group(gronew());
  Path* member = patbeg(50, 60);
  objins(group.get(), member);
  EXPECT_EQ(group->getBoundingBox(), (Rect{50, 60, 50, 60}));
  // The group's box has to go too, since its single member no longer has one. Until here the lone
  // point gave a box without extent, which still counted.
  member->setSegments(PathSegmentBuilder(), false);
  EXPECT_FALSE(member->hasBoundingBox());
  EXPECT_FALSE(group->hasBoundingBox());
}

TEST(Boxes, ListBoxesFollowEveryChange) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  Sequence* group = gronew();
  objins(layer, group);
  EXPECT_FALSE(tree->hasBoundingBox());
  Path* a = MakeRectPath(0, 0, 10, 10);
  objins(group, a);
  EXPECT_EQ(tree->getBoundingBox(), (Rect{0, 0, 10, 10}));
  Text* text = texnew();
  objins(layer, text);  // no box yet: left out
  EXPECT_EQ(layer->getBoundingBox(), (Rect{0, 0, 10, 10}));
  text->setBoundingBox({-5, 20, 3, 30});
  // The union of 0, 0, 10, 10 and -5, 20, 3, 30. The text was attached before it had a box, so
  // setting one has to reach the lists above.
  EXPECT_EQ(tree->getBoundingBox(), (Rect{-5, 0, 10, 30}));
  a->translate(100, 100);
  // The left edge goes from 0 to 20, where the text begins: a list box must also shrink when a
  // member moves away.
  EXPECT_EQ(tree->getBoundingBox(), (Rect{-5, 20, 110, 110}));
  patlin(a, 500, 500);
  EXPECT_EQ(group->getBoundingBox(), (Rect{100, 100, 500, 500}));
  objext(a);
  EXPECT_EQ(tree->getBoundingBox(), (Rect{-5, 20, 3, 30}));
  EXPECT_FALSE(group->hasBoundingBox());
  // The path was taken out of the tree, so spadel does not cover it and it is deleted here.
  objrem(a);
  spadel(tree);
}

// ---- Placement -----------------------------------------------------------------------

TEST(Placement, InsertingAndExtractingKeepLinksConsistent) {
  ObjectTree fixture;
  List* layer = fixture.GetList("layerA");
  Object* p1 = fixture.Get("p1");
  Object* p5 = fixture.Get("p5");
  Path* a = MakeRectPath(0, 0, 1, 1);
  Path* b = MakeRectPath(0, 0, 1, 1);
  Path* c = MakeRectPath(0, 0, 1, 1);
  fixture.Name(a, "a");
  fixture.Name(b, "b");
  fixture.Name(c, "c");

  objins(layer, nullptr, a);  // front
  insert(p1, b);              // after p1
  insertbefore(p5, c);        // before p5
  EXPECT_EQ(Members(fixture, layer), "a p1 b g1 c p5 tip1");
  addontop(layer, p1);  // moves to the top
  EXPECT_EQ(Members(fixture, layer), "a b g1 c p5 tip1 p1");
  objins(layer, p1);   // already on top: stays
  insertbefore(b, a);  // already right before b: stays
  EXPECT_EQ(Members(fixture, layer), "a b g1 c p5 tip1 p1");
  objins(fixture.GetList("g1"), fixture.Get("p2"), b);  // into another list
  EXPECT_EQ(Members(fixture, layer), "a g1 c p5 tip1 p1");
  EXPECT_EQ(Members(fixture, fixture.GetList("g1")), "p2 b t1 c1");
  EXPECT_EQ(b->getParent(), fixture.Get("g1"));

  // Extraction clears the parent and both neighbours and leaves the object to the caller, hence
  // the objrem of c further down.
  EXPECT_EQ(objext(c), c);
  EXPECT_EQ(c->getParent(), nullptr);
  EXPECT_EQ(c->getNext(), nullptr);
  EXPECT_EQ(c->getPrevious(), nullptr);
  EXPECT_EQ(objext(c), c);  // detached: nothing to do
  // With true the object is marked and stays in its list; with false it is deleted, so its name
  // has to be forgotten.
  remove(a, true);
  EXPECT_TRUE(a->hasProperties(kPropDeleted, true));
  EXPECT_EQ(a->getParent(), layer);
  remove(a, false);
  fixture.Forget(a);
  EXPECT_EQ(Members(fixture, layer), "g1 p5 tip1 p1");
  EXPECT_EQ(layer->getCount(), 4);
  objrem(c);
  objrem(nullptr);
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(Placement, MisuseIsRefusedWithoutChange) {
  ObjectTree fixture;
  List* layer = fixture.GetList("layerA");
  List* g1 = fixture.GetList("g1");
  List* c1 = fixture.GetList("c1");
  Object* p1 = fixture.Get("p1");
  std::unique_ptr<Path> loose(patbeg(0, 0));
  EXPECT_THROW(objins(nullptr, p1), std::invalid_argument);
  EXPECT_THROW(objins(layer, nullptr), std::invalid_argument);
  // c1 lies inside g1, so putting g1 there would make a cycle that no longer hangs on layerA.
  EXPECT_THROW(objins(c1, g1), std::invalid_argument);  // a list into its own member
  EXPECT_THROW(objins(g1, g1), std::invalid_argument);  // into itself
  EXPECT_THROW(objins(layer, fixture.Get("p2"), p1), std::invalid_argument);  // foreign anchor
  EXPECT_THROW(objins(layer, p1, p1), std::invalid_argument);
  EXPECT_THROW(insert(loose.get(), p1), std::invalid_argument);  // anchor in no list
  EXPECT_THROW(insert(nullptr, p1), std::invalid_argument);
  EXPECT_THROW(insertbefore(p1, nullptr), std::invalid_argument);
  // A refusal has to come before the first link is touched, so both lists must read exactly as the
  // fixture built them.
  EXPECT_EQ(Members(fixture, layer), "p1 g1 p5 tip1");
  EXPECT_EQ(Members(fixture, g1), "p2 t1 c1");
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(Placement, InsertAfterGroupClimbsToTheRightLevel) {
  ObjectTree fixture;
  // p3 sits in compound c1 inside group g1 inside layerA.
  Path* unitLevel = MakeRectPath(0, 0, 1, 1);
  // With false the climb leaves compounds and text sequences but stays in the group: from p3 the
  // new path lands after c1.
  insertaftgro(fixture.Get("p3"), unitLevel, false);
  EXPECT_EQ(unitLevel->getParent(), fixture.Get("g1"));
  EXPECT_EQ(unitLevel->getPrevious(), fixture.Get("c1"));

  Path* highest = MakeRectPath(0, 0, 1, 1);
  // With true it leaves groups as well, so the same start ends up after g1 in the layer.
  insertaftgro(fixture.Get("p3"), highest, true);
  EXPECT_EQ(highest->getParent(), fixture.Get("layerA"));
  EXPECT_EQ(highest->getPrevious(), fixture.Get("g1"));

  Path* inTip = MakeRectPath(0, 0, 1, 1);
  insertaftgro(fixture.Get("t2"), inTip, false);
  EXPECT_EQ(inTip->getPrevious(), fixture.Get("tip1"));

  Path* inLayer = MakeRectPath(0, 0, 1, 1);
  insertaftgro(fixture.Get("p1"), inLayer, true);
  EXPECT_EQ(inLayer->getPrevious(), fixture.Get("p1"));
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

TEST(Placement, ObjectsDeletedWithAnAttachedParentLeaveNoTrace) {
  // Deleting an attached object directly (RAII) unlinks it first.
  ObjectTree fixture;
  List* layer = fixture.GetList("layerA");
  delete fixture.Get("g1");
  // Get looks up the recorded address in the name map and does not touch the deleted object.
  fixture.Forget(fixture.Get("g1"));
  EXPECT_EQ(layer->getCount(), 3);
  EXPECT_EQ(CheckLinks(fixture.tree()), "");
}

// ---- Duplicates and equality -------------------------------------------------------

TEST(Duplicates, DeepCopyIsIndependent) {
  ObjectTree fixture;
  Object* g1 = fixture.Get("g1");
  g1->setPaint(12, true);
  g1->namedProperties().set("key", int32_t{5});
  g1->setCreationLevel(4);
  // Marked so that the two copies differ: objdup skips deleted members, leaving p4 alone in the
  // copied c1, while objdupall further down keeps both.
  fixture.Get("p3")->setProperties(kPropDeleted, true);

  std::unique_ptr<Object> copy(objdup(g1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getParent(), nullptr);
  EXPECT_EQ(copy->getProperties(), g1->getProperties());
  EXPECT_EQ(copy->getCreationLevel(), 0);  // a new object for the undo history
  EXPECT_EQ(*copy->namedProperties().getInt("key"), 5);
  List* copyList = copy->asList();
  ASSERT_EQ(copyList->getCount(), 3);
  EXPECT_EQ(CheckLinks(copyList), "");
  // The deleted p3 is left out of the copied compound.
  EXPECT_EQ(copyList->getTail()->asList()->getCount(), 1);

  // Changing the copy leaves the original alone.
  copy->namedProperties().set("key", int32_t{6});
  // The first member of the copy stands for p2. Moving and painting it must not show in the
  // original, whose box the fixture placed at 100 to 110.
  Path* copiedPath = copyList->getHeader()->asPath();
  ASSERT_NE(copiedPath, nullptr);
  copiedPath->translate(1000, 1000);
  copiedPath->setPaint(1);
  EXPECT_EQ(*g1->namedProperties().getInt("key"), 5);
  EXPECT_EQ(fixture.Get("p2")->getBoundingBox(), (Rect{100, 100, 110, 110}));
  EXPECT_EQ(fixture.Get("p2")->getPaint(), 12);
  EXPECT_EQ(fixture.GetList("g1")->getCount(), 3);

  std::unique_ptr<Object> all(objdupall(g1));
  EXPECT_EQ(all->asList()->getTail()->asList()->getCount(), 2);
  EXPECT_EQ(objdup(nullptr), nullptr);
}

TEST(Duplicates, EqualityComparesStructureAndGeometry) {
  ObjectTree fixture;
  Object* layer = fixture.Get("layerA");
  // The copy must include deleted members, because layerA holds the deleted p5; without it 3
  // members would stand against 4 and the two would compare unequal.
  std::unique_ptr<Object> copy(objdupall(layer));
  EXPECT_TRUE(objequal(layer, copy.get()));
  copy->setProperties(kPropSelected, true);  // selection does not count
  EXPECT_TRUE(objequal(layer, copy.get()));
  static_cast<Layer*>(copy.get())->SetName("other");
  EXPECT_FALSE(objequal(layer, copy.get()));

  std::unique_ptr<Object> second(objdupall(layer));
  Path* inner = second->asList()->getHeader()->asPath();
  inner->translate(0, 1);
  EXPECT_FALSE(objequal(layer, second.get()));
  inner->translate(0, -1);
  EXPECT_TRUE(objequal(layer, second.get()));
  objrem(second->asList()->getTail());
  EXPECT_FALSE(objequal(layer, second.get()));
  EXPECT_TRUE(objequal(nullptr, nullptr));
  EXPECT_FALSE(objequal(layer, nullptr));
}

// Artwork read from a damaged file can nest lists very deeply; no operation
// may recurse once per level.
TEST(DeepNesting, EveryWalkCopyAndDeletionIsIterative) {
  // At 100 bytes a frame, recursion over this depth would already take 20 MB of stack, more than a
  // thread usually has.
  constexpr int kDepth = 200000;
  SpatialTree* tree = spanew();
  List* innermost = tree;
  // Each group goes into the one before, giving a single chain with one path at its bottom. The
  // box of that path has to climb through all 200000 levels.
  for (int i = 0; i < kDepth; ++i) {
    Sequence* group = gronew();
    objins(innermost, group);
    innermost = group;
  }
  objins(innermost, MakeRectPath(1, 2, 3, 4));
  EXPECT_EQ(tree->getBoundingBox(), (Rect{1, 2, 3, 4}));

  ListScan scan(tree, kPropPath);
  ASSERT_NE(scan.next(), nullptr);
  EXPECT_EQ(scan.next(), nullptr);

  ForwardCounter counter;
  AcceptVisitor(counter, tree);
  // The tree and the 200000 groups are entered; the ends have one more for the path.
  EXPECT_EQ(counter.lists, kDepth + 1);
  EXPECT_EQ(counter.ends, kDepth + 2);

  innermost->setPaint(5, true);
  tree->setPaint(6, true);
  std::unique_ptr<Object> copy(objdup(tree));
  EXPECT_TRUE(objequal(tree, copy.get()));
  // The groups and the path are counted, but not the tree itself, from which the walk starts.
  EXPECT_EQ(selectAll(tree), kDepth + 1);
  const Rect everywhere{-10, -10, 10, 10};
  queryspa query(tree, kPropPath, 0, 0, &everywhere);
  EXPECT_NE(query.quenex(), nullptr);
  query.queend();
  copy.reset();
  spadel(tree);
}

// ---- List stacks and start-up ----------------------------------------------------

TEST(ListStacks, InstallPushPopAndDefault) {
  objini();
  // lissta installs the given stack and returns the one installed before; null just asks.
  ListStack* defaultStack = lissta(nullptr);
  ASSERT_NE(defaultStack, nullptr);
  EXPECT_EQ(lissta(nullptr), defaultStack);  // asking changes nothing
  objini();                                  // idempotent
  EXPECT_EQ(lissta(nullptr), defaultStack);

  std::unique_ptr<SpatialTree> tree(spanew());
  std::unique_ptr<Layer> layer(laynew());
  ListStack* job = lisstanew();
  EXPECT_EQ(lissta(job), defaultStack);
  EXPECT_EQ(liscur(), nullptr);
  lispus(tree.get());
  lispus(layer.get());
  EXPECT_EQ(liscur(), layer.get());
  EXPECT_EQ(lispop(), layer.get());
  EXPECT_EQ(liscur(), tree.get());

  // Another stack is independent.
  ListStack* other = lisstanew();
  EXPECT_EQ(lissta(other), job);
  EXPECT_EQ(liscur(), nullptr);
  // The new stack is empty although the tree is still current on the other one, and popping it
  // gives null rather than an error.
  EXPECT_EQ(lispop(), nullptr);
  EXPECT_EQ(lissta(job), other);
  EXPECT_EQ(liscur(), tree.get());

  // A list deleted while on a stack leaves it.
  lispus(layer.get());
  // Deleting the layer has to take it off the stack, or liscur would return a dangling pointer.
  layer.reset();
  EXPECT_EQ(liscur(), tree.get());

  // Deleting the installed stack falls back to the default one.
  lisstadel(job);
  EXPECT_EQ(lissta(nullptr), defaultStack);
  EXPECT_THROW(lissta(job), std::invalid_argument);
  lisstadel(other);
  lisstadel(defaultStack);  // owned by the library: ignored
  EXPECT_EQ(lissta(nullptr), defaultStack);
}

TEST(ListStacks, AddOnTopUsesTheCurrentList) {
  objini();
  std::unique_ptr<Path> orphan(patbeg(0, 0));
  // A fresh stack makes sure that there is no current list, whatever ran before.
  ListStack* stack = lisstanew();
  ListStack* previous = lissta(stack);
  // The failed call must not take the path: the unique_ptr still owns it and hands it over with
  // release once a list is current.
  EXPECT_THROW(addontop(orphan.get()), std::logic_error);
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  lispus(tree);
  lispus(layer);
  addontop(orphan.release());
  EXPECT_EQ(layer->getCount(), 1);
  spadel(tree);  // takes both lists off the stack
  EXPECT_EQ(liscur(), nullptr);
  lissta(previous);
  lisstadel(stack);
}

TEST(Units, DefaultAndChosenResolution) {
  EXPECT_EQ(getppi(), kDefaultUnitsPerInch);
  EXPECT_EQ(kDefaultUnitsPerInch, 25400);
  setppi(72000);
  EXPECT_EQ(getppi(), 72000);
  EXPECT_THROW(setppi(0), std::invalid_argument);
  EXPECT_THROW(setppi(-5), std::invalid_argument);
  EXPECT_EQ(getppi(), 72000);
  // The unit is a shared setting, so the default is put back for tests that run later.
  setppi(kDefaultUnitsPerInch);
}

TEST(Objects, ParentRootAndTopList) {
  ObjectTree fixture;
  Object* p3 = fixture.Get("p3");
  EXPECT_EQ(p3->getParent(), fixture.Get("c1"));
  // The root is the directly enclosing list, the same as the parent, while getTopList climbs on to
  // the tree.
  EXPECT_EQ(p3->getRoot(), fixture.Get("c1"));
  EXPECT_EQ(objroo(p3), fixture.Get("c1"));
  EXPECT_EQ(p3->getTopList(), fixture.tree());
  EXPECT_TRUE(p3->ParentHasProperties(kPropCompound, true));
  EXPECT_FALSE(fixture.Get("p1")->ParentHasProperties(kPropCompound | kPropHidden, true));
  // The tree has no list above it, and it does not name itself as its top list.
  EXPECT_EQ(fixture.tree()->getTopList(), nullptr);
  EXPECT_EQ(objroo(nullptr), nullptr);
  EXPECT_EQ(static_cast<Layer*>(fixture.Get("layerA"))->getName(), "A");
}

}  // namespace
}  // namespace objectdb_test
