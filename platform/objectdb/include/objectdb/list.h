// Lists of objects and the functions that make them. A list owns its members:
// deleting a list deletes its members. Members are kept in stacking order,
// the last one on top. Inserting, unlinking and counting are O(1).
#pragma once

#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

#include <memory>
#include <string>

namespace QorDB {

class SpatialIndex;  // internal

// A plain list (a selection, a result list): properties kPropList.
class QORDB_API List : public Object {
 public:
  List();
  ~List() override;

  // First member (bottom of the stacking order), null when empty.
  Object* getHeader() const { return mHeader; }
  // Last member (top of the stacking order), null when empty.
  Object* getTail() const { return mTail; }
  int getCount() const { return mCount; }

  std::unique_ptr<Object> clone() const override;

 protected:
  List(ObjectClass objectClass, uint32_t properties);
  List(const List& other);  // own data only, no members

 private:
  friend struct ObjectAccess;
  Object* mHeader = nullptr;
  Object* mTail = nullptr;
  int mCount = 0;
  int mStackReferences = 0;  // how often the list sits on list stacks
};

// A sequence: a group (kPropGroup), compound (kPropCompound), top or tip
// sequence (kPropTop, kPropTip) or plain sequence, told apart by its
// property bits. The bits may change during its life (a tip sequence can
// become a group).
class QORDB_API Sequence : public List {
 public:
  // kPropList is always added to the given properties.
  explicit Sequence(uint32_t properties = 0);
  std::unique_ptr<Object> clone() const override;

 protected:
  Sequence(ObjectClass objectClass, uint32_t properties);
  Sequence(const Sequence& other) = default;
};

// A layer: a sequence with kPropLayer and a UTF-8 name. It lives at the top
// level of a job's spatial tree.
class QORDB_API Layer : public Sequence {
 public:
  Layer();
  const std::string& getName() const { return mName; }
  void SetName(std::string name) { mName = std::move(name); }
  std::unique_ptr<Object> clone() const override;

 protected:
  Layer(const Layer& other) = default;

 private:
  std::string mName;
};

// The root list of a job's artwork (kPropRoot | kPropList) with a spatial
// index over all leaves below it (see queryspa). The index is rebuilt on the
// first query after a change below the tree.
class QORDB_API SpatialTree : public List {
 public:
  SpatialTree();
  ~SpatialTree() override;
  // A copy is an empty tree with the same own data.
  std::unique_ptr<Object> clone() const override;

 private:
  friend struct ObjectAccess;
  SpatialTree(const SpatialTree& other);
  std::shared_ptr<const SpatialIndex> mIndex;
  bool mIndexDirty = true;
};

// Makers. Every new object is DETACHED: the caller owns it until it is
// inserted into a list (then the list owns it) or deletes it with objrem.
QORDB_API SpatialTree* spanew();
// Deletes a spatial tree with all its contents; null is ignored.
QORDB_API void spadel(SpatialTree* tree);
// Group: kPropGroup | kPropList; its paint is the default group paint.
QORDB_API Sequence* gronew();
// Compound: kPropCompound | kPropList.
QORDB_API Sequence* comnew();
// Top sequence: kPropTop | kPropList.
QORDB_API Sequence* topnew();
// Tip sequence: kPropTip | kPropList.
QORDB_API Sequence* tipnew();
// Sequence with kPropList | flags. With kPropLayer among the flags the result
// is a Layer; kPropRoot is dropped (only spanew makes spatial trees).
QORDB_API Sequence* mulnew(uint32_t flags);
// Layer: kPropLayer | kPropList, empty name.
QORDB_API Layer* laynew();
// The paint that gronew gives new groups (0 until set).
QORDB_API void setdefgropai(uint16_t paint);
QORDB_API uint16_t getdefgropai();

}  // namespace QorDB
