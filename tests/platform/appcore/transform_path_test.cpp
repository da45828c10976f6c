// Mapping paths: every point through the matrix about the origin, the copy
// keeps the path's own data; nulls for what is not a path.

#include <appcore/transform_path.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

TEST(TransformPathTest, MapsEveryPointAndKeepsTheRest) {
  std::unique_ptr<QorDB::Path> path(QorDB::patbeg(100, 200));
  QorDB::patbez(path.get(), 110, 210, 120, 220, 130, 230);
  QorDB::patlin(path.get(), 100, 300);
  QorDB::patendclo(path.get());
  // Paint, flag and named property are set only to show that the copy carries them over.
  path->setPaint(42);
  QorDB::flaset(path.get(), QorDB::kPropSelected);
  path->namedProperties().set("Name", std::string("box"));
  // A quarter turn about (100, 200), moved to (1000, 2000): (v, h) -> (-(h - 200) + 1000, (v - 100)
  // + 2000).
  std::unique_ptr<QorDB::Path> mapped(
      TivaneCore::TransformPath(path.get(), 100, 200, 1000, 2000, 0, -1, 1, 0));
  ASSERT_NE(mapped, nullptr);
  EXPECT_TRUE(mapped->isClosed());
  EXPECT_EQ(mapped->getPaint(), 42);
  EXPECT_TRUE(mapped->hasProperties(QorDB::kPropSelected, true));
  ASSERT_NE(mapped->namedProperties().getString("Name"), nullptr);
  // The start point, the curve and the line make one segment each; closing the path adds none.
  const auto& s = mapped->getSegments();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].points[0], (QorDB::PathPoint{1000, 2000}));
  // The first two coefficients make v and the last two h: (110, 210) gives v = -(210 - 200) + 1000
  // = 990 and h = (110 - 100) + 2000 = 2010.
  EXPECT_EQ(s[1].points[0], (QorDB::PathPoint{990, 2010}));
  // The third point of a curve segment is its end, here from (130, 230).
  EXPECT_EQ(s[1].points[2], (QorDB::PathPoint{970, 2030}));
  EXPECT_EQ(s[2].points[0], (QorDB::PathPoint{900, 2000}));
  EXPECT_EQ(mapped->getParent(), nullptr);
}

TEST(TransformPathTest, RoundsAndClamps) {
  std::unique_ptr<QorDB::Path> path(QorDB::patbeg(3, 5));
  QorDB::patlin(path.get(), std::numeric_limits<int>::max(), 0);
  std::unique_ptr<QorDB::Path> mapped(
      TivaneCore::TransformPath(path.get(), 0, 0, 0, 0, 2.5, 0, 0, 0.5));
  ASSERT_NE(mapped, nullptr);
  // Halves go up: 3 * 2.5 = 7.5 becomes 8 and 5 * 0.5 = 2.5 becomes 3, not the even 2.
  EXPECT_EQ(mapped->getSegments()[0].points[0], (QorDB::PathPoint{8, 3}));
  // The product is far beyond the int range and stops at its end instead of wrapping.
  EXPECT_EQ(mapped->getSegments()[1].points[0].v, std::numeric_limits<int>::max());
}

TEST(TransformPathTest, NullForWhatIsNoPath) {
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  EXPECT_EQ(TivaneCore::TransformPath(nullptr, 0, 0, 0, 0, 1, 0, 0, 1), nullptr);
  // A group is an object but no path; `TransformGroup` is the call for it.
  EXPECT_EQ(TivaneCore::TransformPath(group.get(), 0, 0, 0, 0, 1, 0, 0, 1), nullptr);
  std::unique_ptr<QorDB::Path> path(QorDB::patbeg(0, 0));
  // One coefficient that is not a number refuses the whole call, since no point could be mapped
  // with it.
  EXPECT_EQ(TivaneCore::TransformPath(path.get(), 0, 0, 0, 0, std::nan(""), 0, 0, 1), nullptr);
}

}  // namespace

// A group of a compound of two paths and a path: every path below it is
// mapped, the lists keep their kind and order, the original stays.
TEST(TransformGroupTest, MapsEveryPathBelowTheGroup) {
  // Only the group is held by a smart pointer. The compound and the paths are inserted as plain
  // pointers and not freed here, and `last` is read again after the mapping.
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  QorDB::Sequence* compound = QorDB::comnew();
  for (int v : {0, 10}) {
    QorDB::Path* path = QorDB::patbeg(v, 0);
    QorDB::patlin(path, v, 5);
    QorDB::patend(path);
    QorDB::objins(compound, path);
  }
  QorDB::objins(group.get(), compound);
  QorDB::Path* last = QorDB::patbeg(100, 100);
  QorDB::patlin(last, 100, 200);
  QorDB::patend(last);
  QorDB::objins(group.get(), last);
  group->setPaint(7);
  // A half turn about (0, 0), moved to (1000, 1000).
  std::unique_ptr<QorDB::Object> mapped(
      TivaneCore::TransformGroup(group.get(), 0, 0, 1000, 1000, -1, 0, 0, -1));
  ASSERT_NE(mapped, nullptr);
  ASSERT_TRUE(mapped->isList());
  EXPECT_EQ(mapped->getPaint(), 7);
  EXPECT_EQ(mapped->getParent(), nullptr);
  // The cast relies on the `isList` assertion above, which ends the test for anything else; the
  // inner list is handled the same way.
  const auto* list = static_cast<const QorDB::List*>(mapped.get());
  ASSERT_EQ(list->getCount(), 2);
  const QorDB::Object* first = list->getHeader();
  ASSERT_TRUE(first->isList());
  EXPECT_TRUE(first->hasProperties(QorDB::kPropCompound, true));
  const auto* inner = static_cast<const QorDB::List*>(first);
  ASSERT_EQ(inner->getCount(), 2);
  // The second path of the compound starts at (10, 0): the half turn gives (-10, 0) and the move
  // (990, 1000).
  EXPECT_EQ(inner->getHeader()->getNext()->asPath()->getSegments()[0].points[0],
            (QorDB::PathPoint{990, 1000}));
  // The end of `last`, (100, 200), becomes (1000 - 100, 1000 - 200).
  EXPECT_EQ(first->getNext()->asPath()->getSegments()[1].points[0],
            (QorDB::PathPoint{900, 800}));
  EXPECT_EQ(last->getSegments()[0].points[0], (QorDB::PathPoint{100, 100})) << "left as it was";
  EXPECT_EQ(TivaneCore::TransformGroup(nullptr, 0, 0, 0, 0, 1, 0, 0, 1), nullptr);
  // An infinite coefficient is refused like the NaN above, with null for the whole group and no
  // partly mapped copy.
  EXPECT_EQ(TivaneCore::TransformGroup(group.get(), 0, 0, 0, 0, 1, 0, 0, INFINITY), nullptr);
}
