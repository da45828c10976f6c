#include <offsetlib/offset.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

namespace Offset {

namespace {

// Offsets are computed on a grid of 1/kScale of a unit; arcs of round joins
// and caps stay within kArcTolerance units of the true circle.
constexpr double kScale = 16.0;
constexpr double kArcTolerance = 0.25;

ClipperLib::Path ToGrid(const std::vector<ADT::TPoint>& pts) {
  ClipperLib::Path path;
  path.reserve(pts.size());
  for (const auto& p : pts) {
    const double x = std::clamp(p.x * kScale, -4.0e15, 4.0e15);
    const double y = std::clamp(p.y * kScale, -4.0e15, 4.0e15);
    path.emplace_back(std::isfinite(x) ? std::llround(x) : 0,
                      std::isfinite(y) ? std::llround(y) : 0);
  }
  return path;
}

ClipperLib::JoinType JoinOf(TJoin join) {
  switch (join) {
    case kJoinRound:
      return ClipperLib::jtRound;
    case kJoinBevel:
      return ClipperLib::jtSquare;
    default:
      return ClipperLib::jtMiter;
  }
}

ClipperLib::EndType CapOf(TCap cap) {
  switch (cap) {
    case kCapRound:
      return ClipperLib::etOpenRound;
    case kCapSquare:
      return ClipperLib::etOpenSquare;
    default:
      return ClipperLib::etOpenButt;
  }
}

}  // namespace

// Offset outlines are always areas, so the output is closed whatever
// `closedOutput` asks; the flag stays in the interface for its callers.
TEngine::TEngine(GeoMapper::Input::TPath& output, bool /*closedOutput*/) : mOutput(output) {}

TEngine::~TEngine() = default;

void TEngine::SetJoin(TJoin join, double miterLimit) {
  mJoin = join;
  mMiterLimit = miterLimit >= 1.0 && std::isfinite(miterLimit) ? miterLimit : kDefaultMiterLimit;
}

void TEngine::MoveTo(const ADT::TPoint& p) {
  if (mOpen) Finish(false);
  mPoints.assign(1, p);
  mOpen = true;
}

void TEngine::LineTo(const ADT::TPoint& p) {
  if (!mOpen) {
    MoveTo(p);
    return;
  }
  mPoints.push_back(p);
}

void TEngine::CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) {
  LineTo(c1);
  LineTo(c2);
  LineTo(p);
}

void TEngine::Close() { Finish(true); }
void TEngine::OpenEnd() { Finish(false); }

void TEngine::Finish(bool closed) {
  if (!mOpen) return;
  mOpen = false;
  ClipperLib::Path source = ToGrid(mPoints);
  mPoints.clear();
  if (source.empty()) return;
  const double delta = std::fabs(mDistance) * kScale;
  ClipperLib::ClipperOffset offset(mMiterLimit, kArcTolerance * kScale);
  ClipperLib::Paths result;
  bool reverseAll = false;
  // One offset is the outcome of Clipper's union: disjoint outlines with
  // holes turning against them, which the mapper need not resolve again
  // while nothing else is in the path. The one-sided bands add the source.
  bool resolved = mOutput.GetContours().empty();
  if (!closed || mSide == kBothSides || source.size() < 3) {
    // A band around the line; a lone point gives a cap-shaped dot.
    offset.AddPath(source, JoinOf(mJoin),
                   closed && source.size() >= 3 ? ClipperLib::etClosedLine : CapOf(mCap));
    offset.Execute(result, delta);
  } else {
    const bool hole = !ClipperLib::Orientation(source);
    ClipperLib::Path positive = source;
    if (hole) ClipperLib::ReversePath(positive);
    offset.AddPath(positive, JoinOf(mJoin), ClipperLib::etClosedPolygon);
    // A hole grows when its area shrinks and the other way round.
    const bool grow = mSide == kOutside || mSide == kOutsideOnly;
    offset.Execute(result, (grow != hole) ? delta : -delta);
    if (hole)
      for (auto& p : result) ClipperLib::ReversePath(p);
    if (mSide == kOutsideOnly) {
      // Grown plus the source reversed: under a positive rule only the band
      // keeps a winding; written reversed for the negative rule.
      ClipperLib::Path back = source;
      ClipperLib::ReversePath(back);
      result.push_back(back);
      reverseAll = true;
      resolved = false;
    } else if (mSide == kInsideOnly) {
      for (auto& p : result) ClipperLib::ReversePath(p);
      result.push_back(source);
      resolved = false;
    }
  }
  for (auto& p : result) {
    if (p.size() < 3) continue;
    if (reverseAll) ClipperLib::ReversePath(p);
    mOutput.MoveTo({static_cast<double>(p[0].X) / kScale, static_cast<double>(p[0].Y) / kScale});
    for (std::size_t i = 1; i < p.size(); ++i)
      mOutput.LineTo({static_cast<double>(p[i].X) / kScale, static_cast<double>(p[i].Y) / kScale});
    mOutput.Close();  // offset outlines are always areas
  }
  if (resolved && !mOutput.GetContours().empty()) mOutput.MarkResolved();
}

}  // namespace Offset
