#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

// The plain answer: every object below the tree in stacking order (ListScan
// gives a list before its members), filtered one by one, then ordered by
// the top of its box when asked (no box last, ties in stacking order).
std::vector<Object*> BruteForce(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                                const Rect* area, QueryOrder order = QueryOrder::kStacking) {
  std::vector<Object*> out;
  ListScan scan(tree, 0xFFFFFFFF);
  while (Object* object = scan.next()) {
    const uint32_t properties = object->getProperties();
    if ((properties & kinds) == 0 || (properties & m1) != t1) continue;
    if (area != nullptr &&
        (!object->hasBoundingBox() || !object->getBoundingBox().Intersects(*area))) {
      continue;
    }
    out.push_back(object);
  }
  if (order == QueryOrder::kTopDown) {
    auto top = [](const Object* object) {
      return object->hasBoundingBox() ? int64_t{object->getBoundingBox().top} : INT64_MAX;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&top](const Object* a, const Object* b) { return top(a) < top(b); });
  }
  return out;
}

std::vector<Object*> Query(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                           const Rect* area, QueryOrder order = QueryOrder::kStacking) {
  std::vector<Object*> out;
  queryspa query;
  query.quebeg(tree, kinds, m1, t1, area, order);
  while (Object* object = query.quenex()) out.push_back(object);
  query.queend();
  return out;
}

// A tree of a few thousand random boxes in layers, groups and compounds.
class RandomTree : public ::testing::Test {
 protected:
  static constexpr int kExtent = 1000000;

  void SetUp() override {
    mTree = spanew();
    for (int i = 0; i < 3; ++i) {
      Layer* layer = laynew();
      objins(mTree, layer);
      mContainers.push_back(layer);
    }
    for (int i = 0; i < 40; ++i) {
      // Groups and compounds anywhere, nested up to a few levels.
      List* parent = mContainers[Pick(mContainers.size())];
      Sequence* made = i % 3 == 0 ? comnew() : gronew();
      objins(parent, made);
      mContainers.push_back(made);
    }
    for (int i = 0; i < 3000; ++i) AddRandomLeaf();
  }

  void TearDown() override { spadel(mTree); }

  std::size_t Pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(mRandom);
  }
  int Coordinate() { return std::uniform_int_distribution<int>(-1000, kExtent)(mRandom); }

  Rect RandomRect(int maxSize) {
    const int top = Coordinate();
    const int left = Coordinate();
    std::uniform_int_distribution<int> size(0, maxSize);
    return {top, left, top + size(mRandom), left + size(mRandom)};
  }

  void AddRandomLeaf() {
    List* parent = mContainers[Pick(mContainers.size())];
    const Rect box = RandomRect(20000);
    Object* leaf;
    if (Pick(10) == 0) {
      Text* text = texnew();
      if (Pick(4) != 0) text->setBoundingBox(box);  // some texts have no box yet
      leaf = text;
    } else {
      leaf = MakeRectPath(box.top, box.left, box.bottom, box.right);
    }
    if (Pick(5) == 0) leaf->setProperties(kPropSelected, true);
    objins(parent, leaf);
    mLeaves.push_back(leaf);
  }

  // Leaves, lists by their kind bits, and both orders, with and without an
  // area, against the brute-force answer.
  void ExpectQueriesAgree(int count) {
    struct Kinds {
      uint32_t kinds, m1, t1;
    };
    static const Kinds kCases[] = {
        {0xFFFFFFFF, 0, 0},                         // everything, lists included
        {kPropPath, kPropSelected, kPropSelected},  // selected paths
        {kPropCompound | kPropGroup, 0, 0},         // compounds and groups
        {kPropContainer, kPropLayer, 0},            // lists other than layers
        {kPropPath | kPropCompound, 0, 0},          // paint units of the filler
    };
    for (int i = 0; i < count; ++i) {
      const Rect area = RandomRect(i % 10 == 0 ? 400000 : 30000);
      for (const Kinds& c : kCases) {
        for (QueryOrder order : {QueryOrder::kStacking, QueryOrder::kTopDown}) {
          ASSERT_EQ(Query(mTree, c.kinds, c.m1, c.t1, &area, order),
                    BruteForce(mTree, c.kinds, c.m1, c.t1, &area, order))
              << "query " << i << " kinds " << c.kinds << " order " << static_cast<int>(order);
        }
      }
    }
    for (QueryOrder order : {QueryOrder::kStacking, QueryOrder::kTopDown}) {
      ASSERT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, nullptr, order),
                BruteForce(mTree, 0xFFFFFFFF, 0, 0, nullptr, order));
    }
  }

  std::mt19937 mRandom{20240611};
  SpatialTree* mTree = nullptr;
  std::vector<List*> mContainers;
  std::vector<Object*> mLeaves;
};

