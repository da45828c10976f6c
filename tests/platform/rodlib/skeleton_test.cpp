// The thin skeleton: a known medial axis, the thin-region rule on the
// shapes the thin-part search meets, only-between, bad input; and the
// contour clustering that groups the skeleton's pieces.

#include <rodlib/skeleton.h>

#include <adtlib/contour_engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Ring = std::vector<ADT::TPoint>;

Ring Box(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};  // counter-clockwise
}

Ring Reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Two 10,000 squares joined by a 100 x 3,000 bar, as one outline.
Ring Dumbbell() {
  return {{0, 0},         {10000, 0},     {10000, 4950}, {13000, 4950}, {13000, 0},     {23000, 0},
          {23000, 10000}, {13000, 10000}, {13000, 5050}, {10000, 5050}, {10000, 10000}, {0, 10000}};
}

struct Result {
  std::size_t pieces = 0;
  double length = 0;
  double minY = HUGE_VAL, maxY = -HUGE_VAL;
  bool loop = false;
};

Result Skeleton(const std::vector<Ring>& rings, double distance, double angleLimit,
                bool onlyBetween) {
  ROD::TEnvironment env(
      distance, static_cast<int>(std::ceil(std::isfinite(distance) ? distance : 0)), 1, 2.0);
  env.SetSkeletonAngleLimit(angleLimit);
  env.SetOnlyBetweenThickParts(onlyBetween);
  ROD::TInputEngine input(1);
  for (const Ring& ring : rings) {
    input.MoveTo(ring[0]);
    for (std::size_t i = 1; i < ring.size(); ++i) input.LineTo(ring[i]);
    input.Close();
  }
  ROD::TGraph graph(env, input);
  ADT::TRecordingContourEngine out;
  EXPECT_FALSE(graph.Output(out, 0));
  EXPECT_TRUE(graph.Output(out, ROD::kOutputOpenPolylines));
  Result r;
  r.pieces = out.GetContours().size();
  for (const auto& contour : out.GetContours()) {
    EXPECT_FALSE(contour.closed);
    const auto& steps = out.GetSteps();
    const ADT::TPoint first = steps[contour.first].points[0];
    const ADT::TPoint last = steps[contour.first + contour.count - 1].points[0];
    r.loop = r.loop || (contour.count > 2 && first == last);
    for (std::size_t i = contour.first; i < contour.first + contour.count; ++i) {
      const ADT::TPoint p = steps[i].points[0];
      r.minY = std::min(r.minY, p.y);
      r.maxY = std::max(r.maxY, p.y);
      if (i > contour.first) {
        const ADT::TPoint q = steps[i - 1].points[0];
        r.length += std::hypot(p.x - q.x, p.y - q.y);
      }
    }
  }
  return r;
}

TEST(SkeletonTest, MedialAxisOfKnownShapes) {
  // Without the angle rule and with a large distance the whole medial axis
  // stays: both diagonals of a square.
  Result square = Skeleton({Box(0, 0, 1000, 1000)}, 1e9, 90, false);
  EXPECT_NEAR(square.length, 2 * 1000 * std::sqrt(2.0), 1.0);
  // A rectangle 200 x 1000: four corner bisectors of 100 * sqrt 2 and the
  // middle line of 800.
  Result rect = Skeleton({Box(0, 0, 1000, 200)}, 1e9, 90, false);
  EXPECT_NEAR(rect.length, 800 + 4 * 100 * std::sqrt(2.0), 1.0);
  EXPECT_NEAR(rect.minY, 0, 0.5);
  EXPECT_NEAR(rect.maxY, 200, 0.5);
}

