/*
 * Splits a job's artwork into what must be flattened and what can stay as it is. Run walks the
 * job's tree with PrePassVisitor, which stores copies and cut pieces as records from bottom to
 * top; ExtractObjectsToFlatten then moves the affected records into a separate tree and the others
 * into the kept list. The caller sets the options before Run, takes the tree with
 * ExtractSpahanForFlattening and at the end calls Finalize, which puts the kept objects on top of
 * a list. Whatever has not been handed over by then is released by the destructor.
 */
#include <kernel/geometry/flattening_prepass.h>

#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/prepass_vectorizer_p.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/localization.h>
#include <appcore/status.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/visitor.h>
#include <setoplib/setop_model.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace TivaneLib {

namespace {

constexpr uint32_t kOwnBit = QorDB::kPropOverprint;  // carried over to copies
constexpr uint32_t kGuideParents = QorDB::kPropTextSequence;

// One unit of artwork. `needs` is filled in when the unit is recorded, `keep` later, when
// ExtractObjectsToFlatten knows what lies above it.
struct Record {
  QorDB::Object* object = nullptr;  // a copy, owned by the record list
  bool needs = false;
  bool keep = false;
};

// Sets the overprint bit and the selection on the copy explicitly. Gives null when the duplication
// fails, and the callers then record nothing.
QorDB::Object* DuplicateObject(const QorDB::Object* old) {
  QorDB::Object* copy = QorDB::objdupall(old);
  if (copy && old->hasProperties(kOwnBit, true)) copy->setProperties(kOwnBit, true);
  if (copy && old->hasProperties(QorDB::kPropSelected, true)) QorDB::select(copy);
  return copy;
}

// Whether two paths have the same segments (kind, end point and control
// points) and end together.
bool SamePath(const QorDB::Object* a, const QorDB::Object* b) {
  QorDB::scan first;
  QorDB::scan second;
  // A path that cannot be scanned counts as different, so it is recorded rather than dropped as a
  // repeat.
  if (first.scabeg(a) < 0 || second.scabeg(b) < 0) return false;
  for (;;) {
    int a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0;
    int b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    const int ka = first.scanex(a1, a2, a3, a4, a5, a6);
    const int kb = second.scanex(b1, b2, b3, b4, b5, b6);
    // This also catches paths of different length: one scan gives its end code while the other
    // still gives a segment kind.
    if (ka != kb) return false;
    if (ka < 0) return true;
    if (a5 != b5 || a6 != b6 || a1 != b1 || a2 != b2 || a3 != b3 || a4 != b4) return false;
  }
}

// The area taken by everything that goes to the flattener, to find what
// touches it. Paths are kept in cells, one per bounding box (ordered by the
// box's area); a cell tests at most 8 paths exactly and counts the rest: a
// fuller cell answers "touched" for anything overlapping its box, which
// only widens the flattened area, never narrows it.
class FlattenArea {
 public:
  static constexpr int kPathsPerCell = 8;

  void Add(QorDB::Object* object) {
    // The callback returns false to go on to the next path, so all paths are added; in Touches a
    // true result ends the search at the first hit.
    ForEachPath(object, [&](QorDB::Object* path) {
      AddPath(path);
      return false;
    });
  }
  bool Touches(QorDB::Object* object) const {
    return ForEachPath(object, [&](QorDB::Object* path) { return TouchesPath(path); });
  }

