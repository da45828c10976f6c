// Making and editing a staggered cut: finding what to cut, the strip and
// its cut group, the strokes in the cut-line paint and the blank strokes,
// the cut layer and the creator that keeps the source path and options.
#include <steprepeat/staggered_cut_engine.h>

#include "steprepeat/owned_object_p.h"
#include "steprepeat/staggered_cut_p.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/spread_choke.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_list.h>

#include <appcore/event_dispatcher.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/localization.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace StepRepeat {

namespace {

using Rect = QorSys::tn_rectangle<int>;

constexpr uint32_t kCutChangedEvent = 0x41614368;  // 'AaCh'
// MaskOutsideOfPath sizes its table of ink values with this and skips any slot outside 0 to 63, so
// no write goes past the array.
constexpr int kSeparationSlots = 64;
constexpr const char* kCutLayerKey = "LAYER STAGGERED CUT";

// The information message of the key in the library's dictionary, naming
// the layer.
void ShowLayerMessage(const char* key, const std::string& layerName) {
  QorSys::Uni16String text = QorSys::Localization::GetString(key, "TivaneLib", "");
  QorSys::ReplaceAllSubstrings(text, QorSys::UTF8ToUni16String("__LAYERNAME__"),
                               QorSys::UTF8ToUni16String(layerName));
  QorGen::ShowInfoMessage(text, 2, 1);
}

// The first selected, visible and unlocked group that is a cut.
QorDB::Object* FindSelectedCut(QorDB::SpatialTree* tree) {
  QorDB::ListScan scan(tree, 0x20000000u, 0x10000u | 0x8820000u, 0x10000u, 0x8820000u, 0);
  while (QorDB::Object* object = scan.next())
    if (TivaneLib::StaggeredCutCreator::Get(object)) return object;
  return nullptr;
}

// The first selected open path that is not hidden, locked or deleted.
QorDB::Object* FindSelectedSource(QorDB::SpatialTree* tree) {
  QorDB::ListScan scan(tree, 8u, 0x110000u | 0x8820000u, 0x110000u, 0x8820000u, 0);
  return scan.next();
}

// Fills `box` and tells whether it can be used. A box found by getbox is accepted as it stands.
// The border must have a positive height and width, so a job with an empty border gives false and
// GenerateCut stops.
bool BoxOf(jobstr* job, int kind, Rect& box) {
  if (getbox(job, getdefaultboxtype(job, kind), box)) return true;
  // A job without boxes falls back to its border.
  box = Rect{bortop(job), borlef(job), borbot(job), borrit(job)};
  return box.bottom > box.top && box.right > box.left;
}

// Moves the only member of every compound of the group into its place.
void DissolveSingleMembers(QorDB::Sequence* group) {
  // The compounds are collected before any is touched, because the second loop relinks objects in
  // the same list that the scan walks.
  std::vector<QorDB::Object*> singles;
  QorDB::ListScan scan(group, QorDB::kPropCompound);
  while (QorDB::Object* object = scan.next())
    if (object->isList() && object->asList()->getCount() == 1) singles.push_back(object);
  for (QorDB::Object* single : singles) {
    // The order matters: the member leaves its compound first, is then inserted at the compound's
    // position, and last the compound, by now empty, is removed. A path takes over the compound's
    // paint, which would otherwise be lost with it.
    QorDB::Object* member = QorDB::objext(single->asList()->getHeader());
    if (member->isPath()) member->setPaint(single->getPaint(), false);
    QorDB::objins(single->getParent(), single, member);
    QorDB::objrem(single);
  }
}

// The layer that holds the object (its first ancestor that is one).
QorDB::Object* LayerOf(QorDB::Object* object) {
  for (QorDB::Object* above = object ? object->getParent() : nullptr; above;
       above = above->getParent())
    if (above->hasProperties(QorDB::kPropLayer, true)) return above;
  return nullptr;
}

}  // namespace

StaggeredCutEngine::StaggeredCutEngine(TivaneLib::StaggeredOptions& options) : mOptions(options) {}

