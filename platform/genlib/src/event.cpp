#include <genlib/event.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace QorGen {

struct EventController::Impl {
  struct Entry {
    EventHandlerId id;
    // Shared so that a Send in progress keeps a handler alive that removes
    // itself (or is removed by another) while it runs.
    std::shared_ptr<const EventHandler> handler;
  };
  std::vector<Entry> entries;
  EventHandlerId nextId = 1;
};

EventController::EventController() : mImpl(std::make_unique<Impl>()) {}

EventController::~EventController() = default;

EventController& EventController::Instance() {
  static EventController controller;
  return controller;
}

void EventController::Send(const Event& event) {
  // A snapshot: handlers added or removed while this event runs take effect
  // from the next event on.
  std::vector<std::shared_ptr<const EventHandler>> handlers;
  handlers.reserve(mImpl->entries.size());
  for (const Impl::Entry& entry : mImpl->entries) handlers.push_back(entry.handler);
  for (const auto& handler : handlers) (*handler)(event);
}

EventHandlerId EventController::Add(EventHandler handler) {
  if (!handler) return 0;
  const EventHandlerId id = mImpl->nextId++;
  mImpl->entries.push_back({id, std::make_shared<const EventHandler>(std::move(handler))});
  return id;
}

void EventController::Remove(EventHandlerId id) {
  auto& entries = mImpl->entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [id](const Impl::Entry& entry) { return entry.id == id; }),
                entries.end());
}

int EventController::HandlerCount() const { return static_cast<int>(mImpl->entries.size()); }

void EventController::Clear() { mImpl->entries.clear(); }

EventHandlerId AddEventHandler(EventHandler handler) {
  return EventController::Instance().Add(std::move(handler));
}

void RemoveEventHandler(EventHandlerId id) { EventController::Instance().Remove(id); }

}  // namespace QorGen
