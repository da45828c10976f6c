/*
 * Sets and clears property bits on single objects or throughout trees of nested lists. The
 * single-object helpers ignore null, while the tree versions keep a work list of lists still to
 * visit and return how many objects really changed. The two tree walks exclude differently: the
 * selection walk passes over layers but still enters them, while SetFlag leaves out a skipped list
 * together with its contents.
 */
#include <objectdb/flags.h>

#include <objectdb/list.h>

#include <vector>

namespace QorDB {

namespace {

// Sets or clears kPropSelected below the list (iteratively: nesting depth is
// not bounded). Layers and spatial trees are walked but not changed.
int SetSelectionBelow(List* list, bool on) {
  if (list == nullptr) return 0;
  int changed = 0;
  std::vector<const List*> pending{list};
  while (!pending.empty()) {
    const List* current = pending.back();
    pending.pop_back();
    for (Object* member = current->getHeader(); member != nullptr; member = member->getNext()) {
      // Has to come before the continue below, or the contents of layers would be missed.
      if (member->isList()) pending.push_back(member->asList());
      if (member->isLayer() || member->isSpatialTree()) continue;
      if (member->hasProperties(kPropSelected, true) != on) {
        member->setProperties(kPropSelected, on);
        ++changed;
      }
    }
  }
  return changed;
}

}  // namespace

void flaset(Object* object, uint32_t bits) {
  if (object != nullptr) object->setProperties(bits, true);
}

void flaset(Object* object, uint32_t set, uint32_t clear) {
  if (object == nullptr) return;
  // Cleared first, so that a bit named in both masks ends up set.
  object->setProperties(clear, false);
  object->setProperties(set, true);
}

void flacle(Object* object, uint32_t bits) {
  if (object != nullptr) object->setProperties(bits, false);
}

void select(Object* object, bool on) {
  if (object != nullptr) object->setProperties(kPropSelected, on);
}

void deselect(Object* object) { select(object, false); }

int selectAll(List* list) { return SetSelectionBelow(list, true); }

int deselectAll(List* list) { return SetSelectionBelow(list, false); }

int SetFlag(Object* object, uint32_t bits, uint32_t skip, bool on) {
  if (object == nullptr || object->hasProperties(skip, true)) return 0;
  int changed = 0;
  auto apply = [&changed, bits, on](Object* target) {
    const uint32_t before = target->getProperties();
    target->setProperties(bits, on);
    // An object counts once however many bits flip: with bits 6, one at 2 goes to 6 and counts,
    // one already at 6 does not.
    if (target->getProperties() != before) ++changed;
  };
  apply(object);
  if (!object->isList()) return changed;
  // Iteratively: nesting depth is not bounded.
  std::vector<const List*> pending{object->asList()};
  while (!pending.empty()) {
    const List* current = pending.back();
    pending.pop_back();
    for (Object* member = current->getHeader(); member != nullptr; member = member->getNext()) {
      // A skipped list is not queued, so what lies below it stays untouched too.
      if (member->hasProperties(skip, true)) continue;
      apply(member);
      if (member->isList()) pending.push_back(member->asList());
    }
  }
  return changed;
}

}  // namespace QorDB
