// Strokes and dashes: cutting paths into dashes, the stroke creators, their
// bodies and the stroke-parent block, following replaced generators, the
// engine choice of the outline primitive and the spread action.

#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/strokes.h>

#include <kernel/creator/spread_choke.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/transform.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/object_file_id_map.h>
#include <appcore/object_controller.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace TestJobFile;

namespace {

struct StrokesTestDeleter {
  void operator()(QorDB::Object* o) const { QorDB::objrem(o); }
};
using StrokesTestOwned = std::unique_ptr<QorDB::Object, StrokesTestDeleter>;

// A pattern from a phase and lengths.
std::vector<double> StrokesTestPattern(double phase, std::vector<double> lengths) {
  std::vector<double> p(kDashPatternSize, kDashUnset);
  p[0] = phase;
  for (size_t i = 0; i < lengths.size(); ++i) p[i + 1] = lengths[i];
  return p;
}

// A closed square path of the given side, clockwise on the page.
QorDB::Path* StrokesTestSquare(int side) {
  QorDB::Path* p = QorDB::patbeg(0, 0);
  QorDB::patlin(p, 0, side);
  QorDB::patlin(p, side, side);
  QorDB::patlin(p, side, 0);
  return QorDB::patendclo(p);
}

QorDB::Path* StrokesTestOpen(std::vector<QorDB::PathPoint> points) {
  QorDB::Path* p = QorDB::patbeg(points[0].v, points[0].h);
  for (size_t i = 1; i < points.size(); ++i) QorDB::patlin(p, points[i].v, points[i].h);
  QorDB::patend(p);
  p->setProperties(QorDB::kPropOpenPath, true);
  return p;
}

struct StrokesTestDash {
  std::vector<QorDB::PathPoint> points;
  bool open = false;
};

std::vector<StrokesTestDash> StrokesTestCut(const QorDB::Object* path,
                                            const std::vector<double>& pattern, int* result) {
  StrokesTestOwned group(QorDB::gronew());
  *result = SplitDashes(path, pattern.data(), group->asList());
  std::vector<StrokesTestDash> dashes;
  for (QorDB::Object* m = group->asList()->getHeader(); m; m = m->getNext()) {
    StrokesTestDash dash;
    dash.open = m->hasProperties(QorDB::kPropOpenPath, true);
    for (const QorDB::PathSegment& s : m->asPath()->getSegments()) dash.points.push_back(s.end());
    dashes.push_back(dash);
  }
  return dashes;
}

// Length of a dash along its points.
double StrokesTestLength(const StrokesTestDash& dash) {
  double l = 0;
  for (size_t i = 1; i < dash.points.size(); ++i)
    l += std::hypot(dash.points[i].v - dash.points[i - 1].v,
                    dash.points[i].h - dash.points[i - 1].h);
  return l;
}

TEST(SplitDashes, EndInsideADashJoinsTheFirstThroughTheStart) {
  const auto pattern = StrokesTestPattern(0, {10, 5});
  int result = 0;
  // 392 = 26 x 15 + 2: the end falls into a dash, which runs on through the
  // start into the first one.
  StrokesTestOwned joined(StrokesTestSquare(98));
  auto dashes = StrokesTestCut(joined.get(), pattern, &result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(dashes.size(), 26u);
  const StrokesTestDash& last = dashes.back();
  EXPECT_NEAR(StrokesTestLength(last), 12, 0.5);
  bool throughStart = false;
  for (const auto& p : last.points) throughStart |= p.v == 0 && p.h == 0;
  EXPECT_TRUE(throughStart);
  for (const auto& d : dashes) EXPECT_TRUE(d.open);
  // 404 = 26 x 15 + 14: the end falls into a gap; the first dash stays.
  StrokesTestOwned apart(StrokesTestSquare(101));
  dashes = StrokesTestCut(apart.get(), pattern, &result);
  ASSERT_EQ(dashes.size(), 27u);
  for (const auto& d : dashes) EXPECT_NEAR(StrokesTestLength(d), 10, 10.5) << d.points.size();
}

// A closed path through the (v, h) corners.
QorDB::Path* StrokesTestClosed(std::vector<QorDB::PathPoint> points) {
  QorDB::Path* p = QorDB::patbeg(points[0].v, points[0].h);
  for (size_t i = 1; i < points.size(); ++i) QorDB::patlin(p, points[i].v, points[i].h);
  return QorDB::patendclo(p);
}

// The dash trace: above level 5 each point by which the last dash of a
// closed path runs on into its first is written to the trace file, once
// (the count before the cut writes nothing); at or below that level, when
// the last dash does not reach the start, and without a file, nothing is.
TEST(SplitDashes, TheTraceListsThePointsJoinedThroughTheStart) {
  const std::string added = "---adding first segment---adding point ";
  const std::vector<QorDB::PathPoint> square98{{0, 0}, {0, 98}, {98, 98}, {98, 0}};
  const std::vector<QorDB::PathPoint> square101{{0, 0}, {0, 101}, {101, 101}, {101, 0}};
  // 410 = 9 x 45 + 5 from (0, 80): the first dash turns the corner at
  // (0, 100) and ends 20 below it.
  const std::vector<QorDB::PathPoint> turning{{0, 80}, {0, 100}, {105, 100}, {105, 0}, {0, 0}};
  struct Case {
    const char* what;
    int level;
    bool file;
    std::vector<QorDB::PathPoint> corners;
    std::vector<double> lengths;
    std::vector<QorDB::PathPoint> joined;  // the points the trace lists
  };
  const Case cases[] = {
      {"end inside a dash", 6, true, square98, {10, 5}, {{0, 10}}},
      {"level 5", 5, true, square98, {10, 5}, {}},
      {"level 0", 0, true, square98, {10, 5}, {}},
      {"end in a gap", 6, true, square101, {10, 5}, {}},
      {"no file", 6, false, square98, {10, 5}, {}},
      {"a first dash round a corner", 9, true, turning, {40, 5}, {{0, 100}, {20, 100}}},
  };
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dash-trace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct Restore {
    std::filesystem::path folder;
    ~Restore() {
      sprdeb = 0;
      debf = nullptr;
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    }
  } restore{folder};
  EXPECT_EQ(sprdeb, 0);
  EXPECT_EQ(debf, nullptr);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path name = folder / ("trace" + std::to_string(++number) + ".txt");
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(name), 0), 0);
    sprdeb = c.level;
    debf = c.file ? &file : nullptr;
    StrokesTestOwned path(StrokesTestClosed(c.corners));
    int result = 0;
    const auto dashes = StrokesTestCut(path.get(), StrokesTestPattern(0, c.lengths), &result);
    sprdeb = 0;
    debf = nullptr;
    ASSERT_EQ(result, 1);
    ASSERT_EQ(file.Close(), 0);
    std::ifstream in(name, std::ios::binary);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string expected;
    for (const QorDB::PathPoint& p : c.joined)
      expected += added + "v=" + std::to_string(p.v) + ", h=" + std::to_string(p.h) + "\n";
    EXPECT_EQ(trace, expected);
    if (!c.joined.empty()) {
      // The listed points end the last dash, after the path's start.
      ASSERT_FALSE(dashes.empty());
      const auto& last = dashes.back().points;
      ASSERT_GT(last.size(), c.joined.size());
      EXPECT_EQ(last[last.size() - c.joined.size() - 1], c.corners.front());
      EXPECT_TRUE(std::equal(c.joined.begin(), c.joined.end(), last.end() - c.joined.size()));
    }
  }
}

