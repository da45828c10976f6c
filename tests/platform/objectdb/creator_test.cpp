#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;

// Counts its live instances and the objects it was told about.
class TestCreator : public ObjectCreator {
 public:
  explicit TestCreator(uint32_t id) : ObjectCreator(id) { ++sLive; }
  TestCreator(const TestCreator& other) : ObjectCreator(other), mSize(other.mSize) { ++sLive; }
  ~TestCreator() override { --sLive; }
  ObjectCreator* Clone() const override { return new TestCreator(*this); }
  void OnObjectRemove(Object* object) override { sRemoved.push_back(object); }

  int mSize = 0;
  static int sLive;
  static std::vector<Object*> sRemoved;
};

int TestCreator::sLive = 0;
std::vector<Object*> TestCreator::sRemoved;

TEST(Creators, IdParts) {
  TestCreator creator(0x1050201);
  EXPECT_EQ(creator.getFullID(), 0x1050201u);
  EXPECT_EQ(creator.getID(), 0x1050201u);
  EXPECT_EQ(creator.getModule(), 5);
  EXPECT_EQ(creator.getSubModule(), 2);
  EXPECT_EQ(creator.toString(), "0x01050201");
}

TEST(Creators, RegistryClonesPrototypes) {
  auto* prototype = new TestCreator(0x1010100);
  prototype->mSize = 42;
  prototype->setAllParameters(1, 2, 3, 4, 5, 6, 7);
  registerCreator(prototype);
  EXPECT_EQ(prototype->getReferenceCount(), 1);  // held by the registry

  ObjectCreator* made = getCreatorFromFactory(0x1010100);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, prototype);
  EXPECT_EQ(made->getFullID(), 0x1010100u);
  EXPECT_EQ(static_cast<TestCreator*>(made)->mSize, 42);
  EXPECT_EQ(made->getShearParameter(), 7u);
  EXPECT_EQ(made->getReferenceCount(), 0);
  EXPECT_EQ(getCreatorFromFactory(0x1999999), nullptr);
  made->Delete();

  // A second prototype under the same id replaces (and frees) the first.
  const int live = TestCreator::sLive;
  registerCreator(0x1010100, new TestCreator(0));
  EXPECT_EQ(TestCreator::sLive, live);
  std::unique_ptr<ObjectCreator> again(getCreatorFromFactory(0x1010100));
  EXPECT_EQ(again->getFullID(), 0x1010100u);
  EXPECT_THROW(registerCreator(nullptr), std::invalid_argument);
}

TEST(Creators, ReferencesFollowObjectsAndCopies) {
  const int liveBefore = TestCreator::sLive;
  auto* creator = new TestCreator(0x1020000);
  Path* path = patbeg(0, 0);
  setObjectCreator(path, creator);
  EXPECT_EQ(creator->getReferenceCount(), 1);
  setObjectCreator(path, creator);  // the same again: unchanged
  EXPECT_EQ(creator->getReferenceCount(), 1);

  Object* copy = objdup(path);
  EXPECT_EQ(copy->getObjectCreator(), creator);
  EXPECT_EQ(creator->getReferenceCount(), 2);
  Path* other = patbeg(0, 0);
  copyObjectCreator(other, path);
  EXPECT_EQ(creator->getReferenceCount(), 3);

  objrem(copy);
  objrem(other);
  EXPECT_EQ(creator->getReferenceCount(), 1);
  setObjectCreator(path, nullptr);  // last reference: the creator goes
  EXPECT_EQ(TestCreator::sLive, liveBefore);
  objrem(path);
}

// The count of objects holding a creator follows attaching, copying,
// detaching and deleting; it tells whether any object has a creator at all.
TEST(Creators, ObjectsHoldingACreatorAreCounted) {
  const long before = countObjectsWithCreator();
  auto* creator = new TestCreator(0x1020000);
  creator->addReference();  // kept alive by the test while objects let go
  Path* path = patbeg(0, 0);
  setObjectCreator(path, creator);
  EXPECT_EQ(countObjectsWithCreator(), before + 1);
  setObjectCreator(path, creator);
  setObjectCreator(path, new TestCreator(0x1030000));  // replaced: still one object
  EXPECT_EQ(countObjectsWithCreator(), before + 1);
  Object* copy = objdup(path);
  Path* other = patbeg(0, 0);
  copyObjectCreator(other, path);
  Path* third = patbeg(0, 0);
  updateObjectCreator(third, creator);
  EXPECT_EQ(countObjectsWithCreator(), before + 4);
  setObjectCreator(path, nullptr);
  deleteObjectCreator(copy);
  deleteObjectCreator(copy);  // nothing left to delete
  EXPECT_EQ(countObjectsWithCreator(), before + 2);
  objrem(other);
  objrem(third);
  objrem(copy);
  objrem(path);
  EXPECT_EQ(countObjectsWithCreator(), before);
  creator->deleteReference();
}

