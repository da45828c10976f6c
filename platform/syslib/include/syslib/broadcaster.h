// Message broadcasting of the system layer: a broadcaster sends numbered
// messages (four-character ids) with a message record to every listener
// added to it. Services such as document certification own one and talk to
// the kernel through it.
#pragma once

#include <syslib/syslib_export.h>

#include <cstdint>
#include <vector>

namespace QorSys {

class Broadcaster;

// Receives the messages of the broadcasters it was added to. Destroying a
// listener removes it from them.
class SYSLIB_API Listener {
 public:
  Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  virtual ~Listener();

  // Called for every message; `record` belongs to the sender and lives only
  // for the call. The answer is returned to the sender (true: handled).
  virtual bool ListenToMessage(uint32_t messageId, void* record) = 0;

 private:
  friend class Broadcaster;
  std::vector<Broadcaster*> mBroadcasters;  // not owned
};

class SYSLIB_API Broadcaster {
 public:
  Broadcaster();
  Broadcaster(const Broadcaster&) = delete;
  Broadcaster& operator=(const Broadcaster&) = delete;
  // Removes itself from its listeners.
  virtual ~Broadcaster();

  // Adds `listener` (not owned); adding it again or adding null does nothing.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);
  bool HasListener(const Listener* listener) const;
  int ListenerCount() const;

  // Sends a message to the listeners in the order they were added and returns
  // true when at least one answered true. A listener removed during the
  // broadcast before its turn is not called; one added during it waits for the
  // next message.
  bool Broadcast(uint32_t messageId, void* record);

 private:
  friend class Listener;
  void Forget(Listener* listener);

  std::vector<Listener*> mListeners;  // null entries are removed after a broadcast
  int mBroadcastDepth = 0;
};

}  // namespace QorSys
