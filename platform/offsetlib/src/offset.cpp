#include <offsetlib/offset.h>

#include <clipper.hpp>
#include <curvefit/curve_approx.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Offset {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Offsets are computed on a grid of 1/kScale of a unit; the chords of round
// joins and caps stay within kArcTolerance units of the circle, with their
// inner points pushed out so that each arc keeps the circle's area.
constexpr double kScale = 16.0;
constexpr double kArcTolerance = 0.25;
constexpr double kGridLimit = 4.0e15;
constexpr int kMaxStepsPerCircle = 8192;
constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x = 0.0, y = 0.0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double f) { return {a.x * f, a.y * f}; }
Vec operator-(Vec a) { return {-a.x, -a.y}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

cInt ToGrid(double v) {
  const double g = std::clamp(v * kScale, -kGridLimit, kGridLimit);
  return std::isfinite(g) ? static_cast<cInt>(std::llround(g)) : 0;
}

// A contour on the grid without repeated neighbours (nor, when closed, a
// last point equal to the first).
std::vector<Vec> ToGridPoints(const std::vector<ADT::TPoint>& points, bool closed) {
  std::vector<Vec> out;
  out.reserve(points.size());
  for (const auto& p : points) {
    const Vec v{static_cast<double>(ToGrid(p.x)), static_cast<double>(ToGrid(p.y))};
    if (out.empty() || out.back().x != v.x || out.back().y != v.y) out.push_back(v);
  }
  while (closed && out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y)
    out.pop_back();
  return out;
}

// Unit normal on the right of the direction a -> b (the outside of a
// counter-clockwise contour, y up).
Vec RightNormal(Vec a, Vec b) {
  const Vec d = b - a;
  const double len = std::hypot(d.x, d.y);
  return len > 0 ? Vec{d.y / len, -d.x / len} : Vec{};
}

// Builds the raw offset polygon of one contour (edges moved to their right
// by the distance, corners joined, line ends capped); its loops are removed
// by a union under the positive rule.
class RawOffset {
 public:
  RawOffset(double delta, TJoin join, double miterLimit, TCap cap)
      : mDelta(delta), mJoin(join), mMiterLimit(miterLimit), mCap(cap) {
    const double steps =
        delta > 0 ? kPi / std::acos(std::max(-1.0, 1.0 - kArcTolerance * kScale / delta)) : 4.0;
    mStepsPerCircle = std::clamp(static_cast<int>(std::ceil(steps)), 8, kMaxStepsPerCircle);
  }

  // The closed contour's offset to the right of its direction.
  Path Closed(const std::vector<Vec>& pts) {
    mOut.clear();
    const std::size_t n = pts.size();
    std::vector<Vec> normals(n);
    for (std::size_t i = 0; i < n; ++i) normals[i] = RightNormal(pts[i], pts[(i + 1) % n]);
    for (std::size_t j = 0; j < n; ++j) Corner(pts[j], normals[(j + n - 1) % n], normals[j]);
    return std::move(mOut);
  }

  // An open line: along its right side, round its end, back along its left
  // side and round its start.
  Path Open(const std::vector<Vec>& pts) {
    mOut.clear();
    const std::size_t n = pts.size();
    if (n == 1) {
      Disc(pts[0]);
      return std::move(mOut);
    }
    std::vector<Vec> normals(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) normals[i] = RightNormal(pts[i], pts[i + 1]);
    Side(pts, normals, false);
    End(pts[n - 1], normals[n - 2]);
    Side(pts, normals, true);
    End(pts[0], -normals[0]);
    return std::move(mOut);
  }

 private:
  void Push(Vec v) { mOut.emplace_back(std::llround(v.x), std::llround(v.y)); }

  void Side(const std::vector<Vec>& pts, const std::vector<Vec>& normals, bool backwards) {
    const std::size_t n = pts.size();
    if (!backwards) {
      Push(pts[0] + normals[0] * mDelta);
      for (std::size_t j = 1; j + 1 < n; ++j) Corner(pts[j], normals[j - 1], normals[j]);
      Push(pts[n - 1] + normals[n - 2] * mDelta);
    } else {
      Push(pts[n - 1] - normals[n - 2] * mDelta);
      for (std::size_t j = n - 2; j >= 1; --j) Corner(pts[j], -normals[j], -normals[j - 1]);
      Push(pts[0] - normals[0] * mDelta);
    }
  }

  // The cap at a line end whose last edge has the right normal `normal`,
  // from the right side to the left side.
  void End(Vec p, Vec normal) {
    const Vec forward{-normal.y, normal.x};
    switch (mCap) {
      case kCapSquare:
        Push(p + (normal + forward) * mDelta);
        Push(p + (forward - normal) * mDelta);
        break;
      case kCapRound:
        Arc(p, normal, -normal, kPi);
        break;
      case kCapButt:
        break;
    }
  }

  // A line of no length: a round cap gives a disc, a square cap a square,
  // a butt cap nothing.
  void Disc(Vec p) {
    if (mCap == kCapRound) {
      const int steps = mStepsPerCircle;
      for (int i = 0; i < steps; ++i) {
        const double a = 2 * kPi * i / steps;
        Push(p + Vec{std::cos(a), std::sin(a)} * (mDelta * AreaRadius(2 * kPi / steps)));
      }
    } else if (mCap == kCapSquare) {
      for (const Vec c : {Vec{1, -1}, Vec{1, 1}, Vec{-1, 1}, Vec{-1, -1}}) Push(p + c * mDelta);
    }
  }

  // The factor by which the inner points of an arc lie outside the circle
  // so that each chord's fan keeps the circle's area.
  static double AreaRadius(double step) { return std::sqrt(step / std::sin(step)); }

  // An arc around p from direction `from` to direction `to` (unit vectors),
  // turning left (counter-clockwise) through `angle`.
  void Arc(Vec p, Vec from, Vec to, double angle) {
    Push(p + from * mDelta);
    const int steps = std::max(1, static_cast<int>(std::ceil(angle * mStepsPerCircle / (2 * kPi))));
    const double step = angle / steps;
    const double r = mDelta * AreaRadius(step);
    const double base = std::atan2(from.y, from.x);
    for (int i = 1; i < steps; ++i) {
      const double a = base + step * i;
      Push(p + Vec{std::cos(a), std::sin(a)} * r);
    }
    Push(p + to * mDelta);
  }

  // The corner at p between an edge with right normal n1 and the next edge
  // with right normal n2.
  void Corner(Vec p, Vec n1, Vec n2) {
    const double sinA = Cross(n1, n2);  // > 0: the offset side is outside the turn
    const double cosA = Dot(n1, n2);
    if (std::fabs(sinA * mDelta) < 1.0) {
      // (Nearly) straight on: one point; turning back: round the end.
      if (cosA > 0) {
        Push(p + n1 * mDelta);
        return;
      }
    }
    if (sinA < 0 && !(std::fabs(sinA * mDelta) < 1.0)) {
      // The inner side of the turn: through the corner itself, so that the
      // loop the edges make is cut away by the union.
      Push(p + n1 * mDelta);
      Push(p);
      Push(p + n2 * mDelta);
      return;
    }
    switch (mJoin) {
      case kJoinRound:
        Arc(p, n1, n2, std::atan2(std::max(sinA, 0.0), cosA));
        return;
      case kJoinMiter:
      case kJoinPointed: {
        // The miter point lies at delta * sqrt(2 / (1 + cos)) from p.
        const double r = 1.0 + cosA;
        if (r > 0 && 2.0 / r <= mMiterLimit * mMiterLimit * (1.0 + 1e-12)) {
          Push(p + (n1 + n2) * (mDelta / r));
          return;
        }
        break;  // beyond the limit: bevelled
      }
      case kJoinBevel:
        break;
    }
    Push(p + n1 * mDelta);
    Push(p + n2 * mDelta);
  }

  double mDelta;
  TJoin mJoin;
  double mMiterLimit;
  TCap mCap;
  int mStepsPerCircle = 8;
  Path mOut;
};

Paths UnionPositive(const Paths& raw) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(raw, ClipperLib::ptSubject, true);
  Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftPositive, ClipperLib::pftPositive);
  return out;
}

