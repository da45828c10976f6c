#include <offsetlib/offset.h>

#include <clipper.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kCircle100 = kPi * 100 * 100;  // a disc of radius 100

using Contour = std::vector<ADT::TPoint>;

Contour Square(double x0, double y0, double size, bool counterClockwise = true) {
  Contour c{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  if (!counterClockwise) std::reverse(c.begin(), c.end());
  return c;
}

// The area the path's contours fill under the rule, measured by Clipper.
double FilledArea(const GeoMapper::Input::TPath& path, ClipperLib::PolyFillType rule) {
  ClipperLib::Paths in;
  for (const auto& c : path.GetContours()) {
    if (!c.closed) continue;
    ClipperLib::Path p;
    for (const auto& q : c.points) p.emplace_back(std::llround(q.x * 16), std::llround(q.y * 16));
    in.push_back(p);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(in, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, rule, rule);
  double area = 0;
  for (const auto& p : out) area += ClipperLib::Area(p);
  return area / 256.0;
}

// The rule each side's output is filled with (the stroker's codes 11, 13, 12).
ClipperLib::PolyFillType RuleOf(Offset::TSide side) {
  return side == Offset::kOutside  ? ClipperLib::pftPositive
         : side == Offset::kInside ? ClipperLib::pftNegative
                                   : ClipperLib::pftNonZero;
}

struct Offsetting {
  Offset::TSide side;
  Offset::TJoin join;
  Offset::TCap cap;
  double distance = 100;
  double miterLimit = 4.0;
};

double OffsetArea(const Offsetting& o, const std::vector<Contour>& contours, bool closed) {
  GeoMapper::Input::TStack stack;
  GeoMapper::Input::TPath* out = stack.NewPath();
  {
    Offset::TEngine engine(*out, true);
    engine.SetSide(o.side);
    engine.SetJoin(o.join, o.miterLimit);
    engine.SetCap(o.cap);
    engine.SetDistance(o.distance);
    for (const Contour& c : contours) {
      engine.MoveTo(c.front());
      for (std::size_t i = 1; i < c.size(); ++i) engine.LineTo(c[i]);
      if (closed)
        engine.Close();
      else
        engine.OpenEnd();
    }
    out->End();
  }
  const double filled = FilledArea(*out, RuleOf(o.side));
  // The mapper takes the output under the stroker's rule as it is (it comes
  // resolved) or resolves it: either way it must fill the same area.
  out->SetWindingRule(o.side == Offset::kOutside  ? GeoMapper::kWindingPositive
                      : o.side == Offset::kInside ? GeoMapper::kWindingNegative
                                                  : GeoMapper::kWindingNonZero);
  GeoMapper::TOpaqueElementAttribute attribute;
  stack.GetRoot().CreateElement(out, &attribute, true);
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector selector;
  GeoMapper::TGraph::TEnvelope envelope(graph, selector);
  double mapped = 0;
  for (const auto& contour : envelope.GetContours()) mapped += GeoMapper::SignedArea(contour);
  EXPECT_NEAR(mapped, filled, 1e-6 * std::max(1.0, filled));
  return filled;
}

struct OffsetCase {
  std::string name;
  Offsetting offsetting;
  bool line;  // the open line (0,0)-(1000,0) instead of the square of 1000
  double area;
  double tolerance;
};

class OffsetTable : public ::testing::TestWithParam<OffsetCase> {};

// The callers' numbering: sides 3 inside, 4 outside, 0 both; joins 0 round,
// 1 and 3 pointed, 2 bevel; caps 0 round, 1 square, 2 butt. The square's
// round joins make the exact circle's area (Clipper's arcs lose about 100).
TEST_P(OffsetTable, AreaOfTheSquareOrTheLine) {
  const OffsetCase& c = GetParam();
  const std::vector<Contour> input =
      c.line ? std::vector<Contour>{{{0, 0}, {1000, 0}}} : std::vector<Contour>{Square(0, 0, 1000)};
  EXPECT_NEAR(OffsetArea(c.offsetting, input, !c.line), c.area, c.tolerance);
}

using Offset::kBothSides;
using Offset::kCapButt;
using Offset::kCapRound;
using Offset::kCapSquare;
using Offset::kInside;
using Offset::kJoinBevel;
using Offset::kJoinMiter;
using Offset::kJoinPointed;
using Offset::kJoinRound;
using Offset::kOutside;

INSTANTIATE_TEST_SUITE_P(
    Numbering, OffsetTable,
    ::testing::Values(
        OffsetCase{"GrownMiter", {kOutside, kJoinMiter, kCapRound}, false, 1440000, 1},
        OffsetCase{"GrownPointed", {kOutside, kJoinPointed, kCapButt}, false, 1440000, 1},
        OffsetCase{"GrownRound", {kOutside, kJoinRound, kCapRound}, false, 1400000 + kCircle100, 20},
        OffsetCase{"GrownBevel", {kOutside, kJoinBevel, kCapSquare}, false, 1420000, 1},
        OffsetCase{"ShrunkMiter", {kInside, kJoinMiter, kCapRound}, false, 640000, 1},
        OffsetCase{"ShrunkRound", {kInside, kJoinRound, kCapRound}, false, 640000, 1},
        OffsetCase{"ShrunkBevel", {kInside, kJoinBevel, kCapButt}, false, 640000, 1},
        OffsetCase{"BandMiter", {kBothSides, kJoinMiter, kCapRound}, false, 800000, 1},
        OffsetCase{"BandBevel", {kBothSides, kJoinBevel, kCapRound}, false, 780000, 1},
        OffsetCase{"BandRound", {kBothSides, kJoinRound, kCapButt}, false, 760000 + kCircle100, 20},
        // Miter limits below 2 are honoured: a square's corners need sqrt 2.
        OffsetCase{"LimitBelowTheCorner", {kOutside, kJoinMiter, kCapRound, 100, 1.2}, false,
                   1420000, 1},
        OffsetCase{"LimitAboveTheCorner", {kOutside, kJoinMiter, kCapRound, 100, 1.5}, false,
                   1440000, 1},
        OffsetCase{"LimitOne", {kOutside, kJoinPointed, kCapRound, 100, 1.0}, false, 1420000, 1},
        OffsetCase{"ZeroDistanceGrown", {kOutside, kJoinMiter, kCapRound, 0}, false, 1000000, 1},
        OffsetCase{"ZeroDistanceBand", {kBothSides, kJoinMiter, kCapRound, 0}, false, 0, 0},
        // An open line: side 0 only, with its caps.
        OffsetCase{"LineButt", {kBothSides, kJoinMiter, kCapButt}, true, 200000, 1},
        OffsetCase{"LineSquare", {kBothSides, kJoinMiter, kCapSquare}, true, 240000, 1},
        OffsetCase{"LineRound", {kBothSides, kJoinRound, kCapRound}, true, 200000 + kCircle100,
                   20},
        OffsetCase{"LineGrown", {kOutside, kJoinMiter, kCapRound}, true, 0, 0},
        OffsetCase{"LineShrunk", {kInside, kJoinMiter, kCapRound}, true, 0, 0}),
    [](const auto& info) { return info.param.name; });

// Growing and shrinking do not depend on how the contours are drawn; a
// ring's hole stays a hole, drawn either way.
TEST(OffsetTest, OrientationPairs) {
  for (const bool ccw : {true, false}) {
    const std::vector<Contour> square{Square(0, 0, 1000, ccw)};
    EXPECT_NEAR(OffsetArea({kOutside, kJoinMiter, kCapRound}, square, true), 1440000, 1) << ccw;
    EXPECT_NEAR(OffsetArea({kInside, kJoinMiter, kCapRound}, square, true), 640000, 1) << ccw;
    EXPECT_NEAR(OffsetArea({kBothSides, kJoinBevel, kCapRound}, square, true), 780000, 1) << ccw;
    for (const bool holeCcw : {true, false}) {
      const std::vector<Contour> ring{Square(0, 0, 1000, ccw), Square(250, 250, 500, holeCcw)};
      // Grown: 1200 squared minus the hole shrunk to 300; shrunk: 800
      // squared minus the hole grown to 700.
      EXPECT_NEAR(OffsetArea({kOutside, kJoinMiter, kCapRound}, ring, true), 1440000 - 90000, 1)
          << ccw << holeCcw;
      EXPECT_NEAR(OffsetArea({kInside, kJoinMiter, kCapRound}, ring, true), 640000 - 490000, 1)
          << ccw << holeCcw;
    }
  }
}

// Shrinking past the middle leaves nothing; separate squares grow until
// they merge; the input is one area under the even-odd rule (as compounds
// fill), so a square drawn twice is no area at all.
TEST(OffsetTest, ShrunkAwayMergedAndEvenOddInputs) {
  EXPECT_EQ(OffsetArea({kInside, kJoinMiter, kCapRound, 600}, {Square(0, 0, 1000)}, true), 0);
  EXPECT_NEAR(OffsetArea({kOutside, kJoinMiter, kCapRound},
                         {Square(0, 0, 1000), Square(1100, 0, 1000)}, true),
              2300 * 1200, 1);
  EXPECT_EQ(OffsetArea({kOutside, kJoinMiter, kCapRound}, {Square(0, 0, 1000), Square(0, 0, 1000)},
                       true),
            0);
}

// A point (a line of no length) is a disc, a square or nothing by its cap.
TEST(OffsetTest, ALonePointGetsItsCap) {
  const std::vector<Contour> dot{{{5, 5}, {5, 5}}};
  EXPECT_NEAR(OffsetArea({kBothSides, kJoinRound, kCapRound}, dot, false), kCircle100, 5);
  EXPECT_NEAR(OffsetArea({kBothSides, kJoinRound, kCapSquare}, dot, false), 40000, 1);
  EXPECT_EQ(OffsetArea({kBothSides, kJoinRound, kCapButt}, dot, false), 0);
}

TEST(OffsetTest, NumbersOutsideTheCallersNumberingAreRefused) {
  GeoMapper::Input::TStack stack;
  Offset::TEngine engine(*stack.NewPath(), true);
  for (const int side : {1, 2, 5, -1})
    EXPECT_THROW(engine.SetSide(static_cast<Offset::TSide>(side)), std::invalid_argument) << side;
  EXPECT_THROW(engine.SetJoin(static_cast<Offset::TJoin>(4), 4.0), std::invalid_argument);
  EXPECT_THROW(engine.SetCap(static_cast<Offset::TCap>(3)), std::invalid_argument);
  EXPECT_NO_THROW(engine.SetJoin(Offset::kJoinMiter, -1.0));
  EXPECT_NO_THROW(engine.SetJoin(Offset::kJoinMiter, std::nan("")));
}

// The grown area of sides 3 and 4 is written when the output path ends (or
// the engine goes); input to an ended path is refused.
TEST(OffsetTest, AreaIsWrittenWhenThePathEnds) {
  GeoMapper::Input::TStack stack;
  GeoMapper::Input::TPath* out = stack.NewPath();
  Offset::TEngine engine(*out, true);
  engine.SetSide(kOutside);
  engine.SetJoin(kJoinMiter, 4.0);
  engine.SetDistance(10);
  const Contour square = Square(0, 0, 100);
  engine.MoveTo(square[0]);
  for (std::size_t i = 1; i < square.size(); ++i) engine.LineTo(square[i]);
  engine.Close();
  EXPECT_TRUE(out->GetContours().empty());
  out->End();
  EXPECT_NEAR(FilledArea(*out, ClipperLib::pftPositive), 120 * 120, 0.5);
  engine.MoveTo({0, 0});
  engine.LineTo({10, 0});
  engine.LineTo({10, 10});
  EXPECT_THROW(engine.Flush(), std::logic_error);
}

// A lone band is resolved as the mapper's own output; a second contour's
// band may overlap it, so the path is then not taken as resolved.
TEST(OffsetTest, OnlyASingleBandIsTakenAsResolved) {
  for (const int contours : {1, 2}) {
    GeoMapper::Input::TStack stack;
    GeoMapper::Input::TPath* out = stack.NewPath();
    Offset::TEngine engine(*out, true);
    engine.SetJoin(Offset::kJoinMiter, 4.0);
    engine.SetDistance(10);
    engine.SetSide(kBothSides);
    for (int i = 0; i < contours; ++i) {
      const Contour square = Square(50.0 * i, 50.0 * i, 100);
      engine.MoveTo(square[0]);
      for (std::size_t k = 1; k < square.size(); ++k) engine.LineTo(square[k]);
      engine.Close();
    }
    EXPECT_EQ(out->IsResolved(), contours == 1);
  }
}

}  // namespace
