/*
 * Walks an object and everything below it in list order, calling a visitor before and after each
 * accepted object. AcceptVisitor starts Walk, which filters with Accepts, picks the callback
 * through KindOf, and keeps its place in a registered cursor so that callbacks may unlink objects
 * met below the start. Callbacks for special kinds fall back to more general ones until they reach
 * VisitObject or VisitList. VisitorSetFlags builds on this to change flags over a whole subtree.
 */
#include <objectdb/visitor.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <platform/objectdb/src/walk_cursor_p.h>

#include <vector>

namespace QorDB {

ObjectVisitor::ObjectVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask,
                             uint32_t groupWanted)
    : mObjMask(objMask), mObjWanted(objWanted), mGroupMask(groupMask), mGroupWanted(groupWanted) {}

ObjectVisitor::~ObjectVisitor() = default;

bool ObjectVisitor::VisitObject(Object*) { return true; }
void ObjectVisitor::EndVisitObject(Object*) {}
bool ObjectVisitor::VisitList(List*) { return true; }
void ObjectVisitor::EndVisitList(List*) {}
// The defaults from here on forward to a more general callback, so a visitor overriding only
// VisitObject and VisitList, with their End partners, still sees every kind. Tip and top sequences
// take two steps, through VisitTup to VisitList.
bool ObjectVisitor::VisitCompound(Sequence* compound) { return VisitList(compound); }
void ObjectVisitor::EndVisitCompound(Sequence* compound) { EndVisitList(compound); }
bool ObjectVisitor::VisitGroup(Sequence* group) { return VisitList(group); }
void ObjectVisitor::EndVisitGroup(Sequence* group) { EndVisitList(group); }
bool ObjectVisitor::VisitLayer(Layer* layer) { return VisitList(layer); }
void ObjectVisitor::EndVisitLayer(Layer* layer) { EndVisitList(layer); }
bool ObjectVisitor::VisitSpa(SpatialTree* tree) { return VisitList(tree); }
void ObjectVisitor::EndVisitSpa(SpatialTree* tree) { EndVisitList(tree); }
bool ObjectVisitor::VisitPath(Path* path) { return VisitObject(path); }
void ObjectVisitor::EndVisitPath(Path* path) { EndVisitObject(path); }
bool ObjectVisitor::VisitText(Text* text) { return VisitObject(text); }
void ObjectVisitor::EndVisitText(Text* text) { EndVisitObject(text); }
bool ObjectVisitor::VisitTip(Sequence* sequence) { return VisitTup(sequence); }
void ObjectVisitor::EndVisitTip(Sequence* sequence) { EndVisitTup(sequence); }
bool ObjectVisitor::VisitTop(Sequence* sequence) { return VisitTup(sequence); }
void ObjectVisitor::EndVisitTop(Sequence* sequence) { EndVisitTup(sequence); }
bool ObjectVisitor::VisitTup(Sequence* sequence) { return VisitList(sequence); }
void ObjectVisitor::EndVisitTup(Sequence* sequence) { EndVisitList(sequence); }
// Null means there are no outlines to walk. Walk does not delete what an override returns, so its
// ownership stays with the visitor's side.
Object* ObjectVisitor::VectorizeText(Text*) { return nullptr; }

// Lists are tested against the group pair, all else against the object pair. With mask 6 and
// wanted 2, properties 3 pass (3 & 6 is 2) and 7 fail (7 & 6 is 6). A wanted bit outside its mask
// can never match.
bool ObjectVisitor::Accepts(const Object* object) const {
  const uint32_t properties = object->getProperties();
  return object->isList() ? (properties & mGroupMask) == mGroupWanted
                          : (properties & mObjMask) == mObjWanted;
}

