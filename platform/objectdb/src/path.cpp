/*
 * Builds, measures and walks paths of one contour made of a move, lines and cubic Bezier curves. A
 * segment stores its control points and its end but not its start, so code that goes through
 * segments carries the previous end along. Adding a segment widens the bounding box at once, while
 * replacing or shifting segments recomputes it or takes it from a builder. The free functions wrap
 * these methods for pointer-based callers. A scan copies segments in scabeg and then hands them
 * out through scanex, either as segments or flattened to points, until it answers kScanEnd.
 */
#include <objectdb/path.h>

#include <objectdb/units.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace QorDB {

namespace {

// Turns a null path into an exception, so the chained calls below fail at the call that received
// the null.
Path& Checked(Path* path) {
  if (path == nullptr) throw std::invalid_argument("objectdb: null path");
  return *path;
}

using Rect = QorSys::tn_rectangle<int>;

// The first rectangle replaces the box outright, since merging with a zeroed box would pull 0 into
// the range: a lone point at 50 must give 50..50, not 0..50.
void Merge(Rect& box, bool& present, const Rect& more) {
  if (!present) {
    box = more;
    present = true;
    return;
  }
  box.top = std::min(box.top, more.top);
  box.left = std::min(box.left, more.left);
  box.bottom = std::max(box.bottom, more.bottom);
  box.right = std::max(box.right, more.right);
}

// The range one coordinate of a cubic Bezier covers for t in [0, 1], rounded
// outwards to whole units and kept inside the range of its four points (the
// curve never leaves the hull of its control points).
void CubicRange(int p0, int p1, int p2, int p3, int& low, int& high) {
  const int hullLow = std::min({p0, p1, p2, p3});
  const int hullHigh = std::max({p0, p1, p2, p3});
  low = std::min(p0, p3);
  high = std::max(p0, p3);
  if (hullLow >= low && hullHigh <= high) return;  // control points inside

  // B'(t) / 3 = A t^2 + B t + C with a = p1 - p0, b = p2 - p1, c = p3 - p2.
  const double a = static_cast<double>(p1) - p0;
  const double b = static_cast<double>(p2) - p1;
  const double c = static_cast<double>(p3) - p2;
  // The extremes inside the curve lie where the derivative is zero. For the points 0, 100, 100, 0
  // this gives a = 100, b = 0, c = -100, so qa = 0, qb = -200 and qc = 100; the linear case yields
  // t = 0.5, where the curve reaches 75, and the range becomes 0..75 although the hull is 0..100.
  const double qa = a - 2.0 * b + c;
  const double qb = 2.0 * (b - a);
  const double qc = a;
  double roots[2];
  int count = 0;
  // With qa at zero the quadratic formula would divide by zero. The equation is then linear, and
  // with qb at zero as well it has no single root to look at.
  if (std::abs(qa) < 1e-12) {
    if (std::abs(qb) > 1e-12) roots[count++] = -qc / qb;
  } else {
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (discriminant >= 0.0) {
      const double root = std::sqrt(discriminant);
      roots[count++] = (-qb + root) / (2.0 * qa);
      roots[count++] = (-qb - root) / (2.0 * qa);
    }
  }
  double lowValue = low;
  double highValue = high;
  for (int i = 0; i < count; ++i) {
    const double t = roots[i];
    // Roots outside the open interval are not on the curve, and the ends t = 0 and t = 1 are in
    // low and high already.
    if (!(t > 0.0 && t < 1.0)) continue;
    const double u = 1.0 - t;
    const double value =
        u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
    lowValue = std::min(lowValue, value);
    highValue = std::max(highValue, value);
  }
  // A hair of slack so that values a rounding error off a whole number do
  // not widen the box by a unit.
  low = static_cast<int>(std::max<double>(hullLow, std::floor(lowValue + 1e-7)));
  high = static_cast<int>(std::min<double>(hullHigh, std::ceil(highValue - 1e-7)));
}

// The box of what a segment adds. A move or line contributes only its end point, because its start
// was merged with the segment before it; a curve needs `from`, since its extremes depend on all
// four points. The two axes are independent and are solved separately.
Rect SegmentBox(const PathPoint& from, const PathSegment& segment) {
  if (segment.kind != SegmentKind::kCurve) {
    const PathPoint& to = segment.points[0];
    return {to.v, to.h, to.v, to.h};
  }
  Rect box;
  CubicRange(from.v, segment.points[0].v, segment.points[1].v, segment.points[2].v, box.top,
             box.bottom);
  CubicRange(from.h, segment.points[0].h, segment.points[1].h, segment.points[2].h, box.left,
             box.right);
  return box;
}

// Appends the chords of a cubic Bezier (its start excluded, its end
// included) so that no point of the curve lies farther than `tolerance`
// from them. With n equal steps in t the distance is at most
// max |B''| / (8 n^2), and |B''| <= 6 max(|P0 - 2 P1 + P2|, |P1 - 2 P2 + P3|).
void FlattenCubic(const PathPoint& p0, const PathPoint& p1, const PathPoint& p2,
                  const PathPoint& p3, double tolerance, std::vector<PathPoint>& out) {
  auto second = [](const PathPoint& x, const PathPoint& y, const PathPoint& z) {
    const double dv = static_cast<double>(x.v) - 2.0 * y.v + z.v;
    const double dh = static_cast<double>(x.h) - 2.0 * y.h + z.h;
    return std::sqrt(dv * dv + dh * dh);
  };
  const double bend = std::max(second(p0, p1, p2), second(p1, p2, p3));
  constexpr int kMaxSteps = 4096;
  // Solving 6 * bend / (8 n^2) <= tolerance for n gives n >= sqrt(0.75 * bend / tolerance). A bend
  // of 400 with a tolerance of 3 gives sqrt(100), so 10 steps.
  int steps = static_cast<int>(std::ceil(std::sqrt(0.75 * bend / tolerance)));
  // Evenly spaced control points give a bend of 0 and so 0 steps; the lower limit still leaves the
  // one chord to p3. The upper limit bounds the points made for one curve.
  steps = std::clamp(steps, 1, kMaxSteps);
  // Only the inner points are computed and rounded. The end is appended as p3 itself, so the next
  // segment joins it exactly.
  for (int i = 1; i < steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const double u = 1.0 - t;
    const double w0 = u * u * u;
    const double w1 = 3.0 * u * u * t;
    const double w2 = 3.0 * u * t * t;
    const double w3 = t * t * t;
    const double v = w0 * p0.v + w1 * p1.v + w2 * p2.v + w3 * p3.v;
    const double h = w0 * p0.h + w1 * p1.h + w2 * p2.h + w3 * p3.h;
    out.push_back({static_cast<int>(std::lround(v)), static_cast<int>(std::lround(h))});
  }
  out.push_back(p3);
}

}  // namespace

