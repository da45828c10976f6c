/*
 * Runs the TivaneGeo set operations, comparison, winding, clipping, stroking and contour
 * conversion on small shapes and checks the outcome by area, contour count and probe points. A
 * typical test builds its shapes from text or coordinates, holds them in Owned, passes raw
 * pointers to the operation and measures the new object that comes back. The fixtures call objini
 * in SetUp, so objects are built inside test bodies or after that call, while the case tables hold
 * plain text and numbers. Points are written vertical first, then horizontal. Expected areas are
 * exact geometry, with tolerances for rounding and curve fitting.
 */
#include <kernel/geometry/set_operations.h>

#include <clipper.hpp>
#include <gtest/gtest.h>
#include <objectdb/list.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/progress.h>
#include <tests/kernel/geometry/geometry_test_support.h>
#include <tests/support/test_paths.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

namespace {

using namespace geotest;

// Lets a unique_ptr give an object back through objrem. Objects already inserted in a list are
// left as raw pointers in these tests, because the list is the one held in Owned; holding both
// would remove the child twice.
struct ObjectDeleter {
  void operator()(QorDB::Object* o) const {
    if (o) QorDB::objrem(o);
  }
};
using Owned = std::unique_ptr<QorDB::Object, ObjectDeleter>;

// Base for the tests that build objects: objini runs before each test body, and a derived fixture
// with its own SetUp has to call this one before it creates anything.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { QorDB::objini(); }
};

// ---- The table of boolean cases ----

struct BooleanCase {
  // Line of the record in boolean_cases.txt. It appears in the test name and in failure messages,
  // so a failing case can be found in the data file.
  int line;
  // The operation name is matched by RunOperation; both shapes stay as text until the test runs,
  // because the table is loaded before any fixture has called objini.
  std::string op, first, second;
  double area;
  int paths;
  // Probe points as "v h" pairs separated by semicolons, read by Points; an empty field means that
  // nothing is probed.
  std::string inside, outside;
};

// GoogleTest finds this overload through the argument's namespace and prints a case by operation
// and line instead of dumping its bytes.
void PrintTo(const BooleanCase& c, std::ostream* os) { *os << c.op << " at line " << c.line; }

// Splits at semicolons and reads two numbers from each piece: "5 5;20 30" gives (5, 5) and (20,
// 30). A piece that does not start with two numbers adds no point, and empty text gives an empty
// list.
std::vector<std::pair<double, double>> Points(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ';')) {
    std::istringstream p(part);
    double v, h;
    if (p >> v >> h) out.emplace_back(v, h);
  }
  return out;
}

// Called while GoogleTest generates the parameters, before any test body runs. It must therefore
// not touch the object database, and an exception here stops the run rather than failing a single
// test.
std::vector<BooleanCase> LoadBooleanCases() {
  std::vector<BooleanCase> out;
  for (const Record& r : ReadRecords(std::string(TestSupport::TestDataDir()) + "/boolean_cases.txt")) {
    // The seven fields are the operation, the two shapes, the area, the number of contours, the
    // points inside and the points outside. A field left out would shift the ones after it, so the
    // count is checked first.
    if (r.fields.size() != 7)
      throw std::runtime_error("bad record at line " + std::to_string(r.line));
    // stod and stoi throw when the area or contour field does not start with a number, so such a
    // record stops the load as well.
    out.push_back({r.line, r.fields[0], r.fields[1], r.fields[2], std::stod(r.fields[3]),
                   std::stoi(r.fields[4]), r.fields[5], r.fields[6]});
  }
  return out;
}

// Maps the name in a record to the call. Intersect and Subtract get false for their last flag, so
// a single result path stays wrapped in its list. An unknown name throws, which fails that case
// instead of passing it unnoticed.
QorDB::Object* RunOperation(const std::string& op, QorDB::Object* a, QorDB::Object* b) {
  if (op == "Unite") return TivaneGeo::Unite(a, b, false);
  if (op == "Intersect") return TivaneGeo::Intersect(a, b, false, false);
  if (op == "Subtract") return TivaneGeo::Subtract(a, b, false, false);
  if (op == "Exclude") return TivaneGeo::Exclude(a, b, false);
  if (op == "FrontMinusBack") return TivaneGeo::FrontMinusBack(a, b, false);
  if (op == "BackMinusFront") return TivaneGeo::BackMinusFront(a, b, false);
  throw std::runtime_error("unknown operation " + op);
}

// TestWithParam brings its own Test base, so this fixture cannot also derive from GeometryTest and
// repeats the objini call.
class BooleanTable : public ::testing::TestWithParam<BooleanCase> {
 protected:
  void SetUp() override { QorDB::objini(); }
};

