/*
 * Exercises the set operations on paths: equality within a tolerance, a quick intersection check,
 * joining the selected paths, ownership of the host interface and the recombination of levelled
 * shapes. The fixture initialises the object database before each test, while the model is a
 * single instance that all tests share, so whatever a test sets in it stays. The recombination is
 * checked against a second computation by Boost.Polygon, which works region by region.
 */
#include <setoplib/setop_model.h>

#include <setoplib/clipper_areas.h>

#include <gtest/gtest.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <boost/polygon/polygon.hpp>

#include <clipper.hpp>

#include <map>
#include <memory>
#include <vector>

namespace {

// Database objects are released through objrem, not delete. A unique_ptr skips its deleter when it
// holds null, so an Owned may also take a null result.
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
  // The sides are given as top, left, bottom, right. The right side of b lies 3 units beyond that
  // of a, within a tolerance of 5 but not of 0; that of c lies 100 beyond and fails at 5.
  Owned a(QorDB::rec2pat(0, 0, 1000, 1000)), b(QorDB::rec2pat(0, 0, 1000, 1003)),
      c(QorDB::rec2pat(0, 0, 1000, 1100));
  EXPECT_TRUE(model.Equal(a.get(), a.get(), 0));
  EXPECT_TRUE(model.Equal(a.get(), b.get(), 5));
  EXPECT_FALSE(model.Equal(a.get(), b.get(), 0));
  EXPECT_FALSE(model.Equal(a.get(), c.get(), 5));
  // Null equals only null.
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
  // The check must not depend on the order of its arguments.
  EXPECT_EQ(model.FastIntersectCheck(other.get(), square.get()), c.expected);
}

// Touching counts as intersecting, even at a single corner: a left side at 100 meets the square's
// right side, while 101 leaves a gap of one unit and gives false. The names become part of the
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, FastIntersect,
                         ::testing::Values(IntersectCase{"Overlap", 50, 50, 150, 150, true},
                                           IntersectCase{"TouchEdge", 0, 100, 100, 200, true},
                                           IntersectCase{"TouchCorner", 100, 100, 200, 200, true},
                                           IntersectCase{"Apart", 0, 101, 100, 200, false},
                                           IntersectCase{"Inside", 10, 10, 20, 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The boxes span 0 to 100 and 60 to 100 in both directions, so they overlap. The first triangle
// ends at the line where the coordinates add up to 100, the second starts where they add up to
// 160, so a comparison of boxes alone would give the wrong answer.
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
  // Selects the three squares inserted so far, so it has to come before the fourth.
  QorDB::selectAll(source->asList());
  // Not selected: left out.
  QorDB::objins(source->asList(), QorDB::rec2pat(900, 900, 1000, 1000));
  // The first two squares overlap and become one outline; the third stays apart, which makes 2.
  EXPECT_EQ(model.Join(source->asList(), target->asList()), 2);
  EXPECT_EQ(target->asList()->getCount(), 2);
  EXPECT_EQ(model.Join(nullptr, target->asList()), 0);
}

// Reports its destruction through a counter that belongs to the test, because the host itself is
// gone by the time the test looks. The counter has to outlive the host.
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
  // The model owns the host it is given and destroys the old one when another takes its place.
  model.InitInterface(new CountingHost(&destroyed));
  EXPECT_EQ(destroyed, 1);
  // Null removes the host. It also keeps the shared model from holding, after this test, a host
  // that points to the local counter.
  model.InitInterface(nullptr);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(model.GetInterface(), nullptr);
}

}  // namespace

