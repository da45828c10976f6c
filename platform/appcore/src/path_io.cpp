#include <appcore/path_io.h>

#include <appcore/job_file_units.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>

#include "platform/appcore/src/job_file_reader_p.h"
#include "platform/appcore/src/object_walk_p.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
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
// The largest segment: a curve's kind and three points.
constexpr std::size_t kLongestSegmentBytes = 1 + 3 * 8;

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

// The two resolutions of <appcore/job_file_units.h>, looked up once per
// record instead of once per coordinate.
struct RecordUnits {
  int database = QorDB::getppi();
  int file = GetJobFileResolution();
  bool same = database == file;

  // DatabaseToFileUnits and FileToDatabaseUnits.
  int ToFile(int value) const { return same ? value : QorSys::muldiv(value, file, database); }
  int ToDatabase(int value) const { return same ? value : QorSys::muldiv(value, database, file); }
};

void StoreInt32(int32_t value, uint8_t* bytes) {
  const auto bits = static_cast<uint32_t>(value);
  bytes[0] = static_cast<uint8_t>(bits >> 24);
  bytes[1] = static_cast<uint8_t>(bits >> 16);
  bytes[2] = static_cast<uint8_t>(bits >> 8);
  bytes[3] = static_cast<uint8_t>(bits);
}

int32_t StoredInt32(const uint8_t* bytes) {
  return static_cast<int32_t>((static_cast<uint32_t>(bytes[0]) << 24) |
                              (static_cast<uint32_t>(bytes[1]) << 16) |
                              (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3]);
}

// Points as stored: relative to the origin, clamped to int, in file units,
// two big-endian int32 (vertical first).
class PointCoder {
 public:
  PointCoder(int originV, int originH) : mOriginV(originV), mOriginH(originH) {}

  void Encode(const QorDB::PathPoint& point, uint8_t* bytes) const {
    StoreInt32(mUnits.ToFile(ClampToInt(int64_t{point.v} - mOriginV)), bytes);
    StoreInt32(mUnits.ToFile(ClampToInt(int64_t{point.h} - mOriginH)), bytes + 4);
  }
  QorDB::PathPoint Decode(const uint8_t* bytes) const {
    return {ClampToInt(int64_t{mUnits.ToDatabase(StoredInt32(bytes))} + mOriginV),
            ClampToInt(int64_t{mUnits.ToDatabase(StoredInt32(bytes + 4))} + mOriginH)};
  }

 private:
  RecordUnits mUnits;
  int mOriginV;
  int mOriginH;
};

// The bytes of a stored segment of that kind, its kind byte included; 0 for
// an unknown kind.
std::size_t StoredSegmentBytes(uint8_t stored) {
  switch (stored) {
    case kStoredMove:
    case kStoredLine:
      return 1 + 8;
    case kStoredCurve:
      return kLongestSegmentBytes;
    default:
      return 0;
  }
}

// The segment stored at `bytes` (kind byte first, of a known kind).
QorDB::PathSegment DecodeSegment(const uint8_t* bytes, const PointCoder& coder) {
  QorDB::PathSegment segment;
  switch (bytes[0]) {
    case kStoredMove:
      segment.kind = QorDB::SegmentKind::kMove;
      break;
    case kStoredLine:
      segment.kind = QorDB::SegmentKind::kLine;
      break;
    default:
      segment.kind = QorDB::SegmentKind::kCurve;
      segment.points[1] = coder.Decode(bytes + 9);
      segment.points[2] = coder.Decode(bytes + 17);
      break;
  }
  segment.points[0] = coder.Decode(bytes + 1);
  return segment;
}

std::unique_ptr<QorDB::Path> ReadOnePath(JobFileReader& reader, int originV, int originH) {
  int32_t count = 0;
  uint8_t flags = 0;
  if (!reader.ReadCount(count, kMaxPathSegments, kMinimumSegmentBytes) ||
      !reader.ReadUInt8(flags)) {
    return nullptr;
  }
  const PointCoder coder(originV, originH);
  // ReadCount checked the count against the bytes left in the block, so
  // this reservation is bounded by the record's block.
  QorDB::PathSegmentBuilder segments;
  segments.reserve(static_cast<size_t>(count));
  // Segments are decoded a batch at a time and then handed to the builder:
  // the builder reads each segment whole, which right after the stores of
  // its decoding would wait for them.
  constexpr int32_t kBatch = 16;
  union Slot {
    Slot() {}  // left uninitialised: each slot is decoded into before it is read
    QorDB::PathSegment segment;
  };
  Slot batch[kBatch];
  for (int32_t first = 0; first < count; first += kBatch) {
    const int32_t inBatch = std::min(kBatch, count - first);
    for (int32_t k = 0; k < inBatch; ++k) {
      const int32_t i = first + k;
      // Most segments are taken whole from the file's buffer; one that
      // straddles its end, or that the bytes left cut off, is read value by
      // value with the same checks in the same order.
      const std::span<const uint8_t> buffered = reader.Buffered();
      uint8_t kind = 0;
      std::size_t size = 0;
      if (!buffered.empty()) {
        kind = buffered[0];
        size = StoredSegmentBytes(kind);
      }
      uint8_t stored[kLongestSegmentBytes];
      const uint8_t* bytes = buffered.data();
      const bool whole = size != 0 && size <= buffered.size();
      if (!whole) {
        if (!reader.ReadUInt8(kind)) return nullptr;
        size = StoredSegmentBytes(kind);
        if (size == 0) {
          reader.Fail(QorSys::kFilErrDamagedJob);
          return nullptr;
        }
      }
      // The contour starts with its move, and has only that one.
      if ((i == 0) != (kind == kStoredMove)) {
        reader.Fail(QorSys::kFilErrDamagedJob);
        return nullptr;
      }
      if (whole) {
        reader.Consume(size);
      } else {
        stored[0] = kind;
        if (!reader.ReadBytes(stored + 1, static_cast<long>(size - 1))) return nullptr;
        bytes = stored;
      }
      new (&batch[k].segment) QorDB::PathSegment(DecodeSegment(bytes, coder));
    }
    for (int32_t k = 0; k < inBatch; ++k) segments.add(batch[k].segment);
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
  const PointCoder coder(originV, originH);
  for (const QorDB::PathSegment& segment : segments) {
    // Each segment is made in the file's buffer while it has room for the
    // longest one, else made whole here and handed to the file.
    uint8_t stored[kLongestSegmentBytes];
    const bool inBuffer = file->filroom >= static_cast<int32_t>(kLongestSegmentBytes);
    uint8_t* bytes = inBuffer ? file->filptr : stored;
    bytes[0] = StoredKind(segment.kind);
    const int points = PointCount(segment.kind);
    for (int p = 0; p < points; ++p) coder.Encode(segment.points[p], bytes + 1 + 8 * p);
    const int size = 1 + 8 * points;
    if (inBuffer) {
      file->filptr += size;
      file->filroom -= size;
    } else {
      QorSys::filwri(file, stored, size);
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