// Whether a path is closed is read from its geometry, as the walk reads it:
// an open line keeps its dashes apart whatever its open-path property says,
// and a closed one joins its last dash to its first either way.
TEST(SplitDashes, ClosednessFollowsTheGeometryNotTheProperty) {
  const auto pattern = StrokesTestPattern(0, {5000, 2000});
  struct Case {
    bool closedGeometry;
    bool openProperty;
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.closedGeometry) + " " + std::to_string(c.openProperty));
    QorDB::Path* path = nullptr;
    if (c.closedGeometry) {
      path = StrokesTestSquare(25000);
    } else {
      path = QorDB::patbeg(0, 0);
      QorDB::patlin(path, 0, 100000);
      QorDB::patend(path);
    }
    path->setProperties(QorDB::kPropOpenPath, c.openProperty);
    StrokesTestOwned owned(path);
    int result = 0;
    const auto dashes = StrokesTestCut(path, pattern, &result);
    ASSERT_EQ(result, 1);
    double longest = 0;
    for (const auto& d : dashes) longest = std::max(longest, StrokesTestLength(d));
    if (c.closedGeometry) {
      // 100,000 = 14 x 7,000 + 2,000: the last dash runs on into the first.
      ASSERT_EQ(dashes.size(), 14u);
      EXPECT_NEAR(StrokesTestLength(dashes.back()), 7000, 20);
    } else {
      // 100,000 = 14 x 7,000 + 2,000: fifteen dashes, none above 5,000.
      EXPECT_EQ(dashes.size(), 15u);
      EXPECT_LE(longest, 5000.5);
    }
  }
}

TEST(SplitDashes, PhaseOfAWholePeriodActsAsZero) {
  StrokesTestOwned square(StrokesTestSquare(101));
  int result = 0;
  const auto base = StrokesTestCut(square.get(), StrokesTestPattern(0, {10, 5}), &result);
  for (double phase : {15.0, -15.0, 45.0}) {
    const auto same = StrokesTestCut(square.get(), StrokesTestPattern(phase, {10, 5}), &result);
    ASSERT_EQ(same.size(), base.size()) << phase;
    for (size_t i = 0; i < same.size(); ++i) EXPECT_EQ(same[i].points, base[i].points) << phase;
  }
  // A phase far outside the period is brought in at once.
  const auto far = StrokesTestCut(square.get(), StrokesTestPattern(15.0 * 1e12, {10, 5}), &result);
  EXPECT_EQ(far.size(), base.size());
}

