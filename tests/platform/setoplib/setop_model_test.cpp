#include <setoplib/setop_model.h>

#include <gtest/gtest.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <memory>

namespace {

struct Deleter {
  void operator()(QorDB::Object* o) const { QorDB::objrem(o); }
};
using Owned = std::unique_ptr<QorDB::Object, Deleter>;

class SetopModelTest : public ::testing::Test {
 protected:
  void SetUp() override { QorDB::objini(); }
  QorSetop::CSetopModel& model = QorSetop::CSetopModel::Instance();
};

TEST_F(SetopModelTest, EqualWithinTolerance) {
  Owned a(QorDB::rec2pat(0, 0, 1000, 1000)), b(QorDB::rec2pat(0, 0, 1000, 1003)),
      c(QorDB::rec2pat(0, 0, 1000, 1100));
  EXPECT_TRUE(model.Equal(a.get(), a.get(), 0));
  EXPECT_TRUE(model.Equal(a.get(), b.get(), 5));
  EXPECT_FALSE(model.Equal(a.get(), b.get(), 0));
  EXPECT_FALSE(model.Equal(a.get(), c.get(), 5));
  EXPECT_FALSE(model.Equal(a.get(), nullptr, 5));
  EXPECT_TRUE(model.Equal(nullptr, nullptr, 5));
}

struct IntersectCase {
  const char* name;
  int top, left, bottom, right;
  bool expected;
};

class FastIntersect : public SetopModelTest, public ::testing::WithParamInterface<IntersectCase> {};

TEST_P(FastIntersect, AgainstSquare) {
  const IntersectCase& c = GetParam();
  Owned square(QorDB::rec2pat(0, 0, 100, 100));
  Owned other(QorDB::rec2pat(c.top, c.left, c.bottom, c.right));
  EXPECT_EQ(model.FastIntersectCheck(square.get(), other.get()), c.expected);
  EXPECT_EQ(model.FastIntersectCheck(other.get(), square.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastIntersect,
                         ::testing::Values(IntersectCase{"Overlap", 50, 50, 150, 150, true},
                                           IntersectCase{"TouchEdge", 0, 100, 100, 200, true},
                                           IntersectCase{"TouchCorner", 100, 100, 200, 200, true},
                                           IntersectCase{"Apart", 0, 101, 100, 200, false},
                                           IntersectCase{"Inside", 10, 10, 20, 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetopModelTest, TrianglesWithOverlappingBoxesButApart) {
  QorDB::Path* a = QorDB::patbeg(0, 0);
  QorDB::patlin(a, 0, 100);
  QorDB::patlin(a, 100, 0);
  Owned ta(QorDB::patendclo(a));
  QorDB::Path* b = QorDB::patbeg(100, 100);
  QorDB::patlin(b, 100, 60);
  QorDB::patlin(b, 60, 100);
  Owned tb(QorDB::patendclo(b));
  EXPECT_FALSE(model.FastIntersectCheck(ta.get(), tb.get()));
}

TEST_F(SetopModelTest, JoinUnitesTheListsPaths) {
  Owned source(QorDB::gronew()), target(QorDB::gronew());
  QorDB::objins(source->asList(), QorDB::rec2pat(0, 0, 100, 100));
  QorDB::objins(source->asList(), QorDB::rec2pat(50, 50, 150, 150));
  QorDB::objins(source->asList(), QorDB::rec2pat(500, 500, 600, 600));
  QorDB::selectAll(source->asList());
  // Not selected: left out.
  QorDB::objins(source->asList(), QorDB::rec2pat(900, 900, 1000, 1000));
  EXPECT_EQ(model.Join(source->asList(), target->asList()), 2);
  EXPECT_EQ(target->asList()->getCount(), 2);
  EXPECT_EQ(model.Join(nullptr, target->asList()), 0);
}

class CountingHost : public QorSetop::ISetop {
 public:
  explicit CountingHost(int* destroyed) : mDestroyed(destroyed) {}
  ~CountingHost() override { ++*mDestroyed; }
  void ShowMessage(int) override {}
  int Reserved() override { return 0; }
  QorDB::Object* TextOutlines(QorDB::Object*) override { return nullptr; }

 private:
  int* mDestroyed;
};

TEST_F(SetopModelTest, InterfaceIsOwnedAndReplaced) {
  int destroyed = 0;
  model.InitInterface(new CountingHost(&destroyed));
  ASSERT_NE(model.GetInterface(), nullptr);
  model.InitInterface(new CountingHost(&destroyed));
  EXPECT_EQ(destroyed, 1);
  model.InitInterface(nullptr);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(model.GetInterface(), nullptr);
}

}  // namespace
