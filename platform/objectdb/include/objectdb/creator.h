// Object creators: parametric descriptions attached to objects (how a box, a
// stroke, a barcode ... was made), with a process-wide registry of
// prototypes through which a creator is made from its id.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace QorDB {

// Creator ids: family byte (bits 24-31), module (16-23), sub-module (8-15),
// variant (0-7).
//
// Lifetime: a creator counts the references held on it (objects it is
// attached to, tables of callers). A new creator holds none; the one who
// made it owns it until a reference is taken. When deleteReference drops the
// count to 0 the creator calls Delete, which deletes it.
class QORDB_API ObjectCreator {
 public:
  ObjectCreator();
  explicit ObjectCreator(uint32_t id);
  // Copies the id and the seven parameter links, not the reference count
  // nor the validity (the copy is valid and unreferenced).
  ObjectCreator(const ObjectCreator& other);
  ObjectCreator& operator=(const ObjectCreator& other);

  // Virtual operations, in their fixed order.
  virtual ~ObjectCreator();
  // Deletes the creator (delete this). Derived classes that override it
  // call this base version last.
  virtual void Delete();
  // Validity belongs to each object that holds the creator: invalidate
  // (object) makes the creator invalid for that object only (other objects
  // sharing it keep it valid), revalidate (object) undoes that. Nothing
  // happens when the object does not hold this creator. With a null object
  // the creator itself becomes invalid (valid) for every object: isValid.
  // getValidObjectCreator answers neither kind of invalid creator.
  virtual void invalidate(Object* object);
  virtual void revalidate(Object* object);
  virtual void addReference();
  // Drops a reference; at 0 the creator is deleted (Delete). A creator with
  // no reference is left alone.
  virtual void deleteReference();
  // A new, independent creator of the same kind and values, unreferenced.
  virtual ObjectCreator* Clone() const = 0;
  // The undo level current for the creator's job: what the undo-level hook
  // answers (setUndoLevelHook), 0 while none is installed.
  virtual int getCurrentUndoLevel() const;
  // A short description for logs: the id in hexadecimal here.
  virtual std::string toString() const;
  // Told when an object carrying the creator was transformed (offsets, the
  // corners of the transformation and the matrix); nothing here.
  virtual void updateCreatorAfterTransformation(Object* object, int v1, int h1, int v2, int h2,
                                                double a, double b, double c, double d,
                                                bool keepShape);
  // Whether changing a part of the object (a member of a list that holds
  // the creator) invalidates the creator (invalidateCreatorOfParents); true
  // here, creators whose result survives edits of its parts answer false.
  virtual bool InvalidateWhenPartsAreChanged() const;
  // Told by objrem before an object carrying the creator is deleted; it
  // must not delete the object. Nothing here.
  virtual void OnObjectRemove(Object* object);

  // Id parts. getFullID is the id as stored in job files; getID is the same
  // value, for kind tests by mask.
  uint32_t getFullID() const { return mId; }
  uint32_t getID() const { return mId; }
  void setID(uint32_t id) { mId = id; }
  int getModule() const { return static_cast<int>((mId >> 16) & 0xFF); }
  int getSubModule() const { return static_cast<int>((mId >> 8) & 0xFF); }

  int getReferenceCount() const { return mReferences; }
  bool isValid() const { return mValid; }

  // The seven transformation parameter links (job parameter ids, 0 = none).
  uint32_t getOriginParameter() const { return mLinks[0]; }
  uint32_t getVerticalPositionParameter() const { return mLinks[1]; }
  uint32_t getHorizontalPositionParameter() const { return mLinks[2]; }
  uint32_t getVerticalScaleParameter() const { return mLinks[3]; }
  uint32_t getHorizontalScaleParameter() const { return mLinks[4]; }
  uint32_t getAngleParameter() const { return mLinks[5]; }
  uint32_t getShearParameter() const { return mLinks[6]; }
  void setAllParameters(uint32_t origin, uint32_t verticalPosition, uint32_t horizontalPosition,
                        uint32_t verticalScale, uint32_t horizontalScale, uint32_t angle,
                        uint32_t shear);
  void copyAllParameters(const ObjectCreator& other);

 private:
  uint32_t mId = 0;
  int mReferences = 0;
  bool mValid = true;
  uint32_t mLinks[7] = {};
};

