// Path geometry: curve boxes, the point scanner, rectangles and matrices.
#include <objectdb/objectdb.h>
#include <tests/platform/objectdb/object_tree_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace objectdb_test {
namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

struct CubicPoint {
  double v;
  double h;
};

CubicPoint At(const PathPoint& p0, const PathSegment& s, double t) {
  const double u = 1.0 - t;
  const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
  return {w[0] * p0.v + w[1] * s.points[0].v + w[2] * s.points[1].v + w[3] * s.points[2].v,
          w[0] * p0.h + w[1] * s.points[0].h + w[2] * s.points[1].h + w[3] * s.points[2].h};
}

// Curves whose control points stick out far beyond their ends: the box of
// the drawn curve contains every point of it and is no more than a unit
// wider on any side than the densely sampled curve.
TEST(CurveBoxes, AreTightAroundTheDrawnCurve) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> end(-1000, 1000);
  std::uniform_int_distribution<int> far(-2000000, 2000000);
  for (int i = 0; i < 500; ++i) {
    std::unique_ptr<Path> path(patbeg(end(random), end(random)));
    const int segments = 1 + i % 3;
    for (int k = 0; k < segments; ++k) {
      patbez(path.get(), far(random), far(random), far(random), far(random), end(random),
             end(random));
    }
    double top = 1e300, left = 1e300, bottom = -1e300, right = -1e300;
    PathPoint from = path->getSegments()[0].end();
    for (const PathSegment& segment : path->getSegments()) {
      if (segment.kind == SegmentKind::kCurve) {
        for (int step = 0; step <= 20000; ++step) {
          const CubicPoint p = At(from, segment, step / 20000.0);
          top = std::min(top, p.v);
          bottom = std::max(bottom, p.v);
          left = std::min(left, p.h);
          right = std::max(right, p.h);
        }
      }
      from = segment.end();
    }
    const Rect box = path->getBoundingBox();
    // Sampling may miss the extreme by a little; the box may round outwards.
    ASSERT_LE(box.top, top + 0.5) << i;
    ASSERT_GE(box.top, top - 2.0) << i;
    ASSERT_LE(box.left, left + 0.5) << i;
    ASSERT_GE(box.left, left - 2.0) << i;
    ASSERT_GE(box.bottom, bottom - 0.5) << i;
    ASSERT_LE(box.bottom, bottom + 2.0) << i;
    ASSERT_GE(box.right, right - 0.5) << i;
    ASSERT_LE(box.right, right + 2.0) << i;
    // The control points stick out of it; the hull is still at hand.
    const Rect hull = path->getControlBox();
    ASSERT_TRUE(hull.top < box.top || hull.bottom > box.bottom || hull.left < box.left ||
                hull.right > box.right);
    // Built at once, point by point or through a builder, the box is the same.
    std::unique_ptr<Path> same(patbeg());
    same->setSegments(path->getSegments(), false);
    ASSERT_EQ(same->getBoundingBox(), box);
    PathSegmentBuilder built;
    for (const PathSegment& segment : path->getSegments()) ASSERT_TRUE(built.add(segment));
    Path fromBuilder;
    fromBuilder.setSegments(std::move(built), true);
    ASSERT_EQ(fromBuilder.getSegments(), path->getSegments());
    ASSERT_EQ(fromBuilder.getBoundingBox(), box);
    ASSERT_TRUE(fromBuilder.isClosed());
    ASSERT_EQ(built.size(), 0u);
  }
}

TEST(CurveBoxes, ListsAndObjrecUseTheCurveBox) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  // A flat arch from (0, 0) to (0, 100) with controls at v = -300: its top
  // is -225 (3/4 of the way to the controls), its hull reaches -300.
  Path* arch = patbeg(0, 0);
  patbez(arch, -300, 0, -300, 100, 0, 100);
  objins(layer, arch);
  EXPECT_EQ(arch->getBoundingBox(), (Rect{-225, 0, 0, 100}));
  EXPECT_EQ(arch->getControlBox(), (Rect{-300, 0, 0, 100}));
  EXPECT_EQ(layer->getBoundingBox(), (Rect{-225, 0, 0, 100}));
  int top = 1, bottom = 1, left = 1, right = 1;
  EXPECT_TRUE(objrec(arch, top, bottom, left, right));
  EXPECT_EQ(top, -225);
  EXPECT_EQ(bottom, 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 100);
  EXPECT_EQ(objrec(layer), (Rect{-225, 0, 0, 100}));
  // The spatial query measures with the curve box too.
  const Rect aboveTheCurve{-290, 0, -230, 100};
  queryspa query(tree, kPropPath, 0, 0, &aboveTheCurve);
  EXPECT_EQ(query.quenex(), nullptr);
  std::unique_ptr<Text> empty(texnew());
  EXPECT_FALSE(objrec(empty.get(), top, bottom, left, right));
  EXPECT_EQ(top, 0);
  EXPECT_FALSE(objrec(nullptr, top, bottom, left, right));
  spadel(tree);
}

