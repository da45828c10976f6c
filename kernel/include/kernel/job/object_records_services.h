// Object records of the job file: the artwork tree of block 4 (layers,
// groups, compounds, text sequences, paths and texts), one record per object
// with its children, ended by a record of kind 0.
#pragma once

#include <cstdint>
#include <memory>

class jobstr;
struct ReadOptions;
struct ReadReport;
struct FontReplacementList;

namespace QorDB {
class List;
class Object;
}  // namespace QorDB
namespace QorSys {
class fil;
}
namespace TivaneCore {
class ObjectFileIDMap;
}

// Record kinds.
inline constexpr int kRecordEnd = 0;
inline constexpr int kRecordPath = 1;
inline constexpr int kRecordOpenPath = 0x101;
inline constexpr int kRecordOverprintPath = 0x201;
inline constexpr int kRecordText = 2;
inline constexpr int kRecordCompound = 0x10;
inline constexpr int kRecordOverprintCompound = 0x410;
inline constexpr int kRecordTop = 0x110;
inline constexpr int kRecordTip = 0x210;
inline constexpr int kRecordGroup = 0x810;
inline constexpr int kRecordLayer = 0x2010;
inline constexpr int kRecordOlderLayer = 0x1010;

// Lists nested deeper than this are damage: no artwork comes near it, and
// the reader recurses once per level.
inline constexpr int kMaxObjectNesting = 256;

void wriobj(const jobstr* job, QorSys::fil* file, QorDB::Object* object, int noPaint,
            int olderVersion, int targetVersion, TivaneCore::ObjectFileIDMap* map);
void wrilis(const jobstr* job, QorSys::fil* file, QorDB::List* list, int noPaint, int olderVersion,
            int targetVersion, TivaneCore::ObjectFileIDMap* map);
// The top level of block 4: the layers of the job's spatial tree, then 0.
void WriteTopLevelObjects(const jobstr* job, QorSys::fil* file, int olderVersion, int targetVersion,
                          bool includeHidden, TivaneCore::ObjectFileIDMap* map);

// Reads one record into `*out` (a detached object, or one already placed for
// layers); returns the kind read, 0 at the end of a list. The file version
// is getReadFileVersion().
int reaobj(jobstr* job, QorDB::List* list, QorSys::fil* file, QorDB::Object** out, int listKind,
           unsigned short listPaint, std::shared_ptr<FontReplacementList> fonts,
           TivaneCore::ObjectFileIDMap* map, const ReadOptions& options, ReadReport* report);
// Reads records into `list` up to the end record: 0 when the list ended, 1
// when the read was cancelled or met a record of unknown kind.
int readListOfObjects(QorDB::List* list, jobstr* job, QorSys::fil* file, int listKind,
                      unsigned short listPaint, std::shared_ptr<FontReplacementList> fonts,
                      TivaneCore::ObjectFileIDMap* map, const ReadOptions& options,
                      ReadReport* report);
