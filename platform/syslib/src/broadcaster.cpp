/*
 * Links broadcasters and listeners in both directions: each side holds plain pointers to the
 * other, and whichever is destroyed first takes itself out of the other's list. Adding and
 * removing change both lists together. While a broadcast runs, a removed listener's entry is only
 * set to null, and the outermost broadcast compacts the list when it ends.
 */
#include <syslib/broadcaster.h>

#include <algorithm>

namespace QorSys {

Listener::Listener() = default;

Listener::~Listener() {
  for (Broadcaster* broadcaster : mBroadcasters) {
    // Forget changes only the broadcaster's list, so mBroadcasters stays unaltered while this loop
    // walks it.
    broadcaster->Forget(this);
  }
}

Broadcaster::Broadcaster() = default;

Broadcaster::~Broadcaster() {
  for (Listener* listener : mListeners) {
    if (listener != nullptr) {
      auto& list = listener->mBroadcasters;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
  }
}

void Broadcaster::AddListener(Listener* listener) {
  if (listener == nullptr || HasListener(listener)) {
    return;
  }
  mListeners.push_back(listener);
  listener->mBroadcasters.push_back(this);
}

void Broadcaster::RemoveListener(Listener* listener) {
  if (listener == nullptr || !HasListener(listener)) {
    return;
  }
  auto& list = listener->mBroadcasters;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  Forget(listener);
}

void Broadcaster::Forget(Listener* listener) {
  if (mBroadcastDepth > 0) {
    // Keep the places of the others while a broadcast walks the list.
    std::replace(mListeners.begin(), mListeners.end(), listener, static_cast<Listener*>(nullptr));
  } else {
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
  }
}

bool Broadcaster::HasListener(const Listener* listener) const {
  return listener != nullptr &&
         std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
}

int Broadcaster::ListenerCount() const {
  return static_cast<int>(mListeners.size() - static_cast<size_t>(std::count(
                                                  mListeners.begin(), mListeners.end(), nullptr)));
}

bool Broadcaster::Broadcast(uint32_t messageId, void* record) {
  struct DepthGuard {
    Broadcaster& broadcaster;
    explicit DepthGuard(Broadcaster& b) : broadcaster(b) { ++broadcaster.mBroadcastDepth; }
    ~DepthGuard() {
      // Only the outermost broadcast erases the nulled entries; erasing in a nested one would
      // shift the indices that outer loops still use.
      if (--broadcaster.mBroadcastDepth == 0) {
        auto& list = broadcaster.mListeners;
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
      }
    }
  } guard(*this);

  bool handled = false;
  // Listeners added by a callback are appended past this count, so this loop does not reach them.
  const size_t count = mListeners.size();
  for (size_t i = 0; i < count && i < mListeners.size(); ++i) {
    if (Listener* listener = mListeners[i]) {
      // The call stands left of ||, so later listeners still get a message that an earlier one
      // handled.
      handled = listener->ListenToMessage(messageId, record) || handled;
    }
  }
  return handled;
}

}  // namespace QorSys