// The sign tells which way the copy of the line goes: positive moves it down, negative up. With a
// trim from 0 to 1000, a line spanning 100 to 200 is 100 from the top and 800 from the bottom, so
// the result is 1000. A line spanning 800 to 900 gives -1000, and so does a tie. A custom repeat
// length is returned without looking at the line's position.
int StaggeredCutEngine::GetVerticalOffset(const Rect& trim, const Rect& bounds) const {
  if (mOptions.GetCustomRepeatLength()) return TruncatedUnits(mOptions.GetRepeatLength());
  const int64_t top = std::llabs(int64_t{bounds.top} - trim.top);
  const int64_t bottom = std::llabs(int64_t{bounds.bottom} - trim.bottom);
  const int64_t height = int64_t{trim.bottom} - trim.top;
  const int64_t offset = top < bottom ? height : -height;
  return ClampedUnits(offset);
}

// Draws the area around the strip on the current layer, not on the cut layer. The strip is just
// read here, so the caller keeps it.
void StaggeredCutEngine::MaskOutsideOfPath(jobstr* job, QorDB::Object* strip,
                                           const Rect& media) const {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !strip) return;
  Rect all = media;
  measureall(tree, all);
  // The frame has to cover the measured objects and the media together, so the measured box is
  // widened wherever the media reaches further.
  all.top = std::min(all.top, media.top);
  all.left = std::min(all.left, media.left);
  all.bottom = std::max(all.bottom, media.bottom);
  all.right = std::max(all.right, media.right);
  OwnedObject frame(patbox(job, all));
  // What lies outside the strip: the frame less the strip.
  OwnedObject outside(TivaneGeo::Subtract(frame.get(), strip, true, false));
  if (!outside) return;
  // Paint 0 stays in use when all separations are enabled. Otherwise a paint is made in which the
  // separations that are not enabled get a value and the enabled ones keep 0.
  uint16_t paint = 0;
  if (!mOptions.GetEnableAllSeparations()) {
    uint16_t values[kSeparationSlots] = {};
    for (int i = 0; i < sepfrejob(job); ++i) {
      const int slot = sepsoruse(job, i, false);
      if (slot >= 0 && slot < kSeparationSlots && !mOptions.GetEnableSeparation(job, slot))
        values[slot] = 0xFF00;
    }
    paint = painewflat16(job, 0, values, 25600, BlendMode::Normal, 10000, 0xFFFE, false);
  }
  QorDB::List* current = laycur(job);
  if (!current) return;
  if (outside->hasProperties(0x80000008u, true)) {
    outside->setPaint(paint, false);
    QorDB::addontop(current, outside.release());
    return;
  }
  // The pieces are listed first and unlinked afterwards, since objext changes the list that the
  // scan is walking. The emptied container stays with `outside`.
  std::vector<QorDB::Object*> pieces;
  QorDB::ListScan scan(outside->asList(), 0x80000008u);
  while (QorDB::Object* piece = scan.nexgro()) pieces.push_back(piece);
  for (QorDB::Object* piece : pieces) {
    QorDB::objext(piece);
    piece->setPaint(paint, false);
    QorDB::addontop(current, piece);
  }
}

// Adds a stroke in the cut-line paint to each member, and a blank stroke if one is wanted. The
// members themselves remain in the group beside their strokes.
void StaggeredCutEngine::StrokeGroup(jobstr* job, QorDB::Sequence* group, int paint, int blank,
                                     int halfWidth) const {
  // The new strokes wait in these vectors until the walk over the group has ended. Inserted at
  // once, they could turn up as members and be stroked again.
  std::vector<OwnedObject> cutStrokes;
  std::vector<OwnedObject> blankStrokes;
  auto stroke = [job](QorDB::Object* member, int width, uint16_t strokePaint) -> QorDB::Object* {
    QorDB::Object* copy = member;
    QorDB::Sequence* band = TivaneLib::SpreadChokeWrapper(&copy, TivaneLib::kBothSides, width,
                                                          width, 1, 1, 4.0, -1, true, true, 0, 0);
    if (!band) return nullptr;
    band->setCreatorTransformation(0, 0, 1.0, 0.0, 0.0, 1.0);
    auto* creator = new crestroke(job);
    creator->SetGenerator(member);
    // Width, corner, cap and limit repeat the values of the wrapper call above, so that the
    // creator describes the band that was made. Change both together.
    creator->SetSettings(width, width, 1, 1, 4.0);
    QorDB::updateObjectCreator(band, creator);
    band->setPaint(strokePaint, true);
    return band;
  };
  QorDB::queryseq members(group);
  while (QorDB::Object* member = members.quenex()) {
    if (QorDB::Object* cut = stroke(member, halfWidth, static_cast<uint16_t>(paint)))
      cutStrokes.emplace_back(cut);
    // Integer division also handles the switched-off case: the caller passes -1, and -1 / 2 is 0,
    // so no blank stroke is made. A size of 1 gives none either, while 7 gives 3 on both sides.
    if (blank / 2 > 0)
      if (QorDB::Object* under = stroke(member, blank / 2, 0)) blankStrokes.emplace_back(under);
  }
  // The header is read before anything is inserted. As all strokes go before this same object, the
  // list ends up with the cut strokes, then the blank strokes, then the original members.
  QorDB::Object* first = group->getHeader();
  for (auto* strokes : {&cutStrokes, &blankStrokes})
    for (OwnedObject& made : *strokes) {
      if (first)
        QorDB::insertbefore(first, made.release(), false);
      else
        QorDB::addontop(group, made.release());
    }
}