namespace {

enum class Kind : uint8_t {
  kObject,
  kPath,
  kText,
  kList,
  kCompound,
  kGroup,
  kLayer,
  kSpa,
  kTip,
  kTop
};

// For a sequence the order of the tests decides: one flagged both compound and group counts as
// compound, and one with none of the four flags is visited as a plain list.
Kind KindOf(const Object* object) {
  switch (object->getObjectClass()) {
    case ObjectClass::kPath:
      return Kind::kPath;
    case ObjectClass::kText:
      return Kind::kText;
    case ObjectClass::kLayer:
      return Kind::kLayer;
    case ObjectClass::kSpatialTree:
      return Kind::kSpa;
    case ObjectClass::kList:
      return Kind::kList;
    case ObjectClass::kSequence: {
      const uint32_t properties = object->getProperties();
      if ((properties & kPropTip) != 0) return Kind::kTip;
      if ((properties & kPropTop) != 0) return Kind::kTop;
      if ((properties & kPropCompound) != 0) return Kind::kCompound;
      if ((properties & kPropGroup) != 0) return Kind::kGroup;
      return Kind::kList;
    }
    case ObjectClass::kLeaf:
      break;
  }
  return Kind::kObject;
}

// The casts are unchecked and rely on kind coming from KindOf for this same object. Walk passes
// the stored kind to End too, so both calls match even if the visitor changes the flags in
// between.
bool Visit(ObjectVisitor& visitor, Kind kind, Object* object) {
  switch (kind) {
    case Kind::kObject:
      return visitor.VisitObject(object);
    case Kind::kPath:
      return visitor.VisitPath(static_cast<Path*>(object));
    case Kind::kText:
      return visitor.VisitText(static_cast<Text*>(object));
    case Kind::kList:
      return visitor.VisitList(static_cast<List*>(object));
    case Kind::kCompound:
      return visitor.VisitCompound(static_cast<Sequence*>(object));
    case Kind::kGroup:
      return visitor.VisitGroup(static_cast<Sequence*>(object));
    case Kind::kLayer:
      return visitor.VisitLayer(static_cast<Layer*>(object));
    case Kind::kSpa:
      return visitor.VisitSpa(static_cast<SpatialTree*>(object));
    case Kind::kTip:
      return visitor.VisitTip(static_cast<Sequence*>(object));
    case Kind::kTop:
      return visitor.VisitTop(static_cast<Sequence*>(object));
  }
  return false;
}

void End(ObjectVisitor& visitor, Kind kind, Object* object) {
  switch (kind) {
    case Kind::kObject:
      return visitor.EndVisitObject(object);
    case Kind::kPath:
      return visitor.EndVisitPath(static_cast<Path*>(object));
    case Kind::kText:
      return visitor.EndVisitText(static_cast<Text*>(object));
    case Kind::kList:
      return visitor.EndVisitList(static_cast<List*>(object));
    case Kind::kCompound:
      return visitor.EndVisitCompound(static_cast<Sequence*>(object));
    case Kind::kGroup:
      return visitor.EndVisitGroup(static_cast<Sequence*>(object));
    case Kind::kLayer:
      return visitor.EndVisitLayer(static_cast<Layer*>(object));
    case Kind::kSpa:
      return visitor.EndVisitSpa(static_cast<SpatialTree*>(object));
    case Kind::kTip:
      return visitor.EndVisitTip(static_cast<Sequence*>(object));
    case Kind::kTop:
      return visitor.EndVisitTop(static_cast<Sequence*>(object));
  }
}

// Depth first with an explicit stack (the nesting depth of artwork is not
// bounded). The cursor is registered, so objects that the visitor takes out
// of their lists move the walk along instead of leaving it dangling.
//
// While an object is being visited, a frame above the current ones watches
// it: its pending member is the object itself. When the visitor takes the
// object out (or deletes it), the cursor drops or moves that frame, and the
// walk knows not to touch the object again.
void Walk(ObjectVisitor& visitor, Object* start) {
  // A refused start ends the walk at once: no callback runs, even for members that would pass.
  if (!visitor.Accepts(start)) return;
  const Kind startKind = KindOf(start);
  const bool enterStart = Visit(visitor, startKind, start);
  if (visitor.IsStopped()) return;
  if (!start->isList()) {
    if (enterStart && startKind == Kind::kText) {
      Object* outlines = visitor.VectorizeText(static_cast<Text*>(start));
      if (visitor.IsStopped()) return;
      if (outlines != nullptr) {
        Walk(visitor, outlines);
        if (visitor.IsStopped()) return;
      }
    }
    End(visitor, startKind, start);
    return;
  }
  if (!enterStart) {
    // Refusing to enter skips the members only; the list still gets its End call.
    End(visitor, startKind, start);
    return;
  }

  detail::WalkCursor cursor;
  std::vector<detail::WalkFrame>& frames = cursor.mFrames;
  std::vector<Kind> kinds;  // the kind each open list was visited as
  List* startList = start->asList();
  // The header is read after the start was visited, so members added or removed by that callback
  // are taken into account. No kind is pushed here; the resize at the top of the loop fills in
  // startKind.
  frames.push_back({startList, startList->getHeader()});
  while (!frames.empty()) {
    // Frames dropped by the cursor belong to lists the visitor took out;
    // they get no End call.
    kinds.resize(frames.size(), startKind);
    // This reference is good only until frames grows or shrinks; after the push below, code must
    // go through frames[depth].
    detail::WalkFrame& frame = frames.back();
    Object* object = frame.pending;
    if (object == nullptr) {
      List* done = frame.list;
      const Kind kind = kinds.back();
      // Popped before End, so the callback may unlink or delete the finished list: its parent's
      // frame has already moved past it.
      frames.pop_back();
      kinds.pop_back();
      End(visitor, kind, done);
      if (visitor.IsStopped()) return;
      continue;
    }
    Object* const next = object->getNext();
    // The parent moves on before the visit, so unlinking object cannot lose the place. If next
    // itself is taken out, the cursor moves this frame further. An object inserted directly after
    // the current one is not visited.
    frame.pending = next;
    // The members of a list lie anywhere in memory: the next one is fetched
    // while this one is visited, instead of when the walk reaches it.
    if (next != nullptr) __builtin_prefetch(next);
    // A refused list hides its whole subtree, and neither Visit nor End is called for it.
    if (!visitor.Accepts(object)) continue;

    const Kind kind = KindOf(object);
    List* list = object->asList();
    const std::size_t depth = frames.size();
    // The watching frame. For a leaf, list is null and only the pending member identifies it.
    frames.push_back({list, object});
    kinds.push_back(kind);
    // Both tests are needed. With depth 1, unlinking a visited list cuts frames back to size 1, so
    // the size test fails; unlinking a leaf leaves size 2 but changes pending to its sibling or
    // null.
    auto stillThere = [&frames, depth, object] {
      return frames.size() > depth && frames[depth].pending == object;
    };
    // Removes the watching frame if the cursor has not done so. The extra entry in kinds is
    // trimmed at the top of the loop.
    auto forget = [&frames, depth] {
      if (frames.size() > depth) frames.resize(depth);
    };

    const bool enter = Visit(visitor, kind, object);
    if (visitor.IsStopped()) return;
    if (!stillThere()) {
      forget();
      continue;
    }
    if (list != nullptr && enter) {
      // The watching frame becomes the walking frame of this list. Its header is read only now,
      // after the visit, so changes the callback made to the members count.
      frames[depth].pending = list->getHeader();
      continue;
    }
    if (list == nullptr && enter && kind == Kind::kText) {
      Object* outlines = visitor.VectorizeText(static_cast<Text*>(object));
      if (visitor.IsStopped()) return;
      if (outlines != nullptr) {
        // Outlines are walked between the text's Visit and End calls, by a nested walk with its
        // own cursor.
        Walk(visitor, outlines);
        if (visitor.IsStopped()) return;
      }
      // Checked again because VectorizeText or the nested walk may have unlinked the text, which
      // then gets no End call.
      if (!stillThere()) {
        forget();
        continue;
      }
    }
    // Dropped before End, so the callback may delete the object, and the loop does not come across
    // its frame again.
    forget();
    End(visitor, kind, object);
    if (visitor.IsStopped()) return;
  }
}

}  // namespace

