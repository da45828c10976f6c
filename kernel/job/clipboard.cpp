#include <kernel/job/clipboard_map.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/separation/separation_services.h>

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/clipping_path.h>
#include <kernel/creator/creator.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/edit/selection_setops.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/copy_separations.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/bounding_box_list.h>
#include <appcore/callback_manager.h>
#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <appcore/transform_path.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <memory>
#include <utility>
#include <vector>

cliboatyp::cliboatyp(jobstr* destinationJob, const jobstr* sourceJob)
    : destination(destinationJob), source(sourceJob) {
  if (sourceJob && destinationJob && sepfrejob(sourceJob) > 0) {
    mSeparationMap = std::make_unique<int[]>(64);
    CopySeparationsEngine().CopySeparations(destinationJob, sourceJob, mSeparationMap.get(), false);
  }
  offsetV = rulv(destinationJob) - rulv(sourceJob);
  offsetH = rulh(destinationJob) - rulh(sourceJob);
}

cliboatyp::~cliboatyp() = default;

int cliboatyp::GetDestinationSeparation(int slot) const {
  // A negative slot (none) passes unchanged; a slot without a mapping, past
  // the 64 slots or of a copy without separations, has no destination.
  if (slot < 0) return slot;
  if (slot >= 64 || !mSeparationMap) return -1;
  return mSeparationMap[slot];
}

int cliboatyp::GetDestinationChannel(int channel) {
  // The table has a place for every channel of the source's map store.
  const mapstr* store = mapGetStore(source);
  if (channel < 0 || !store || static_cast<std::size_t>(channel) >= store->elements.size()) return -1;
  if (static_cast<std::size_t>(channel) >= mChannelMap.size()) {
    mChannelMap.resize(store->elements.size(), -1);
  }
  return mChannelMap[static_cast<std::size_t>(channel)];
}

void cliboatyp::AddChannelMapping(int channel, int destinationChannel) {
  if (channel >= 0 && static_cast<std::size_t>(channel) < mChannelMap.size()) {
    mChannelMap[static_cast<std::size_t>(channel)] = destinationChannel;
  }
}

