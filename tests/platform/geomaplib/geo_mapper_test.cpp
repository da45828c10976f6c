#include <geomaplib/geo_mapper.h>

#include <boost/polygon/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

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
  // The second input alone lies in two components (right of the first and in
  // its hole): two regions.
  ASSERT_EQ(overlay.GetRegionCount(), 4u);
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

// An offset's output comes resolved under the positive rule (its inside
// winds +1) or the negative rule (-1). Marked as resolved it must fill
// exactly what it fills unmarked: alone, beside a second input for every
// selection, and in the overlay.
TEST(GeoMapperTest, ResolvedPositiveAndNegativePathsFillAsUnresolvedOnes) {
  for (const int rule : {GeoMapper::kWindingPositive, GeoMapper::kWindingNegative}) {
    const bool positive = rule == GeoMapper::kWindingPositive;
    // Envelope areas for every selection, the ring alone and beside a
    // square, then the overlay's area.
    auto areas = [&](bool marked) {
      std::vector<double> out;
      for (const bool second : {false, true}) {
        TStack stack;
        GeoMapper::TNumericalAttribute a(0, false), b(1, false);
        TPath* pa = stack.NewPath();
        stack.GetRoot().CreateElement(pa, &a, true);
        // A ring: the outline turning one way, its hole the other.
        Square(*pa, 0, 0, 300, 300, positive);
        Square(*pa, 100, 100, 200, 200, !positive);
        if (marked) pa->MarkResolved();
        pa->SetWindingRule(rule);
        pa->End();
        if (second) {
          TPath* pb = stack.NewPath();
          stack.GetRoot().CreateElement(pb, &b, true);
          Square(*pb, 150, 150, 400, 400);
          pb->End();
        }
        GeoMapper::TGraph graph(stack);
        for (int mask = 0; mask < 16; ++mask) {
          MaskSelector selector(mask, &a);
          GeoMapper::TGraph::TEnvelope envelope(graph, selector);
          out.push_back(Area(envelope.GetContours()));
        }
        double covered = 0;
        for (std::size_t i = 0; i < graph.GetRegionCount(); ++i)
          covered += Area(graph.GetRegion(i).GetContours());
        out.push_back(covered);
      }
      return out;
    };
    const std::vector<double> unmarked = areas(false);
    EXPECT_DOUBLE_EQ(unmarked[1], 80000) << rule;  // the ring alone selected
    EXPECT_EQ(areas(true), unmarked) << rule;
  }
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

// ---- The overlay against Boost.Polygon's property merge called directly ----

using Ring = std::vector<ADT::TPoint>;

// One input of a scene: its contours under the even-odd rule (a ring: outer
// boundary and hole); the oracle inserts the contours after the first as
// holes.
struct SceneInput {
  std::vector<Ring> contours;
};

Ring SquareRing(double x0, double y0, double size) {
  return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

Ring CircleRing(double cx, double cy, double r) {
  Ring ring;
  for (int i = 0; i < 64; ++i) {
    const double a = 2 * 3.14159265358979 * i / 64;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

struct Scene {
  const char* name;
  std::vector<SceneInput> inputs;
};

std::vector<Scene> Scenes() {
  std::vector<Scene> scenes;
  scenes.push_back({"NestedSquares",
                    {{{SquareRing(0, 0, 300)}}, {{SquareRing(50, 50, 200)}},
                     {{SquareRing(100, 100, 100)}}}});
  // A ring (a square with a square hole) and a bar across it and its hole.
  scenes.push_back({"Ring",
                    {{{SquareRing(0, 0, 400), SquareRing(100, 100, 200)}},
                     {{{{-50, 180}, {450, 180}, {450, 220}, {-50, 220}}}}}});
  Scene circles{"TwentyCircles", {}};
  for (int i = 0; i < 20; ++i)
    circles.inputs.push_back({{CircleRing(37.0 * (i % 5), 41.0 * (i / 5) + 3.5 * i, 60)}});
  scenes.push_back(circles);
  return scenes;
}

class OverlayScenes : public ::testing::TestWithParam<Scene> {};

// Same number of regions (connected components) and the same area for every set
// of covering inputs.
TEST_P(OverlayScenes, RegionsMatchThePropertyMerge) {
  namespace bp = boost::polygon;
  const Scene& scene = GetParam();
  TStack stack;
  std::vector<GeoMapper::TNumericalAttribute> attributes;
  attributes.reserve(scene.inputs.size());
  bp::property_merge<int, int> oracle;
  for (std::size_t i = 0; i < scene.inputs.size(); ++i) {
    attributes.emplace_back(static_cast<long>(i), false);
    TPath* path = stack.NewPath();
    stack.GetRoot().CreateElement(path, &attributes.back(), true);
    for (std::size_t c = 0; c < scene.inputs[i].contours.size(); ++c) {
      const Ring& ring = scene.inputs[i].contours[c];
      std::vector<bp::point_data<int>> points;
      path->MoveTo(ring.front());
      for (std::size_t k = 0; k < ring.size(); ++k) {
        if (k > 0) path->LineTo(ring[k]);
        points.emplace_back(static_cast<int>(std::llround(ring[k].x * GeoMapper::kGridSteps)),
                            static_cast<int>(std::llround(ring[k].y * GeoMapper::kGridSteps)));
      }
      path->Close();
      bp::polygon_data<int> polygon;
      polygon.set(points.begin(), points.end());
      oracle.insert(polygon, static_cast<int>(i), c > 0);
    }
    path->End();
  }
  std::map<std::set<int>, bp::polygon_set_data<int>> merged;
  oracle.merge(merged);
  std::map<std::set<long>, double> expected;
  std::size_t expectedRegions = 0;
  for (auto& [covering, area] : merged) {
    std::vector<bp::polygon_with_holes_data<int>> components;
    area.get(components);
    expectedRegions += components.size();
    std::set<long> key(covering.begin(), covering.end());
    expected[key] += static_cast<double>(bp::area(area)) /
                     (GeoMapper::kGridSteps * GeoMapper::kGridSteps);
  }

  GeoMapper::TGraph graph(stack);
  std::map<std::set<long>, double> actual;
  for (std::size_t i = 0; i < graph.GetRegionCount(); ++i) {
    const auto& region = graph.GetRegion(i);
    std::set<long> key;
    for (const auto* a : region.GetFillHandle().GetAttributes())
      key.insert(static_cast<const GeoMapper::TNumericalAttribute*>(a)->GetValue());
    const double area = Area(region.GetContours());
    EXPECT_GT(area, 0);
    actual[key] += area;
  }
  EXPECT_EQ(graph.GetRegionCount(), expectedRegions);
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [key, area] : expected) EXPECT_NEAR(actual[key], area, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Scenes, OverlayScenes, ::testing::ValuesIn(Scenes()),
                         [](const auto& info) { return std::string(info.param.name); });

// A ring's hole is a hole: inserted plainly it would count as covered.
TEST(GeoMapperTest, ARingsHoleIsNotCovered) {
  TStack stack;
  GeoMapper::TNumericalAttribute ring(0, false), other(1, false), third(2, false);
  TPath* p = stack.NewPath();
  stack.GetRoot().CreateElement(p, &ring, true);
  Square(*p, 0, 0, 1000, 1000);
  Square(*p, 250, 250, 750, 750);
  p->End();
  for (auto* a : {&other, &third}) {  // two more inputs: the full overlay
    TPath* q = stack.NewPath();
    stack.GetRoot().CreateElement(q, a, true);
    Square(*q, 2000, 0, 2100, 100);
    q->End();
  }
  GeoMapper::TGraph graph(stack);
  double covered = 0;
  for (std::size_t i = 0; i < graph.GetRegionCount(); ++i) {
    const auto& region = graph.GetRegion(i);
    if (region.GetFillHandle().AttributeAtIndex(0) == &ring) covered += Area(region.GetContours());
  }
  EXPECT_DOUBLE_EQ(covered, 750000);
}

// Curves are flattened before the overlay: a quarter disc of cubic arcs has
// nearly the disc's area, not its control polygon's (about 7,975).
TEST(GeoMapperTest, CurvesAreFlattened) {
  TStack stack;
  GeoMapper::TOpaqueElementAttribute attribute;
  TPath* p = stack.NewPath();
  stack.GetRoot().CreateElement(p, &attribute, true);
  const double k = 0.5522847498 * 100;
  p->MoveTo({0, 0});
  p->LineTo({100, 0});
  p->CurveTo({100, k}, {k, 100}, {0, 100});
  p->Close();
  p->End();
  GeoMapper::TGraph graph(stack);
  ASSERT_EQ(graph.GetRegionCount(), 1u);
  EXPECT_NEAR(Area(graph.GetRegion(0).GetContours()), 3.14159265 * 100 * 100 / 4, 15);
}

// The graphics components over a region: covering elements with their
// groups (kept with their attributes), and the soft mask of each element
// present with the mask content covering the region, in stacking order.
TEST(GeoMapperTest, GraphicsComponentsInStackingOrder) {
  TStack stack;
  GeoMapper::TNumericalAttribute a(0, false), b(1, false), c(2, false), d(3, false);
  GeoMapper::TGroupAttribute group;
  GeoMapper::TSoftMaskAttribute softMask;
  auto add = [&](GeoMapper::Input::TGroup& into, const GeoMapper::TElementAttribute* attribute,
                 double x0, double y0, double x1, double y1) {
    TPath* path = stack.NewPath();
    Square(*path, x0, y0, x1, y1);
    path->End();
    return into.CreateElement(path, attribute, true);
  };
  add(stack.GetRoot(), &a, 0, 0, 100, 100);
  GeoMapper::Input::TGroup* g = stack.GetRoot().NewGroup(&group, true);
  GeoMapper::Input::TElement* masked = add(*g, &b, 50, 50, 150, 150);
  add(*masked->NewSoftMask(&softMask), &c, 0, 0, 60, 60);
  add(stack.GetRoot(), &d, 120, 120, 200, 200);
  GeoMapper::TGraph graph(stack);

  // Describes the components of the region holding the point.
  auto describe = [&](double x, double y) {
    for (std::size_t i = 0; i < graph.GetRegionCount(); ++i) {
      const auto& region = graph.GetRegion(i);
      bool inside = false;
      for (const auto& ring : region.GetContours())
        for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++)
          if ((ring[k].y > y) != (ring[j].y > y) &&
              x < (ring[j].x - ring[k].x) * (y - ring[k].y) / (ring[j].y - ring[k].y) + ring[k].x)
            inside = !inside;
      if (!inside) continue;
      std::function<std::string(const GeoMapper::TGraphicsComponent&)> text =
          [&](const GeoMapper::TGraphicsComponent& component) {
            std::string out;
            if (component.GetKind() == GeoMapper::TGraphicsComponent::kElement)
              out = std::to_string(
                  static_cast<const GeoMapper::TNumericalAttribute*>(component.GetAttribute())
                      ->GetValue());
            else if (component.GetKind() == GeoMapper::TGraphicsComponent::kGroup)
              out = component.GetAttribute() == &group ? "G" : "?";
            else
              out = component.GetAttribute() == &softMask ? "M" : "?";
            for (const auto* mask : component.GetMaskComponents()) out += "/" + text(*mask);
            GeoMapper::TFill::TGraphicsComponentIterator children(component);
            std::string inner;
            while (const auto* child = children.Next()) inner += (inner.empty() ? "" : " ") + text(*child);
            if (component.GetKind() != GeoMapper::TGraphicsComponent::kElement) out += "{" + inner + "}";
            return out;
          };
      std::string out;
      GeoMapper::TFill::TGraphicsComponentIterator top(region.GetFillHandle());
      while (const auto* component = top.Next()) out += (out.empty() ? "" : " ") + text(*component);
      out += " |";
      for (const auto* attribute : region.GetFillHandle().GetAttributes())
        out += " " + std::to_string(static_cast<const GeoMapper::TNumericalAttribute*>(attribute)->GetValue());
      return out;
    }
    return std::string("none");
  };
  EXPECT_EQ(describe(55, 55), "0 G{1/M{2}} | 0 1");
  EXPECT_EQ(describe(80, 80), "0 G{1/M{}} | 0 1");
  EXPECT_EQ(describe(130, 130), "G{1/M{}} 3 | 1 3");
  EXPECT_EQ(describe(10, 10), "0 | 0");  // the mask's content without its owner
  EXPECT_EQ(describe(170, 170), "3 | 3");
  GeoMapper::TNonEmptyFillSelector all;
  GeoMapper::TGraph::TRegionIterator regions(graph, false, &all);
  std::size_t count = 0;
  while (regions.Next()) ++count;
  EXPECT_EQ(count, graph.GetRegionCount());
}

// Picks the regions one attribute covers alone, saying so or not: the
// envelope's difference without regions must bound what the regions give.
class AloneSelector : public GeoMapper::TFillSelector {
 public:
  AloneSelector(const GeoMapper::TElementAttribute* attribute, bool hint)
      : mAttribute(attribute), mHint(hint) {}
  bool SelectFill(const GeoMapper::TFill& fill) const override {
    return fill.AttributeCount() == 1 && fill.AttributeAtIndex(0) == mAttribute;
  }
  const GeoMapper::TElementAttribute* SelectsAlone() const override {
    return mHint ? mAttribute : nullptr;
  }

 private:
  const GeoMapper::TElementAttribute* mAttribute;
  bool mHint;
};

TEST(GeoMapperTest, OneInputAloneIsADifferenceOfTheInputs) {
  TStack stack;
  GeoMapper::TNumericalAttribute a(0, false), b(1, false), c(2, false);
  // a: a ring; b: a bar across it; c twice: two squares carrying one
  // attribute, overlapping (covered by c twice is not c alone).
  auto add = [&](const GeoMapper::TElementAttribute* attribute, auto draw) {
    TPath* p = stack.NewPath();
    stack.GetRoot().CreateElement(p, attribute, true);
    draw(*p);
    p->End();
  };
  add(&a, [](TPath& p) {
    Square(p, 0, 0, 400, 400);
    Square(p, 100, 100, 300, 300);
  });
  add(&b, [](TPath& p) { Square(p, -50, 180, 450, 220); });
  add(&c, [](TPath& p) { Square(p, 350, 350, 500, 500); });
  add(&c, [](TPath& p) { Square(p, 450, 450, 600, 600); });
  for (const GeoMapper::TElementAttribute* attribute :
       std::vector<const GeoMapper::TElementAttribute*>{&a, &b, &c}) {
    double areas[2];
    for (const bool hint : {false, true}) {
      GeoMapper::TGraph graph(stack);
      AloneSelector selector(attribute, hint);
      GeoMapper::TGraph::TEnvelope envelope(graph, selector);
      areas[hint] = Area(envelope.GetContours());
    }
    EXPECT_GT(areas[0], 0);
    EXPECT_DOUBLE_EQ(areas[1], areas[0]);
  }
}

}  // namespace
