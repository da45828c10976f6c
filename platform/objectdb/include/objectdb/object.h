// The artwork object: the base of paths, texts and lists. Every object has a
// property word, a 16-bit paint number, a bounding box, undo levels, named
// properties and a creator slot, and sits in at most one list.
#pragma once

#include <objectdb/named_properties.h>
#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>
#include <objectdb/tagged.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>

namespace QorDB {

// The class of an object, fixed at construction. The walks use it to know
// which objects have members; the property bits, which callers may change,
// decide the kind of a sequence (group, compound, top or tip sequence).
enum class ObjectClass : uint8_t {
  kLeaf,  // an object of a class derived outside this library
  kPath,
  kText,
  kList,      // a plain list (selection, result list)
  kSequence,  // group, compound, top or tip sequence, plain sequence
  kLayer,
  kSpatialTree,
};

struct ObjectAccess;  // internal

class QORDB_API Object : public Tagged {
 public:
  Object& operator=(const Object&) = delete;
  // Deleting an object that is still in a list takes it out of the list
  // first; a list deletes its members with it. The object's creator loses the
  // object's reference.
  virtual ~Object();

  ObjectClass getObjectClass() const { return mClass; }
  bool isList() const { return mClass >= ObjectClass::kList; }
  bool isPath() const { return mClass == ObjectClass::kPath; }
  bool isText() const { return mClass == ObjectClass::kText; }
  bool isLayer() const { return mClass == ObjectClass::kLayer; }
  bool isSpatialTree() const { return mClass == ObjectClass::kSpatialTree; }
  bool isSequence() const {
    return mClass == ObjectClass::kSequence || mClass == ObjectClass::kLayer;
  }
  // Checked downcasts: null when the object is not of that class.
  List* asList();
  const List* asList() const;
  Sequence* asSequence();
  Layer* asLayer();
  SpatialTree* asSpatialTree();
  Path* asPath();
  const Path* asPath() const;
  Text* asText();
  const Text* asText() const;

  // The list that holds the object (its root list), null when detached.
  // getRoot and getParent answer the same; callers climb by calling either
  // repeatedly. getTopList is the outermost list reached that way (the
  // spatial tree for objects inserted in one), null when detached.
  List* getParent() const { return mParent; }
  List* getRoot() const { return mParent; }
  List* getTopList() const;
  // True when the holding list exists and has the properties (see
  // Tagged::hasProperties).
  bool ParentHasProperties(uint32_t mask, bool any) const;
  // Neighbours in the holding list (stacking order: later is on top).
  Object* getNext() const { return mNext; }
  Object* getPrevious() const { return mPrevious; }
  // Takes the object out of its list without deleting it (objext).
  void extract();

  uint16_t getPaint() const { return mPaint; }
  // Sets the paint number; with propagate, also on every member at every depth.
  void setPaint(uint16_t paint, bool propagate = false);
  // Gives every member, at every depth, the object's own paint.
  void propagatePaint() { setPaint(mPaint, true); }

  // Bounding box (top, left, bottom, right) in job units. A path's box is the
  // box of the drawn curve (the extrema of each cubic, rounded outwards), not
  // the hull of its control points (Path::getControlBox); a text's box is the
  // one its owner set; a list's box is the union of its members' boxes
  // (members without a box are left out). An object without any extent
  // answers {0, 0, 0, 0} and hasBoundingBox() false.
  QorSys::tn_rectangle<int> getBoundingBox() const;
  bool hasBoundingBox() const;

  // Undo stamps: the level at which the object was created and deleted (0
  // when not set), and for objects with a creator the level at which the
  // creator was detached.
  int getCreationLevel() const { return mCreationLevel; }
  int getDeletionLevel() const { return mDeletionLevel; }
  void setCreationLevel(int level) { mCreationLevel = level; }
  void setDeletionLevel(int level) { mDeletionLevel = level; }
  int getCreatorDeletionLevel() const;
  void setCreatorDeletionLevel(int level);

