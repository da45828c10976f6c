#include <kernel/edit/selection_setops.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>

#include <objectdb/objectdb.h>
#include <setoplib/setop_model.h>

#include <span>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSetopDone = QorDB::kPropTempMark;
constexpr uint32_t kSetopLeftAlone = 0x4400000;
constexpr uint32_t kSetopLayerTest = 0x8820000;
constexpr int kSetopTinyPiece = 2;

bool SetopInLeftAloneLayer(const QorDB::Object* o) {
  for (const QorDB::Object* p = o->getParent(); p; p = p->getParent()) {
    if (p->isLayer()) return p->hasProperties(kSetopLeftAlone, true);
  }
  return false;
}

// Removes the members (or the object itself, as a whole) whose box is
// under 2 units both wide and high.
void SetopDropTinyPieces(QorDB::Object* copy) {
  QorDB::List* list = copy ? copy->asList() : nullptr;
  if (!list) return;
  QorDB::queryseq members(list);
  while (QorDB::Object* m = members.quenex()) {
    const QorSys::tn_rectangle<int> r = m->getBoundingBox();
    if (int64_t{r.bottom} - r.top < kSetopTinyPiece && int64_t{r.right} - r.left < kSetopTinyPiece)
      QorDB::objrem(m);
  }
  members.queend();
}

bool SetopIsEmpty(const QorDB::Object* copy) {
  const QorDB::List* list = copy->asList();
  return list ? list->getCount() == 0 : !copy->hasBoundingBox();
}

// Whether the object lies inside a group with transparency below its layer.
bool SetopInTransparentGroup(const jobstr* job, const QorDB::Object* o) {
  for (const QorDB::Object* p = o->getParent(); p; p = p->getParent()) {
    if (p->hasProperties(0x40000004, true)) return false;
    if (p->hasProperties(QorDB::kPropGroup, true) && paintHasTransparency(job, p->getPaint()))
      return true;
  }
  return false;
}

