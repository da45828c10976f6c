/*
 * Implements the base object: its links into a list, its cached bounding box, its creator data and
 * its named properties. Linking, unlinking and geometry changes mark the boxes of the lists above
 * as out of date, and the next box query recomputes them on demand. Creator data and named
 * properties are allocated when first needed, with process-wide counts kept beside them.
 * Structural changes also advance a generation number, and changes to the creator slot are
 * reported to a hook if one is installed.
 */
#include <objectdb/object.h>

#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <platform/objectdb/src/object_access_p.h>
#include <platform/objectdb/src/references_p.h>
#include <platform/objectdb/src/replacements_p.h>
#include <platform/objectdb/src/walk_cursor_p.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace QorDB {

// Allocated on demand. A slot may exist with a null creator, for instance when just a
// transformation was set. A non-null creator accounts for one reference held by this object.
struct Object::CreatorSlot {
  ObjectCreator* creator = nullptr;
  int v = 0;
  int h = 0;
  double matrix[4] = {1.0, 0.0, 0.0, 1.0};
  int creatorDeletionLevel = 0;
  bool invalid = false;  // the creator was invalidated for this object
};

namespace {

// Advanced by linking, unlinking and destruction. Deleting a linked object advances it twice, so
// compare values for equality and do not read the difference as a number of changes.
uint64_t gStructureGeneration = 0;
// The objects whose creator slot holds a creator.
std::atomic<long> gObjectsWithCreator{0};
// The objects that were given a set of named properties (empty or not).
std::atomic<long> gObjectsWithNamedProperties{0};

const NamedProperties& EmptyNamedProperties() {
  static const NamedProperties kEmpty;
  return kEmpty;
}

// Tells the creator-change hook, when one is installed, what the change made
// in its lifetime did to the object's creator slot.
class CreatorChangeWatch {
 public:
  explicit CreatorChangeWatch(Object& object)
      : mObject(object), mWatching(detail::CreatorChangeHookInstalled()) {
    // Whether to report is fixed here, so a hook installed during the change is not called with an
    // empty before state.
    if (mWatching) mBefore = getCreatorSlot(&object);
  }
  ~CreatorChangeWatch() {
    if (mWatching) detail::TellCreatorChange(mObject, mBefore);
  }
  CreatorChangeWatch(const CreatorChangeWatch&) = delete;
  CreatorChangeWatch& operator=(const CreatorChangeWatch&) = delete;

 private:
  Object& mObject;
  bool mWatching;
  CreatorSlotState mBefore;
};

}  // namespace

Object::Object(ObjectClass objectClass, uint32_t properties)
    : Tagged(properties), mClass(objectClass) {
  // Leaves start with an up-to-date empty box; lists compute theirs on demand.
  mBoxState = objectClass >= ObjectClass::kList ? 0 : ObjectAccess::kBoxValid;
}