void PathSegmentBuilder::AddCurveToBox(const PathPoint& from, const PathSegment& segment) {
  // A curve is never first: the box holds the move already.
  bool present = true;
  Merge(mBox, present, SegmentBox(from, segment));
}

Path::Path() : Object(ObjectClass::kPath, kPropPath) {}

// Throws once the path has any segment, because a second move would break the single contour that
// the rest of the code assumes. After clearSegments it may be called again.
void Path::moveTo(int v, int h) {
  if (!mSegments.empty()) {
    throw std::invalid_argument("objectdb: a path has one contour; moveTo only starts it");
  }
  // Most paths are short; one allocation covers a rectangle and its closing.
  mSegments.reserve(5);
  PathSegment segment;
  segment.kind = SegmentKind::kMove;
  segment.points[0] = {v, h};
  mSegments.push_back(segment);
  AddToBox(segment.points[0], segment);
}

// On an empty path this acts as moveTo, so the first call of a series only sets the start and
// draws no line.
void Path::lineTo(int v, int h) {
  if (mSegments.empty()) {
    moveTo(v, h);
    return;
  }
  PathSegment segment;
  segment.kind = SegmentKind::kLine;
  segment.points[0] = {v, h};
  // Read before the push: afterwards back() would be the new segment. It is copied by value
  // because the push may reallocate the vector.
  const PathPoint from = mSegments.back().end();
  mSegments.push_back(segment);
  AddToBox(from, segment);
}

void Path::curveTo(int v1, int h1, int v2, int h2, int v3, int h3) {
  // Without a current point the contour starts at the first control point, so the curve's start
  // and its first control point coincide.
  if (mSegments.empty()) moveTo(v1, h1);
  PathSegment segment;
  segment.kind = SegmentKind::kCurve;
  segment.points[0] = {v1, h1};
  segment.points[1] = {v2, h2};
  segment.points[2] = {v3, h3};
  const PathPoint from = mSegments.back().end();
  mSegments.push_back(segment);
  AddToBox(from, segment);
}

