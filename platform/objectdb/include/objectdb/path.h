// Paths: one contour of straight and cubic Bezier segments, open or closed.
// Points are (v, h) pairs, vertical first, in job units.
#pragma once

#include <objectdb/flags.h>
#include <objectdb/matrix.h>
#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace QorDB {

using PathPoint = QorSys::TemplatePoint<int>;

enum class SegmentKind : uint8_t {
  kMove,   // start of the contour: points[0]
  kLine,   // straight line to points[0]
  kCurve,  // cubic Bezier: control points points[0], points[1], end points[2]
};

struct PathSegment {
  SegmentKind kind = SegmentKind::kMove;
  PathPoint points[3]{};

  // The point where the segment ends.
  const PathPoint& end() const { return kind == SegmentKind::kCurve ? points[2] : points[0]; }
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

class Path;

// The segments of one contour and the box of their drawn curve (as
// Path::getBoundingBox gives it), built together one segment at a time, so
// that a path made from many segments gets its box without a second walk
// over them. Readers decode into one and hand it to Path::setSegments.
class QORDB_API PathSegmentBuilder {
 public:
  // Room for `count` segments; the caller bounds the count.
  void reserve(std::size_t count) { mSegments.reserve(count); }
  std::size_t size() const { return mSegments.size(); }

  // Appends a segment and widens the box by it. False, with nothing
  // appended, when the segment breaks the rule of a path: the first segment
  // is its move and no later one is.
  bool add(const PathSegment& segment) {
    if ((segment.kind == SegmentKind::kMove) != mSegments.empty()) return false;
    if (segment.kind == SegmentKind::kCurve) {
      AddCurveToBox(mSegments.back().end(), segment);
    } else if (mSegments.empty()) {
      const PathPoint& point = segment.points[0];
      mBox = {point.v, point.h, point.v, point.h};
    } else {
      const PathPoint& point = segment.points[0];
      if (point.v < mBox.top) mBox.top = point.v;
      if (point.v > mBox.bottom) mBox.bottom = point.v;
      if (point.h < mBox.left) mBox.left = point.h;
      if (point.h > mBox.right) mBox.right = point.h;
    }
    mSegments.push_back(segment);
    return true;
  }

 private:
  friend class Path;
  void AddCurveToBox(const PathPoint& from, const PathSegment& segment);

  std::vector<PathSegment> mSegments;
  QorSys::tn_rectangle<int> mBox{};
};

// A path (kPropPath). Its first segment, when it has any, is a kMove; a
// closed path has an implicit straight closing segment from its last point
// back to the start. The bounding box (getBoundingBox) is the box of the
// drawn curve: end points and the extrema of each cubic, rounded outwards to
// whole units, so control points that stick out do not widen it. The hull of
// all points, control points included, is getControlBox.
class QORDB_API Path : public Object {
 public:
  Path();

  const std::vector<PathSegment>& getSegments() const { return mSegments; }
  int getSegmentCount() const { return static_cast<int>(mSegments.size()); }
  bool isClosed() const { return mClosed; }
  void setClosed(bool closed) { mClosed = closed; }

  // Building. On an empty path, lineTo and curveTo first start the contour:
  // lineTo at its point, curveTo at its first control point.
  void moveTo(int v, int h);
  void lineTo(int v, int h);
  void curveTo(int v1, int h1, int v2, int h2, int v3, int h3);
  // Replaces all segments. Throws std::invalid_argument when a segment other
  // than the first is a kMove or the first is not one; the path is unchanged.
  void setSegments(std::vector<PathSegment> segments, bool closed);
  // Replaces all segments with the builder's and takes its box; the builder
  // is left empty.
  void setSegments(PathSegmentBuilder&& segments, bool closed);
  void clearSegments();
  // Moves every point by (dv, dh).
  void translate(int dv, int dh);

  // The hull of all points, control points included; {0, 0, 0, 0} and false
  // from hasControlBox for a path without points.
  QorSys::tn_rectangle<int> getControlBox() const;
  bool hasControlBox() const { return !mSegments.empty(); }

  std::unique_ptr<Object> clone() const override;

 protected:
  Path(const Path& other) = default;

 private:
  void AddToBox(const PathPoint& from, const PathSegment& segment);
  void RecomputeBox();