bool SetopBoxesOverlap(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

// Puts `made` where `old` stands; `old` stays next to it removed for undo.
// Without an old object `made` goes on top of the current list.
void SetopPlace(jobstr* job, QorDB::Object* old, QorDB::Object* made) {
  if (old && ReplaceObject(job, old, made, 0, true)) {
    QorDB::insertbefore(made, old);
    QorDB::remove(old, true);
  } else if (old && old->getParent()) {
    QorDB::insert(old, made);
    QorDB::remove(old, true);
  } else if (QorDB::liscur()) {
    QorDB::addontop(made);
  } else {
    QorDB::objins(jobGetSpahan(job), made);
  }
}

enum class SetopOutcome { kKeep, kHidden };

// Works one selected path: its copy loses what opaque objects above hide
// and takes in overlapping selected objects of its paint.
// `above` holds the objects of the inner walk in list order, as they were
// when optimize started; objects removed since carry the deletion flag and
// are passed over. Nothing is freed while optimize runs (removals are kept
// for undo), so every entry stays alive.
SetopOutcome SetopOptimizeOne(jobstr* job, QorDB::Object* source, QorDB::Object*& copy,
                              std::span<QorDB::Object* const> aboveSource) {
  const uint16_t paint = source->getPaint();
  int above = 0;  // 1 something of another kind above, 2 only disjoint ones met
  QorSys::tn_rectangle<int> copyBox = copy->getBoundingBox();
  // Every change of the copy below is followed by a test for emptiness, so
  // a copy that starts with something keeps it while the walk goes on.
  const bool startsEmpty = SetopIsEmpty(copy);
  for (QorDB::Object* x : aboveSource) {
    // The common case first: an object whose box lies apart from the
    // copy's changes nothing once something was met above or when it has
    // the copy's paint (texts excepted: their outlines count).
    if (!startsEmpty && (above != 0 || x->getPaint() == paint) &&
        !SetopBoxesOverlap(x->getBoundingBox(), copyBox) && !x->hasProperties(QorDB::kPropText, true))
      continue;
    if (x->hasProperties(QorDB::kPropDeleted, true)) continue;
    if (SetopInLeftAloneLayer(x)) continue;
    if (x->hasProperties(QorDB::kPropText, true)) {
      QorDB::Sequence* outlines = texhivecget(job, x, false);
      if (outlines && SetopBoxesOverlap(outlines->getBoundingBox(), copy->getBoundingBox()))
        above = 1;
      continue;
    }
    if (x->hasProperties(QorDB::kPropCompound, true)) {
      bool hiddenMember = false;
      for (QorDB::Object* m = x->asList()->getHeader(); m && !hiddenMember; m = m->getNext())
        hiddenMember = m->hasProperties(QorDB::kPropHidden, true);
      if (hiddenMember) continue;
    }
    const bool samePaint = x->getPaint() == paint;
    // Boxes apart: disjoint, without the geometry; such an object changes
    // nothing but what was met above.
    if (!SetopBoxesOverlap(x->getBoundingBox(), copyBox)) {
      if (above == 0 && !samePaint) above = 2;
      if (SetopIsEmpty(copy)) return SetopOutcome::kHidden;
      continue;
    }
    // Another paint met after something of another kind only counts as
    // such: no need to compare when it cannot hide.
    if (!samePaint && above == 1 && paimas(job, paint, x) == 0) {
      if (SetopIsEmpty(copy)) return SetopOutcome::kHidden;
      continue;
    }
    const int result = TivaneGeo::CheckCompare(x, copy, TivaneGeo::kCompareUndetermined);
    const bool selected = x->hasProperties(QorDB::kPropSelected, true);
    if (samePaint && above == 2 && result == TivaneGeo::kCompareSecondContainsFirst) {
      if (selected) QorDB::remove(x, true);
      continue;
    }
    if (!samePaint || above != 0) {
      const bool hides = (result == TivaneGeo::kCompareOverlapping ||
                          result == TivaneGeo::kCompareFirstContainsSecond) &&
                         paimas(job, paint, x) != 0;
      switch (result) {
        case TivaneGeo::kCompareOverlapping:
          if (hides) {
            copy = QorSetop::CSetopModel::Instance().SubtractionRemove(x, copy, 0);
            SetopDropTinyPieces(copy);
          }
          above = 1;
          break;
        case TivaneGeo::kCompareDisjoint:
          if (above == 0) above = 2;
          break;
        case TivaneGeo::kCompareFirstContainsSecond:
          if (hides) return SetopOutcome::kHidden;
          above = 1;
          break;
        default:
          above = 1;
          break;
      }
    } else if (result == TivaneGeo::kCompareOverlapping && selected) {
      const bool sameRoot = x->getParent() == source->getParent();
      if (sameRoot || (!SetopInTransparentGroup(job, x) && !SetopInTransparentGroup(job, source))) {
        QorDB::Sequence* united = TivaneGeo::Unite(x, copy, false);
        if (united) {
          SetopDropTinyPieces(united);
          united->setPaint(paint, true);
          QorDB::objrem(copy);
          copy = united;
          QorDB::remove(x, true);
        }
      }
    } else if (result == TivaneGeo::kCompareSecondContainsFirst && selected) {
      QorDB::remove(x, true);
    } else if (result == TivaneGeo::kCompareFirstContainsSecond) {
      return SetopOutcome::kHidden;
    }
    if (SetopIsEmpty(copy)) return SetopOutcome::kHidden;
    copyBox = copy->getBoundingBox();
  }
  return SetopOutcome::kKeep;
}

}  // namespace