// Makes a new cut from a selected path, or rebuilds a selected cut from the source kept in its
// creator. Returns 0 on success and 1 otherwise. The change event goes out first, even if the call
// then finds nothing to do.
int StaggeredCutEngine::GenerateCut(jobstr* job) {
  if (!job) return 1;
  TivaneCore::TivaneEventDispatcher::Instance().DispatchEvent(kCutChangedEvent, nullptr);
  const std::string layerName = TivaneCore::GetLocalizedUTF8String(kCutLayerKey, "");
  if (QorDB::Layer* layer = TivaneLib::FindLayer(job, layerName.c_str())) {
    if (layer->hasProperties(QorDB::kPropLocked, true)) {
      ShowLayerMessage("LAYER IS LOCKED", layer->getName());
      return 1;
    }
    if (layer->hasProperties(QorDB::kPropHidden, true)) {
      ShowLayerMessage("LAYER IS HIDDEN", layer->getName());
      return 1;
    }
  }
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 1;
  QorDB::Object* existing = FindSelectedCut(tree);
  QorDB::Object* selected = nullptr;
  if (!existing) {
    selected = FindSelectedSource(tree);
    if (!selected) return 1;
    // The selected path may itself be a member of a cut. In that case the whole cut is rebuilt
    // from its stored source, and the member is not taken as a new source.
    QorDB::List* root = QorDB::objroo(selected);
    if (root && TivaneLib::StaggeredCutCreator::Get(root)) {
      existing = root;
      selected = nullptr;
    }
  }
  OwnedObject duplicate;
  QorDB::Object* source = selected;
  if (existing) {
    const TivaneLib::StaggeredCutCreator* creator = TivaneLib::StaggeredCutCreator::Get(existing);
    duplicate.reset(QorDB::objdup(creator->GetObject()));
    source = duplicate.get();
  }
  // A source of fewer than two points, or no repeat length, makes no strip.
  if (!source || ReadCutSegments(source).size() < 2) return 1;
  // The trim box decides how far the copy of the line is moved, and the media box how far the
  // strip reaches to the left and right.
  Rect trim{}, media{};
  if (!BoxOf(job, 4, trim) || !BoxOf(job, 0, media)) return 1;
  const int offset = GetVerticalOffset(trim, source->getBoundingBox());
  // With an offset of 0 the line and its copy would coincide and enclose nothing.
  if (offset == 0) return 1;

  // Entered after the checks on layer, selection, boxes and offset, so those early returns never
  // start the processing mode.
  TivaneLib::ProcessingMode scope(job, GetActionString("CREATE STAGGERED CUT"), 0, true);
  // CreateCutGroup and AddSideLine add to these counters, so they must start at 0 for each run.
  mCutPaths = 0;
  mSideLines = 0;
  OwnedObject line(QorDB::objdup(source));
  OwnedObject centre;
  // When a centre line is found, the strip is built from the centre line, and the piece of it that
  // best covers the source's box replaces `line` as the path the creator stores. Without one, the
  // source line serves for both.
  if (mOptions.GetTruncateOnCenter()) {
    centre.reset(CreateCenterPath(job, line.get(), offset));
    if (centre)
      if (QorDB::Path* piece = LargestPieceWithin(centre.get(), line->getBoundingBox()))
        line.reset(piece);
  }
  QorDB::Path* closed = CreateClosedPath(centre ? centre.get() : line.get(), media, offset);
  centre.reset();
  OwnedObject strip(CreateRoundedPath(job, closed, media));
  // The mask needs the strip as a whole area, so it is made before CreateCutGroup takes the strip
  // over and may replace it with open paths.
  if (mOptions.GetBlankArea()) MaskOutsideOfPath(job, strip.get(), media);
  strip->setPaint(kStaggeredCutLinePaint, false);
  // Taken now because the strip is handed over on the next line and may no longer exist
  // afterwards.
  const Rect stripBox = strip->getBoundingBox();
  OwnedObject group(CreateCutGroup(job, static_cast<QorDB::Sequence*>(strip.release()), media));
  auto* cuts = static_cast<QorDB::Sequence*>(group->asList());
  DissolveSingleMembers(cuts);
  QorDB::flaset(cuts, QorDB::kPropSelected);
  TivaneLib::StaggeredCutCreator::Add(job, cuts, line.release(), mOptions);

  QorDB::Layer* layer = laynew(job, layerName.c_str(), 1, nullptr);
  if (!layer) return 1;
  QorDB::deselectAll(tree);
  // -1 stands for no blank stroke, as StrokeGroup expects.
  const int blank =
      mOptions.GetBlankUnderPath() ? TruncatedUnits(mOptions.GetBlankUnderPathSize()) : -1;
  std::vector<int> separations;
  if (mOptions.GetEnableAllSeparations()) {
    separations.push_back(-1);
  } else {
    for (int i = 0; i < sepfrejob(job); ++i) {
      const int slot = sepsoruse(job, i, false);
      if (slot >= 0 && TivaneLib::IsValidStaggeredCutSeparation(job, slot) &&
          mOptions.GetEnableSeparation(job, slot))
        separations.push_back(slot);
    }
  }
  const int paint = TivaneLib::CreateStaggeredCutPaint(job, separations);
  // With some separations only, a copy of the group is placed and the
  // group itself goes with its owner.
  OwnedObject placed(mOptions.GetEnableAllSeparations() ? group.release()
                                                        : QorDB::objdup(group.get()));
  auto* placedGroup = static_cast<QorDB::Sequence*>(placed->asList());
  StrokeGroup(job, placedGroup, paint, blank, TruncatedUnits(mOptions.GetStrokeWidth()) / 2);
  // A rebuilt cut on the same layer takes the position of the old one. The old cut marks that
  // position, so it is removed after the insertion.
  if (existing && LayerOf(existing) == layer)
    QorDB::objins(QorDB::objroo(existing), existing, placed.release());
  else
    QorDB::addontop(layer, placed.release());
  if (existing)
    QorDB::remove(existing, true);
  else
    QorDB::remove(selected, true);

  // Written at the very end, so a run that returns 1 leaves the figures of the last successful
  // one.
  mLast.offset = offset;
  mLast.media = media;
  mLast.strip = stripBox;
  mLast.cutPaths = mCutPaths;
  mLast.sideLines = mSideLines;
  return 0;
}

