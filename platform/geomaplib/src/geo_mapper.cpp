#include <geomaplib/geo_mapper.h>

#include "clipper_convert_p.h"

#include <curvefit/curve_approx.h>

#include <boost/polygon/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace GeoMapper {

using ClipperLib::cInt;
using ClipperLib::Paths;

TAttributeBase::~TAttributeBase() = default;
TProgressInterface::~TProgressInterface() = default;
TFillSelector::~TFillSelector() = default;

namespace Input {

void TPath::Check() const {
  if (mEnded) throw std::logic_error("GeoMapper: input to a path that has ended");
}

void TPath::MoveTo(const ADT::TPoint& p) {
  Check();
  if (mInContour) Close();
  mContours.push_back({{p}, false});
  mInContour = true;
}

void TPath::LineTo(const ADT::TPoint& p) {
  Check();
  if (!mInContour) {
    MoveTo(p);
    return;
  }
  mContours.back().points.push_back(p);
}

void TPath::CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) {
  Check();
  if (!mInContour) {
    MoveTo(p);
    return;
  }
  std::vector<ADT::TPoint>& points = mContours.back().points;
  const ADT::TPoint start = points.back();
  CurveApprox::FlattenCubic(start, c1, c2, p, kFlatness, points);
}

void TPath::Close() {
  Check();
  if (!mInContour) return;
  mContours.back().closed = true;
  mInContour = false;
}

void TPath::OpenEnd() {
  Check();
  mInContour = false;
}

void TPath::End() {
  if (mEnded) return;
  if (mEndHandler) {
    std::function<void()> handler = std::move(mEndHandler);
    mEndHandler = nullptr;
    handler();
  }
  if (mInContour) Close();
  mEnded = true;
}

TGraphicsObject::~TGraphicsObject() = default;

TGroup* TGraphicsObject::NewSoftMask(const TSoftMaskAttribute* attribute) {
  mSoftMask = mStack.MakeGroup(nullptr);
  mSoftMaskAttribute = attribute;
  return mSoftMask;
}

TElement* TGroup::CreateElement(TPath* path, const TElementAttribute* attribute, bool atTop) {
  if (!path) throw std::invalid_argument("GeoMapper: null path");
  TElement* element = mStack.MakeElement(path, attribute);
  Element e{path, nullptr, attribute, element};
  if (atTop)
    mElements.push_back(e);
  else
    mElements.insert(mElements.begin(), e);
  return element;
}

TGroup* TGroup::NewGroup(const TAttributeBase* attribute, bool atTop) {
  TGroup* group = mStack.MakeGroup(attribute);
  Element e{nullptr, group, attribute, group};
  if (atTop)
    mElements.push_back(e);
  else
    mElements.insert(mElements.begin(), e);
  return group;
}

TStack::TStack() : mRoot(new TGroup(*this, nullptr)) {}
TStack::~TStack() = default;

TPath* TStack::NewPath() {
  mPaths.push_back(std::unique_ptr<TPath>(new TPath()));
  return mPaths.back().get();
}

TGroup* TStack::MakeGroup(const TAttributeBase* attribute) {
  mGroups.push_back(std::unique_ptr<TGroup>(new TGroup(*this, attribute)));
  return mGroups.back().get();
}

TElement* TStack::MakeElement(TPath* path, const TElementAttribute* attribute) {
  mElements.push_back(std::unique_ptr<TElement>(new TElement(*this, path, attribute)));
  return mElements.back().get();
}

}  // namespace Input

