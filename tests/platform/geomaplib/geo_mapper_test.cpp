#include <geomaplib/geo_mapper.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using GeoMapper::Input::TPath;
using GeoMapper::Input::TStack;

void Square(TPath& p, double x0, double y0, double x1, double y1, bool ccw = true) {
  if (ccw) {
    p.MoveTo({x0, y0});
    p.LineTo({x1, y0});
    p.LineTo({x1, y1});
    p.LineTo({x0, y1});
  } else {
    p.MoveTo({x0, y0});
    p.LineTo({x0, y1});
    p.LineTo({x1, y1});
    p.LineTo({x1, y0});
  }
  p.Close();
}

double Area(const std::vector<GeoMapper::TContour>& contours) {
  double a = 0;
  for (const auto& c : contours) a += GeoMapper::SignedArea(c);
  return a;
}

TEST(GeoMapperTest, RegionsKnowTheAttributesCoveringThem) {
  TStack stack;
  GeoMapper::TNumericalAttribute a(0, false), b(1, false);
  TPath* pa = stack.NewPath();
  stack.GetRoot().CreateElement(pa, &a, true);
  Square(*pa, 0, 0, 100, 100);
  pa->End();
  TPath* pb = stack.NewPath();
  stack.GetRoot().CreateElement(pb, &b, true);
  Square(*pb, 50, 50, 150, 150);
  pb->End();
  GeoMapper::TGraph graph(stack);
  ASSERT_EQ(graph.GetRegionCount(), 3u);
  double onlyA = 0, onlyB = 0, both = 0;
  for (std::size_t i = 0; i < graph.GetRegionCount(); ++i) {
    const auto& r = graph.GetRegion(i);
    const auto& f = r.GetFillHandle();
    const double area = Area(r.GetContours());
    if (f.AttributeCount() == 2) {
      both += area;
      EXPECT_EQ(f.AttributeAtIndex(0), &a);  // bottom of the stack first
      EXPECT_EQ(f.AttributeAtIndex(1), &b);
    } else if (f.AttributeAtIndex(0) == &a) {
      onlyA += area;
    } else {
      onlyB += area;
    }
  }
  EXPECT_DOUBLE_EQ(both, 2500);
  EXPECT_DOUBLE_EQ(onlyA, 7500);
  EXPECT_DOUBLE_EQ(onlyB, 7500);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  EXPECT_FALSE(envelope.IsUniverse());
  ASSERT_EQ(envelope.GetContours().size(), 1u);
  EXPECT_DOUBLE_EQ(Area(envelope.GetContours()), 17500);
}

struct RuleCase {
  int rule;
  double area;
};

class WindingRules : public ::testing::TestWithParam<RuleCase> {};

// Two nested squares, the outer counter-clockwise and the inner as given.
TEST_P(WindingRules, NestedSquares) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  TPath* p = stack.NewPath();
  stack.GetRoot().CreateElement(p, &attribute, true);
  Square(*p, 0, 0, 300, 300, true);
  Square(*p, 100, 100, 200, 200, true);
  p->SetWindingRule(GetParam().rule);
  p->End();
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  EXPECT_DOUBLE_EQ(Area(envelope.GetContours()), GetParam().area);
}

INSTANTIATE_TEST_SUITE_P(Rules, WindingRules,
                         ::testing::Values(RuleCase{GeoMapper::kWindingEvenOdd, 80000},
                                           RuleCase{GeoMapper::kWindingNonZero, 90000},
                                           RuleCase{GeoMapper::kWindingPositive, 90000},
                                           RuleCase{GeoMapper::kWindingNegative, 0}));

TEST(GeoMapperTest, OpenContoursCarryNoArea) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  TPath* p = stack.NewPath();
  stack.GetRoot().CreateElement(p, &attribute, true);
  p->MoveTo({0, 0});
  p->LineTo({100, 0});
  p->LineTo({100, 100});
  p->OpenEnd();
  p->End();
  GeoMapper::TGraph graph(stack);
  EXPECT_EQ(graph.GetRegionCount(), 0u);
  EXPECT_THROW(p->LineTo({1, 1}), std::logic_error);
}

class CountingProgress : public GeoMapper::TProgressInterface {
 public:
  void Init(int total) override { init = total; }
  void Tick() override {
    if (++ticks == cancelAt) throw std::runtime_error("cancel");
  }
  void IncrementTotalTicks() override {}
  void End() override { ended = true; }
  int init = -1, ticks = 0, cancelAt = -1;
  bool ended = false;
};

TEST(GeoMapperTest, ProgressTicksPerPathAndCancelsByException) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  for (int i = 0; i < 3; ++i) {
    TPath* p = stack.NewPath();
    stack.GetRoot().CreateElement(p, &attribute, true);
    Square(*p, i * 10, 0, i * 10 + 15, 15);
    p->End();
  }
  CountingProgress progress;
  { GeoMapper::TGraph graph(stack, GeoMapper::TOptions(&progress)); }
  EXPECT_EQ(progress.init, 3);
  EXPECT_EQ(progress.ticks, 3);
  EXPECT_TRUE(progress.ended);
  CountingProgress cancelling;
  cancelling.cancelAt = 2;
  EXPECT_THROW(GeoMapper::TGraph(stack, GeoMapper::TOptions(&cancelling)), std::runtime_error);
}