// The area tolerance is 0.3 percent with a floor of 2: an area of 10000 may be off by 30, while
// below about 667 the floor applies. Contour count and probe points catch results that have the
// right area in the wrong place.
TEST_P(BooleanTable, AreaContoursAndPoints) {
  const BooleanCase& c = GetParam();
  SCOPED_TRACE("case at line " + std::to_string(c.line));
  Owned a(Shape(c.first)), b(Shape(c.second));
  Owned result(RunOperation(c.op, a.get(), b.get()));
  // Stops the test on null, since the checks below dereference the result. A record whose expected
  // result is empty still needs an object with area 0.
  ASSERT_TRUE(result);
  // Curved outlines are refitted within two units, which moves a circle's
  // area by a few tenths of a percent at most.
  EXPECT_NEAR(Area(result.get()), c.area, std::max(2.0, c.area * 0.003));
  EXPECT_EQ(PathCount(result.get()), c.paths);
  for (auto [v, h] : Points(c.inside)) EXPECT_TRUE(Inside(result.get(), v, h)) << v << " " << h;
  for (auto [v, h] : Points(c.outside)) EXPECT_FALSE(Inside(result.get(), v, h)) << v << " " << h;
  // Results are new objects; the inputs keep their place.
  EXPECT_EQ(result->getParent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, BooleanTable, ::testing::ValuesIn(LoadBooleanCases()),
                         [](const auto& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores; the line number keeps two records with the same
                           // operation apart.
                           return info.param.op + "_line" + std::to_string(info.param.line);
                         });

// ---- Area identities on random polygons ----

QorDB::Path* RandomPolygon(std::mt19937& rng) {
  // Places 3 to 12 points at evenly growing angles around a centre, each at 0.4 to 1.0 of the
  // radius. As the angle only grows and a step is at most 120 degrees, the outline goes round the
  // centre once without crossing itself, so its own area is well defined. Coordinates stay between
  // -1000 and 11000.
  std::uniform_int_distribution<int> centre(2000, 8000), radius(500, 3000), count(3, 12);
  std::uniform_real_distribution<double> jitter(0.4, 1.0);
  // Each initialiser is complete before the next one starts, so the order of the draws is fixed.
  // Reordering them changes all the polygons that follow from the seed.
  const int cv = centre(rng), ch = centre(rng), r = radius(rng), n = count(rng);
  std::vector<std::pair<int, int>> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n;
    const double d = r * jitter(rng);
    pts.emplace_back(cv + static_cast<int>(d * std::sin(a)),
                     ch + static_cast<int>(d * std::cos(a)));
  }
  return Polygon(pts);
}

// Checks the operations against each other, without known areas: union = A + B - intersection,
// exclusion = union - intersection, difference = A - intersection. The fixed seed repeats the same
// polygons on each run, and SCOPED_TRACE names the failing round.
TEST_F(GeometryTest, RandomPolygonsKeepTheAreaIdentities) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Owned a(RandomPolygon(rng)), b(RandomPolygon(rng));
    Owned u(TivaneGeo::Unite(a.get(), b.get(), false));
    Owned i(TivaneGeo::Intersect(a.get(), b.get(), false, false));
    Owned x(TivaneGeo::Exclude(a.get(), b.get(), false));
    Owned d(TivaneGeo::Subtract(a.get(), b.get(), false, false));
    const double areaA = Area(a.get()), areaB = Area(b.get());
    // Grows with the inputs: two areas of 10,000,000 allow a deviation of 20,050. The constant 50
    // keeps some room when both polygons are small.
    const double tol = 1e-3 * (areaA + areaB) + 50;
    EXPECT_NEAR(Area(u.get()), areaA + areaB - Area(i.get()), tol);
    EXPECT_NEAR(Area(x.get()), Area(u.get()) - Area(i.get()), tol);
    EXPECT_NEAR(Area(d.get()), areaA - Area(i.get()), tol);
  }
}

// ---- Shortcuts ----

TEST_F(GeometryTest, RectangleAroundTheOtherObjectGivesItsCopy) {
  // The circle spans 300 to 700 and lies wholly within the rectangle, so the intersection is the
  // circle itself.
  Owned box(Rect(0, 0, 1000, 1000));
  Owned circle(Circle(500, 500, 200));
  Owned result(TivaneGeo::Intersect(box.get(), circle.get(), false, true));
  ASSERT_TRUE(result);
  // The copy keeps the curves: a refitted or flattened outline would not
  // have exactly the source's segments.
  ASSERT_TRUE(result->isPath());
  // Compares segment by segment for equality, with no tolerance, because the curves must come
  // through untouched.
  EXPECT_EQ(result->asPath()->getSegments(),
            static_cast<QorDB::Path*>(circle.get())->getSegments());
  // The shortcut has to work with the rectangle as second operand too. With the last flag false
  // the copy comes as the only child of a list.
  Owned other(TivaneGeo::Intersect(circle.get(), box.get(), false, false));
  ASSERT_TRUE(other && other->isList());
  EXPECT_EQ(other->asList()->getCount(), 1);
  EXPECT_EQ(other->asList()->getHeader()->asPath()->getSegments(), circle->asPath()->getSegments());
}

// The third argument of Intersect chooses what an empty result looks like: false gives a list
// without children, true gives null. Subtract without a first object gives null even with that
// flag false.
TEST_F(GeometryTest, DisjointObjectsGiveEmptyOrNull) {
  Owned a(Rect(0, 0, 10, 10)), b(Rect(20, 20, 30, 30));
  Owned empty(TivaneGeo::Intersect(a.get(), b.get(), false, false));
  ASSERT_TRUE(empty && empty->isList());
  EXPECT_EQ(empty->asList()->getCount(), 0);
  EXPECT_EQ(TivaneGeo::Intersect(a.get(), b.get(), true, false), nullptr);
  EXPECT_EQ(TivaneGeo::Intersect(nullptr, b.get(), true, false), nullptr);
  EXPECT_EQ(TivaneGeo::Subtract(nullptr, b.get(), false, false), nullptr);
}

// Nothing is cut away, so the result equals the first operand. The last flag decides its form:
// false wraps the copy in a compound, true returns the path alone with the same segments.
TEST_F(GeometryTest, DisjointSubtractReturnsACopy) {
  Owned a(Rect(0, 0, 10, 10)), b(Rect(20, 20, 30, 30));
  Owned wrapped(TivaneGeo::Subtract(a.get(), b.get(), false, false));
  ASSERT_TRUE(wrapped);
  EXPECT_TRUE(wrapped->hasProperties(QorDB::kPropCompound, true));
  Owned bare(TivaneGeo::Subtract(a.get(), b.get(), false, true));
  ASSERT_TRUE(bare && bare->isPath());
  EXPECT_EQ(bare->asPath()->getSegments(), a->asPath()->getSegments());
}

