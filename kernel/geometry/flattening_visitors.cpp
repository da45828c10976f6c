/*
 * Marks the objects reached by a walk as deleted by setting a flag, while layers and the spatial
 * tree stay unmarked.
 */
#include <kernel/geometry/flattening_visitors.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>

InteractiveFlatteningSettings interactiveFlatteningSettings;

namespace {

constexpr uint32_t kDeleted = 0x20000;

}  // namespace

bool VisitorDeleteAll::VisitObject(QorDB::Object* object) {
  QorDB::flaset(object, kDeleted);
  return true;
}

bool VisitorDeleteAll::VisitList(QorDB::List* list) { return VisitObject(list); }

bool VisitorDeleteAll::VisitLayer(QorDB::Layer*) { return true; }

bool VisitorDeleteAll::VisitSpa(QorDB::SpatialTree*) { return true; }

// The flag is set on the text as a whole and its contents are not visited.
bool VisitorDeleteAll::VisitText(QorDB::Text* text) {
  QorDB::flaset(text, kDeleted);
  return false;
}
