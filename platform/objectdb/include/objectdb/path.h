// Paths: one contour of straight and cubic Bezier segments, open or closed.
// Points are (v, h) pairs, vertical first, in job units.
#pragma once

#include <objectdb/flags.h>
#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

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

// A path (kPropPath). Its first segment, when it has any, is a kMove; a
// closed path has an implicit straight closing segment from its last point
// back to the start. The bounding box is the hull of ALL points, control
// points included (not the tight box of the curves): cheap to keep up to
// date while points are added, and never smaller than the drawn shape.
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
  void clearSegments();
  // Moves every point by (dv, dh).
  void translate(int dv, int dh);

  std::unique_ptr<Object> clone() const override;

 protected:
  Path(const Path& other) = default;

 private:
  void AddPoint(const PathPoint& point);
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

}  // namespace QorDB
