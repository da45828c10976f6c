// Object visitors: walkers over an object and everything below it.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

namespace QorDB {

// A visitor is built with four masks: for objects that are not lists, the
// property bits tested and the values wanted; then the same for lists.
// AcceptVisitor (visitor, object) walks the object and, depth first, in list
// order, everything below it:
//   - a list whose (properties & groupMask) == groupWanted gets its
//     Visit<Kind>; when that returns true its members are walked; then it
//     gets End<Kind>. A list failing the masks is skipped with its members.
//   - any other object whose (properties & objMask) == objWanted gets
//     Visit<Kind>, then End<Kind>. For a text whose VisitText returns true,
//     VectorizeText is asked for its outlines; an object it returns is walked
//     (as AcceptVisitor would) before EndVisitText; the walk does not take
//     ownership of it.
// End<Kind> follows every Visit<Kind>, whatever that returned.
//
// The kind comes from the object: a layer -> Layer, a spatial tree -> Spa, a
// sequence by its bits: tip -> Tip, top -> Top, compound -> Compound, group
// -> Group, otherwise List; a plain list -> List; a path -> Path; a text ->
// Text; any other object -> Object. The defaults forward: Path and Text to
// Object; Tip and Top to Tup (the text-on-path sequences); Tup, Compound,
// Group, Layer and Spa to List. VisitObject and VisitList answer true.
//
// Stop() ends the walk: no Visit or End call follows.
//
// The walk takes each successor before visiting an object, so a visitor may
// insert objects next to the visited one (they are not visited) and take out
// or delete objects it has not reached yet (they are stepped over). An
// object that its own Visit takes out of its list or deletes gets no End
// call and, for a list, its members are not walked; the same holds for the
// open lists around it when the visitor takes one of those out. The object
// the walk started on must stay alive until AcceptVisitor returns.
//
// The order of the virtual operations is fixed; derived walkers rely on it.
class QORDB_API ObjectVisitor {
 public:
  ObjectVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask, uint32_t groupWanted);
  ObjectVisitor(const ObjectVisitor&) = default;
  ObjectVisitor& operator=(const ObjectVisitor&) = default;

  virtual ~ObjectVisitor();
  virtual bool VisitObject(Object* object);
  virtual void EndVisitObject(Object* object);
  virtual bool VisitList(List* list);
  virtual void EndVisitList(List* list);
  virtual bool VisitCompound(Sequence* compound);
  virtual void EndVisitCompound(Sequence* compound);
  virtual bool VisitGroup(Sequence* group);
  virtual void EndVisitGroup(Sequence* group);
  virtual bool VisitLayer(Layer* layer);
  virtual void EndVisitLayer(Layer* layer);
  virtual bool VisitSpa(SpatialTree* tree);
  virtual void EndVisitSpa(SpatialTree* tree);
  virtual bool VisitPath(Path* path);
  virtual void EndVisitPath(Path* path);
  virtual bool VisitText(Text* text);
  virtual void EndVisitText(Text* text);
  virtual bool VisitTip(Sequence* sequence);
  virtual void EndVisitTip(Sequence* sequence);
  virtual bool VisitTop(Sequence* sequence);
  virtual void EndVisitTop(Sequence* sequence);
  virtual bool VisitTup(Sequence* sequence);
  virtual void EndVisitTup(Sequence* sequence);
  // The outlines of a text to walk in its place, or null (the default).
  virtual Object* VectorizeText(Text* text);

  void Stop() { mStopped = true; }
  bool IsStopped() const { return mStopped; }
  // Clears the stop so that the visitor can walk again.
  void ResetStop() { mStopped = false; }

  uint32_t GetObjectMask() const { return mObjMask; }
  uint32_t GetObjectWanted() const { return mObjWanted; }
  uint32_t GetGroupMask() const { return mGroupMask; }
  uint32_t GetGroupWanted() const { return mGroupWanted; }
  // Whether the masks let the object be visited (lists by the group masks,
  // other objects by the object masks).
  bool Accepts(const Object* object) const;

 private:
  uint32_t mObjMask;
  uint32_t mObjWanted;
  uint32_t mGroupMask;
  uint32_t mGroupWanted;
  bool mStopped = false;
};

// Walks the object (see ObjectVisitor); null objects are ignored.
QORDB_API void AcceptVisitor(ObjectVisitor& visitor, Object* object);
QORDB_API void AcceptVisitor(ObjectVisitor* visitor, Object* object);

// Sets and clears property bits on every object and list below the object
// the visitor is accepted on, and on that object itself when includeStart is
// true. Objects and lists whose (properties & mask) != wanted are skipped
// (lists with their members). The bits are changed as flaset (object, set,
// clear) does.
class QORDB_API VisitorSetFlags : public ObjectVisitor {
 public:
  VisitorSetFlags(uint32_t setBits, uint32_t clearBits, uint32_t mask, uint32_t wanted,
                  bool includeStart);
  bool VisitObject(Object* object) override;
  void EndVisitObject(Object* object) override;
  bool VisitList(List* list) override;
  void EndVisitList(List* list) override;

 private:
  void Apply(Object* object);
  void End(Object* object);
  uint32_t mSetBits;
  uint32_t mClearBits;
  bool mIncludeStart;
  Object* mStart = nullptr;  // the object the running walk started on
};

}  // namespace QorDB
