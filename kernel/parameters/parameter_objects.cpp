// The walkers that follow parameters through the artwork, and the
// whole-job unlinking.

#include "kernel/parameters/parameter_objects.h"

#include "kernel/parameters/parameter_neighbours_p.h"

#include <kernel/creator/position.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/parameters/parameter_paints.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_parameters.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/object_properties.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Objects that carry a paint.
constexpr uint32_t kPaintedObjectFlags = 0x80000008;
// The mark of an object that stands in for one replaced by the job-version
// update.
constexpr uint32_t kReplacedInPlaceFlag = 0x80000;

// A cancel of the user ends the walk of an update.
struct ParameterUpdateCancelled : std::runtime_error {
  ParameterUpdateCancelled() : std::runtime_error("parameter update cancelled") {}
};

// Puts `made` where `old` stands; `old` stays in its list hidden by an
// undoable deletion, so that the undo history can bring it back.
void ReplaceInJob(jobstr* job, QorDB::Object* old, QorDB::Object* made) {
  if (!ReplaceObject(job, old, made, 0, true)) {
    QorDB::insert(old, made);
    QorDB::remove(old, true);
    return;
  }
  QorDB::insertbefore(made, old);
  QorDB::remove(old, true);
}

// Strokes made from a regenerated object are made again from its
// replacement with their own settings, paint, marks and named properties, so
// that they keep following it at its new shape; each old stroke goes as an
// undoable removal. A stroke that cannot be made again is left to the
// replacement rules of the stroke creators.
void RestrokeReplaced(jobstr* job,
                      const std::vector<std::pair<QorDB::Object*, QorDB::Object*>>& replaced) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (replaced.empty() || !tree) return;
  const std::unordered_map<const QorDB::Object*, QorDB::Object*> replacementOf(replaced.begin(),
                                                                               replaced.end());
  std::vector<std::pair<QorDB::Object*, QorDB::Object*>> strokes;
  QorDB::ListScan scan(tree, 0x80000008, QorDB::kPropDeleted, 0, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const crestroke* creator = GetStrokeCreator(object);
    if (!creator || !creator->GetGenerator()) continue;
    const auto found = replacementOf.find(creator->GetGenerator());
    if (found != replacementOf.end()) strokes.emplace_back(object, found->second);
  }
  for (const auto& [stroke, generator] : strokes) {
    const crestroke& creator = *GetStrokeCreator(stroke);
    double pattern[kDashPatternSize];
    creator.GetPattern(pattern);
    QorDB::Sequence* made =
        MakeStroke(job, generator, creator.GetLeftWidth(), creator.GetRightWidth(),
                   creator.GetMiterLimit(), creator.GetJoin(), creator.GetCap(), pattern, -1);
    if (!made) continue;
    // The new creator (made with the stroke) stays; everything else of the
    // old stroke carries over.
    QorDB::copyObjectProperties(made, stroke, QorDB::CopiedCreator::kLeave);
    made->setProperties(kPropGeneratedStroke, true);
    int v = 0;
    int h = 0;
    double m[4] = {1, 0, 0, 1};
    generator->getCreatorTransformation(v, h, m);
    made->setCreatorTransformation(v, h, m[0], m[1], m[2], m[3]);
    made->setPaint(stroke->getPaint(), true);
    made->setProperties(QorDB::kPropSelected, stroke->hasProperties(QorDB::kPropSelected, true));
    ReplaceInJob(job, stroke, made);
  }
}

}  // namespace

// ---- Updater ----------------------------------------------------------------------------

ParameterObjectUpdater::ParameterObjectUpdater(jobstr* job, int id, bool selectedOnly,
                                               QorDB::Layer* layer)
    : TNObjectVisitor(selectedOnly ? 0x830000u : 0x820000u, selectedOnly ? 0x10000u : 0u,
                      0x8820000u, 0u),
      mJob(job),
      mId(id),
      mLayer(layer) {}

bool ParameterObjectUpdater::Matches(int field) const {
  if (field == 0) return false;
  return mId != 0 ? field == mId : parexists(mJob, field);
}

bool ParameterObjectUpdater::VisitLayer(QorDB::Layer* layer) {
  if (layer == mLayer) return false;
  return TNObjectVisitor::VisitLayer(layer);
}

