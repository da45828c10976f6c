// Expanding a pattern over an area into real objects.

#include <kernel/edit/transform.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/patterns.h>

#include <appcore/localization.h>

#include <objectdb/objectdb.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The lattice vector rep1·e1 + rep2·e2 of a paint geometry (unit 10000).
void LatticeVector(const paityp& p, int a, int b, long& v, long& h) {
  // The matrix holds three points as v,h pairs: the origin in 0 and 1, the end of e1 in 2 and 3,
  // the end of e2 in 4 and 5. With mat[0] = 100, mat[2] = 600, a = 20000 and b = 0, v becomes
  // 20000 * 500 / 10000 = 1000.
  v = static_cast<long>(QorSys::muldiv(a, p.mat[2] - p.mat[0], 10000)) +
      QorSys::muldiv(b, p.mat[4] - p.mat[0], 10000);
  h = static_cast<long>(QorSys::muldiv(a, p.mat[3] - p.mat[1], 10000)) +
      QorSys::muldiv(b, p.mat[5] - p.mat[1], 10000);
}

// One deviating value is enough. ExpandOne uses the answer to decide whether the pieces need a
// group that carries the transparency.
bool PatternHasTransparency(const paityp& p) {
  return p.opa != kOpaque || p.blendmode != Normal || p.maskref != kNoSoftMask || p.extfla != 0;
}

}  // namespace

patexptyp::patexptyp(const pattyp* record, const paityp* paint,
                     const QorSys::tn_rectangle<int>& rect)
    : mRect(rect) {
  if (record && paint) {
    LatticeVector(*paint, record->rep1v, record->rep1h, mUv, mUh);
    LatticeVector(*paint, record->rep2v, record->rep2h, mVv, mVh);
  }
}

// The base class disposes of mGroup although the derived constructor builds it, so a derived class
// must not free it or put it into a list.
patexptyp::~patexptyp() { QorDB::objrem(mGroup); }

// Finds the range of lattice indexes that can reach the area, then calls emit with the shift of
// each cell whose box meets it. Returns the number of cells emitted, 0 without a tile to repeat.
long patexptyp::expandinrect() {
  if (!mGroup || !mGroup->hasBoundingBox()) return 0;
  const QorSys::tn_rectangle<int> b = mGroup->getBoundingBox();
  const double det = static_cast<double>(mUv) * mVh - static_cast<double>(mUh) * mVv;
  // Repeat vectors without area (zero repeats, an empty mask) span no
  // lattice: nothing is emitted.
  if (det == 0.0) return 0;
  // The shifts at which the tile just touches the area on either side. An area from 0 to 100 and a
  // tile from 0 to 10 give -10 and 100.
  const double dvs[2] = {static_cast<double>(mRect.top) - b.bottom,
                         static_cast<double>(mRect.bottom) - b.top};
  const double dhs[2] = {static_cast<double>(mRect.left) - b.right,
                         static_cast<double>(mRect.right) - b.left};
  double iMin = HUGE_VAL, iMax = -HUGE_VAL, jMin = HUGE_VAL, jMax = -HUGE_VAL;
  for (double dv : dvs) {
    for (double dh : dhs) {
      // Solves shift = i * U + j * V. With U = (100, 0), V = (0, 50) and a shift of (300, 100),
      // det is 5000, i is 15000 / 5000 = 3 and j is 10000 / 5000 = 2. The relation is linear, so
      // the four corner shifts hold the extremes.
      const double i = std::round((dv * mVh - dh * mVv) / det);
      const double j = std::round((dh * mUv - dv * mUh) / det);
      iMin = std::min(iMin, i);
      iMax = std::max(iMax, i);
      jMin = std::min(jMin, j);
      jMax = std::max(jMax, j);
    }
  }
  // Rounding can cut off up to half a cell, so the range grows by one on each side; surplus cells
  // fail the box test below.
  iMin -= 1;
  iMax += 1;
  jMin -= 1;
  jMax += 1;
  // Lattice indexes far outside the job square come from nearly parallel
  // repeat vectors; no cell there can meet the area.
  constexpr double kIndexLimit = 1e9;
  // Must come before the casts to long; indexes up to 1e9 fit even a 32-bit long.
  if (std::max({std::fabs(iMin), std::fabs(iMax), std::fabs(jMin), std::fabs(jMax)}) >
      kIndexLimit) {
    return 0;
  }
  // Tiny cells over a large area: the walk is capped.
  const double cells = (iMax - iMin + 1) * (jMax - jMin + 1);
  if (!(cells <= static_cast<double>(kMaxCells))) {
    QorSys::debug("pattern expansion: %.0f cells exceed the limit of %ld", cells, kMaxCells);
    return 0;
  }
  long emitted = 0;
  for (long i = static_cast<long>(iMin); i <= static_cast<long>(iMax); ++i) {
    for (long j = static_cast<long>(jMin); j <= static_cast<long>(jMax); ++j) {
      const long dv = i * mUv + j * mVv;
      const long dh = i * mUh + j * mVh;
      const long top = b.top + dv, bottom = b.bottom + dv;
      const long left = b.left + dh, right = b.right + dh;
      // Boxes that only share an edge with the area still count as meeting it.
      if (bottom < mRect.top || mRect.bottom < top || right < mRect.left || mRect.right < left) {
        continue;
      }
      ++emitted;
      // A nonzero answer from emit ends the walk, with the refused cell already counted.
      if (emit(static_cast<int>(dv), static_cast<int>(dh)) != 0) return emitted;
    }
  }
  return emitted;
}