// ---- scan ---------------------------------------------------------------------

struct Walked {
  std::vector<int> kinds;
  std::vector<PathPoint> points;  // end points
};

Walked Segments(const Object* object, int first = 0, int last = -1) {
  Walked out;
  scan walk;
  if (walk.scabeg(object, first, last) != 0) out.kinds.push_back(-2);
  int v1, h1, v2, h2, v, h;
  for (int kind; (kind = walk.scanex(v1, h1, v2, h2, v, h)) >= 0;) {
    out.kinds.push_back(kind);
    out.points.push_back({v, h});
  }
  EXPECT_EQ(walk.scanex(v1, h1, v2, h2, v, h), kScanEnd);  // and stays at the end
  walk.scaend();
  return out;
}

std::vector<PathPoint> Vertices(const Object* object, int tolerance = 0) {
  std::vector<PathPoint> out;
  scan walk(tolerance);
  walk.scabeg(object, 0, -1);
  int v, h;
  for (int kind; (kind = walk.scanex(v, h)) >= 0;) {
    EXPECT_EQ(kind, out.empty() ? kScanMove : kScanLine);
    out.push_back({v, h});
  }
  return out;
}

TEST(Scan, SegmentFormGivesKindsPointsAndTheClosingLine) {
  std::unique_ptr<Path> rect(MakeRectPath(0, 0, 10, 20));  // four corners, closed
  Walked walked = Segments(rect.get());
  EXPECT_EQ(walked.kinds,
            (std::vector<int>{kScanMove, kScanLine, kScanLine, kScanLine, kScanLine}));
  EXPECT_EQ(walked.points.back(), (PathPoint{0, 0}));
  // Closed with the first point repeated: still five points.
  std::unique_ptr<Path> repeated(rec2pat(0, 0, 10, 20));
  patlin(repeated.get(), 0, 0);
  EXPECT_EQ(Segments(repeated.get()).points.size(), 5u);
  // Open: no closing line.
  rect->setClosed(false);
  EXPECT_EQ(Segments(rect.get()).points.size(), 4u);

  // A curve gives its control points.
  std::unique_ptr<Path> curve(patbeg(0, 0));
  patbez(curve.get(), 1, 2, 3, 4, 5, 6);
  scan walk;
  ASSERT_EQ(walk.scabeg(curve.get()), 0);
  PathSegment segment;
  EXPECT_EQ(walk.scanex(segment), kScanMove);
  EXPECT_EQ(walk.scanex(segment), kScanCurve);
  EXPECT_EQ(segment.points[0], (PathPoint{1, 2}));
  EXPECT_EQ(segment.points[1], (PathPoint{3, 4}));
  EXPECT_EQ(segment.end(), (PathPoint{5, 6}));
  EXPECT_EQ(walk.scanex(segment), kScanEnd);

  // A part of the path: its first segment becomes the move.
  rect->setClosed(true);
  walked = Segments(rect.get(), 2, 3);
  EXPECT_EQ(walked.kinds, (std::vector<int>{kScanMove, kScanLine}));
  EXPECT_EQ(walked.points, (std::vector<PathPoint>{{10, 20}, {0, 20}}));

  // Not a path, or null: -1 and nothing to walk.
  std::unique_ptr<Text> text(texnew());
  EXPECT_EQ(Segments(text.get()).kinds, std::vector<int>{-2});
  EXPECT_EQ(Segments(nullptr).kinds, std::vector<int>{-2});
}

TEST(Scan, WalkSurvivesThePathGoing) {
  Path* path = MakeRectPath(0, 0, 10, 10);
  scan walk;
  walk.scabeg(path);
  int v, h;
  EXPECT_EQ(walk.scanex(v, h), kScanMove);
  objrem(path);
  int count = 1;
  while (walk.scanex(v, h) >= 0) ++count;
  EXPECT_EQ(count, 5);
}