  // Sequence number: a free int per object that walks number objects with
  // (stacking order of a fill, band numbers); 0 until set. Copies keep it.
  int getSequenceNumber() const { return mSequence; }
  void setSequenceNumber(int number) { mSequence = number; }

  // Named properties; the set is made on first non-const use.
  NamedProperties& namedProperties();
  const NamedProperties& namedProperties() const;
  bool hasNamedProperties() const;
  // The number of objects in the process that were given named properties
  // (perhaps emptied since): with none, no object has any.
  static long countWithNamedProperties();

  // The creator attached to the object (whether valid or not), or null.
  ObjectCreator* getObjectCreator() const;
  // Attaches a creator (taking a reference on it) and releases the old one;
  // null detaches. The creator deletion level is kept; a different creator
  // starts valid for this object.
  void setObjectCreator(ObjectCreator* creator);
  // Detaches the creator (releasing the reference) and forgets everything
  // the object kept about it: transformation, deletion level, validity.
  void deleteObjectCreator();
  // Validity of the creator for THIS object: a creator shared by several
  // objects may be invalid for one of them and valid for the others
  // (ObjectCreator::invalidate / revalidate with the object set it).
  bool isCreatorInvalidated() const;
  void setCreatorInvalidated(bool invalid);
  // Creator transformation: position (v, h) and 2 x 2 matrix (a, b, c, d);
  // identity (0, 0, 1, 0, 0, 1) until set.
  void getCreatorTransformation(int& v, int& h, double matrix[4]) const;
  void setCreatorTransformation(int v, int h, double a, double b, double c, double d);

  // A copy of this object's own data (properties, paint, named properties,
  // creator reference and transformation, undo stamps, geometry), detached
  // and WITHOUT members: objdup builds deep copies from it.
  virtual std::unique_ptr<Object> clone() const = 0;

 protected:
  Object(ObjectClass objectClass, uint32_t properties);
  // Copies the object's own data as clone() describes; not the links.
  Object(const Object& other);

  // Called by derived classes when their geometry changed: the boxes of the
  // holding lists and the index of the spatial tree above are renewed.
  void GeometryChanged();
  // For leaves whose box is kept by the derived class.
  void SetOwnBox(const QorSys::tn_rectangle<int>& box, bool hasBox);

 private:
  friend struct ObjectAccess;
  struct CreatorSlot;

  uint16_t mPaint = 0;
  ObjectClass mClass;
  mutable uint8_t mBoxState = 0;  // internal flags: box valid, box present
  List* mParent = nullptr;
  Object* mPrevious = nullptr;
  Object* mNext = nullptr;
  mutable QorSys::tn_rectangle<int> mBox{};
  int mCreationLevel = 0;
  int mDeletionLevel = 0;
  int mSequence = 0;
  std::unique_ptr<CreatorSlot> mCreator;
  std::unique_ptr<NamedProperties> mNamedProperties;
};

// Undo stamps, for the undo history; a null object is ignored.
QORDB_API void setObjectCreationLevel(Object* object, int level);
QORDB_API void setObjectDeletionLevel(Object* object, int level);

// A process-wide count of changes to the structure of the artwork: it goes
// up whenever an object is placed in a list, taken out of one or deleted.
// Property, paint and stamp changes leave it alone. The undo history uses it
// to know that the objects it remembered are all still there.
QORDB_API uint64_t structureGeneration();

// Sequence numbers (Object::getSequenceNumber): patseqset ignores null,
// patseqget answers 0 for null.
QORDB_API void patseqset(Object* object, int number);
QORDB_API int patseqget(const Object* object);

// The object's bounding box (Object::getBoundingBox): the box of the drawn
// shape, as Parts measure objects. The four-int form answers false, with all
// four set to 0, for null and for objects without any extent.
QORDB_API QorSys::tn_rectangle<int> objrec(const Object* object);
QORDB_API bool objrec(const Object* object, int& top, int& bottom, int& left, int& right);

// Object::propagatePaint; null is ignored.
QORDB_API void propagatePaint(Object* object);

}  // namespace QorDB