TEST(Creators, ValidityTransformationAndRemoval) {
  ObjectTree fixture;
  Object* g1 = fixture.Get("g1");
  auto* creator = new TestCreator(0x1030105);
  setObjectCreator(g1, creator);
  EXPECT_EQ(getValidObjectCreator(g1), creator);
  EXPECT_EQ(getMatchingObjectCreator(g1, 0x1030000, 0xFFFF0000), creator);
  EXPECT_EQ(getMatchingObjectCreator(g1, 0x1030100, 0xFFFFFF00), creator);
  EXPECT_EQ(getMatchingObjectCreator(g1, 0x1040000, 0xFFFF0000), nullptr);

  creator->invalidate(g1);
  EXPECT_EQ(getValidObjectCreator(g1), nullptr);
  creator->revalidate(g1);
  g1->setCreatorDeletionLevel(5);
  EXPECT_EQ(getValidObjectCreator(g1), nullptr);
  EXPECT_EQ(g1->getObjectCreator(), creator);
  updateObjectCreator(g1, creator);
  EXPECT_EQ(getValidObjectCreator(g1), creator);
  EXPECT_EQ(getValidObjectCreator(nullptr), nullptr);

  int v = -1, h = -1;
  double m[4] = {};
  getCreatorTransformation(fixture.Get("p1"), v, h, m);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m[0], 1.0);
  EXPECT_EQ(m[3], 1.0);
  setCreatorTransformation(g1, 10, 20, 0.5, -1.0, 2.0, 3.0);
  getCreatorTransformation(g1, v, h, m);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(m[1], -1.0);
  EXPECT_EQ(m[2], 2.0);
  std::unique_ptr<Object> copy(objdup(g1));
  copy->getCreatorTransformation(v, h, m);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(m[3], 3.0);

  // objrem tells the creator of the removed object before deleting it.
  TestCreator::sRemoved.clear();
  fixture.Forget(g1);
  objrem(g1);
  ASSERT_EQ(TestCreator::sRemoved.size(), 1u);
  EXPECT_EQ(TestCreator::sRemoved[0], g1);
  // The copy still holds the creator.
  EXPECT_EQ(creator->getReferenceCount(), 1);
  // An undoable remove does not tell it.
  remove(fixture.Get("p1"), true);
  EXPECT_EQ(TestCreator::sRemoved.size(), 1u);
}

// A creator shared by two objects is valid or invalid for each of them on
// its own.
TEST(Creators, ValidityBelongsToEachObjectThatHoldsTheCreator) {
  auto* creator = new TestCreator(0x1050100);
  std::unique_ptr<Path> first(patbeg(0, 0));
  std::unique_ptr<Path> second(patbeg(0, 0));
  setObjectCreator(first.get(), creator);
  setObjectCreator(second.get(), creator);

  creator->invalidate(first.get());
  EXPECT_EQ(getValidObjectCreator(first.get()), nullptr);
  EXPECT_EQ(getValidObjectCreator(second.get()), creator);
  EXPECT_TRUE(first->isCreatorInvalidated());
  EXPECT_FALSE(second->isCreatorInvalidated());
  EXPECT_TRUE(creator->isValid());
  EXPECT_EQ(first->getObjectCreator(), creator);  // still attached

  // A copy of the object keeps its validity; copyObjectCreator too.
  std::unique_ptr<Object> copy(objdup(first.get()));
  EXPECT_EQ(getValidObjectCreator(copy.get()), nullptr);
  std::unique_ptr<Path> third(patbeg(0, 0));
  copyObjectCreator(third.get(), first.get());
  EXPECT_EQ(third->getObjectCreator(), creator);
  EXPECT_EQ(getValidObjectCreator(third.get()), nullptr);
  copyObjectCreator(third.get(), second.get());
  EXPECT_EQ(getValidObjectCreator(third.get()), creator);

  creator->revalidate(first.get());
  EXPECT_EQ(getValidObjectCreator(first.get()), creator);
  // An object that does not hold the creator is left alone.
  std::unique_ptr<Path> stranger(patbeg(0, 0));
  creator->invalidate(stranger.get());
  EXPECT_FALSE(stranger->isCreatorInvalidated());

  // Without an object: invalid for every holder.
  creator->invalidate(nullptr);
  EXPECT_EQ(getValidObjectCreator(first.get()), nullptr);
  EXPECT_EQ(getValidObjectCreator(second.get()), nullptr);
  creator->revalidate(nullptr);
  EXPECT_EQ(getValidObjectCreator(second.get()), creator);

  // updateObjectCreator makes the creator valid for the object again.
  creator->invalidate(second.get());
  updateObjectCreator(second.get(), creator);
  EXPECT_EQ(getValidObjectCreator(second.get()), creator);
  // A different creator starts valid.
  creator->invalidate(first.get());
  auto* other = new TestCreator(0x1050200);
  setObjectCreator(first.get(), other);
  EXPECT_EQ(getValidObjectCreator(first.get()), other);
}