TEST_F(RandomTree, QueriesAgreeWithBruteForce) {
  ExpectQueriesAgree(300);
  // Without an area: every matching object, boxes or not.
  EXPECT_EQ(Query(mTree, kPropText, 0, 0, nullptr), BruteForce(mTree, kPropText, 0, 0, nullptr));
  EXPECT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, nullptr).size(), 3000u + mContainers.size());
  EXPECT_EQ(Query(mTree, kPropPath | kPropText, 0, 0, nullptr).size(), 3000u);
  // Bit 0x10 alone: the paths, top down.
  const std::vector<Object*> queue = Query(mTree, kQueryTopDown, 0, 0, nullptr);
  EXPECT_EQ(queue, BruteForce(mTree, kPropPath, 0, 0, nullptr, QueryOrder::kTopDown));
  EXPECT_EQ(Query(mTree, kQueryTopDown | kPropCompound, 0, 0, nullptr),
            BruteForce(mTree, kPropCompound, 0, 0, nullptr));
}

TEST_F(RandomTree, CurrentShowsWhatComesNext) {
  const Rect area = RandomRect(300000);
  queryspa query;
  query.quebeg(mTree, kPropPath | kPropGroup, 0, 0, &area, QueryOrder::kTopDown);
  const std::vector<Object*> expected =
      BruteForce(mTree, kPropPath | kPropGroup, 0, 0, &area, QueryOrder::kTopDown);
  ASSERT_FALSE(expected.empty());
  for (Object* object : expected) {
    ASSERT_EQ(query.current(), object);
    ASSERT_EQ(query.current(), object);  // looking does not move on
    ASSERT_EQ(query.quenex(), object);
  }
  EXPECT_EQ(query.current(), nullptr);
  EXPECT_EQ(query.quenex(), nullptr);
}

// Objects that leave the tree during a query are never yielded, nor what
// lies below them, in either order; other results are unchanged.
TEST_F(RandomTree, ObjectsLeavingDuringAQueryAreNotYielded) {
  for (QueryOrder order : {QueryOrder::kStacking, QueryOrder::kTopDown}) {
    std::vector<Object*> expected = BruteForce(mTree, 0xFFFFFFFF, 0, 0, nullptr, order);
    queryspa query;
    query.quebeg(mTree, 0xFFFFFFFF, 0, 0, nullptr, order);
    std::vector<Object*> seen;
    std::set<const Object*> gone;
    int step = 0;
    while (Object* object = query.quenex()) {
      ASSERT_EQ(gone.count(object), 0u);
      seen.push_back(object);
      ++step;
      if (object->isLayer()) continue;
      if (step % 7 == 0) {
        // Delete the returned object; a list goes with its members.
        std::vector<Object*> dying{object};
        ListScan inner(object->asList(), 0xFFFFFFFF);
        while (Object* member = inner.next()) dying.push_back(member);
        // What is below the deleted object and was not yielded yet will not be.
        std::erase_if(expected, [&](Object* o) {
          if (o == object || std::find(dying.begin(), dying.end(), o) == dying.end()) return false;
          if (std::find(seen.begin(), seen.end(), o) != seen.end()) return false;
          gone.insert(o);
          return true;
        });
        gone.insert(object);
        for (Object* o : dying) {
          std::erase(mLeaves, o);
          if (List* list = o->asList()) std::erase(mContainers, list);
        }
        objrem(object);
      } else if (step % 11 == 0 && !mLeaves.empty()) {
        // Take out a leaf that may still be to come, and put it back on top.
        Object* leaf = mLeaves[Pick(mLeaves.size())];
        if (std::find(seen.begin(), seen.end(), leaf) == seen.end()) {
          std::erase(expected, leaf);
          gone.insert(leaf);
        }
        objins(mContainers[0], leaf);
      }
    }
    EXPECT_EQ(seen, expected);
  }
  ExpectQueriesAgree(5);
}

