/*
 * Checks how events travel from a dispatcher to its receivers: who is called, in which order, and
 * what happens when the list changes during a dispatch. Most tests use receivers that write their
 * names into a shared journal, so the journal's content is the call order. Registration is known
 * on both sides, and the lifetime tests destroy either side first to show that the other lets go.
 * The last tests cover event parameters, the application-wide dispatcher and the forwarding of
 * events to one global callback, which has to be reset before the locals it captures go away.
 */
#include <appcore/event_dispatcher.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TivaneCore::EventDispatcher;
using TivaneCore::EventParameter;
using TivaneCore::EventReceiver;
using TivaneCore::FourCharCode;
using TivaneCore::JobEventParameter;
using TivaneCore::RecordingEventReceiver;

constexpr uint32_t kSpar = FourCharCode("spar");
constexpr uint32_t kUndc = FourCharCode("undc");
constexpr uint32_t kJsav = FourCharCode("jsav");

// Writes its name into a shared journal and runs an optional action.
class JournalReceiver : public EventReceiver {
 public:
  // The journal is kept by reference, so it must outlive the receiver. In the fixture tests it is
  // a fixture member and the receivers are locals of the test body, which are destroyed first.
  JournalReceiver(std::string name, std::vector<std::string>& journal)
      : mName(std::move(name)), mJournal(journal) {}
  // The name is written before the action runs, so a call is on record even when the action throws
  // or removes this receiver.
  void ReceiveEvent(EventDispatcher&, uint32_t, const EventParameter*) override {
    mJournal.push_back(mName);
    if (mAction) {
      mAction();
    }
  }
  // Empty by default, which makes the receiver just record. Tests set it to change the dispatcher
  // in the middle of a dispatch.
  std::function<void()> mAction;

 private:
  std::string mName;
  std::vector<std::string>& mJournal;
};

class EventDispatcherTest : public ::testing::Test {
 protected:
  std::vector<std::string> mJournal;
  EventDispatcher mDispatcher;
};

// The first letter lands in the highest byte: 's', 'p', 'a', 'r' are 0x73, 0x70, 0x61, 0x72 and
// give 0x73706172. The case with \xff and \x80 covers bytes above 0x7F, which would spill ones
// into the higher bytes if a signed char were widened without a cast.
TEST(FourCharCodeTest, ReadsTheLettersBigEndian) {
  struct Case {
    uint32_t code;
    uint32_t expected;
  };
  const Case cases[] = {
      {FourCharCode("spar"), 0x73706172u}, {FourCharCode("nuas"), 0x6E756173u},
      {FourCharCode("jsav"), 0x6A736176u}, {FourCharCode("FtTx"), 0x46745478u},
      {FourCharCode("sAHi"), 0x73414869u}, {FourCharCode("\xff\x01\x80 "), 0xFF018020u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.expected);
  }
  static_assert(FourCharCode("undc") == 0x756E6463u, "usable in constant expressions");
}

TEST_F(EventDispatcherTest, ReceiversAreCalledInRegistrationOrder) {
  JournalReceiver a("a", mJournal), b("b", mJournal), c("c", mJournal);
  mDispatcher.AddReceiver(&b);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&c);
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"b", "a", "c"}));
}

// A receiver registered without a code gets all events. Registrations for several codes add up,
// and the call order still follows the first registration, whichever code matched.
TEST_F(EventDispatcherTest, CodesFilterWhoIsCalled) {
  JournalReceiver all("all", mJournal), spar("spar", mJournal), both("spar+undc", mJournal),
      twice("spar+all", mJournal);
  mDispatcher.AddReceiver(&all);
  mDispatcher.AddReceiver(&spar, kSpar);
  mDispatcher.AddReceiver(&both, kSpar);
  mDispatcher.AddReceiver(&both, kUndc);
  mDispatcher.AddReceiver(&twice, kSpar);
  // Adding the unfiltered registration widens what this receiver gets, so it now also sees 'jsav',
  // but a 'spar' that matches both registrations is delivered once.
  mDispatcher.AddReceiver(&twice);  // registered for all as well: still once per event

  struct Case {
    uint32_t code;
    std::vector<std::string> called;
  };
  const Case cases[] = {
      {kSpar, {"all", "spar", "spar+undc", "spar+all"}},
      {kUndc, {"all", "spar+undc", "spar+all"}},
      {kJsav, {"all", "spar+all"}},
  };
  for (const Case& c : cases) {
    mJournal.clear();
    mDispatcher.DispatchEvent(c.code, nullptr);
    EXPECT_EQ(mJournal, c.called) << std::hex << c.code;
  }
}

