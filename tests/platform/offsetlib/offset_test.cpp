#include <offsetlib/offset.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct OffsetCase {
  const char* name;
  Offset::TSide side;
  Offset::TJoin join;
  int rule;
  double area;
};

class OffsetTable : public ::testing::TestWithParam<OffsetCase> {};

// A 100 x 100 square offset by 10, resolved by the mapper under the rule the
// stroker gives each side.
TEST_P(OffsetTable, SquareAreas) {
  const OffsetCase& c = GetParam();
  GeoMapper::Input::TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  GeoMapper::Input::TPath* out = stack.NewPath();
  stack.GetRoot().CreateElement(out, &attribute, true);
  Offset::TEngine engine(*out, true);
  engine.SetLoopRemovalMode(1);
  engine.SetJoin(c.join, 4.0);
  engine.SetDistance(10);
  engine.SetSide(c.side);
  engine.MoveTo({0, 0});
  engine.LineTo({100, 0});
  engine.LineTo({100, 100});
  engine.LineTo({0, 100});
  engine.Close();
  out->SetWindingRule(c.rule);
  out->End();
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  double area = 0;
  for (const auto& contour : envelope.GetContours()) area += GeoMapper::SignedArea(contour);
  // Round joins are chords within a quarter unit of the arc: along the
  // arcs' length (2 pi 10) at most that much area is lost.
  EXPECT_NEAR(area, c.area, c.join == Offset::kJoinRound ? 2 * 3.1416 * 10 * 0.25 : 0.1);
}

constexpr double kPi = 3.14159265358979;

INSTANTIATE_TEST_SUITE_P(
    Sides, OffsetTable,
    ::testing::Values(
        OffsetCase{"BandMiter", Offset::kBothSides, Offset::kJoinMiter, 11, 120 * 120 - 80 * 80},
        OffsetCase{"GrowMiter", Offset::kOutside, Offset::kJoinMiter, 11, 120 * 120},
        OffsetCase{"GrowRound", Offset::kOutside, Offset::kJoinRound, 11,
                   100 * 100 + 4 * 100 * 10 + kPi * 100},
        OffsetCase{"Shrink", Offset::kInside, Offset::kJoinMiter, 11, 80 * 80},
        OffsetCase{"OutsideOnly", Offset::kOutsideOnly, Offset::kJoinMiter, 13, 120 * 120 - 10000},
        OffsetCase{"InsideOnly", Offset::kInsideOnly, Offset::kJoinMiter, 12, 10000 - 80 * 80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OffsetTest, BadMiterLimitFallsBackToTheDefault) {
  GeoMapper::Input::TStack stack;
  Offset::TEngine engine(*stack.NewPath(), true);
  EXPECT_NO_THROW(engine.SetJoin(Offset::kJoinMiter, -1.0));
  EXPECT_NO_THROW(engine.SetJoin(Offset::kJoinMiter, std::nan("")));
}

double EnvelopeArea(const GeoMapper::Input::TStack& stack) {
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  double area = 0;
  for (const auto& contour : envelope.GetContours()) area += GeoMapper::SignedArea(contour);
  return area;
}

void SquareContour(Offset::TEngine& engine, double x0, double y0, double size) {
  engine.MoveTo({x0, y0});
  engine.LineTo({x0 + size, y0});
  engine.LineTo({x0 + size, y0 + size});
  engine.LineTo({x0, y0 + size});
  engine.Close();
}

// The offset of one contour is a resolved area that the mapper takes as it
// is; a second contour's offset may overlap the first, so the path is then
// resolved by the mapper again, and the bands overlap only once.
TEST(OffsetTest, OnlyASingleOffsetIsTakenAsResolved) {
  for (const int contours : {1, 2}) {
    GeoMapper::Input::TStack stack;
    GeoMapper::TOpaqueElementAttribute attribute;
    GeoMapper::Input::TPath* out = stack.NewPath();
    stack.GetRoot().CreateElement(out, &attribute, true);
    Offset::TEngine engine(*out, true);
    engine.SetJoin(Offset::kJoinMiter, 4.0);
    engine.SetDistance(10);
    engine.SetSide(Offset::kOutside);
    SquareContour(engine, 0, 0, 100);
    if (contours == 2) SquareContour(engine, 50, 50, 100);
    EXPECT_EQ(out->IsResolved(), contours == 1);
    out->SetWindingRule(GeoMapper::kWindingNonZero);
    out->End();
    // Two grown squares of 120 overlapping in a square of 70.
    EXPECT_NEAR(EnvelopeArea(stack), contours == 1 ? 120 * 120 : 2 * 120 * 120 - 70 * 70, 0.1)
        << contours;
  }
}

// The one-sided bands add the source to the offset: never resolved.
TEST(OffsetTest, OneSidedBandsAreNeverTakenAsResolved) {
  for (const Offset::TSide side : {Offset::kOutsideOnly, Offset::kInsideOnly}) {
    GeoMapper::Input::TStack stack;
    GeoMapper::Input::TPath* out = stack.NewPath();
    Offset::TEngine engine(*out, true);
    engine.SetDistance(10);
    engine.SetSide(side);
    SquareContour(engine, 0, 0, 100);
    EXPECT_FALSE(out->IsResolved()) << side;
  }
}

}  // namespace
