/*
 * Numbers objects from 1 in the order they are added and looks them up in both directions. The
 * pointers lie in fixed-size chunks; the reverse index is filled only when GetID runs, which takes
 * in whatever was added since its last call.
 */
#include <appcore/object_file_id_map.h>

namespace TivaneCore {

ObjectFileIDMap::ObjectFileIDMap() = default;
ObjectFileIDMap::~ObjectFileIDMap() = default;

int ObjectFileIDMap::AddObject(QorDB::Object* object) {
  if (mCount % kChunkSize == 0) {
    // The new slots hold no valid pointers yet; lookups stay below mCount and so never read them.
    mChunks.push_back(std::make_unique_for_overwrite<QorDB::Object*[]>(kChunkSize));
  }
  mChunks.back()[mCount % kChunkSize] = object;
  return static_cast<int>(++mCount);
}

QorDB::Object* ObjectFileIDMap::GetObject(int id) const {
  if (id < 1 || static_cast<size_t>(id) > mCount) {
    return nullptr;
  }
  const size_t index = static_cast<size_t>(id) - 1;
  return mChunks[index / kChunkSize][index % kChunkSize];
}

int ObjectFileIDMap::GetID(const QorDB::Object* object) const {
  if (object == nullptr) {
    return 0;
  }
  for (; mIndexedCount < mCount; ++mIndexedCount) {
    if (const QorDB::Object* added =
            mChunks[mIndexedCount / kChunkSize][mIndexedCount % kChunkSize]) {
      // emplace keeps the first number of an object added twice.
      mIDs.emplace(added, static_cast<int>(mIndexedCount) + 1);
    }
  }
  auto it = mIDs.find(object);
  return it != mIDs.end() ? it->second : 0;
}

int ObjectFileIDMap::FindObjectIndex(const QorDB::Object* object) const {
  int id = GetID(object);
  return id != 0 ? id : -1;
}

void ObjectFileIDMap::ForgetObject(const QorDB::Object* object) {
  const int id = GetID(object);
  if (id == 0) return;
  const size_t index = static_cast<size_t>(id) - 1;
  // The slot is emptied rather than removed, so the later objects keep their numbers.
  mChunks[index / kChunkSize][index % kChunkSize] = nullptr;
  mIDs.erase(object);
}

int ObjectFileIDMap::GetCount() const { return static_cast<int>(mCount); }

void ObjectFileIDMap::Clear() {
  mChunks.clear();
  // A count of 0 also makes the next AddObject start a new chunk.
  mCount = 0;
  mIDs.clear();
  mIndexedCount = 0;
}

}  // namespace TivaneCore
