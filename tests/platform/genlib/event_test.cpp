/*
 * Checks how the process-wide event controller calls registered handlers, above all when the list
 * of handlers changes while an event is being sent. The tests register closures that append a name
 * and mostly an event id to a log, send events, and compare the log with the exact call order.
 * Adding and removing go through free functions, while sending, counting and clearing go through
 * the controller, so both must act on the same list. That list outlives a single test, so the
 * fixture empties it afterwards.
 */
#include <genlib/event.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace QorGen {
namespace {

class EventTest : public ::testing::Test {
 protected:
  // Handlers hold pointers to the fixture or references to locals of a test body, so they must be
  // gone before the next test sends an event; otherwise they would write into destroyed objects.
  void TearDown() override { EventController::Instance().Clear(); }
  EventController& Controller() { return EventController::Instance(); }
  // A handler that notes its name and the event id.
  EventHandler Note(const std::string& name) {
    return [this, name](const Event& event) {
      mCalls.push_back(name + ":" + std::to_string(event.GetID()));
    };
  }
  std::vector<std::string> mCalls;
};

TEST_F(EventTest, HandlersRunInRegistrationOrder) {
  const EventHandlerId a = AddEventHandler(Note("a"));
  const EventHandlerId b = AddEventHandler(Note("b"));
  AddEventHandler(Note("c"));
  EXPECT_NE(a, b);
  EXPECT_EQ(Controller().HandlerCount(), 3);
  Controller().Send(Event(0, nullptr));
  RemoveEventHandler(b);
  Controller().Send(Event(3, nullptr));
  RemoveEventHandler(b);      // already gone
  RemoveEventHandler(12345);  // never known
  EXPECT_EQ(mCalls, (std::vector<std::string>{"a:0", "b:0", "c:0", "a:3", "c:3"}));
  // 0 serves as the id of no handler, so a refused registration can be told by its result.
  EXPECT_EQ(AddEventHandler(EventHandler()), 0);  // empty handlers are refused
  EXPECT_EQ(Controller().HandlerCount(), 2);
}

TEST_F(EventTest, EventsCarryTheirJobs) {
  jobstr* job = reinterpret_cast<jobstr*>(0x1000);
  jobstr* other = reinterpret_cast<jobstr*>(0x2000);
  const Event event(26, job, other);
  EXPECT_EQ(event.GetID(), 26);
  EXPECT_EQ(event.GetJob(), job);
  EXPECT_EQ(event.job(), job);
  EXPECT_EQ(event.GetOtherJob(), other);
  EXPECT_EQ(Event(4, job).GetOtherJob(), nullptr);
}

TEST_F(EventTest, HandlerAddedDuringSendRunsFromTheNextEvent) {
  AddEventHandler([this](const Event& event) {
    mCalls.push_back("adder:" + std::to_string(event.GetID()));
    // The late handler joins while event 0 is under way, so its first entry is for event 4, after
    // b.
    if (event.GetID() == 0) AddEventHandler(Note("late"));
  });
  AddEventHandler(Note("b"));
  Controller().Send(Event(0, nullptr));
  Controller().Send(Event(4, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"adder:0", "b:0", "adder:4", "b:4", "late:4"}));
}

TEST_F(EventTest, HandlerRemovedDuringSendIsNotCalledForThatEvent) {
  EventHandlerId victim = 0;
  AddEventHandler([&](const Event& event) {
    mCalls.push_back("remover:" + std::to_string(event.GetID()));
    // victim is captured by reference because its id is known only after this handler, which has
    // to run first, is registered. For event 3 the id is already gone and the call does nothing.
    RemoveEventHandler(victim);
  });
  victim = AddEventHandler(Note("victim"));
  AddEventHandler(Note("after"));
  Controller().Send(Event(6, nullptr));
  Controller().Send(Event(3, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"remover:6", "after:6", "remover:3", "after:3"}));
  EXPECT_EQ(Controller().HandlerCount(), 2);
}

// A subsystem object that registers a handler bound to itself and removes it
// when it is destroyed, as the per-job modules do.
class Subscriber {
 public:
  Subscriber(std::vector<std::string>& calls, std::string name)
      : mCalls(calls), mName(std::move(name)) {
    mId = AddEventHandler([this](const Event& event) { OnEvent(event); });
  }
  ~Subscriber() { RemoveEventHandler(mId); }
  // A copy would carry the same id, and its destructor would unregister the handler of the
  // original, which stays bound to the original's address.
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

 private:
  void OnEvent(const Event& event) {
    mCalls.push_back(mName + ":" + std::to_string(event.GetID()));
  }
  std::vector<std::string>& mCalls;
  std::string mName;
  EventHandlerId mId = 0;
};