TEST(SplitDashes, ShortElementsAndRefusedPatterns) {
  // Drawn 10, gap 5, drawn 0 (made 3), gap 20 (made 17): period 35.
  StrokesTestOwned line(StrokesTestOpen({{0, 0}, {0, 100}}));
  int result = 0;
  const auto dashes = StrokesTestCut(line.get(), StrokesTestPattern(0, {10, 5, 0, 20}), &result);
  // The first dash of a path that starts drawn is held back: it comes last.
  ASSERT_GE(dashes.size(), 4u);
  EXPECT_EQ(dashes.back().points.front().h, 0);
  EXPECT_EQ(dashes.back().points.back().h, 10);
  EXPECT_EQ(dashes[0].points.front().h, 15);
  EXPECT_EQ(dashes[0].points.back().h, 18);
  EXPECT_EQ(dashes[1].points.front().h, 35);
  EXPECT_EQ(dashes[1].points.back().h, 45);
  EXPECT_EQ(dashes[2].points.front().h, 50);
  EXPECT_EQ(dashes[2].points.back().h, 53);
  // With phase 0 a leading element of length 0 is passed over: the path
  // starts in the gap.
  const auto skipped = StrokesTestCut(line.get(), StrokesTestPattern(0, {0, 10, 10}), &result);
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped[0].points.front().h, 10);
  // Refused: no length, a negative one, a total of 0.
  for (const auto& bad : {StrokesTestPattern(0, {}), StrokesTestPattern(0, {10, -5}),
                          StrokesTestPattern(0, {0, 0})}) {
    StrokesTestCut(line.get(), bad, &result);
    EXPECT_EQ(result, 0);
  }
}

TEST(SplitDashes, BoundaryNearACornerSnaps) {
  int result = 0;
  // The boundary at 100 lies 9 past the corner at 91: moved onto it.
  StrokesTestOwned near(StrokesTestOpen({{0, 0}, {0, 91}, {200, 91}}));
  auto dashes = StrokesTestCut(near.get(), StrokesTestPattern(0, {10, 5}), &result);
  // (the first dash comes last: dashes[5] is the one from 90 to 100)
  ASSERT_GE(dashes.size(), 7u);
  EXPECT_EQ(dashes[5].points.back(), (QorDB::PathPoint{0, 91}));
  // 10 past the corner at 90: left where it is.
  StrokesTestOwned far(StrokesTestOpen({{0, 0}, {0, 90}, {200, 90}}));
  dashes = StrokesTestCut(far.get(), StrokesTestPattern(0, {10, 5}), &result);
  ASSERT_GE(dashes.size(), 7u);
  EXPECT_EQ(dashes[5].points.back(), (QorDB::PathPoint{10, 90}));
}

TEST(StrokeWidths, ScaledToTheirTotal) {
  struct Case {
    int left, right, width, newLeft, newRight;
  } cases[] = {
      {10, 20, 60, 20, 40}, {10, 20, 30, 10, 20}, {0, 0, 7, 3, 4}, {0, 0, 0, 0, 0},
      {2000000000, 2000000000, 2000000000, 1000000000, 1000000000},
  };
  for (const Case& c : cases) {
    int l = -1, r = -1;
    ScaleStrokeWidths(c.left, c.right, c.width, l, r);
    EXPECT_EQ(l, c.newLeft) << c.left << "/" << c.right << " " << c.width;
    EXPECT_EQ(r, c.newRight) << c.left << "/" << c.right << " " << c.width;
  }
}