namespace {

struct Element {
  const Input::TPath* path;
  const TElementAttribute* attribute;
  int node;
};

// A node of the input tree: an element, a group or a soft mask. Soft-mask
// nodes hang off the element or group they mask (their owner); their
// content has the soft-mask node as parent. Nodes are numbered depth first,
// bottom of the stack first, an owner before its mask.
struct Node {
  TGraphicsComponent::Kind kind;
  const TAttributeBase* attribute;
  const Input::TPath* path;
  int parent;  // the enclosing group or soft mask, -1 at the root
  int mask;    // the soft mask on this element or group, -1 without
  bool inMask;
};

void Collect(const Input::TGroup& group, int parent, bool inMask, std::vector<Node>& nodes,
             std::vector<Element>& out) {
  for (const auto& e : group.GetElements()) {
    const int id = static_cast<int>(nodes.size());
    if (e.path) {
      nodes.push_back({TGraphicsComponent::kElement, e.attribute, e.path, parent, -1, inMask});
      out.push_back({e.path, static_cast<const TElementAttribute*>(e.attribute), id});
    } else if (e.group) {
      nodes.push_back({TGraphicsComponent::kGroup, e.attribute, nullptr, parent, -1, inMask});
      Collect(*e.group, id, inMask, nodes, out);
    } else {
      continue;
    }
    if (e.object && e.object->GetSoftMask()) {
      const int mask = static_cast<int>(nodes.size());
      nodes.push_back({TGraphicsComponent::kSoftMask, e.object->GetSoftMaskAttribute(), nullptr,
                       -1, -1, true});
      nodes[id].mask = mask;
      Collect(*e.object->GetSoftMask(), mask, true, nodes, out);
    }
  }
}

ClipperLib::PolyFillType FillTypeOf(int rule) {
  switch (rule) {
    case kWindingNonZero:
      return ClipperLib::pftNonZero;
    case kWindingPositive:
    case kWindingUniversePositive:
      return ClipperLib::pftPositive;
    case kWindingNegative:
    case kWindingUniverseNegative:
      return ClipperLib::pftNegative;
    default:
      return ClipperLib::pftEvenOdd;
  }
}

// The closed contours of a path on the grid; open ones and contours of
// fewer than three points carry no area.
Paths ContoursOf(const Input::TPath& path) {
  Paths out;
  out.reserve(path.GetContours().size());
  for (const auto& c : path.GetContours()) {
    if (!c.closed || c.points.size() < 3) continue;
    out.push_back(detail::ToClipper(c.points));
  }
  return out;
}

// True when the ring is a convex polygon passed once (repeated and collinear
// points aside): under the even-odd and non-zero rules it fills exactly its
// inside, with nothing to resolve. Rings far out on the grid are left to
// Clipper, so that the turns are computed exactly in 64 bits.
bool IsConvex(const ClipperLib::Path& ring) {
  constexpr cInt kLimit = cInt{1} << 30;
  const std::size_t n = ring.size();
  if (n < 3) return false;
  auto edge = [&](std::size_t i) {
    const ClipperLib::IntPoint& p = ring[i % n];
    const ClipperLib::IntPoint& q = ring[(i + 1) % n];
    return ClipperLib::IntPoint(q.X - p.X, q.Y - p.Y);
  };
  std::size_t first = 0;
  for (; first < n; ++first) {
    const ClipperLib::IntPoint& p = ring[first];
    if (p.X <= -kLimit || p.X >= kLimit || p.Y <= -kLimit || p.Y >= kLimit) return false;
  }
  first = 0;
  while (first < n && edge(first) == ClipperLib::IntPoint(0, 0)) ++first;
  if (first == n) return false;
  ClipperLib::IntPoint previous = edge(first);
  int turn = 0;
  int xSign = previous.X > 0 ? 1 : (previous.X < 0 ? -1 : 0);
  int xChanges = 0;
  for (std::size_t i = first + 1; i <= first + n; ++i) {
    const ClipperLib::IntPoint e = edge(i);
    if (e.X == 0 && e.Y == 0) continue;
    const cInt cross = previous.X * e.Y - previous.Y * e.X;
    if (cross == 0) {
      // Straight on is fine, turning back is a spike.
      if (previous.X * e.X + previous.Y * e.Y < 0) return false;
    } else {
      const int sign = cross > 0 ? 1 : -1;
      if (turn != 0 && sign != turn) return false;
      turn = sign;
    }
    const int s = e.X > 0 ? 1 : (e.X < 0 ? -1 : 0);
    if (s != 0) {
      if (xSign != 0 && s != xSign) ++xChanges;
      xSign = s;
    }
    previous = e;
  }
  // Turning one way throughout, the direction goes round once exactly when
  // its horizontal part changes sign twice.
  return turn != 0 && xChanges <= 2;
}

// One Clipper operation on two inputs, each filled under its own rule.
void Execute(ClipperLib::ClipType op, const Paths& subject, ClipperLib::PolyFillType subjectRule,
             const Paths& clip, ClipperLib::PolyFillType clipRule, Paths& out) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  clipper.Execute(op, out, subjectRule, clipRule);
}