// Puts a copy of the stored source path back into the job for editing, where a later GenerateCut
// can pick it up. With `keep` the cut stays but is deselected. GenerateCut looks for a selected
// cut first and would otherwise rebuild that one and ignore the edited path.
int StaggeredCutEngine::EditCut(jobstr* job, bool keep) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 1;
  QorDB::Object* cut = FindSelectedCut(tree);
  if (!cut) return 1;
  const TivaneLib::StaggeredCutCreator* creator = TivaneLib::StaggeredCutCreator::Get(cut);
  if (!creator->GetObject()) return 1;
  TivaneLib::ProcessingMode scope(job, GetActionString("EDIT STAGGERED CUT"), 0, true);
  // If a centre line was used, the stored path is already a piece of it. Switching the option off
  // makes the next run take the path as it is.
  mOptions.SetTruncateOnCenter(false);
  QorDB::Object* source = QorDB::objdup(creator->GetObject());
  // FindSelectedSource looks for a selected open path, so the copy needs these flags to be found.
  QorDB::flaset(source, QorDB::kPropSelected);
  if (source->isPath() && !source->asPath()->isClosed())
    QorDB::flaset(source, QorDB::kPropOpenPath);
  QorDB::objins(QorDB::objroo(cut), cut, source);
  if (keep)
    QorDB::deselect(cut);
  else
    QorDB::remove(cut, true);
  return 0;
}

}  // namespace StepRepeat
