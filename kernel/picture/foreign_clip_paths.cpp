// Clip paths of foreign raster files: the transparency of their line work
// and high-resolution contone traced into outlines.
#include "kernel/picture/foreign_raster_readers_p.h"
#include "kernel/picture/picture_kinds_p.h"

#include <kernel/edit/transform.h>
#include <kernel/paint/paint_table.h>

#include <appcore/bilevel_rows.h>
#include <appcore/transform_path.h>
#include <genlib/vectorizer.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/progress.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// Traces the transparent pixels of a row source into a compound.
class XVectorizer final : public QorGen::Vectorizer {
 public:
  XVectorizer(gentransimage& source, QorDB::List* target)
      : Vectorizer(0, 0, 0, 1, 1, true),
        mSource(source),
        mTarget(target),
        mPixels(static_cast<size_t>(source.columns()) * 4),
        mGrey(static_cast<size_t>(source.columns())),
        mBits((static_cast<size_t>(source.columns()) + 7) / 8) {}

  int GetRuns(int row, std::vector<int>& runs) override {
    if (QorSys::Progress::isCanceled()) return -1;
    const int columns = mSource.columns();
    if (!mSource.getrowcmyk(mPixels.data(), columns)) return -1;
    // Transparent pixels (mask not 0) count as full ink, that is black.
    // The outlines follow the pixel edges exactly, so the transparent runs
    // are traced as they are, neither narrowed nor spread.
    const uint8_t* mask = mSource.mask();
    for (int x = 0; x < columns; ++x) mGrey[static_cast<size_t>(x)] = mask[x] != 0 ? 255 : 0;
    TivaneCore::graytobw(mGrey.data(), mBits.data(), columns);
    TivaneCore::bwtorun(mBits.data(), columns, runs);
    (void)row;
    return 0;
  }

  void AddPath(std::unique_ptr<QorDB::Path> path) override {
    QorDB::objins(mTarget, path.release());
  }

 private:
  gentransimage& mSource;
  QorDB::List* mTarget;
  std::vector<uint8_t> mPixels;
  std::vector<uint8_t> mGrey;
  std::vector<uint8_t> mBits;
};

}  // namespace

QorDB::Object* gentransimage::GetClipPath() {
  if (rows() <= 0 || columns() <= 0 || numerator() <= 0 || denominator() <= 0) return nullptr;
  QorDB::Sequence* group = QorDB::comnew();
  mWrapper->datareset();
  QorGen::vecsetpar(0, 0, 1, 1);
  try {
    XVectorizer tracer(*this, group);
    tracer.vectorize(rows(), false);
  } catch (...) {
    // What was traced before the failure is kept.
  }
  if (!group->getHeader()) {
    QorDB::objrem(group);
    return nullptr;
  }
  const double unit = QorDB::getppi() * static_cast<double>(denominator()) / numerator();
  QorDB::Object* placed = TivaneCore::TransformGroup(group, 0, 0, kForeignClipOrigin,
                                                     kForeignClipOrigin, unit, 0, 0, unit);
  QorDB::objrem(group);
  return placed;
}

void gensinglefile::clippaths(std::array<QorDB::Object*, 2>& paths) {
  auto* image = dynamic_cast<gentransimage*>(mGraphic.get());
  if (!image || status() != 0) return;
  QorDB::Object*& slot = paths[dynamic_cast<genlinework*>(image) ? 0 : 1];
  if (QorDB::Object* path = image->GetClipPath()) {
    if (slot) QorDB::objrem(slot);
    slot = path;
  }
}

void genfpfile::clippaths(std::array<QorDB::Object*, 2>& paths) {
  // The line work and the high-resolution contone lie at the page's first
  // pixel, each at its own resolution.
  if (mLW) mLW->clippaths(paths);
  if (mHC) mHC->clippaths(paths);
}

QorDB::Object* xfoclipat(jobstr* job, QorSys::fil* file, uint16_t paint, int index) {
  const paityp* record = paipoi(job, paint);
  if (!record || record->fla != kPaintPlaced) return nullptr;
  const ForeignPlacement placement{record->mat[0], record->mat[1], record->mat[2],
                                   record->mat[3], record->mat[4], record->mat[5]};
  return xfoclipat(job, file, placement, index);
}

QorDB::Object* xfoclipat(jobstr* job, QorSys::fil* file, const ForeignPlacement& placement,
                         int index) {
  if (!file || index < 0 || index > 1) return nullptr;
  QorSys::filpos(file, 0);
  xforeatyp reader(job, file, -1);
  gensinglefile* single = reader.single();
  if (reader.status() != 0 || !single) return nullptr;
  std::array<QorDB::Object*, 2> paths{nullptr, nullptr};
  single->clippaths(paths);
  QorDB::Object* chosen = paths[static_cast<size_t>(index)];
  QorDB::Object* placed = nullptr;
  if (chosen && chosen->isList()) {
    placed = seqlintra(
        chosen->asSequence(), kForeignClipOrigin, kForeignClipOrigin, placement.v0, placement.h0,
        (placement.v1 - placement.v0) / 10000.0, (placement.v2 - placement.v0) / 10000.0,
        (placement.h1 - placement.h0) / 10000.0, (placement.h2 - placement.h0) / 10000.0);
  }
  for (QorDB::Object* path : paths) {
    if (path) QorDB::objrem(path);
  }
  return placed;
}