// The triangle reaches beyond the square, so this is a real cut and not the copy of a contained
// object. The single path must be detached from the list it was made in: Owned removes it by
// itself, which needs a path without a parent.
TEST_F(GeometryTest, UnwrapSingleHandsOverTheOnlyChild) {
  Owned a(Rect(0, 0, 100, 100)), b(Polygon({{50, 50}, {150, 60}, {60, 150}}));
  Owned single(TivaneGeo::Intersect(a.get(), b.get(), false, true));
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->isPath());
  EXPECT_EQ(single->getParent(), nullptr);
}

// Two squares of 10 by 10 that lie apart add up to 200, so the null entry between them contributes
// nothing. A vector that is empty or holds only null gives null rather than an empty list.
TEST_F(GeometryTest, VectorUniteSkipsNullEntries) {
  Owned a(Rect(0, 0, 10, 10)), b(Rect(0, 20, 10, 30));
  // The share is spent over the entries, the null one too, in the section
  // open around the call.
  QorSys::Progress host("Host");
  // The host section has to be open before this call, because the 0.6 is booked there and read
  // back from it.
  Owned u(TivaneGeo::Unite({a.get(), nullptr, b.get()}, false, 0.6));
  EXPECT_NEAR(host.GetFraction(), 0.6, 1e-9);
  ASSERT_TRUE(u);
  EXPECT_NEAR(Area(u.get()), 200, 1);
  EXPECT_EQ(TivaneGeo::Unite(std::vector<QorDB::Object*>{}, false, 0.0), nullptr);
  EXPECT_EQ(TivaneGeo::Unite(std::vector<QorDB::Object*>{nullptr}, true, 0.0), nullptr);
}

// ---- Comparison ----

struct CompareCase {
  // The three strings point at literals in the table below, so a case can be copied freely and
  // owns nothing.
  const char* name;
  const char* first;
  const char* second;
  // Passed to CheckCompare as its third argument. It is kCompareUndetermined in each row except
  // ExpectedContainmentRefusedByBoxes, which asks for containment and still has to get
  // kCompareOverlapping.
  TivaneGeo::CompareResult expected;
  TivaneGeo::CompareResult result;
};

class CompareTable : public ::testing::TestWithParam<CompareCase> {
 protected:
  void SetUp() override { QorDB::objini(); }
};

// Compares each pair in both orders, so that an answer depending on the order of the operands
// shows up without extra rows.
TEST_P(CompareTable, Code) {
  const CompareCase& c = GetParam();
  Owned a(Shape(c.first)), b(Shape(c.second));
  EXPECT_EQ(TivaneGeo::CheckCompare(a.get(), b.get(), c.expected), c.result);
  // With a particular expectation the swapped call would need that expectation mirrored too, so
  // only the open question is asked both ways.
  if (c.expected != TivaneGeo::kCompareUndetermined) return;
  // The same pair the other way round gives the mirrored answer.
  TivaneGeo::CompareResult mirrored = c.result;
  // Only containment has a direction; disjoint and overlapping are their own mirror. Both
  // conditions read c.result and not the changed value, so the second cannot undo the first.
  if (c.result == TivaneGeo::kCompareFirstContainsSecond) mirrored = TivaneGeo::kCompareSecondContainsFirst;
  if (c.result == TivaneGeo::kCompareSecondContainsFirst) mirrored = TivaneGeo::kCompareFirstContainsSecond;
  EXPECT_EQ(TivaneGeo::CheckCompare(b.get(), a.get(), c.expected), mirrored);
}