// Adding a receiver again neither duplicates it nor moves it, and a null receiver is ignored: four
// calls leave two receivers, still in the order a, b.
TEST_F(EventDispatcherTest, RegisteringTwiceKeepsTheFirstPlace) {
  JournalReceiver a("a", mJournal), b("b", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&b);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(nullptr);
  EXPECT_EQ(mDispatcher.ReceiverCount(), 2);
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b"}));
}

// Removal takes effect at once, even for a receiver whose turn in the running dispatch is still to
// come. b is skipped and c, registered after it, is still reached.
TEST_F(EventDispatcherTest, ReceiverRemovedDuringDispatchIsNotCalledLater) {
  JournalReceiver a("a", mJournal), b("b", mJournal), c("c", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&b);
  mDispatcher.AddReceiver(&c);
  a.mAction = [&] { mDispatcher.RemoveReceiver(&b); };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(mDispatcher.HasReceiver(&b));
  // The receiver's own record of its dispatchers is updated as well, not just the dispatcher's
  // list.
  EXPECT_EQ(b.DispatcherCount(), 0);
}

// Taking the running receiver out must not make the dispatch miss its neighbour. Simply erasing a
// from the list would shift b into the place already visited; the first event must still reach b,
// and the second reaches b alone.
TEST_F(EventDispatcherTest, ReceiverMayRemoveItselfDuringDispatch) {
  JournalReceiver a("a", mJournal), b("b", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&b);
  a.mAction = [&] { mDispatcher.RemoveReceiver(&a); };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(mDispatcher.ReceiverCount(), 1);
}

TEST_F(EventDispatcherTest, ReceiverDestroyedDuringDispatchIsNotCalled) {
  JournalReceiver a("a", mJournal);
  auto b = std::make_unique<JournalReceiver>("b", mJournal);
  JournalReceiver c("c", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(b.get());
  mDispatcher.AddReceiver(&c);
  // The destructor takes the receiver off the dispatcher. A dispatch walking over a plain copy of
  // the pointers would call a destroyed object here.
  a.mAction = [&] { b.reset(); };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(mDispatcher.ReceiverCount(), 2);
}

// A receiver added while an event is under way is not called for that event, so adding receivers
// from within a receiver cannot prolong the running dispatch.
TEST_F(EventDispatcherTest, ReceiverAddedDuringDispatchGetsTheNextEvent) {
  JournalReceiver a("a", mJournal), late("late", mJournal);
  mDispatcher.AddReceiver(&a);
  a.mAction = [&] { mDispatcher.AddReceiver(&late); };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a"}));
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "a", "late"}));
}

// Removing and adding again is a new registration. b loses its old place, misses the running event
// like other late arrivals, and is called last for the next one.
TEST_F(EventDispatcherTest, RemovedAndAddedAgainDuringDispatchMovesToTheEnd) {
  JournalReceiver a("a", mJournal), b("b", mJournal), c("c", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&b);
  mDispatcher.AddReceiver(&c);
  bool moved = false;
  a.mAction = [&] {
    // The flag limits the move to the first event. Without it, a would move b again during the
    // second dispatch and b would miss that event too.
    if (!moved) {
      moved = true;
      mDispatcher.RemoveReceiver(&b);
      mDispatcher.AddReceiver(&b);
    }
  };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c"}));
  mJournal.clear();
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "c", "b"}));
}

