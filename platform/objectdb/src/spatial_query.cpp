#include <objectdb/spatial_query.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <platform/objectdb/src/object_access_p.h>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace QorDB {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// The index of a spatial tree: every leaf below the tree in stacking order,
// and an R-tree over the boxes of those that have one, holding each leaf's
// position in that order. Coordinates are doubles, which hold every int
// exactly and keep the R-tree's area sums clear of integer overflow.
class SpatialIndex {
 public:
  using Point = bg::model::point<double, 2, bg::cs::cartesian>;  // (v, h)
  using Box = bg::model::box<Point>;
  using Value = std::pair<Box, uint32_t>;

  explicit SpatialIndex(const SpatialTree& tree) {
    // Bring every list box up to date first; the walk below then only reads.
    tree.getBoundingBox();
    std::vector<Value> values;
    // Depth first, list order: a stack of "next member" positions.
    std::vector<const Object*> positions{tree.getHeader()};
    while (!positions.empty()) {
      const Object* object = positions.back();
      if (object == nullptr) {
        positions.pop_back();
        continue;
      }
      positions.back() = object->getNext();
      if (object->isList()) {
        positions.push_back(object->asList()->getHeader());
        continue;
      }
      const auto position = static_cast<uint32_t>(mLeaves.size());
      mLeaves.push_back(const_cast<Object*>(object));
      if (object->hasBoundingBox()) {
        const QorSys::tn_rectangle<int> box = object->getBoundingBox();
        values.emplace_back(Box(Point(box.top, box.left), Point(box.bottom, box.right)), position);
      }
    }
    // The range constructor bulk-loads (packs) the tree: much faster than
    // inserting one by one, and gives better-shaped nodes.
    mTree = Tree(values.begin(), values.end());
  }

  std::size_t LeafCount() const { return mLeaves.size(); }
  Object* Leaf(uint32_t position) const { return mLeaves[position]; }

  // Positions (stacking order, ascending) of the leaves whose box meets the
  // area; touching edges count.
  void Query(const QorSys::tn_rectangle<int>& area, std::vector<uint32_t>& out) const {
    const Box box(Point(area.top, area.left), Point(area.bottom, area.right));
    out.clear();
    mTree.query(bgi::intersects(box),
                boost::make_function_output_iterator(
                    [&out](const Value& value) { out.push_back(value.second); }));
    std::sort(out.begin(), out.end());
  }

 private:
  using Tree = bgi::rtree<Value, bgi::quadratic<16>>;
  std::vector<Object*> mLeaves;
  Tree mTree;
};

SpatialTree::SpatialTree() : List(ObjectClass::kSpatialTree, kPropRoot) {}

SpatialTree::SpatialTree(const SpatialTree& other) : List(other) {}

SpatialTree::~SpatialTree() = default;

std::unique_ptr<Object> SpatialTree::clone() const {
  return std::unique_ptr<Object>(new SpatialTree(*this));
}

std::shared_ptr<const SpatialIndex> ObjectAccess::EnsureIndex(SpatialTree& tree) {
  if (tree.mIndexDirty || !tree.mIndex) {
    // Queries still running keep the old index alive through their own
    // reference; the tree lets go of it before building the new one.
    tree.mIndex.reset();
    tree.mIndex = std::make_shared<const SpatialIndex>(tree);
    tree.mIndexDirty = false;
  }
  return tree.mIndex;
}

namespace detail {

class SpatialCursor {
 public:
  void Start(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
             const QorSys::tn_rectangle<int>* area) {
    mResults.clear();
    mNext = 0;
    mKinds = kinds;
    mM1 = m1;
    mT1 = t1;
    mIndex = nullptr;
    if (tree == nullptr) return;
    mIndex = ObjectAccess::EnsureIndex(*tree);
    if (area != nullptr) {
      mIndex->Query(*area, mResults);
    } else {
      mResults.resize(mIndex->LeafCount());
      for (std::size_t i = 0; i < mResults.size(); ++i) mResults[i] = static_cast<uint32_t>(i);
    }
  }

  Object* Step() {
    while (mNext < mResults.size()) {
      Object* object = mIndex->Leaf(mResults[mNext++]);
      const uint32_t properties = object->getProperties();
      if ((properties & mKinds) != 0 && (properties & mM1) == mT1) return object;
    }
    return nullptr;
  }

 private:
  // The index the results refer to. A change below the tree during the
  // query only marks the tree's index dirty; a later quebeg builds a new one
  // while this query keeps its own.
  std::shared_ptr<const SpatialIndex> mIndex;
  std::vector<uint32_t> mResults;
  std::size_t mNext = 0;
  uint32_t mKinds = 0;
  uint32_t mM1 = 0;
  uint32_t mT1 = 0;
};

}  // namespace detail

queryspa::queryspa() = default;

queryspa::queryspa(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                   const QorSys::tn_rectangle<int>* area) {
  quebeg(tree, kinds, m1, t1, area);
}

queryspa::queryspa(const queryspa& other) {
  if (other.mCursor) mCursor = std::make_unique<detail::SpatialCursor>(*other.mCursor);
}

queryspa& queryspa::operator=(const queryspa& other) {
  if (this == &other) return *this;
  mCursor = other.mCursor ? std::make_unique<detail::SpatialCursor>(*other.mCursor) : nullptr;
  return *this;
}

queryspa::~queryspa() = default;

void queryspa::quebeg(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                      const QorSys::tn_rectangle<int>* area) {
  if (!mCursor) mCursor = std::make_unique<detail::SpatialCursor>();
  mCursor->Start(tree, kinds, m1, t1, area);
}

Object* queryspa::quenex() { return mCursor ? mCursor->Step() : nullptr; }

void queryspa::queend() { mCursor.reset(); }

}  // namespace QorDB