// The answer follows the areas, not the boxes. In BoxesOverlapAreasApart both boxes cover 60 to
// 100, but v + h is at most 100 in the first triangle and at least 160 in the second. Touching
// along an edge counts as disjoint, two equal non-rectangles as overlapping, and a shape in the
// hole of a ring as disjoint from the ring. In DiamondInTheHoleOfARingCrossingIt the tips at 60
// and 240 pass the edges of the hole at 100 and 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareTable,
    ::testing::Values(
        CompareCase{"Disjoint", "rect 0 0 10 10", "rect 20 20 30 30",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareDisjoint},
        CompareCase{"BoxesOverlapAreasApart", "poly 0 0 0 100 100 0", "poly 100 100 100 60 60 100",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareDisjoint},
        CompareCase{"Overlapping", "rect 0 0 100 100", "rect 50 50 150 150",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareOverlapping},
        CompareCase{"RectangleAroundObject", "rect 0 0 100 100", "circle 50 50 20",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareFirstContainsSecond},
        CompareCase{"ObjectInsideRectangle", "circle 50 50 20", "rect 0 0 100 100",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareSecondContainsFirst},
        CompareCase{"CircleAroundSmallCircle", "circle 0 0 100", "circle 0 0 30",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareFirstContainsSecond},
        CompareCase{"IdenticalNonRectangles", "poly 0 0 0 100 80 120 100 0",
                    "poly 0 0 0 100 80 120 100 0", TivaneGeo::kCompareUndetermined,
                    TivaneGeo::kCompareOverlapping},
        CompareCase{"ExpectedContainmentRefusedByBoxes", "rect 0 0 100 100", "rect 50 50 150 150",
                    TivaneGeo::kCompareFirstContainsSecond, TivaneGeo::kCompareOverlapping},
        CompareCase{"NoArea", "poly 0 0 0 100 0 50", "rect 0 0 100 100",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareSecondContainsFirst},
        // Straight outlines: a clear crossing, outlines far apart, and a
        // crossing too close to a vertex to settle without the full compare.
        CompareCase{"OutlinesCrossAtAClearAngle", "poly 0 0 0 200 200 0", "poly 50 50 50 250 250 250",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareOverlapping},
        CompareCase{"ApartInTheHoleOfARing", "ring 0 0 300 300 100",
                    "poly 140 140 140 160 160 160 160 140", TivaneGeo::kCompareUndetermined,
                    TivaneGeo::kCompareDisjoint},
        CompareCase{"InTheBodyOfARing", "ring 0 0 300 300 100", "poly 20 20 20 60 60 60 60 20",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareFirstContainsSecond},
        CompareCase{"RingInsideADiamond", "poly -200 150 150 -200 500 150 150 500",
                    "ring 0 0 300 300 100", TivaneGeo::kCompareUndetermined,
                    TivaneGeo::kCompareFirstContainsSecond},
        CompareCase{"DiamondInTheHoleOfARingCrossingIt", "ring 0 0 300 300 100",
                    "poly 60 150 150 60 240 150 150 240", TivaneGeo::kCompareUndetermined,
                    TivaneGeo::kCompareOverlapping},
        CompareCase{"CrossingCloseToAVertex", "poly 0 0 0 200 200 0", "poly 95 95 95 115 115 95",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareOverlapping},
        CompareCase{"SharedEdge", "poly 0 0 0 100 100 100 50 0", "poly 0 100 0 200 100 100",
                    TivaneGeo::kCompareUndetermined, TivaneGeo::kCompareDisjoint}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing operand on either side gives kCompareUndetermined, not kCompareDisjoint, so a caller
// can tell that nothing was compared.
TEST_F(GeometryTest, CompareOfNullIsUndetermined) {
  Owned a(Rect(0, 0, 10, 10));
  EXPECT_EQ(TivaneGeo::CheckCompare(a.get(), nullptr, TivaneGeo::kCompareUndetermined),
            TivaneGeo::kCompareUndetermined);
  EXPECT_EQ(TivaneGeo::CheckCompare(nullptr, a.get(), TivaneGeo::kCompareUndetermined),
            TivaneGeo::kCompareUndetermined);
}

// All points lie on the line v = 0. One such object against a rectangle still gets an answer, as
// the NoArea row shows; with two of them there is no area left to decide by.
TEST_F(GeometryTest, CompareOfTwoObjectsWithoutAreaIsUndetermined) {
  Owned a(Polygon({{0, 0}, {0, 100}, {0, 50}})), b(Polygon({{0, 0}, {0, 80}, {0, 40}}));
  EXPECT_EQ(TivaneGeo::CheckCompare(a.get(), b.get(), TivaneGeo::kCompareUndetermined),
            TivaneGeo::kCompareUndetermined);
}

// ---- Winding ----

TEST_F(GeometryTest, EvaluateWindingFillsByTheRule) {
  // Two nested squares turning the same way: even-odd leaves a hole,
  // non-zero fills it.
  Owned c(QorDB::comnew());
  // The outer square has 90000 and the inner one 10000, hence 80000 with the hole and 90000 when
  // it is filled. The squares belong to the compound once inserted, so only the compound is held
  // in Owned.
  QorDB::objins(c->asList(), Rect(0, 0, 300, 300));
  QorDB::objins(c->asList(), Rect(100, 100, 200, 200));
  // The paint has to reach both the result and the path inside it; the two checks at the end look
  // at each.
  c->setPaint(7, true);
  Owned evenOdd(TivaneGeo::EvaluateWinding(c.get(), TivaneGeo::kWindingEvenOdd));
  Owned nonZero(TivaneGeo::EvaluateWinding(c.get(), TivaneGeo::kWindingNonZero));
  ASSERT_TRUE(evenOdd && nonZero);
  EXPECT_NEAR(Area(evenOdd.get()), 80000, 1);
  EXPECT_NEAR(Area(nonZero.get()), 90000, 1);
  EXPECT_EQ(evenOdd->getPaint(), 7);
  EXPECT_EQ(evenOdd->asList()->getHeader()->getPaint(), 7);
}

// A path without area gives null here, not an empty list as Intersect can return, so callers have
// to check before they use the result.
TEST_F(GeometryTest, EvaluateWindingOfAnAreaLessPathIsNull) {
  Owned line(Polygon({{0, 0}, {0, 100}, {0, 50}}));
  EXPECT_EQ(TivaneGeo::EvaluateWinding(line.get(), TivaneGeo::kWindingEvenOdd), nullptr);
  EXPECT_EQ(TivaneGeo::EvaluateWinding(nullptr, TivaneGeo::kWindingEvenOdd), nullptr);
}

// ---- Contour engine and coordinates ----

TEST_F(GeometryTest, CoordinateSwapRoundTrips) {
  // The mapper's x is the horizontal value and its y the negated vertical one: (12, -34) becomes x
  // = -34, y = -12 and comes back as (12, -34). The last pair tries large values of both signs.
  for (auto [c1, c2] : std::vector<std::pair<int, int>>{{0, 0}, {12, -34}, {-9999999, 9999999}}) {
    const ADT::TPoint p = TivaneGeo::ToMapper(c1, c2);
    EXPECT_EQ(p.x, c2);
    EXPECT_EQ(p.y, -c1);
    int b1 = 0, b2 = 0;
    TivaneGeo::FromMapper(p, b1, b2);
    EXPECT_EQ(b1, c1);
    EXPECT_EQ(b2, c2);
  }
}

// Marking is a state of the engine: it applies to the path drawn between MarkOutput and
// UnmarkOutput and not to the next one. OpenEnd and Close finish a path and decide whether it gets
// the open bit. The result keeps the paths in drawing order, which is how the two are told apart
// below.
TEST_F(GeometryTest, ContourEngineMarksOutputAndOpenPaths) {
  TivaneGeo::ContourEngine engine;
  engine.MarkOutput();
  engine.MoveTo({10, -20});
  engine.LineTo({30, -20});
  engine.OpenEnd();
  engine.UnmarkOutput();
  engine.MoveTo({0, 0});
  engine.LineTo({10, 0});
  engine.LineTo({10, -10});
  engine.Close();
  Owned result(engine.GetResult());
  ASSERT_EQ(result->asList()->getCount(), 2);
  QorDB::Object* open = result->asList()->getHeader();
  QorDB::Object* closed = open->getNext();
  EXPECT_TRUE(open->hasProperties(TivaneGeo::kOutputMark | TivaneGeo::kOpenPathBit, false));
  EXPECT_FALSE(closed->hasProperties(TivaneGeo::kOutputMark, true));
  EXPECT_FALSE(closed->hasProperties(TivaneGeo::kOpenPathBit, true));
  EXPECT_TRUE(closed->asPath()->isClosed());
  // The mapper point (10, -20) is the job point v = 20, h = 10.
  EXPECT_EQ(open->asPath()->getSegments()[0].points[0], (QorDB::PathPoint{20, 10}));
}

// GetResult returns an object even when nothing was drawn; ResultIsGroup, called before it, makes
// that object a group.
TEST_F(GeometryTest, ContourEngineResultIsGroup) {
  TivaneGeo::ContourEngine engine;
  engine.ResultIsGroup();
  Owned result(engine.GetResult());
  EXPECT_TRUE(result->hasProperties(QorDB::kPropGroup, true));
}

// With the last argument true a lone point is sent as two points, which gives the contour a
// closing segment; with false it stays a contour of one point.
TEST_F(GeometryTest, ObjectToContourEngineClosesSinglePoints) {
  Owned dot(QorDB::patend(QorDB::patbeg(5, 7)));
  ADT::TRecordingContourEngine rec;
  TivaneGeo::TivaneObjectToGeomapperObject(dot.get(), rec, true);
  ASSERT_EQ(rec.GetContours().size(), 1u);
  EXPECT_EQ(rec.GetContours()[0].count, 2u);
  ADT::TRecordingContourEngine bare;
  TivaneGeo::TivaneObjectToGeomapperObject(dot.get(), bare, false);
  ASSERT_EQ(bare.GetContours().size(), 1u);
  EXPECT_EQ(bare.GetContours()[0].count, 1u);
}

// A graph over an empty stack has no regions, so there is no region to ask for a box. A filled
// rectangle gives one region, whose box comes back in job coordinates, top 10 and left 20, with
// the mapper's swap and sign undone.
TEST_F(GeometryTest, RegionBoxOfAnEmptyRegionIsInverted) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TGraph graph(stack);
  EXPECT_EQ(graph.GetRegionCount(), 0u);
  GeoMapper::Input::TStack one;
  GeoMapper::TOpaqueElementAttribute attribute;
  auto* path = one.NewPath();
  // The element is made on a path that is still empty, and the outline is then added to that same
  // path. The graph is built last, so that it sees the finished outline.
  one.GetRoot().CreateElement(path, &attribute, true);
  Owned box(Rect(10, 20, 30, 40));
  TivaneGeo::TivaneObjectToGeomapperObject(box.get(), *path, nullptr, TivaneGeo::kMapperEvenOdd);
  GeoMapper::TGraph filled(one);
  ASSERT_EQ(filled.GetRegionCount(), 1u);
  const auto r = TivaneGeo::GetBBoxForRegion(filled.GetRegion(0));
  EXPECT_EQ(r, (QorSys::tn_rectangle<int>{10, 20, 30, 40}));
}

