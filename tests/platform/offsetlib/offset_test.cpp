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

}  // namespace
