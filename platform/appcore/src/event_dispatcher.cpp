/*
 * Delivers numbered events from a dispatcher to the receivers registered with it, for chosen codes
 * or for all. Each side keeps a list of the other, so whichever is destroyed first can unlink
 * itself from the survivor. Receivers may register or leave while an event is being delivered: a
 * removal then only blanks its entry, and the list is shortened once the outermost dispatch ends.
 * On top of this sit an application-wide dispatcher, a receiver that forwards to one replaceable
 * callback, and one that records what it gets.
 */
#include <appcore/event_dispatcher.h>

#include <algorithm>
#include <utility>

namespace TivaneCore {

EventParameter::~EventParameter() = default;

JobEventParameter::~JobEventParameter() = default;

// ---- EventReceiver ---------------------------------------------------------

EventReceiver::EventReceiver() = default;

EventReceiver::~EventReceiver() {
  // Forget() does not call back into this receiver, so the list stays valid.
  for (EventDispatcher* dispatcher : mDispatchers) {
    dispatcher->Forget(this);
  }
}

void EventReceiver::ReceiveEvent(EventDispatcher&, uint32_t, const EventParameter*) {}

int EventReceiver::DispatcherCount() const { return static_cast<int>(mDispatchers.size()); }

void EventReceiver::Attach(EventDispatcher* dispatcher) {
  if (std::find(mDispatchers.begin(), mDispatchers.end(), dispatcher) == mDispatchers.end()) {
    mDispatchers.push_back(dispatcher);
  }
}

void EventReceiver::Detach(EventDispatcher* dispatcher) {
  mDispatchers.erase(std::remove(mDispatchers.begin(), mDispatchers.end(), dispatcher),
                     mDispatchers.end());
}

// ---- EventDispatcher -------------------------------------------------------

bool EventDispatcher::Registration::Wants(uint32_t code) const {
  return allEvents || std::find(codes.begin(), codes.end(), code) != codes.end();
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
  for (Registration& registration : mRegistrations) {
    if (registration.receiver != nullptr) {
      // Without this, a receiver that outlives the dispatcher would call Forget() on a destroyed
      // object from its own destructor.
      registration.receiver->Detach(this);
    }
  }
}

void EventDispatcher::AddReceiver(EventReceiver* receiver, uint32_t code) {
  if (receiver == nullptr) {
    return;
  }
  auto it = std::find_if(mRegistrations.begin(), mRegistrations.end(),
                         [receiver](const Registration& r) { return r.receiver == receiver; });
  if (it == mRegistrations.end()) {
    mRegistrations.push_back(Registration{receiver, false, {}});
    // push_back may have moved the storage, so the iterator is taken anew.
    it = std::prev(mRegistrations.end());
    receiver->Attach(this);
  }
  // Codes add up over repeated calls: 5 and then 9 leave one registration holding both, so an
  // event still reaches the receiver once. kAllEvents overrides the codes until the receiver is
  // removed.
  if (code == kAllEvents) {
    it->allEvents = true;
  } else if (std::find(it->codes.begin(), it->codes.end(), code) == it->codes.end()) {
    it->codes.push_back(code);
  }
}

void EventDispatcher::RemoveReceiver(EventReceiver* receiver) {
  if (receiver == nullptr || !HasReceiver(receiver)) {
    return;
  }
  // Both links must go, since a dispatcher left in the receiver's list would be called from the
  // receiver's destructor.
  receiver->Detach(this);
  Forget(receiver);
}

void EventDispatcher::Forget(EventReceiver* receiver) {
  for (Registration& registration : mRegistrations) {
    if (registration.receiver == receiver) {
      // While dispatching, entries keep their places so that the running loop
      // neither skips nor repeats anyone; the hole is closed afterwards.
      registration.receiver = nullptr;
      mNeedsCompact = true;
    }
  }
  if (mDispatchDepth == 0) {
    Compact();
  }
}

void EventDispatcher::Compact() {
  if (!mNeedsCompact) {
    return;
  }
  mRegistrations.erase(std::remove_if(mRegistrations.begin(), mRegistrations.end(),
                                      [](const Registration& r) { return r.receiver == nullptr; }),
                       mRegistrations.end());
  mNeedsCompact = false;
}

bool EventDispatcher::HasReceiver(const EventReceiver* receiver) const {
  // Blanked entries hold null, so a null argument could otherwise match one.
  return receiver != nullptr &&
         std::any_of(mRegistrations.begin(), mRegistrations.end(),
                     [receiver](const Registration& r) { return r.receiver == receiver; });
}

// Counts live entries instead of taking the size: three registrations with one removed during a
// dispatch give 2.
int EventDispatcher::ReceiverCount() const {
  return static_cast<int>(
      std::count_if(mRegistrations.begin(), mRegistrations.end(),
                    [](const Registration& r) { return r.receiver != nullptr; }));
}

void EventDispatcher::DispatchEvent(uint32_t code, const EventParameter* parameter) {
  // Keeps the depth right even when a receiver throws. If a receiver dispatches again, the depth
  // goes 1, 2, 1, 0, and holes are closed only at 0, because closing them earlier would shift
  // entries under the outer loop.
  struct DepthGuard {
    EventDispatcher& dispatcher;
    explicit DepthGuard(EventDispatcher& d) : dispatcher(d) { ++dispatcher.mDispatchDepth; }
    ~DepthGuard() {
      if (--dispatcher.mDispatchDepth == 0) {
        dispatcher.Compact();
      }
    }
  } guard(*this);

  // Receivers registered during this dispatch are appended after `count` and
  // wait for the next event. The vector may grow while receivers run, so it is
  // indexed afresh on every step.
  const size_t count = mRegistrations.size();
  // With A, B and C registered, A removing B and adding it again leaves A, null, C, B. The count
  // is still 3, so B does not get this event.
  for (size_t i = 0; i < count && i < mRegistrations.size(); ++i) {
    EventReceiver* receiver = mRegistrations[i].receiver;
    if (receiver != nullptr && mRegistrations[i].Wants(code)) {
      receiver->ReceiveEvent(*this, code, parameter);
    }
  }
}

// ---- Application-wide dispatcher -------------------------------------------

TivaneEventDispatcher::TivaneEventDispatcher() = default;
TivaneEventDispatcher::~TivaneEventDispatcher() = default;

TivaneEventDispatcher& TivaneEventDispatcher::Instance() {
  static TivaneEventDispatcher instance;
  return instance;
}

// ---- Classic event handler -------------------------------------------------

namespace {

class ClassicEventHandler : public EventReceiver {
 public:
  void ReceiveEvent(EventDispatcher&, uint32_t code, const EventParameter* parameter) override {
    if (mCallback) {
      // A copy, so that the callback may replace itself while it runs.
      ClassicEventCallback callback = mCallback;
      callback(code, parameter);
    }
  }
  ClassicEventCallback mCallback;
};

ClassicEventHandler& TheClassicEventHandler() {
  static ClassicEventHandler handler;
  return handler;
}

}  // namespace

void InstallClassicEventHandler(EventDispatcher& dispatcher) {
  ClassicEventHandler& handler = TheClassicEventHandler();
  if (!dispatcher.HasReceiver(&handler)) {
    dispatcher.AddReceiver(&handler, EventDispatcher::kAllEvents);
  }
}

// The one callback serves every dispatcher the handler is installed on, and may be set before or
// after installing. An empty callback silences the handler but leaves it registered.
void SetClassicEventCallback(ClassicEventCallback callback) {
  TheClassicEventHandler().mCallback = std::move(callback);
}

// ---- RecordingEventReceiver ------------------------------------------------

RecordingEventReceiver::RecordingEventReceiver() = default;
RecordingEventReceiver::~RecordingEventReceiver() = default;

void RecordingEventReceiver::ReceiveEvent(EventDispatcher&, uint32_t code,
                                          const EventParameter* parameter) {
  // Both lists grow by one per event, so an index means the same event in each. A null parameter,
  // or one that is not a JobEventParameter, is recorded as a null job.
  mCodes.push_back(code);
  const auto* jobParameter = dynamic_cast<const JobEventParameter*>(parameter);
  mJobs.push_back(jobParameter != nullptr ? jobParameter->GetJob() : nullptr);
}

void RecordingEventReceiver::Clear() {
  mCodes.clear();
  mJobs.clear();
}

}  // namespace TivaneCore
