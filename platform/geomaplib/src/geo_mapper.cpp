#include <geomaplib/geo_mapper.h>

#include "clipper_convert_p.h"

#include <algorithm>
#include <cmath>
#include <map>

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
  LineTo(c1);
  LineTo(c2);
  LineTo(p);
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
  if (mInContour) Close();
  mEnded = true;
}

void TGroup::CreateElement(TPath* path, const TElementAttribute* attribute, bool atTop) {
  if (!path) throw std::invalid_argument("GeoMapper: null path");
  Element e{path, nullptr, attribute};
  if (atTop)
    mElements.push_back(e);
  else
    mElements.insert(mElements.begin(), e);
}

TGroup* TGroup::NewGroup(const TAttributeBase* attribute, bool atTop) {
  TGroup* group = mStack.MakeGroup();
  Element e{nullptr, group, attribute};
  if (atTop)
    mElements.push_back(e);
  else
    mElements.insert(mElements.begin(), e);
  return group;
}

TStack::TStack() : mRoot(new TGroup(*this)) {}
TStack::~TStack() = default;

TPath* TStack::NewPath() {
  mPaths.push_back(std::unique_ptr<TPath>(new TPath()));
  return mPaths.back().get();
}

TGroup* TStack::MakeGroup() {
  mGroups.push_back(std::unique_ptr<TGroup>(new TGroup(*this)));
  return mGroups.back().get();
}

}  // namespace Input

namespace {

struct Element {
  const Input::TPath* path;
  const TElementAttribute* attribute;
};

void Collect(const Input::TGroup& group, std::vector<Element>& out) {
  for (const auto& e : group.GetElements()) {
    if (e.path)
      out.push_back({e.path, static_cast<const TElementAttribute*>(e.attribute)});
    else if (e.group)
      Collect(*e.group, out);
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

Paths Boolean(ClipperLib::ClipType op, const Paths& a, const Paths& b) {
  Paths out;
  Execute(op, a, ClipperLib::pftNonZero, b, ClipperLib::pftNonZero, out);
  return out;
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
    Paths fill;  // the area under the rule as disjoint polygons, made on demand
    bool filled = false;
    bool resolved = false;  // the contours are that area already
    bool convex = false;    // a single convex contour, turned as Clipper's output
  };
  std::vector<Input> inputs;
  struct Region {
    Paths paths;
    ClipperLib::IntRect box{};
    std::vector<const TElementAttribute*> attributes;
  };
  std::vector<Region> regions;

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
};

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
  Collect(stack.GetRoot(), elements);
  if (progress) progress->Init(static_cast<int>(elements.size()));
  mImpl->inputs.reserve(elements.size());
  for (const Element& e : elements) {
    Paths contours = ContoursOf(*e.path);
    if (progress) progress->Tick();
    if (contours.empty()) continue;
    const ClipperLib::PolyFillType rule = FillTypeOf(e.path->mWindingRule);
    const bool resolved =
        e.path->IsResolved() && (rule == ClipperLib::pftEvenOdd || rule == ClipperLib::pftNonZero);
    mImpl->inputs.push_back({std::move(contours), rule, e.attribute, {}, false, resolved, false});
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

// The overlay: every input splits the regions it overlaps into the part it
// covers (which gains its attribute) and the rest; what it covers alone
// becomes a new region. Two inputs are split straight from their contours.
void TGraph::EnsureRegions() const {
  if (mRegionsMade) return;
  mRegionsMade = true;
  auto& regions = mImpl->regions;
  auto& inputs = mImpl->inputs;
  if (inputs.size() == 2) {
    const TGraphImpl::Input& a = inputs[0];
    const TGraphImpl::Input& b = inputs[1];
    TGraphImpl::Region onlyA, both, onlyB;
    Execute(ClipperLib::ctDifference, a.contours, a.rule, b.contours, b.rule, onlyA.paths);
    Execute(ClipperLib::ctIntersection, a.contours, a.rule, b.contours, b.rule, both.paths);
    Execute(ClipperLib::ctDifference, b.contours, b.rule, a.contours, a.rule, onlyB.paths);
    onlyA.attributes = {a.attribute};
    both.attributes = {a.attribute, b.attribute};
    onlyB.attributes = {b.attribute};
    for (auto* r : {&onlyA, &both, &onlyB}) {
      if (r->paths.empty()) continue;
      r->box = detail::Bounds(r->paths);
      regions.push_back(std::move(*r));
    }
  } else {
    for (auto& input : inputs) {
      const Paths& fill = mImpl->Fill(input);
      if (fill.empty()) continue;
      const ClipperLib::IntRect box = detail::Bounds(fill);
      Paths touched;
      const std::size_t count = regions.size();
      for (std::size_t i = 0; i < count; ++i) {
        if (regions[i].paths.empty() || !detail::Overlap(regions[i].box, box)) continue;
        Paths common = Boolean(ClipperLib::ctIntersection, regions[i].paths, fill);
        if (common.empty()) continue;
        touched.insert(touched.end(), regions[i].paths.begin(), regions[i].paths.end());
        TGraphImpl::Region split;
        split.paths = std::move(common);
        split.box = detail::Bounds(split.paths);
        split.attributes = regions[i].attributes;
        split.attributes.push_back(input.attribute);
        regions[i].paths = Boolean(ClipperLib::ctDifference, regions[i].paths, fill);
        regions[i].box = detail::Bounds(regions[i].paths);
        regions.push_back(std::move(split));
      }
      Paths alone = touched.empty() ? fill : Boolean(ClipperLib::ctDifference, fill, touched);
      if (!alone.empty()) {
        TGraphImpl::Region r;
        r.paths = std::move(alone);
        r.box = detail::Bounds(r.paths);
        r.attributes.push_back(input.attribute);
        regions.push_back(std::move(r));
      }
      std::erase_if(regions, [](const TGraphImpl::Region& r) { return r.paths.empty(); });
    }
  }
  mRegions.reserve(regions.size());
  for (const auto& r : regions) {
    TRegion region;
    region.mFill.mAttributes = r.attributes;
    region.mContours.reserve(r.paths.size());
    for (const auto& p : r.paths) region.mContours.push_back(detail::FromClipper(p));
    mRegions.push_back(std::move(region));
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
  } else if (selector.SelectsAnyCoverage()) {
    for (auto& input : inputs) {
      const Paths& fill = graph.mImpl->Fill(input);
      any = any || !fill.empty();
      clipper.AddPaths(fill, ClipperLib::ptSubject, true);
    }
  } else {
    graph.EnsureRegions();
    for (std::size_t i = 0; i < graph.mImpl->regions.size(); ++i) {
      const bool selected = selector.SelectFill(graph.mRegions[i].GetFillHandle());
      if (selected != mUniverse) {
        const Paths& p = graph.mImpl->regions[i].paths;
        any = any || !p.empty();
        clipper.AddPaths(p, ClipperLib::ptSubject, true);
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