bool ParameterObjectUpdater::VisitPath(QorDB::Path* path) { return VisitObject(path); }

bool ParameterObjectUpdater::VisitText(QorDB::Text* text) {
  VisitObject(text);
  return false;
}

QorDB::Object* ParameterObjectUpdater::UpdatePosition(QorDB::Object* object,
                                                      QorDB::Object* made) {
  QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
  if (!creator) return made;
  const int fields[6] = {static_cast<int>(creator->getVerticalPositionParameter()),
                         static_cast<int>(creator->getHorizontalPositionParameter()),
                         static_cast<int>(creator->getVerticalScaleParameter()),
                         static_cast<int>(creator->getHorizontalScaleParameter()),
                         static_cast<int>(creator->getAngleParameter()),
                         static_cast<int>(creator->getShearParameter())};
  bool named = false;
  for (const int field : fields) named = named || field != 0;
  if (!named) return made;
  QorDB::ObjectCreator* madeCreator = QorDB::getValidObjectCreator(made);
  if (madeCreator && madeCreator != creator && !mLayer) madeCreator->copyAllParameters(*creator);
  const int origin = madeCreator ? static_cast<int>(madeCreator->getOriginParameter()) : 0;
  int v = 0;
  int h = 0;
  double vScale = 1.0;
  double hScale = 1.0;
  double angle = 0.0;
  double shear = 0.0;
  if (!AlignGetPosition(made, origin, v, h, vScale, hScale, angle, shear)) return made;
  bool moved = false;
  if (Matches(fields[0])) {
    v = QorSys::iround(parvaldis(mJob, fields[0])) + rulv(mJob);
    moved = true;
  }
  if (Matches(fields[1])) {
    h = QorSys::iround(parvaldis(mJob, fields[1])) + rulh(mJob);
    moved = true;
  }
  if (Matches(fields[2])) {
    vScale = parvalsca(mJob, fields[2]);
    moved = true;
  }
  if (Matches(fields[3])) {
    hScale = parvalsca(mJob, fields[3]);
    moved = true;
  }
  if (Matches(fields[4])) {
    angle = parvalang(mJob, fields[4]);
    moved = true;
  }
  if (Matches(fields[5])) {
    shear = parvalang(mJob, fields[5]);
    moved = true;
  }
  if (!moved) return made;
  QorDB::Object* placed = AlignSetPosition(made, origin, v, h, vScale, hScale, angle, shear);
  if (placed && placed != made) {
    // A new object made by the creator or paint step before is superseded.
    if (made != object) QorDB::objrem(made);
    return placed;
  }
  return made;
}

void ParameterObjectUpdater::Place(QorDB::Object* object, QorDB::Object* made) {
  const bool selected = object->hasProperties(QorDB::kPropSelected, true);
  if (mLayer) {
    QorDB::addontop(mLayer, made);
  } else if (mId == kJobVersionParameter) {
    QorDB::insert(object, made);
    made->setCreationLevel(object->getCreationLevel());
    made->setDeletionLevel(object->getDeletionLevel());
    made->setProperties(kReplacedInPlaceFlag, true);
    made->setProperties(QorDB::kPropSelected, selected);
    QorDB::objrem(object);
  } else {
    ReplaceInJob(mJob, object, made);
    mReplaced.emplace_back(object, made);
  }
  if (!selected) made->setProperties(QorDB::kPropSelected, false);
  mChanged = true;
}

bool ParameterObjectUpdater::VisitObject(QorDB::Object* object) {
  const bool keepLinks = mLayer == nullptr;
  QorDB::Object* made = crepar(object, mId, keepLinks);
  if (made->hasProperties(kPaintedObjectFlags, true)) {
    const uint16_t paint = made->getPaint();
    const uint16_t updated = paiupdpar(mJob, paint, mId, keepLinks);
    if (updated != paint) {
      if (made == object) made = QorDB::objdup(object);
      made->setPaint(updated, false);
    }
  }
  made = UpdatePosition(object, made);
  const bool replaced = made != object;
  if (replaced) Place(object, made);
  if (QorSys::Progress::isCanceled()) throw ParameterUpdateCancelled();
  return !replaced;
}

// ---- Finder -----------------------------------------------------------------------------

