// The collection of a job: objects gathered for the host by a creation step
// (for example the results of a thin-part search), kept by the undo level at
// which they were gathered, with the info object the creation step left.
// The job holds its collection through a shared pointer.
#pragma once

#include <appcore/appcore_export.h>

#include <map>
#include <memory>
#include <vector>

namespace QorDB {
class Object;
}

namespace TivaneCore {

// One object of a collection. The base object is the object it stands for
// in the artwork; a derived collection object may answer a different object
// (one of its own) and call itself virtual.
class TIVANECORE_API CollectionObject {
 public:
  CollectionObject() = default;
  explicit CollectionObject(QorDB::Object* object) : mObject(object) {}
  CollectionObject(const CollectionObject&) = default;
  CollectionObject& operator=(const CollectionObject&) = default;
  virtual ~CollectionObject();
  // The object to show for this entry: the base object here.
  virtual QorDB::Object* GetObject() const { return mObject; }
  // Whether the object shown is not part of the artwork.
  virtual bool IsVirtual() const { return false; }

  QorDB::Object* GetBaseObject() const { return mObject; }
  bool operator==(const CollectionObject& other) const { return mObject == other.mObject; }
  bool operator!=(const CollectionObject& other) const { return mObject != other.mObject; }
  bool operator<(const CollectionObject& other) const { return mObject < other.mObject; }

 private:
  QorDB::Object* mObject = nullptr;
};

// What the creation step of a collection leaves for later steps; derived by
// each kind of creation step.
class TIVANECORE_API CollectionCreationInfo {
 public:
  CollectionCreationInfo() = default;
  CollectionCreationInfo(const CollectionCreationInfo&) = default;
  CollectionCreationInfo& operator=(const CollectionCreationInfo&) = default;
  virtual ~CollectionCreationInfo();
};

class TIVANECORE_API Collection {
 public:
  using ObjectList = std::vector<std::shared_ptr<CollectionObject>>;

  Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  virtual ~Collection();

  void SetCreationInfo(std::shared_ptr<CollectionCreationInfo> info) { mInfo = std::move(info); }
  // The info of the last creation step, or null.
  std::shared_ptr<CollectionCreationInfo> GetCreationInfo() const { return mInfo; }
  // Replaces the objects of one undo level.
  void SetObjects(int undoLevel, ObjectList objects);
  // The objects gathered at that undo level (none when nothing was).
  ObjectList GetObjects(int undoLevel) const;
  // Forgets the objects of every level above the given one (after an undo).
  void DropAbove(int undoLevel);
  void Clear();

 private:
  std::shared_ptr<CollectionCreationInfo> mInfo;
  std::map<int, ObjectList> mObjects;
};

}  // namespace TivaneCore