// Distance from a point to the segment a-b.
double Distance(const CubicPoint& p, const PathPoint& a, const PathPoint& b) {
  const double dv = b.v - a.v, dh = b.h - a.h;
  const double length2 = dv * dv + dh * dh;
  double t = length2 > 0 ? ((p.v - a.v) * dv + (p.h - a.h) * dh) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ev = a.v + t * dv - p.v, eh = a.h + t * dh - p.h;
  return std::sqrt(ev * ev + eh * eh);
}

TEST(Scan, PointFormFlattensWithinTheToleranceAndCloses) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(-100000, 100000);
  for (int tolerance : {0, 5, 50, 1000}) {
    const double allowed = (tolerance > 0 ? tolerance : getDefaultFlatness()) + 1.0;
    for (int i = 0; i < 40; ++i) {
      std::unique_ptr<Path> path(patbeg(coordinate(random), coordinate(random)));
      patbez(path.get(), coordinate(random), coordinate(random), coordinate(random),
             coordinate(random), coordinate(random), coordinate(random));
      patlin(path.get(), coordinate(random), coordinate(random));
      const std::vector<PathPoint> vertices = Vertices(path.get(), tolerance);
      ASSERT_GE(vertices.size(), 4u);
      // Closed on its first vertex (the path itself is open), no repeats.
      EXPECT_EQ(vertices.front(), path->getSegments()[0].end());
      EXPECT_EQ(vertices.back(), vertices.front());
      for (std::size_t k = 1; k < vertices.size(); ++k) ASSERT_NE(vertices[k], vertices[k - 1]);
      // Every point of the curve lies near the polyline of the curve's part.
      const PathSegment& curve = path->getSegments()[1];
      const auto curveEnd = std::find(vertices.begin(), vertices.end(), curve.end());
      ASSERT_NE(curveEnd, vertices.end());
      for (int step = 0; step <= 2000; ++step) {
        const CubicPoint p = At(vertices.front(), curve, step / 2000.0);
        double nearest = 1e300;
        for (auto a = vertices.begin(); a != curveEnd; ++a) {
          nearest = std::min(nearest, Distance(p, *a, *(a + 1)));
        }
        ASSERT_LE(nearest, allowed) << "tolerance " << tolerance << " path " << i;
      }
    }
  }
  // A straight closed rectangle: its corners and the first again.
  std::unique_ptr<Path> rect(MakeRectPath(0, 0, 10, 20));
  EXPECT_EQ(Vertices(rect.get()),
            (std::vector<PathPoint>{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}));
}

// ---- Rectangles ------------------------------------------------------------------