// Splits a ring that passes a vertex twice into the loops between the
// visits; each loop keeps its turning sense.
void SplitAtTouchingVertices(ClipperLib::Path& ring, Paths& out) {
  // Most rings pass each vertex once: a sorted copy finds that without a
  // map entry per vertex.
  std::vector<ClipperLib::IntPoint> sorted(ring.begin(), ring.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
    if (ring.size() >= 3) out.push_back(std::move(ring));
    return;
  }
  ClipperLib::Path stack;
  std::map<std::pair<ClipperLib::cInt, ClipperLib::cInt>, std::size_t> seen;
  stack.reserve(ring.size());
  for (const auto& p : ring) {
    const auto key = std::make_pair(p.X, p.Y);
    const auto it = seen.find(key);
    if (it != seen.end()) {
      const std::size_t start = it->second;
      ClipperLib::Path loop(stack.begin() + static_cast<std::ptrdiff_t>(start), stack.end());
      for (std::size_t i = start + 1; i < stack.size(); ++i) seen.erase({stack[i].X, stack[i].Y});
      stack.resize(start + 1);
      if (loop.size() >= 3) out.push_back(std::move(loop));
      continue;
    }
    seen.emplace(key, stack.size());
    stack.push_back(p);
  }
  if (stack.size() >= 3) out.push_back(std::move(stack));
}

}  // namespace

struct TGraphImpl {
  struct Input {
    Paths contours;  // the closed contours, filled under `rule`
    ClipperLib::PolyFillType rule;
    const TElementAttribute* attribute;
    int node;
    Paths fill;  // the area under the rule as disjoint polygons, made on demand
    bool filled = false;
    bool resolved = false;  // the contours are that area already
    bool convex = false;    // a single convex contour, turned as Clipper's output
  };
  std::vector<Input> inputs;
  std::vector<Node> nodes;

  // The area an input fills, as disjoint non-zero polygons.
  const Paths& Fill(Input& input) {
    if (input.resolved || input.convex) return input.contours;
    if (!input.filled) {
      input.filled = true;
      if (input.contours.size() == 1 &&
          (input.rule == ClipperLib::pftEvenOdd || input.rule == ClipperLib::pftNonZero) &&
          IsConvex(input.contours.front())) {
        // Its own fill once it turns as Clipper's output does, so that fills
        // add up; turned round, it still fills the same under its rule.
        if (!ClipperLib::Orientation(input.contours.front()))
          ClipperLib::ReversePath(input.contours.front());
        input.convex = true;
        return input.contours;
      }
      Execute(ClipperLib::ctUnion, input.contours, input.rule, {}, input.rule, input.fill);
    }
    return input.fill;
  }

  // The one input a selector picks alone (see TFillSelector::SelectsAlone),
  // or null: also when several inputs carry that attribute or some input
  // lies inside a soft mask.
  const Input* AloneInput(const TFillSelector& selector, bool universe) {
    const TElementAttribute* attribute = selector.SelectsAlone();
    if (!attribute || universe) return nullptr;
    const Input* found = nullptr;
    for (const Input& input : inputs) {
      if (nodes[static_cast<std::size_t>(input.node)].inMask) return nullptr;
      if (input.attribute != attribute) continue;
      if (found) return nullptr;
      found = &input;
    }
    return found;
  }