// The area's outlines grown by delta: every outline moved to its outside
// (holes, turning the other way, shrink) and the loops removed.
Paths Grow(const Paths& area, RawOffset& raw) {
  Paths rawPaths;
  rawPaths.reserve(area.size());
  for (const Path& p : area) {
    std::vector<Vec> pts;
    pts.reserve(p.size());
    for (const auto& q : p) pts.push_back({static_cast<double>(q.X), static_cast<double>(q.Y)});
    if (pts.size() >= 3) rawPaths.push_back(raw.Closed(pts));
  }
  return UnionPositive(rawPaths);
}

// The area shrunk by delta: the complement inside a frame grows into it;
// what the grown complement leaves free of the frame is the shrunk area.
Paths Shrink(const Paths& area, RawOffset& raw, double delta) {
  if (area.empty()) return {};
  ClipperLib::Clipper bounds;
  bounds.AddPaths(area, ClipperLib::ptSubject, true);
  const ClipperLib::IntRect box = bounds.GetBounds();
  const cInt margin = static_cast<cInt>(std::ceil(delta)) + 16;
  Paths complement;
  complement.reserve(area.size() + 1);
  complement.push_back({{box.left - margin, box.top - margin},
                        {box.right + margin, box.top - margin},
                        {box.right + margin, box.bottom + margin},
                        {box.left - margin, box.bottom + margin}});
  if (!ClipperLib::Orientation(complement.front())) ClipperLib::ReversePath(complement.front());
  for (const Path& p : area) {
    complement.push_back(p);
    ClipperLib::ReversePath(complement.back());
  }
  Paths grown = Grow(complement, raw);
  // The frame, grown, is the one outline reaching beyond the area's box.
  Paths out;
  out.reserve(grown.size());
  for (Path& p : grown) {
    const bool frame = std::any_of(p.begin(), p.end(), [&](const IntPoint& q) {
      return q.X < box.left || q.X > box.right || q.Y < box.top || q.Y > box.bottom;
    });
    if (frame) continue;
    ClipperLib::ReversePath(p);
    out.push_back(std::move(p));
  }
  return out;
}

