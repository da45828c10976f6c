#include <genlib/event.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace QorGen {

struct EventController::Impl {
  struct Entry {
    EventHandlerId id;
    // Shared so that a Send in progress keeps a handler alive that removes
    // itself while it runs. Null once the entry was removed during a Send.
    std::shared_ptr<const EventHandler> handler;
  };
  // While a Send runs, removed entries keep their places (with a null
  // handler) so that the running loops neither skip nor repeat anyone; the
  // holes are closed when the outermost Send ends.
  void Compact() {
    if (sendDepth > 0 || !needsCompact) return;
    std::erase_if(entries, [](const Entry& entry) { return !entry.handler; });
    needsCompact = false;
  }

  std::vector<Entry> entries;
  EventHandlerId nextId = 1;
  int sendDepth = 0;
  bool needsCompact = false;
};

EventController::EventController() : mImpl(std::make_unique<Impl>()) {}

EventController::~EventController() = default;

EventController& EventController::Instance() {
  static EventController controller;
  return controller;
}

void EventController::Send(const Event& event) {
  struct DepthGuard {
    Impl& impl;
    explicit DepthGuard(Impl& i) : impl(i) { ++impl.sendDepth; }
    ~DepthGuard() {
      --impl.sendDepth;
      impl.Compact();
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
  } guard(*mImpl);

  // Handlers added while this event runs are appended after `count` and wait
  // for the next event. The vector may grow (and move) while handlers run, so
  // each entry is looked up afresh, and a handler removed before its turn has
  // a null pointer by then.
  const size_t count = mImpl->entries.size();
  for (size_t i = 0; i < count && i < mImpl->entries.size(); ++i) {
    std::shared_ptr<const EventHandler> handler = mImpl->entries[i].handler;
    if (handler) (*handler)(event);
  }
}

EventHandlerId EventController::Add(EventHandler handler) {
  if (!handler) return 0;
  const EventHandlerId id = mImpl->nextId++;
  mImpl->entries.push_back({id, std::make_shared<const EventHandler>(std::move(handler))});
  return id;
}

void EventController::Remove(EventHandlerId id) {
  for (Impl::Entry& entry : mImpl->entries) {
    if (entry.id == id && entry.handler) {
      entry.handler.reset();
      mImpl->needsCompact = true;
    }
  }
  mImpl->Compact();
}

int EventController::HandlerCount() const {
  return static_cast<int>(std::count_if(mImpl->entries.begin(), mImpl->entries.end(),
                                        [](const Impl::Entry& entry) { return entry.handler; }));
}

void EventController::Clear() {
  for (Impl::Entry& entry : mImpl->entries) entry.handler.reset();
  mImpl->needsCompact = true;
  mImpl->Compact();
}

EventHandlerId AddEventHandler(EventHandler handler) {
  return EventController::Instance().Add(std::move(handler));
}

void RemoveEventHandler(EventHandlerId id) { EventController::Instance().Remove(id); }

}  // namespace QorGen
