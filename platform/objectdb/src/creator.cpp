/*
 * Manages creators attached to objects: a process-wide registry of prototypes that are cloned by
 * id, reference counting that deletes a creator on its last release, and the per-object slot of
 * creator, invalid flag, deletion level and transformation. A creator counts as usable only when
 * the creator itself, the object's flag and the deletion level all agree. Two replaceable hooks,
 * shared by the whole process, supply the undo level and receive slot changes. A change is
 * reported by taking the slot state before it and comparing that with the state after it.
 */
#include <objectdb/creator.h>

#include <objectdb/list.h>
#include <objectdb/object.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace QorDB {

namespace {

// Prototypes by full id; each holds one reference. Never destroyed: the
// prototypes' code may belong to libraries that are unloaded before static
// destructors run.
std::map<uint32_t, ObjectCreator*>& Registry() {
  static auto* registry = new std::map<uint32_t, ObjectCreator*>();
  return *registry;
}

// Allocated on first use and never destroyed, so the hook can still be read while static
// destructors run.
CreatorChangeHook& ChangeHook() {
  static auto* hook = new CreatorChangeHook();
  return *hook;
}

UndoLevelHook& UndoHook() {
  static auto* hook = new UndoLevelHook();
  return *hook;
}

}  // namespace

ObjectCreator::ObjectCreator() = default;

ObjectCreator::ObjectCreator(uint32_t id) : mId(id) {}

// Takes over the id and the links only. The reference count and the validity flag are not taken
// from the source, because they belong to the individual creator and not to its parameters.
ObjectCreator::ObjectCreator(const ObjectCreator& other) : mId(other.mId) {
  std::copy(std::begin(other.mLinks), std::end(other.mLinks), mLinks);
}

// The target keeps its own reference count and validity, so objects already holding it are
// unaffected by the assignment.
ObjectCreator& ObjectCreator::operator=(const ObjectCreator& other) {
  mId = other.mId;
  std::copy(std::begin(other.mLinks), std::end(other.mLinks), mLinks);
  return *this;
}

ObjectCreator::~ObjectCreator() = default;

// Requires a creator allocated with new; deleteReference ends here when the count drops to zero.
void ObjectCreator::Delete() { delete this; }

// Works at two levels: null marks the creator itself invalid, for every object that shares it,
// while an object marks only that object's slot. An object that carries a different creator is
// left alone.
void ObjectCreator::invalidate(Object* object) {
  if (object == nullptr) {
    mValid = false;
  } else if (object->getObjectCreator() == this) {
    object->setCreatorInvalidated(true);
  }
}

void ObjectCreator::revalidate(Object* object) {
  if (object == nullptr) {
    mValid = true;
  } else if (object->getObjectCreator() == this) {
    object->setCreatorInvalidated(false);
  }
}

void ObjectCreator::addReference() { ++mReferences; }

void ObjectCreator::deleteReference() {
  // A release without a matching reference is ignored, so a creator that was never referenced is
  // not deleted here. With a count of 1 the next line reaches 0 and deletes the creator, which
  // must not be touched afterwards.
  if (mReferences <= 0) return;
  if (--mReferences == 0) Delete();
}

int ObjectCreator::getCurrentUndoLevel() const {
  const UndoLevelHook& hook = UndoHook();
  // Without an installed hook the level is 0.
  return hook ? hook(*this) : 0;
}

std::string ObjectCreator::toString() const {
  // The result takes 10 characters and a terminator; id 0x1A2B gives "0x00001A2B".
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(mId));
  return buffer;
}

void ObjectCreator::updateCreatorAfterTransformation(Object*, int, int, int, int, double, double,
                                                     double, double, bool) {}

// With this default, invalidateCreatorOfParents invalidates the creator on a list when something
// below it changes; a creator that should survive such changes overrides it with false.
bool ObjectCreator::InvalidateWhenPartsAreChanged() const { return true; }