TEST(SpreadChokeEngines, ChoiceAndRemaps) {
  StrokesTestOwned closed(StrokesTestSquare(100));
  StrokesTestOwned open(StrokesTestOpen({{0, 0}, {0, 100}}));
  StrokesTestOwned group(QorDB::gronew());
  QorDB::objins(group->asList(), QorDB::objdupall(open.get()));
  using TivaneLib::SpreadUsesSetOperations;
  EXPECT_FALSE(SpreadUsesSetOperations(closed.get(), 2, 10, 10, 0));
  EXPECT_FALSE(SpreadUsesSetOperations(open.get(), 2, 10, 10, 0));
  EXPECT_FALSE(SpreadUsesSetOperations(closed.get(), 2, 10, 0, 0));
  EXPECT_TRUE(SpreadUsesSetOperations(open.get(), 2, 10, 0, 0));
  EXPECT_TRUE(SpreadUsesSetOperations(group.get(), 2, 0, 10, 4));
  EXPECT_TRUE(SpreadUsesSetOperations(closed.get(), 2, 10, 5, 1));
  EXPECT_TRUE(SpreadUsesSetOperations(closed.get(), 1, 10, 0, 3));
  EXPECT_FALSE(SpreadUsesSetOperations(closed.get(), 1, 10, 5, 0));
  const int joins[][2] = {{0, 3}, {1, 0}, {2, 2}, {4, 1}};
  for (const auto& j : joins) EXPECT_EQ(TivaneLib::StrokerJoinOf(j[0]), j[1]) << j[0];
  const int capsOf[][2] = {{0, 2}, {1, 0}, {2, 1}};
  for (const auto& c : capsOf) EXPECT_EQ(TivaneLib::StrokerCapOf(c[0]), c[1]) << c[0];
  const int sides[][2] = {{0, 3}, {1, 4}, {2, 0}, {3, 0}};
  for (const auto& s : sides) EXPECT_EQ(TivaneLib::StrokerSideOf(s[0]), s[1]) << s[0];
  EXPECT_EQ(TivaneLib::convertToQorcorner(5), 0);
  EXPECT_EQ(TivaneLib::convertToSprCap(3), 0);
  EXPECT_EQ(TivaneLib::convertToSprOption(3), 3);
  // Both engines give the outline: equal sides through the stroker, unequal
  // ones through the set-operation library.
  QorDB::Object* source = closed.get();
  StrokesTestOwned even(TivaneLib::SpreadChokeWrapper(&source, 2, 10, 10, 1, 0, 4.0));
  StrokesTestOwned uneven(TivaneLib::SpreadChokeWrapper(&source, 2, 10, 5, 1, 0, 4.0));
  ASSERT_NE(even, nullptr);
  ASSERT_NE(uneven, nullptr);
  EXPECT_EQ(QorDB::objrec(even.get()).top, -10);
  EXPECT_EQ(source, closed.get());
}

TEST(StrokeParents, DecisionTable) {
  using A = StrokeParentAction;
  struct Row {
    bool isReplacement;
    int strokeKind;
    bool present;
    int generatorKind;
    bool deleted;
    bool selected;
    A action;
  } rows[] = {
      {true, 0, false, -1, false, false, A::kDrop},
      {true, 1, false, -1, false, false, A::kKeep},
      {true, 1, true, 0, false, false, A::kDrop},
      {true, 1, true, 1, false, false, A::kRelink},
      {true, 0, true, 0, false, false, A::kRebuild},
      {false, -2, false, 0, true, false, A::kDrop},
      {false, -2, false, -1, false, false, A::kKeep},
      {false, -2, true, 1, true, false, A::kRelink},
      {false, -2, true, 1, false, false, A::kKeep},
      {false, -2, true, 0, false, true, A::kKeep},
      {false, -2, true, 0, true, true, A::kRebuild},
      {false, -2, true, 0, true, false, A::kDrop},
  };
  int row = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(DecideStrokeParent(r.isReplacement, r.strokeKind, r.present, r.generatorKind,
                                 r.deleted, r.selected),
              r.action)
        << "row " << row;
    ++row;
  }
}

class StrokesTest : public JobFixture {
 protected:
  // The job's current layer: new strokes go on top of it.
  QorDB::Layer* AddLayer() { return laynew(mJob, "Artwork", 0, nullptr); }
  std::vector<QorDB::Object*> Live(const QorDB::List* list) const {
    std::vector<QorDB::Object*> objects;
    for (QorDB::Object* o = list->getHeader(); o; o = o->getNext())
      if (!o->hasProperties(QorDB::kPropDeleted, true)) objects.push_back(o);
    return objects;
  }
};

// A stroke of width 0 covers nothing: none is placed, plain or dashed.
TEST_F(StrokesTest, AStrokeOfWidthZeroIsNotPlaced) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* square = StrokesTestSquare(1000);
  QorDB::objins(layer, square);
  QorDB::Path* line = StrokesTestOpen({{2000, 0}, {2000, 3000}});
  QorDB::objins(layer, line);
  const auto pattern = StrokesTestPattern(0, {100, 50});
  for (const bool dashed : {false, true}) {
    SCOPED_TRACE(dashed);
    QorDB::select(square, true);
    QorDB::select(line, true);
    if (dashed) {
      Dasher(0, 0, 4, 1, 0, pattern.data()).StrokeObjects(mJob);
    } else {
      Stroker(0, 0, 4, 1, 0).StrokeObjects(mJob);
    }
    EXPECT_EQ(Live(layer).size(), 2u);
    EXPECT_EQ(MakeStroke(mJob, square, 0, 0, 4, 1, 0, dashed ? pattern.data() : nullptr, -1),
              nullptr);
  }
  // A width of one unit still strokes.
  QorDB::Sequence* thin = MakeStroke(mJob, square, 1, 0, 4, 1, 0, nullptr, -1);
  ASSERT_NE(thin, nullptr);
  QorDB::objrem(thin);
}

