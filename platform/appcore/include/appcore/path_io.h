// Path geometry in the job file: the geometry part of every path record of
// the object records, and the path lists of the clipping-path block.
//
// Path record (big-endian):
//
//   offset  size  content
//   0       4     int32 segment count n, 0 to kMaxPathSegments
//   4       1     uint8 flags: bit 0 set for a closed path; the other bits
//                 are written 0 and ignored on reading
//   5       ...   n segments, each: uint8 kind, then its points as int32
//                 pairs (vertical, horizontal):
//                   kind 0  move to   1 point   (only the first segment)
//                   kind 1  line to   1 point
//                   kind 2  cubic     3 points: two control points, the end
//
// Example: an open path from (10, 20) straight to (30, 40) at origin (0, 0)
// and equal resolutions is
//   00000002 00  00 0000000a 00000014  01 0000001e 00000028
// (spaces for reading only). A non-empty path begins with its move, and no
// later segment is a move.
//
// Path list (big-endian): int32 path count m, 0 to kMaxPathsPerObject, then
// m path records.
//
// Coordinates are stored relative to an origin (the job's border corner when
// writing, the ruler origin when reading) and in file units: a point p is
// written as DatabaseToFileUnits(p - origin) and read as
// FileToDatabaseUnits(stored) + origin (see <appcore/job_file_units.h>).
// Sums and differences that leave the int range are clamped to it.
//
// Damaged input. A count above its maximum or above what the bytes left in
// the file can hold, an unknown segment kind or a misplaced move is reported
// as QorSys::kFilErrDamagedJob, a record cut off by the end of the file as
// QorSys::kFilErrEOF, through the file's error return point
// (QorSys::RaiseFileError): with a point installed, FileError is thrown;
// without one, the handle's error code is set and the reader returns null.
// Nothing is allocated beyond what the file can hold, and nothing read so
// far is leaked. Writing a path of more than kMaxPathSegments segments, or
// more than kMaxPathsPerObject paths, which no reader would take back, writes
// nothing and reports QorSys::kFilErrParam the same way.
//
// `version` is the job file's version. Every version reads the same format
// for now; the argument is there so that a later change of format can be read
// side by side with this one.
#pragma once

#include <appcore/appcore_export.h>

namespace QorDB {
class Object;
class Path;
}  // namespace QorDB
namespace QorSys {
class fil;
}

namespace TivaneCore {

// Limits against damaged files, far above what artwork uses.
inline constexpr int kMaxPathSegments = 1 << 22;
inline constexpr int kMaxPathsPerObject = 1 << 20;

// Writes one path record. A null path is written as an empty open path.
TIVANECORE_API void WritePath(QorSys::fil* file, const QorDB::Path* path, int originV, int originH);
// Reads one path record and returns it as a new DETACHED path (the caller
// owns it until it is inserted into a list). Null after a failure without an
// error return point.
TIVANECORE_API QorDB::Path* ReadPath(QorSys::fil* file, int version, int originV, int originH);

// Writes a path list with every path of `object`: the object itself when it
// is a path, else every path below it when it is a list, at every depth, in
// list order; paths and lists hidden by an undoable deletion (property
// 0x20000) are left out. Null and other objects write an empty list.
TIVANECORE_API void WritePaths(QorSys::fil* file, const QorDB::Object* object, int originV,
                               int originH);
// Reads a path list: null for no path, the path itself for one, else a new
// compound (QorDB::comnew) holding the paths in file order. The result is
// DETACHED; the caller owns it. Null after a failure without an error return
// point.
TIVANECORE_API QorDB::Object* ReadPaths(QorSys::fil* file, int version, int originV, int originH);

}  // namespace TivaneCore
