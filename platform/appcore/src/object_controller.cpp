/*
 * Swaps one object for another in its list and keeps an object's name as a string among its named
 * properties. ReplaceObject makes its checks first, then copies selection and name, and only then
 * relinks, so a refused call changes nothing.
 */
#include <appcore/object_controller.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>

namespace TivaneCore {

namespace {

constexpr const char* kNameKey = "ObjectName";

bool LiesBelow(const QorDB::Object* object, const QorDB::SpatialTree* tree) {
  for (const QorDB::Object* o = object->getParent(); o; o = o->getParent()) {
    if (o == tree) return true;
  }
  return false;
}

}  // namespace

ObjectController& ObjectController::Instance() {
  static ObjectController controller;
  return controller;
}

bool ObjectController::ReplaceObject(QorDB::SpatialTree* tree, QorDB::Object* old,
                                     QorDB::Object* replacement, int keepSelection,
                                     bool keepName) {
  if (!old || !replacement || old == replacement || !old->getParent()) return false;
  // The search starts at the parent, so the tree does not count as below itself; a null tree skips
  // the test.
  if (tree && !LiesBelow(old, tree)) return false;
  if (keepSelection) {
    // The flag is copied either way: an unselected old object also deselects the replacement.
    replacement->setProperties(QorDB::kPropSelected,
                               old->hasProperties(QorDB::kPropSelected, true));
  }
  if (keepName) {
    const std::string name = GetObjectName(old);
    // An empty name would make SetObjectName remove the replacement's own name.
    if (!name.empty()) SetObjectName(replacement, name);
  }
  // The old object marks the place, so it must stay linked until the replacement is in.
  QorDB::insert(old, replacement);
  QorDB::objext(old);
  return true;
}

void ObjectController::SetObjectName(QorDB::Object* object, const std::string& name) {
  if (!object) return;
  if (name.empty()) {
    object->namedProperties().remove(kNameKey);
  } else {
    object->namedProperties().set(kNameKey, name);
  }
}

std::string ObjectController::GetObjectName(const QorDB::Object* object) const {
  if (!object || !object->hasNamedProperties()) return {};
  const std::string* name = object->namedProperties().getString(kNameKey);
  return name ? *name : std::string();
}

}  // namespace TivaneCore
