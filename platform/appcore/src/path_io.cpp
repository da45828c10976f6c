#include <appcore/path_io.h>

#include <appcore/job_file_units.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>

#include "platform/appcore/src/job_file_reader_p.h"
#include "platform/appcore/src/object_walk_p.h"

#include <memory>
#include <utility>
#include <vector>

namespace TivaneCore {

namespace {

constexpr int kClosedFlag = 1;

// Segment kinds as stored.
constexpr uint8_t kStoredMove = 0;
constexpr uint8_t kStoredLine = 1;
constexpr uint8_t kStoredCurve = 2;

// The smallest segment (a kind and one point) and the smallest path record
// (a count and the flags), for the checks of counts against the file size.
constexpr long kMinimumSegmentBytes = 1 + 8;
constexpr long kMinimumPathBytes = 4 + 1;

uint8_t StoredKind(QorDB::SegmentKind kind) {
  switch (kind) {
    case QorDB::SegmentKind::kMove:
      return kStoredMove;
    case QorDB::SegmentKind::kLine:
      return kStoredLine;
    case QorDB::SegmentKind::kCurve:
      return kStoredCurve;
  }
  return kStoredLine;
}

int PointCount(QorDB::SegmentKind kind) { return kind == QorDB::SegmentKind::kCurve ? 3 : 1; }

void WritePoint(QorSys::fil* file, const QorDB::PathPoint& point, int originV, int originH) {
  QorSys::FilWrite32(file, DatabaseToFileUnits(ClampToInt(int64_t{point.v} - originV)));
  QorSys::FilWrite32(file, DatabaseToFileUnits(ClampToInt(int64_t{point.h} - originH)));
}

bool ReadPoint(JobFileReader& reader, QorDB::PathPoint& point, int originV, int originH) {
  int32_t v = 0;
  int32_t h = 0;
  if (!reader.ReadInt32(v) || !reader.ReadInt32(h)) return false;
  point.v = ClampToInt(int64_t{FileToDatabaseUnits(v)} + originV);
  point.h = ClampToInt(int64_t{FileToDatabaseUnits(h)} + originH);
  return true;
}

std::unique_ptr<QorDB::Path> ReadOnePath(JobFileReader& reader, int originV, int originH) {
  int32_t count = 0;
  uint8_t flags = 0;
  if (!reader.ReadCount(count, kMaxPathSegments, kMinimumSegmentBytes) ||
      !reader.ReadUInt8(flags)) {
    return nullptr;
  }
  // ReadCount checked the count against the bytes left, so this reservation
  // is bounded by the size of the file.
  std::vector<QorDB::PathSegment> segments;
  segments.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t stored = 0;
    if (!reader.ReadUInt8(stored)) return nullptr;
    QorDB::PathSegment segment;
    switch (stored) {
      case kStoredMove:
        segment.kind = QorDB::SegmentKind::kMove;
        break;
      case kStoredLine:
        segment.kind = QorDB::SegmentKind::kLine;
        break;
      case kStoredCurve:
        segment.kind = QorDB::SegmentKind::kCurve;
        break;
      default:
        reader.Fail(QorSys::kFilErrDamagedJob);
        return nullptr;
    }
    // The contour starts with its move, and has only that one.
    if ((i == 0) != (segment.kind == QorDB::SegmentKind::kMove)) {
      reader.Fail(QorSys::kFilErrDamagedJob);
      return nullptr;
    }
    for (int p = 0; p < PointCount(segment.kind); ++p) {
      if (!ReadPoint(reader, segment.points[p], originV, originH)) return nullptr;
    }
    segments.push_back(segment);
  }
  auto path = std::make_unique<QorDB::Path>();
  path->setSegments(std::move(segments), (flags & kClosedFlag) != 0);
  return path;
}

}  // namespace

void WritePath(QorSys::fil* file, const QorDB::Path* path, int originV, int originH) {
  if (path == nullptr) {
    QorSys::FilWrite32(file, 0);
    QorSys::FilWrite8(file, 0);
    return;
  }
  const std::vector<QorDB::PathSegment>& segments = path->getSegments();
  if (segments.size() > static_cast<size_t>(kMaxPathSegments)) {
    // No reader would take it back; the save fails instead of writing a file
    // that cannot be read.
    QorSys::RaiseFileError(file, QorSys::kFilErrParam);
    return;
  }
  QorSys::FilWrite32(file, static_cast<int32_t>(segments.size()));
  QorSys::FilWrite8(file, path->isClosed() ? kClosedFlag : 0);
  for (const QorDB::PathSegment& segment : segments) {
    QorSys::FilWrite8(file, StoredKind(segment.kind));
    for (int p = 0; p < PointCount(segment.kind); ++p) {
      WritePoint(file, segment.points[p], originV, originH);
    }
  }
}

QorDB::Path* ReadPath(QorSys::fil* file, int /*version*/, int originV, int originH) {
  JobFileReader reader(file);
  return ReadOnePath(reader, originV, originH).release();
}

void WritePaths(QorSys::fil* file, const QorDB::Object* object, int originV, int originH) {
  std::vector<const QorDB::Path*> paths;
  if (object != nullptr) {
    if (const QorDB::Path* path = object->asPath()) {
      paths.push_back(path);
    } else if (const QorDB::List* list = object->asList()) {
      WalkBelow(list, [&paths](const QorDB::Object* member) {
        if (member->hasProperties(QorDB::kPropDeleted, true)) return WalkStep::kSkip;
        if (const QorDB::Path* path = member->asPath()) paths.push_back(path);
        return WalkStep::kEnter;
      });
    }
  }
  if (paths.size() > static_cast<size_t>(kMaxPathsPerObject)) {
    QorSys::RaiseFileError(file, QorSys::kFilErrParam);
    return;
  }
  QorSys::FilWrite32(file, static_cast<int32_t>(paths.size()));
  for (const QorDB::Path* path : paths) {
    WritePath(file, path, originV, originH);
  }
}

QorDB::Object* ReadPaths(QorSys::fil* file, int /*version*/, int originV, int originH) {
  JobFileReader reader(file);
  int32_t count = 0;
  if (!reader.ReadCount(count, kMaxPathsPerObject, kMinimumPathBytes) || count == 0) {
    return nullptr;
  }
  std::unique_ptr<QorDB::Path> first = ReadOnePath(reader, originV, originH);
  if (!first || count == 1) return first.release();

  std::unique_ptr<QorDB::Sequence> compound(QorDB::comnew());
  QorDB::objins(compound.get(), first.release());
  for (int32_t i = 1; i < count; ++i) {
    std::unique_ptr<QorDB::Path> path = ReadOnePath(reader, originV, originH);
    if (!path) return nullptr;  // the compound goes with the paths read so far
    QorDB::objins(compound.get(), path.release());
  }
  return compound.release();
}

}  // namespace TivaneCore