// The journal reads a, then b for the inner 'undc', then b for the outer 'spar': the inner
// dispatch finishes before the outer one goes on.
TEST_F(EventDispatcherTest, NestedDispatchReachesEveryone) {
  JournalReceiver a("a", mJournal), b("b", mJournal);
  // a listens to 'spar' alone. If it also got 'undc', its action would dispatch without end.
  mDispatcher.AddReceiver(&a, kSpar);
  mDispatcher.AddReceiver(&b);
  a.mAction = [&] { mDispatcher.DispatchEvent(kUndc, nullptr); };
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "b", "b"}));
}

// The exception reaches the caller, and the removal made just before it must still count. The
// dispatcher therefore has to leave its dispatching state on this path too.
TEST_F(EventDispatcherTest, ThrowingReceiverLeavesTheDispatcherUsable) {
  JournalReceiver a("a", mJournal), b("b", mJournal);
  mDispatcher.AddReceiver(&a);
  mDispatcher.AddReceiver(&b);
  a.mAction = [&] {
    mDispatcher.RemoveReceiver(&b);
    throw std::runtime_error("receiver failed");
  };
  EXPECT_THROW(mDispatcher.DispatchEvent(kSpar, nullptr), std::runtime_error);
  EXPECT_EQ(mDispatcher.ReceiverCount(), 1);
  // With the action cleared, the second dispatch runs through. b is gone, so the journal holds a
  // from both dispatches.
  a.mAction = nullptr;
  mDispatcher.DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(mJournal, (std::vector<std::string>{"a", "a"}));
}

// A receiver may be registered with several dispatchers, and its destructor has to leave them all.
TEST(EventLifetimeTest, DestroyedReceiverLeavesEveryDispatcher) {
  EventDispatcher first, second;
  {
    RecordingEventReceiver receiver;
    first.AddReceiver(&receiver);
    second.AddReceiver(&receiver, kSpar);
    second.AddReceiver(&receiver, kUndc);
    // Dispatchers are counted, not registrations: two codes on the second one still make 2 in
    // total.
    EXPECT_EQ(receiver.DispatcherCount(), 2);
  }
  EXPECT_EQ(first.ReceiverCount(), 0);
  EXPECT_EQ(second.ReceiverCount(), 0);
  first.DispatchEvent(kSpar, nullptr);  // nothing left to call
  second.DispatchEvent(kSpar, nullptr);
}

// The opposite order of destruction: a dispatcher that goes first must remove itself from its
// receivers, or the receiver's destructor would later reach for a dispatcher that no longer
// exists.
TEST(EventLifetimeTest, DestroyedDispatcherLetsGoOfItsReceivers) {
  RecordingEventReceiver receiver;
  EventDispatcher kept;
  kept.AddReceiver(&receiver);
  {
    EventDispatcher gone;
    gone.AddReceiver(&receiver);
    EXPECT_EQ(receiver.DispatcherCount(), 2);
  }
  EXPECT_EQ(receiver.DispatcherCount(), 1);
  kept.DispatchEvent(kJsav, nullptr);
  EXPECT_EQ(receiver.Codes(), (std::vector<uint32_t>{kJsav}));
}

// A controller that is its own receiver, as the kernel's job controller is.
class SelfListeningController : public EventDispatcher, public EventReceiver {
 public:
  // Both base classes are fully built when the constructor body runs, so the object can register
  // itself here. On destruction the receiver base goes first, being the later base, and can still
  // sign off from the dispatcher base.
  SelfListeningController() { AddReceiver(this); }
  void ReceiveEvent(EventDispatcher&, uint32_t code, const EventParameter*) override {
    mCodes.push_back(code);
  }
  std::vector<uint32_t> mCodes;
};

// Here one object is both sides of a registration, so the cleanup of one base has to work while
// the other parts of the object are already going.
TEST(EventLifetimeTest, DispatcherThatReceivesItsOwnEventsIsDestroyedCleanly) {
  auto controller = std::make_unique<SelfListeningController>();
  controller->DispatchEvent(kSpar, nullptr);
  EXPECT_EQ(controller->mCodes, (std::vector<uint32_t>{kSpar}));
  controller.reset();  // must not touch freed memory (checked by the sanitizer build)
}