TEST_F(StrokesTest, StrokerAndDasherMakeCreatorDrivenStrokes) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* square = StrokesTestSquare(1000);
  QorDB::objins(layer, square);
  QorDB::select(square, true);
  Stroker(10, 10, 4, 1, 0).StrokeObjects(mJob);
  auto live = Live(layer);
  ASSERT_EQ(live.size(), 2u);
  crestroke* creator = GetStrokeCreator(live[1]);
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->getID(), kCreatorStroke);
  EXPECT_EQ(creator->GetGenerator(), square);
  EXPECT_EQ(QorDB::objrefcount(square), 1);
  EXPECT_TRUE(live[1]->hasProperties(kPropGeneratedStroke, true));
  EXPECT_EQ(QorDB::objrec(live[1]).top, -10);
  // A generated stroke is not stroked again; the dasher deselects the path.
  QorDB::select(live[1], true);
  const auto pattern = StrokesTestPattern(0, {100, 50});
  Dasher(5, 5, 4, 2, 0, pattern.data()).StrokeObjects(mJob);
  live = Live(layer);
  ASSERT_EQ(live.size(), 3u);
  auto* dash = dynamic_cast<credas*>(GetStrokeCreator(live[2]));
  ASSERT_NE(dash, nullptr);
  double stored[kDashPatternSize];
  dash->GetPattern(stored);
  EXPECT_EQ(stored[1], 100);
  EXPECT_EQ(stored[2], 50);
  EXPECT_FALSE(DashIsSet(stored[3]));
  EXPECT_FALSE(square->hasProperties(QorDB::kPropSelected, true));
  EXPECT_EQ(QorDB::objrefcount(square), 2);
}

// Dashing a compound: a member that is a hole of the compound (inside an
// odd number of the others) has its fill on its other side, so its wide side
// faces the compound's fill as the outer member's does, whichever way the
// members run.
TEST_F(StrokesTest, DashedHolesOfACompoundTurnTheirStrokesToTheFill) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(layer, compound);
  QorDB::Path* outer = StrokesTestSquare(1000);
  // The same way round as the outer square: 400..600 both ways.
  QorDB::Path* hole = QorDB::patbeg(400, 400);
  QorDB::patlin(hole, 400, 600);
  QorDB::patlin(hole, 600, 600);
  QorDB::patlin(hole, 600, 400);
  hole = QorDB::patendclo(hole);
  QorDB::objins(compound, outer);
  QorDB::objins(compound, hole);
  QorDB::select(compound, true);
  // A pattern of total length 0 cuts nothing: each member is outlined whole,
  // as the closed path it is, turned as the dasher says.
  const auto pattern = StrokesTestPattern(0, {0, 0});
  Dasher(10, 40, 4, 0, 0, pattern.data()).StrokeObjects(mJob);
  QorDB::Object* outerStroke = nullptr;
  QorDB::Object* holeStroke = nullptr;
  for (QorDB::Object* o : Live(layer)) {
    crestroke* creator = GetStrokeCreator(o);
    if (!creator) continue;
    if (creator->GetGenerator() == outer) outerStroke = o;
    if (creator->GetGenerator() == hole) holeStroke = o;
  }
  ASSERT_NE(outerStroke, nullptr);
  ASSERT_NE(holeStroke, nullptr);
  // How far each stroke reaches beyond its own contour, away from its
  // inside: the outer one into the empty page, the hole's into the fill.
  const int outerBeyond = -QorDB::objrec(outerStroke).top;
  const int holeBeyond = 400 - QorDB::objrec(holeStroke).top;
  EXPECT_NEAR(outerBeyond + holeBeyond, 50, 2) << outerBeyond << " " << holeBeyond;
  EXPECT_GT(std::abs(outerBeyond - holeBeyond), 20);
}

TEST_F(StrokesTest, TransformationScalesStrokesAndModifyKeepsProportions) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* square = StrokesTestSquare(1000);
  QorDB::objins(layer, square);
  auto* dash = new credas(mJob);
  const auto pattern = StrokesTestPattern(5, {100, 50});
  dash->SetPattern(pattern.data());
  dash->SetGenerator(square);
  dash->SetSettings(10, 20, 0, 0, 4.0);
  QorDB::Path* stroke = StrokesTestSquare(10);
  QorDB::objins(layer, stroke);
  QorDB::updateObjectCreator(stroke, dash);
  dash->updateCreatorAfterTransformation(stroke, 0, 0, 0, 0, 2, 0, 0, 2, true);
  auto* scaled = dynamic_cast<credas*>(GetStrokeCreator(stroke));
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->GetLeftWidth(), 20);
  EXPECT_EQ(scaled->GetRightWidth(), 40);
  EXPECT_EQ(scaled->GetMiterLimit(), 4.0);
  EXPECT_EQ(scaled->GetGenerator(), square);
  double p[kDashPatternSize];
  scaled->GetPattern(p);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 200);
  EXPECT_EQ(p[2], 100);
  // A quarter turn changes nothing.
  scaled->updateCreatorAfterTransformation(stroke, 0, 0, 0, 0, 0, 1, -1, 0, true);
  EXPECT_EQ(GetStrokeCreator(stroke)->GetLeftWidth(), 20);

  // modifyStroke 60 on a plain 10/20 stroke gives 20/40; 30 keeps 10/20.
  QorDB::Sequence* plain = MakeStroke(mJob, square, 10, 20, 4.0, 1, 0, nullptr, -1);
  ASSERT_NE(plain, nullptr);
  QorDB::objins(layer, plain);
  QorDB::deselect(stroke);
  QorDB::select(plain, true);
  TivaneCore::ObjectController::Instance().SetObjectName(plain, "Outline");
  modifyStroke(mJob, 60, false, nullptr);
  auto live = Live(layer);
  ASSERT_EQ(live.size(), 3u);
  crestroke* modified = GetStrokeCreator(live.back());
  ASSERT_NE(modified, nullptr);
  // The plain stroke took the old one's place and name; the old one stays
  // beside it, deleted, for the undo history.
  EXPECT_EQ(TivaneCore::ObjectController::Instance().GetObjectName(live.back()), "Outline");
  EXPECT_EQ(plain->getParent(), layer);
  EXPECT_TRUE(plain->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(plain->getNext(), live.back());
  EXPECT_EQ(modified->GetLeftWidth(), 20);
  EXPECT_EQ(modified->GetRightWidth(), 40);
  QorDB::select(live.back(), true);
  modifyStroke(mJob, 30, false, nullptr);
  live = Live(layer);
  EXPECT_EQ(GetStrokeCreator(live.back())->GetLeftWidth(), 10);
  EXPECT_EQ(GetStrokeCreator(live.back())->GetRightWidth(), 20);
}

