// Numbering of the objects of one job file. The writer adds every object it
// wrote, the reader every object record it finished (null for records that
// made no object), so both sides give the same object the same number; other
// records refer to objects by that number. One map per read or write.
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QorDB {
class Object;
}

namespace TivaneCore {

class TIVANECORE_API ObjectFileIDMap {
 public:
  ObjectFileIDMap();
  ObjectFileIDMap(const ObjectFileIDMap&) = delete;
  ObjectFileIDMap& operator=(const ObjectFileIDMap&) = delete;
  ~ObjectFileIDMap();

  // Gives `object` (not owned; may be null) the next number, starting at 1,
  // and returns it.
  int AddObject(QorDB::Object* object);
  // The object numbered `id`; null for 0, numbers out of range and null
  // entries.
  QorDB::Object* GetObject(int id) const;
  // The number of `object`; 0 for null and for objects not in the map. An
  // object added twice answers its first number.
  int GetID(const QorDB::Object* object) const;

  // Same as GetID, but -1 instead of 0 for "no object".
  int FindObjectIndex(const QorDB::Object* object) const;
  // Same as GetObject.
  QorDB::Object* FindObject(int id) const { return GetObject(id); }

  // Makes the entry of `object` null, for an object freed while the file is
  // read: its number stays taken, so later numbers keep agreeing with the
  // writer's, and references to it find no object. Does nothing for objects
  // not in the map.
  void ForgetObject(const QorDB::Object* object);

  // The number of entries (null entries included), which is also the last
  // number given.
  int GetCount() const;
  void Clear();

 private:
  // The numbered objects in chunks of kChunkSize: growing never copies
  // what was numbered, and each chunk is a small allocation the heap can
  // give again on the next read or write (a job numbers an object for every
  // record).
  static constexpr std::size_t kChunkSize = 4096;
  std::vector<std::unique_ptr<QorDB::Object*[]>> mChunks;
  std::size_t mCount = 0;
  // The reverse lookup is only needed by writers; it is brought up to date on
  // demand so that readers do not pay for it.
  mutable std::unordered_map<const QorDB::Object*, int> mIDs;
  mutable size_t mIndexedCount = 0;
};

}  // namespace TivaneCore