TEST(SpatialQuery, DeletingTheTreeEndsTheQuery) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  for (int i = 0; i < 5; ++i) objins(layer, MakeRectPath(i, i, i + 10, i + 10));
  queryspa query(tree, kPropPath);
  ASSERT_NE(query.quenex(), nullptr);
  spadel(tree);
  EXPECT_EQ(query.current(), nullptr);
  EXPECT_EQ(query.quenex(), nullptr);
}

TEST(SpatialTrees, ReplacementRegistryForgetsDeletedObjects) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  Path* a = MakeRectPath(0, 0, 10, 10);
  Path* b = MakeRectPath(0, 0, 20, 20);
  Path* c = MakeRectPath(0, 0, 30, 30);
  for (Path* p : {a, b, c}) objins(layer, p);
  EXPECT_FALSE(tree->hasReplacements());
  tree->addReplacement(a, b, 0, 7);
  tree->addReplacement(b, c, 2, 0);
  tree->addReplacement(c, nullptr, 1, 0);
  ASSERT_TRUE(tree->hasReplacements());
  ASSERT_NE(tree->findReplacementOf(a), nullptr);
  EXPECT_EQ(tree->findReplacementOf(a)->replacement, b);
  EXPECT_EQ(tree->findReplacementOf(a)->value, 7);
  EXPECT_EQ(tree->findReplacedBy(c)->original, b);
  EXPECT_EQ(tree->findReplacedBy(c)->kind, 2);
  EXPECT_EQ(tree->findReplacementOf(c)->replacement, nullptr);
  EXPECT_EQ(tree->findReplacedBy(nullptr), nullptr);
  // The latest entry of an object answers.
  tree->addReplacement(a, c, 3, 0);
  EXPECT_EQ(tree->findReplacementOf(a)->replacement, c);

  // Deleting b for good: its entry as original goes, as replacement it
  // becomes none; a new object at b's address is no one's replacement.
  objrem(b);
  EXPECT_EQ(tree->getReplacements().size(), 3u);
  EXPECT_EQ(tree->getReplacements()[0].original, a);
  EXPECT_EQ(tree->getReplacements()[0].replacement, nullptr);
  for (const Replacement& entry : tree->getReplacements()) EXPECT_NE(entry.original, b);
  // An undoable removal keeps the entries.
  remove(c, true);
  EXPECT_EQ(tree->findReplacedBy(c)->original, a);

  // A copy of the tree has none; clearing empties the registry.
  SpatialTree* copy = spadup(tree);
  EXPECT_FALSE(copy->hasReplacements());
  EXPECT_TRUE(objequal(copy, tree));
  spadel(copy);
  tree->clearReplacements();
  EXPECT_FALSE(tree->hasReplacements());
  tree->addReplacement(a, c, 0, 0);
  spadel(tree);  // the tree goes with its registry; its objects after it
}

TEST(SpatialTrees, DuplicateHoldsEverythingTheTreeHolds) {
  ObjectTree fixture;
  SpatialTree* copy = spadup(fixture.tree());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(objequal(copy, fixture.tree()));
  // The undoably deleted p5 is copied too: the copy stands in for the tree.
  EXPECT_EQ(Query(copy, kPropPath, kPropDeleted, kPropDeleted, nullptr).size(), 1u);
  EXPECT_EQ(CheckLinks(copy), "");
  const Rect all{-1000, -1000, 100000, 100000};
  EXPECT_EQ(Query(copy, 0xFFFFFFFF, 0, 0, &all).size(),
            Query(fixture.tree(), 0xFFFFFFFF, 0, 0, &all).size());
  spadel(copy);
  EXPECT_EQ(spadup(nullptr), nullptr);
}

