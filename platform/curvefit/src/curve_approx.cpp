/*
 * Turns curves into chords on the way into a contour engine, and fits cubics back onto polylines
 * on the way out. TInputEngine flattens each curve and forwards the chords at once. TOutputEngine
 * instead gathers a contour in mPoints and sends nothing on until Flush, so a contour must be
 * ended by Close, OpenEnd or a following MoveTo to reach the target. Flush cuts a closed ring into
 * runs at its corners and gives each run that is not straight to FitCubics. That fits one cubic by
 * least squares and splits the run recursively while the error is too large.
 */
#include <curvefit/curve_approx.h>

#include <algorithm>
#include <cmath>

namespace CurveApprox {

using ADT::TPoint;

namespace {

// Bounds the chords of one curve, and is applied before the count becomes an int, so a huge
// estimate cannot overflow the cast.
constexpr int kMaxChords = 4096;
// Ends the recursion of FitRange: whatever range is left at this depth becomes one straight chord.
constexpr int kMaxDepth = 24;
// Turns sharper than this (between the directions into and out of a vertex)
// are corners that a refit keeps.
constexpr double kCornerCos = 0.866;  // 30 degrees

TPoint Add(TPoint a, TPoint b) { return {a.x + b.x, a.y + b.y}; }
TPoint Sub(TPoint a, TPoint b) { return {a.x - b.x, a.y - b.y}; }
TPoint Mul(TPoint a, double s) { return {a.x * s, a.y * s}; }
double Dot(TPoint a, TPoint b) { return a.x * b.x + a.y * b.y; }
// Job coordinates are far from where squaring overflows: no need for the
// care (and cost) of std::hypot.
double Len(TPoint a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// A zero vector has no direction and stays zero instead of dividing by zero; FitRange tests for
// that result.
TPoint Unit(TPoint a) {
  const double l = Len(a);
  return l > 0.0 ? Mul(a, 1.0 / l) : TPoint{};
}

TPoint Bezier(const TCubic& c, double t) {
  const double s = 1.0 - t;
  const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * c.p0.x + b1 * c.c1.x + b2 * c.c2.x + b3 * c.p3.x,
          b0 * c.p0.y + b1 * c.c1.y + b2 * c.c2.y + b3 * c.p3.y};
}

// The derivative by t, not normalised: at t = 0 it is three times the vector from p0 to c1.
TPoint Derivative(const TCubic& c, double t) {
  const double s = 1.0 - t;
  const TPoint d0 = Sub(c.c1, c.p0), d1 = Sub(c.c2, c.c1), d2 = Sub(c.p3, c.c2);
  return Add(Add(Mul(d0, 3 * s * s), Mul(d1, 6 * s * t)), Mul(d2, 3 * t * t));
}

TPoint SecondDerivative(const TCubic& c, double t) {
  const TPoint a = Add(Sub(c.c2, Mul(c.c1, 2.0)), c.p0);
  const TPoint b = Add(Sub(c.p3, Mul(c.c2, 2.0)), c.c1);
  return Add(Mul(a, 6 * (1.0 - t)), Mul(b, 6 * t));
}

// Clamping t measures points that project beyond an end to that end. A segment of zero length
// gives the distance to a.
double PointSegmentDistance(TPoint p, TPoint a, TPoint b) {
  const TPoint ab = Sub(b, a);
  const double l2 = Dot(ab, ab);
  double t = l2 > 0.0 ? Dot(Sub(p, a), ab) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return Len(Sub(p, Add(a, Mul(ab, t))));
}

// Parameters proportional to the distance travelled along the polyline: chords of 3 and 1 give 0,
// 0.75 and 1. If all points coincide, every parameter is 0.
std::vector<double> ChordParameters(const std::vector<TPoint>& pts, std::size_t first,
                                    std::size_t last) {
  std::vector<double> u(last - first + 1, 0.0);
  for (std::size_t i = first + 1; i <= last; ++i)
    u[i - first] = u[i - first - 1] + Len(Sub(pts[i], pts[i - 1]));
  const double total = u.back();
  for (double& v : u) v = total > 0.0 ? v / total : 0.0;
  return u;
}

// With the end points and tangent directions fixed, only the two handle lengths are unknown, so
// the least squares fit is a 2 by 2 system. Both tangents must point into the run, t1 backwards
// from the last point, so that usable lengths are positive.
TCubic GenerateBezier(const std::vector<TPoint>& pts, std::size_t first, std::size_t last,
                      const std::vector<double>& u, TPoint t0, TPoint t1) {
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  const TPoint p0 = pts[first], p3 = pts[last];
  for (std::size_t i = 0; i < u.size(); ++i) {
    const double t = u[i], s = 1.0 - t;
    const TPoint a0 = Mul(t0, 3 * s * s * t), a1 = Mul(t1, 3 * s * t * t);
    c00 += Dot(a0, a0);
    c01 += Dot(a0, a1);
    c11 += Dot(a1, a1);
    // The curve with both handles collapsed onto its ends; tmp is the remainder that the handles
    // have to explain.
    const double b0 = s * s * s + 3 * s * s * t, b1 = 3 * s * t * t + t * t * t;
    const TPoint tmp = Sub(pts[first + i], Add(Mul(p0, b0), Mul(p3, b1)));
    x0 += Dot(a0, tmp);
    x1 += Dot(a1, tmp);
  }
  const double det = c00 * c11 - c01 * c01;
  const double seg = Len(Sub(p3, p0));
  double alpha0 = 0, alpha1 = 0;
  // The threshold is relative to c00 * c11, so the test does not depend on the size of the
  // contour. A nearly singular system leaves both lengths at 0, which selects the fallback below.
  if (std::fabs(det) > 1e-12 * (c00 * c11 + 1e-300)) {
    alpha0 = (x0 * c11 - c01 * x1) / det;
    alpha1 = (c00 * x1 - x0 * c01) / det;
  }
  const double eps = 1e-6 * seg;
  // Negative handles would reverse the tangent and very long ones make loops; the negated
  // comparisons also catch NaN. The fallback is a third of the chord: 3 for a chord of 9. When
  // both ends coincide it is 0, the curve shrinks to a point, and its error makes FitRange split.
  if (!(alpha0 > eps) || !(alpha1 > eps) || alpha0 > 4 * seg || alpha1 > 4 * seg)
    alpha0 = alpha1 = seg / 3.0;
  return {p0, Add(p0, Mul(t0, alpha0)), Add(p3, Mul(t1, alpha1)), p3};
}

// Returns the largest distance found and sets worst to an index relative to first. Needs at least
// three parameters, which FitRange ensures by handling a single chord beforehand.
double MaxError(const std::vector<TPoint>& pts, std::size_t first, const TCubic& c,
                const std::vector<double>& u, std::size_t& worst) {
  double maxDist = 0.0;
  worst = u.size() / 2;
  for (std::size_t i = 1; i + 1 < u.size(); ++i) {
    const double d = Len(Sub(Bezier(c, u[i]), pts[first + i]));
    if (d > maxDist) {
      maxDist = d;
      worst = i;
    }
  }
  // The chords between the points must also stay near the curve: check the
  // curve at the middle of each parameter interval against the polyline.
  for (std::size_t i = 0; i + 1 < u.size(); ++i) {
    const TPoint m = Bezier(c, 0.5 * (u[i] + u[i + 1]));
    const double d = PointSegmentDistance(m, pts[first + i], pts[first + i + 1]);
    if (d > maxDist) {
      maxDist = d;
      // Blames the later end of the interval, kept off both end points so that it can serve as a
      // split.
      worst = std::clamp<std::size_t>(i + 1, 1, u.size() - 2);
    }
  }
  return maxDist;
}

// One Newton step per point towards the parameter where the offset is perpendicular to the curve,
// that is where Dot(d, d1) is 0. The denominator is the derivative of that product; where it
// nearly vanishes the old parameter stays.
void Reparameterize(const std::vector<TPoint>& pts, std::size_t first, const TCubic& c,
                    std::vector<double>& u) {
  for (std::size_t i = 0; i < u.size(); ++i) {
    const TPoint d = Sub(Bezier(c, u[i]), pts[first + i]);
    const TPoint d1 = Derivative(c, u[i]), d2 = SecondDerivative(c, u[i]);
    const double num = Dot(d, d1), den = Dot(d1, d1) + Dot(d, d2);
    if (std::fabs(den) > 1e-12) u[i] = std::clamp(u[i] - num / den, 0.0, 1.0);
  }
}

// Appends the cubics for pts[first..last] to out in contour order, each starting where the
// previous one ends. Requires first < last and unit tangents that both point into the range.
void FitRange(const std::vector<TPoint>& pts, std::size_t first, std::size_t last, TPoint t0,
              TPoint t1, double tol, int depth, std::vector<TCubic>& out) {
  const TPoint p0 = pts[first], p3 = pts[last];
  if (last - first == 1 || depth >= kMaxDepth) {
    // A single chord stays straight: bending it to the neighbours' tangents
    // would move it off the outline by up to a third of its length.
    const TPoint d = Mul(Sub(p3, p0), 1.0 / 3.0);
    out.push_back({p0, Add(p0, d), Sub(p3, d), p3, true});
    return;
  }
  std::vector<double> u = ChordParameters(pts, first, last);
  TCubic c = GenerateBezier(pts, first, last, u, t0, t1);
  std::size_t worst = 0;
  double err = MaxError(pts, first, c, u, worst);
  if (err <= tol) {
    out.push_back(c);
    return;
  }
  // Moving the parameters only helps a fit that is already close: with a tolerance of 2, errors up
  // to 16 get at most six rounds. Each round also refreshes worst, which the split below uses.
  if (err <= 8 * tol) {
    for (int it = 0; it < 6; ++it) {
      Reparameterize(pts, first, c, u);
      c = GenerateBezier(pts, first, last, u, t0, t1);
      err = MaxError(pts, first, c, u, worst);
      if (err <= tol) {
        out.push_back(c);
        return;
      }
    }
  }
  // Halving the run keeps the pieces even, which needs fewer of them on
  // smooth arcs than cutting at the worst point; the worst point decides
  // only when it lies near an end, where a half would not catch it.
  std::size_t half = 1;
  while (half + 1 < u.size() && u[half] < 0.5) ++half;
  // Near means within about an eighth of the points: of 41, index 5 counts (40 < 41) but 6 does
  // not (48).
  const bool nearEnd = worst * 8 < u.size() || (u.size() - worst) * 8 < u.size();
  // The clamp leaves at least one chord on each side, so both recursive ranges shrink and split
  // has a neighbour on either side.
  const std::size_t split =
      first + std::clamp<std::size_t>(nearEnd ? worst : half, 1, last - first - 1);
  // Points backwards along the chord between the neighbours, as the left piece needs at its end.
  // The right piece gets the negated vector, so the two join without a kink.
  TPoint center = Unit(Sub(pts[split - 1], pts[split + 1]));
  // The neighbours coincide at a spike, so the incoming chord gives the direction instead.
  if (Len(center) == 0.0) center = Unit(Sub(pts[split - 1], pts[split]));
  FitRange(pts, first, split, t0, center, tol, depth + 1, out);
  FitRange(pts, split, last, Mul(center, -1.0), t1, tol, depth + 1, out);
}

// The unit direction from pts[i] towards the first point at least `reach`
// away, stepping by `step` (+1 or -1) around a ring of n points.
TPoint RingDirection(const std::vector<TPoint>& pts, std::size_t i, int step, double reach) {
  const std::size_t n = pts.size();
  TPoint d{};
  std::size_t j = i;
  // Tries each other point once; if none is far enough away, the last one tried gives the
  // direction.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // Adding n keeps the unsigned index from wrapping below zero: j = 0 and step = -1 give n - 1.
    j = (j + n + step) % n;
    d = Sub(pts[j], pts[i]);
    if (Len(d) >= reach) break;
  }
  return Unit(d);
}

// The unit tangent at pts[i] looking along `step`, from the parabola
// through pts[i] and the next two points at least `reach` apart: a chord
// direction alone is off by half the chord's turn, which a long cubic would
// turn into a bulge.
TPoint RingTangent(const std::vector<TPoint>& pts, std::size_t i, int step, double reach) {
  const std::size_t n = pts.size();
  std::size_t j1 = i;
  std::size_t k = 0;
  for (; k + 1 < n; ++k) {
    j1 = (j1 + n + step) % n;
    if (Len(Sub(pts[j1], pts[i])) >= reach) break;
  }
  std::size_t j2 = j1;
  // Carrying k on gives both walks one shared budget of n - 1 steps, so the second cannot pass the
  // starting point.
  for (++k; k + 1 < n; ++k) {
    j2 = (j2 + n + step) % n;
    if (Len(Sub(pts[j2], pts[j1])) >= reach) break;
  }
  const TPoint d1 = Sub(pts[j1], pts[i]);
  if (j2 == j1 || j2 == i) return Unit(d1);
  const TPoint d2 = Sub(pts[j2], pts[i]);
  const double s1 = Len(d1), s2 = s1 + Len(Sub(pts[j2], pts[j1]));
  if (!(s1 > 0.0) || !(s2 > s1)) return Unit(d1);
  // Derivative at pts[i] of the parabola parameterised by chord length. For s1 = 1 and s2 = 2 it
  // is 2 * d1 - d2 / 2.
  const TPoint t = Mul(Sub(Mul(d1, s2 * s2), Mul(d2, s1 * s1)), 1.0 / (s1 * s2 * (s2 - s1)));
  // Keep to the chord when the points do not look like a smooth curve.
  const TPoint u = Unit(t);
  // 0.9 accepts the parabola's tangent only within about 26 degrees of the chord.
  return Dot(u, Unit(d1)) > 0.9 ? u : Unit(d1);
}

// Measures against the segment between the ends, not its infinite line, so a run that overshoots
// an end by more than tol is not straight.
bool IsStraight(const std::vector<TPoint>& run, double tol) {
  for (std::size_t i = 1; i + 1 < run.size(); ++i)
    if (PointSegmentDistance(run[i], run.front(), run.back()) > tol) return false;
  return true;
}

}  // namespace

