#include <platform/objectdb/src/walk_cursor_p.h>

#include <objectdb/list.h>

namespace QorDB::detail {

// The running walks, newest first. The library is used from one thread at a
// time (like the rest of the object database), so a plain list suffices.
WalkCursor* gFirstActiveCursor = nullptr;

WalkCursor::WalkCursor() { Register(); }

WalkCursor::WalkCursor(const WalkCursor& other) : mFrames(other.mFrames) { Register(); }

WalkCursor& WalkCursor::operator=(const WalkCursor& other) {
  mFrames = other.mFrames;
  return *this;
}

WalkCursor::~WalkCursor() { Unregister(); }

void WalkCursor::Register() {
  mPrevActive = nullptr;
  mNextActive = gFirstActiveCursor;
  if (gFirstActiveCursor != nullptr) gFirstActiveCursor->mPrevActive = this;
  gFirstActiveCursor = this;
}

void WalkCursor::Unregister() {
  if (mPrevActive != nullptr) {
    mPrevActive->mNextActive = mNextActive;
  } else {
    gFirstActiveCursor = mNextActive;
  }
  if (mNextActive != nullptr) mNextActive->mPrevActive = mPrevActive;
  mPrevActive = mNextActive = nullptr;
}

void NotifyUnlink(Object* object, Object* nextSibling) {
  for (WalkCursor* cursor = gFirstActiveCursor; cursor != nullptr; cursor = cursor->mNextActive) {
    std::vector<WalkFrame>& frames = cursor->mFrames;
    // The start frame stays: taking the start list out of its own list does
    // not end a walk over it.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      if (frames[i].list == object) {
        frames.resize(i);
        break;
      }
    }
    for (WalkFrame& frame : frames) {
      if (frame.pending == object) frame.pending = nextSibling;
    }
  }
}

UnlinkListener* gFirstListener = nullptr;

UnlinkListener::UnlinkListener() {
  mNextActive = gFirstListener;
  if (gFirstListener != nullptr) gFirstListener->mPrevActive = this;
  gFirstListener = this;
}

UnlinkListener::UnlinkListener(const UnlinkListener&) : UnlinkListener() {}

UnlinkListener& UnlinkListener::operator=(const UnlinkListener&) { return *this; }

UnlinkListener::~UnlinkListener() {
  if (mPrevActive != nullptr) {
    mPrevActive->mNextActive = mNextActive;
  } else {
    gFirstListener = mNextActive;
  }
  if (mNextActive != nullptr) mNextActive->mPrevActive = mPrevActive;
}

void NotifyUnlinkListeners(Object* object) {
  for (UnlinkListener* listener = gFirstListener; listener != nullptr;
       listener = listener->mNextActive) {
    listener->OnUnlink(object);
  }
}

}  // namespace QorDB::detail