TEST_F(StrokesTest, StrokeWrittenBeforeItsGeneratorIsLinkedBack) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* square = StrokesTestSquare(1000);
  QorDB::Path* lone = StrokesTestSquare(300);
  const auto pattern = StrokesTestPattern(0, {40, 20});
  // The strokes lie below their generators: written first.
  QorDB::Sequence* dashed = MakeStroke(mJob, square, 6, 6, 4.0, 1, 0, pattern.data(), -1);
  QorDB::Sequence* orphan = MakeStroke(mJob, lone, 6, 6, 4.0, 1, 0, nullptr, -1);
  ASSERT_NE(dashed, nullptr);
  ASSERT_NE(orphan, nullptr);
  QorDB::objins(layer, dashed);
  QorDB::objins(layer, orphan);
  QorDB::objins(layer, square);
  QorDB::objrem(lone);  // the orphan's generator is kept by its reference only
  ASSERT_EQ(WriteJob(mJob, Path("strokes.job"), SaveTivaneFileOptions()), 0);

  jobstr* reopened = jobnew(false);
  ReadOptions options;
  options.readBoxes = 1;
  options.keepLayers = 1;
  ASSERT_EQ(ReadInto(reopened, Path("strokes.job"), options), 0);
  std::vector<QorDB::Object*> objects;
  QorDB::ListScan scan(jobGetSpahan(reopened), 0x80000008);
  while (QorDB::Object* o = scan.nexgro()) objects.push_back(o);
  int all = 0;
  QorDB::ListScan every(jobGetSpahan(reopened), 0xFFFFFFFF);
  while (every.next()) ++all;
  ASSERT_EQ(objects.size(), 3u) << all;
  auto* readDash = dynamic_cast<credas*>(GetStrokeCreator(objects[0]));
  ASSERT_NE(readDash, nullptr);
  EXPECT_EQ(readDash->GetGenerator(), objects[2]);
  double p[kDashPatternSize];
  readDash->GetPattern(p);
  EXPECT_EQ(p[1], 40);
  EXPECT_EQ(GetStrokeCreator(objects[1]), nullptr);  // its generator was not written
}

TEST_F(StrokesTest, DashBodyCountAboveTenIsRefused) {
  auto* dash = new credas(mJob);
  const auto pattern = StrokesTestPattern(1, {2, 3});
  dash->SetPattern(pattern.data());
  dash->SetSettings(1, 2, 3, 1, 2.5);
  QorDB::Path* path = StrokesTestSquare(10);
  QorDB::objins(AddLayer(), path);
  QorDB::updateObjectCreator(path, dash);
  crefilini();
  const auto file = Path("dash.bin");
  {
    QorSys::fil out;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&out, &record, QorSys::FileSpec(file), 0), 0);
    WriteCreator(mJob, &out, path, nullptr);
    out.Close();
  }
  crefilexi();
  auto bytes = ReadBytes(file);
  const auto read = [&](const std::vector<uint8_t>& b) {
    WriteBytes(file, b);
    QorSys::fil in;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&in, &record, QorSys::FileSpec(file)), 0);
    crefilini();
    int v = 0, h = 0;
    double m[4];
    Creator* c = ReadCreator(mJob, &in, nullptr, &v, &h, &m[0], &m[1], &m[2], &m[3]);
    const bool atEnd = QorSys::filpos(&in) == static_cast<long>(b.size());
    std::vector<double> out(kDashPatternSize, 0);
    if (auto* d = dynamic_cast<credas*>(c)) d->GetPattern(out.data());
    crefilexi();
    in.Close();
    EXPECT_TRUE(atEnd);
    return out;
  };
  auto good = read(bytes);
  EXPECT_EQ(good[0], 1);
  EXPECT_EQ(good[2], 3);
  EXPECT_FALSE(DashIsSet(good[3]));
  // The count byte follows the 28 bytes of the stroke body; 11 is refused.
  const size_t count = bytes.size() - 3 * 4 - 3 * 8 - 1;
  ASSERT_EQ(bytes[count], 3);
  bytes[count] = 11;
  auto refused = read(bytes);
  EXPECT_FALSE(DashIsSet(refused[0]));
}