// Zero, negative, infinite or NaN arguments fall back to a flat tolerance of 1 and a fit tolerance
// of 2. A valid flatness is divided by ten, so 10 also gives 1. exactOnly overrides refitOutput.
TData::TData(double flatness, double fitTolerance, bool exactOnly, bool refitOutput)
    : mFlatTolerance(flatness > 0.0 && std::isfinite(flatness) ? flatness / 10.0 : 1.0),
      mFitTolerance(fitTolerance > 0.0 && std::isfinite(fitTolerance) ? fitTolerance : 2.0),
      mRefit(refitOutput && !exactOnly) {}

// Appends the chord ends without p0, which the caller already has as its current point.
void FlattenCubic(const TPoint& p0, const TPoint& c1, const TPoint& c2, const TPoint& p3,
                  double tolerance, std::vector<TPoint>& out) {
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) tolerance = 1.0;
  const double l =
      std::max(Len(Add(Sub(p0, Mul(c1, 2.0)), c2)), Len(Add(Sub(c1, Mul(c2, 2.0)), p3)));
  // n equal chords stray at most 0.75 * l / n² from the curve, l being the larger second
  // difference of the control points. With l = 48 and a tolerance of 1, the root of 36 gives 6
  // chords.
  double n = std::ceil(std::sqrt(0.75 * l / tolerance));
  // A straight, evenly spaced curve gives 0 and overflowing coordinates give infinity or NaN; all
  // of them become a single chord.
  if (!std::isfinite(n) || n < 1.0) n = 1.0;
  const int count = static_cast<int>(std::min<double>(n, kMaxChords));
  const TCubic c{p0, c1, c2, p3};
  for (int i = 1; i < count; ++i) out.push_back(Bezier(c, static_cast<double>(i) / count));
  // The end point is passed on as given, so rounding in Bezier cannot open a gap to the next
  // segment.
  out.push_back(p3);
}