// The whole list is checked before any member changes, so a refused list leaves the path as it
// was. An empty list is accepted and leaves the path without a box.
void Path::setSegments(std::vector<PathSegment> segments, bool closed) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool isMove = segments[i].kind == SegmentKind::kMove;
    if (isMove != (i == 0)) {
      throw std::invalid_argument("objectdb: a path must start with its only move segment");
    }
  }
  mSegments = std::move(segments);
  mClosed = closed;
  RecomputeBox();
}

// Takes over the builder's segments together with the box it gathered while they were added, which
// saves the pass over them that the other overload makes. Nothing is validated here.
void Path::setSegments(PathSegmentBuilder&& segments, bool closed) {
  const bool present = !segments.mSegments.empty();
  mSegments = std::move(segments.mSegments);
  mClosed = closed;
  SetOwnBox(segments.mBox, present);
  // A moved-from vector has no specified content, so it is cleared explicitly; with the box reset
  // too, the builder starts again from empty.
  segments.mSegments.clear();
  segments.mBox = {};
}

// The closed flag goes as well, so a contour built afterwards starts out open.
void Path::clearSegments() {
  mSegments.clear();
  mClosed = false;
  SetOwnBox({}, false);
}

// Shifts all three points of a segment whatever its kind; the points a move or line does not use
// are shifted along harmlessly, as the box code reads only points[0] for them.
void Path::translate(int dv, int dh) {
  for (PathSegment& segment : mSegments) {
    for (PathPoint& point : segment.points) {
      point.v += dv;
      point.h += dh;
    }
  }
  RecomputeBox();
}

// The box of all control points, without solving for the curve's extremes. It is never smaller
// than the curve itself: coordinates 0, 100, 100, 0 give 0..100 here, while the bounding box stops
// at 75. An empty path gives a zero rectangle, which looks the same as a path with one point at
// the origin.
QorSys::tn_rectangle<int> Path::getControlBox() const {
  Rect box{};
  bool present = false;
  for (const PathSegment& segment : mSegments) {
    const int count = segment.kind == SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      const PathPoint& point = segment.points[i];
      Merge(box, present, {point.v, point.h, point.v, point.h});
    }
  }
  return box;
}

std::unique_ptr<Object> Path::clone() const { return std::unique_ptr<Object>(new Path(*this)); }

// Widens the current box by one segment, so building a path does not revisit earlier segments.
// This can only grow the box; changes that may shrink it go through RecomputeBox.
void Path::AddToBox(const PathPoint& from, const PathSegment& segment) {
  bool present = hasBoundingBox();
  Rect box = getBoundingBox();
  Merge(box, present, SegmentBox(from, segment));
  SetOwnBox(box, true);
}

void Path::RecomputeBox() {
  bool present = false;
  Rect box{};
  // The zero start is never used: the first segment is a move, whose box ignores `from`.
  PathPoint from{};
  for (const PathSegment& segment : mSegments) {
    Merge(box, present, SegmentBox(from, segment));
    from = segment.end();
  }
  SetOwnBox(box, present);
}

// The caller owns the returned path. The functions that take a path hand the same pointer back, so
// calls nest, as in patendclo(patlin(patbeg(0, 0), 0, 10)).
Path* patbeg() { return new Path(); }

Path* patbeg(int v, int h) {
  auto* path = new Path();
  path->moveTo(v, h);
  return path;
}

Path* patlin(Path* path, int v, int h) {
  Checked(path).lineTo(v, h);
  return path;
}

Path* patbez(Path* path, int v1, int h1, int v2, int h2, int v3, int h3) {
  Checked(path).curveTo(v1, h1, v2, h2, v3, h3);
  return path;
}

Path* patend(Path* path) {
  Checked(path).setClosed(false);
  return path;
}

Path* patendclo(Path* path) {
  Checked(path).setClosed(true);
  return path;
}

Path* rec2pat(const QorSys::tn_rectangle<int>& box) {
  return rec2pat(box.top, box.left, box.bottom, box.right);
}

// Makes four segments for the four corners; the fourth side, from (bottom, left) back to (top,
// left), exists only through the closed flag. The unique_ptr frees the path if a step throws.
Path* rec2pat(int top, int left, int bottom, int right) {
  auto path = std::make_unique<Path>();
  path->moveTo(top, left);
  path->lineTo(top, right);
  path->lineTo(bottom, right);
  path->lineTo(bottom, left);
  path->setClosed(true);
  return path.release();
}

