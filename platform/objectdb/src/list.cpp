#include <objectdb/list.h>

#include <objectdb/flags.h>
#include <platform/objectdb/src/list_stack_p.h>
#include <platform/objectdb/src/object_access_p.h>
#include <platform/objectdb/src/references_p.h>
#include <platform/objectdb/src/walk_cursor_p.h>

#include <vector>

namespace QorDB {

namespace {

uint16_t gDefaultGroupPaint = 0;

}  // namespace

List::List() : Object(ObjectClass::kList, kPropContainer | kPropList) {}

List::List(ObjectClass objectClass, uint32_t properties)
    : Object(objectClass, properties | kPropContainer | kPropList) {}

List::List(const List& other) : Object(other) {}

List::~List() {
  // Out of the holding list first, so that walks over it are told before
  // any member disappears.
  if (getParent() != nullptr) {
    ObjectAccess::Unlink(*this);
  } else {
    detail::NotifyDetachedListDeletion(this);
  }
  if (mStackReferences > 0) detail::RemoveListFromStacks(this);

  // Delete the members without recursion: lists found among them give up
  // their own members to the work list before they are deleted, so each
  // destructor below sees an empty list. Members are detached by hand (no
  // walk can be inside a list that is being deleted).
  std::vector<Object*> work;
  for (Object* member = mHeader; member != nullptr; member = member->getNext()) {
    work.push_back(member);
  }
  mHeader = mTail = nullptr;
  mCount = 0;
  while (!work.empty()) {
    Object* object = work.back();
    work.pop_back();
    if (detail::KeepIfReferenced(object)) {
      // Kept whole, with its members, for those who hold references on it.
      ObjectAccess::DetachForDeletion(*object);
      continue;
    }
    if (object->isList()) {
      List& list = static_cast<List&>(*object);
      for (Object* member = list.mHeader; member != nullptr; member = member->getNext()) {
        work.push_back(member);
      }
      list.mHeader = list.mTail = nullptr;
      list.mCount = 0;
    }
    ObjectAccess::DetachForDeletion(*object);
    delete object;
  }
}

std::unique_ptr<Object> List::clone() const { return std::unique_ptr<Object>(new List(*this)); }

Sequence::Sequence(uint32_t properties) : List(ObjectClass::kSequence, properties) {}

Sequence::Sequence(ObjectClass objectClass, uint32_t properties) : List(objectClass, properties) {}

std::unique_ptr<Object> Sequence::clone() const {
  return std::unique_ptr<Object>(new Sequence(*this));
}

Layer::Layer() : Sequence(ObjectClass::kLayer, kPropLayer) {}

std::unique_ptr<Object> Layer::clone() const { return std::unique_ptr<Object>(new Layer(*this)); }

void spadel(SpatialTree* tree) { delete tree; }

SpatialTree* spanew() { return new SpatialTree(); }

Sequence* gronew() {
  auto* group = new Sequence(kPropGroup);
  group->setPaint(gDefaultGroupPaint);
  return group;
}

Sequence* comnew() { return new Sequence(kPropCompound); }

Sequence* topnew() { return new Sequence(kPropTop); }

Sequence* tipnew() { return new Sequence(kPropTip); }

Sequence* mulnew(uint32_t flags) {
  flags &= ~kPropRoot;
  if ((flags & kPropLayer) != 0) {
    auto* layer = new Layer();
    layer->setProperties(flags, true);
    return layer;
  }
  return new Sequence(flags);
}

Layer* laynew() { return new Layer(); }

void setdefgropai(uint16_t paint) { gDefaultGroupPaint = paint; }

uint16_t getdefgropai() { return gDefaultGroupPaint; }

}  // namespace QorDB