// Registers a prototype under its full id; the registry owns it (holds a
// reference until it is replaced by another prototype of the same id).
// Throws std::invalid_argument for a null prototype.
QORDB_API void registerCreator(ObjectCreator* prototype);
// The same under an explicit id: the prototype's id is set to it first.
QORDB_API void registerCreator(uint32_t id, ObjectCreator* prototype);
// A new creator cloned from the prototype of that full id (unreferenced,
// owned by the caller), or null when no prototype is registered.
QORDB_API ObjectCreator* getCreatorFromFactory(uint32_t id);

// The object's creator when it is valid: attached, not invalidated and with
// creator deletion level 0. Null otherwise (and for a null object).
QORDB_API ObjectCreator* getValidObjectCreator(const Object* object);
// The number of objects in the process that hold a creator (valid or not):
// with none, no object of any job has one.
QORDB_API long countObjectsWithCreator();
// The valid creator when (getID() & mask) == (id & mask), else null.
QORDB_API ObjectCreator* getMatchingObjectCreator(const Object* object, uint32_t id, uint32_t mask);
// Attaches a creator to the object (taking a reference) and releases the
// old one; null detaches. A null object is ignored.
QORDB_API void setObjectCreator(Object* object, ObjectCreator* creator);
// Gives the target the source's creator (the same creator, one more
// reference), or none when the source has none, with the source's validity
// for it and its creator deletion level. The creator transformation is not
// copied. Null objects are ignored.
QORDB_API void copyObjectCreator(Object* target, const Object* source);
// Replaces the object's creator (as setObjectCreator): the creator is valid
// for the object and its creator deletion level is cleared.
QORDB_API void updateObjectCreator(Object* object, ObjectCreator* creator);
// Object::deleteObjectCreator; null is ignored.
QORDB_API void deleteObjectCreator(Object* object);
// For every list above the object (its holding list, that list's holding
// list, and so on up): when it holds a creator that is valid for it and
// that InvalidateWhenPartsAreChanged, the creator is invalidated for that
// list (ObjectCreator::invalidate with the list). Null is ignored.
QORDB_API void invalidateCreatorOfParents(Object* object);

// The undo-level hook: the undo owner installs a function that answers the
// current undo level of a creator's job; ObjectCreator::getCurrentUndoLevel
// asks it. Installing returns the hook installed before; an empty function
// removes it (getCurrentUndoLevel then answers 0).
using UndoLevelHook = std::function<int(const ObjectCreator& creator)>;
QORDB_API UndoLevelHook setUndoLevelHook(UndoLevelHook hook);
// The creator slot of an object: its creator (null for none), the creator's
// validity for the object, the creator deletion level and the creator
// transformation.
struct CreatorSlotState {
  ObjectCreator* creator = nullptr;
  bool invalid = false;
  int deletionLevel = 0;
  int v = 0;
  int h = 0;
  double matrix[4] = {1.0, 0.0, 0.0, 1.0};
};
// The creator-change hook: told after every change of an object's creator
// slot made on the object itself (its creator attached, replaced or
// detached, its validity for the object, its creator deletion level, its
// creator transformation), with the slot before and after the change; both
// creators are alive during the call (a hook that keeps one takes a
// reference). Copies made by objdup and its relatives are new objects, not
// changes. The undo owner installs it so that an edit's undo gives the slot
// back. Installing returns the hook installed before; an empty function
// removes it.
using CreatorChangeHook = std::function<void(Object& object, const CreatorSlotState& before,
                                             const CreatorSlotState& after)>;
QORDB_API CreatorChangeHook setCreatorChangeHook(CreatorChangeHook hook);
// The object's slot as it is now (the creator without a new reference).
QORDB_API CreatorSlotState getCreatorSlot(const Object* object);
// Puts the object's slot in `state` (a reference taken on its creator, the
// one held released) without telling the hook. A null object is ignored.
QORDB_API void restoreCreatorSlot(Object* object, const CreatorSlotState& state);
// The creator transformation: position (v, h) and matrix (a, b, c, d).
// Identity (0, 0, 1, 0, 0, 1) for objects without one, and for null.
QORDB_API void getCreatorTransformation(const Object* object, int& v, int& h, double matrix[4]);
QORDB_API void setCreatorTransformation(Object* object, int v, int h, double a, double b, double c,
                                        double d);

}  // namespace QorDB