// ---- Curve refitting ----

TEST_F(GeometryTest, UnionOfTwoCirclesComesBackAsFewCurves) {
  // Two circles of 50 mm (radius 25 mm) in micrometres.
  const int r = 25000;
  // The centres are 30000 apart and the radii add up to 50000, so the circles overlap and the
  // union must be one outline.
  Owned a(Circle(0, 0, r)), b(Circle(0, 30000, r));
  Owned u(TivaneGeo::Unite(a.get(), b.get(), true));
  ASSERT_TRUE(u);
  ASSERT_EQ(u->asList()->getCount(), 1);
  const QorDB::Path* outline = u->asList()->getHeader()->asPath();
  int curves = 0;
  // Moves only start a contour and draw nothing, so they are left out. The limit of 20 fails if
  // the outline comes back as a chain of short pieces.
  for (const auto& s : outline->getSegments()) curves += s.kind != QorDB::SegmentKind::kMove;
  EXPECT_LT(curves, 20);
  // Every point of the outline is within 0.01 mm of one of the two circles
  // (of the Bezier circles it was made from, which is what came in).
  const double kBezierCircleError = 0.00028 * r;
  for (const auto& ring : Contours(outline))
    for (auto [v, h] : ring) {
      // Distance to the nearer of the two circles, measured along its radius. The limit works out
      // at 10 + 0.00028 * 25000 = 17 micrometres.
      const double d =
          std::min(std::fabs(std::hypot(v, h) - r), std::fabs(std::hypot(v, h - 30000) - r));
      EXPECT_LT(d, 10 + kBezierCircleError) << v << " " << h;
    }
}

// ---- Clip ----

class ClipTest : public GeometryTest {
 protected:
  // Sets up one object for each outcome against the clip square of 0 to 100: inside it, beyond it
  // and across its edge. The base SetUp comes first because objini must run before objects are
  // created.
  void SetUp() override {
    GeometryTest::SetUp();
    list.reset(QorDB::gronew());
    inside = Rect(10, 10, 20, 20);
    outside = Rect(500, 500, 600, 600);
    across = Rect(50, 50, 150, 150);
    for (QorDB::Object* o : {inside, outside, across}) QorDB::objins(list->asList(), o);
    clip.reset(Rect(0, 0, 100, 100));
  }
  // Clip leaves removed objects in the list and only flags them as deleted, so getCount would not
  // tell how many remain. This walks the list and counts the ones without the flag.
  int Live() {
    int n = 0;
    for (QorDB::Object* o = list->asList()->getHeader(); o; o = o->getNext())
      n += !o->hasProperties(QorDB::kPropDeleted, true);
    return n;
  }
  Owned list, clip;
  // Owned by the list. They can still be read after Clip, because a removed object stays in place
  // with its deleted flag.
  QorDB::Object *inside = nullptr, *outside = nullptr, *across = nullptr;
};

