// Arcs as cubic segments: end points kept, the curve close to the circle,
// either turning direction.

#include <genlib/arcs.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The point of the cubic at parameter t.
void At(const QorGen::CubicSegment& s, double v0, double h0, double t, double& v, double& h) {
  const double u = 1 - t;
  v = u * u * u * v0 + 3 * u * u * t * s.v1 + 3 * u * t * t * s.v2 + t * t * t * s.v3;
  h = u * u * u * h0 + 3 * u * u * t * s.h1 + 3 * u * t * t * s.h2 + t * t * t * s.h3;
}

TEST(ArcCubicTest, QuarterAndSmallerArcsStayOnTheCircle) {
  struct Case {
    double startV, startH, endV, endH;
  };
  const double r = 1000000;
  const Case cases[] = {
      {0, r, r, 0},     // a quarter turn, growing angle
      {r, 0, 0, r},     // the same, backwards
      {0, -r, -r, 0},   // another quadrant
      {r * std::sin(0.3), r * std::cos(0.3), r * std::sin(1.0), r * std::cos(1.0)},
  };
  for (const Case& c : cases) {
    const auto s = QorGen::arccub(500, -700, c.startV, c.startH, c.endV, c.endH);
    EXPECT_DOUBLE_EQ(s.v3, 500 + c.endV);
    EXPECT_DOUBLE_EQ(s.h3, -700 + c.endH);
    for (double t = 0; t <= 1.0; t += 0.05) {
      double v = 0, h = 0;
      At(s, 500 + c.startV, -700 + c.startH, t, v, h);
      // A quarter turn of one cubic is off the circle by at most 0.027 %.
      EXPECT_NEAR(std::hypot(v - 500, h + 700), r, 0.00028 * r) << t;
    }
  }
}

TEST(ArcCubicTest, ZeroOffsetsGiveAPoint) {
  const auto s = QorGen::arccub(10, 20, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(s.v1, 10);
  EXPECT_DOUBLE_EQ(s.h2, 20);
  EXPECT_DOUBLE_EQ(s.v3, 10);
}

}  // namespace