void ObjectCreator::OnObjectRemove(Object*) {}

void ObjectCreator::setAllParameters(uint32_t origin, uint32_t verticalPosition,
                                     uint32_t horizontalPosition, uint32_t verticalScale,
                                     uint32_t horizontalScale, uint32_t angle, uint32_t shear) {
  mLinks[0] = origin;
  mLinks[1] = verticalPosition;
  mLinks[2] = horizontalPosition;
  mLinks[3] = verticalScale;
  mLinks[4] = horizontalScale;
  mLinks[5] = angle;
  mLinks[6] = shear;
}

// Copies the links but leaves the id as it is, unlike assignment.
void ObjectCreator::copyAllParameters(const ObjectCreator& other) {
  std::copy(std::begin(other.mLinks), std::end(other.mLinks), mLinks);
}

void registerCreator(ObjectCreator* prototype) {
  if (prototype == nullptr) throw std::invalid_argument("objectdb: null creator prototype");
  // For a new id the map inserts a null pointer here, which is why the old entry is tested before
  // its release.
  ObjectCreator*& slot = Registry()[prototype->getFullID()];
  // Registering the same prototype again must not add a second reference for the one slot.
  if (slot == prototype) return;
  prototype->addReference();
  ObjectCreator* old = slot;
  slot = prototype;
  // Released last, when the slot already points to the new prototype, so the registry holds no
  // pointer to a deleted one.
  if (old != nullptr) old->deleteReference();
}

void registerCreator(uint32_t id, ObjectCreator* prototype) {
  if (prototype == nullptr) throw std::invalid_argument("objectdb: null creator prototype");
  // The id has to be set first, because the other overload takes the map key from the prototype.
  prototype->setID(id);
  registerCreator(prototype);
}

ObjectCreator* getCreatorFromFactory(uint32_t id) {
  const auto& registry = Registry();
  auto found = registry.find(id);
  // Callers get a clone, so the registered prototype is not shared with objects; an unregistered
  // id gives null.
  return found != registry.end() ? found->second->Clone() : nullptr;
}

ObjectCreator* getValidObjectCreator(const Object* object) {
  if (object == nullptr) return nullptr;
  ObjectCreator* creator = object->getObjectCreator();
  if (creator == nullptr || !creator->isValid() || object->isCreatorInvalidated() ||
      object->getCreatorDeletionLevel() != 0) {
    return nullptr;
  }
  return creator;
}

ObjectCreator* getMatchingObjectCreator(const Object* object, uint32_t id, uint32_t mask) {
  ObjectCreator* creator = getValidObjectCreator(object);
  // Only bits in the mask are compared: with mask 0xFF00, id 0x1234 matches a creator with id
  // 0x1299. A mask of 0 accepts whatever valid creator is there.
  if (creator == nullptr || (creator->getID() & mask) != (id & mask)) return nullptr;
  return creator;
}

void setObjectCreator(Object* object, ObjectCreator* creator) {
  if (object != nullptr) object->setObjectCreator(creator);
}

// The target shares the source's creator instead of getting a clone. The invalid flag and deletion
// level come along, but the creator transformation is not copied.
void copyObjectCreator(Object* target, const Object* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  target->setObjectCreator(source->getObjectCreator());
  target->setCreatorInvalidated(source->isCreatorInvalidated());
  target->setCreatorDeletionLevel(source->getCreatorDeletionLevel());
}

// Unlike setObjectCreator, this also resets the invalid flag and deletion level, so marks left
// from an earlier creator do not hide the new one from getValidObjectCreator.
void updateObjectCreator(Object* object, ObjectCreator* creator) {
  if (object == nullptr) return;
  object->setObjectCreator(creator);
  object->setCreatorInvalidated(false);
  object->setCreatorDeletionLevel(0);
}

void deleteObjectCreator(Object* object) {
  if (object != nullptr) object->deleteObjectCreator();
}