 private:
  using Box = QorSys::tn_rectangle<int>;
  struct Cell {
    Box box;
    double area = 0;
    std::vector<QorDB::Object*> paths;  // up to kPathsPerCell
    int count = 0;                      // every path given to the cell
  };
  static double Area(const Box& b) {
    // Worked out in double because the product can exceed an int: a box of 100000 by 100000 has an
    // area of 10000000000.
    return (static_cast<double>(b.bottom) - b.top) * (static_cast<double>(b.right) - b.left);
  }
  static bool Contains(const Box& outer, const Box& inner) {
    return outer.top <= inner.top && outer.left <= inner.left && outer.bottom >= inner.bottom &&
           outer.right >= inner.right;
  }
  static bool Overlap(const Box& a, const Box& b) {
    // Boxes that merely share an edge overlap, so neighbours that touch are found as well.
    return !(a.top > b.bottom || b.top > a.bottom || a.left > b.right || b.left > a.right);
  }
  void AddPath(QorDB::Object* path) {
    const Box box = path->getBoundingBox();
    const double area = Area(box);
    // Among the cells no larger than the box, smallest first, the first
    // that holds the box takes the path.
    for (Cell& cell : mCells) {
      // The cells are sorted by area, so the search can end at the first larger one. A cell no
      // larger than the box can hold it only when both boxes are equal or have no area, so in
      // practice a cell gathers the paths of one box.
      if (cell.area > area) break;
      if (!Contains(cell.box, box)) continue;
      // The count goes on rising after the list is full. With a ninth path, count is 9 while paths
      // still holds 8, and that difference tells TouchesPath that the list is incomplete.
      if (cell.count < kPathsPerCell) cell.paths.push_back(path);
      ++cell.count;
      return;
    }
    Cell cell;
    cell.box = box;
    cell.area = area;
    cell.paths.push_back(path);
    cell.count = 1;
    // Inserting at the upper bound keeps the order by area, on which the early break above
    // depends.
    const auto at = std::upper_bound(mCells.begin(), mCells.end(), area,
                                     [](double a, const Cell& c) { return a < c.area; });
    mCells.insert(at, std::move(cell));
  }
  bool TouchesPath(QorDB::Object* path) const {
    const Box box = path->getBoundingBox();
    for (const Cell& cell : mCells) {
      if (!Overlap(cell.box, box)) continue;
      // Not all paths of this cell are stored, so an exact test could miss one; overlapping the
      // box has to be enough.
      if (cell.count > kPathsPerCell) return true;
      for (QorDB::Object* other : cell.paths) {
        if (QorSetop::CSetopModel::Instance().FastIntersectCheck(path, other)) return true;
      }
    }
    return false;
  }

 private:
  template <class F>
  static bool ForEachPath(QorDB::Object* object, F&& f) {
    if (!object) return false;
    // A path that is passed in directly is tested without looking at its root; the root matters
    // only for paths found inside a list.
    if (object->hasProperties(QorDB::kPropPath, true)) return f(object);
    if (!object->isList()) {
      // A text: its outlines stand for it.
      return false;
    }
    QorDB::ListScan scan(object->asList(), QorDB::kPropPath, 0, 0, 0, 0);
    while (QorDB::Object* path = scan.next()) {
      const QorDB::List* root = QorDB::objroo(path);
      // Paths that belong to a text sequence do not count as area, neither when adding nor when
      // testing.
      if (root && root->hasProperties(kGuideParents, true)) continue;
      if (f(path)) return true;
    }
    return false;
  }
  std::vector<Cell> mCells;
};

}  // namespace

// The working state, shared with the visitors. It owns the objects in `records` and `kept`, and
// the tree until that is handed over.
struct TNBlendFlattenerPrePass::Impl {
  jobstr& job;
  BlendFlattenerSettings settings;
  std::shared_ptr<CM::Engine> engine;
  QorDB::SpatialTree* tree = nullptr;
  // Once set, the tree belongs to the caller and the destructor leaves it alone.
  bool handedOver = false;
  bool smoothing = true;
  bool clipOpaque = true;
  // Stays true until Run has worked out the real answer.
  bool needs = true;
  std::vector<Record> records;
  std::vector<QorDB::Object*> kept;

  Impl(jobstr& j, const BlendFlattenerSettings& s, std::shared_ptr<CM::Engine> e)
      : job(j), settings(s), engine(std::move(e)) {}
  bool ExtractObjectsToFlatten();
};

namespace {

// Finds out whether the members of a knockout group act on each other. If they do not, the group
// can be entered and its members recorded one by one.
class KnockoutGroupVisitor : public QorDB::ObjectVisitor {
 public:
  KnockoutGroupVisitor(jobstr* job, const BlendFlattenerSettings& s)
      : QorDB::ObjectVisitor(
            static_cast<uint32_t>(s.objectFlagsToCheck), static_cast<uint32_t>(s.objectFlagsWanted),
            static_cast<uint32_t>(s.layerFlagsToCheck), static_cast<uint32_t>(s.layerFlagsWanted)),
        mJob(job) {}
  bool VisitGroup(QorDB::Sequence* group) override {
    // The first group visited is the one under test, so it is entered without looking at its
    // paint. Groups nested in it are tested.
    if (!mStarted) {
      mStarted = true;
      return true;
    }
    if (!paintHasTransparency(mJob, group->getPaint())) return true;
    mInteracting = true;
    Stop();
    return false;
  }
  bool VisitCompound(QorDB::Sequence* compound) override { return Leaf(compound); }
  bool VisitPath(QorDB::Path* path) override { return Leaf(path); }
  bool VisitText(QorDB::Text* text) override { return Leaf(text); }
  bool Interacting() const { return mInteracting; }

