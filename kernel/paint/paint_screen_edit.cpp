#include <kernel/creator/creator_services.h>
#include <kernel/paint/paint_screen_edit.h>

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
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <vector>

namespace {

constexpr int kHistoryModifyScreen = 17;

// A new list of the object's kind holding the copies of its members.
QorDB::Sequence* CopyMembers(jobstr* job, const QorDB::List* list, QorDB::Sequence* copy,
                             uint16_t screen) {
  for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    if (QorDB::Object* child = CopyWithScreen(job, member, screen)) QorDB::objins(copy, child);
  }
  copy->setObjectCreator(list->getObjectCreator());
  if (list->hasNamedProperties()) copy->namedProperties().merge(list->namedProperties());
  return copy;
}

}  // namespace

QorDB::Object* CopyWithScreen(jobstr* job, const QorDB::Object* object, uint16_t screen) {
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
    QorDB::copyObjectCreator(copy, object);
  } else if (const QorDB::Text* text = object->asText()) {
    copy = texmodscr(job, text, screen);
  } else if (const QorDB::List* list = object->asList()) {
    if (object->hasProperties(QorDB::kPropCompound, true)) {
      QorDB::Sequence* compound = CopyMembers(job, list, QorDB::comnew(), screen);
      compound->setPaint(paintAdjustScreen(job, object->getPaint(), screen));
      copy = compound;
    } else if (object->hasProperties(QorDB::kPropTip, true)) {
      copy = CopyMembers(job, list, QorDB::tipnew(), screen);
    } else if (object->hasProperties(QorDB::kPropTop, true)) {
      copy = CopyMembers(job, list, QorDB::topnew(), screen);
    } else if (object->hasProperties(QorDB::kPropGroup, true)) {
      copy = CopyMembers(job, list, QorDB::gronew(), screen);
    }
    if (copy && !object->hasProperties(QorDB::kPropCompound, true)) {
      copy->setPaint(object->getPaint());
    }
  }
  if (copy) {
    int v = 0;
    int h = 0;
    double m[4];
    object->getCreatorTransformation(v, h, m);
    copy->setCreatorTransformation(v, h, m[0], m[1], m[2], m[3]);
  }
  return copy;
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
    QorDB::Object* copy = CopyWithScreen(job, object, screen);
    if (!copy) continue;
    // The copy takes the object's place; the object goes as an undoable
    // removal.
    copy->setProperties(QorDB::kPropSelected, object->hasProperties(QorDB::kPropSelected, true));
    QorDB::insert(object, copy);
    boxes.AddObject(copy);
    QorDB::remove(object, true);
  }
  if (job->editHistory) job->editHistory->AddEntry(kHistoryModifyScreen, boxes);
  replaceall(job);
  updateSeparationUsage(job);
}