  std::vector<PathSegment> mSegments;
  bool mClosed = false;
};

// Path building calls. patbeg makes a new DETACHED path (the caller owns it
// until it is inserted); the others add to a path and return it. A null path
// throws std::invalid_argument.
QORDB_API Path* patbeg();
QORDB_API Path* patbeg(int v, int h);
QORDB_API Path* patlin(Path* path, int v, int h);
QORDB_API Path* patbez(Path* path, int v1, int h1, int v2, int h2, int v3, int h3);
// Finishes the path open (patend) or closed (patendclo).
QORDB_API Path* patend(Path* path);
QORDB_API Path* patendclo(Path* path);

// A new DETACHED closed rectangle path through (top, left), (top, right),
// (bottom, right), (bottom, left).
QORDB_API Path* rec2pat(const QorSys::tn_rectangle<int>& box);
QORDB_API Path* rec2pat(int top, int left, int bottom, int right);
// True when the object is a path of straight segments whose outline is an
// axis-aligned rectangle with some width and height: four corners, each
// side vertical or horizontal, whether the path is closed or the last point
// repeats the first; repeated points are allowed. False for null, other
// objects, curves and anything else.
QORDB_API bool patisbox(const Object* object);

// The path mapped by the inverse of the matrix (see matrix.h; every point,
// control points included, rounded to the nearest unit): for the identity,
// the path itself; otherwise a new DETACHED path marked kPropTempMark (the
// caller deletes it). Null for a null path and for a matrix without an
// inverse.
QORDB_API Path* patinv(Path* path, const tn_matrixtyp<double>& matrix);

// The tolerance the point walk of `scan` flattens curves with, in job units,
// until a walk chooses another: a hundredth of a millimetre at the current
// resolution (getppi), at least 1.
QORDB_API int getDefaultFlatness();

// The path point scanner: a walk over the segments or over the flattened
// vertices of one path.
//
//   scan walk;
//   walk.scabeg(object, 0, -1);
//   int v, h;
//   while (walk.scanex(v, h) >= 0) ...;
//   walk.scaend();
//
// scabeg copies the segments it will walk, so the path may change or go
// while the walk runs. Each walk uses one of the two forms of scanex:
//  - segment form, scanex(v1, h1, v2, h2, v, h) or scanex(segment): the
//    segments in order as kScanMove, kScanLine or kScanCurve with the end
//    point in (v, h) and, for a curve, the control points in (v1, h1) and
//    (v2, h2) (for the others they repeat the end point). A closed path
//    whose last point differs from its first ends with a kScanLine back to
//    the first point, so a closed rectangle of four corners gives five
//    points.
//  - point form, scanex(v, h): the vertices of the closed, flattened outline:
//    the first point (kScanMove), then every further point (kScanLine) with
//    curves replaced by chords that stay within the walk's tolerance of the
//    curve; vertices that repeat the previous one are left out; the outline
//    always ends on its first vertex (an open path is closed the way a fill
//    closes it), so a caller that joins consecutive vertices sees every edge.
// Both answer kScanEnd (negative) after the last one, and on every later call.
inline constexpr int kScanEnd = -1;
inline constexpr int kScanMove = 0;
inline constexpr int kScanLine = 1;
inline constexpr int kScanCurve = 2;

class QORDB_API scan {
 public:
  scan();
  // A walk whose point form flattens with this tolerance (see setTolerance).
  explicit scan(int tolerance);
  scan(const scan&) = default;
  scan& operator=(const scan&) = default;
  ~scan();

  // Starts a walk over segments first to last of the object (0-based
  // indexes into Path::getSegments; last -1 means the last segment). Answers
  // 0 when the object is a path, -1 otherwise (then the walk is empty). With
  // a partial range the point form closes nothing and the segment form adds
  // no closing line; the first segment walked is given as a move.
  int scabeg(const Object* object, int first = 0, int last = -1);
  // As scabeg over the whole path, but the point form of an open path ends
  // on its own last vertex (the line drawn, not the area filled): what
  // strokes and dashes walk.
  int scabegline(const Object* object);
  int scanex(int& v1, int& h1, int& v2, int& h2, int& v, int& h);
  int scanex(PathSegment& segment);
  int scanex(int& v, int& h);
  // Ends the walk (later scanex calls answer kScanEnd).
  void scaend();

  // Largest distance, in job units, between a curve and its chords in the
  // point form; 0 or less restores getDefaultFlatness().
  void setTolerance(int tolerance);
  int getTolerance() const { return mTolerance; }

 private:
  bool NextSegment(PathSegment& segment);

  std::vector<PathSegment> mSegments;
  std::size_t mNextSegment = 0;
  bool mClose = false;   // point form: close the outline (whole path walked)
  bool mClosed = false;  // segment form: give the closing line (closed path)
  bool mClosingDone = false;
  int mTolerance = 0;
  // Point form: the chords of the current curve still to give.
  std::vector<PathPoint> mPending;
  std::size_t mNextPending = 0;
  bool mStarted = false;
  PathPoint mFirst{};
  PathPoint mLast{};
  bool mEmittedAny = false;  // point form: the last vertex given
  PathPoint mEmitted{};
};

}  // namespace QorDB