// The crossing object is not changed in place: it is flagged deleted and its cut piece, with the
// same paint, follows directly after it. The piece covers 50 to 100 both ways, which is 2500. The
// untouched inner object and the piece make two live objects.
TEST_F(ClipTest, KeepsInsideRemovesOutsideCutsAcross) {
  across->setPaint(9);
  TivaneGeo::Clip(nullptr, clip.get(), list->asList(), false);
  EXPECT_FALSE(inside->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_TRUE(outside->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_TRUE(across->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(Live(), 2);
  QorDB::Object* cut = across->getNext();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->getPaint(), 9);
  EXPECT_NEAR(Area(cut), 2500, 1);
}

// Only the selected object is cut and replaced. The outer one survives although it lies beyond the
// clip, which leaves three live objects: inside, outside and the piece.
TEST_F(ClipTest, OnlySelectedLeavesTheOthers) {
  QorDB::select(across);
  TivaneGeo::Clip(nullptr, clip.get(), list->asList(), true);
  EXPECT_FALSE(outside->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_TRUE(across->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(Live(), 3);
}

// A missing clip object means no clipping at all, not an empty clip area that would remove
// everything.
TEST_F(ClipTest, NullClipOrListChangesNothing) {
  TivaneGeo::Clip(nullptr, nullptr, list->asList(), false);
  TivaneGeo::Clip(nullptr, clip.get(), nullptr, false);
  EXPECT_EQ(Live(), 3);
}

// ---- Stroker ----

TEST_F(GeometryTest, StrokeWithoutDistanceGivesTwoCopies) {
  // Execute takes the address of the pointer because it may put another object in its place. The
  // original is therefore held separately in keep, which stays right whatever happens to source.
  QorDB::Object* source = Rect(0, 0, 100, 100);
  Owned keep(source);
  Owned result(TivaneGeo::Stroker::Instance().Execute(&source, Offset::kBothSides, 0, 0,
                                                      Offset::kJoinMiter, Offset::kCapButt, 4.0, 0,
                                                      0, false, false));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->hasProperties(QorDB::kPropCompound, true));
  EXPECT_EQ(result->asList()->getCount(), 2);
}

// Ten units to either side give a band between squares of 120 and 80, so 14400 - 6400 = 8000. The
// probes at 5 and -5 lie in its inner and outer half, and the centre must stay empty.
TEST_F(GeometryTest, StrokeBandAroundASquare) {
  QorDB::Object* source = Rect(0, 0, 100, 100);
  Owned keep(source);
  Owned both(TivaneGeo::Stroker::Instance().Execute(&source, Offset::kBothSides, 10, 10,
                                                    Offset::kJoinMiter, Offset::kCapButt, 4.0, 0, 0,
                                                    false, false));
  ASSERT_TRUE(both);
  EXPECT_EQ(PathCount(both.get()), 2);
  EXPECT_NEAR(Area(both.get()), 120 * 120 - 80 * 80, 2);
  EXPECT_TRUE(Inside(both.get(), 5, 50));
  EXPECT_TRUE(Inside(both.get(), -5, 50));
  EXPECT_FALSE(Inside(both.get(), 50, 50));
}

// Side 0 with one width 0 strokes one side and adds the source: the result
// compound (filled even-odd) is the band, the source its last path.
TEST_F(GeometryTest, OneSidedStrokesAddTheSource) {
  QorDB::Object* source = Rect(0, 0, 100, 100);
  Owned keep(source);
  auto& stroker = TivaneGeo::Stroker::Instance();
  for (auto [first, second] : {std::pair{0, 10}, std::pair{10, 0}}) {
    Owned result(stroker.Execute(&source, Offset::kBothSides, first, second, Offset::kJoinMiter,
                                 Offset::kCapButt, 4.0, 0, 0, false, false));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->asList()->getCount(), 2);
    EXPECT_EQ(result->asList()->getTail()->asPath()->getSegments(),
              source->asPath()->getSegments());
    QorDB::Object* offset = result->asList()->getHeader();
    // With both sides asked for, the first width goes outwards and the second inwards: {0, 10}
    // gives a square from 10 to 90 and {10, 0} one from -10 to 110. The source is the other edge
    // of the band.
    EXPECT_EQ(QorDB::objrec(offset), first == 0 ? (QorSys::tn_rectangle<int>{10, 10, 90, 90})
                                                : (QorSys::tn_rectangle<int>{-10, -10, 110, 110}));
    EXPECT_TRUE(Inside(result.get(), 5, 50) == (first == 0));
    EXPECT_TRUE(Inside(result.get(), -5, 50) == (first != 0));
    EXPECT_FALSE(Inside(result.get(), 50, 50));
  }
}

// The area of a result under the even-odd rule, with Clipper as the oracle.
double EvenOddArea(const QorDB::Object* o) {
  // Clipper works on integers, so the points are rounded, with the vertical axis negated. Uniting
  // by the even-odd rule returns outer rings and holes with opposite orientation; their signed
  // areas therefore add up to the filled area with the holes already taken off.
  ClipperLib::Paths paths;
  for (const auto& ring : Contours(o)) {
    ClipperLib::Path path;
    for (const auto& [v, h] : ring) path.emplace_back(std::llround(h), std::llround(-v));
    paths.push_back(path);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double area = 0;
  for (const auto& p : out) area += ClipperLib::Area(p);
  return area;
}

struct StrokeCase {
  const char* name;
  bool line;  // the open line (0,0)-(0,1000) instead of the square of 1000
  Offset::TSide side;
  // For kBothSides these are the outward and the inward width. For kOutside and kInside the rows
  // give the distance as first and leave second at 0.
  int first, second;
  Offset::TJoin join;
  Offset::TCap cap;
  double area;  // under the even-odd rule; 0: no result
};

// Takes the parameter through WithParamInterface, so that it can derive from GeometryTest and
// share its objini call.
class StrokeTable : public GeometryTest, public ::testing::WithParamInterface<StrokeCase> {};

// The quarter arcs at the four corners of a square, or the half circles at the two ends of a line,
// make up one whole circle of radius 100.
constexpr double kCircle100 = 3.14159265358979 * 100 * 100;

// The callers' numbering (sides 3 inside, 4 outside, 0 both; joins 0 round,
// 1 and 3 pointed, 2 bevel; caps 0 round, 1 square, 2 butt) on a square of
// 1000 at distance 100. Round joins give the exact circle's area (Clipper's
// own arcs give about 1,431,315 for the grown square).
TEST_P(StrokeTable, AreaOfTheSquareOrTheLine) {
  // The even-odd area is used because a band may come back as the source and its offset, one
  // inside the other, and adding up both contours would count the middle.
  const StrokeCase& c = GetParam();
  QorDB::Object* source = nullptr;
  if (c.line) {
    source = QorDB::patend(QorDB::patlin(QorDB::patbeg(0, 0), 0, 1000));
    // The path functions alone do not settle that the line is open; the property is set on the
    // finished path before it goes to the stroker.
    source->setProperties(QorDB::kPropOpenPath, true);
  } else {
    source = Rect(0, 0, 1000, 1000);
  }
  Owned keep(source);
  Owned result(TivaneGeo::Stroker::Instance().Execute(&source, c.side, c.first, c.second, c.join,
                                                      c.cap, 4.0, 0, 0, true, false));
  // A line has no inside or outside, so growing or shrinking it must give nothing. A null result
  // and one without area are both accepted.
  if (c.area == 0) {
    EXPECT_TRUE(!result || EvenOddArea(result.get()) == 0);
    return;
  }
  ASSERT_TRUE(result);
  // Arcs are approximated by curves, so they get a wider tolerance. Caps count only for the line,
  // since a closed square has no ends.
  const bool round = c.join == Offset::kJoinRound || (c.line && c.cap == Offset::kCapRound);
  EXPECT_NEAR(EvenOddArea(result.get()), c.area, round ? 25 : 2);
}

// With corners extended the grown square is 1200 * 1200 = 1440000. Round joins give 1000000 + 4 *
// 100000 plus one circle, and bevels four triangles of 5000 instead, 1420000. The shrunk square is
// 800 * 800 = 640000, and bands are the difference of their two edges, such as 1420000 - 640000 =
// 780000. The line is 200 wide: 200000 with butt caps, and 1200 * 200 = 240000 when square caps
// add 100 at each end.
INSTANTIATE_TEST_SUITE_P(
    Numbering, StrokeTable,
    ::testing::Values(
        StrokeCase{"GrownMiter", false, Offset::kOutside, 100, 0, Offset::kJoinMiter,
                   Offset::kCapRound, 1440000},
        StrokeCase{"GrownPointed", false, Offset::kOutside, 100, 0, Offset::kJoinPointed,
                   Offset::kCapButt, 1440000},
        StrokeCase{"GrownRound", false, Offset::kOutside, 100, 0, Offset::kJoinRound,
                   Offset::kCapRound, 1400000 + kCircle100},
        StrokeCase{"GrownBevel", false, Offset::kOutside, 100, 0, Offset::kJoinBevel,
                   Offset::kCapRound, 1420000},
        StrokeCase{"Shrunk", false, Offset::kInside, 100, 0, Offset::kJoinMiter, Offset::kCapRound,
                   640000},
        StrokeCase{"InsideBand", false, Offset::kBothSides, 0, 100, Offset::kJoinMiter,
                   Offset::kCapRound, 360000},
        StrokeCase{"OutsideBandMiter", false, Offset::kBothSides, 100, 0, Offset::kJoinMiter,
                   Offset::kCapRound, 440000},
        StrokeCase{"OutsideBandRound", false, Offset::kBothSides, 100, 0, Offset::kJoinRound,
                   Offset::kCapRound, 400000 + kCircle100},
        StrokeCase{"BandBevel", false, Offset::kBothSides, 100, 100, Offset::kJoinBevel,
                   Offset::kCapRound, 780000},
        StrokeCase{"BandMiter", false, Offset::kBothSides, 100, 100, Offset::kJoinMiter,
                   Offset::kCapButt, 800000},
        StrokeCase{"BandRound", false, Offset::kBothSides, 100, 100, Offset::kJoinRound,
                   Offset::kCapSquare, 760000 + kCircle100},
        StrokeCase{"LineRoundCaps", true, Offset::kBothSides, 100, 100, Offset::kJoinRound,
                   Offset::kCapRound, 200000 + kCircle100},
        StrokeCase{"LineSquareCaps", true, Offset::kBothSides, 100, 100, Offset::kJoinMiter,
                   Offset::kCapSquare, 240000},
        StrokeCase{"LineButtCaps", true, Offset::kBothSides, 100, 100, Offset::kJoinBevel,
                   Offset::kCapButt, 200000},
        StrokeCase{"LineGrown", true, Offset::kOutside, 100, 0, Offset::kJoinMiter,
                   Offset::kCapRound, 0},
        StrokeCase{"LineShrunk", true, Offset::kInside, 100, 0, Offset::kJoinMiter,
                   Offset::kCapRound, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Growing does not depend on how the contour is drawn: the object
// database's own rectangle and the same square drawn either way grow alike;
// a ring keeps its hole.
TEST_F(GeometryTest, GrowingDoesNotDependOnTheDrawing) {
  // Takes over the source it is given and removes it on return, so each call below can pass a
  // fresh object. A null result counts as area 0, which then fails the comparison.
  auto grown = [](QorDB::Object* source, Offset::TSide side) {
    Owned keep(source);
    Owned result(TivaneGeo::Stroker::Instance().Execute(&source, side, 100, 0, Offset::kJoinMiter,
                                                        Offset::kCapRound, 4.0, 0, 0, true, false));
    return result ? EvenOddArea(result.get()) : 0.0;
  };
  EXPECT_NEAR(grown(Rect(0, 0, 1000, 1000), Offset::kOutside), 1440000, 2);
  EXPECT_NEAR(grown(Polygon({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}), Offset::kOutside),
              1440000, 2);
  EXPECT_NEAR(grown(Polygon({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}), Offset::kOutside),
              1440000, 2);
  // The border of 250 leaves a hole of 500. Growing by 100 narrows it to 300, while shrinking
  // widens it to 700 and reduces the outer square to 800, leaving 640000 - 490000 = 150000.
  EXPECT_NEAR(grown(Ring(0, 0, 1000, 1000, 250), Offset::kOutside), 1440000 - 300 * 300, 2);
  EXPECT_NEAR(grown(Ring(0, 0, 1000, 1000, 250), Offset::kInside), 640000 - 700 * 700, 2);
}

// The casts make values that the numbering does not contain. Execute must answer them with null
// instead of falling back to some side or join.
TEST_F(GeometryTest, StrokeWithNumbersOutsideTheNumberingGivesNull) {
  QorDB::Object* source = Rect(0, 0, 100, 100);
  Owned keep(source);
  auto& stroker = TivaneGeo::Stroker::Instance();
  EXPECT_EQ(stroker.Execute(&source, static_cast<Offset::TSide>(1), 10, 10, Offset::kJoinMiter,
                            Offset::kCapButt, 4.0, 0, 0, false, false),
            nullptr);
  EXPECT_EQ(stroker.Execute(&source, Offset::kBothSides, 10, 10, static_cast<Offset::TJoin>(7),
                            Offset::kCapButt, 4.0, 0, 0, false, false),
            nullptr);
}

// A band 100 wide and 1000 long plus two half circles of radius 50 comes to about 107854.
TEST_F(GeometryTest, StrokeOfAnOpenLineWithRoundCaps) {
  QorDB::Object* line = QorDB::patend(QorDB::patlin(QorDB::patbeg(0, 0), 0, 1000));
  line->setProperties(QorDB::kPropOpenPath, true);
  Owned keep(line);
  Owned stroke(TivaneGeo::Stroker::Instance().Execute(&line, Offset::kBothSides, 50, 50,
                                                      Offset::kJoinRound, Offset::kCapRound, 4.0, 0,
                                                      0, true, false));
  ASSERT_TRUE(stroke);
  EXPECT_NEAR(Area(stroke.get()), 1000 * 100 + 3.14159265 * 50 * 50, 100);
}

// Asks for cancellation at every poll, so the stroke is stopped at the first point where it looks.
class CancellingListener : public QorSys::ProgressListener {
 public:
  bool WantsCancel() override { return true; }
};

TEST_F(GeometryTest, CancelledStrokeGivesNullAndLeavesTheObject) {
  QorDB::Object* source = Rect(0, 0, 100, 100);
  Owned keep(source);
  CancellingListener listener;
  // The listener is a local object, so the previous one has to be restored before this test
  // returns. Keep the checks after that step: an ASSERT in between could return early and leave a
  // dangling pointer installed.
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&listener);
  QorSys::Progress outer;  // the host's section, inside which the cancel is polled
  QorDB::Object* before = source;
  // Paint 3 is requested, which would normally replace the source. After a cancel the pointer and
  // the paint 0 must both be unchanged, so nothing may be replaced before the stroke has
  // succeeded.
  QorDB::Sequence* result = TivaneGeo::Stroker::Instance().Execute(
      &source, Offset::kBothSides, 10, 10, Offset::kJoinMiter, Offset::kCapButt, 4.0, 3, 0, false,
      true);
  QorSys::SetProgressListener(previous);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(source, before);
  EXPECT_EQ(source->getPaint(), 0);
}

// With a paint number the stroker swaps the object in its list: source then points to a new object
// with paint 12 under the same parent, while the old one stays behind flagged deleted. The list
// owns both, so neither is held in Owned.
TEST_F(GeometryTest, StrokeWithANewPaintReplacesTheObject) {
  Owned list(QorDB::gronew());
  QorDB::Object* source = Rect(0, 0, 100, 100);
  QorDB::objins(list->asList(), source);
  QorDB::Object* original = source;
  Owned result(TivaneGeo::Stroker::Instance().Execute(&source, Offset::kBothSides, 5, 5,
                                                      Offset::kJoinMiter, Offset::kCapButt, 4.0, 12,
                                                      0, false, false));
  ASSERT_TRUE(result);
  EXPECT_NE(source, original);
  EXPECT_EQ(source->getPaint(), 12);
  EXPECT_EQ(source->getParent(), list.get());
  EXPECT_TRUE(original->hasProperties(QorDB::kPropDeleted, true));
}

// ---- Progress ----

TEST_F(GeometryTest, ProgressCountsTicksAndCopiesShareTheSection) {
  // Init sets the number of ticks and IncrementTotalTicks raises it by one, from 4 to 5. A copy
  // made afterwards reports the same total.
  TivaneGeo::Progress progress{QorSys::Uni16String()};
  progress.Init(4);
  EXPECT_EQ(progress.GetTotalTicks(), 4.0);
  progress.IncrementTotalTicks();
  EXPECT_EQ(progress.GetTotalTicks(), 5.0);
  TivaneGeo::Progress copy(progress);
  EXPECT_EQ(copy.GetTotalTicks(), 5.0);
  EXPECT_NO_THROW(progress.Tick());
  progress.End();
  EXPECT_NO_THROW(progress.Tick());  // after End there is nothing to advance
}

}  // namespace
