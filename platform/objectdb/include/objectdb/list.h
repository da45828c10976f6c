// Lists of objects and the functions that make them. A list owns its members:
// deleting a list deletes its members. Members are kept in stacking order,
// the last one on top. Inserting, unlinking and counting are O(1).
#pragma once

#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

#include <memory>
#include <string>
#include <vector>

namespace QorDB {

class SpatialIndex;  // internal

// A plain list (a selection, a result list): properties kPropContainer | kPropList.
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
  // kPropContainer | kPropList are always added to the given properties.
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

// A deferred replacement recorded in a spatial tree: `original` is to be
// replaced by `replacement` (null: removed without one). The two ints are
// the caller's (a kind and a value); the tree only keeps them.
struct Replacement {
  Object* original = nullptr;
  Object* replacement = nullptr;
  int kind = 0;
  int value = 0;
};

// The root list of a job's artwork (kPropRoot | kPropContainer | kPropList)
// with a spatial index over every object below it (see queryspa). The index
// is rebuilt on the first query after a change below the tree.
//
// The tree also keeps the job's replacement registry: creators that follow
// their parent objects (strokes, dashes) are told later which objects were
// replaced by which. The registry names objects by pointer only; an object
// that is deleted for good leaves it: entries with it as the original go,
// entries with it as the replacement keep a null replacement.
class QORDB_API SpatialTree : public List {
 public:
  SpatialTree();
  ~SpatialTree() override;
  // A copy is an empty tree with the same own data (no replacements).
  std::unique_ptr<Object> clone() const override;

  // Records that `original` is replaced by `replacement` (either may be
  // null), in call order.
  void addReplacement(Object* original, Object* replacement, int kind, int value);
  bool hasReplacements() const { return !mReplacements.empty(); }
  const std::vector<Replacement>& getReplacements() const { return mReplacements; }
  // The latest entry whose original is the object, or null.
  const Replacement* findReplacementOf(const Object* original) const;
  // The latest entry whose replacement is the object, or null (never for
  // null: an entry without replacement names no object).
  const Replacement* findReplacedBy(const Object* replacement) const;
  // Forgets every entry.
  void clearReplacements();

 private:
  friend struct ObjectAccess;
  SpatialTree(const SpatialTree& other);
  std::shared_ptr<const SpatialIndex> mIndex;
  bool mIndexDirty = true;
  std::vector<Replacement> mReplacements;
};

// Makers. Every new object is DETACHED: the caller owns it until it is
// inserted into a list (then the list owns it) or deletes it with objrem.
QORDB_API SpatialTree* spanew();
// Deletes a spatial tree with all its contents; null is ignored.
QORDB_API void spadel(SpatialTree* tree);
// A new spatial tree holding a deep copy of everything the tree holds,
// objects hidden by an undoable deletion included (objdupall of every
// member); the replacement registry is not copied. Null gives null.
QORDB_API SpatialTree* spadup(const SpatialTree* tree);
// Group: kPropGroup | kPropContainer | kPropList; its paint is the default group paint.
QORDB_API Sequence* gronew();
// Compound: kPropCompound | kPropContainer | kPropList.
QORDB_API Sequence* comnew();
// Top sequence: kPropTop | kPropContainer | kPropList.
QORDB_API Sequence* topnew();
// Tip sequence: kPropTip | kPropContainer | kPropList.
QORDB_API Sequence* tipnew();
// Sequence with kPropContainer | kPropList | flags. With kPropLayer among the flags the result
// is a Layer; kPropRoot is dropped (only spanew makes spatial trees).
QORDB_API Sequence* mulnew(uint32_t flags);
// Layer: kPropLayer | kPropContainer | kPropList, empty name.
QORDB_API Layer* laynew();
// The paint that gronew gives new groups (0 until set).
QORDB_API void setdefgropai(uint16_t paint);
QORDB_API uint16_t getdefgropai();

}  // namespace QorDB