void AcceptVisitor(ObjectVisitor& visitor, Object* object) {
  // A visitor already stopped makes no further calls until its stop state is lifted.
  if (object == nullptr || visitor.IsStopped()) return;
  Walk(visitor, object);
}

void AcceptVisitor(ObjectVisitor* visitor, Object* object) {
  if (visitor != nullptr) AcceptVisitor(*visitor, object);
}

// ---- VisitorSetFlags --------------------------------------------------------

VisitorSetFlags::VisitorSetFlags(uint32_t setBits, uint32_t clearBits, uint32_t mask,
                                 uint32_t wanted, bool includeStart)
    : ObjectVisitor(mask, wanted, mask, wanted),
      mSetBits(setBits),
      mClearBits(clearBits),
      mIncludeStart(includeStart) {}

// Returning true even for a start left unchanged keeps the walk going into its members.
bool VisitorSetFlags::VisitObject(Object* object) {
  Apply(object);
  return true;
}

void VisitorSetFlags::EndVisitObject(Object* object) { End(object); }

bool VisitorSetFlags::VisitList(List* list) {
  Apply(list);
  return true;
}

void VisitorSetFlags::EndVisitList(List* list) { End(list); }

void VisitorSetFlags::Apply(Object* object) {
  if (mStart == nullptr) {
    // The first object of a walk is the one the visitor was accepted on.
    mStart = object;
    // Only the start is skipped; later objects find mStart set and get their flags changed.
    if (!mIncludeStart) return;
  }
  flaset(object, mSetBits, mClearBits);
}

void VisitorSetFlags::End(Object* object) {
  // The start's End call comes last, and clearing mStart there lets the same visitor be used for
  // another walk.
  if (object == mStart) mStart = nullptr;
}

}  // namespace QorDB
