#include <objectdb/spatial_query.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <platform/objectdb/src/object_access_p.h>
#include <platform/objectdb/src/walk_cursor_p.h>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QorDB {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// The index of a spatial tree: every object below the tree in stacking order
// (a list before its members), the end of each object's run of descendants
// in that order, the top of each box, and an R-tree over the boxes of those
// that have one, holding each object's position in that order. Coordinates
// are doubles, which hold every int exactly and keep the R-tree's area sums
// clear of integer overflow.
class SpatialIndex {
 public:
  using Point = bg::model::point<double, 2, bg::cs::cartesian>;  // (v, h)
  using Box = bg::model::box<Point>;
  using Value = std::pair<Box, uint32_t>;

  explicit SpatialIndex(const SpatialTree& tree) {
    // Bring every list box up to date first; the walk below then only reads.
    tree.getBoundingBox();
    std::vector<Value> values;
    // Depth first, list order: a stack of (position of the list, next member).
    struct Frame {
      uint32_t list;
      const Object* next;
    };
    std::vector<Frame> frames{{kNone, tree.getHeader()}};
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const Object* object = frame.next;
      if (object == nullptr) {
        if (frame.list != kNone) mEnds[frame.list] = static_cast<uint32_t>(mObjects.size());
        frames.pop_back();
        continue;
      }
      frame.next = object->getNext();
      const auto position = static_cast<uint32_t>(mObjects.size());
      mObjects.push_back(const_cast<Object*>(object));
      mEnds.push_back(position + 1);
      if (object->hasBoundingBox()) {
        const QorSys::tn_rectangle<int> box = object->getBoundingBox();
        mTops.push_back(box.top);
        values.emplace_back(Box(Point(box.top, box.left), Point(box.bottom, box.right)), position);
      } else {
        mTops.push_back(kNoBox);
      }
      if (object->isList()) frames.push_back({position, object->asList()->getHeader()});
    }
    // The range constructor bulk-loads (packs) the tree: much faster than
    // inserting one by one, and gives better-shaped nodes.
    mTree = Tree(values.begin(), values.end());
  }

  std::size_t Count() const { return mObjects.size(); }
  Object* At(uint32_t position) const { return mObjects[position]; }
  uint32_t End(uint32_t position) const { return mEnds[position]; }

  // Positions of the objects whose box meets the area (touching edges
  // count), in the order asked for.
  void Query(const QorSys::tn_rectangle<int>& area, QueryOrder order,
             std::vector<uint32_t>& out) const {
    const Box box(Point(area.top, area.left), Point(area.bottom, area.right));
    out.clear();
    mTree.query(bgi::intersects(box),
                boost::make_function_output_iterator(
                    [&out](const Value& value) { out.push_back(value.second); }));
    Sort(out, order);
  }

  // Every position, in the order asked for.
  void All(QueryOrder order, std::vector<uint32_t>& out) const {
    if (order == QueryOrder::kTopDown) {
      if (mTopOrder.size() != mObjects.size()) {
        mTopOrder.resize(mObjects.size());
        for (std::size_t i = 0; i < mTopOrder.size(); ++i) mTopOrder[i] = static_cast<uint32_t>(i);
        Sort(mTopOrder, order);
      }
      out = mTopOrder;
      return;
    }
    out.resize(mObjects.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint32_t>(i);
  }

  // The position of an object of the index, or kNone.
  uint32_t Find(const Object* object) const {
    if (mPositions.empty() && !mObjects.empty()) {
      mPositions.reserve(mObjects.size());
      for (std::size_t i = 0; i < mObjects.size(); ++i) {
        mPositions.emplace(mObjects[i], static_cast<uint32_t>(i));
      }
    }
    auto found = mPositions.find(object);
    return found != mPositions.end() ? found->second : kNone;
  }

  static constexpr uint32_t kNone = UINT32_MAX;

 private:
  // Objects without a box sort after every top (a box top is an int).
  static constexpr int64_t kNoBox = int64_t{INT_MAX} + 1;

  void Sort(std::vector<uint32_t>& positions, QueryOrder order) const {
    if (order == QueryOrder::kStacking) {
      std::sort(positions.begin(), positions.end());
      return;
    }
    std::sort(positions.begin(), positions.end(), [this](uint32_t a, uint32_t b) {
      return mTops[a] != mTops[b] ? mTops[a] < mTops[b] : a < b;
    });
  }

  using Tree = bgi::rtree<Value, bgi::quadratic<16>>;
  std::vector<Object*> mObjects;
  std::vector<uint32_t> mEnds;
  std::vector<int64_t> mTops;
  Tree mTree;
  // Made on first use and kept with the index.
  mutable std::vector<uint32_t> mTopOrder;
  mutable std::unordered_map<const Object*, uint32_t> mPositions;
};