namespace {

// Result bits of the list copiers.
constexpr int kClipboardCopied = 1;
constexpr int kClipboardFailed = 2;
// Objects whose paint comes from the list that holds them.
constexpr uint32_t kClipboardParentPaint = QorDB::kPropCompound | QorDB::kPropSelected;
// Layers with any of these are not copied.
constexpr uint32_t kClipboardLayerSkipped =
    QorDB::kPropLocked | QorDB::kPropHidden | QorDB::kPropDeleted;
// Named properties a copy made from a selection does not keep.
constexpr const char* kClipboardDroppedKeys[] = {"VISTEL3D//Params/DistributionNr",
                                                 "VISTEL3D//Params/DstPanelNrs"};
// The history id of pasting.
constexpr int kClipboardPasteHistory = 7;

// A copy of a leaf object moved by the offsets: a path through the path
// transformation, a compound member by member (the members take the
// compound's paint), a text through the text copier (a duplicate without a
// clipboard map). Each member of a compound gets its creator copied for the
// destination and is recorded as the replacement of its source member, so
// that a stroke made from a member follows the copy as a top-level path's
// stroke follows its path.
QorDB::Object* ClipboardCopyLeaf(jobstr* destination, const jobstr* source, cliboatyp* context,
                                 const QorDB::Object* object, int dv, int dh) {
  if (object->asPath()) {
    return TivaneCore::TransformPath(object, 0, 0, dv, dh, 1.0, 0.0, 0.0, 1.0);
  }
  if (const QorDB::List* compound = object->asList()) {
    std::unique_ptr<QorDB::Sequence> copy(QorDB::mulnew(object->getProperties()));
    if (!copy) return nullptr;
    std::vector<std::pair<QorDB::Object*, QorDB::Object*>> members;
    for (QorDB::Object* m = compound->getHeader(); m; m = m->getNext()) {
      QorDB::Object* member = ClipboardCopyLeaf(destination, source, context, m, dv, dh);
      if (!member) return nullptr;
      objCopyPaint(destination, source, member, m, context);
      CopyObjectCreatorToJob(destination, m, member, context, dv, dh, false);
      QorDB::objins(copy.get(), member);
      members.emplace_back(m, member);
    }
    // Recorded only once the whole compound was copied: a compound that
    // could not be copied leaves no entry naming its freed members.
    for (const auto& [original, member] : members) {
      replaceparent(destination, original, member, 0, 1);
    }
    return copy.release();
  }
  // A text goes over with its fonts by name and its paints mapped, moved by
  // the difference of the two ruler origins.
  if (const QorDB::Text* text = object->asText(); text && context) {
    return textotex(text, destination, source, context);
  }
  return QorDB::objdup(object);
}

// A copy made from a selection takes the source's named properties but the
// distribution keys.
void ClipboardCopySelectionProperties(QorDB::Object* copy, const QorDB::Object* source) {
  copy->namedProperties().merge(source->namedProperties());
  for (const char* key : kClipboardDroppedKeys) copy->namedProperties().remove(key);
}

// Whether every object below `group` that is not deleted is selected (a
// compound counts as one object): a selection that takes the whole of a
// group takes the group.
bool ClipboardWholeGroupSelected(const QorDB::List* group) {
  bool any = false;
  for (const QorDB::Object* o = group->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
    if (o->hasProperties(QorDB::kPropList, true) && !o->hasProperties(QorDB::kPropCompound, true)) {
      if (!o->hasProperties(QorDB::kPropSelected, true) &&
          !ClipboardWholeGroupSelected(o->asList())) {
        return false;
      }
    } else if (!o->hasProperties(QorDB::kPropSelected, true)) {
      return false;
    }
    any = true;
  }
  return any;
}

// Copies the members of `from` into `into` (see putClipBoardAlways); with
// `selectedOnly`, leaves are copied only when selected and groups keep their
// creator only when selected themselves or when all of their content is
// (an editor's "select all" marks the objects, not the groups that hold them:
// the marks group of register marks would otherwise lose the creator that
// makes them register marks).
int ClipboardCopyList(jobstr* destination, const jobstr* source, cliboatyp* context,
                      const QorDB::List* from, QorDB::List* into, bool selectedOnly) {
  int result = 0;
  const int dv = context ? context->offsetV : 0;
  const int dh = context ? context->offsetH : 0;
  for (QorDB::Object* o = from->getHeader(); o; o = o->getNext()) {
    if (QorSys::Progress::isCanceled()) break;
    if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
    if (o->hasProperties(QorDB::kPropLayer, true)) {
      if (o->hasProperties(kClipboardLayerSkipped, true)) continue;
      if (const QorDB::List* layer = o->asList()) {
        result |= ClipboardCopyList(destination, source, context, layer, into, selectedOnly);
      }
      continue;
    }
    const bool selected = o->hasProperties(QorDB::kPropSelected, true);
    if (o->hasProperties(QorDB::kPropList, true) && !o->hasProperties(QorDB::kPropCompound, true)) {
      std::unique_ptr<QorDB::Sequence> group(QorDB::mulnew(o->getProperties()));
      if (!group) break;
      const int inner =
          ClipboardCopyList(destination, source, context, o->asList(), group.get(), selectedOnly);
      result |= inner & kClipboardFailed;
      if ((inner & kClipboardCopied) == 0) continue;  // the empty group goes
      result |= kClipboardCopied;
      result |= objCopyPaint(destination, source, group.get(), o, context);
      if (!selectedOnly || selected || ClipboardWholeGroupSelected(o->asList())) {
        CopyObjectCreatorToJob(destination, o, group.get(), context, dv, dh, false);
        if (selectedOnly) ClipboardCopySelectionProperties(group.get(), o);
      }
      QorDB::Object* copy = group.release();
      QorDB::objins(into, copy);
      replaceparent(destination, o, copy, 0, 1);
      continue;
    }
    if (selectedOnly && !selected) continue;
    result |= kClipboardCopied;
    std::unique_ptr<QorDB::Object> copy(ClipboardCopyLeaf(destination, source, context, o, dv, dh));
    if (!copy) {
      result |= kClipboardFailed;
      continue;
    }
    result |= objCopyPaint(destination, source, copy.get(), o, context);
    CopyObjectCreatorToJob(destination, o, copy.get(), context, dv, dh, false);
    if (selectedOnly) ClipboardCopySelectionProperties(copy.get(), o);
    QorDB::Object* placed = copy.release();
    QorDB::objins(into, placed);
    replaceparent(destination, o, placed, 0, 1);
  }
  return result;
}

}  // namespace

int objCopyPaint(jobstr* destination, const jobstr* source, QorDB::Object* copy,
                 const QorDB::Object* sourceObject, cliboatyp* context) {
  if (!copy || !sourceObject) return 0;
  const QorDB::List* root = sourceObject->getRoot();
  if (root && root->hasProperties(kClipboardParentPaint, true)) {
    copy->setPaint(0);
    return 0;
  }
  uint16_t paint = 0;
  const int failed = paitopai(destination, source, sourceObject->getPaint(), context, &paint);
  copy->setPaint(failed != 0 ? 0 : paint);
  return failed != 0 ? kClipboardFailed : 0;
}

int objCopyPaintAndCreator(jobstr* destination, const jobstr* source, QorDB::Object* copy,
                           const QorDB::Object* sourceObject, cliboatyp* context, int dv, int dh,
                           bool clippingPath) {
  const int result = objCopyPaint(destination, source, copy, sourceObject, context);
  if (copy && sourceObject) {
    CopyObjectCreatorToJob(destination, sourceObject, copy, context, dv, dh, clippingPath);
  }
  return result;
}