 private:
  bool Leaf(QorDB::Object* object) {
    const uint16_t paint = object->getPaint();
    // An overprinting or transparent member makes the group interact, but a later member with the
    // first one's paint and no transparency takes that back. With two paths in overprinting paint
    // 7, the first sets the flag and the second clears it, so the group is not taken as one.
    if (paiistra(mJob, paint) || paintHasTransparency(mJob, paint)) mInteracting = true;
    if (!mHaveFirst) {
      mHaveFirst = true;
      mFirst = paint;
    } else if (mInteracting && paint == mFirst && !paintHasTransparency(mJob, paint)) {
      mInteracting = false;
    }
    return false;
  }
  jobstr* mJob;
  bool mStarted = false;
  bool mHaveFirst = false;
  uint16_t mFirst = 0;
  bool mInteracting = false;
};

// Collects, for the compounds and paths of a group's copy, the pieces their
// opacity is cut into: (old, new) pairs, a null new for a dropped member.
class CollectorVisitor : public TNObjectVisitor {
 public:
  using Pairs = std::vector<std::pair<QorDB::Object*, QorDB::Object*>>;
  CollectorVisitor(TNBlendFlattenerPrePass::Impl& impl, const NeedsFlatten& test, Pairs& pairs)
      : TNObjectVisitor(static_cast<uint32_t>(impl.settings.objectFlagsToCheck),
                        static_cast<uint32_t>(impl.settings.objectFlagsWanted),
                        static_cast<uint32_t>(impl.settings.layerFlagsToCheck),
                        static_cast<uint32_t>(impl.settings.layerFlagsWanted)),
        mImpl(impl),
        mTest(test),
        mPairs(pairs) {}
  bool VisitCompound(QorDB::Sequence* compound) override {
    Collect(compound);
    return false;
  }
  bool VisitPath(QorDB::Path* path) override {
    Collect(path);
    return false;
  }

 private:
  void Collect(QorDB::Object* object) {
    VectorizeObjectOpacity(
        mTest, mImpl.settings.vectorizeICTs, object,
        [this](QorDB::Object* old, QorDB::Object* replacement) {
          // A member that comes back unchanged adds no pair and so stays in place in the copy.
          if (replacement != old) mPairs.emplace_back(old, replacement);
        },
        mImpl.smoothing, mImpl.clipOpaque);
  }
  TNBlendFlattenerPrePass::Impl& mImpl;
  const NeedsFlatten& mTest;
  Pairs& mPairs;
};

// Records the units of the job's tree. Paths and compounds are cut by their opacity, texts are
// taken whole, and a group is either entered or taken as one unit.
class PrePassVisitor : public TNObjectVisitor {
 public:
  PrePassVisitor(TNBlendFlattenerPrePass::Impl& impl, const NeedsFlatten& test)
      : TNObjectVisitor(static_cast<uint32_t>(impl.settings.objectFlagsToCheck),
                        static_cast<uint32_t>(impl.settings.objectFlagsWanted),
                        static_cast<uint32_t>(impl.settings.layerFlagsToCheck),
                        static_cast<uint32_t>(impl.settings.layerFlagsWanted)),
        mImpl(impl),
        mTest(test) {}

  bool VisitCompound(QorDB::Sequence* compound) override {
    // Only a path that directly follows another path can be a repeat, so a compound, a text or a
    // whole group in between resets the memory.
    mPrevious = nullptr;
    PathLike(compound);
    return false;
  }
  bool VisitPath(QorDB::Path* path) override {
    // With transparency a repeat is not redundant: two layers at 50% cover 75%. The bounding boxes
    // are compared first because that is cheaper than scanning both outlines.
    if (mPrevious && mPrevious->getPaint() == path->getPaint() &&
        !paintHasTransparency(&mImpl.job, path->getPaint())) {
      const auto a = mPrevious->getBoundingBox();
      const auto b = path->getBoundingBox();
      if (a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right &&
          SamePath(mPrevious, path)) {
        return false;  // an exact repeat adds nothing
      }
    }
    // A dropped repeat does not get here, so in a row of equal paths each is compared with the
    // first.
    mPrevious = path;
    PathLike(path);
    return false;
  }
  bool VisitText(QorDB::Text* text) override {
    WholeWithWalk(text);
    return false;
  }
  bool VisitTup(QorDB::Sequence* sequence) override {
    WholeWithWalk(sequence);
    return false;
  }
  bool VisitGroup(QorDB::Sequence* group) override {
    TivaneCore::NotifyBusy();
    jobstr* job = &mImpl.job;
    const paityp* r = paipoi(job, group->getPaint());
    const bool transparent = paintHasTransparency(job, group->getPaint());
    // A group paint without extra flags or transparency has no effect of its own; returning true
    // has the members recorded separately.
    if (r && r->extfla == 0 && !transparent) return true;
    // This applies when knockout is the only extra flag. A group with other flags, or with
    // transparency, is taken as one.
    if (r && r->extfla == kPaintKnockout) {
      KnockoutGroupVisitor knockout(job, mImpl.settings);
      QorDB::AcceptVisitor(knockout, group);
      if (!knockout.Interacting()) return true;
    }
    TakeGroupAsOne(group);
    return false;
  }