int optimizeJob(jobstr* job) {
  if (!job || !jobGetSpahan(job)) return 1;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  TivaneLib::ProcessingMode scope(job, GetActionString("OPTIMIZE"), 35, true);
  {
    QorDB::ListScan selected(tree, 0x80000028, 0x130000, 0x10000, kSetopLayerTest, 0);
    std::vector<QorDB::Object*> generators;
    while (QorDB::Object* o = selected.next()) {
      QorDB::flacle(o, kSetopDone);
      const auto* stroke = dynamic_cast<const crestroke*>(
          QorDB::getMatchingObjectCreator(o, 0x1050000, kCreatorMaskModule));
      if (stroke && stroke->GetGenerator()) generators.push_back(stroke->GetGenerator());
    }
    // Stroke generators are never optimised.
    for (QorDB::Object* g : generators) QorDB::flaset(g, kSetopDone);
  }
  // The objects of the inner walks in list order, and where each stands.
  std::vector<QorDB::Object*> order;
  std::unordered_map<const QorDB::Object*, std::size_t> position;
  {
    QorDB::ListScan all(tree, 0x80000028, 0x920000, 0, kSetopLayerTest, 0);
    while (QorDB::Object* o = all.nexgro()) {
      position.emplace(o, order.size());
      order.push_back(o);
    }
  }
  // One walk over the sources: what optimize inserts (copies marked done)
  // and removes (kept for undo, flagged) is passed over by it.
  QorDB::ListScan next(tree, 0x80000008, 0x10130000, 0x10000, kSetopLayerTest, 0);
  while (QorDB::Object* source = next.nexgro()) {
    if (SetopInLeftAloneLayer(source)) {
      QorDB::deselect(source);
      continue;
    }
    QorDB::Object* copy = QorDB::objdup(source);
    if (!copy) {
      QorDB::flaset(source, kSetopDone);
      continue;
    }
    const uint16_t paint = source->getPaint();
    const auto at = position.find(source);
    const std::size_t from = at == position.end() ? order.size() : at->second + 1;
    const SetopOutcome outcome =
        SetopOptimizeOne(job, source, copy, std::span<QorDB::Object* const>(order).subspan(from));
    if (outcome == SetopOutcome::kHidden) {
      QorDB::objrem(copy);
      QorDB::remove(source, true);
      continue;
    }
    copy->setPaint(paint, true);
    QorDB::flaset(copy, kSetopDone);
    QorDB::insert(source, copy, true);
    QorDB::remove(source, true);
  }
  AddActionToHistoryList(job, 35);
  jobUpdateDatabase(job);
  return 0;
}

QorDB::Object* ReplaceObjects(QorDB::SpatialTree* tree, int mode, bool climb, bool deselect) {
  if (!tree) return nullptr;
  QorDB::Object* answer = nullptr;
  if (mode == 0) {
    QorDB::ListScan groups(tree, 40, 0x8830000, 0x10000, kSetopLayerTest, 0);
    while (QorDB::Object* g = groups.nexgro()) {
      if (!answer) answer = g;
      QorDB::remove(g, true);
    }
  } else if (mode == 1) {
    QorDB::ListScan groups(tree, 40, 0x8830000, 0x10000, kSetopLayerTest, 0);
    while (QorDB::Object* g = groups.nexgro()) answer = g;
    while (answer && answer->getParent() &&
           answer->getParent()->hasProperties(0xA0000000, true) &&
           answer->getParent()->hasProperties(QorDB::kPropSelected, true)) {
      answer = answer->getParent();
    }
    if (deselect) QorDB::deselectAll(tree);
  } else if (mode == 2) {
    if (deselect) QorDB::deselectAll(tree);
  }
  while (climb && answer && answer->getParent() &&
         answer->getParent()->hasProperties(QorDB::kPropCompound, true)) {
    answer = answer->getParent();
  }
  return answer;
}