  // The graphics components over a region covered by the fill's inputs:
  // every covering element with the groups around it, and the soft mask of
  // every element or group present with the mask content covering the
  // region. Mask content whose owner is absent is left out.
  void MakeComponents(const TFill& fill) const {
    std::vector<int> marked;
    std::map<int, bool> seen;
    for (const int input : fill.mInputs) {
      const int n = inputs[static_cast<std::size_t>(input)].node;
      if (!seen.emplace(n, true).second) continue;
      marked.push_back(n);
      for (int p = nodes[static_cast<std::size_t>(n)].parent; p != -1 && seen.emplace(p, true).second;
           p = nodes[static_cast<std::size_t>(p)].kind == TGraphicsComponent::kSoftMask
                   ? -1
                   : nodes[static_cast<std::size_t>(p)].parent)
        marked.push_back(p);
    }
    std::sort(marked.begin(), marked.end());
    std::map<int, TGraphicsComponent*> made;
    auto make = [&](const Node& node) {
      fill.mOwned.push_back(std::make_unique<TGraphicsComponent>());
      TGraphicsComponent* c = fill.mOwned.back().get();
      c->mKind = node.kind;
      c->mAttribute = node.attribute;
      c->mPath = node.path;
      return c;
    };
    for (const int id : marked) {
      const Node& node = nodes[static_cast<std::size_t>(id)];
      if (node.kind == TGraphicsComponent::kSoftMask) continue;  // made with its owner
      TGraphicsComponent* c = nullptr;
      if (node.parent == -1) {
        c = make(node);
        fill.mComponents.push_back(c);
      } else {
        const auto parent = made.find(node.parent);
        if (parent == made.end()) continue;  // inside the mask of an absent owner
        c = make(node);
        parent->second->mChildren.push_back(c);
      }
      made[id] = c;
      if (node.mask != -1) {
        TGraphicsComponent* mask = make(nodes[static_cast<std::size_t>(node.mask)]);
        c->mMasks.push_back(mask);
        made[node.mask] = mask;
      }
    }
  }
};

TFill::TGraphicsComponentIterator::TGraphicsComponentIterator(const TFill& fill)
    : mList(&fill.GetComponents()) {}

TFill::TGraphicsComponentIterator::TGraphicsComponentIterator(const TGraphicsComponent& parent)
    : mList(&parent.GetChildren()) {}

const TGraphicsComponent* TFill::TGraphicsComponentIterator::Next() {
  return mNext < mList->size() ? (*mList)[mNext++] : nullptr;
}

const std::vector<const TGraphicsComponent*>& TFill::GetComponents() const {
  if (!mComponentsMade) {
    mComponentsMade = true;
    if (mGraph) mGraph->MakeComponents(*this);
  }
  return mComponents;
}

TGraph::TGraph(const Input::TStack& stack) : mImpl(std::make_unique<TGraphImpl>()) {
  Build(stack, nullptr);
}

TGraph::TGraph(const Input::TStack& stack, const TOptions& options)
    : mImpl(std::make_unique<TGraphImpl>()) {
  Build(stack, options.GetProgress());
}

TGraph::~TGraph() = default;

void TGraph::DoUserIntersections(const CurveApprox::TIntersectionEngine& /*engine*/) {}