TEST(Creators, DeleteObjectCreatorForgetsEverything) {
  const int liveBefore = TestCreator::sLive;
  auto* creator = new TestCreator(0x1020100);
  std::unique_ptr<Path> path(patbeg(0, 0));
  updateObjectCreator(path.get(), creator);
  path->setCreatorTransformation(3, 4, 2, 0, 0, 2);
  path->setCreatorDeletionLevel(9);
  creator->invalidate(path.get());
  deleteObjectCreator(path.get());
  EXPECT_EQ(path->getObjectCreator(), nullptr);
  EXPECT_EQ(path->getCreatorDeletionLevel(), 0);
  EXPECT_FALSE(path->isCreatorInvalidated());
  EXPECT_EQ(getCreatorMatrix(path.get()), CreatorMatrix{});
  EXPECT_EQ(TestCreator::sLive, liveBefore);  // the last reference went
  deleteObjectCreator(path.get());            // nothing left: nothing happens
  deleteObjectCreator(nullptr);
}

// A creator whose result survives edits of its parts.
class SturdyCreator : public TestCreator {
 public:
  using TestCreator::TestCreator;
  bool InvalidateWhenPartsAreChanged() const override { return false; }
};

TEST(Creators, InvalidateCreatorOfParentsClimbsToTheTop) {
  ObjectTree fixture;
  // p3 lies in c1, in g1, in layerA, in the tree.
  auto* onCompound = new TestCreator(0x1010101);
  auto* onGroup = new SturdyCreator(0x1010102);
  auto* onLayer = new TestCreator(0x1010103);
  auto* onPath = new TestCreator(0x1010104);
  setObjectCreator(fixture.Get("c1"), onCompound);
  setObjectCreator(fixture.Get("g1"), onGroup);
  setObjectCreator(fixture.Get("layerA"), onLayer);
  setObjectCreator(fixture.Get("p3"), onPath);
  setObjectCreator(fixture.Get("p4"), onCompound);  // shared with a sibling
  invalidateCreatorOfParents(fixture.Get("p3"));
  EXPECT_EQ(getValidObjectCreator(fixture.Get("c1")), nullptr);
  EXPECT_EQ(getValidObjectCreator(fixture.Get("g1")), onGroup);
  EXPECT_EQ(getValidObjectCreator(fixture.Get("layerA")), nullptr);
  EXPECT_EQ(getValidObjectCreator(fixture.Get("p3")), onPath);  // the object's own stays
  EXPECT_EQ(getValidObjectCreator(fixture.Get("p4")), onCompound);
  invalidateCreatorOfParents(nullptr);
}

