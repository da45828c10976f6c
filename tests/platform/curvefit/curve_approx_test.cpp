/*
 * Tests curve conversion both ways: cubics flattened into chords, and dense polygons refitted with
 * curves. Flattening is judged from outside, by sampling the exact cubic and measuring the
 * distance to the nearest chord. The engine tests put an input or output engine in front of a
 * recording engine and inspect the steps that reach it; the last argument of TData switches the
 * refitting.
 */
#include <curvefit/curve_approx.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ADT::TPoint;

// Projects p onto the line through a and b and clamps t to 0..1, so a point beyond an end is
// measured to that end. A segment of no length takes t = 0, which avoids a division by zero; the
// table's single-point curve relies on it.
double SegmentDistance(TPoint p, TPoint a, TPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TPoint Cubic(TPoint p0, TPoint c1, TPoint c2, TPoint p3, double t) {
  const double s = 1 - t;
  return {s * s * s * p0.x + 3 * s * s * t * c1.x + 3 * s * t * t * c2.x + t * t * t * p3.x,
          s * s * s * p0.y + 3 * s * s * t * c1.y + 3 * s * t * t * c2.y + t * t * t * p3.y};
}

struct FlattenCase {
  TPoint p0, c1, c2, p3;
  double tolerance;
};

class FlattenTable : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenTable, ChordsStayWithinTheTolerance) {
  const FlattenCase& c = GetParam();
  std::vector<TPoint> chords;
  CurveApprox::FlattenCubic(c.p0, c.c1, c.c2, c.p3, c.tolerance, chords);
  ASSERT_FALSE(chords.empty());
  EXPECT_EQ(chords.back(), c.p3);
  // FlattenCubic does not return the start point, so it is put in front; otherwise the first chord
  // would go unmeasured.
  std::vector<TPoint> poly{c.p0};
  poly.insert(poly.end(), chords.begin(), chords.end());
  for (int i = 0; i <= 1000; ++i) {
    const TPoint q = Cubic(c.p0, c.c1, c.c2, c.p3, i / 1000.0);
    double best = 1e300;
    for (std::size_t k = 0; k + 1 < poly.size(); ++k)
      best = std::min(best, SegmentDistance(q, poly[k], poly[k + 1]));
    EXPECT_LE(best, c.tolerance * 1.01);
  }
}

// The first curve is close to a quarter circle. The second has ends one unit apart while its
// control points swing far to both sides, so the distance between the ends says nothing about its
// flatness. The last two are a straight line and a single point.
INSTANTIATE_TEST_SUITE_P(
    Curves, FlattenTable,
    ::testing::Values(FlattenCase{{0, 0}, {0, 5523}, {4477, 10000}, {10000, 10000}, 1.0},
                      FlattenCase{{0, 0}, {100000, 0}, {-100000, 1}, {0, 1}, 5.0},
                      FlattenCase{{0, 0}, {10, 10}, {20, 20}, {30, 30}, 0.1},
                      FlattenCase{{0, 0}, {0, 0}, {0, 0}, {0, 0}, 1.0}));

TEST(CurveApproxTest, BadToleranceIsTakenAsOneUnit) {
  std::vector<TPoint> a, b;
  CurveApprox::FlattenCubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.0, a);
  CurveApprox::FlattenCubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, std::nan(""), b);
  CurveApprox::FlattenCubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 1.0, a);
  // FlattenCubic appends, so a holds the chords for tolerances 0 and 1 and b those for NaN. If all
  // three count as one unit, a is twice as long.
  EXPECT_EQ(a.size(), 2 * b.size());
}

// A circle given as a dense polygon comes back as a handful of curves that
// stay on it; a square stays four lines.
TEST(CurveApproxTest, RefitOfACirclePolygon) {
  CurveApprox::TData data(10.0, 2.0, false, true);
  ADT::TRecordingContourEngine rec;
  CurveApprox::TOutputEngine out(rec, data);
  const double r = 25000;
  const int n = 2000;
  out.MoveTo({r, 0});
  for (int i = 1; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n;
    // Rounding to sixteenths puts the corners slightly off the circle, as coordinates on a grid
    // would be.
    out.LineTo({std::round(r * std::cos(a) * 16) / 16, std::round(r * std::sin(a) * 16) / 16});
  }
  out.Close();
  ASSERT_EQ(rec.GetContours().size(), 1u);
  int curves = 0;
  TPoint last{};
  for (const auto& s : rec.GetSteps()) {
    if (s.kind == ADT::TRecordingContourEngine::Kind::kCurve) {
      ++curves;
      for (int i = 0; i <= 20; ++i) {
        const TPoint q = Cubic(last, s.points[0], s.points[1], s.points[2], i / 20.0);
        EXPECT_NEAR(std::hypot(q.x, q.y), r, 3.0);
      }
    }
    // A recorded step holds no start point, so the end of the previous one is carried along: the
    // third point of a curve, the first of other steps.
    last = s.kind == ADT::TRecordingContourEngine::Kind::kCurve ? s.points[2] : s.points[0];
  }
  EXPECT_GT(curves, 0);
  EXPECT_LE(curves, 8);
}

TEST(CurveApproxTest, RefitKeepsTheCornersOfASquare) {
  CurveApprox::TData data(10.0, 2.0, false, true);
  ADT::TRecordingContourEngine rec;
  CurveApprox::TOutputEngine out(rec, data);
  out.MoveTo({0, 0});
  // These hundred short steps lie on one line and have to merge into a single side.
  for (int i = 1; i <= 100; ++i) out.LineTo({i * 10.0, 0});
  out.LineTo({1000, 1000});
  out.LineTo({0, 1000});
  out.Close();
  ASSERT_EQ(rec.GetContours().size(), 1u);
  for (const auto& s : rec.GetSteps())
    EXPECT_NE(s.kind, ADT::TRecordingContourEngine::Kind::kCurve);
  EXPECT_EQ(rec.GetSteps().size(), 4u);  // move and three lines; the close makes the fourth side
}

TEST(CurveApproxTest, WithoutRefitContoursPassUnchanged) {
  CurveApprox::TData data(10.0, 2.0, false, false);
  ADT::TRecordingContourEngine rec;
  CurveApprox::TOutputEngine out(rec, data);
  out.MoveTo({0, 0});
  out.LineTo({5, 0});
  out.LineTo({5, 5});
  out.OpenEnd();
  ASSERT_EQ(rec.GetContours().size(), 1u);
  EXPECT_FALSE(rec.GetContours()[0].closed);
  EXPECT_EQ(rec.GetSteps().size(), 3u);
}

TEST(CurveApproxTest, InputEngineFlattensCurvesOnly) {
  CurveApprox::TData data(10.0, 2.0, false, true);
  ADT::TRecordingContourEngine rec;
  CurveApprox::TInputEngine in(rec, &data);
  in.MoveTo({0, 0});
  in.LineTo({100, 0});
  in.CurveTo({100, 55}, {55, 100}, {0, 100});
  in.Close();
  ASSERT_EQ(rec.GetContours().size(), 1u);
  EXPECT_TRUE(rec.GetContours()[0].closed);
  for (const auto& s : rec.GetSteps())
    EXPECT_NE(s.kind, ADT::TRecordingContourEngine::Kind::kCurve);
  // The move and the line make two steps, so more than four means that the curve gave at least
  // three chords.
  EXPECT_GT(rec.GetSteps().size(), 4u);
  EXPECT_EQ(rec.GetSteps().back().points[0], (TPoint{0, 100}));
}

}  // namespace