patexpobjtyp::patexpobjtyp(jobstr* job, const pattyp* record, const paityp* paint,
                           const QorSys::tn_rectangle<int>& rect, QorDB::Sequence* output,
                           bool postScript)
    : patexptyp(record, paint, rect), mJob(job), mOutput(output) {
  if (!record || !record->objs || !paint) return;
  const auto box = QorDB::objrec(record->objs);
  const int* m = paint->mat;
  if (postScript) {
    // Moves the tile's top left corner to the paint's origin and turns the geometry into matrix
    // factors, where a difference of 5000 becomes 0.5. Either branch leaves one finished tile in
    // mGroup, which emit only has to shift.
    mGroup = grolintra(job, record->objs, box.top, box.left, m[0] - box.top, m[1] - box.left,
                       (m[2] - m[0]) / 10000.0, (m[4] - m[0]) / 10000.0, (m[3] - m[1]) / 10000.0,
                       (m[5] - m[1]) / 10000.0, false, false);
  } else {
    mGroup = paigrotra(record->objs, box.top, box.left, m[0], m[1], m[2], m[3], m[4], m[5]);
  }
}

int patexpobjtyp::emit(int dv, int dh) {
  // The identity matrix makes this a pure shift of the tile by dv and dh. The copy goes into the
  // output group, and returning 0 keeps the walk going.
  QorDB::Object* copy = grolintra(mJob, mGroup, 0, 0, dv, dh, 1.0, 0.0, 0.0, 1.0, false, false);
  if (copy && mOutput) QorDB::objins(mOutput, copy);
  return 0;
}

namespace {

// Returns null if the object has no pattern paint or the pattern has no record, but an empty group
// if no cell was emitted. The caller owns the group.
QorDB::Sequence* Expand(const jobstr* job, QorDB::Object* object,
                        const QorSys::tn_rectangle<int>& rect, bool postScript) {
  if (!object) return nullptr;
  const paityp* paint = paipoi(job, object->getPaint());
  if (!paint || paint->fla != kPaintPattern) return nullptr;
  const pattyp* record = patpoi(job, paint->ref);
  if (!record) return nullptr;
  // Working from a copy keeps the geometry steady should the job's paint records change while
  // objects are built.
  const paityp copy = *paint;
  std::unique_ptr<QorDB::Sequence> output(QorDB::gronew());
  patexpobjtyp expander(const_cast<jobstr*>(job), record, &copy, rect, output.get(), postScript);
  expander.expandinrect();
  return output.release();
}

}  // namespace

QorDB::Sequence* patexpand(const jobstr* job, QorDB::Object* object,
                           const QorSys::tn_rectangle<int>& rect) {
  return Expand(job, object, rect, false);
}

QorDB::Sequence* pspatexpand(const jobstr* job, QorDB::Object* object,
                             const QorSys::tn_rectangle<int>& rect) {
  return Expand(job, object, rect, true);
}

