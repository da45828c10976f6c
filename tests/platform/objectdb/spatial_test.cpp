#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

// The plain answer: every leaf in stacking order, filtered one by one.
std::vector<Object*> BruteForce(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                                const Rect* area) {
  std::vector<Object*> out;
  ListScan scan(tree, 0xFFFFFFFF);
  while (Object* object = scan.next()) {
    if (object->isList()) continue;
    const uint32_t properties = object->getProperties();
    if ((properties & kinds) == 0 || (properties & m1) != t1) continue;
    if (area != nullptr &&
        (!object->hasBoundingBox() || !object->getBoundingBox().Intersects(*area))) {
      continue;
    }
    out.push_back(object);
  }
  return out;
}

std::vector<Object*> Query(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                           const Rect* area) {
  std::vector<Object*> out;
  queryspa query(tree, kinds, m1, t1, area);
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

  void ExpectQueriesAgree(int count) {
    for (int i = 0; i < count; ++i) {
      const Rect area = RandomRect(i % 10 == 0 ? 400000 : 30000);
      ASSERT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, &area), BruteForce(mTree, 0xFFFFFFFF, 0, 0, &area))
          << "query " << i;
      ASSERT_EQ(Query(mTree, kPropPath, kPropSelected, kPropSelected, &area),
                BruteForce(mTree, kPropPath, kPropSelected, kPropSelected, &area))
          << "filtered query " << i;
    }
  }

  std::mt19937 mRandom{20240611};
  SpatialTree* mTree = nullptr;
  std::vector<List*> mContainers;
  std::vector<Object*> mLeaves;
};

TEST_F(RandomTree, QueriesAgreeWithBruteForce) {
  ExpectQueriesAgree(300);
  // Without an area: every matching leaf, boxes or not, in stacking order.
  EXPECT_EQ(Query(mTree, kPropText, 0, 0, nullptr), BruteForce(mTree, kPropText, 0, 0, nullptr));
  EXPECT_EQ(Query(mTree, 0xFFFFFFFF, 0, 0, nullptr).size(), 3000u);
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
  EXPECT_EQ(Query(tree, 0xFFFFFFFF, 0, 0, nullptr).size(), 0u);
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