// Accepts straight-sided paths with exactly four distinct corners in a row, starting with either
// direction and wound either way. The closed flag is not consulted, so an open path with these
// corners passes too.
bool patisbox(const Object* object) {
  const Path* path = object != nullptr ? object->asPath() : nullptr;
  if (path == nullptr) return false;
  // The distinct corners in order, repeats and the closing repeat dropped.
  PathPoint corners[5];
  int count = 0;
  for (const PathSegment& segment : path->getSegments()) {
    if (segment.kind == SegmentKind::kCurve) return false;
    const PathPoint& point = segment.points[0];
    if (count > 0 && corners[count - 1] == point) continue;
    // Five places hold four corners and a closing repeat; a further distinct corner means the
    // shape is no box and would overrun the array.
    if (count == 5) return false;
    corners[count++] = point;
  }
  if (count == 5 && corners[4] == corners[0]) count = 4;
  if (count != 4) return false;
  // Sides alternate between vertical and horizontal, each of some length.
  const bool firstVertical = corners[0].h == corners[1].h;
  for (int i = 0; i < 4; ++i) {
    const PathPoint& a = corners[i];
    const PathPoint& b = corners[(i + 1) % 4];
    // For corners (0,0), (0,20), (10,20), (10,0) the first side keeps v, so firstVertical is
    // false; sides 0 and 2 must then keep v and change h, and sides 1 and 3 must keep h and change
    // v.
    const bool vertical = (i % 2 == 0) == firstVertical;
    if (vertical ? (a.h != b.h || a.v == b.v) : (a.v != b.v || a.h == b.h)) return false;
  }
  return true;
}

// Maps a path through the inverse of the matrix. The result has three forms: the very same pointer
// when the matrix is the identity, null for a null path or a matrix without an inverse, and
// otherwise a new path the caller owns. Compare the result with the argument before deleting it.
Path* patinv(Path* path, const mattyp& matrix) {
  if (path == nullptr) return nullptr;
  if (matisone(matrix)) return path;
  mattyp inverse;
  if (!matinv(inverse, matrix)) return nullptr;
  std::vector<PathSegment> segments = path->getSegments();
  for (PathSegment& segment : segments) {
    for (PathPoint& point : segment.points) {
      const double v = matv(inverse, point.v, point.h);
      const double h = math(inverse, point.v, point.h);
      // Points far outside the int range cannot be artwork: clamp them.
      point.v = static_cast<int>(std::clamp<double>(std::round(v), INT_MIN, INT_MAX));
      point.h = static_cast<int>(std::clamp<double>(std::round(h), INT_MIN, INT_MAX));
    }
  }
  auto mapped = std::make_unique<Path>();
  mapped->setSegments(std::move(segments), path->isClosed());
  // A mapped path carries kPropTempMark on top of the source's bits; the path returned for an
  // identity matrix is not marked by this call.
  mapped->setProperties(path->getProperties() | kPropTempMark, true);
  mapped->setPaint(path->getPaint());
  return mapped.release();
}

// Integer division, held at 1 or more: a getppi() of 25400 gives 10, and values below 5080 give 1.
int getDefaultFlatness() { return std::max(1, getppi() / 2540); }

// ---- scan ---------------------------------------------------------------------

scan::scan() : mTolerance(getDefaultFlatness()) {}

scan::scan(int tolerance) { setTolerance(tolerance); }

scan::~scan() = default;

// Zero and negative values select the default. This keeps the tolerance positive, which
// FlattenCubic needs because it divides by it.
void scan::setTolerance(int tolerance) {
  mTolerance = tolerance > 0 ? tolerance : getDefaultFlatness();
}

// Starts a scan over segments first..last, both included; a negative last means up to the end.
// Returns -1 when the object is no path and 0 otherwise, even if the range is empty. The segments
// are copied, so later changes to the path do not affect a running scan.
int scan::scabeg(const Object* object, int first, int last) {
  scaend();
  const Path* path = object != nullptr ? object->asPath() : nullptr;
  if (path == nullptr) return -1;
  const std::vector<PathSegment>& segments = path->getSegments();
  const int count = static_cast<int>(segments.size());
  const int from = std::max(first, 0);
  const int to = last < 0 ? count - 1 : std::min(last, count - 1);
  if (from > to) return 0;
  mSegments.assign(segments.begin() + from, segments.begin() + to + 1);
  // Only a scan of the whole path may be closed. Of five segments, the range 1..3 copies three and
  // sets neither flag. mClose makes the point walk return to the start even on an open path;
  // mClosed does so for the segment walk only when the path is closed.
  const bool whole = from == 0 && to == count - 1;
  mClose = whole;
  mClosed = whole && path->isClosed();
  return 0;
}