TEST(SkeletonTest, ThinRuleOnSearchShapes) {
  struct Case {
    const char* name;
    std::vector<Ring> rings;
    bool onlyBetween;
    std::size_t pieces;
    double length;  // -1: not checked
    double tolerance;
  };
  // Distance 83.5 (a thin limit of 0.167 mm at 1,000 units a mm), limit 45.
  const Case cases[] = {
      // 0.1 x 5 mm bar: the corner bisectors go, the middle line from 50 to
      // 4,950 stays.
      {"bar", {Box(0, 0, 5000, 100)}, false, 1, 4900, 1.0},
      {"bar only between", {Box(0, 0, 5000, 100)}, true, 0, 0, 0},
      {"20 mm square", {Box(0, 0, 20000, 20000)}, false, 0, 0, 0},
      // The bar and a little way into each square mouth, where the two
      // mouth corners are still seen more than 135 degrees apart.
      {"dumbbell", {Dumbbell()}, false, 1, 3000 + 2 * 50 / std::tan(67.5 * 3.14159265 / 180), 2.0},
      {"dumbbell only between", {Dumbbell()}, true, 1, -1, 0},
      // A frame 50 wide: one closed loop round the hole.
      {"frame", {Box(0, 0, 1000, 1000), Reversed(Box(50, 50, 950, 950))}, false, 1, -1, 0},
      // Far from the origin the input is scaled down into int32.
      {"far bar", {Box(3e9, 3e9, 3e9 + 5000, 3e9 + 100)}, false, 1, 4900, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Skeleton(c.rings, 83.5, 45, c.onlyBetween);
    EXPECT_EQ(r.pieces, c.pieces);
    if (c.length >= 0) {
      EXPECT_NEAR(r.length, c.length, c.tolerance);
    }
  }
  const Result frame =
      Skeleton({Box(0, 0, 1000, 1000), Reversed(Box(50, 50, 950, 950))}, 83.5, 45, false);
  EXPECT_TRUE(frame.loop);
  // Along the sides at 25 from each wall; round each inner corner on two
  // parabolas (the corner point against the outer walls) that meet on the
  // diagonal at 100 - sqrt(5000), where the walls are seen exactly 135 degrees
  // apart.
  double arc = 0;
  for (int i = 0; i < 1000; ++i) {
    auto y = [](double x) { return ((x - 50) * (x - 50) + 2500) / 100; };
    const double x0 = 50 - (50 - (100 - std::sqrt(5000.0))) * i / 1000.0;
    const double x1 = 50 - (50 - (100 - std::sqrt(5000.0))) * (i + 1) / 1000.0;
    arc += std::hypot(x1 - x0, y(x1) - y(x0));
  }
  EXPECT_NEAR(frame.length, 4 * 900 + 8 * arc, 2.0);
  // The dumbbell's line is the bar's middle.
  const Result dumbbell = Skeleton({Dumbbell()}, 83.5, 45, false);
  EXPECT_NEAR(dumbbell.minY, 5000, 0.5);
  EXPECT_NEAR(dumbbell.maxY, 5000, 0.5);
}

TEST(SkeletonTest, BadInputGivesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double distance : {0.0, -5.0, nan, HUGE_VAL})
    EXPECT_EQ(Skeleton({Box(0, 0, 5000, 100)}, distance, 45, false).pieces, 0u) << distance;
  EXPECT_EQ(Skeleton({}, 83.5, 45, false).pieces, 0u);
  // Open contours, degenerate contours and points that are not finite.
  ROD::TInputEngine input(1);
  input.MoveTo({0, 0});
  input.LineTo({5000, 0});
  input.LineTo({5000, 100});
  input.OpenEnd();
  input.MoveTo({0, 0});
  input.LineTo({10, 0});
  input.Close();
  input.MoveTo({0, 0});
  input.LineTo({nan, 0});
  input.LineTo({0, 100});
  input.Close();
  EXPECT_TRUE(input.GetContours().empty());
  ROD::TEnvironment env(83.5, 84, 1, 2.0);
  env.SetSkeletonAngleLimit(nan);
  EXPECT_EQ(env.GetSkeletonAngleLimit(), 90.0);
  ROD::TGraph graph(env, input);
  EXPECT_TRUE(graph.GetPieces().empty());
}

TEST(SkeletonTest, ClusterEngineGroupsTouchingContours) {
  ADT::TIntContourClusterEngine clusters;
  auto line = [&](std::vector<ADT::TPoint> points) {
    clusters.MoveTo(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) clusters.LineTo(points[i]);
    clusters.OpenEnd();
  };
  line({{0, 0}, {10, 0}});
  line({{100, 100}, {200, 100}});
  line({{10.2, 0}, {10, 50}});  // meets the first after rounding
  line({{200, 100}, {300, 100.4}});
  line({{500, 500}, {600, 600}});
  clusters.Finalize();
  line({{0, 0}, {1, 1}});  // after Finalize: ignored
  ASSERT_EQ(clusters.GetClusterCount(), 3u);
  EXPECT_EQ(clusters.GetCluster(0).size(), 2u);
  EXPECT_EQ(clusters.GetCluster(1).size(), 2u);
  EXPECT_EQ(clusters.GetCluster(2).size(), 1u);
  ADT::TRecordingContourEngine out;
  clusters.OutputCluster(1, out);
  ASSERT_EQ(out.GetContours().size(), 2u);
  EXPECT_EQ(out.GetSteps().back().points[0], (ADT::TPoint{300, 100}));
}

}  // namespace
