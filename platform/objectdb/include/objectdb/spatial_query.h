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

// queryspa (tree, kinds, m1, t1, area) yields the leaves (objects that are
// not lists) at any depth below the tree whose properties match
// ((properties & kinds) != 0 and (properties & m1) == t1) and whose bounding
// box meets the area (edges touching count). Without an area every matching
// leaf is yielded, boxes or not; with one, leaves without a box never are.
//
// Results come in stacking order: the order in which ListScan::next would
// meet them (list order, depth first), bottom first.
//
// The tree keeps an R-tree over the boxes of its leaves. Any change below the
// tree (placing, taking out, deleting, geometry) marks it out of date; the
// next quebeg rebuilds it in one bulk load. The candidates are fixed at
// quebeg; properties are tested when quenex reaches each one. Between quebeg
// and queend the caller may take out or delete the object quenex just
// returned, but no object it has not returned yet.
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
  // The next result, or null at the end.
  Object* quenex();
  // Ends the query and frees its results.
  void queend();

 private:
  std::unique_ptr<detail::SpatialCursor> mCursor;
};

}  // namespace QorDB