// Like scabeg over the whole path, except that the point walk leaves an open path open instead of
// returning to its start.
int scan::scabegline(const Object* object) {
  const int answer = scabeg(object, 0, -1);
  const Path* path = object != nullptr ? object->asPath() : nullptr;
  if (path != nullptr && !path->isClosed()) mClose = false;
  return answer;
}

// Returns the walk state to its start; scabeg calls it first, so a scan may be restarted without
// it. mFirst, mLast and mEmitted keep old values, which mStarted and mEmittedAny keep from being
// taken for current ones.
void scan::scaend() {
  mSegments.clear();
  mNextSegment = 0;
  mClose = false;
  mClosed = false;
  mClosingDone = false;
  mPending.clear();
  mNextPending = 0;
  mStarted = false;
  mEmittedAny = false;
}

bool scan::NextSegment(PathSegment& segment) {
  if (mNextSegment < mSegments.size()) {
    segment = mSegments[mNextSegment++];
    if (!mStarted) {
      // The first segment walked starts the contour.
      segment.kind = SegmentKind::kMove;
      segment.points[0] = segment.end();
      mFirst = segment.points[0];
      mStarted = true;
    }
    mLast = segment.end();
    return true;
  }
  return false;
}

int scan::scanex(PathSegment& segment) {
  if (NextSegment(segment)) {
    if (segment.kind != SegmentKind::kCurve) {
      // Moves and lines repeat their point in all three places, so callers can read the last one
      // as the end for any kind.
      segment.points[1] = segment.points[2] = segment.points[0];
    }
    return segment.kind == SegmentKind::kMove   ? kScanMove
           : segment.kind == SegmentKind::kLine ? kScanLine
                                                : kScanCurve;
  }
  // Adds the closing side as a line of its own, once, and only if the contour does not already end
  // where it began.
  if (mClosed && !mClosingDone && mStarted) {
    mClosingDone = true;
    if (!(mLast == mFirst)) {
      segment.kind = SegmentKind::kLine;
      segment.points[0] = segment.points[1] = segment.points[2] = mFirst;
      mLast = mFirst;
      return kScanLine;
    }
  }
  return kScanEnd;
}

// On kScanEnd the six outputs are left untouched.
int scan::scanex(int& v1, int& h1, int& v2, int& h2, int& v, int& h) {
  PathSegment segment;
  const int kind = scanex(segment);
  if (kind == kScanEnd) return kind;
  v1 = segment.points[0].v;
  h1 = segment.points[0].h;
  v2 = segment.points[1].v;
  h2 = segment.points[1].h;
  v = segment.end().v;
  h = segment.end().h;
  return kind;
}

// Hands out single points. Waiting points go first; when they run out, the next segment refills
// mPending and the loop tries again. A closed rectangle from rec2pat(0, 0, 10, 20) gives a move to
// (0,0), lines to (0,20), (10,20), (10,0) and (0,0), then kScanEnd.
int scan::scanex(int& v, int& h) {
  for (;;) {
    if (mNextPending < mPending.size()) {
      const PathPoint point = mPending[mNextPending++];
      // Rounding can put neighbouring curve points on the same unit; repeats are dropped so that
      // no line of zero length is handed out.
      if (point == mEmitted && mEmittedAny) continue;
      const int kind = mEmittedAny ? kScanLine : kScanMove;
      mEmitted = point;
      mEmittedAny = true;
      v = point.v;
      h = point.h;
      return kind;
    }
    mPending.clear();
    mNextPending = 0;
    PathSegment segment;
    // Must be read before NextSegment, which moves mLast on to the end of the new segment.
    const PathPoint from = mLast;
    if (NextSegment(segment)) {
      if (segment.kind == SegmentKind::kCurve) {
        FlattenCubic(from, segment.points[0], segment.points[1], segment.points[2], mTolerance,
                     mPending);
      } else {
        mPending.push_back(segment.points[0]);
      }
      continue;
    }
    if (mClose && !mClosingDone && mEmittedAny) {
      mClosingDone = true;
      // If the contour already ends at its start, the repeat test above drops this point.
      mPending.push_back(mFirst);
      continue;
    }
    return kScanEnd;
  }
}

}  // namespace QorDB
