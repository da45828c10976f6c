/*
 * Turns one paint into a spatial tree of band objects and runs the contour filler over it. The
 * tree is built first and then opened as a query; the query and the fill rectangle are handed over
 * through shared variables rather than arguments, so both are set before the fill starts. Scan
 * lines reach the caller through the callback.
 */
#include "kernel/paint/gradation_fill_p.h"

#include <kernel/edit/fill_segments.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/paint_table.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/spatial_query.h>

#include <memory>

namespace {

constexpr int kBandLimit = 400;

// The band tree and the filler's queue over it, released together.
struct BandQueue {
  explicit BandQueue(QorDB::SpatialTree* t) : tree(t), query(t, QorDB::kPropPath) {
    // When the query has no current object, the queue pointer stays null instead of pointing at an
    // empty query.
    fildegqp = query.current() ? &query : nullptr;
    filpatqp = nullptr;
    filtexqp = nullptr;
  }
  ~BandQueue() {
    if (fildegqp == &query) fildegqp = nullptr;
    // The query runs over the tree, so it is closed before the tree is deleted.
    query.queend();
    QorDB::spadel(tree);
  }
  BandQueue(const BandQueue&) = delete;
  BandQueue& operator=(const BandQueue&) = delete;
  QorDB::SpatialTree* tree;
  QorDB::queryspa query;
};

}  // namespace

std::size_t FillPaintBands(BandTable& table, const jobstr* job, uint16_t paint, int separation,
                           int vignetteBands, int top, int left, int bottom, int right,
                           const Filler::LineCallback& callback) {
  const paityp* record = paipoi(job, paint);
  if (!record) return 0;
  QorDB::SpatialTree* tree = QorDB::spanew();
  if (record->fla == kPaintGradation) {
    GradationBuildBands(table, job, tree, paint, separation, kBandLimit);
  } else {
    VignetteBuildBands(table, tree, *record, paint, vignetteBands);
  }
  const std::size_t bands = static_cast<std::size_t>(tree->getCount());
  BandQueue queue(tree);
  filtop = top;
  filbot = bottom;
  fillef = left;
  filrig = right;
  Filler::FillContours(
      top,
      [job](envstr& env, filsegtyp& segment) {
        int kind = 0;
        return FillGetSegmentClipped(job, -1, env, segment, kind);
      },
      callback);
  return bands;
}