// Every change of an object's creator slot made on the object is told to the
// creator-change hook with the slot before and after; putting a slot back
// (what an undo does) and copying an object are not; with the slots the
// hook was told, an object is put back as it was and made again as it became.
TEST(Creators, ChangesOfTheCreatorSlotAreToldToTheHook) {
  ObjectTree fixture;
  Object* group = fixture.Get("g1");
  auto* first = new TestCreator(0x1010101);
  auto* second = new TestCreator(0x1010102);
  struct Told {
    CreatorSlotState before;
    CreatorSlotState after;
  };
  std::vector<Told> told;
  CreatorChangeHook previous =
      setCreatorChangeHook([&told, group](Object& object, const CreatorSlotState& before,
                                          const CreatorSlotState& after) {
        EXPECT_EQ(&object, group);
        // Both creators are alive while the hook runs.
        EXPECT_TRUE(!before.creator || before.creator->getReferenceCount() > 0);
        EXPECT_TRUE(!after.creator || after.creator->getReferenceCount() > 0);
        told.push_back({before, after});
      });
  EXPECT_FALSE(previous);
  setObjectCreator(group, first);
  first->addReference();  // kept for the checks below
  first->invalidate(group);
  group->setCreatorDeletionLevel(5);
  group->setCreatorTransformation(1, 2, 0, 1, -1, 0);
  first->invalidate(group);           // no change: not told
  group->setCreatorDeletionLevel(5);  // no change: not told
  second->addReference();
  setObjectCreator(group, second);
  ASSERT_EQ(told.size(), 5U);
  EXPECT_EQ(told[0].before.creator, nullptr);
  EXPECT_EQ(told[0].after.creator, first);
  EXPECT_FALSE(told[1].before.invalid);
  EXPECT_TRUE(told[1].after.invalid);
  EXPECT_EQ(told[2].before.deletionLevel, 0);
  EXPECT_EQ(told[2].after.deletionLevel, 5);
  EXPECT_EQ(told[3].before.v, 0);
  EXPECT_EQ(told[3].after.matrix[2], -1.0);
  EXPECT_EQ(told[4].before.creator, first);
  EXPECT_EQ(told[4].after.creator, second);

  // A copy is a new object: nothing is told.
  Object* copy = objdup(group);
  EXPECT_EQ(told.size(), 5U);
  objrem(copy);

  // Put back slot by slot, last change first, without telling the hook.
  for (auto change = told.rbegin(); change != told.rend(); ++change) {
    restoreCreatorSlot(group, change->before);
  }
  EXPECT_EQ(told.size(), 5U);
  EXPECT_EQ(group->getObjectCreator(), nullptr);
  EXPECT_FALSE(group->isCreatorInvalidated());
  EXPECT_EQ(group->getCreatorDeletionLevel(), 0);
  // And made again, first change first.
  for (const Told& change : told) restoreCreatorSlot(group, change.after);
  EXPECT_EQ(group->getObjectCreator(), second);
  EXPECT_EQ(group->getCreatorDeletionLevel(), 5);
  int v = 0, h = 0;
  double matrix[4] = {};
  group->getCreatorTransformation(v, h, matrix);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(matrix[1], 1.0);
  // Detaching is told too.
  deleteObjectCreator(group);
  ASSERT_EQ(told.size(), 6U);
  EXPECT_EQ(told[5].before.creator, second);
  EXPECT_EQ(told[5].after.creator, nullptr);
  EXPECT_TRUE(setCreatorChangeHook(nullptr));
  first->deleteReference();
  second->deleteReference();
}

TEST(Creators, UndoLevelComesFromTheHook) {
  TestCreator creator(0x1010100);
  EXPECT_EQ(creator.getCurrentUndoLevel(), 0);
  const ObjectCreator* asked = nullptr;
  UndoLevelHook previous = setUndoLevelHook([&asked](const ObjectCreator& c) {
    asked = &c;
    return 17;
  });
  EXPECT_FALSE(previous);
  EXPECT_EQ(creator.getCurrentUndoLevel(), 17);
  EXPECT_EQ(asked, &creator);
  EXPECT_TRUE(setUndoLevelHook(nullptr));
  EXPECT_EQ(creator.getCurrentUndoLevel(), 0);
}

TEST(UndoLevels, StampsAreKeptPerObject) {
  std::unique_ptr<Path> path(patbeg(0, 0));
  EXPECT_EQ(path->getCreationLevel(), 0);
  EXPECT_EQ(path->getDeletionLevel(), 0);
  setObjectCreationLevel(path.get(), 3);
  setObjectDeletionLevel(path.get(), 7);
  EXPECT_EQ(path->getCreationLevel(), 3);
  EXPECT_EQ(path->getDeletionLevel(), 7);
  EXPECT_EQ(path->getCreatorDeletionLevel(), 0);
  setObjectCreationLevel(nullptr, 1);  // ignored
}

}  // namespace
}  // namespace objectdb_test