// The copy is not linked into the other's list. A copied list starts without a valid box, because
// its members are not copied with it.
Object::Object(const Object& other)
    : Tagged(other),
      mPaint(other.mPaint),
      mClass(other.mClass),
      mBoxState(other.mClass >= ObjectClass::kList ? 0 : other.mBoxState),
      mBox(other.mBox),
      mCreationLevel(other.mCreationLevel),
      mDeletionLevel(other.mDeletionLevel),
      mSequence(other.mSequence) {
  if (other.mCreator) {
    mCreator = std::make_unique<CreatorSlot>(*other.mCreator);
    if (mCreator->creator != nullptr) {
      // The slot copy duplicated the bare pointer, so the copy needs a reference of its own.
      mCreator->creator->addReference();
      gObjectsWithCreator.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (other.mNamedProperties) {
    mNamedProperties = std::make_unique<NamedProperties>(*other.mNamedProperties);
    gObjectsWithNamedProperties.fetch_add(1, std::memory_order_relaxed);
  }
}

Object::~Object() {
  ++gStructureGeneration;
  // Lists have already left their parent in ~List, so this serves the other objects.
  if (mParent != nullptr) ObjectAccess::Unlink(*this);
  detail::ForgetDeletedObjectIfMentioned(this);
  detail::ForgetReferences(this);
  if (mCreator && mCreator->creator != nullptr) {
    ObjectCreator* creator = mCreator->creator;
    // Cleared before the release, so that creator code run by it does not find the creator here
    // any more.
    mCreator->creator = nullptr;
    gObjectsWithCreator.fetch_sub(1, std::memory_order_relaxed);
    creator->deleteReference();
  }
  if (mNamedProperties) gObjectsWithNamedProperties.fetch_sub(1, std::memory_order_relaxed);
}

// Relaxed order is enough for a bare count, but reading it says nothing about other data being
// visible.
long countObjectsWithCreator() { return gObjectsWithCreator.load(std::memory_order_relaxed); }

long Object::countWithNamedProperties() {
  return gObjectsWithNamedProperties.load(std::memory_order_relaxed);
}

List* Object::asList() { return isList() ? static_cast<List*>(this) : nullptr; }
const List* Object::asList() const { return isList() ? static_cast<const List*>(this) : nullptr; }
Sequence* Object::asSequence() { return isSequence() ? static_cast<Sequence*>(this) : nullptr; }
Layer* Object::asLayer() { return isLayer() ? static_cast<Layer*>(this) : nullptr; }
SpatialTree* Object::asSpatialTree() {
  return isSpatialTree() ? static_cast<SpatialTree*>(this) : nullptr;
}
Path* Object::asPath() { return isPath() ? static_cast<Path*>(this) : nullptr; }
const Path* Object::asPath() const { return isPath() ? static_cast<const Path*>(this) : nullptr; }
Text* Object::asText() { return isText() ? static_cast<Text*>(this) : nullptr; }
const Text* Object::asText() const { return isText() ? static_cast<const Text*>(this) : nullptr; }

// Null for an object in no list; a list that has no parent does not count as its own top.
List* Object::getTopList() const {
  List* top = mParent;
  while (top != nullptr && ObjectAccess::Parent(*top) != nullptr) top = ObjectAccess::Parent(*top);
  return top;
}

bool Object::ParentHasProperties(uint32_t mask, bool any) const {
  return mParent != nullptr && mParent->hasProperties(mask, any);
}

// Leaves the object alive and outside any list, so the caller has to see to its deletion.
void Object::extract() {
  if (mParent != nullptr) ObjectAccess::Unlink(*this);
}

void Object::setPaint(uint16_t paint, bool propagate) {
  mPaint = paint;
  if (!propagate || !isList()) return;
  // Iterative, so that deep nesting cannot exhaust the call stack.
  std::vector<const List*> pending{static_cast<const List*>(this)};
  while (!pending.empty()) {
    const List* list = pending.back();
    pending.pop_back();
    for (Object* member = list->getHeader(); member != nullptr; member = member->mNext) {
      member->mPaint = paint;
      if (member->isList()) pending.push_back(static_cast<const List*>(member));
    }
  }
}

QorSys::tn_rectangle<int> Object::getBoundingBox() const {
  if ((mBoxState & ObjectAccess::kBoxValid) == 0) {
    // The cast holds because only lists can have an out-of-date box; leaves start valid and
    // SetOwnBox keeps them so.
    ObjectAccess::ComputeListBox(static_cast<const List&>(*this));
  }
  if ((mBoxState & ObjectAccess::kBoxPresent) == 0) return {};
  return mBox;
}

bool Object::hasBoundingBox() const {
  if ((mBoxState & ObjectAccess::kBoxValid) == 0) {
    ObjectAccess::ComputeListBox(static_cast<const List&>(*this));
  }
  return (mBoxState & ObjectAccess::kBoxPresent) != 0;
}

int Object::getCreatorDeletionLevel() const {
  return mCreator ? mCreator->creatorDeletionLevel : 0;
}

void Object::setCreatorDeletionLevel(int level) {
  if (!mCreator) {
    // Zero is what a missing slot reports anyway, so none is made for it.
    if (level == 0) return;
    mCreator = std::make_unique<CreatorSlot>();
  }
  if (mCreator->creatorDeletionLevel == level) return;
  const CreatorChangeWatch watch(*this);
  mCreator->creatorDeletionLevel = level;
}

// Even a mere read through this overload allocates a set and raises the count; the const overload
// returns a shared empty set instead.
NamedProperties& Object::namedProperties() {
  if (!mNamedProperties) {
    mNamedProperties = std::make_unique<NamedProperties>();
    gObjectsWithNamedProperties.fetch_add(1, std::memory_order_relaxed);
  }
  return *mNamedProperties;
}

const NamedProperties& Object::namedProperties() const {
  return mNamedProperties ? *mNamedProperties : EmptyNamedProperties();
}

bool Object::hasNamedProperties() const { return mNamedProperties && !mNamedProperties->empty(); }

ObjectCreator* Object::getObjectCreator() const { return mCreator ? mCreator->creator : nullptr; }

void Object::setObjectCreator(ObjectCreator* creator) {
  if (!mCreator) {
    if (creator == nullptr) return;
    mCreator = std::make_unique<CreatorSlot>();
  }
  ObjectCreator* old = mCreator->creator;
  // Setting the same creator again changes nothing, so an invalidated mark stays.
  if (old == creator) return;
  {
    // Told while the old creator still holds this object's reference.
    const CreatorChangeWatch watch(*this);
    // Take the new reference before dropping the old one: the two may share
    // state through which the old release would free the new creator.
    if (creator != nullptr) creator->addReference();
    mCreator->creator = creator;
    mCreator->invalid = false;
    // The count follows changes to and from null: null to A adds one, A to null takes one off, and
    // A to B leaves it alone.
    if (old == nullptr) gObjectsWithCreator.fetch_add(1, std::memory_order_relaxed);
    if (creator == nullptr) gObjectsWithCreator.fetch_sub(1, std::memory_order_relaxed);
  }
  // Comes last, when the slot is consistent and the hook has been told, because the release may
  // destroy the old creator.
  if (old != nullptr) old->deleteReference();
}

// Drops the whole slot, including transformation, deletion level and invalidated mark, whereas
// setObjectCreator with null keeps the transformation and level.
void Object::deleteObjectCreator() {
  if (!mCreator) return;
  std::unique_ptr<CreatorSlot> slot;
  {
    const CreatorChangeWatch watch(*this);
    // Reset the slot before releasing: the release may run creator code
    // that looks at this object.
    slot = std::move(mCreator);
  }
  if (slot->creator != nullptr) {
    gObjectsWithCreator.fetch_sub(1, std::memory_order_relaxed);
    slot->creator->deleteReference();
  }
}

bool Object::isCreatorInvalidated() const { return mCreator && mCreator->invalid; }

void Object::setCreatorInvalidated(bool invalid) {
  if (!mCreator) {
    if (!invalid) return;
    mCreator = std::make_unique<CreatorSlot>();
  }
  if (mCreator->invalid == invalid) return;
  const CreatorChangeWatch watch(*this);
  mCreator->invalid = invalid;
}

// Without a slot this yields zero offsets and the identity matrix. The caller's array needs room
// for four values.
void Object::getCreatorTransformation(int& v, int& h, double matrix[4]) const {
  static const CreatorSlot kIdentity;
  const CreatorSlot& slot = mCreator ? *mCreator : kIdentity;
  v = slot.v;
  h = slot.h;
  std::copy(std::begin(slot.matrix), std::end(slot.matrix), matrix);
}

void Object::setCreatorTransformation(int v, int h, double a, double b, double c, double d) {
  if (!mCreator) mCreator = std::make_unique<CreatorSlot>();
  // Unlike the other setters this does not compare first, so the hook is told even when the values
  // stay the same.
  const CreatorChangeWatch watch(*this);
  mCreator->v = v;
  mCreator->h = h;
  mCreator->matrix[0] = a;
  mCreator->matrix[1] = b;
  mCreator->matrix[2] = c;
  mCreator->matrix[3] = d;
}

// Starts at the parent, because the object's own box is not in doubt.
void Object::GeometryChanged() { ObjectAccess::InvalidateFrom(mParent); }

void Object::SetOwnBox(const QorSys::tn_rectangle<int>& box, bool hasBox) {
  mBox = hasBox ? box : QorSys::tn_rectangle<int>{};
  // Valid without present means known to have no box, so such an object adds nothing to its list's
  // box.
  mBoxState = ObjectAccess::kBoxValid | (hasBox ? ObjectAccess::kBoxPresent : 0);
  GeometryChanged();
}

void setObjectCreationLevel(Object* object, int level) {
  if (object != nullptr) object->setCreationLevel(level);
}

void setObjectDeletionLevel(Object* object, int level) {
  if (object != nullptr) object->setDeletionLevel(level);
}

uint64_t structureGeneration() { return gStructureGeneration; }

void patseqset(Object* object, int number) {
  if (object != nullptr) object->setSequenceNumber(number);
}

int patseqget(const Object* object) { return object != nullptr ? object->getSequenceNumber() : 0; }

QorSys::tn_rectangle<int> objrec(const Object* object) {
  return object != nullptr ? object->getBoundingBox() : QorSys::tn_rectangle<int>{};
}

bool objrec(const Object* object, int& top, int& bottom, int& left, int& right) {
  const bool present = object != nullptr && object->hasBoundingBox();
  // Without a box the four outputs still get the values of a default rectangle, so they are never
  // left unset.
  const QorSys::tn_rectangle<int> box =
      present ? object->getBoundingBox() : QorSys::tn_rectangle<int>{};
  top = box.top;
  bottom = box.bottom;
  left = box.left;
  right = box.right;
  return present;
}

void propagatePaint(Object* object) {
  if (object != nullptr) object->propagatePaint();
}

// ---- Links and box caches ---------------------------------------------------

void ObjectAccess::LinkAfter(List& list, Object* anchor, Object& object) {
  // The object must not be in a list here: its old links are overwritten without repairing its
  // neighbours.
  ++gStructureGeneration;
  object.mParent = &list;
  object.mPrevious = anchor;
  // A null anchor inserts at the head: C put into A, B gives C, A, B. With anchor B, mNext is null
  // and C becomes the tail.
  object.mNext = anchor != nullptr ? anchor->mNext : list.mHeader;
  if (object.mNext != nullptr) {
    object.mNext->mPrevious = &object;
  } else {
    list.mTail = &object;
  }
  if (anchor != nullptr) {
    anchor->mNext = &object;
  } else {
    list.mHeader = &object;
  }
  ++list.mCount;
  InvalidateFrom(&list);
}

void ObjectAccess::Unlink(Object& object) {
  ++gStructureGeneration;
  // The object must be in a list, as the parent is used without a test.
  List* list = object.mParent;
  // Told while the links are intact, since the successor is handed over with the object.
  detail::NotifyUnlinkIfWalking(&object, object.mNext);
  if (object.mPrevious != nullptr) {
    object.mPrevious->mNext = object.mNext;
  } else {
    list->mHeader = object.mNext;
  }
  if (object.mNext != nullptr) {
    object.mNext->mPrevious = object.mPrevious;
  } else {
    list->mTail = object.mPrevious;
  }
  --list->mCount;
  object.mParent = nullptr;
  object.mPrevious = nullptr;
  object.mNext = nullptr;
  InvalidateFrom(list);
}

void ObjectAccess::InvalidateFrom(List* list) {
  // Invariant: a list whose box is out of date has only out-of-date lists
  // above it, and a spatial tree whose box is out of date has its index
  // marked dirty. So the walk may stop at the first out-of-date list.
  for (List* current = list; current != nullptr; current = current->mParent) {
    if ((current->mBoxState & kBoxValid) == 0) break;
    // Leaves kBoxPresent as it was, so that bit means nothing until kBoxValid has been checked.
    current->mBoxState = static_cast<uint8_t>(current->mBoxState & ~kBoxValid);
    if (current->mClass == ObjectClass::kSpatialTree) {
      static_cast<SpatialTree*>(current)->mIndexDirty = true;
    }
  }
}

void ObjectAccess::ComputeListBox(const List& root) {
  struct Frame {
    const List* list;
    const Object* member;  // next member to merge
    bool present;
    QorSys::tn_rectangle<int> box;
  };
  auto merge = [](Frame& frame, const Object& object) {
    // Members without a box must not take part, or their default rectangle would stretch the
    // result.
    if ((object.mBoxState & kBoxPresent) == 0) return;
    const QorSys::tn_rectangle<int>& box = object.mBox;
    // The first box is taken whole. Later ones widen it: top 10, bottom 20 merged with top 5,
    // bottom 12 gives top 5, bottom 20.
    if (!frame.present) {
      frame.box = box;
      frame.present = true;
      return;
    }
    frame.box.top = std::min(frame.box.top, box.top);
    frame.box.left = std::min(frame.box.left, box.left);
    frame.box.bottom = std::max(frame.box.bottom, box.bottom);
    frame.box.right = std::max(frame.box.right, box.right);
  };

  // Post-order walk with an explicit stack: deep nesting cannot exhaust the
  // call stack, and only out-of-date lists are entered.
  std::vector<Frame> stack;
  stack.push_back({&root, root.mHeader, false, {}});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Object* member = frame.member;
    if (member == nullptr) {
      const List& done = *frame.list;
      done.mBox = frame.present ? frame.box : QorSys::tn_rectangle<int>{};
      // An empty list, or one whose members have no boxes, becomes valid but not present, so it is
      // not computed again at the next query.
      done.mBoxState = static_cast<uint8_t>(kBoxValid | (frame.present ? kBoxPresent : 0));
      stack.pop_back();
      // The parent frame has already moved past this list, so its box has to be merged now.
      if (!stack.empty()) merge(stack.back(), done);
      continue;
    }
    // Advanced before the push below, which may move the frames and leave this reference dangling.
    frame.member = member->mNext;
    if ((member->mBoxState & kBoxValid) == 0) {
      const List& sub = static_cast<const List&>(*member);
      stack.push_back({&sub, sub.mHeader, false, {}});
      continue;
    }
    merge(frame, *member);
  }
}

}  // namespace QorDB