SpatialTree::SpatialTree() : List(ObjectClass::kSpatialTree, kPropRoot) {}

SpatialTree::SpatialTree(const SpatialTree& other) : List(other) {}

SpatialTree::~SpatialTree() { clearReplacements(); }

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

// A running query. It listens to objects leaving their lists: those that
// were candidates at quebeg, and everything below them in the index, are
// dropped from the rest of the query.
class SpatialCursor : public UnlinkListener {
 public:
  void Start(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
             const QorSys::tn_rectangle<int>* area, QueryOrder order) {
    mResults.clear();
    mDropped.clear();
    mNext = 0;
    mLastReturned = SpatialIndex::kNone;
    mM1 = m1;
    mT1 = t1;
    mIndex = nullptr;
    mTree = tree;
    if (kinds == kQueryTopDown) {
      order = QueryOrder::kTopDown;
      kinds = kPropPath;
    }
    mKinds = kinds;
    if (tree == nullptr) return;
    mIndex = ObjectAccess::EnsureIndex(*tree);
    if (area != nullptr) {
      mIndex->Query(*area, order, mResults);
    } else {
      mIndex->All(order, mResults);
    }
  }

  Object* Peek() {
    while (mNext < mResults.size()) {
      const uint32_t position = mResults[mNext];
      if (!Dropped(position)) {
        Object* object = mIndex->At(position);
        const uint32_t properties = object->getProperties();
        if ((properties & mKinds) != 0 && (properties & mM1) == mT1) return object;
      }
      ++mNext;
    }
    return nullptr;
  }

  Object* Step() {
    Object* object = Peek();
    if (object != nullptr) mLastReturned = mResults[mNext++];
    return object;
  }

  void OnUnlink(Object* object) override {
    if (mIndex == nullptr || mNext >= mResults.size()) return;
    if (object == mTree) {
      // The tree is being deleted: nothing is left to yield.
      mResults.clear();
      mNext = 0;
      return;
    }
    const uint32_t position = mIndex->Find(object);
    if (position == SpatialIndex::kNone) return;
    const uint32_t end = mIndex->End(position);
    // The common case: the caller removes the leaf it was just given.
    if (position == mLastReturned && end == position + 1) return;
    mDropped.emplace_back(position, end);
  }

 private:
  bool Dropped(uint32_t position) const {
    for (const auto& [begin, end] : mDropped) {
      if (position >= begin && position < end) return true;
    }
    return false;
  }

  // The index the results refer to. A change below the tree during the
  // query only marks the tree's index dirty; a later quebeg builds a new one
  // while this query keeps its own.
  std::shared_ptr<const SpatialIndex> mIndex;
  const Object* mTree = nullptr;
  std::vector<uint32_t> mResults;
  // Runs of positions whose objects left the tree since quebeg.
  std::vector<std::pair<uint32_t, uint32_t>> mDropped;
  std::size_t mNext = 0;
  uint32_t mLastReturned = SpatialIndex::kNone;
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
  quebeg(tree, kinds, m1, t1, area, QueryOrder::kStacking);
}

void queryspa::quebeg(SpatialTree* tree, uint32_t kinds, uint32_t m1, uint32_t t1,
                      const QorSys::tn_rectangle<int>* area, QueryOrder order) {
  if (!mCursor) mCursor = std::make_unique<detail::SpatialCursor>();
  mCursor->Start(tree, kinds, m1, t1, area, order);
}

Object* queryspa::quenex() { return mCursor ? mCursor->Step() : nullptr; }

Object* queryspa::current() { return mCursor ? mCursor->Peek() : nullptr; }

void queryspa::queend() { mCursor.reset(); }

}  // namespace QorDB
