/*
 * Places objects in lists, copies object trees, compares them and removes them. The placing calls
 * differ in how they choose the anchor and all end in Place, which validates, detaches and links
 * in that order. The copying calls choose DupOptions and share CopyTree. objrem detaches an object
 * and then deletes it, unless the table in references_p.h holds a reference to it; in that case
 * the last seqdel deletes it.
 */
#include <objectdb/placement.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_stack.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <platform/objectdb/src/object_access_p.h>
#include <platform/objectdb/src/references_p.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace QorDB {

namespace {

[[noreturn]] void Misuse(const char* what) { throw std::invalid_argument(what); }

// Checks everything before anything changes, so a refused call changes
// nothing. Throws for: null list or object, anchor outside the list, the
// object as its own anchor, and placing a list into itself or below itself.
void CheckPlacement(const List* list, const Object* anchor, const Object* object) {
  if (list == nullptr) Misuse("objectdb: null list");
  if (object == nullptr) Misuse("objectdb: null object");
  if (anchor == object) Misuse("objectdb: an object cannot be placed next to itself");
  if (anchor != nullptr && anchor->getParent() != list) {
    Misuse("objectdb: the anchor is not a member of the list");
  }
  if (list == object) Misuse("objectdb: a list cannot be placed inside itself");
  // Only a list with members can hold the target list; an empty one (the
  // common case while artwork is built) needs no walk up the target's chain.
  if (object->isList() && object->asList()->getHeader() != nullptr) {
    for (const Object* above = list; above != nullptr; above = above->getParent()) {
      if (above == object) Misuse("objectdb: a list cannot be placed inside one of its members");
    }
  }
}

// Places the object after the anchor (null: at the front), detaching it
// from its current list first.
void Place(List* list, Object* anchor, Object* object) {
  // The check comes before the unlink, so a refused object stays in its old list. The unlink comes
  // before the link because LinkAfter takes only detached objects.
  CheckPlacement(list, anchor, object);
  if (object->getParent() != nullptr) ObjectAccess::Unlink(*object);
  ObjectAccess::LinkAfter(*list, anchor, *object);
}

// Finds the list to place into from the anchor alone, so an anchor without a list is refused.
List* HoldingList(const Object* anchor) {
  if (anchor == nullptr) Misuse("objectdb: null anchor");
  List* list = anchor->getParent();
  if (list == nullptr) Misuse("objectdb: the anchor is not in a list");
  return list;
}

struct DupOptions {
  uint32_t leaveOut = 0;      // members with any of these bits are not copied
  uint32_t addBits = 0;       // set on every copy
  bool keepLevels = false;    // keep the undo levels
  bool textOutlines = false;  // copy the cached outlines of texts
};

std::unique_ptr<Object> CopyTree(const Object& source, const DupOptions& options);

// A copy of one object's own data from clone(), as the options say.
std::unique_ptr<Object> CopyOne(const Object& source, const DupOptions& options) {
  std::unique_ptr<Object> copy = source.clone();
  // The class must match because the callers go on to use asList() and asText() on the copy as
  // they do on the source.
  if (!copy || copy->getObjectClass() != source.getObjectClass()) {
    throw std::logic_error("objectdb: clone() must return an object of the same class");
  }
  if (!options.keepLevels) ObjectAccess::ResetLevels(*copy);
  if (options.addBits != 0) copy->setProperties(options.addBits, true);
  if (options.textOutlines) {
    const Text* text = source.asText();
    if (text != nullptr && text->getPaths() != nullptr) {
      texvecset(copy->asText(), CopyTree(*text->getPaths(), options).release());
    }
  }
  return copy;
}

// The leaveOut bits are tested on members only, never on the source itself; a caller that wants
// the top tested must do so first, as objdupgen does.
std::unique_ptr<Object> CopyTree(const Object& source, const DupOptions& options) {
  std::unique_ptr<Object> top = CopyOne(source, options);
  if (!source.isList()) return top;

  // A work list of (original, copy) pairs instead of recursion: the nesting
  // depth of artwork is not bounded.
  std::vector<std::pair<const List*, List*>> pending{{source.asList(), top->asList()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    // `last` is the anchor for the next copy and starts at null, the front, so the copies keep the
    // order of their originals.
    Object* last = nullptr;
    for (const Object* member = from->getHeader(); member != nullptr; member = member->getNext()) {
      // A member left out is never queued either, so everything below it is left out too.
      if ((member->getProperties() & options.leaveOut) != 0) continue;
      std::unique_ptr<Object> copy = CopyOne(*member, options);
      Object* placed = copy.release();  // owned by `to` from here on
      ObjectAccess::LinkAfter(*to, last, *placed);
      last = placed;
      if (member->isList()) pending.emplace_back(member->asList(), placed->asList());
    }
  }
  return top;
}

// Null gives null; otherwise the caller owns the detached copy.
Object* Duplicate(const Object* source, const DupOptions& options) {
  if (source == nullptr) return nullptr;
  return CopyTree(*source, options).release();
}

constexpr uint32_t kIgnoredByEquality = kPropSelected | kPropTempMark | kPropNewlyShown;

// Compares two objects without looking at their members, which objequal pairs up itself. The class
// test comes first because the casts of `b` further down rely on it.
bool SameOwnData(const Object& a, const Object& b) {
  if (a.getObjectClass() != b.getObjectClass()) return false;
  if ((a.getProperties() & ~kIgnoredByEquality) != (b.getProperties() & ~kIgnoredByEquality)) {
    return false;
  }
  if (a.getPaint() != b.getPaint()) return false;
  if (const Path* pa = a.asPath()) {
    const Path* pb = b.asPath();
    return pa->isClosed() == pb->isClosed() && pa->getSegments() == pb->getSegments();
  }
  if (const Text* ta = a.asText()) {
    const Text* tb = b.asText();
    return ta->getStreamHeader() == tb->getStreamHeader() && ta->getStream() == tb->getStream() &&
           ta->hasBoundingBox() == tb->hasBoundingBox() &&
           ta->getBoundingBox() == tb->getBoundingBox();
  }
  if (a.isLayer()) {
    return static_cast<const Layer&>(a).getName() == static_cast<const Layer&>(b).getName();
  }
  // Unequal counts settle the matter before any member is queued.
  if (a.isList()) return a.asList()->getCount() == b.asList()->getCount();
  // Leaves of classes made outside the library: compare their boxes.
  return a.hasBoundingBox() == b.hasBoundingBox() && a.getBoundingBox() == b.getBoundingBox();
}

}  // namespace

void objins(List* list, Object* object) {
  if (list == nullptr) Misuse("objectdb: null list");
  if (object == nullptr) Misuse("objectdb: null object");
  Object* tail = list->getTail();
  // When the object is already last, it cannot be its own anchor, so its predecessor is used. In a
  // list A, B, adding B again detaches B and links it after A, which leaves the order unchanged; a
  // sole member gets a null anchor and returns to the front.
  Place(list, tail == object ? object->getPrevious() : tail, object);
}

// A null anchor puts the object at the front of the list.
void objins(List* list, Object* anchor, Object* object) { Place(list, anchor, object); }

void insert(Object* anchor, Object* object, bool /*update*/) {
  Place(HoldingList(anchor), anchor, object);
}

void objInsertAfter(Object* anchor, Object* object) { insert(anchor, object); }

// Places after the anchor's predecessor; a null predecessor means the anchor is first and the
// object goes to the front.
void insertbefore(Object* anchor, Object* object, bool /*update*/) {
  List* list = HoldingList(anchor);
  if (object == nullptr) Misuse("objectdb: null object");
  Object* before = anchor->getPrevious();
  // Already right before the anchor: its new predecessor is its old one.
  if (before == object) before = object->getPrevious();
  Place(list, before, object);
}

// Places the object after the outermost unit around the anchor, so that the unit is not split. The
// climb passes through lists marked kPropUnitSequence, or through any list if `highest` is set,
// and stops below a root, a layer or a list without a parent. For a path in a unit sequence in a
// layer, the object lands in the layer, right after the sequence.
void insertaftgro(Object* anchor, Object* object, bool highest) {
  // Called only for its checks: they ensure that the unit has a parent in the placement below.
  HoldingList(anchor);
  Object* unit = anchor;
  while (List* holder = unit->getParent()) {
    const uint32_t properties = holder->getProperties();
    if (holder->getParent() == nullptr) break;
    if ((properties & (kPropRoot | kPropLayer)) != 0) break;
    const bool isUnit = (properties & kPropUnitSequence) != 0;
    if (!isUnit && !highest) break;
    unit = holder;
  }
  if (unit == object) Misuse("objectdb: an object cannot be placed next to itself");
  Place(unit->getParent(), unit, object);
}

void addontop(List* list, Object* object) { objins(list, object); }

// Needs a current list from liscur() and throws logic_error without one.
void addontop(Object* object) {
  List* current = liscur();
  if (current == nullptr) throw std::logic_error("objectdb: addontop without a current list");
  objins(current, object);
}

// Detaches without deleting and hands the same pointer back; the caller then holds the object. An
// object in no list is returned unchanged.
Object* objext(Object* object) {
  if (object != nullptr && object->getParent() != nullptr) ObjectAccess::Unlink(*object);
  return object;
}

void objrem(Object* object) {
  if (object == nullptr) return;
  // The creator is told while the object is still in its list, so it can still see the parent and
  // neighbours.
  if (ObjectCreator* creator = object->getObjectCreator()) creator->OnObjectRemove(object);
  objext(object);
  // With references held, the object lives on detached and marked released, and the last seqdel
  // deletes it.
  if (detail::KeepIfReferenced(object)) return;
  delete object;
}

// The table entry is made on first use with a count of 0, so the first call gives 1.
void objrefinc(Object* object) {
  if (object != nullptr) ++detail::References()[object].count;
}

// Drops one reference. The object is deleted only when the last one goes and objrem or a list's
// deletion has released it before; otherwise its list keeps it.
void seqdel(Object* object) {
  auto& references = detail::References();
  const auto found = references.find(object);
  if (found == references.end()) return;
  if (--found->second.count > 0) return;
  // Copied out first, because the erase invalidates `found`.
  const bool released = found->second.released;
  references.erase(found);
  if (released) delete object;
}

int objrefcount(const Object* object) {
  const auto& references = detail::References();
  // The const_cast only makes a key for the lookup, and find() adds no entry for an unknown
  // object.
  const auto found = references.find(const_cast<Object*>(object));
  return found == references.end() ? 0 : found->second.count;
}

void remove(Object* object, bool undoable) {
  if (object == nullptr) return;
  if (undoable) {
    // An undoable removal sets only the mark: the object stays linked and allocated, and objdup
    // skips it as a member.
    object->setProperties(kPropDeleted, true);
  } else {
    objrem(object);
  }
}

Object* objdup(const Object* object) { return Duplicate(object, {.leaveOut = kPropDeleted}); }

// Copies members marked deleted as well, but still resets the undo levels.
Object* objdupall(const Object* object) { return Duplicate(object, {}); }

Object* objdupCopySelectionState(const Object* object) { return objdup(object); }

// Unlike objdup, this also tests the source itself and gives null if it has any of the leaveOut
// bits. A nonzero `generated` sets kPropOverprint on every copy.
Object* objdupgen(const Object* object, uint32_t leaveOut, int generated) {
  if (object == nullptr || (object->getProperties() & leaveOut) != 0) return nullptr;
  return Duplicate(object, {.leaveOut = leaveOut, .addBits = generated != 0 ? kPropOverprint : 0});
}

// The fullest copy: deleted members, undo levels and the cached outlines of texts are all kept.
Object* objdupEverything(const Object* object) {
  return Duplicate(object, {.keepLevels = true, .textOutlines = true});
}

SpatialTree* spadup(const SpatialTree* tree) {
  if (tree == nullptr) return nullptr;
  return Duplicate(tree, {})->asSpatialTree();
}

// Walks both trees in step with a work list, so deep nesting does not use up the call stack.
// Members are paired by position, so the same members in another order compare as unequal. Two
// nulls are equal.
bool objequal(const Object* a, const Object* b) {
  if (a == nullptr || b == nullptr) return a == b;
  std::vector<std::pair<const Object*, const Object*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!SameOwnData(*x, *y)) return false;
    if (!x->isList()) continue;
    const Object* mx = x->asList()->getHeader();
    const Object* my = y->asList()->getHeader();
    for (; mx != nullptr && my != nullptr; mx = mx->getNext(), my = my->getNext()) {
      pending.emplace_back(mx, my);
    }
    if (mx != my) return false;  // one list is longer (counts were checked)
  }
  return true;
}

List* objroo(const Object* object) { return object != nullptr ? object->getRoot() : nullptr; }

uint16_t objpaiget(const Object* object) { return object != nullptr ? object->getPaint() : 0; }

}  // namespace QorDB