TEST_F(StrokesTest, SpreadActionsAndStrokeTypes) {
  QorDB::Layer* layer = AddLayer();
  QorDB::Path* line = StrokesTestOpen({{0, 0}, {0, 1000}});
  QorDB::objins(layer, line);
  strwidl = 4;
  strwidr = 8;
  ::corner = 0;
  ::caps = 0;
  QorDB::select(line, true);
  doSpreadAction(mJob, 0, 0, 3, 0, 0, 0);  // sides exchanged: 8 on the left
  QorDB::select(line, true);
  doSpreadAction(mJob, 0, 0, 2, 0, 0, 0);  // 4 on the left, with a creator
  auto live = Live(layer);
  ASSERT_EQ(live.size(), 3u);
  // Above the source, later results closer to it.
  const auto typeTwo = QorDB::objrec(live[1]);
  const auto typeThree = QorDB::objrec(live[2]);
  EXPECT_EQ(typeThree.top, -8);
  EXPECT_EQ(typeThree.bottom, 4);
  EXPECT_EQ(typeTwo.top, -4);
  EXPECT_EQ(typeTwo.bottom, 8);
  EXPECT_EQ(GetStrokeCreator(live[2]), nullptr);
  crestroke* creator = GetStrokeCreator(live[1]);
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->GetJoin(), strcorner);
  EXPECT_EQ(creator->GetCap(), strcaps);
  EXPECT_EQ(creator->GetMiterLimit(), strmitratio);

  // A choke of a closed path lies directly below it.
  QorDB::Path* square = StrokesTestSquare(1000);
  QorDB::objins(layer, square);
  QorDB::select(square, true);
  SpreadObjects(mJob, -50, 1, 4);
  live = Live(layer);
  ASSERT_EQ(live.size(), 5u);
  EXPECT_EQ(QorDB::objrec(live[4]), (QorSys::tn_rectangle<int>{0, 0, 1000, 1000}));
  EXPECT_EQ(QorDB::objrec(live[3]).top, 50);
  EXPECT_EQ(QorDB::objrec(live[3]).bottom, 950);
  strwidl = strwidr = 0;
}

TEST_F(StrokesTest, TransparentSourceGivesATransparencyGroup) {
  QorDB::Layer* layer = AddLayer();
  uint8_t values[64];
  std::fill(values, values + 64, uint8_t{255});
  values[0] = 50;
  const uint16_t transparent = painewflat(mJob, 0, values, 12800, Normal, kNoSoftMask, 0, false);
  ASSERT_TRUE(paintHasTransparency(mJob, transparent));
  QorDB::Path* square = StrokesTestSquare(1000);
  square->setPaint(transparent);
  QorDB::objins(layer, square);
  QorDB::select(square, true);
  doSpreadAction(mJob, 20, 20, 1, 0, 1, 0);
  const auto live = Live(layer);
  ASSERT_EQ(live.size(), 1u);
  QorDB::Object* group = live[0];
  ASSERT_TRUE(group->hasProperties(QorDB::kPropGroup, true));
  EXPECT_TRUE(paintHasTransparency(mJob, group->getPaint()));
  // The source below, the outline above, neither transparent.
  const QorDB::Object* first = group->asList()->getHeader();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->getNext(), nullptr);
  EXPECT_EQ(QorDB::objrec(first), (QorSys::tn_rectangle<int>{0, 0, 1000, 1000}));
  EXPECT_EQ(QorDB::objrec(first->getNext()).top, -20);
  EXPECT_FALSE(paintHasTransparency(mJob, first->getPaint()));
  EXPECT_FALSE(paintHasTransparency(mJob, first->getNext()->getPaint()));
  EXPECT_TRUE(square->hasProperties(QorDB::kPropDeleted, true) || square->getParent() != layer);
}

// The area a compound covers under the even-odd rule, from its paths as the
// path scanner flattens them (the sum of their signed areas' magnitudes is
// exact when no two of them overlap, as in an outline).
double StrokesTestArea(const QorDB::Object* object) {
  double area = 0;
  for (const QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext()) {
    QorDB::scan walk;
    walk.scabeg(m);
    int v = 0, h = 0;
    std::vector<std::pair<double, double>> points;
    while (walk.scanex(v, h) >= 0) points.emplace_back(v, h);
    walk.scaend();
    double twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const auto& a = points[i];
      const auto& b = points[(i + 1) % points.size()];
      twice += a.second * b.first - a.first * b.second;
    }
    area += std::abs(twice) / 2;
  }
  return area;
}