TEST(GeoMapperTest, NestedGroupsAreFlattenedInStackingOrder) {
  TStack stack;
  GeoMapper::TNumericalAttribute a(0, false), b(1, false);
  GeoMapper::TGroupAttribute g;
  TPath* pa = stack.NewPath();
  Square(*pa, 0, 0, 10, 10);
  pa->End();
  GeoMapper::Input::TGroup* group = stack.GetRoot().NewGroup(&g, true);
  group->CreateElement(pa, &b, true);
  TPath* pb = stack.NewPath();
  Square(*pb, 0, 0, 10, 10);
  pb->End();
  stack.GetRoot().CreateElement(pb, &a, false);  // at the bottom
  GeoMapper::TGraph graph(stack);
  ASSERT_EQ(graph.GetRegionCount(), 1u);
  const auto& fill = graph.GetRegion(0).GetFillHandle();
  ASSERT_EQ(fill.AttributeCount(), 2u);
  EXPECT_EQ(fill.AttributeAtIndex(0), &a);
  EXPECT_EQ(fill.AttributeAtIndex(1), &b);
}

// Picks fills by which of two attributes cover them: bit 0 the first alone,
// bit 1 both, bit 2 the second alone, bit 3 the outside.
class MaskSelector : public GeoMapper::TFillSelector {
 public:
  MaskSelector(int mask, const GeoMapper::TElementAttribute* first) : mMask(mask), mFirst(first) {}
  bool SelectFill(const GeoMapper::TFill& fill) const override {
    switch (fill.AttributeCount()) {
      case 0:
        return mMask & 8;
      case 2:
        return mMask & 2;
      default:
        return fill.AttributeAtIndex(0) == mFirst ? (mMask & 1) : (mMask & 4);
    }
  }

 private:
  int mMask;
  const GeoMapper::TElementAttribute* mFirst;
};

// The envelope of one or two inputs is computed without the overlay; for
// every selection it must bound exactly the regions the overlay makes (a
// universe envelope bounds the regions left out, reversed).
TEST(GeoMapperTest, EnvelopesOfTwoInputsMatchTheOverlayForEverySelection) {
  TStack stack;
  GeoMapper::TNumericalAttribute a(0, false), b(1, false);
  TPath* pa = stack.NewPath();
  stack.GetRoot().CreateElement(pa, &a, true);
  Square(*pa, 0, 0, 300, 300);
  Square(*pa, 100, 100, 200, 200);  // a hole under even-odd
  pa->SetWindingRule(GeoMapper::kWindingEvenOdd);
  pa->End();
  TPath* pb = stack.NewPath();
  stack.GetRoot().CreateElement(pb, &b, true);
  Square(*pb, 150, 150, 450, 250, false);
  Square(*pb, 160, 160, 170, 170, false);  // covered twice: inside under non-zero
  pb->SetWindingRule(GeoMapper::kWindingNonZero);
  pb->End();
  GeoMapper::TGraph overlay(stack);
  ASSERT_EQ(overlay.GetRegionCount(), 3u);
  for (int mask = 0; mask < 16; ++mask) {
    MaskSelector selector(mask, &a);
    const bool universe = mask & 8;
    double expected = 0;
    for (std::size_t i = 0; i < overlay.GetRegionCount(); ++i) {
      const auto& region = overlay.GetRegion(i);
      if (selector.SelectFill(region.GetFillHandle()) != universe)
        expected += Area(region.GetContours());
    }
    GeoMapper::TGraph graph(stack);
    GeoMapper::TGraph::TEnvelope envelope(graph, selector);
    EXPECT_EQ(envelope.IsUniverse(), universe) << mask;
    EXPECT_NEAR(Area(envelope.GetContours()), universe ? -expected : expected, 1e-6) << mask;
  }
}

// A resolved path is taken as it is only while nothing was added to it.
TEST(GeoMapperTest, AContourAfterTheResolvedMarkUndoesIt) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  TPath* p = stack.NewPath();
  stack.GetRoot().CreateElement(p, &attribute, true);
  EXPECT_FALSE(p->IsResolved());
  Square(*p, 0, 0, 100, 100);
  p->MarkResolved();
  EXPECT_TRUE(p->IsResolved());
  Square(*p, 50, 50, 150, 150);
  EXPECT_FALSE(p->IsResolved());
  p->SetWindingRule(GeoMapper::kWindingNonZero);
  p->End();
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  EXPECT_DOUBLE_EQ(Area(envelope.GetContours()), 17500);
}

// The union of many inputs takes each input's area under its own rule: a
// square passed twice is empty under even-odd, and squares turning either
// way add up where they overlap.
TEST(GeoMapperTest, UnionTakesEachInputUnderItsOwnRule) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  TPath* twice = stack.NewPath();
  stack.GetRoot().CreateElement(twice, &attribute, true);
  twice->MoveTo({0, 0});
  for (int round = 0; round < 2; ++round) {
    twice->LineTo({100, 0});
    twice->LineTo({100, 100});
    twice->LineTo({0, 100});
    twice->LineTo({0, 0});
  }
  twice->Close();
  twice->SetWindingRule(GeoMapper::kWindingEvenOdd);
  twice->End();
  TPath* clockwise = stack.NewPath();
  stack.GetRoot().CreateElement(clockwise, &attribute, true);
  Square(*clockwise, 200, 0, 300, 100, false);
  clockwise->SetWindingRule(GeoMapper::kWindingNonZero);
  clockwise->End();
  TPath* counter = stack.NewPath();
  stack.GetRoot().CreateElement(counter, &attribute, true);
  Square(*counter, 250, 0, 350, 100, true);
  counter->SetWindingRule(GeoMapper::kWindingEvenOdd);
  counter->End();
  GeoMapper::TGraph graph(stack);
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TEnvelope envelope(graph, all);
  EXPECT_DOUBLE_EQ(Area(envelope.GetContours()), 15000);
  EXPECT_EQ(envelope.GetContours().size(), 1u);
}

}  // namespace