void SetUniteSelection(jobstr* job, int mode) {
  if (!job || !jobGetSpahan(job) || IsCurrentLayerLockedOrHidden(job)) return;
  TivaneLib::ProcessingMode scope(job, GetActionString("UNITE"), 36, true);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Object* place = ReplaceObjects(tree, mode, false, false);
  // The paint of the result: that of the topmost object joined.
  uint16_t paint = 0;
  {
    QorDB::ListScan selected(tree, 0x80000008, 0x930000, 0x10000, kSetopLayerTest, 0);
    while (QorDB::Object* o = selected.nexgro()) paint = o->getPaint();
  }
  QorSetop::CSetopModel::Instance().Join(tree, group, true);
  if (QorDB::Object* united = group->getHeader()) {
    QorDB::objext(united);
    united->setPaint(paint, true);
    SetopPlace(job, place, united);
  }
  QorDB::objrem(group);
  AddActionToHistoryList(job, 36);
  winupd(job);
}

namespace {
// The matrix answered when no creator transformation was read.
constexpr QorDB::CreatorMatrix kSetopNoMatrix{0, 0, 1.0, 1.0, 1.0, 1.0};
}  // namespace

SetopCreatorResult GetBarcodeCreatorFromSelection(jobstr* job) {
  SetopCreatorResult result{nullptr, kSetopNoMatrix};
  if (!job) return result;
  QorDB::ListScan scan(jobGetSpahan(job), 0xA4400028, 0x130000, 0x10000, kSetopLayerTest, 0);
  while (QorDB::Object* o = scan.nexhig()) {
    QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(o);
    if (creator && (creator->getModule() == 3 || creator->getModule() == 14)) {
      return {creator, QorDB::getCreatorMatrix(o)};
    }
  }
  return result;
}

SetopCreatorResult GetBarcodeCreatorForClippedObject(jobstr* job, bool barcodeFirst) {
  SetopCreatorResult result{nullptr, kSetopNoMatrix};
  if (!job) return result;
  QorDB::ListScan scan(jobGetSpahan(job), 0xA4400028, 0x130000, 0x10000, kSetopLayerTest, 0);
  QorDB::ObjectCreator* found = nullptr;
  int position = 0;
  while (QorDB::Object* o = scan.nexhig()) {
    const bool barcodeHere = (position == 0) == barcodeFirst;
    if (position > 1) return {nullptr, result.second};
    if (barcodeHere) {
      QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(o);
      if (!creator || (creator->getModule() != 3 && creator->getModule() != 14))
        return {nullptr, result.second};
      result.second = QorDB::getCreatorMatrix(o);
      found = creator;
    } else if (!o->hasProperties(QorDB::kPropPath, true)) {
      return {nullptr, result.second};
    }
    ++position;
  }
  result.first = position == 2 ? found : nullptr;
  return result;
}

void ClipSelection(jobstr* job) {
  if (!job || !jobGetSpahan(job)) return;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  const SetopCreatorResult barcode = GetBarcodeCreatorForClippedObject(job, true);
  // The creator is kept alive across the clip, which removes its object.
  Creator* saved = barcode.first ? dynamic_cast<Creator*>(barcode.first) : nullptr;
  Creator* clone = saved ? saved->Clone() : nullptr;
  QorDB::Object* clipPath = nullptr;
  {
    QorDB::ListScan paths(tree, 0x80000008, 0x130000, 0x10000, kSetopLayerTest, 0);
    while (QorDB::Object* p = paths.nexgro()) clipPath = p;
  }
  if (clipPath) TivaneGeo::Clip(job, clipPath, tree, true);
  if (clone) {
    QorDB::ListScan top(tree, 0xA4400028, 0x130000, 0x10000, kSetopLayerTest, 0);
    QorDB::Object* first = top.nexhig();
    if (first && first->hasProperties(QorDB::kPropGroup, true)) {
      clone->SetModified();
      QorDB::updateObjectCreator(first, clone);
      QorDB::setCreatorMatrix(first, barcode.second);
      clone = nullptr;
    }
  }
  if (clone) clone->Delete();
}

void SetClipSelection(jobstr* job) {
  if (!job) return;
  TivaneLib::ProcessingMode scope(job, GetActionString("CLIP"), 40, true);
  ClipSelection(job);
  AddActionToHistoryList(job, 40);
  winupd(job);
}