void TGraph::Build(const Input::TStack& stack, TProgressInterface* progress) {
  std::vector<Element> elements;
  Collect(stack.GetRoot(), -1, false, mImpl->nodes, elements);
  if (progress) progress->Init(static_cast<int>(elements.size()));
  mImpl->inputs.reserve(elements.size());
  for (const Element& e : elements) {
    Paths contours = ContoursOf(*e.path);
    if (progress) progress->Tick();
    if (contours.empty()) continue;
    ClipperLib::PolyFillType rule = FillTypeOf(e.path->mWindingRule);
    const bool resolved = e.path->IsResolved();
    if (resolved && rule == ClipperLib::pftNegative) {
      // Outlines winding -1 turned round wind as the mapper's output does.
      for (auto& contour : contours) ClipperLib::ReversePath(contour);
    }
    // Resolved contours wind +1 inside and 0 outside: every rule but
    // even-odd fills them alike.
    if (resolved && rule != ClipperLib::pftEvenOdd) rule = ClipperLib::pftNonZero;
    mImpl->inputs.push_back(
        {std::move(contours), rule, e.attribute, e.node, {}, false, resolved, false});
  }
  if (progress) progress->End();
}

std::size_t TGraph::GetRegionCount() const {
  EnsureRegions();
  return mRegions.size();
}

const TGraph::TRegion& TGraph::GetRegion(std::size_t i) const {
  EnsureRegions();
  return mRegions.at(i);
}

const TGraph::TRegion* TGraph::TRegionIterator::Next() {
  while (mNext < mGraph.GetRegionCount()) {
    const TRegion& region = mGraph.GetRegion(mNext++);
    if (!mSelector || mSelector->SelectFill(region.GetFillHandle())) return &region;
  }
  return nullptr;
}

TGraph::TRegionIterator::TRegionIterator(const TGraph& graph, bool /*reserved*/,
                                         const TFillSelector* selector)
    : mGraph(graph), mSelector(selector) {}

// The overlay in one sweep: every input's area (resolved under its own rule,
// so that all of them turn alike) goes into Boost.Polygon's property merge
// with its index as property, holes as holes. The merge gives for every set
// of inputs the area they cover together; each connected component of it is a
// region. The sweep runs on 32-bit coordinates: the grid is coarsened by
// powers of two only where the input comes near that range.
void TGraph::EnsureRegions() const {
  if (mRegionsMade) return;
  mRegionsMade = true;
  namespace bp = boost::polygon;
  auto& inputs = mImpl->inputs;
  std::vector<const Paths*> fills(inputs.size());
  cInt largest = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    fills[i] = &mImpl->Fill(inputs[i]);
    for (const auto& path : *fills[i])
      for (const auto& p : path) largest = std::max({largest, p.X < 0 ? -p.X : p.X, p.Y < 0 ? -p.Y : p.Y});
  }
  int shift = 0;
  while ((largest >> shift) > (cInt{1} << 29)) ++shift;
  const cInt half = shift > 0 ? cInt{1} << (shift - 1) : 0;
  auto down = [&](cInt v) { return static_cast<int>((v + half) >> shift); };

  // Sets of inputs as sorted vectors: cheaper to build than std::set.
  bp::property_merge<int, int, std::vector<int>> merge;
  std::vector<bp::point_data<int>> points;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const auto& path : *fills[i]) {
      if (path.size() < 3) continue;
      points.clear();
      for (const auto& p : path) points.emplace_back(down(p.X), down(p.Y));
      bp::polygon_data<int> polygon;
      polygon.set(points.begin(), points.end());
      merge.insert(polygon, static_cast<int>(i), !ClipperLib::Orientation(path));
    }
  }
  struct KeyHash {
    std::size_t operator()(const std::vector<int>& key) const noexcept {
      std::size_t h = key.size();
      for (const int v : key) h = h * 1000003u ^ static_cast<std::size_t>(v);
      return h;
    }
  };
  std::unordered_map<std::vector<int>, bp::polygon_set_data<int>, KeyHash> merged;
  merge.merge(merged);

  // A ring of the grid back in the caller's units, outer boundaries turning
  // counter-clockwise and holes clockwise.
  const double unit = static_cast<double>(cInt{1} << shift) / kGridSteps;
  auto toContour = [&](auto begin, auto end, bool outer) {
    TContour contour;
    for (auto it = begin; it != end; ++it)
      contour.push_back({it->x() * unit, it->y() * unit});
    if ((SignedArea(contour) > 0) != outer) std::reverse(contour.begin(), contour.end());
    return contour;
  };
  // Regions in the order of their sets of inputs.
  std::vector<std::pair<const std::vector<int>*, bp::polygon_set_data<int>*>> sets;
  sets.reserve(merged.size());
  for (auto& [covering, area] : merged) sets.emplace_back(&covering, &area);
  std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<bp::polygon_with_holes_data<int>> components;
  for (auto& [coveringPointer, areaPointer] : sets) {
    const std::vector<int>& covering = *coveringPointer;
    bp::polygon_set_data<int>& area = *areaPointer;
    if (covering.empty()) continue;
    components.clear();
    area.get(components);
    std::vector<int> covered(covering.begin(), covering.end());
    std::sort(covered.begin(), covered.end());
    std::vector<const TElementAttribute*> attributes;
    for (const int i : covered) {
      const auto& input = inputs[static_cast<std::size_t>(i)];
      if (!mImpl->nodes[static_cast<std::size_t>(input.node)].inMask)
        attributes.push_back(input.attribute);
    }
    for (const auto& component : components) {
      TRegion region;
      region.mFill.mAttributes = attributes;
      region.mFill.mInputs = covered;
      region.mFill.mGraph = mImpl.get();
      region.mContours.push_back(toContour(component.begin(), component.end(), true));
      for (auto hole = component.begin_holes(); hole != component.end_holes(); ++hole)
        region.mContours.push_back(toContour(hole->begin(), hole->end(), false));
      mRegions.push_back(std::move(region));
    }
  }
}

