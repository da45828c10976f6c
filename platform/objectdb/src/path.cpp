#include <objectdb/path.h>

#include <algorithm>
#include <stdexcept>

namespace QorDB {

namespace {

Path& Checked(Path* path) {
  if (path == nullptr) throw std::invalid_argument("objectdb: null path");
  return *path;
}

}  // namespace

Path::Path() : Object(ObjectClass::kPath, kPropPath) {}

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
  AddPoint(segment.points[0]);
}

void Path::lineTo(int v, int h) {
  if (mSegments.empty()) {
    moveTo(v, h);
    return;
  }
  PathSegment segment;
  segment.kind = SegmentKind::kLine;
  segment.points[0] = {v, h};
  mSegments.push_back(segment);
  AddPoint(segment.points[0]);
}

void Path::curveTo(int v1, int h1, int v2, int h2, int v3, int h3) {
  if (mSegments.empty()) moveTo(v1, h1);
  PathSegment segment;
  segment.kind = SegmentKind::kCurve;
  segment.points[0] = {v1, h1};
  segment.points[1] = {v2, h2};
  segment.points[2] = {v3, h3};
  mSegments.push_back(segment);
  for (const PathPoint& point : segment.points) AddPoint(point);
}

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

void Path::clearSegments() {
  mSegments.clear();
  mClosed = false;
  SetOwnBox({}, false);
}

void Path::translate(int dv, int dh) {
  for (PathSegment& segment : mSegments) {
    for (PathPoint& point : segment.points) {
      point.v += dv;
      point.h += dh;
    }
  }
  RecomputeBox();
}

std::unique_ptr<Object> Path::clone() const { return std::unique_ptr<Object>(new Path(*this)); }

void Path::AddPoint(const PathPoint& point) {
  QorSys::tn_rectangle<int> box = getBoundingBox();
  if (!hasBoundingBox()) {
    box = {point.v, point.h, point.v, point.h};
  } else {
    box.top = std::min(box.top, point.v);
    box.left = std::min(box.left, point.h);
    box.bottom = std::max(box.bottom, point.v);
    box.right = std::max(box.right, point.h);
  }
  SetOwnBox(box, true);
}

void Path::RecomputeBox() {
  bool present = false;
  QorSys::tn_rectangle<int> box{};
  for (const PathSegment& segment : mSegments) {
    const int count = segment.kind == SegmentKind::kCurve ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      const PathPoint& point = segment.points[i];
      if (!present) {
        box = {point.v, point.h, point.v, point.h};
        present = true;
        continue;
      }
      box.top = std::min(box.top, point.v);
      box.left = std::min(box.left, point.h);
      box.bottom = std::max(box.bottom, point.v);
      box.right = std::max(box.right, point.h);
    }
  }
  SetOwnBox(box, present);
}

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

}  // namespace QorDB
