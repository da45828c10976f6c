// Walks over lists: ListScan (matching objects at every depth, depth first)
// and queryseq (the members of one list).
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <memory>

namespace QorDB {

namespace detail {
class ScanCursor;
class SequenceCursor;
}  // namespace detail

// ListScan (list, kinds, m1, t1, m2, t2) walks the objects below `list` in
// list order, depth first; a list comes BEFORE its members. The start list
// itself is not returned and is always entered.
//
// An object is returned when (properties & kinds) != 0 and
// (properties & m1) == t1. A list below the start list is entered only when
// (properties & m2) == t2 and the step mode allows it:
//   next():   every list;
//   nexgro(): group level: every list but compounds, top and tip sequences
//             (those are returned as units, their members are skipped);
//   nexhig(): top level: spatial trees and layers only.
// A list that is not entered is skipped with its members; it is still
// returned when it matches. The mode of each call decides for the lists met
// during that call.
//
// Changing the artwork during a scan: the successor of a returned object is
// taken before the object is returned, so the caller may take out, move or
// delete (objext, objrem, remove) the object it just got, including a list
// (then its members are skipped). Deleting or taking out an object that has
// not been returned yet is also safe: the scan steps over it. Objects
// inserted right after the returned object are not returned. Deleting the
// start list during the scan is not allowed.
class QORDB_API ListScan {
 public:
  ListScan();
  ListScan(List* list, uint32_t kinds, uint32_t m1 = 0, uint32_t t1 = 0, uint32_t m2 = 0,
           uint32_t t2 = 0);
  ListScan(const ListScan& other);
  ListScan& operator=(const ListScan& other);
  ~ListScan();

  // Starts (again) over a list; a null list gives an empty scan.
  void ini(List* list, uint32_t kinds, uint32_t m1 = 0, uint32_t t1 = 0, uint32_t m2 = 0,
           uint32_t t2 = 0);
  // The next matching object, or null at the end (and on every later call).
  Object* next();
  Object* nexgro();
  Object* nexhig();
  // Forgets the list: every call returns null until ini.
  void clear();

 private:
  std::unique_ptr<detail::ScanCursor> mCursor;
};

// The members of one list in order, without descending:
//   queryseq q(list); while (Object* o = q.quenex()) ...; q.queend();
// The successor is taken before a member is returned: the caller may take
// out or delete the returned member; objects inserted right after it are not
// returned; a member taken out or deleted before its turn is stepped over.
class QORDB_API queryseq {
 public:
  queryseq();
  explicit queryseq(List* list);
  queryseq(const queryseq& other);
  queryseq& operator=(const queryseq& other);
  ~queryseq();

  void quebeg(List* list);
  Object* quenex();
  void queend();

 private:
  std::unique_ptr<detail::SequenceCursor> mCursor;
};

}  // namespace QorDB
