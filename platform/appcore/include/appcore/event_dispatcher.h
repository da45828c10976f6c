// Synchronous change notification of the application core. A dispatcher sends
// events, named by four-character codes, to the receivers registered with it;
// controllers of the kernel derive from EventDispatcher and the host registers
// receivers.
//
// Lifetime: a receiver may be destroyed before or after the dispatchers it is
// registered with; whichever goes first unhooks itself from the other, so no
// dangling registration remains. Neither owns the other.
//
// Not thread-safe: dispatchers and receivers are used from the one thread that
// calls the library.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <functional>
#include <vector>

class jobstr;

namespace TivaneCore {

// The event code of four letters, read as a big-endian number:
// FourCharCode("spar") == 0x73706172.
constexpr uint32_t FourCharCode(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

// Base of the values that travel with an event. Receivers find the kind they
// expect with dynamic_cast.
class TIVANECORE_API EventParameter {
 public:
  EventParameter() = default;
  EventParameter(const EventParameter&) = default;
  EventParameter& operator=(const EventParameter&) = default;
  virtual ~EventParameter();
};

// An event about a job (the job may be null). The job is not owned.
class TIVANECORE_API JobEventParameter : public EventParameter {
 public:
  explicit JobEventParameter(jobstr* job) : mJob(job) {}
  ~JobEventParameter() override;
  jobstr* GetJob() const { return mJob; }

 private:
  jobstr* mJob;
};

// An event carrying two values, for example a job and a layer. Values are
// copied; pointers among them are not owned.
template <class First, class Second>
class TIVANECORE_API PairEventParameter : public EventParameter {
 public:
  PairEventParameter(First first, Second second) : mFirst(first), mSecond(second) {}
  const First& GetFirst() const { return mFirst; }
  const Second& GetSecond() const { return mSecond; }

 private:
  First mFirst;
  Second mSecond;
};

class EventDispatcher;

// Receives the events of the dispatchers it is registered with. Destroying a
// receiver removes it from every dispatcher it is registered with.
class TIVANECORE_API EventReceiver {
 public:
  EventReceiver();
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  virtual ~EventReceiver();

  // Called for every event this receiver is registered for. `parameter` may
  // be null and lives only for the call. Does nothing by default.
  virtual void ReceiveEvent(EventDispatcher& sender, uint32_t code,
                            const EventParameter* parameter);

  // The number of dispatchers this receiver is registered with.
  int DispatcherCount() const;

 private:
  friend class EventDispatcher;
  void Attach(EventDispatcher* dispatcher);
  void Detach(EventDispatcher* dispatcher);

  std::vector<EventDispatcher*> mDispatchers;  // not owned; one entry per dispatcher
};

// Sends events to registered receivers, in the order of registration.
class TIVANECORE_API EventDispatcher {
 public:
  static constexpr uint32_t kAllEvents = 0;

  EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;
  // Unhooks every receiver still registered.
  virtual ~EventDispatcher();

  // Registers `receiver` (not owned) for events with `code`, or for every
  // event with kAllEvents. A receiver may be registered for several codes; it
  // keeps the place of its first registration and gets each event once. Null
  // is ignored.
  void AddReceiver(EventReceiver* receiver, uint32_t code = kAllEvents);
  // Removes every registration of `receiver`; unknown receivers are ignored.
  void RemoveReceiver(EventReceiver* receiver);
  bool HasReceiver(const EventReceiver* receiver) const;
  int ReceiverCount() const;

  // Calls ReceiveEvent of every receiver registered for `code` or for all
  // events, in registration order. A receiver may add or remove receivers
  // (itself included) or destroy them during the call: a receiver removed
  // before its turn is not called, a receiver added during the dispatch gets
  // the next event. Dispatches may nest. A receiver must not destroy the
  // dispatcher that is calling it.
  void DispatchEvent(uint32_t code, const EventParameter* parameter);

 private:
  friend class EventReceiver;
  struct Registration {
    EventReceiver* receiver = nullptr;  // null once removed during a dispatch
    bool allEvents = false;
    std::vector<uint32_t> codes;
    bool Wants(uint32_t code) const;
  };
  // Removes `receiver` without telling it (it is going away).
  void Forget(EventReceiver* receiver);
  void Compact();

  std::vector<Registration> mRegistrations;
  int mDispatchDepth = 0;
  bool mNeedsCompact = false;
};

// The application-wide dispatcher. Created on first use, destroyed at exit.
class TIVANECORE_API TivaneEventDispatcher : public EventDispatcher {
 public:
  static TivaneEventDispatcher& Instance();

 private:
  TivaneEventDispatcher();
  ~TivaneEventDispatcher() override;
};

// The host's classic event loop: receives every event of the dispatchers the
// classic event handler is installed on.
using ClassicEventCallback = std::function<void(uint32_t code, const EventParameter* parameter)>;

// Installs the classic event handler on `dispatcher`: from then on every event
// of that dispatcher is handed to the callback set by SetClassicEventCallback.
// Installing again on the same dispatcher does nothing.
TIVANECORE_API void InstallClassicEventHandler(EventDispatcher& dispatcher);
// Sets the host callback; an empty function drops the events.
TIVANECORE_API void SetClassicEventCallback(ClassicEventCallback callback);

// A receiver that keeps what it received, for tests and diagnostics: the code
// of every event and the job of job events (null for other parameters).
class TIVANECORE_API RecordingEventReceiver : public EventReceiver {
 public:
  RecordingEventReceiver();
  ~RecordingEventReceiver() override;
  void ReceiveEvent(EventDispatcher& sender, uint32_t code,
                    const EventParameter* parameter) override;

  const std::vector<uint32_t>& Codes() const { return mCodes; }
  const std::vector<jobstr*>& Jobs() const { return mJobs; }
  int Count() const { return static_cast<int>(mCodes.size()); }
  void Clear();

 private:
  std::vector<uint32_t> mCodes;
  std::vector<jobstr*> mJobs;
};

}  // namespace TivaneCore