void Write(GeoMapper::Input::TPath& output, const Paths& paths, bool reversed) {
  for (const Path& p : paths) {
    if (p.size() < 3) continue;
    auto at = [&](std::size_t i) {
      const IntPoint& q = reversed ? p[p.size() - 1 - i] : p[i];
      return ADT::TPoint{static_cast<double>(q.X) / kScale, static_cast<double>(q.Y) / kScale};
    };
    output.MoveTo(at(0));
    for (std::size_t i = 1; i < p.size(); ++i) output.LineTo(at(i));
    output.Close();
  }
}

}  // namespace

TEngine::TEngine(GeoMapper::Input::TPath& output, bool /*closedOutput*/) : mOutput(output) {
  mOutput.SetEndHandler([this] { Flush(); });
}

TEngine::~TEngine() {
  if (!mOutput.IsEnded()) {
    try {
      Flush();
    } catch (...) {
      // A destructor reports nothing; the output stays without the area.
    }
  }
  mOutput.SetEndHandler(nullptr);
}

void TEngine::SetCap(TCap cap) {
  if (cap != kCapRound && cap != kCapSquare && cap != kCapButt)
    throw std::invalid_argument("Offset: unknown cap");
  mCap = cap;
}

void TEngine::SetJoin(TJoin join, double miterLimit) {
  if (join < kJoinRound || join > kJoinPointed) throw std::invalid_argument("Offset: unknown join");
  mJoin = join;
  mMiterLimit = miterLimit >= 1.0 && std::isfinite(miterLimit) ? miterLimit : kDefaultMiterLimit;
}

void TEngine::SetDistance(double distance) {
  mDistance = std::isfinite(distance) ? std::fabs(distance) : 0.0;
}

void TEngine::SetSide(TSide side) {
  if (side != kBothSides && side != kInside && side != kOutside)
    throw std::invalid_argument("Offset: unknown side");
  mSide = side;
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

// Curves are flattened within the mapper's flatness.
void TEngine::CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) {
  if (!mOpen) {
    MoveTo(p);
    return;
  }
  const ADT::TPoint start = mPoints.back();
  CurveApprox::FlattenCubic(start, c1, c2, p, GeoMapper::kFlatness, mPoints);
}

void TEngine::Close() { Finish(true); }
void TEngine::OpenEnd() { Finish(false); }

void TEngine::Finish(bool closed) {
  if (!mOpen) return;
  mOpen = false;
  std::vector<ADT::TPoint> points = std::move(mPoints);
  mPoints.clear();
  if (mSide != kBothSides) {
    if (closed) mArea.push_back(std::move(points));
    return;
  }
  // A band around the contour: a closed contour of at least three points
  // both ways round, anything else as a line with its caps.
  std::vector<Vec> pts = ToGridPoints(points, closed);
  if (pts.empty()) return;
  const double delta = mDistance * kScale;
  if (delta <= 0) return;
  RawOffset raw(delta, mJoin, mMiterLimit, mCap);
  Paths rawPaths;
  if (closed && pts.size() >= 3) {
    rawPaths.push_back(raw.Closed(pts));
    std::reverse(pts.begin(), pts.end());
    rawPaths.push_back(raw.Closed(pts));
  } else {
    if (closed) pts.push_back(pts.front());
    rawPaths.push_back(raw.Open(pts));
  }
  const bool first = mOutput.GetContours().empty();
  Write(mOutput, UnionPositive(rawPaths), false);
  // One band alone is resolved as the mapper's own output would be.
  if (first && !mOutput.GetContours().empty()) mOutput.MarkResolved();
}

void TEngine::Flush() {
  if (mOpen) Finish(true);
  if (mArea.empty()) return;
  Paths area;
  {
    Paths contours;
    contours.reserve(mArea.size());
    for (const auto& c : mArea) {
      std::vector<Vec> pts = ToGridPoints(c, true);
      if (pts.size() < 3) continue;
      Path path;
      path.reserve(pts.size());
      for (const Vec& v : pts) path.emplace_back(static_cast<cInt>(v.x), static_cast<cInt>(v.y));
      contours.push_back(std::move(path));
    }
    mArea.clear();
    ClipperLib::Clipper clipper;
    clipper.AddPaths(contours, ClipperLib::ptSubject, true);
    clipper.Execute(ClipperLib::ctUnion, area, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  }
  const double delta = mDistance * kScale;
  Paths result;
  if (delta <= 0) {
    result = std::move(area);
  } else {
    RawOffset raw(delta, mJoin, mMiterLimit, mCap);
    result = mSide == kOutside ? Grow(area, raw) : Shrink(area, raw, delta);
  }
  // Grown areas for the positive rule, shrunk ones for the negative rule.
  // Both are a union's output: disjoint, holes against their outlines, so
  // alone in the output they need no resolving again.
  const bool first = mOutput.GetContours().empty();
  Write(mOutput, result, mSide == kInside);
  if (first && !mOutput.GetContours().empty()) mOutput.MarkResolved();
}

}  // namespace Offset