namespace {

// Which of the at most three regions of one or two inputs the selection
// takes: only the first input, both, only the second.
struct Picked {
  bool onlyA = false, both = false, onlyB = false;
};

}  // namespace

TGraph::TEnvelope::TEnvelope(const TGraph& graph, const TFillSelector& selector) {
  const_cast<TFillSelector&>(selector).BeginSelection();
  TFill outside;
  mUniverse = selector.SelectFill(outside);
  auto& inputs = graph.mImpl->inputs;
  ClipperLib::Clipper clipper;
  ClipperLib::ClipType op = ClipperLib::ctUnion;
  ClipperLib::PolyFillType subjectRule = ClipperLib::pftNonZero;
  ClipperLib::PolyFillType clipRule = ClipperLib::pftNonZero;
  bool any = false;
  const TGraphImpl::Input* alreadyResolved = nullptr;  // taken without an operation
  if (!inputs.empty() && inputs.size() <= 2) {
    // One or two inputs: the selected regions are one Clipper operation on
    // the inputs' contours, without an overlay. The selector is asked about
    // the fills those regions would have.
    auto picks = [&](std::vector<const TElementAttribute*> attributes) {
      TFill fill;
      fill.mAttributes = std::move(attributes);
      // A universe envelope is bounded by the regions it leaves out.
      return selector.SelectFill(fill) != mUniverse;
    };
    Picked p;
    p.onlyA = picks({inputs[0].attribute});
    if (inputs.size() == 2) {
      p.both = picks({inputs[0].attribute, inputs[1].attribute});
      p.onlyB = picks({inputs[1].attribute});
    }
    const TGraphImpl::Input* subject = nullptr;
    const TGraphImpl::Input* clip = nullptr;
    const TGraphImpl::Input& a = inputs[0];
    const TGraphImpl::Input* b = inputs.size() == 2 ? &inputs[1] : nullptr;
    if (p.onlyA && p.both && p.onlyB) {
      subject = &a, clip = b, op = ClipperLib::ctUnion;
    } else if (p.onlyA && p.onlyB) {
      subject = &a, clip = b, op = ClipperLib::ctXor;
    } else if (p.both && !p.onlyA && !p.onlyB) {
      subject = &a, clip = b, op = ClipperLib::ctIntersection;
    } else if (p.onlyA && p.both) {
      subject = &a;  // the first input as it is
    } else if (p.onlyB && p.both) {
      subject = b;
    } else if (p.onlyA) {
      subject = &a, clip = b, op = ClipperLib::ctDifference;
    } else if (p.onlyB) {
      subject = b, clip = &a, op = ClipperLib::ctDifference;
    }
    if (subject && !clip && subject->resolved) {
      any = true;
      alreadyResolved = subject;
    } else if (subject) {
      any = true;
      clipper.AddPaths(subject->contours, ClipperLib::ptSubject, true);
      subjectRule = clipRule = subject->rule;
      if (clip) {
        clipper.AddPaths(clip->contours, ClipperLib::ptClip, true);
        clipRule = clip->rule;
      }
    }
  } else if (const TGraphImpl::Input* alone = graph.mImpl->AloneInput(selector, mUniverse)) {
    // One input where no other lies: a single difference, without regions.
    any = true;
    op = ClipperLib::ctDifference;
    clipper.AddPaths(alone->contours, ClipperLib::ptSubject, true);
    subjectRule = alone->rule;
    for (auto& input : inputs)
      if (&input != alone) clipper.AddPaths(graph.mImpl->Fill(input), ClipperLib::ptClip, true);
  } else if (selector.SelectsAnyCoverage()) {
    for (auto& input : inputs) {
      const Paths& fill = graph.mImpl->Fill(input);
      any = any || !fill.empty();
      clipper.AddPaths(fill, ClipperLib::ptSubject, true);
    }
  } else {
    graph.EnsureRegions();
    for (const TRegion& region : graph.mRegions) {
      if (selector.SelectFill(region.GetFillHandle()) == mUniverse) continue;
      // The grid points come back exactly.
      for (const TContour& contour : region.GetContours()) {
        clipper.AddPath(detail::ToClipper(contour), ClipperLib::ptSubject, true);
        any = true;
      }
    }
  }
  const_cast<TFillSelector&>(selector).EndSelection();
  if (!any) return;
  Paths merged;
  if (alreadyResolved) {
    merged = alreadyResolved->contours;
  } else {
    ClipperLib::PolyTree tree;
    clipper.Execute(op, tree, subjectRule, clipRule);
    ClipperLib::PolyTreeToPaths(tree, merged);
  }
  Paths rings;
  rings.reserve(merged.size());
  // Pieces that touch at a point stay separate contours. (Clipper's
  // strictly simple mode does the same but costs many times the union.)
  for (auto& whole : merged) SplitAtTouchingVertices(whole, rings);
  mContours.reserve(rings.size());
  for (auto& ring : rings) {
    if (mUniverse) ClipperLib::ReversePath(ring);
    mContours.push_back(detail::FromClipper(ring));
  }
}

TGraph::TEnvelope::~TEnvelope() = default;

void TGraph::TEnvelope::Output(ADT::TContourEngine& engine, bool reversed) const {
  OutputContours(mContours, engine, reversed);
}

const TFill* TFillIterator::Next() {
  // GetRegionCount makes the regions on first use.
  if (mNext >= mGraph.GetRegionCount()) return nullptr;
  return &mGraph.GetRegion(mNext++).GetFillHandle();
}

void OutputContours(const std::vector<TContour>& contours, ADT::TContourEngine& engine,
                    bool reversed) {
  for (const TContour& c : contours) {
    if (c.empty()) continue;
    if (!reversed) {
      engine.MoveTo(c.front());
      for (std::size_t i = 1; i < c.size(); ++i) engine.LineTo(c[i]);
    } else {
      engine.MoveTo(c.back());
      for (std::size_t i = c.size() - 1; i-- > 0;) engine.LineTo(c[i]);
    }
    engine.Close();
  }
}

double SignedArea(const TContour& ring) {
  double a = 0.0;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const auto& p = ring[i];
    const auto& q = ring[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2.0;
}

}  // namespace GeoMapper
