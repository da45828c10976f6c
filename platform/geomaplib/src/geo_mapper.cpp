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

// The area a path fills under its rule, as disjoint non-zero polygons.
Paths FillOf(const Input::TPath& path) {
  Paths input;
  for (const auto& c : path.GetContours()) {
    if (!c.closed || c.points.size() < 3) continue;
    input.push_back(detail::ToClipper(c.points));
  }
  Paths out;
  if (input.empty()) return out;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(input, ClipperLib::ptSubject, true);
  clipper.Execute(ClipperLib::ctUnion, out, FillTypeOf(path.mWindingRule),
                  FillTypeOf(path.mWindingRule));
  return out;
}

Paths Boolean(ClipperLib::ClipType op, const Paths& a, const Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  Paths out;
  clipper.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// Splits a ring that passes a vertex twice into the loops between the
// visits; each loop keeps its turning sense.
Paths SplitAtTouchingVertices(const ClipperLib::Path& ring) {
  Paths out;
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
  return out;
}

}  // namespace

struct TGraphImpl {
  struct Input {
    Paths fill;  // the path's area under its rule
    const TElementAttribute* attribute;
  };
  std::vector<Input> inputs;
  struct Region {
    Paths paths;
    ClipperLib::IntRect box{};
    std::vector<const TElementAttribute*> attributes;
  };
  std::vector<Region> regions;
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
  for (const Element& e : elements) {
    Paths fill = FillOf(*e.path);
    if (progress) progress->Tick();
    if (fill.empty()) continue;
    mImpl->inputs.push_back({std::move(fill), e.attribute});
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
// becomes a new region.
void TGraph::EnsureRegions() const {
  if (mRegionsMade) return;
  mRegionsMade = true;
  auto& regions = mImpl->regions;
  for (const auto& input : mImpl->inputs) {
    const Paths& fill = input.fill;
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
  mRegions.reserve(regions.size());
  for (const auto& r : regions) {
    TRegion region;
    region.mFill.mAttributes = r.attributes;
    for (const auto& p : r.paths) region.mContours.push_back(detail::FromClipper(p));
    mRegions.push_back(std::move(region));
  }
}

TGraph::TEnvelope::TEnvelope(const TGraph& graph, const TFillSelector& selector) {
  const_cast<TFillSelector&>(selector).BeginSelection();
  TFill outside;
  mUniverse = selector.SelectFill(outside);
  Paths picked;
  if (selector.SelectsAnyCoverage()) {
    for (const auto& input : graph.mImpl->inputs)
      picked.insert(picked.end(), input.fill.begin(), input.fill.end());
  } else {
    graph.EnsureRegions();
  }
  for (std::size_t i = 0; !selector.SelectsAnyCoverage() && i < graph.mImpl->regions.size(); ++i) {
    const bool selected = selector.SelectFill(graph.mRegions[i].GetFillHandle());
    // A universe envelope is bounded by the regions it leaves out.
    if (selected != mUniverse) {
      const Paths& p = graph.mImpl->regions[i].paths;
      picked.insert(picked.end(), p.begin(), p.end());
    }
  }
  const_cast<TFillSelector&>(selector).EndSelection();
  if (picked.empty()) return;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(picked, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  Paths merged;
  ClipperLib::PolyTreeToPaths(tree, merged);
  for (auto& whole : merged) {
    // Pieces that touch at a point stay separate contours. (Clipper's
    // strictly simple mode does the same but costs many times the union.)
    for (auto& p : SplitAtTouchingVertices(whole)) {
      if (mUniverse) ClipperLib::ReversePath(p);
      mContours.push_back(detail::FromClipper(p));
    }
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