// Many dashes are outlined in runs, joined where they may touch: the outline
// is the one outline of all the dashes together (the oracle: the cut dashes
// outlined in one call), whether the dashes lie apart, overlap their
// neighbours (wide round or square caps over short gaps) or cross dashes far
// along the path. Past 4096 dashes that all touch, the runs' outlines are
// united: the same area to the rounding of the edges.
TEST_F(StrokesTest, ManyDashesOutlineAsAllTogether) {
  struct Case {
    const char* name;
    std::vector<QorDB::PathPoint> points;  // a closed square when empty
    std::vector<double> lengths;
    int width, join, cap;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"horizontal, apart", {{0, 0}, {0, 8000}}, {5, 5}, 100, 4, 0, true},
      {"vertical, apart", {{0, 0}, {4000, 0}}, {3, 1}, 100, 4, 0, true},
      {"diagonal, apart", {{0, 0}, {5000, 5000}}, {5, 5}, 60, 4, 0, true},
      {"square, round caps overlapping", {}, {5, 3}, 40, 1, 1, true},
      {"zigzag crossing itself, square caps", {{0, 0}, {0, 2000}, {1000, 0}, {1000, 2000}},
       {4, 4, 2, 6}, 30, 2, 2, true},
      // (vertical: one set operation of all of them, the oracle, stays quick)
      {"vertical, round caps all touching", {{0, 0}, {40000, 0}}, {5, 3}, 40, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokesTestOwned path(c.points.empty() ? StrokesTestSquare(2000) : StrokesTestOpen(c.points));
    const auto pattern = StrokesTestPattern(0, c.lengths);
    const int left = c.width / 2, right = c.width - left;
    StrokesTestOwned cut(QorDB::gronew());
    ASSERT_EQ(SplitDashes(path.get(), pattern.data(), cut->asList()), 1);
    ASSERT_GT(cut->asList()->getCount(), 512);  // more than two runs
    QorDB::Object* group = cut.get();
    StrokesTestOwned together(TivaneLib::SpreadChokeWrapper(&group, TivaneLib::kBothSides, left,
                                                             right, c.join, c.cap, 4.0, 0));
    StrokesTestOwned made(
        MakeStroke(mJob, path.get(), left, right, 4.0, c.join, c.cap, pattern.data(), 0));
    ASSERT_NE(together, nullptr);
    ASSERT_NE(made, nullptr);
    StrokesTestOwned difference(TivaneGeo::Exclude(made.get(), together.get(), true));
    if (c.exact) {
      EXPECT_EQ(made->asList()->getCount(), together->asList()->getCount());
      EXPECT_EQ(QorDB::objrec(made.get()), QorDB::objrec(together.get()));
      EXPECT_TRUE(!difference || !difference->asList()->getHeader());
    } else {
      EXPECT_EQ(made->asList()->getCount(), 1);
      // Round ends drawn as curves in one, flattened in the other.
      const double area = StrokesTestArea(together.get());
      EXPECT_NEAR(StrokesTestArea(made.get()), area, area * 1e-3);
      EXPECT_LT(difference ? StrokesTestArea(difference.get()) : 0.0, area * 1e-3);
    }
  }
}

// A pattern so fine that a path would be cut into more dashes than a path
// is cut into is refused at once with a message: no stroke, no dashes; one
// just below the limit is cut and outlined, one outline piece per dash.
TEST_F(StrokesTest, TooFineADashPatternIsRefusedInBoundedTime) {
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  // Drawn 1 (made 3), gap 1: one dash every 4 units.
  const auto pattern = StrokesTestPattern(0, {1, 1});
  struct Case {
    int length;
    int dashes;  // 0: refused
  };
  for (const Case c : {Case{2000000, 0}, Case{100000, 25000}}) {
    SCOPED_TRACE(c.length);
    sink.Clear();
    StrokesTestOwned line(StrokesTestOpen({{0, 0}, {0, c.length}}));
    StrokesTestOwned cut(QorDB::gronew());
    EXPECT_EQ(SplitDashes(line.get(), pattern.data(), cut->asList()), c.dashes ? 1 : -1);
    EXPECT_EQ(cut->asList()->getCount(), c.dashes);
    StrokesTestOwned made(MakeStroke(mJob, line.get(), 20, 20, 4.0, 4, 0, pattern.data(), -1));
    if (c.dashes == 0) {
      EXPECT_EQ(made, nullptr);
      ASSERT_EQ(sink.Texts().size(), 1u);
      EXPECT_NE(sink.Texts()[0].find("more than 250000 dashes"), std::string::npos)
          << sink.Texts()[0];
    } else {
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->asList()->getCount(), c.dashes);
      EXPECT_TRUE(sink.Texts().empty());
    }
  }
  QorGen::SetMessageSink(previous);
}

}  // namespace
