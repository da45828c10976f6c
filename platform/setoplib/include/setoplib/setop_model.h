// Quick set operations on object-database paths: equality within a
// tolerance, a conservative intersection test and the union of a list's
// paths. Curves are flattened with the object database's point walk; the
// results are polygons.
#pragma once

#include <objectdb/objectdb_fwd.h>
#include <setoplib/setoplib_export.h>

#include <memory>

namespace QorSetop {

// What the set-operation engine asks of its host.
class SETOPLIB_API ISetop {
 public:
  virtual ~ISetop();
  // Shows the message with this number.
  virtual void ShowMessage(int number) = 0;
  // Kept for the host's interface; answers 0.
  virtual int Reserved() = 0;
  // The outlines of a text object as a group (owned by the text), or null.
  virtual QorDB::Object* TextOutlines(QorDB::Object* text) = 0;
};

class SETOPLIB_API CSetopModel {
 public:
  static CSetopModel& Instance();

  // Installs the host interface (owned by the model from now on; a later
  // call replaces and deletes the previous one; null removes it).
  void InitInterface(ISetop* host);
  ISetop* GetInterface() const { return mHost.get(); }

  // True when the filled areas of the two objects (paths or compounds, even-
  // odd within each) differ by no more than a band of `tolerance` units
  // along their outlines: the area of the symmetric difference is at most
  // tolerance times the mean perimeter. Null or area-less objects are equal
  // only to each other.
  bool Equal(const QorDB::Object* a, const QorDB::Object* b, int tolerance) const;

  // False only when the two objects certainly neither overlap nor touch:
  // boxes apart, or filled areas that stay apart when one is grown by a
  // unit. Null gives false.
  bool FastIntersectCheck(const QorDB::Object* a, const QorDB::Object* b) const;

  // Unites the filled areas of the selected paths and compounds below
  // `source` (those inside a selected list too, also when that list was
  // just removed for undo; hidden, deleted and open ones left out) and
  // appends the outlines to `target` as closed paths: one path for a single
  // contour, a compound for a piece with holes. With `removeJoined` the
  // objects taken are removed for undo. Returns the number of objects
  // appended; null lists give 0.
  int Join(QorDB::List* source, QorDB::List* target, bool removeJoined = false) const;

  // The area of `from` minus that of `subtract` as a new detached compound
  // (even-odd, one member per contour; empty when nothing is left) of
  // from's paint; `from` is deleted. Null for a null `from`.
  QorDB::Sequence* SubtractionRemove(const QorDB::Object* subtract, QorDB::Object* from,
                                     int flags) const;

  // The meeting line of two families of offsets, for a trap or a centre
  // line: the members of `tree` are `levels` (1 to 16) shrunk copies of an
  // area, level k painted with paint number 16 + k, and as many grown copies
  // of the pictures inside it, level k painted with paint number
  // levels - 1 - k (a paint number names one bit). A place lies on the
  // pictures' side when some level k both keeps it in the area and reaches
  // it from the pictures: the pictures grown up to where the area's
  // shrinking meets them. With `areaSide` the rest of the area is given
  // instead. A new detached compound of closed paths, or null when the
  // region is empty, the levels are out of range or a coordinate lies
  // beyond +-2^30. Members with other paint numbers are left out.
  QorDB::Sequence* RecombineTrapSpreads(QorDB::List* tree, int levels, bool areaSide) const;

  // The area of the object grown by distance / steps and shrunk by as much
  // again (round corners): notches narrower than that step close, the
  // outline keeps its place. A new detached compound of closed paths of
  // the object's paint, or null for an empty area; the object is not
  // changed.
  QorDB::Sequence* Smooth(const QorDB::Object* object, int distance, int steps) const;

 private:
  CSetopModel() = default;
  std::unique_ptr<ISetop> mHost;
};

}  // namespace QorSetop