TEST(EventParameterTest, RecordingReceiverKeepsCodesAndJobs) {
  EventDispatcher dispatcher;
  RecordingEventReceiver receiver;
  dispatcher.AddReceiver(&receiver);
  auto* job = reinterpret_cast<jobstr*>(0x1000);
  JobEventParameter jobParameter(job);
  EventParameter plain;
  dispatcher.DispatchEvent(kSpar, &jobParameter);
  dispatcher.DispatchEvent(kUndc, &plain);
  dispatcher.DispatchEvent(kJsav, nullptr);
  EXPECT_EQ(receiver.Codes(), (std::vector<uint32_t>{kSpar, kUndc, kJsav}));
  // One job entry is stored per event, null when the parameter carries no job or is missing. Codes
  // and jobs therefore match by index.
  EXPECT_EQ(receiver.Jobs(), (std::vector<jobstr*>{job, nullptr, nullptr}));
  receiver.Clear();
  EXPECT_EQ(receiver.Count(), 0);
}

// Receivers get a pointer to the base type and find out what it carries by dynamic_cast. The exact
// pair type must match: a pair whose first value is a job is still not a JobEventParameter.
TEST(EventParameterTest, PairParameterIsFoundByItsType) {
  using JobAndLayer = TivaneCore::PairEventParameter<jobstr*, int>;
  auto* job = reinterpret_cast<jobstr*>(0x2000);
  JobAndLayer pair(job, 7);
  const EventParameter* parameter = &pair;
  const auto* found = dynamic_cast<const JobAndLayer*>(parameter);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetFirst(), job);
  EXPECT_EQ(found->GetSecond(), 7);
  EXPECT_EQ(dynamic_cast<const JobEventParameter*>(parameter), nullptr);
}

TEST(ApplicationDispatcherTest, InstanceIsOneObject) {
  EXPECT_EQ(&TivaneCore::TivaneEventDispatcher::Instance(),
            &TivaneCore::TivaneEventDispatcher::Instance());
}

TEST(ClassicEventHandlerTest, InstallingTwiceForwardsEachEventOnce) {
  std::vector<uint32_t> codes;
  std::vector<const EventParameter*> parameters;
  TivaneCore::SetClassicEventCallback([&](uint32_t code, const EventParameter* parameter) {
    codes.push_back(code);
    parameters.push_back(parameter);
  });
  auto& dispatcher = TivaneCore::TivaneEventDispatcher::Instance();
  // The application's dispatcher is shared, so other receivers may already be on it. The test
  // compares with the count before, and it needs the handler not to be installed there yet.
  const int before = dispatcher.ReceiverCount();
  TivaneCore::InstallClassicEventHandler(dispatcher);
  TivaneCore::InstallClassicEventHandler(dispatcher);
  EXPECT_EQ(dispatcher.ReceiverCount(), before + 1);

  JobEventParameter parameter(nullptr);
  dispatcher.DispatchEvent(kSpar, &parameter);
  dispatcher.DispatchEvent(kUndc, nullptr);
  EXPECT_EQ(codes, (std::vector<uint32_t>{kSpar, kUndc}));
  // The parameter pointer is passed through as it is, null included, so the callback sees the
  // sender's own object.
  EXPECT_EQ(parameters, (std::vector<const EventParameter*>{&parameter, nullptr}));

  // The callback refers to locals of this test and must be cleared before they go. The handler
  // stays registered and drops events from then on.
  TivaneCore::SetClassicEventCallback(nullptr);
  dispatcher.DispatchEvent(kJsav, nullptr);  // dropped without a callback
  EXPECT_EQ(codes.size(), 2u);
}

// The callback is global while the handler is installed per dispatcher, so events from a local
// dispatcher arrive at the same function.
TEST(ClassicEventHandlerTest, CanBeInstalledOnAnotherDispatcher) {
  std::vector<uint32_t> codes;
  TivaneCore::SetClassicEventCallback(
      [&](uint32_t code, const EventParameter*) { codes.push_back(code); });
  EventDispatcher local;
  TivaneCore::InstallClassicEventHandler(local);
  local.DispatchEvent(kUndc, nullptr);
  TivaneCore::SetClassicEventCallback(nullptr);
  EXPECT_EQ(codes, (std::vector<uint32_t>{kUndc}));
}

}  // namespace