TEST(Rectangles, Rec2patMakesABoxAndPatisboxKnowsOne) {
  std::unique_ptr<Path> made(rec2pat(Rect{10, 20, 30, 40}));
  EXPECT_TRUE(made->isClosed());
  EXPECT_EQ(made->getBoundingBox(), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(made->getParent(), nullptr);

  struct Case {
    std::vector<PathSegment> segments;
    bool closed;
    bool box;
  };
  auto move = [](int v, int h) { return PathSegment{SegmentKind::kMove, {{v, h}}}; };
  auto line = [](int v, int h) { return PathSegment{SegmentKind::kLine, {{v, h}}}; };
  const std::vector<Case> cases = {
      {{move(0, 0), line(0, 10), line(5, 10), line(5, 0)}, true, true},
      {{move(0, 0), line(5, 0), line(5, 10), line(0, 10)}, false, true},  // other turn, open
      {{move(0, 0), line(0, 10), line(5, 10), line(5, 0), line(0, 0)}, true, true},
      {{move(0, 0), line(0, 10), line(0, 10), line(5, 10), line(5, 0)}, true, true},
      {{move(0, 0), line(0, 10), line(5, 10)}, true, false},              // three corners
      {{move(0, 0), line(0, 10), line(5, 11), line(5, 0)}, true, false},  // slanted side
      {{move(0, 0), line(0, 10), line(0, 10), line(0, 0)}, true, false},  // no height
      {{move(0, 0), line(0, 5), line(0, 10), line(5, 10), line(5, 0)}, true, false},
      {{move(0, 0), line(5, 10), line(0, 10), line(5, 0)}, true, false},  // crossed
      {{move(0, 0), PathSegment{SegmentKind::kCurve, {{0, 3}, {0, 7}, {0, 10}}}, line(5, 10),
        line(5, 0)},
       true,
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Path path;
    path.setSegments(cases[i].segments, cases[i].closed);
    EXPECT_EQ(patisbox(&path), cases[i].box) << "case " << i;
  }
  EXPECT_TRUE(patisbox(made.get()));
  std::unique_ptr<Text> text(texnew());
  EXPECT_FALSE(patisbox(text.get()));
  EXPECT_FALSE(patisbox(nullptr));
}

// ---- Matrices -------------------------------------------------------------------

TEST(Matrices, ProductInverseAndMappedPoints) {
  mattyp m;
  EXPECT_TRUE(matisone(m));
  matset(m, 2.0, 1.0, -1.0, 3.0);
  EXPECT_EQ(matv(m, 10, 20), 40.0);  // 2 * 10 + 1 * 20
  EXPECT_EQ(math(m, 10, 20), 50.0);  // -1 * 10 + 3 * 20
  mattyp inverse;
  ASSERT_TRUE(matinv(inverse, m));
  mattyp product;
  matmul(product, m, inverse);
  EXPECT_NEAR(product.a, 1.0, 1e-12);
  EXPECT_NEAR(product.b, 0.0, 1e-12);
  EXPECT_NEAR(product.c, 0.0, 1e-12);
  EXPECT_NEAR(product.d, 1.0, 1e-12);
  // first x second applies second first.
  mattyp scale, turn, both;
  matset(scale, 2, 0, 0, 1);
  matset(turn, 0, 1, -1, 0);
  matmul(both, scale, turn);
  EXPECT_EQ(matv(both, 1, 0), matv(scale, matv(turn, 1, 0), math(turn, 1, 0)));
  EXPECT_EQ(math(both, 1, 0), math(scale, matv(turn, 1, 0), math(turn, 1, 0)));
  matmul(both, both, both);  // the result may be an operand
  // Singular or non-finite: no inverse, the result is left alone.
  mattyp kept;
  matset(kept, 7, 7, 7, 7);
  mattyp singular;
  matset(singular, 1, 2, 2, 4);
  EXPECT_FALSE(matinv(kept, singular));
  matset(singular, 1e-300, 0, 0, 1e-300);
  EXPECT_FALSE(matinv(kept, singular));
  matset(singular, NAN, 0, 0, 1);
  EXPECT_FALSE(matinv(kept, singular));
  EXPECT_EQ(kept.a, 7.0);
  matone(kept);
  EXPECT_TRUE(matisone(kept));
}

TEST(Matrices, PatinvMapsAPathByTheInverse) {
  std::unique_ptr<Path> path(rec2pat(0, 0, 10, 20));
  path->setPaint(9);
  mattyp identity;
  EXPECT_EQ(patinv(path.get(), identity), path.get());
  mattyp doubled;
  matset(doubled, 2, 0, 0, 2);
  std::unique_ptr<Path> halved(patinv(path.get(), doubled));
  ASSERT_NE(halved, nullptr);
  EXPECT_NE(halved.get(), path.get());
  EXPECT_EQ(halved->getParent(), nullptr);
  EXPECT_EQ(halved->getBoundingBox(), (Rect{0, 0, 5, 10}));
  EXPECT_TRUE(halved->hasProperties(kPropTempMark, true));
  EXPECT_TRUE(halved->isClosed());
  EXPECT_EQ(halved->getPaint(), 9);
  mattyp singular;
  matset(singular, 1, 1, 1, 1);
  EXPECT_EQ(patinv(path.get(), singular), nullptr);
  EXPECT_EQ(patinv(nullptr, doubled), nullptr);
  // A tiny matrix maps points far away: they are clamped, not wrapped.
  mattyp tiny;
  matset(tiny, 1e-9, 0, 0, 1e-9);
  std::unique_ptr<Path> far(patinv(path.get(), tiny));
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->getBoundingBox().bottom, INT32_MAX);
}

TEST(Matrices, CreatorMatrixFollowsTheObject) {
  std::unique_ptr<Path> path(patbeg(0, 0));
  EXPECT_EQ(getCreatorMatrix(path.get()), CreatorMatrix{});
  EXPECT_EQ(getCreatorMatrix(nullptr), CreatorMatrix{});
  setCreatorMatrix(path.get(), {5, 6, 0.5, 0.25, -0.25, 0.5});
  const CreatorMatrix read = getCreatorMatrix(path.get());
  EXPECT_EQ(read, (CreatorMatrix{5, 6, 0.5, 0.25, -0.25, 0.5}));
  EXPECT_EQ(read.matrix(), (mattyp{0.5, 0.25, -0.25, 0.5}));
  int v, h;
  double m[4];
  path->getCreatorTransformation(v, h, m);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(m[2], -0.25);
  setCreatorMatrix(nullptr, read);  // ignored
}

}  // namespace
}  // namespace objectdb_test
