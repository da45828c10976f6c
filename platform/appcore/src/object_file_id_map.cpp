#include <appcore/object_file_id_map.h>

namespace TivaneCore {

ObjectFileIDMap::ObjectFileIDMap() = default;
ObjectFileIDMap::~ObjectFileIDMap() = default;

int ObjectFileIDMap::AddObject(QorDB::Object* object) {
  mObjects.push_back(object);
  return static_cast<int>(mObjects.size());
}

QorDB::Object* ObjectFileIDMap::GetObject(int id) const {
  if (id < 1 || static_cast<size_t>(id) > mObjects.size()) {
    return nullptr;
  }
  return mObjects[static_cast<size_t>(id) - 1];
}

int ObjectFileIDMap::GetID(const QorDB::Object* object) const {
  if (object == nullptr) {
    return 0;
  }
  for (; mIndexedCount < mObjects.size(); ++mIndexedCount) {
    if (const QorDB::Object* added = mObjects[mIndexedCount]) {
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

int ObjectFileIDMap::GetCount() const { return static_cast<int>(mObjects.size()); }

void ObjectFileIDMap::Clear() {
  mObjects.clear();
  mIDs.clear();
  mIndexedCount = 0;
}

}  // namespace TivaneCore