 private:
  void PathLike(QorDB::Object* object) {
    TivaneCore::NotifyBusy();
    const uint16_t paint = object->getPaint();
    // What returns here gets no record, so it appears neither in the flattened tree nor among the
    // kept objects.
    if (object->hasProperties(QorDB::kPropOpenPath, true) || paint == 2) return;
    const paityp* r = paipoi(&mImpl.job, paint);
    if (r && r->fla == kPaintFlat && r->col == 2) return;
    VectorizeObjectOpacity(
        mTest, mImpl.settings.vectorizeICTs, object,
        [this](QorDB::Object* old, QorDB::Object* replacement) { RecordPiece(old, replacement); },
        mImpl.smoothing, mImpl.clipOpaque);
  }
  // One piece of a path-like object: the object unchanged is copied, a
  // dropped one records nothing.
  void RecordPiece(QorDB::Object* old, QorDB::Object* replacement) {
    // A null replacement means that nothing of the object is left to paint.
    if (!replacement) return;
    Record record;
    // The unchanged object still belongs to the job, so the record needs a copy. A replacement is
    // taken over as it is and only has the selection carried across.
    if (replacement == old) {
      record.object = DuplicateObject(old);
    } else {
      record.object = replacement;
      if (old->hasProperties(QorDB::kPropSelected, true)) QorDB::select(replacement);
    }
    if (!record.object) return;
    record.needs = mTest.ObjectNeedsFlattening(record.object);
    mImpl.records.push_back(record);
  }
  // A group whose members act on each other is copied as one unit, each
  // compound and path in the copy cut by its opacity.
  void TakeGroupAsOne(QorDB::Sequence* group) {
    QorDB::Object* copy = DuplicateObject(group);
    if (!copy) return;
    // The pairs are collected during the walk and applied after it, so that the copy does not
    // change while it is being visited.
    std::vector<std::pair<QorDB::Object*, QorDB::Object*>> pairs;
    {
      CollectorVisitor collector(mImpl, mTest, pairs);
      QorDB::AcceptVisitor(collector, copy);
    }
    for (std::size_t i = 0; i < pairs.size();) {
      QorDB::Object* old = pairs[i].first;
      QorDB::Object* anchor = old;
      // The pairs of one member follow each other. For (A, p), (A, q), (B, null), p is inserted
      // next to A and q next to p, then A is removed; B is removed without a replacement.
      for (; i < pairs.size() && pairs[i].first == old; ++i) {
        if (!pairs[i].second) continue;
        QorDB::insert(anchor, pairs[i].second, true);
        anchor = pairs[i].second;
      }
      // The copy is the pre-pass's own: the old member goes for good.
      QorDB::remove(old, false);
    }
    // The copy already belongs to the pre-pass, so it is recorded without being duplicated again.
    WholeWithWalk(copy, false);
  }
  void WholeWithWalk(QorDB::Object* object, bool duplicate = true) {
    mPrevious = nullptr;
    Record record;
    record.object = duplicate ? DuplicateObject(object) : object;
    if (!record.object) return;
    // A single member that needs flattening marks the whole unit, as it cannot be divided later.
    NeedsFlattenVisitor walk(mTest, mImpl.settings.layerFlagsToCheck,
                             mImpl.settings.layerFlagsWanted, mImpl.settings.objectFlagsToCheck,
                             mImpl.settings.objectFlagsWanted);
    QorDB::AcceptVisitor(walk, record.object);
    record.needs = walk.NeedsFlattening();
    mImpl.records.push_back(record);
  }

  TNBlendFlattenerPrePass::Impl& mImpl;
  NeedsFlatten mTest;
  QorDB::Object* mPrevious = nullptr;
};

}  // namespace

