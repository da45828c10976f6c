// Warping the selected objects of a job through its warp grids onto a new
// layer "LAYER WARP".

#include <kernel/edit/grid_warp.h>

#include "kernel/edit/grid_warp_p.h"

#include <kernel/contone/display_queue.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/flatten_picture.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_stack.h>
#include <objectdb/object_properties.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TivaneLib::GridWarping::GridMapper;
using TivaneLib::GridWarping::kMaximumInsertedPoints;
using TivaneLib::GridWarping::kRasterTooLarge;
using TivaneLib::GridWarping::MapResult;

constexpr uint32_t kSkip = 0x8820000;        // locked, hidden, deleted
constexpr uint32_t kLockedList = 0x8800000;  // groups and layers not entered
constexpr int kHistoryWarp = 30;
constexpr int kHistoryWarped = 53;

// Whether a linear or circular vignette paints one colour: its two colours
// agree in every used separation.
bool VignetteIsFlat(const jobstr* job, const paityp& paint) {
  const uint8_t* first = colsep(job, paint.col);
  const uint8_t* second = colsep(job, paint.ref);
  if (!first || !second) return false;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64) continue;
    if (first[slot] != second[slot]) return false;
  }
  return true;
}

class Warper {
 public:
  Warper(jobstr* job, const griwarstr& grids, bool reverse)
      : mJob(job),
        mSource(reverse ? grids.gridB.data() : grids.gridA.data()),
        mDestination(reverse ? grids.gridA.data() : grids.gridB.data()),
        mRows(grids.rows),
        mColumns(grids.columns),
        mMapper(mSource, mDestination, grids.rows, grids.columns) {
    const int sourceGrid = reverse ? 1 : 0;
    mSourceHMin = grids.bounds[sourceGrid];
    mSourceHMax = grids.bounds[2 + sourceGrid];
  }

  // The centre pair of a rectangle in sleeve mode: its centre h and that
  // centre mapped through the grid.
  void SetCentresFrom(const QorSys::tn_rectangle<int>& box) {
    mCentreSource = 0;
    mCentreDestination = 0;
    if (sleeverMode == 0 || box.top > box.bottom || box.left > box.right) return;
    GridMapper plain(mSource, mDestination, mRows, mColumns);
    const double v = (static_cast<double>(box.top) + box.bottom) / 2;
    const double h = (static_cast<double>(box.left) + box.right) / 2;
    int mv = 0, mh = 0;
    if (plain.Map(v, h, mv, mh) == MapResult::kFailed) return;
    mCentreSource = h;
    mCentreDestination = mh;
  }

  // The warped copy of an object (detached), or null when nothing of it
  // could be mapped. `inCompound`: part of a compound or shared-centre
  // group being warped (sleeve mode then keeps the caller's centres).
  QorDB::Object* Warp(QorDB::Object* object, bool inCompound, int depth = 0) {
    QorDB::Object* warped = WarpShape(object, inCompound, depth);
    // The warped object stands in for the object: it keeps its marks
    // (overprint, generated stroke, hidden, locked, non-printing) and named
    // properties. Its creator stays behind: it would rebuild the unwarped
    // shape.
    if (warped) QorDB::copyObjectProperties(warped, object, QorDB::CopiedCreator::kLeave);
    return warped;
  }

  int Warped() const { return mWarped; }
  void CountWarped() { ++mWarped; }

 private:
  QorDB::Object* WarpShape(QorDB::Object* object, bool inCompound, int depth) {
    if (!object || depth > 64) return nullptr;
    if (QorSys::Progress::isCanceled()) return nullptr;
    if (object->isText()) {
      QorDB::Sequence* outlines = texhivecget(mJob, object, true);
      return outlines ? WarpList(outlines, true, depth + 1, object->getPaint()) : nullptr;
    }
    if (object->isPath() || object->hasProperties(QorDB::kPropCompound, true)) {
      return WarpPainted(object, inCompound, depth);
    }
    if (object->isList()) {
      if (object->hasProperties(QorDB::kPropTextSequence, true)) {
        // A text on a path: the texts through their outlines.
        std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
        for (QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext()) {
          if (!m->isText() || m->hasProperties(kSkip, true)) continue;
          if (QorDB::Object* warped = Warp(m, inCompound, depth + 1)) {
            QorDB::objins(group.get(), warped);
          }
        }
        return group->getHeader() ? group.release() : nullptr;
      }
      const bool shared = inCompound || (sleeverMode != 0 && sleeverCompound != 0);
      return WarpList(object->asList(), shared, depth + 1, object->getPaint());
    }
    return nullptr;
  }