TEST_F(RandomTree, QueriesAgreeAfterInsertsRemovalsAndMoves) {
  ExpectQueriesAgree(20);  // builds the index once
  for (int i = 0; i < 500; ++i) AddRandomLeaf();
  ExpectQueriesAgree(50);

  // Remove a few hundred leaves for good.
  for (int i = 0; i < 300; ++i) {
    const std::size_t at = Pick(mLeaves.size());
    objrem(mLeaves[at]);
    mLeaves.erase(mLeaves.begin() + static_cast<std::ptrdiff_t>(at));
  }
  ExpectQueriesAgree(50);

  // Move geometry, move leaves between containers, resize text boxes.
  for (int i = 0; i < 300; ++i) {
    Object* leaf = mLeaves[Pick(mLeaves.size())];
    if (Path* path = leaf->asPath()) {
      path->translate(Coordinate() / 10 - 50000, Coordinate() / 10 - 50000);
    } else if (Text* text = leaf->asText()) {
      text->setBoundingBox(RandomRect(5000));
    }
    if (i % 3 == 0) objins(mContainers[Pick(mContainers.size())], leaf);
  }
  ExpectQueriesAgree(50);

  // Take a whole group out, then put it back elsewhere.
  List* group = mContainers.back();
  objext(group);
  ExpectQueriesAgree(20);
  objins(mContainers[0], group);
  ExpectQueriesAgree(20);
  EXPECT_EQ(CheckLinks(mTree), "");
}

TEST_F(RandomTree, ReturnedObjectMayBeDeletedAndOtherQueriesMayRebuild) {
  const Rect all{-10000000, -10000000, 10000000, 10000000};
  queryspa running(mTree, kPropPath, 0, 0, &all);
  int seen = 0;
  while (Object* object = running.quenex()) {
    ++seen;
    if (seen % 2 == 0) objrem(object);  // the one just returned
    if (seen == 100) {
      // Another query rebuilds the index while this one still runs.
      const Rect area = RandomRect(50000);
      EXPECT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, &area), BruteForce(mTree, 0xFFFFFFFF, 0, 0, &area));
    }
  }
  EXPECT_GT(seen, 2000);
  const Rect area = RandomRect(300000);
  EXPECT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, &area), BruteForce(mTree, 0xFFFFFFFF, 0, 0, &area));
}

TEST(SpatialQuery, TouchingEdgesCountAndEmptyTreesAnswerNothing) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  EXPECT_EQ(Query(tree, kPropPath | kPropText, 0, 0, nullptr).size(), 0u);
  EXPECT_EQ(Query(tree, 0xFFFFFFFF, 0, 0, nullptr), std::vector<Object*>{layer});
  Path* path = MakeRectPath(10, 10, 20, 20);
  objins(layer, path);
  const Rect touching{20, 20, 30, 30};
  const Rect apart{21, 21, 30, 30};
  EXPECT_EQ(Query(tree, kPropPath, 0, 0, &touching), std::vector<Object*>{path});
  EXPECT_TRUE(Query(tree, kPropPath, 0, 0, &apart).empty());
  // Properties are read when the result is reached.
  queryspa query(tree, kPropPath, kPropDeleted, 0, &touching);
  path->setProperties(kPropDeleted, true);
  EXPECT_EQ(query.quenex(), nullptr);
  queryspa none(nullptr, kPropPath);
  EXPECT_EQ(none.quenex(), nullptr);
  queryspa defaulted;
  EXPECT_EQ(defaulted.quenex(), nullptr);
  spadel(tree);
}

}  // namespace
}  // namespace objectdb_test
