/*
 * Splits the selected objects, or the whole job, into one copy per used separation and lays the
 * copies out in a grid. The entry point measures the area, fills a usage table and a SeparateWalk,
 * then WalkList descends through layers and groups and hands selected groups to SeparateGroup and
 * other selected objects to SeparateLeaf. Both take a separation's slot and offset from CellOf. A
 * copied group sends its members back through WalkList with the range narrowed to one separation,
 * so they land inside that copy. The walk points at locals of separate and must not outlive that
 * call.
 */
#include <kernel/separation/separate.h>

#include <kernel/creator/creator.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/output/stroke_info.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/edit_history.h>
#include <appcore/transform_path.h>
#include <objectdb/object_properties.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Layers with any of these (hidden, locked, ...) are not walked.
constexpr uint32_t kSkippedLayerFlags = 0x8820000;
// Groups holding a text on a path: their members follow the text.
constexpr uint32_t kTextPathFlags = 0x4400000;
// Compared with what paisepone returns, and handed on by SeparatedPaint as the signal to drop a
// copy.
constexpr uint16_t kNotPainted = 2;

// Callers form their sums and products in 64 bits and saturate them here, because signed int
// overflow would be undefined.
int ClampInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Settings that stay fixed through the whole recursion; columns must be at least 1 because CellOf
// divides by it, which SeparateColumns ensures.
struct SeparateWalk {
  jobstr* job = nullptr;
  int stepV = 0;
  int stepH = 0;
  int columns = 1;
  const std::vector<int>* usage = nullptr;
  cliboatyp* map = nullptr;
};

// Separation k (1 based) of the grid: its slot (-1 none) and its offset.
struct Cell {
  int slot = -1;
  int dv = 0;
  int dh = 0;
};

// With 3 columns, k = 5 gives row 1 and column 1, so that copy moves one step both ways; k = 1 has
// offset 0 and stays on the source's place.
Cell CellOf(const SeparateWalk& w, int k) {
  Cell cell;
  cell.slot = sepnex(w.job, *w.usage, k - 1);
  const int row = (k - 1) / w.columns;
  const int column = (k - 1) % w.columns;
  cell.dv = ClampInt(int64_t{row} * w.stepV);
  cell.dh = ClampInt(int64_t{column} * w.stepH);
  return cell;
}

// The paint keeping only the cell's separation, moved by the cell's offset;
// kNotPainted when the copy is to be dropped.
uint16_t SeparatedPaint(const SeparateWalk& w, uint16_t paint, const Cell& cell) {
  // Both tests come before the shift, so a paint that is to be dropped is never transformed.
  const uint16_t single = paisepone(w.job, paint, cell.slot);
  if (single == kNotPainted || paiisalltra(w.job, single, true)) return kNotPainted;
  // Soft masks move with the copy (a mask left behind would hide the moved
  // copy); pictures keep their orientation within the picture.
  const TransformOptions options(false, false, false, true, false, true, true);
  // The matrix 1, 0, 0, 1 makes this a pure shift by dv and dh.
  return pailintra(w.job, single, 0, 0, cell.dv, cell.dh, 1.0, 0.0, 0.0, 1.0, options);
}

// The copy's creator: a copy of the object's valid creator (unless asked
// not to) and the object's creator transformation moved by the offset.
void GiveCreator(const SeparateWalk& w, const QorDB::Object* object, QorDB::Object* copy,
                 const Cell& cell, bool copyCreator) {
  if (copyCreator) {
    if (QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object)) {
      // When no duplicate comes back, the copy's creator is left as it is.
      if (Creator* duplicate = cretocre(creator, w.map))
        QorDB::updateObjectCreator(copy, duplicate);
    }
  }
  // This part runs also when copyCreator is false, so a stroke group still gets its creator
  // transformation moved. The matrix passes unchanged and only the offset grows: v = 100 with dv =
  // 50 gives 150.
  int v = 0, h = 0;
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(v, h, m);
  copy->setCreatorTransformation(ClampInt(int64_t{v} + cell.dv), ClampInt(int64_t{h} + cell.dh),
                                 m[0], m[1], m[2], m[3]);
}

// Declared ahead because it and SeparateGroup call each other. The range first..last is 1 based
// and inclusive; a null target puts copies next to their source, otherwise they go on top of
// target.
void WalkList(const SeparateWalk& w, QorDB::List* list, QorDB::Sequence* target, bool lastOnly,
              bool deselect, bool keepSources, int first, int last);

void SeparateGroup(const SeparateWalk& w, QorDB::Object* object, QorDB::Sequence* target,
                   bool lastOnly, bool deselect, bool keepSources, int first, int last) {
  const bool compound = object->hasProperties(QorDB::kPropCompound, true);
  const bool stroke = strokeinfo_t(object).isStroke();
  QorDB::Object* previous = object;
  for (int k = lastOnly ? last : first; k <= last; ++k) {
    const Cell cell = CellOf(w, k);
    if (cell.slot < 0) continue;
    uint16_t paint = 0;
    // A compound is painted as a whole, so its own paint decides whether this separation gets a
    // copy, before any group is created.
    if (compound) {
      paint = SeparatedPaint(w, object->getPaint(), cell);
      if (paint == kNotPainted) continue;
    }
    QorDB::Sequence* copy = QorDB::mulnew(object->getProperties());
    if (!copy) break;
    // The named properties and marks go with the copy; the creator as
    // GiveCreator decides.
    QorDB::copyObjectProperties(copy, object, QorDB::CopiedCreator::kLeave);
    if (compound) copy->setPaint(paint, false);
    GiveCreator(w, object, copy, cell, !stroke);
    if (target) {
      QorDB::addontop(target, copy);
    } else {
      // Moving previous along keeps the copies in separation order; inserting each one after the
      // source would reverse them.
      QorDB::insertaftgro(previous, copy, true);
      previous = copy;
    }
    // The members must stay, and stay selected, until the last separation has copied them, since
    // every pass walks the same list. Hence deselect is false and keepSources is true for each k
    // but the last.
    WalkList(w, object->asList(), copy, false, false, k == last ? keepSources : true, k, k);
  }
  if (deselect) QorDB::deselect(object);
  if (!keepSources) QorDB::remove(object, true);
}