namespace {

// The recombination by the regions of a property merge: every set of levels
// that overlap is a region of its own, kept when one level holds both the
// area and the pictures. The model gets there with one intersection per
// level instead; both must cover the same places.
ClipperLib::Paths RecombinedByPropertyMerge(QorDB::List* tree, int levels, bool areaSide) {
  namespace bp = boost::polygon;
  using namespace boost::polygon::operators;
  // Each shape goes in with its paint as its property. Areas carry 16 + k for level k, pictures
  // carry levels - 1 - k, so the two ranges stay apart only while levels is at most 16.
  bp::property_merge<int, int, std::vector<int>> merge;
  QorDB::queryseq members(tree);
  while (QorDB::Object* member = members.quenex()) {
    const int bit = member->getPaint();
    for (const auto& ring : QorSetop::AreaOf(member)) {
      std::vector<bp::point_data<int>> points;
      for (const auto& p : ring) points.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
      bp::polygon_data<int> polygon;
      polygon.set(points.begin(), points.end());
      // The last argument marks a hole: a ring that Clipper does not see as an outer one is taken
      // away from the shape, not added to it.
      merge.insert(polygon, bit, !ClipperLib::Orientation(ring));
    }
  }
  std::map<std::vector<int>, bp::polygon_set_data<int>> merged;
  // Each key is a set of paints, and its region is the part covered by exactly those paints.
  merge.merge(merged);
  bp::polygon_set_data<int> wanted;
  for (auto& [bits, region] : merged) {
    std::vector<bool> inArea(levels, false), reached(levels, false);
    // Turns the paints back into levels. With 6 levels, paint 4 is the picture of level 1 and
    // paint 17 the area of level 1.
    for (const int bit : bits) {
      if (bit < levels)
        reached[levels - 1 - bit] = true;
      else
        inArea[bit - 16] = true;
    }
    bool meets = false;
    for (int k = 0; k < levels; ++k) meets = meets || (inArea[k] && reached[k]);
    // The area side keeps what lies in the area of level 0 and meets no picture on a common level.
    // Paints {4, 16} are area 0 with picture 1, so they go to the area side; adding 17 gives level
    // 1 both, and the region goes to the other side.
    if (areaSide ? (inArea[0] && !meets) : meets) wanted += region;
  }
  std::vector<bp::polygon_with_holes_data<int>> pieces;
  wanted.get(pieces);
  ClipperLib::Paths rings;
  auto add = [&rings](auto begin, auto end) {
    ClipperLib::Path ring;
    for (auto it = begin; it != end; ++it) ring.emplace_back(it->x(), it->y());
    if (ring.size() >= 3) rings.push_back(ring);
  };
  for (const auto& piece : pieces) {
    add(piece.begin(), piece.end());
    // Holes are added as rings of their own beside the outer ring.
    for (auto hole = piece.begin_holes(); hole != piece.end_holes(); ++hole)
      add(hole->begin(), hole->end());
  }
  return rings;
}

}  // namespace

// Slanted shrinking areas against growing triangles and a ring, so that the
// sweeps cut edges at points off the grid: both sides of the recombination
// cover what the property merge's regions give, up to the rounding of the
// crossings to whole units along the outlines.
TEST_F(SetopModelTest, RecombineTrapSpreadsCoversWhatThePropertyMergeGives) {
  constexpr int kLevels = 6;
  QorDB::SpatialTree* tree = QorDB::spanew();
  for (int k = 0; k < kLevels; ++k) {
    // The areas shrink as k grows, in going from 0 to 185, while the pictures below grow, out
    // going from 2 to 147. The outlines therefore cross at different places on each level.
    const int in = 37 * k;
    QorDB::Path* area = QorDB::patbeg(in, 500);
    QorDB::patlin(area, 500, 1000 - in);
    QorDB::patlin(area, 1000 - in, 500);
    QorDB::patlin(area, 500, in + 3);
    QorDB::patendclo(area);
    area->setPaint(static_cast<uint16_t>(16 + k), true);
    QorDB::objins(tree, area);
    const int out = 29 * k + 2;
    QorDB::Path* triangle = QorDB::patbeg(300 - out, 420 - out);
    QorDB::patlin(triangle, 610 + out, 380 - out);
    QorDB::patlin(triangle, 450, 700 + out);
    QorDB::patendclo(triangle);
    triangle->setPaint(static_cast<uint16_t>(kLevels - 1 - k), true);
    QorDB::objins(tree, triangle);
    // Only levels 0, 2 and 4 get a ring, so the levels differ in more than size. Its outer
    // rectangle grows with k while the inner one stays fixed.
    if (k % 2 == 0) {
      QorDB::Sequence* ring = QorDB::comnew();
      QorDB::objins(ring, QorDB::rec2pat(650 - out, 600 - out, 900 + out, 820 + out));
      QorDB::objins(ring, QorDB::rec2pat(700, 650, 850, 770));
      ring->setPaint(static_cast<uint16_t>(kLevels - 1 - k), true);
      QorDB::objins(tree, ring);
    }
  }
  for (const bool areaSide : {false, true}) {
    const ClipperLib::Paths expected = RecombinedByPropertyMerge(tree, kLevels, areaSide);
    ASSERT_FALSE(expected.empty()) << areaSide;
    Owned result(model.RecombineTrapSpreads(tree, kLevels, areaSide));
    ASSERT_NE(result, nullptr) << areaSide;
    // Each crossing rounds to a whole unit: the two may differ by a band of
    // about a unit along the outlines, never by a piece of a region.
    QorDB::Sequence* want = QorDB::comnew();
    for (const auto& ring : expected) QorDB::objins(want, QorSetop::ToPath(ring));
    Owned owned(want);
    // Makes sure that there is a region of some size to compare; two slivers could pass as equal
    // within the tolerance.
    EXPECT_GT(QorSetop::Area(QorSetop::AreaOf(want)), 10000.0) << areaSide;
    EXPECT_TRUE(model.Equal(result.get(), want, 1)) << areaSide;
  }
  QorDB::spadel(tree);
}