  struct Centres {
    Warper& warper;
    double source, destination;
    Centres(Warper& w, const QorDB::Object* object, bool own)
        : warper(w), source(w.mCentreSource), destination(w.mCentreDestination) {
      if (own && object->hasBoundingBox()) w.SetCentresFrom(object->getBoundingBox());
    }
    ~Centres() {
      warper.mCentreSource = source;
      warper.mCentreDestination = destination;
    }
    Centres(const Centres&) = delete;
    Centres& operator=(const Centres&) = delete;
  };

  // A group of the warped members of a list, with the list's paint and its
  // soft mask warped with it.
  QorDB::Object* WarpList(QorDB::List* list, bool inCompound, int depth, uint16_t paint) {
    std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      if (m->hasProperties(QorDB::kPropDeleted | QorDB::kPropHidden, true)) continue;
      if (QorDB::Object* warped = Warp(m, inCompound, depth)) QorDB::objins(group.get(), warped);
    }
    if (!group->getHeader()) return nullptr;
    group->setPaint(WarpSoftMask(paint, depth), false);
    return group.release();
  }

  // The paint with its soft mask warped: the mask's contents are warped
  // like the object it masks and made a new mask. A mask that cannot be
  // warped stays as it was, with a warning.
  uint16_t WarpSoftMask(uint16_t paint, int depth) {
    const paityp* record = paipoi(mJob, paint);
    if (!record || record->maskref == kNoSoftMask) return paint;
    const uint16_t mask = record->maskref;
    const pattyp* pattern = patpoi(mJob, mask);
    QorDB::Object* contents = pattern ? pattern->objs : nullptr;
    const int flags = pattern ? static_cast<int>(pattern->flags) : 0;
    QorDB::Object* warped = nullptr;
    if (contents && contents->isList()) {
      // The mask's contents are not part of the warp's centres.
      const double source = mCentreSource;
      const double destination = mCentreDestination;
      warped = WarpList(contents->asList(), true, depth + 1, contents->getPaint());
      mCentreSource = source;
      mCentreDestination = destination;
    }
    uint16_t made = kNoPattern;
    if (warped && warped->hasBoundingBox()) {
      const QorSys::tn_rectangle<int> box = warped->getBoundingBox();
      made = patnew(mJob, warped, box.bottom - box.top, 0, 0, box.right - box.left, flags);
    }
    if (made == kNoPattern) {
      if (warped) QorDB::objrem(warped);
      Warn(mWarnedMask, "Grid warp: a soft mask could not be warped; it was kept as it was");
      return paint;
    }
    return paintAdjustSoftMask(mJob, paint, made);
  }

  void Warn(bool& once, const char* text) {
    if (once) return;
    once = true;
    QorGen::message(3, 1, "%s", text);
  }

  // A path or compound by the kind of its paint.
  QorDB::Object* WarpPainted(QorDB::Object* object, bool inCompound, int depth) {
    const Centres centres(*this, object, sleeverMode != 0 && sleeverText != 0 && !inCompound);
    uint16_t paint = object->getPaint();
    const paityp* record = paipoi(mJob, paint);
    const paiflag kind = record ? record->fla : kPaintFlat;
    if (kind == kPaintPattern) {
      // The pattern expanded into a group of its pieces, then warped.
      std::unique_ptr<QorDB::Sequence> holder(QorDB::gronew());
      QorDB::objins(holder.get(), QorDB::objdup(object));
      TivaneLib::ExpandPattern(mJob, holder.get());
      return WarpList(holder.get(), true, depth + 1, QorDB::getdefgropai());
    }
    if ((kind == kPaintLinear || kind == kPaintCircular) && VignetteIsFlat(mJob, *record)) {
      paint = painewflat(mJob, record->extfla, colsep(mJob, record->col), record->opa,
                         record->blendmode, record->maskref, record->scr, record->reg != 0);
    } else if (kind == kPaintLinear || kind == kPaintCircular || kind == kPaintGradation ||
               kind == kPaintMapped || kind == kPaintPlaced) {
      return WarpRaster(object, paint, kind, depth);
    }
    return WarpOutline(object, WarpSoftMask(paint, depth));
  }

  // The path or compound warped point by point, painted with `paint`.
  QorDB::Object* WarpOutline(const QorDB::Object* object, uint16_t paint) {
    if (object->isPath()) return WarpPath(object, paint);
    std::unique_ptr<QorDB::Sequence> compound(QorDB::comnew());
    for (QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext()) {
      if (!m->isPath() || m->hasProperties(QorDB::kPropDeleted, true)) continue;
      if (QorDB::Object* warped = WarpPath(m, paint)) {
        QorDB::copyObjectProperties(warped, m, QorDB::CopiedCreator::kLeave);
        QorDB::objins(compound.get(), warped);
      }
    }
    if (!compound->getHeader()) return nullptr;
    compound->setPaint(paint, true);
    return compound.release();
  }

  // Blends, gradations and pictures: the outline is warped, and its paint
  // becomes a picture resampled from the old paint through the inverse
  // warp (blends and gradations are first rendered into a picture at the
  // flattener's resolution). What cannot be resampled keeps its paint, with
  // a warning.
  QorDB::Object* WarpRaster(QorDB::Object* object, uint16_t paint, paiflag kind, int depth) {
    const bool picture = kind == kPaintMapped || kind == kPaintPlaced;
    const double ppi = picture ? griwarctppi : FlattenerSettings::Instance().GetResolution();
    const uint16_t finalPaint = WarpSoftMask(paint, depth);
    QorDB::Object* warped = WarpOutline(object, finalPaint);
    if (!warped) return nullptr;
    int made = -1;
    if (ppi > TivaneLib::GridWarping::kMaximumRasterPpi) {
      made = kRasterTooLarge;
    } else if (warped->hasBoundingBox()) {
      const int image = ImageOf(object, paint, kind);
      if (image >= 0) {
        GridMapper inverse(mDestination, mSource, mRows, mColumns);
        inverse.SetCentres(mCentreDestination, mCentreSource);
        made = TivaneLib::GridWarping::WarpImagePaint(mJob, static_cast<uint16_t>(image),
                                                      finalPaint, inverse, warped->getBoundingBox(),
                                                      ppi, griwarctove != 0);
      }
    }
    if (made == kRasterTooLarge) {
      Warn(mWarnedLarge,
           "Grid warp: a picture would be too large at this resolution; the object was warped "
           "as a path and keeps its paint");
    } else if (made < 0) {
      Warn(mWarnedPaint,
           "Grid warp: the paint of a blend, gradation or picture could not be warped; only "
           "its outline was");
    } else {
      warped->setPaint(static_cast<uint16_t>(made), warped->isList());
    }
    return warped;
  }

  // The mapped paint the raster route samples: a picture as it is, a placed
  // file as a mapped picture, a blend or gradation rendered into a picture
  // (over the object's box, opaque, without blend mode or soft mask). -1
  // when there is none.
  int ImageOf(const QorDB::Object* object, uint16_t paint, paiflag kind) {
    if (kind == kPaintMapped) return paint;
    if (kind == kPaintPlaced) {
      const uint16_t mapped = paigetmapped(mJob, paint);
      return mapped != 0 ? mapped : -1;
    }
    if (!object->hasBoundingBox()) return -1;
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    uint16_t plain = paintAdjustSoftMask(mJob, paint, kNoSoftMask);
    plain = paintAdjustBlendModeAndOpacity(mJob, plain, Normal, kOpaque);
    QorDB::SpatialTree* tree = QorDB::spanew();
    QorDB::Layer* layer = QorDB::laynew();
    QorDB::objins(tree, layer);
    QorDB::Path* area = QorDB::rec2pat(box.top, box.left, box.bottom, box.right);
    area->setPaint(plain);
    QorDB::objins(layer, area);
    const FlattenerSettings& settings = FlattenerSettings::Instance();
    // The tree is deleted by the flattening.
    return flajobpai(mJob, tree, settings.GetResolution(), settings.GetNoise(), cApplyNoiseInRipper,
                     1, false);
  }

  MapResult MapSource(int v, int h, int& outV, int& outH) {
    double sourceH = h;
    if (griexpand != 0 && h > mSourceHMax)
      sourceH -= static_cast<double>(mSourceHMax) - mSourceHMin;
    mMapper.SetCentres(mCentreSource, mCentreDestination);
    return mMapper.Map(v, sourceH, outV, outH);
  }

  QorDB::Object* WarpPath(const QorDB::Object* object, uint16_t paint) {
    const bool open = object->hasProperties(QorDB::kPropOpenPath, true);
    QorDB::scan walk;
    if ((open ? walk.scabegline(object) : walk.scabeg(object)) != 0) return nullptr;
    mMapper.Reset();
    // The new segments are gathered with room for at least the source's,
    // so that long paths are not copied as they grow.
    QorDB::PathSegmentBuilder segments;
    if (object->isPath()) {
      segments.reserve(std::min<size_t>(object->asPath()->getSegments().size() + 16, 1u << 24));
    }
    const auto add = [&](int v, int h) {
      QorDB::PathSegment segment;
      segment.kind = segments.size() == 0 ? QorDB::SegmentKind::kMove : QorDB::SegmentKind::kLine;
      segment.points[0] = {v, h};
      segments.add(segment);
    };
    bool havePrevious = false;
    int pv = 0, ph = 0, pRow = 0, pColumn = 0;
    bool pExtrapolated = false;
    int v = 0, h = 0;
    while (walk.scanex(v, h) >= 0) {
      int mv = 0, mh = 0;
      const MapResult result = MapSource(v, h, mv, mh);
      if (result == MapResult::kFailed) continue;
      const bool extrapolated = result == MapResult::kExtrapolated;
      const int row = mMapper.LastRow();
      const int column = mMapper.LastColumn();
      if (havePrevious) {
        const double length = std::hypot(static_cast<double>(v) - pv, static_cast<double>(h) - ph);
        double count = 0;
        if (extrapolated || pExtrapolated) {
          const double cell = mMapper.LastCellSize();
          if (cell > 10) count = std::floor(2 * length / cell);
        } else {
          count = 2.0 * (std::abs(row - pRow) + std::abs(column - pColumn));
        }
        if (count > 1) {
          const int parts = static_cast<int>(std::min<double>(count + 2, kMaximumInsertedPoints));
          for (int i = 1; i < parts; ++i) {
            const int iv = static_cast<int>(pv + (int64_t{v} - pv) * i / parts);
            const int ih = static_cast<int>(ph + (int64_t{h} - ph) * i / parts);
            int wv = 0, wh = 0;
            if (MapSource(iv, ih, wv, wh) != MapResult::kFailed) add(wv, wh);
          }
        }
      }
      add(mv, mh);
      havePrevious = true;
      pv = v;
      ph = h;
      pRow = row;
      pColumn = column;
      pExtrapolated = extrapolated;
    }
    walk.scaend();
    if (segments.size() == 0) return nullptr;
    std::unique_ptr<QorDB::Path> path(QorDB::patbeg());
    path->setSegments(std::move(segments), !open);
    if (open) QorDB::flaset(path.get(), QorDB::kPropOpenPath);
    path->setPaint(paint, false);
    return path.release();
  }

  jobstr* mJob;
  const int32_t* mSource;
  const int32_t* mDestination;
  int mRows;
  int mColumns;
  GridMapper mMapper;
  int32_t mSourceHMin = 0;
  int32_t mSourceHMax = 0;
  double mCentreSource = 0;
  double mCentreDestination = 0;
  bool mWarnedPaint = false;
  bool mWarnedLarge = false;
  bool mWarnedMask = false;
  int mWarped = 0;
};