// Makes the copies of a single object. texsep takes the slot and the offset and returns a text
// copy that needs no further paint or creator here; other objects are moved first and then given
// their reduced paint.
void SeparateLeaf(const SeparateWalk& w, QorDB::Object* object, QorDB::Sequence* target,
                  bool lastOnly, bool deselect, bool keepSources, int first, int last) {
  QorDB::Object* previous = object;
  for (int k = lastOnly ? last : first; k <= last; ++k) {
    const Cell cell = CellOf(w, k);
    if (cell.slot < 0) continue;
    QorDB::Object* copy = nullptr;
    if (object->isText()) {
      copy = texsep(w.job, static_cast<QorDB::Text*>(object), cell.slot, cell.dv, cell.dh);
      if (!copy) continue;
    } else {
      copy = TivaneCore::TransformPath(object, 0, 0, cell.dv, cell.dh, 1.0, 0.0, 0.0, 1.0);
      if (!copy) continue;
      const uint16_t paint = SeparatedPaint(w, object->getPaint(), cell);
      if (paint == kNotPainted) {
        // The copy exists already but is in no list yet, so it has to be disposed of here.
        QorDB::objrem(copy);
        continue;
      }
      copy->setPaint(paint, false);
      GiveCreator(w, object, copy, cell, true);
    }
    if (target) {
      QorDB::addontop(target, copy);
    } else {
      QorDB::insert(previous, copy, true);
      previous = copy;
    }
  }
  if (deselect) QorDB::deselect(object);
  if (!keepSources) QorDB::remove(object, true);
}

// Sorts the members of a list: layers are passed through, selected groups and objects are
// separated, and unselected groups are searched for selected members.
void WalkList(const SeparateWalk& w, QorDB::List* list, QorDB::Sequence* target, bool lastOnly,
              bool deselect, bool keepSources, int first, int last) {
  if (!list) return;
  QorDB::queryseq members(list);
  while (QorDB::Object* object = members.quenex()) {
    if (QorSys::Progress::isCanceled()) break;
    // Objects hidden by an undoable deletion are left alone.
    if (object->hasProperties(QorDB::kPropDeleted, true)) continue;
    const uint32_t flags = object->getProperties();
    const bool selected = (flags & QorDB::kPropSelected) != 0;
    if (flags & QorDB::kPropLayer) {
      if ((flags & kSkippedLayerFlags) == 0) {
        // Members of a layer are deselected only when they are kept; those to be removed skip that
        // step.
        WalkList(w, object->asList(), target, lastOnly, keepSources, keepSources, first, last);
      }
    } else if (object->isList()) {
      if (selected) {
        SeparateGroup(w, object, target, lastOnly, deselect, keepSources, first, last);
      } else if (flags & kTextPathFlags) {
        // With lastOnly set, a selected member gets a copy for the last separation of the range
        // only, and its source is removed whatever keepSources says.
        WalkList(w, object->asList(), target, true, true, false, first, last);
      } else {
        WalkList(w, object->asList(), target, lastOnly, true, keepSources, first, last);
      }
    } else if (selected) {
      SeparateLeaf(w, object, target, lastOnly, deselect, keepSources, first, last);
    }
  }
  // Reached after a cancel too, because the loop is left by break and not by return.
  members.queend();
}

}  // namespace

// Without a wish for perRow the grid comes out roughly square: 6 separations give a root of 2.45,
// so 2 columns. With perRow = 4 the same 6 take 4 columns, and the result is at least 1 in all
// cases.
int SeparateColumns(int used, int perRow) {
  if (used < 1) return 1;
  if (perRow < 1) return std::max(1, QorSys::iround(std::sqrt(static_cast<double>(used))));
  return std::min(used, perRow);
}

// Returns the number of used separations, also when the walk was cancelled, or 0 when nothing was
// started.
int separate(jobstr* job, int wholeJob, int gapV, int gapH, int perRow) {
  if (!job) return 0;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 0;
  QorSys::tn_rectangle<int> box{};
  if (wholeJob != 0) {
    borrec(job, box);
    QorDB::selectAll(tree);
    gapV = 0;
    gapH = 0;
  } else if (selmea(tree, box) != 0) {
    return 0;
  }
  std::vector<int> usage(64, 0);
  const int used = sepused(job, usage);
  // With fewer than two separations in use there is nothing to take apart.
  if (used < 2) return 0;
  SeparateWalk w;
  w.job = job;
  // The step is the extent of the box plus the gap: top 100, bottom 500 and gap 20 give 420.
  w.stepV = ClampInt(int64_t{box.bottom} - box.top + gapV);
  w.stepH = ClampInt(int64_t{box.right} - box.left + gapH);
  w.columns = SeparateColumns(used, perRow);
  w.usage = &usage;
  cliboatyp map(job, job);
  w.map = &map;
  {
    TivaneLib::ProcessingMode scope(job, GetActionString("SEPARATE"), kSeparateHistoryId, true);
    QorSys::Progress progress;
    WalkList(w, tree, nullptr, false, true, false, 1, used);
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                        job);
    winupd(job);
    if (job->editHistory) job->editHistory->AddEntry(kSeparateHistoryId);
  }
  return used;
}