TEST_F(EventTest, HandlerThatDeletesTheNextHandlerNeverCallsIt) {
  // The first handler removes and frees the object the second one is bound
  // to; calling the second one afterwards would read freed memory (the
  // sanitizer build reports it).
  std::unique_ptr<Subscriber> next;
  AddEventHandler([&](const Event& event) {
    mCalls.push_back("deleter:" + std::to_string(event.GetID()));
    // Resetting runs the destructor of Subscriber, which unregisters before the memory goes. For
    // event 0 the pointer is already null and the reset has no effect.
    next.reset();
  });
  next = std::make_unique<Subscriber>(mCalls, "freed subscriber with a long name");
  Subscriber last(mCalls, "last");
  Controller().Send(Event(3, nullptr));
  Controller().Send(Event(0, nullptr));
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(mCalls, (std::vector<std::string>{"deleter:3", "last:3", "deleter:0", "last:0"}));
  EXPECT_EQ(Controller().HandlerCount(), 2);
}

TEST_F(EventTest, RemovalInsideANestedSendHoldsForTheOuterSend) {
  EventHandlerId victim = 0;
  AddEventHandler([&](const Event& event) {
    mCalls.push_back("outer:" + std::to_string(event.GetID()));
    // Event 6 runs completely inside the handling of event 3: the remover drops victim there, so
    // when the outer send resumes it calls the remover and then finds victim gone. The id check
    // keeps the nesting one level deep.
    if (event.GetID() == 3) Controller().Send(Event(6, nullptr));
  });
  AddEventHandler([&](const Event& event) {
    mCalls.push_back("remover:" + std::to_string(event.GetID()));
    if (event.GetID() == 6) RemoveEventHandler(victim);
  });
  victim = AddEventHandler(Note("victim"));
  Controller().Send(Event(3, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"outer:3", "outer:6", "remover:6", "remover:3"}));
  EXPECT_EQ(Controller().HandlerCount(), 2);
}

TEST_F(EventTest, HandlerThrowingAfterARemovalLeavesTheControllerConsistent) {
  EventHandlerId victim = 0;
  AddEventHandler([&](const Event& event) {
    RemoveEventHandler(victim);
    if (event.GetID() == 3) throw std::runtime_error("handler failed");
  });
  victim = AddEventHandler(Note("victim"));
  AddEventHandler(Note("after"));
  EXPECT_THROW(Controller().Send(Event(3, nullptr)), std::runtime_error);
  EXPECT_EQ(Controller().HandlerCount(), 2);
  mCalls.clear();
  Controller().Send(Event(0, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"after:0"}));
}

TEST_F(EventTest, HandlerMayRemoveItselfWhileRunning) {
  // The handler owns state in its closure; removing itself must not free it
  // while it still runs (the sanitizer build checks the access after removal).
  EventHandlerId self = 0;
  std::string tag = "self-removing handler with a long tag beyond small buffers";
  self = AddEventHandler([this, &self, tag](const Event& event) {
    RemoveEventHandler(self);
    // tag is the closure's own copy, so this read after the removal is what needs the closure to
    // be still alive.
    mCalls.push_back(tag + ":" + std::to_string(event.GetID()));
  });
  AddEventHandler(Note("next"));
  Controller().Send(Event(3, nullptr));
  Controller().Send(Event(28, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{tag + ":3", "next:3", "next:28"}));
  EXPECT_EQ(Controller().HandlerCount(), 1);
}

TEST_F(EventTest, HandlersMaySendFurtherEvents) {
  AddEventHandler([this](const Event& event) {
    mCalls.push_back("outer:" + std::to_string(event.GetID()));
    // The nested event goes through both handlers before the outer one reaches the second, hence
    // second:6 ahead of second:3.
    if (event.GetID() == 3) Controller().Send(Event(6, nullptr));
  });
  AddEventHandler(Note("second"));
  Controller().Send(Event(3, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"outer:3", "outer:6", "second:6", "second:3"}));
}

TEST_F(EventTest, ClearingDuringSendStopsTheCurrentEvent) {
  AddEventHandler([this](const Event&) {
    mCalls.push_back("clearer");
    // The clear also drops the handler that is running, so the second send reaches nobody and the
    // log holds a single entry.
    Controller().Clear();
  });
  AddEventHandler(Note("removed by the clear"));
  Controller().Send(Event(0, nullptr));
  Controller().Send(Event(0, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"clearer"}));
  EXPECT_EQ(Controller().HandlerCount(), 0);
  AddEventHandler(Note("new"));
  Controller().Send(Event(4, nullptr));
  EXPECT_EQ(mCalls, (std::vector<std::string>{"clearer", "new:4"}));
}

}  // namespace
}  // namespace QorGen
