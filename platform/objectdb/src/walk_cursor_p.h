// Walk cursors: the position of a running walk (ListScan, queryseq, visitor
// walk) as a stack of frames, one per list being walked, each holding the
// next member to look at. Every cursor is registered while it exists, so
// that taking an object out of its list can move the cursors off it.
#pragma once

#include <objectdb/objectdb_fwd.h>

#include <vector>

namespace QorDB::detail {

struct WalkFrame {
  List* list;       // the list being walked
  Object* pending;  // its next member to look at, null at its end
};

class WalkCursor {
 public:
  WalkCursor();
  WalkCursor(const WalkCursor& other);
  WalkCursor& operator=(const WalkCursor& other);
  virtual ~WalkCursor();

  // frames[0] is the list the walk started on; deeper frames are lists
  // entered below it, in order.
  std::vector<WalkFrame> mFrames;

 private:
  friend void NotifyUnlink(Object* object, Object* nextSibling);
  void Register();
  void Unregister();

  WalkCursor* mPrevActive = nullptr;
  WalkCursor* mNextActive = nullptr;
};

extern WalkCursor* gFirstActiveCursor;

// Other running walks that want to hear of objects leaving their lists (the
// spatial queries). Registered for their whole life, like WalkCursor.
class UnlinkListener {
 public:
  UnlinkListener();
  UnlinkListener(const UnlinkListener& other);
  UnlinkListener& operator=(const UnlinkListener& other);
  virtual ~UnlinkListener();

  // The object is about to be taken out of its list, or, for a detached
  // list, about to be deleted with its members. Must not change any list.
  virtual void OnUnlink(Object* object) = 0;

 private:
  friend void NotifyUnlinkListeners(Object* object);
  UnlinkListener* mPrevActive = nullptr;
  UnlinkListener* mNextActive = nullptr;
};

extern UnlinkListener* gFirstListener;

// Called before `object` is taken out of its list (nextSibling is its next
// member at that moment). A frame walking the object itself (below the start
// frame) is dropped with every deeper frame; a frame whose pending member is
// the object moves on to nextSibling.
void NotifyUnlink(Object* object, Object* nextSibling);
void NotifyUnlinkListeners(Object* object);

inline void NotifyUnlinkIfWalking(Object* object, Object* nextSibling) {
  if (gFirstActiveCursor != nullptr) NotifyUnlink(object, nextSibling);
  if (gFirstListener != nullptr) NotifyUnlinkListeners(object);
}

// Called when a detached list is about to be deleted with its members.
inline void NotifyDetachedListDeletion(Object* list) {
  if (gFirstListener != nullptr) NotifyUnlinkListeners(list);
}

}  // namespace QorDB::detail