bool TNBlendFlattenerPrePass::Impl::ExtractObjectsToFlatten() {
  FlattenArea area;
  bool result = false;
  // Goes from top to bottom, because an object has to be flattened with whatever lies above it.
  // Take A, B and C from bottom to top, where B needs flattening and overlaps both: C is tested
  // while the area is still empty and is kept, B is added, and A touches B and goes along.
  for (std::size_t i = records.size(); i-- > 0;) {
    Record& r = records[i];
    if (r.needs) {
      result = true;
      area.Add(r.object);
    } else if (area.Touches(r.object)) {
      // A pulled-in object widens the area in turn, so objects beneath it that touch it follow,
      // even if they do not reach the one that started it.
      area.Add(r.object);
    } else {
      r.keep = true;
    }
    TivaneCore::NotifyBusy();
  }
  QorDB::Object* first = tree ? tree->getHeader() : nullptr;
  // The constructor gave the tree a layer, which is its first object; the tree itself serves when
  // there is none.
  QorDB::List* layer = first && first->isList() ? first->asList() : tree;
  for (Record& r : records) {
    // Going forward again keeps the stacking order from bottom to top, both in the layer and in
    // the kept list.
    if (r.keep) {
      kept.push_back(r.object);
    } else {
      QorDB::Object* copy = QorDB::objdupgen(r.object, 0, 1);
      if (copy && r.object->hasProperties(kOwnBit, true)) copy->setProperties(kOwnBit, true);
      if (copy) QorDB::addontop(layer, copy);
      // The layer has its own copy, so the recorded object is released here.
      QorDB::objrem(r.object);
    }
    // The record no longer owns the object, and a null pointer keeps the destructor from removing
    // it.
    r.object = nullptr;
    TivaneCore::NotifyBusy();
  }
  records.clear();
  return result;
}

TNBlendFlattenerPrePass::TNBlendFlattenerPrePass(jobstr& job,
                                                 const BlendFlattenerSettings& settings,
                                                 std::shared_ptr<CM::Engine> engine)
    : mImpl(std::make_unique<Impl>(job, settings, std::move(engine))) {
  mImpl->tree = QorDB::spanew();
  QorDB::SpatialTree* own = jobGetSpahan(&job);
  QorDB::Layer* current = laycur(&job);
  // laynew works on the job's current tree, so the new tree is put in its place while the layer is
  // made. The job's own tree goes back before its current layer is set again.
  jobSetSpahan(&job, mImpl->tree);
  laynew(&job, TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED").c_str(), 0, nullptr);
  jobSetSpahan(&job, own);
  if (current) laysetcur(&job, current);
  layrecalc(&job, nullptr);
}

// Releases what was not passed on: kept objects without a Finalize, records that were not
// extracted, and the tree if nobody took it.
TNBlendFlattenerPrePass::~TNBlendFlattenerPrePass() {
  for (QorDB::Object* object : mImpl->kept) QorDB::objrem(object);
  for (Record& r : mImpl->records) {
    if (r.object) QorDB::objrem(r.object);
  }
  if (!mImpl->handedOver && mImpl->tree) QorDB::spadel(mImpl->tree);
}

void TNBlendFlattenerPrePass::SetVectorizerSmoothing(bool on) { mImpl->smoothing = on; }
void TNBlendFlattenerPrePass::SetClipOpaque(bool on) { mImpl->clipOpaque = on; }

void TNBlendFlattenerPrePass::Run() {
  // The options and settings are read from here on, so SetVectorizerSmoothing and SetClipOpaque
  // have to be called before.
  const NeedsFlatten test = NeedsFlattenFromSettings(&mImpl->job, mImpl->settings, mImpl->engine);
  PrePassVisitor visitor(*mImpl, test);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(&mImpl->job));
  mImpl->needs = mImpl->ExtractObjectsToFlatten();
}

bool TNBlendFlattenerPrePass::JobNeedsFlattening() const { return mImpl->needs; }

QorDB::SpatialTree* TNBlendFlattenerPrePass::ExtractSpahanForFlattening() {
  // The tree is given out once and the caller then has to delete it; a second call gets null.
  if (mImpl->handedOver) return nullptr;
  mImpl->handedOver = true;
  return mImpl->tree;
}

void TNBlendFlattenerPrePass::Finalize(QorDB::List* list) {
  for (QorDB::Object* object : mImpl->kept) {
    // Without a list the kept objects are removed. Either way they no longer belong to the
    // pre-pass, so the list is cleared to keep the destructor off them.
    if (list) {
      QorDB::addontop(list, object);
    } else {
      QorDB::objrem(object);
    }
  }
  mImpl->kept.clear();
}

void TNBlendFlattenerPrePass::AddOnTop(QorDB::Object* object) {
  // The pre-pass takes the object over, and Finalize puts it above the objects kept so far.
  if (object) mImpl->kept.push_back(object);
}

std::size_t TNBlendFlattenerPrePass::GetKeptCount() const { return mImpl->kept.size(); }

}  // namespace TivaneLib
