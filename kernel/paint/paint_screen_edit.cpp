#include <kernel/creator/creator_services.h>
#include <kernel/paint/paint_screen_edit.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/bounding_box_list.h>
#include <appcore/edit_history.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/object_properties.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <utility>
#include <vector>

namespace {

constexpr int kHistoryModifyScreen = 17;
// The kind under which a copy is recorded as the replacement of its object:
// not 0, the shape is the same, so strokes follow the copy as they are.
constexpr int kSameShapeReplacement = 1;

using CopiedPairs = std::vector<std::pair<QorDB::Object*, QorDB::Object*>>;

QorDB::Object* Copy(jobstr* job, const QorDB::Object* object, uint16_t screen, CopiedPairs* pairs);

// The list's copies of its members, held by `copy`, a new list of its kind.
QorDB::Sequence* CopyMembers(jobstr* job, const QorDB::List* list, QorDB::Sequence* copy,
                             uint16_t screen, CopiedPairs* pairs) {
  for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    if (QorDB::Object* child = Copy(job, member, screen, pairs)) QorDB::objins(copy, child);
  }
  return copy;
}

// The copy of an object with the screen; every object copied and its copy
// go to `pairs` (when given), members before their list.
QorDB::Object* Copy(jobstr* job, const QorDB::Object* object, uint16_t screen, CopiedPairs* pairs) {
  if (!object || object->hasProperties(QorDB::kPropDeleted, true)) return nullptr;
  QorDB::Object* copy = nullptr;
  if (object->hasProperties(QorDB::kPropPath, true)) {
    const QorDB::List* root = object->getParent();
    if (root && root->hasProperties(QorDB::kPropCompound, true) &&
        !root->hasProperties(QorDB::kPropSelected, true)) {
      return nullptr;
    }
    copy = QorDB::objdup(object);
    copy->setPaint(paintAdjustScreen(job, object->getPaint(), screen));
  } else if (const QorDB::Text* text = object->asText()) {
    copy = texmodscr(job, text, screen);
  } else if (const QorDB::List* list = object->asList()) {
    if (object->hasProperties(QorDB::kPropCompound, true)) {
      QorDB::Sequence* compound = CopyMembers(job, list, QorDB::comnew(), screen, pairs);
      compound->setPaint(paintAdjustScreen(job, object->getPaint(), screen));
      copy = compound;
    } else if (object->hasProperties(QorDB::kPropTip, true)) {
      copy = CopyMembers(job, list, QorDB::tipnew(), screen, pairs);
    } else if (object->hasProperties(QorDB::kPropTop, true)) {
      copy = CopyMembers(job, list, QorDB::topnew(), screen, pairs);
    } else if (object->hasProperties(QorDB::kPropGroup, true)) {
      copy = CopyMembers(job, list, QorDB::gronew(), screen, pairs);
    }
    if (copy && !object->hasProperties(QorDB::kPropCompound, true)) {
      copy->setPaint(object->getPaint());
    }
  }
  if (!copy) return nullptr;
  // A screen changes nothing else: the marks (overprint, generated stroke),
  // the creator and its transformation and the named properties stay.
  QorDB::copyObjectProperties(copy, object);
  SeparateStrokeCreator(copy);
  if (pairs) pairs->emplace_back(const_cast<QorDB::Object*>(object), copy);
  return copy;
}

}  // namespace

QorDB::Object* CopyWithScreen(jobstr* job, const QorDB::Object* object, uint16_t screen) {
  return Copy(job, object, screen, nullptr);
}

void modifyScreen(jobstr* job, uint16_t screen) {
  if (!job) return;
  TivaneLib::ProcessingMode scope(job, GetActionString("MODIFY SCREEN"), kHistoryModifyScreen,
                                  true);
  TivaneCore::BoundingBoxList boxes;
  std::vector<QorDB::Object*> selected;
  QorDB::ListScan scan(jobGetSpahan(job), 0xA0000028, 0x10000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexhig()) selected.push_back(object);
  for (QorDB::Object* object : selected) {
    CopiedPairs pairs;
    QorDB::Object* copy = Copy(job, object, screen, &pairs);
    if (!copy) continue;
    // The copy takes the object's place; the object goes as an undoable
    // removal.
    copy->setProperties(QorDB::kPropSelected, object->hasProperties(QorDB::kPropSelected, true));
    QorDB::insert(object, copy);
    boxes.AddObject(copy);
    QorDB::remove(object, true);
    // Strokes made from a copied path, and the copied strokes themselves,
    // follow the copies.
    for (const auto& [original, replacement] : pairs) {
      replaceparent(job, original, replacement, kSameShapeReplacement, 0);
    }
  }
  if (job->editHistory) job->editHistory->AddEntry(kHistoryModifyScreen, boxes);
  replaceall(job);
  updateSeparationUsage(job);
}
