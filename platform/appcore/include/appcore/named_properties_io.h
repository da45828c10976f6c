// Named properties of objects in the job file (the content of the
// named-properties block). Objects are named by their number in the job
// file's object map (ObjectFileIDMap), which the object records gave them.
//
// Content (big-endian):
//
//   int32 object count k, 0 to kMaxNamedPropertyObjects
//   k entries:
//     int32 object number (1 or more; see ObjectFileIDMap)
//     int32 property count p, 0 to kMaxNamedPropertiesPerObject
//     p properties:
//       key: UTF-8 bytes and a NUL, at most kMaxNamedPropertyKeyBytes bytes
//            with the NUL
//       uint8 type, then the value:
//         1  integer  int32
//         2  real     the IEEE 754 binary64 value, 8 bytes, most
//                     significant byte first
//         3  text     uint32 byte count, then the UTF-8 bytes (no NUL)
//         4  bytes    uint32 byte count, then the bytes
//       byte counts at most kMaxNamedValueBytes
//
// Example: object 7 with the one property "Kind" = 2 is
//   00000001  00000007 00000001  4b 69 6e 64 00  01 00000002
//
// Entries follow the tree order of the objects (depth first, a list before
// its members); the properties of an object follow key order.
//
// Damaged input: a count or byte count above its maximum or above what the
// bytes left in the file can hold, a key without its NUL within the maximum,
// or an unknown type is QorSys::kFilErrDamagedJob; content cut off by the end
// of the file is QorSys::kFilErrEOF. Both go through the file's error return
// point (QorSys::RaiseFileError): with a point installed FileError is thrown,
// without one the handle's error code is set and reading stops. Objects whose
// entries were read completely keep the properties they got.
#pragma once

#include <appcore/appcore_export.h>

namespace QorDB {
class NamedProperties;
class SpatialTree;
}
namespace QorSys {
class fil;
}

namespace TivaneCore {

class ObjectFileIDMap;

inline constexpr int kMaxNamedPropertyObjects = 1 << 24;
inline constexpr int kMaxNamedPropertiesPerObject = 1 << 16;
inline constexpr int kMaxNamedPropertyKeyBytes = 1024;
inline constexpr int kMaxNamedValueBytes = 1 << 26;

// Type bytes of the values.
inline constexpr int kNamedValueInteger = 1;
inline constexpr int kNamedValueReal = 2;
inline constexpr int kNamedValueText = 3;
inline constexpr int kNamedValueBytes = 4;

// Writes the named properties of every object below `tree` that has any and
// that `map` numbers (GetID != 0). Left out, with everything below them:
// layers carrying the named property "GuideLayer" (they are never written to
// the job file), and hidden layers (property 0x800000) unless
// `includeHidden`. Keys holding a NUL byte cannot be stored and are left out.
// A null tree or map writes an empty block (count 0).
TIVANECORE_API void WriteNamedProperties(QorSys::fil* file, QorDB::SpatialTree* tree,
                                         ObjectFileIDMap* map, bool includeHidden);
// How an entry's number outside the map (0, negative, beyond its count) is
// taken: read and dropped, or damage of the file (the job file's block, where
// every number was given by the object records before it).
enum class UnknownNumbers { kDrop, kDamage };
// Reads the block and sets each property on the object `map` gives for its
// number, replacing a property of the same key and keeping the others.
// Entries of a null entry (an object the reader dropped) or read without a
// map are read and dropped; numbers outside the map as `unknown` says
// (damage goes through the file's error return point).
TIVANECORE_API void ReadNamedProperties(QorSys::fil* file, ObjectFileIDMap* map,
                                        UnknownNumbers unknown = UnknownNumbers::kDrop);

// The named properties of one record of their own (the CAD link keeps its
// properties so): int32 property count p, 0 to kMaxNamedPropertiesPerObject,
// then p properties as in the block. Keys holding a NUL byte are left out.
TIVANECORE_API void WriteNamedPropertyRecord(QorSys::fil* file,
                                             const QorDB::NamedProperties& properties);
// Reads such a record into `properties` (replacing equal keys, keeping the
// others). Damage is reported as for the block; a damaged record changes
// nothing.
TIVANECORE_API void ReadNamedPropertyRecord(QorSys::fil* file,
                                            QorDB::NamedProperties& properties);

}  // namespace TivaneCore