QorDB::Object* patdupnewjob(jobstr* destination, const jobstr* source, const QorDB::Path* path,
                            cliboatyp* context, int dv, int dh, bool clippingPath) {
  QorDB::Path* copy = TivaneCore::TransformPath(path, 0, 0, dv, dh, 1.0, 0.0, 0.0, 1.0);
  if (copy) objCopyPaintAndCreator(destination, source, copy, path, context, dv, dh, clippingPath);
  return copy;
}

int putClipBoardAlways(jobstr* destination, const jobstr* source, cliboatyp* context,
                       const QorDB::List* from, QorDB::List* into) {
  if (!destination || !from || !into) return kClipboardFailed;
  return ClipboardCopyList(destination, source, context, from, into, false);
}

int CopySelectionsToJob(jobstr* destination, const jobstr* source) {
  if (!destination || !source) return 0;
  QorGen::EventController::Instance().Send(
      QorGen::Event(kJobEventCreatedFromJob, destination, const_cast<jobstr*>(source)));
  rulset(destination, rulv(source), rulh(source));
  int result = 0;
  {
    cliboatyp context(destination, source);
    QorSys::Progress progress;
    result = ClipboardCopyList(destination, source, &context, jobGetSpahan(source),
                               jobGetSpahan(destination), true);
  }
  if ((result & kClipboardFailed) != 0) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("CLIPBOARD/PICTURE TYPE NOT SUPPORTED"), 3, 1);
  }
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                      const_cast<jobstr*>(source));
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                      destination);
  DeleteUnusedSeparationsOfCopy(destination, true);
  return result & kClipboardCopied;
}

void PasteObjects(jobstr* destination, const jobstr* clipboard, int mode) {
  if (!destination || !clipboard) return;
  QorDB::Layer* layer = laycur(destination);
  if (!layer || IsCurrentLayerLockedOrHidden(destination)) return;
  const QorSys::Uni16String name = TivaneCore::GetLocalizedUni16String("PASTE");
  {
    TivaneLib::ProcessingMode scope(destination, true);
    if (scope.SetUndo(destination, name, kClipboardPasteHistory) != 0) return;
    cliboatyp context(destination, clipboard);
    // Mode 0 removes the selection (for undo) and pastes where its first
    // object was, mode 1 pastes above the topmost selected object.
    QorDB::Object* anchor = ReplaceObjects(jobGetSpahan(destination), mode, true, true);
    DeselectAll(destination);
    ctqsync(true);
    QorSys::Progress progress;
    TivaneCore::BoundingBoxList changed;
    QorDB::Object* previous = anchor;
    for (QorDB::Object* o = jobGetSpahan(clipboard)->getHeader(); o; o = o->getNext()) {
      if (QorSys::Progress::isCanceled()) break;
      if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
      if (o->hasProperties(QorDB::kPropLayer, true)) {
        QorSys::debug("clipboard : can't contain layers");
        continue;
      }
      // A group and its members, or a leaf, copied with the clipping-path
      // step; a copy that cannot be made ends the paste.
      std::unique_ptr<QorDB::Object> copy;
      if (o->hasProperties(QorDB::kPropList, true) &&
          !o->hasProperties(QorDB::kPropCompound, true)) {
        std::unique_ptr<QorDB::Sequence> group(QorDB::mulnew(o->getProperties()));
        if (!group) break;
        putClipBoardAlways(destination, clipboard, &context, o->asList(), group.get());
        copy = std::move(group);
      } else {
        copy.reset(ClipboardCopyLeaf(destination, clipboard, &context, o, context.offsetV,
                                     context.offsetH));
        if (!copy) break;
      }
      objCopyPaintAndCreator(destination, clipboard, copy.get(), o, &context, context.offsetV,
                             context.offsetH, true);
      copy->namedProperties().merge(o->namedProperties());
      QorDB::Object* placed = copy.release();
      if (previous) {
        QorDB::insert(previous, placed, true);
      } else {
        QorDB::addontop(layer, placed);
      }
      previous = placed;
      changed.AddObject(placed);
      replaceparent(destination, o, placed, 0, 1);
    }
    if (destination->editHistory) destination->editHistory->AddEntry(kClipboardPasteHistory, changed);
    // The pasted strokes follow their pasted paths now, inside the paste's
    // step: the parameter update below may make a pasted parametric object
    // again, and its strokes are made again with it only when they already
    // stroke it.
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements,
                                        destination);
  }
  TivaneCore::CallBackManager::Instance().CallJobCallBack("SetBarcodeParameters", destination);
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kJobParameterUpdate,
                                      destination);
  jobUpdateDatabase(destination);
}