// Walks a list: layers and groups that are not selected are entered, every
// selected object is warped into `into`.
void WarpSelected(jobstr* job, Warper& warper, QorDB::List* list, QorDB::List* into, int depth) {
  if (!list || depth > 64) return;
  for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
    if (QorSys::Progress::isCanceled()) return;
    if (m->hasProperties(kSkip, true)) continue;
    if (!m->hasProperties(QorDB::kPropSelected, true)) {
      const bool container = m->isLayer() || m->hasProperties(QorDB::kPropGroup, true);
      if (container && !m->hasProperties(kLockedList, true)) {
        WarpSelected(job, warper, m->asList(), into, depth + 1);
      }
      continue;
    }
    if (sleeverMode != 0 && sleeverGroup != 0 && m->hasBoundingBox()) {
      warper.SetCentresFrom(m->getBoundingBox());
    }
    QorDB::Object* warped = warper.Warp(m, false);
    if (!warped) continue;
    QorDB::objins(into, warped);
    warper.CountWarped();
    if (keepOriginalPaths == 0) QorDB::remove(m, true);
  }
}

}  // namespace

int gridwarpdo(jobstr* job, bool fullResolution, int* warped) {
  static_cast<void>(fullResolution);  // for the raster route's apply step
  if (warped) *warped = 0;
  if (!job) return 1;
  griwarstr* record = job->gridWarp;
  if (!record || !record->HasGrids() || record->gridA.empty()) {
    QorGen::message(4, 1, "Error : No warp grid loaded");
    return 1;
  }
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 1;
  TivaneLib::ProcessingMode scope(job, GetActionString("WARP"), kHistoryWarp, true);
  QorSys::Progress progress(TivaneCore::GetLocalizedUni16String("WARP"));
  const int reduction = ctGetCurrentScreenReduction();
  ctSetCurrentScreenReduction(job, 1, {});
  // Grids of their own for the warp: the record may change meanwhile.
  const griwarstr grids = *record;
  Warper warper(job, grids, reversegrid != 0);
  if (sleeverMode != 0 && sleeverGroup == 0) {
    QorSys::tn_rectangle<int> box{};
    if (selmea(tree, box) == 0) warper.SetCentresFrom(box);
  }
  std::unique_ptr<QorDB::Sequence> collected(QorDB::gronew());
  QorDB::lispus(collected.get());
  WarpSelected(job, warper, tree, collected.get(), 0);
  if (QorDB::liscur() == collected.get()) QorDB::lispop();
  DeselectAll(job);
  QorDB::Layer* layer =
      laynew(job, TivaneCore::GetLocalizedUTF8String("LAYER WARP").c_str(), 0, nullptr);
  int moved = 0;
  // Also after a cancel: what was warped so far is kept.
  while (QorDB::Object* object = collected->getHeader()) {
    if (!layer) break;
    QorDB::objext(object);
    QorDB::objins(layer, object);
    ++moved;
  }
  collected.reset();
  ctSetCurrentScreenReduction(job, reduction, {});
  AddActionToHistoryList(job, kHistoryWarped);
  winupd(job);
  if (warped) *warped = moved;
  return 0;
}

int gridwarpdo(jobstr* job, bool fullResolution) {
  return gridwarpdo(job, fullResolution, nullptr);
}

int gridwarpJob(jobstr* job, const GridwarpSettings& settings) {
  reversegrid = settings.reversegrid;
  keepOriginalPaths = settings.keepOriginalPaths;
  griexpand = settings.griexpand;
  griwarctppi = settings.griwarctppi;
  sleeverMode = settings.sleeverMode;
  sleeverText = settings.sleeverText;
  sleeverGroup = settings.sleeverGroup;
  sleeverCompound = settings.sleeverCompound;
  griwarflip = settings.griwarflip;
  griwarctove = settings.griwarctove;
  return gridwarpdo(job, false);
}
