// Spatial queries over a spatial tree.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>

namespace QorDB {

namespace detail {
class SpatialCursor;
}  // namespace detail

// The order of the results of a spatial query.
enum class QueryOrder : uint8_t {
  // Stacking order: the order in which ListScan::next meets the objects
  // (list order, depth first, a list before its members), bottom first.
  kStacking,
  // By the top of each box, smallest first; objects with equal tops in
  // stacking order; objects without a box (only without an area) last, in
  // stacking order. The order the scan-line filler walks its queues in.
  kTopDown,
};

// Bit 0x10 is no property bit. The kinds word 0x10 alone asks for the
// scan-line filler's queue: the paths (kPropPath), in kTopDown order. In any
// other kinds word the bit is ignored (0xFFFFFFFF still means every kind in
// stacking order).
inline constexpr uint32_t kQueryTopDown = 0x10;

// queryspa (tree, kinds, m1, t1, area) yields the objects at any depth below
// the tree (the tree itself never) whose properties match
// ((properties & kinds) != 0 and (properties & m1) == t1) and whose bounding
// box meets the area (edges touching count). Lists match by their own bits
// like any object: kinds with kPropContainer ask for every list, with
// kPropCompound for compounds, kPropGroup for groups, and so on; a list and
// its members are yielded independently. Without an area every matching
// object is yielded, boxes or not; with one, objects without a box never
// are.
//
// The tree keeps an R-tree over the boxes of everything below it. Any change
// below the tree (placing, taking out, deleting, geometry) marks it out of
// date; the next quebeg rebuilds it in one bulk load. The candidates are
// fixed at quebeg; properties are tested when each one is reached.
//
// Changing the artwork during a query: objects taken out of their list or
// deleted after quebeg are never yielded, nor anything below them; an
// object placed again is not yielded either (it was taken out on the way).
// Objects new since quebeg are not yielded. Deleting the tree ends the
// query. Boxes and order are those at quebeg.
class QORDB_API queryspa {
 public:
  queryspa();
  queryspa(SpatialTree* tree, uint32_t kinds, uint32_t m1 = 0, uint32_t t1 = 0,
           const QorSys::tn_rectangle<int>* area = nullptr);
  queryspa(const queryspa& other);
  queryspa& operator=(const queryspa& other);
  ~queryspa();

  // Starts (again); a null tree gives an empty query.
  void quebeg(SpatialTree* tree, uint32_t kinds, uint32_t m1 = 0, uint32_t t1 = 0,
              const QorSys::tn_rectangle<int>* area = nullptr);
  void quebeg(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
              const QorSys::tn_rectangle<int>* area, QueryOrder order);
  // The next result, or null at the end.
  Object* quenex();
  // The result quenex answers next, without moving on; null at the end.
  Object* current();
  // Ends the query and frees its results.
  void queend();

 private:
  std::unique_ptr<detail::SpatialCursor> mCursor;
};

}  // namespace QorDB
