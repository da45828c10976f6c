/*
 * Collects rounded contours and, on Finalize, splits them into groups connected through shared
 * points. Input builds mCurrent, Finish moves it to mContours, and Finalize moves the contours on
 * into mClusters, so clusters can be read only after that call. Connection is transitive: contours
 * without a common point still share a cluster when others link them.
 */
#include <adtlib/contour_engine.h>

#include <numeric>
#include <unordered_map>

namespace ADT {

namespace {

struct PointHash {
  std::size_t operator()(const TIntPoint& p) const {
    return std::hash<int64_t>()(p.x) * 1000003u ^ std::hash<int64_t>()(p.y);
  }
};

// Finds the representative of a set, the index that is its own parent. Each step also points i at
// its grandparent, which shortens the chain for later calls.
std::size_t Root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

TIntContourClusterEngine::TIntContourClusterEngine() : TIntPointContourEngine(1.0) {}
TIntContourClusterEngine::~TIntContourClusterEngine() = default;

void TIntContourClusterEngine::MoveToIntPoint(const TIntPoint& p) {
  if (mOpen) Finish(false);
  mOpen = true;
  mCurrent.points.assign(1, p);
}

void TIntContourClusterEngine::LineToIntPoint(const TIntPoint& p) {
  if (!mOpen) {
    MoveToIntPoint(p);
    return;
  }
  // Points that round to the same place as the last one are dropped, so a contour may end up with
  // a single point.
  if (mCurrent.points.back() != p) mCurrent.points.push_back(p);
}

void TIntContourClusterEngine::CurveToIntPoint(const TIntPoint&, const TIntPoint&,
                                               const TIntPoint& p) {
  LineToIntPoint(p);
}

void TIntContourClusterEngine::Close() { Finish(true); }
void TIntContourClusterEngine::OpenEnd() { Finish(false); }

void TIntContourClusterEngine::Finish(bool closed) {
  if (!mOpen) return;
  mOpen = false;
  // After Finalize a contour is discarded here; its points stay in mCurrent until the next
  // MoveToIntPoint overwrites them.
  if (mFinalized) return;
  mCurrent.closed = closed;
  mContours.push_back(std::move(mCurrent));
  mCurrent = Contour();
}

void TIntContourClusterEngine::Finalize() {
  // The open contour must be finished before mFinalized is set, as Finish would otherwise drop it.
  if (mOpen) Finish(false);
  if (mFinalized) return;
  mFinalized = true;
  std::vector<std::size_t> parent(mContours.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::unordered_map<TIntPoint, std::size_t, PointHash> owner;
  for (std::size_t i = 0; i < mContours.size(); ++i)
    for (const TIntPoint& p : mContours[i].points) {
      auto [it, added] = owner.emplace(p, i);
      // The point already has an owner, so both sets are joined. With contours 0 {A}, 1 {B} and 2
      // {A, B}, A links root 2 to 0, then B links root 0 to 1, and all three share root 1.
      if (!added) parent[Root(parent, i)] = Root(parent, it->second);
    }
  std::unordered_map<std::size_t, std::size_t> clusterOf;
  for (std::size_t i = 0; i < mContours.size(); ++i) {
    const std::size_t root = Root(parent, i);
    // A root gets the next cluster number when first met, so the root's own index does not affect
    // the order.
    auto [it, added] = clusterOf.emplace(root, mClusters.size());
    if (added) mClusters.emplace_back();
    mClusters[it->second].push_back(std::move(mContours[i]));
  }
  mContours.clear();
}

void TIntContourClusterEngine::OutputCluster(std::size_t i, TContourEngine& engine) const {
  const double step = GetStep();
  for (const Contour& contour : GetCluster(i)) {
    if (contour.points.empty()) continue;
    bool first = true;
    for (const TIntPoint& p : contour.points) {
      const TPoint q{static_cast<double>(p.x) * step, static_cast<double>(p.y) * step};
      if (first)
        engine.MoveTo(q);
      else
        engine.LineTo(q);
      first = false;
    }
    if (contour.closed)
      engine.Close();
    else
      engine.OpenEnd();
  }
}

}  // namespace ADT