TInputEngine::TInputEngine(ADT::TContourEngine& target, const TData* data)
    : mTarget(target), mTolerance(data ? data->GetFlatTolerance() : 1.0) {}

void TInputEngine::MoveTo(const TPoint& p) {
  mTarget.MoveTo(p);
  mCurrent = p;
  mHasCurrent = true;
}

void TInputEngine::LineTo(const TPoint& p) {
  mTarget.LineTo(p);
  mCurrent = p;
  mHasCurrent = true;
}

void TInputEngine::CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) {
  // After Close or OpenEnd there is no current point, so the curve starts at its first control
  // point.
  if (!mHasCurrent) MoveTo(c1);
  mScratch.clear();
  FlattenCubic(mCurrent, c1, c2, p, mTolerance, mScratch);
  for (const TPoint& q : mScratch) mTarget.LineTo(q);
  mCurrent = p;
}

void TInputEngine::Close() {
  mTarget.Close();
  mHasCurrent = false;
}

void TInputEngine::OpenEnd() {
  mTarget.OpenEnd();
  mHasCurrent = false;
}

// Normalises the tangents, which FitRange expects as unit vectors. Fewer than two points add
// nothing.
void FitCubics(const std::vector<TPoint>& points, TPoint t0, TPoint t1, double tolerance,
               std::vector<TCubic>& out) {
  if (points.size() < 2) return;
  FitRange(points, 0, points.size() - 1, Unit(t0), Unit(t1), tolerance, 0, out);
}