namespace TivaneLib {

namespace {

// Replaces one pattern object by its tiles, clipped to the object's shape. An object that
// patexpand refuses stays untouched.
void ExpandOne(jobstr* job, QorDB::Object* o) {
  std::unique_ptr<QorDB::Sequence> expanded(patexpand(job, o, QorDB::objrec(o)));
  if (!expanded) return;
  const paityp paint = *paipoi(job, o->getPaint());
  std::unique_ptr<QorDB::Sequence> holder;
  if (PatternHasTransparency(paint)) {
    // The transparency goes to a group around the pieces, so it applies once to the whole pattern
    // and not to each piece.
    holder.reset(QorDB::gronew());
    holder->setPaint(painewEmpty(job, paint.extfla, paint.opa, paint.blendmode, paint.maskref));
  }
  // Runs of consecutive objects with the same paint.
  std::vector<std::vector<QorDB::Object*>> runs;
  std::vector<uint16_t> runPaints;
  QorDB::ListScan scan(expanded.get(), 0x80000028, 0x120000, 0, 0x20000, 0);
  while (QorDB::Object* e = scan.next()) {
    // Only neighbours are joined, which keeps the stacking order. Paints 7, 7, 9, 7 give three
    // runs; merging all the 7s would move one across the 9.
    if (runs.empty() || runPaints.back() != e->getPaint()) {
      runs.emplace_back();
      runPaints.push_back(e->getPaint());
    }
    runs.back().push_back(e);
  }
  QorDB::Object* previous = o;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // Owns the united shape for this round; a run of one object borrows its shape from the
    // expanded group.
    std::unique_ptr<QorDB::Object> united;
    QorDB::Object* shape = runs[r].front();
    if (runs[r].size() >= 2) {
      united.reset(TivaneGeo::Unite(runs[r], false, 0.0));
      shape = united.get();
    }
    if (!shape) continue;
    QorDB::Object* piece = TivaneGeo::Intersect(shape, o, true, false);
    if (!piece) continue;
    piece->setPaint(runPaints[r], true);
    if (holder) {
      QorDB::addontop(holder.get(), piece);
    } else {
      QorDB::insert(previous, piece);
      // Each piece becomes the anchor for the next, so the pieces follow one another in run order.
      previous = piece;
    }
  }
  // A holder that received no piece is not inserted and is freed by its unique_ptr.
  if (holder && holder->getHeader()) QorDB::insert(o, holder.release());
  // The object goes last, since it has served as clipping shape and as insertion point until here.
  QorDB::objrem(o);
}

}  // namespace

void ExpandPattern(jobstr* job, QorDB::List* list) {
  if (!job || !list) return;
  // Objects are gathered before any is expanded, because ExpandOne inserts into and removes from
  // the list being scanned.
  std::vector<QorDB::Object*> found;
  QorDB::ListScan scan(list, 0x80000008, 0x20000, 0, 0x8820000, 0);
  while (QorDB::Object* o = scan.nexgro()) {
    if (paifla(job, o->getPaint()) == kPaintPattern) found.push_back(o);
  }
  for (QorDB::Object* o : found) ExpandOne(job, o);
}

int ExpandSelectedPattern(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree) return 0;
  std::vector<QorDB::Object*> selected;
  QorDB::ListScan scan(tree, 0x80000008, 0x830000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* o = scan.next()) {
    if (paifla(job, o->getPaint()) == kPaintPattern) selected.push_back(o);
  }
  if (selected.empty()) return 0;
  // Opened only once there is something to expand, so an empty selection returns without it.
  ProcessingMode scope(job, GetActionString("EXPAND PATTERNS"), 0, true);
  for (QorDB::Object* o : selected) {
    std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
    // A duplicate is expanded inside a fresh group, which gathers all pieces of one object. The
    // original holds the place until the group has been inserted, then it is removed.
    QorDB::objins(group.get(), QorDB::objdup(o));
    ExpandPattern(job, group.get());
    QorDB::insert(o, group.release());
    QorDB::remove(o, true);
  }
  // Counts the selected pattern objects, not the pieces made from them.
  return static_cast<int>(selected.size());
}

}  // namespace TivaneLib
