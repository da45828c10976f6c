#include <kernel/job/object_operations.h>

#include <kernel/creator/creator.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>

#include <appcore/bounding_box_list.h>
#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <objectdb/objectdb.h>

#include <memory>
#include <set>
#include <unordered_map>

namespace {

// Paths and texts, and the lists a group-level walk returns as units
// (compounds, texts on a path): a unit goes whole, its members with it.
constexpr uint32_t kObjectOperationsKinds =
    QorDB::kPropPath | QorDB::kPropText | QorDB::kPropUnitSequence;
// Objects that are passed over whatever the properties asked for.
constexpr uint32_t kObjectOperationsExcluded = QorDB::kPropHidden | QorDB::kPropDeleted;
// Groups that are not entered.
constexpr uint32_t kObjectOperationsClosedGroups =
    QorDB::kPropLocked | QorDB::kPropHidden | QorDB::kPropDeleted;
constexpr int kObjectOperationsBarcode = 3;
constexpr int kObjectOperationsModifiedBarcode = 14;
constexpr int kObjectOperationsCompoundHistory = 14;

// The removal is recorded first: a removal for good frees the object, and
// the registry forgets an object when it is freed, so that it never names
// one that is gone (nor, later, another object made at the same address).
void ObjectOperationsRemove(jobstr* job, QorDB::Object* object, bool undoable) {
  replaceparent(job, object, nullptr, 0, 0);
  QorDB::remove(object, undoable);
}

// The nearest ancestor whose valid creator protects it, with that creator.
QorDB::Object* ProtectedAncestor(const QorDB::Object* object, Creator** creator) {
  for (QorDB::List* p = object->getParent(); p; p = p->getParent()) {
    auto* own = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(p));
    if (own && own->IsProtectedObject()) {
      *creator = own;
      return p;
    }
  }
  return nullptr;
}

// Whether anything of the object shows: it is neither hidden nor deleted,
// and a list has such a member (at any depth). The answers for lists are
// kept in `known`, so that a walk over nested groups looks at each list once.
bool ObjectOperationsLive(const QorDB::Object* object,
                          std::unordered_map<const QorDB::List*, bool>& known) {
  if (object->hasProperties(kObjectOperationsExcluded, true)) return false;
  const QorDB::List* list = object->asList();
  if (!list) return true;
  if (const auto found = known.find(list); found != known.end()) return found->second;
  bool live = false;
  for (const QorDB::Object* m = list->getHeader(); m && !live; m = m->getNext()) {
    live = ObjectOperationsLive(m, known);
  }
  known.emplace(list, live);
  return live;
}

// Whether a list between the object and `top` is deleted.
bool ObjectOperationsInDeletedList(const QorDB::Object* object, const QorDB::List* top) {
  for (const QorDB::List* p = object->getParent(); p && p != top; p = p->getParent()) {
    if (p->hasProperties(QorDB::kPropDeleted, true)) return true;
  }
  return false;
}

}  // namespace

void objremove(jobstr* job, QorDB::List* list, int properties, bool respectCreators) {
  if (!list) return;
  const auto wanted = static_cast<uint32_t>(properties);
  std::set<QorDB::Object*> handled;
  QorDB::ListScan scan(list, kObjectOperationsKinds, wanted | kObjectOperationsExcluded, wanted,
                       kObjectOperationsClosedGroups, 0);
  for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) {
    if (o->ParentHasProperties(QorDB::kPropHidden, true)) continue;
    Creator* creator = nullptr;
    QorDB::Object* ancestor = respectCreators ? ProtectedAncestor(o, &creator) : nullptr;
    if (!ancestor || ancestor->hasProperties(QorDB::kPropSelected, true)) {
      if (respectCreators) {
        if (QorDB::ObjectCreator* own = o->getObjectCreator()) own->OnObjectRemove(o);
      }
      ObjectOperationsRemove(job, o, true);
      continue;
    }
    if (creator->getModule() == kObjectOperationsModifiedBarcode) {
      ObjectOperationsRemove(job, o, false);
      continue;
    }
    if (!handled.insert(ancestor).second) continue;
    if (creator->getModule() != kObjectOperationsBarcode) {
      creator->SetModified();
      ObjectOperationsRemove(job, o, true);
      continue;
    }
    // A barcode losing some of its objects becomes a modified copy of itself.
    QorDB::Object* duplicate = QorDB::objdupCopySelectionState(ancestor);
    if (!duplicate) continue;
    QorDB::List* root = ancestor->getRoot();
    QorDB::objins(root, ancestor, duplicate);
    QorDB::remove(ancestor, true);
    if (QorDB::List* members = duplicate->asList()) objremove(job, members, properties, false);
    auto* clone = dynamic_cast<Creator*>(creator->Clone());
    if (clone) {
      clone->SetModified();
      QorDB::updateObjectCreator(duplicate, clone);
    }
  }
  QorDB::ListScan groups(list, QorDB::kPropGroup, wanted | kObjectOperationsExcluded, wanted,
                         kObjectOperationsClosedGroups, 0);
  // A group counts as empty when nothing in it shows any more (its members
  // removed, hidden, or groups empty in turn): it goes whole, undoably, the
  // outermost such group only (what it holds goes and comes back with it).
  std::unordered_map<const QorDB::List*, bool> known;
  for (QorDB::Object* g = groups.nexgro(); g; g = groups.nexgro()) {
    if (g->isList() && !ObjectOperationsInDeletedList(g, list) && !ObjectOperationsLive(g, known)) {
      ObjectOperationsRemove(job, g, true);
    }
  }
}

void MakeCompound(jobstr* job) {
  if (!job) return;
  TivaneLib::ProcessingMode scope(job, TivaneCore::GetLocalizedUni16String("COMPOUND"),
                                  kObjectOperationsCompoundHistory, true);
  QorDB::Sequence* compound = nullptr;
  uint16_t paint = 0;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropSelected,
                       QorDB::kPropSelected, kObjectOperationsClosedGroups, 0);
  for (QorDB::Object* path = scan.nexgro(); path; path = scan.nexgro()) {
    if (path->hasProperties(QorDB::kPropDeleted, true)) continue;
    if (!compound) {
      compound = QorDB::comnew();
      if (!compound) return;
      paint = path->getPaint();
      compound->setPaint(paint);
      QorDB::insertaftgro(path, compound, true);
    }
    QorDB::Object* duplicate = QorDB::objdup(path);
    if (!duplicate) continue;
    duplicate->setPaint(paint);
    QorDB::remove(path, true);
    QorDB::addontop(compound, duplicate);
    replaceparent(job, path, duplicate, 0, 0);
  }
  if (!compound) return;
  TivaneCore::BoundingBoxList changed;
  changed.AddObject(compound);
  if (job->editHistory) job->editHistory->AddEntry(kObjectOperationsCompoundHistory, changed);
  winfilupd(job);
}