TOutputEngine::TOutputEngine(ADT::TContourEngine& target, const TData& data)
    : mTarget(target), mData(data) {}

TOutputEngine::~TOutputEngine() = default;

// A contour still open is sent first, as an open one.
void TOutputEngine::MoveTo(const TPoint& p) {
  if (mOpen) Flush(false);
  mPoints.assign(1, p);
  mOpen = true;
}

void TOutputEngine::LineTo(const TPoint& p) {
  if (!mOpen) {
    MoveTo(p);
    return;
  }
  // Dropping repeated points keeps zero-length sides out of the ring. mOpen implies that mPoints
  // holds at least one point, so back() is valid.
  if (!(p == mPoints.back())) mPoints.push_back(p);
}

void TOutputEngine::CurveTo(const TPoint& c1, const TPoint& c2, const TPoint& p) {
  if (!mOpen) MoveTo(c1);
  std::vector<TPoint> chords;
  FlattenCubic(mPoints.back(), c1, c2, p, mData.GetFlatTolerance(), chords);
  for (const TPoint& q : chords) LineTo(q);
}

void TOutputEngine::Close() { Flush(true); }
void TOutputEngine::OpenEnd() { Flush(false); }

void TOutputEngine::Flush(bool closed) {
  if (!mOpen) return;
  mOpen = false;
  std::vector<TPoint> ring = std::move(mPoints);
  mPoints.clear();
  // The closing side is implied, so a repeated start point would count as an extra vertex.
  if (closed && ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
  const std::size_t n = ring.size();
  if (!closed || !mData.RefitsOutput() || n < 4) {
    mTarget.MoveTo(ring.front());
    for (std::size_t i = 1; i < n; ++i) mTarget.LineTo(ring[i]);
    closed ? mTarget.Close() : mTarget.OpenEnd();
    return;
  }
  const double tol = mData.GetFitTolerance();
  // Directions are measured over at least twice the tolerance, so steps smaller than that do not
  // pass for corners.
  const double reach = 2.0 * tol;
  std::vector<std::size_t> corners;
  for (std::size_t i = 0; i < n; ++i) {
    // At a right angle the dot product is 0, below kCornerCos, so the vertex is a corner; a turn
    // of 10 degrees gives about 0.985 and is smoothed.
    const TPoint in = RingDirection(ring, i, -1, reach);
    const TPoint out = RingDirection(ring, i, +1, reach);
    // in points backwards: a straight continuation has in = -out.
    if (-Dot(in, out) < kCornerCos) corners.push_back(i);
  }
  // Smooth contours are cut in two at opposite vertices.
  bool smoothCut = false;
  if (corners.empty()) {
    corners = {0, n / 2};
    smoothCut = true;
  }
  mTarget.MoveTo(ring[corners.front()]);
  std::vector<TPoint> run;
  std::vector<TCubic> cubics;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const std::size_t from = corners[k];
    const std::size_t to = corners[(k + 1) % corners.size()];
    run.clear();
    for (std::size_t i = from;; i = (i + 1) % n) {
      run.push_back(ring[i]);
      // With a single corner, from equals to; the size test lets the run go round the whole ring
      // and end on the same vertex.
      if (i == to && run.size() > 1) break;
    }
    if (run.size() == 2 || IsStraight(run, tol)) {
      // The closing side back to the start is implied by Close.
      if (k + 1 < corners.size() || to != corners.front()) mTarget.LineTo(run.back());
      continue;
    }
    TPoint t0 = RingTangent(ring, from, +1, reach);
    TPoint t1 = RingTangent(ring, to, -1, reach);
    // These cuts are not corners. Each tangent averages the directions on both sides, so the two
    // runs meeting at a cut get opposite vectors and join smoothly.
    if (smoothCut) {
      t0 = Unit(Sub(RingDirection(ring, from, +1, reach), RingDirection(ring, from, -1, reach)));
      t1 = Unit(Sub(RingDirection(ring, to, -1, reach), RingDirection(ring, to, +1, reach)));
    }
    cubics.clear();
    FitCubics(run, t0, t1, tol, cubics);
    // p0 is not sent, because it is already the target's current point.
    for (const TCubic& c : cubics) {
      if (c.straight)
        mTarget.LineTo(c.p3);
      else
        mTarget.CurveTo(c.c1, c.c2, c.p3);
    }
  }
  mTarget.Close();
}

}  // namespace CurveApprox