void invalidateCreatorOfParents(Object* object) {
  if (object == nullptr) return;
  // Starts at the holding list, so the object's own creator is untouched, and climbs to the
  // outermost list. A list without a valid creator is passed over and does not end the climb.
  for (List* parent = object->getParent(); parent != nullptr; parent = parent->getParent()) {
    ObjectCreator* creator = getValidObjectCreator(parent);
    if (creator != nullptr && creator->InvalidateWhenPartsAreChanged()) {
      creator->invalidate(parent);
    }
  }
}

// Returns the hook that was installed, so that a caller can put it back later.
UndoLevelHook setUndoLevelHook(UndoLevelHook hook) {
  UndoLevelHook previous = std::move(UndoHook());
  UndoHook() = std::move(hook);
  return previous;
}

CreatorChangeHook setCreatorChangeHook(CreatorChangeHook hook) {
  CreatorChangeHook previous = std::move(ChangeHook());
  ChangeHook() = std::move(hook);
  return previous;
}

namespace detail {

// Expects the change to be made already, with the earlier state captured by the caller. Setting a
// slot to the values it had is not reported; matrix entries are compared exactly, without
// tolerance.
void TellCreatorChange(Object& object, const CreatorSlotState& before) {
  const CreatorChangeHook& hook = ChangeHook();
  if (!hook) return;
  const CreatorSlotState after = getCreatorSlot(&object);
  if (after.creator == before.creator && after.invalid == before.invalid &&
      after.deletionLevel == before.deletionLevel && after.v == before.v && after.h == before.h &&
      std::equal(std::begin(after.matrix), std::end(after.matrix), std::begin(before.matrix))) {
    return;
  }
  hook(object, before, after);
}

bool CreatorChangeHookInstalled() { return static_cast<bool>(ChangeHook()); }

}  // namespace detail

CreatorSlotState getCreatorSlot(const Object* object) {
  CreatorSlotState state;
  if (object == nullptr) return state;
  state.creator = object->getObjectCreator();
  state.invalid = object->isCreatorInvalidated();
  state.deletionLevel = object->getCreatorDeletionLevel();
  object->getCreatorTransformation(state.v, state.h, state.matrix);
  return state;
}

void restoreCreatorSlot(Object* object, const CreatorSlotState& state) {
  if (object == nullptr) return;
  // The hook is not told: the caller is the one who recorded the change.
  struct Silence {
    CreatorChangeHook saved = std::move(ChangeHook());
    // Restoring in the destructor brings the hook back even when one of the setters below throws.
    ~Silence() { ChangeHook() = std::move(saved); }
  } silence;
  // A moved-from std::function has an unspecified value, so it is emptied explicitly to be sure
  // that nothing is called.
  ChangeHook() = nullptr;
  if (state.creator == nullptr) {
    object->deleteObjectCreator();
  } else {
    object->setObjectCreator(state.creator);
  }
  // Written after the creator is attached or removed, so the recorded values are the ones that
  // stand at the end.
  object->setCreatorInvalidated(state.invalid);
  object->setCreatorDeletionLevel(state.deletionLevel);
  object->setCreatorTransformation(state.v, state.h, state.matrix[0], state.matrix[1],
                                   state.matrix[2], state.matrix[3]);
}

void getCreatorTransformation(const Object* object, int& v, int& h, double matrix[4]) {
  if (object == nullptr) {
    // A null object yields the identity: no offset and the matrix 1, 0, 0, 1.
    v = h = 0;
    matrix[0] = 1.0;
    matrix[1] = 0.0;
    matrix[2] = 0.0;
    matrix[3] = 1.0;
    return;
  }
  object->getCreatorTransformation(v, h, matrix);
}

void setCreatorTransformation(Object* object, int v, int h, double a, double b, double c,
                              double d) {
  if (object != nullptr) object->setCreatorTransformation(v, h, a, b, c, d);
}

}  // namespace QorDB