ParameterObjectFinder::ParameterObjectFinder(jobstr* job, uint32_t objectMask,
                                             uint32_t objectWanted, uint32_t layerMask,
                                             uint32_t layerWanted, uint32_t objectFilter)
    : TNObjectVisitor(objectMask, objectWanted, layerMask, layerWanted),
      mJob(job),
      mFilter(objectFilter) {}

bool ParameterObjectFinder::VisitObject(QorDB::Object* object) {
  if (!object->hasProperties(mFilter, true)) return true;
  if (auto* creator = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object))) {
    creator->GetParameters(object, mIds);
  }
  if (object->hasProperties(kPaintedObjectFlags, true) && object->getPaint() != 0) {
    GetParameterIDsInPaint(mJob, object->getPaint(), mIds);
  }
  return true;
}

bool ParameterObjectFinder::VisitText(QorDB::Text* text) {
  VisitObject(text);
  return !(text->hasProperties(mFilter, true) && QorDB::getValidObjectCreator(text));
}

bool ParameterObjectFinder::VisitLayer(QorDB::Layer* /*layer*/) { return true; }

bool ParameterObjectFinder::ContainsParameterInRange(int first, int last) const {
  for (auto it = mIds.lower_bound(first); it != mIds.end() && *it <= last; ++it) return true;
  return false;
}

// ---- Remover ----------------------------------------------------------------------------

ParameterRemover::ParameterRemover(jobstr* job)
    : SoftmaskVisitor(job, 0x8020000, 0, nullptr, 0x8020000, 0) {}

void ParameterRemover::ObjectOperations(QorDB::Object* object) {
  QorDB::Object* made = nullptr;
  const int paint = object->getPaint();
  const int unlinked = UnlinkParametersOnPaint(mJob, paint);
  if (unlinked != paint) {
    made = QorDB::objdup(object);
    made->setPaint(static_cast<uint16_t>(unlinked), false);
  }
  if (auto* creator = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object))) {
    std::set<int> ids;
    creator->GetParameters(object, ids);
    if (!ids.empty()) {
      if (!made) made = QorDB::objdup(object);
      QorDB::updateObjectCreator(made, creator->Clone());
      if (auto* own = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(made))) {
        own->UnlinkAllParameters(made);
      }
    }
  }
  if (!made) return;
  mChanged = true;
  ReplaceInJob(mJob, object, made);
}

// ---- Whole job --------------------------------------------------------------------------

void unlinkAllParametersInJob(jobstr* job) {
  if (!job) return;
  QorDB::deselectAll(jobGetSpahan(job));
  TivaneLib::ProcessingMode scope(job, GetActionString("MODIFY PARAMETERS"), 0, true);
  ParameterRemover remover(job);
  QorDB::AcceptVisitor(remover, jobGetSpahan(job));
  sepUnlinkAllParameters(job);
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                      job);
}

namespace TivaneLib::Parameters {

bool UpdateArtworkObjects(jobstr* job, int id, bool selectedOnly, QorDB::Layer* layer) {
  // An object changes only through its creator or a paint that follows the
  // parameter: without creators and such paints the walk would change none.
  if (QorDB::countObjectsWithCreator() == 0 && !AnyPaintFollowsParameter(job, id)) return false;
  // A redo shows the artwork its step made with the parameter's new value.
  if (RedoShowsStepArtwork()) return false;
  ParameterObjectUpdater updater(job, id, selectedOnly, layer);
  try {
    QorDB::AcceptVisitor(updater, jobGetSpahan(job));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A cancel (or any other failure) ends the walk; what was replaced stays.
  }
  RestrokeReplaced(job, updater.Replaced());
  return updater.Changed();
}

std::vector<int> CollectUsedParameterIds(jobstr* job) {
  // The ids come from the objects' creators and paints: without creators,
  // and with no paint of the job that names a parameter, the walk finds none.
  std::set<int> inPaints;
  if (QorDB::countObjectsWithCreator() == 0 && CollectParameterIDsInPaints(job, inPaints) &&
      inPaints.empty()) {
    return {};
  }
  ParameterObjectFinder finder(job, 0x820000, 0, 0x20000, 0, 0xA4400029);
  QorDB::AcceptVisitor(finder, jobGetSpahan(job));
  const std::set<int>& ids = finder.GetParameters();
  return {ids.begin(), ids.end()};
}

}  // namespace TivaneLib::Parameters
