/*
 * Checks how creating, activating, aborting, closing and freeing jobs changes the open-job list,
 * curjob and the installed list stack, and which events this sends. A handler records each event
 * with its job; TakeEvents turns the record into texts such as "6A" and empties it, so tests call
 * it once to drop the events of their preparation and again to compare. In these texts 0 marks a
 * new job, 4 an activation, 6 a deactivation and 3 the end of a job. The list and curjob outlive a
 * single test, so TearDown closes every job still listed.
 */
#include <kernel/job/jobstr.h>

#include "kernel/job/job_p.h"

#include <kernel/job/job_controller.h>
#include <kernel/job/startup.h>

#include <appcore/event_dispatcher.h>
#include <appcore/reporters.h>
#include <genlib/event.h>
#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Jobs of a scenario by letter.
using Jobs = std::map<char, jobstr*>;

// Records events in mEvents and lets a test react to them while they are being sent, through
// mOnEvent.
class JobListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mHandler = QorGen::AddEventHandler([this](const QorGen::Event& event) {
      // Only the pointer is kept. The job may be freed by the time the record is read, so it may
      // be compared but not dereferenced.
      mEvents.emplace_back(event.GetID(), event.GetJob());
      // The event is recorded before the hook runs, so events the hook causes come after it in the
      // record. Calling an empty std::function would throw, hence the test.
      if (mOnEvent) mOnEvent(event);
    });
  }

  void TearDown() override {
    // The hook may refer to local variables of a test body that has ended, and closing the
    // remaining jobs sends events, so it is dropped first.
    mOnEvent = nullptr;
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // The handler holds this fixture's pointer, so it must be removed before the fixture is
    // destroyed; until then it also receives the events of the closing above.
    QorGen::RemoveEventHandler(mHandler);
  }

  // The events since the last call, as "<id><letter>" texts.
  std::vector<std::string> TakeEvents(const Jobs& jobs) {
    std::vector<std::string> texts;
    for (auto [id, job] : mEvents) {
      // A job without a letter shows as '?', so an unexpected event still appears in the
      // comparison. Letters are looked up only now because a job's first event is sent inside
      // jobnew or jobope, before the result reaches the map.
      char letter = '?';
      for (auto [name, pointer] : jobs) {
        if (pointer == job) letter = name;
      }
      texts.push_back(std::to_string(id) + letter);
    }
    mEvents.clear();
    return texts;
  }

  std::vector<std::pair<int, jobstr*>> mEvents;
  std::function<void(const QorGen::Event&)> mOnEvent;
  QorGen::EventHandlerId mHandler = 0;
};

// One row of the table below: prepare builds the starting state, act is the step under test, and
// expected lists its events in exact order.
struct EventCase {
  const char* name;
  std::function<void(Jobs&)> prepare;  // events it causes are dropped
  std::function<void(Jobs&)> act;
  std::vector<std::string> expected;
  char current;  // letter of curjob afterwards, '-' for none
};

// googletest finds this overload through the parameter's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class JobEventSequence : public JobListTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(JobEventSequence, SendsExactlyTheseEvents) {
  const EventCase& c = GetParam();
  Jobs jobs;
  c.prepare(jobs);
  // Empties the record, so that the comparison below sees the events of act alone.
  TakeEvents(jobs);
  c.act(jobs);
  EXPECT_EQ(TakeEvents(jobs), c.expected);
  if (c.current == '-') {
    EXPECT_EQ(curjob, nullptr);
  } else {
    // at() throws for a letter that no step filled in, where operator[] would add a null job and
    // compare with that.
    EXPECT_EQ(curjob, jobs.at(c.current));
  }
}

// jobnew makes the job current but not active; jobnewwin then activates it. Cases that need a
// current but inactive job call jobnew alone.
void NewActive(Jobs& jobs, char name) {
  jobs[name] = jobnew(false);
  jobnewwin(jobs[name]);
}

INSTANTIATE_TEST_SUITE_P(Table, JobEventSequence,
                         ::testing::Values(EventCase{"NewWithoutCurrent",
                                                     [](Jobs&) {},
                                                     [](Jobs& j) { j['A'] = jobnew(false); },
                                                     {"0A"},
                                                     'A'},
                                           EventCase{"NewWhileCurrentActive",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { j['B'] = jobnew(false); },
                                                     {"6A", "0B"},
                                                     'B'},
                                           EventCase{"NewWhileCurrentInactive",
                                                     [](Jobs& j) { j['A'] = jobnew(false); },
                                                     [](Jobs& j) { j['B'] = jobnew(false); },
                                                     {"0B"},
                                                     'B'},
                                           EventCase{"ActivateNewJob",
                                                     [](Jobs& j) { j['A'] = jobnew(false); },
                                                     [](Jobs& j) { jobnewwin(j['A']); },
                                                     {"4A"},
                                                     'A'},
                                           EventCase{"ActCurrentSendsNothing",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { jobact(j['A'], true); },
                                                     {},
                                                     'A'},
                                           EventCase{"ActWithoutMakingCurrentActivatesAgain",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { jobact(j['A'], false); },
                                                     {"4A"},
                                                     'A'},
                                           EventCase{"ActOtherJob",
                                                     [](Jobs& j) {
                                                       // B is opened into the list without becoming
                                                       // current, so A is still active when jobact is
                                                       // called: A is deactivated first, then B activated.
                                                       NewActive(j, 'A');
                                                       j['B'] = jobope(true);
                                                     },
                                                     [](Jobs& j) { jobact(j['B'], true); },
                                                     {"6A", "4B"},
                                                     'B'},
                                           EventCase{"OpenDoesNotTouchCurrent",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { j['B'] = jobope(true); },
                                                     {"0B"},
                                                     'A'},
                                           EventCase{"Deactivate",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { jobdea(j['A']); },
                                                     {"6A"},
                                                     '-'},
                                           EventCase{"DeactivateInactiveClearsCurrent",
                                                     [](Jobs& j) { j['A'] = jobnew(false); },
                                                     [](Jobs& j) { jobdea(j['A']); },
                                                     {},
                                                     '-'},
                                           EventCase{"CloseActive",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) { jobClose(j['A']); },
                                                     {"6A", "3A"},
                                                     '-'},
                                           EventCase{"CloseOtherKeepsCurrent",
                                                     [](Jobs& j) {
                                                       // A is created first, so that B ends up current and
                                                       // active. A was never activated, so closing it sends
                                                       // 3A with no 6A before it.
                                                       j['A'] = jobnew(false);
                                                       NewActive(j, 'B');
                                                     },
                                                     [](Jobs& j) { jobClose(j['A']); },
                                                     {"3A"},
                                                     'B'},
                                           EventCase{"AbortNewJobReturnsToPrevious",
                                                     [](Jobs& j) {
                                                       // Creating B deactivates A, an event that is dropped
                                                       // with the preparation. Aborting B then makes A
                                                       // current and active again; B itself sends no
                                                       // closing event.
                                                       NewActive(j, 'A');
                                                       j['B'] = jobnew(false);
                                                     },
                                                     [](Jobs& j) { AbortNewJob(j['B'], false); },
                                                     {"4A"},
                                                     'A'},
                                           EventCase{"AbortFirstJobLeavesNoCurrent",
                                                     [](Jobs& j) { j['A'] = jobnew(false); },
                                                     [](Jobs& j) { AbortNewJob(j['A'], false); },
                                                     {},
                                                     '-'},
                                           EventCase{"AbortOfThePreviousJobTakesTheHead",
                                                     [](Jobs& j) {
                                                       // Neither job is active here. Aborting A, the one
                                                       // current before B, leaves B as the head of the
                                                       // list, and B is activated although it was already
                                                       // current.
                                                       j['A'] = jobnew(false);
                                                       j['B'] = jobnew(false);
                                                     },
                                                     [](Jobs& j) { AbortNewJob(j['A'], false); },
                                                     {"4B"},
                                                     'B'},
                                           EventCase{"SetCurrentSendsNothing",
                                                     [](Jobs& j) {
                                                       // jobsetcur only moves curjob: A gets no 6A although
                                                       // it was active, and B gets no 4B.
                                                       NewActive(j, 'A');
                                                       j['B'] = jobope(true);
                                                     },
                                                     [](Jobs& j) { jobsetcur(j['B']); },
                                                     {},
                                                     'B'},
                                           EventCase{"UnlinkedJobDeleted",
                                                     [](Jobs&) {},
                                                     [](Jobs& j) {
                                                       // The job is made and deleted within act, so both
                                                       // events are expected. The map then holds a pointer
                                                       // to a freed job, which is used only to find its
                                                       // letter.
                                                       j['X'] = jobope(false);
                                                       jobdel(j['X']);
                                                     },
                                                     {"0X", "3X"},
                                                     '-'},
                                           EventCase{"UnlinkedJobDeletedKeepsOtherCurrent",
                                                     [](Jobs& j) { NewActive(j, 'A'); },
                                                     [](Jobs& j) {
                                                       // Neither opening nor deleting the unlinked job
                                                       // touches A, so 6A and 4A are both absent and A
                                                       // stays current.
                                                       j['X'] = jobope(false);
                                                       jobdel(j['X']);
                                                     },
                                                     {"0X", "3X"},
                                                     'A'}),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                           // The case name becomes part of the test's name, so it must be unique
                           // in the table and hold only letters, digits and underscores.
                           return info.param.name;
                         });

// Closes a job again from inside its own deactivation event. The inner call must return 0 and
// leave the outer one to finish the work.
TEST_F(JobListTest, NestedAndSecondCloseDoNothing) {
  Jobs jobs;
  NewActive(jobs, 'A');
  jobstr* a = jobs['A'];
  TakeEvents(jobs);
  // Starting from -1 lets the later check for 0 prove that the hook really ran the inner call.
  int nestedResult = -1;
  mOnEvent = [&](const QorGen::Event& event) {
    if (event.GetJob() == a && event.GetID() == kJobEventDeactivated) {
      // The closing mark is already set when the deactivation is announced, and the job still
      // exists at that moment.
      EXPECT_TRUE(JobIsClosing(a));
      nestedResult = jobClose(a);
    }
  };
  EXPECT_EQ(jobClose(a), 0);
  EXPECT_EQ(nestedResult, 0);
  // One event of each kind: an inner call that closed the job itself would have added a second 3A.
  EXPECT_EQ(TakeEvents(jobs), (std::vector<std::string>{"6A", "3A"}));
  EXPECT_EQ(jobGetFirstJob(), nullptr);
}

// B is created while A is current, so A is the job that aborting B would return to; A is then
// closed before the abort.
TEST_F(JobListTest, AbortAfterPreviousJobWasClosedDoesNotUseIt) {
  Jobs jobs;
  NewActive(jobs, 'A');
  jobs['B'] = jobnew(false);
  jobClose(jobs['A']);
  TakeEvents(jobs);
  AbortNewJob(jobs['B'], false);
  // The previous job is gone: there is none to return to (and no freed
  // record is touched).
  EXPECT_EQ(curjob, nullptr);
  // No 4A is sent, unlike in the table case where the previous job is still open.
  EXPECT_TRUE(TakeEvents(jobs).empty());
}

// Compares the two ways of stepping through the list. With jobs created as a, b, c, both go c, b,
// a; after a, jobgetnex returns to c while jobGetNextJobNonCircular gives null.
TEST_F(JobListTest, IterationCircularAndNot) {
  EXPECT_TRUE(TivaneLib::JobIterator::Begin() == TivaneLib::JobIterator::End());
  EXPECT_EQ(jobgetnex(nullptr), nullptr);

  jobstr* a = jobnew(false);
  jobstr* b = jobnew(false);
  jobstr* c = jobnew(false);
  // Newest first.
  EXPECT_EQ(jobGetFirstJob(), c);
  EXPECT_EQ(jobGetNextJobNonCircular(c), b);
  EXPECT_EQ(jobGetNextJobNonCircular(a), nullptr);
  EXPECT_EQ(jobGetNextJobNonCircular(nullptr), nullptr);
  // Null means "start at the head" for jobgetnex, but gives null from the non-circular function.
  // With an empty list, as checked above, jobgetnex gives null too.
  EXPECT_EQ(jobgetnex(nullptr), c);
  EXPECT_EQ(jobgetnex(b), a);
  EXPECT_EQ(jobgetnex(a), c);

  std::vector<jobstr*> walked;
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    walked.push_back(&*it);
  }
  EXPECT_EQ(walked, (std::vector<jobstr*>{c, b, a}));

  auto it = TivaneLib::JobIterator::Begin();
  // Two steps from c reach a, the last job.
  it.advance(2);
  EXPECT_EQ(&*it, a);
  // Stepping past the last job stops at End and does not wrap around, so five steps from a are
  // allowed.
  it.advance(5);
  EXPECT_TRUE(it == TivaneLib::JobIterator::End());

  // An unlinked job is not in the list.
  jobstr* loose = jobope(false);
  EXPECT_EQ(jobGetFirstJob(), c);
  // TearDown closes only jobs it finds in the list, so an unlinked one must be freed by the test.
  jobdel(loose);
}

// jobclo and jobdel free a job that is not in the open-job list.
using FreeFunction = void (*)(jobstr*);

// Runs each test below once with jobclo and once with jobdel, which have to behave alike.
class FreeUnlinkedJob : public JobListTest, public ::testing::WithParamInterface<FreeFunction> {};

// An unlinked job can still be current, because jobsetcur does not need it to be in the list.
// Freeing it must then clear what refers to it.
TEST_P(FreeUnlinkedJob, OfTheCurrentJobClearsCurjob) {
  jobstr* a = jobnew(false);
  jobstr* child = jobope(false);
  jobsetcur(child);
  GetParam()(child);
  // No pointer to the freed record stays: not curjob, not the job AbortNewJob
  // returns to, not the installed list stack.
  EXPECT_EQ(curjob, nullptr);
  EXPECT_EQ(QorDB::lissta(nullptr), TivaneLib::JobModel::NoJobListStack());
  // The linked job stays in the list but does not become current by itself.
  EXPECT_EQ(jobGetFirstJob(), a);
  // Activating a afterwards shows that the state left behind is usable: curjob and the current
  // list both move to a.
  jobact(a, true);
  EXPECT_EQ(curjob, a);
  EXPECT_EQ(QorDB::liscur(), jobGetSpahan(a));
}

// Freeing a job that is still in the list would leave the list pointing at it, so both functions
// throw instead.
TEST_P(FreeUnlinkedJob, OfALinkedJobIsRefusedAndChangesNothing) {
  Jobs jobs;
  jobs['A'] = jobnew(false);
  NewActive(jobs, 'B');
  TakeEvents(jobs);
  // A is neither active nor current and B is both, so the refusal is checked in both states.
  for (char name : {'A', 'B'}) {
    EXPECT_THROW(GetParam()(jobs[name]), std::invalid_argument) << name;
  }
  EXPECT_TRUE(TakeEvents(jobs).empty());
  // The throw must come before any change: no event is sent, B is still current and active, and
  // the walk still gives B before A.
  EXPECT_EQ(curjob, jobs['B']);
  EXPECT_TRUE(jobIsActive(jobs['B']));
  std::vector<jobstr*> walked;
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    walked.push_back(&*it);
  }
  EXPECT_EQ(walked, (std::vector<jobstr*>{jobs['B'], jobs['A']}));
  // The jobs are whole: they close as usual.
  EXPECT_EQ(jobClose(jobs['A']), 0);
  EXPECT_EQ(jobClose(jobs['B']), 0);
  // A sends only 3A because it was not active; B is deactivated first and so sends 6B and then 3B.
  EXPECT_EQ(TakeEvents(jobs), (std::vector<std::string>{"3A", "6B", "3B"}));
  EXPECT_EQ(jobGetFirstJob(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Functions, FreeUnlinkedJob, ::testing::Values(&jobclo, &jobdel),
                         [](const ::testing::TestParamInfo<FreeFunction>& info) {
                           // Any function other than jobclo is named jobdel here, so adding a
                           // third to the values needs a new branch to keep the test names unique.
                           return std::string(info.param == &jobclo ? "jobclo" : "jobdel");
                         });

// jobClose accepts an unlinked job, whereas jobclo and jobdel refuse a linked one.
TEST_F(JobListTest, ClosingAJobMissingFromTheListStillFreesIt) {
  jobstr* loose = jobope(false);
  EXPECT_EQ(jobClose(loose), 0);
  EXPECT_EQ(jobGetFirstJob(), nullptr);
}

// Follows the installed list stack, which lissta(nullptr) returns, through creating, switching and
// closing jobs.
TEST_F(JobListTest, ListStackFollowsCurrentJobAndFallsBackWhenDestroyed) {
  // This stack belongs to no job, so it can be installed whenever the stack of a closed job goes
  // away.
  QorDB::ListStack* noJob = TivaneLib::JobModel::NoJobListStack();
  ASSERT_NE(noJob, nullptr);
  jobstr* a = jobnew(false);
  EXPECT_EQ(QorDB::lissta(nullptr), a->state->listStack);
  EXPECT_EQ(QorDB::liscur(), jobGetSpahan(a));

  jobstr* b = jobope(true);  // leaves its own list stack installed
  // jobope(true) leaves curjob alone but installs the new job's stack, so the two disagree until
  // jobsetcur brings a's stack back.
  EXPECT_EQ(QorDB::lissta(nullptr), b->state->listStack);
  jobsetcur(a);
  EXPECT_EQ(QorDB::lissta(nullptr), a->state->listStack);

  // Destroying a job whose stack is not installed leaves the installed one.
  jobClose(b);
  EXPECT_EQ(QorDB::lissta(nullptr), a->state->listStack);
  // Destroying the job whose stack is installed reinstalls the no-job stack.
  jobClose(a);
  EXPECT_EQ(QorDB::lissta(nullptr), noJob);
}

// Compares the stored counter with what jobupdmen reports: a negative value is stored as it is but
// reported as 0.
TEST_F(JobListTest, MenuUpdateCounter) {
  jobstr* a = jobnew(false);
  EXPECT_EQ(jobupdmen(a), 0);
  jobnewwin(a);
  // Activating the new job raised the counter from 0 to 1.
  EXPECT_EQ(jobupdmen(a), 1);
  jobsetupdmen(a, -3);
  EXPECT_EQ(jobupdmen(a), 0);
  jobact(a, false);
  // The field is read directly because jobupdmen would give 0 for any negative value. Activating
  // the job again has left -3 as it was.
  EXPECT_EQ(a->state->menuUpdate, -3);
  jobsetupdmen(a, 7);
  EXPECT_EQ(jobupdmen(a), 7);
  EXPECT_EQ(jobupdmen(nullptr), 0);
}

// Reporters are shared by all jobs: closing a keeps the registered one because b is still open,
// and closing b removes it.
TEST_F(JobListTest, ClosingTheLastJobRemovesErrorReporters) {
  jobstr* a = jobnew(false);
  jobstr* b = jobnew(false);
  TivaneCore::RegisterReporter(std::make_shared<TivaneCore::MessageLog>());
  jobClose(a);
  EXPECT_EQ(TivaneCore::RegisteredReporterCount(), 1);
  jobClose(b);
  EXPECT_EQ(TivaneCore::RegisteredReporterCount(), 0);
}

// Both queries accept null and answer false. A job from jobnew is current yet not active until
// jobnewwin, and jobdea ends the active state.
TEST_F(JobListTest, ActiveAndClosingFlags) {
  EXPECT_FALSE(jobIsActive(nullptr));
  EXPECT_FALSE(JobIsClosing(nullptr));
  jobstr* a = jobnew(false);
  EXPECT_FALSE(jobIsActive(a));
  jobnewwin(a);
  EXPECT_TRUE(jobIsActive(a));
  EXPECT_FALSE(JobIsClosing(a));
  jobdea(a);
  EXPECT_FALSE(jobIsActive(a));
}

// jobopewin does the work of jobnew and jobnewwin in one call, so creation and activation are both
// announced, in that order.
TEST_F(JobListTest, OpenWithWindowCreatesAndActivates) {
  Jobs jobs;
  jobs['A'] = jobopewin();
  ASSERT_NE(jobs['A'], nullptr);
  EXPECT_EQ(TakeEvents(jobs), (std::vector<std::string>{"0A", "4A"}));
  EXPECT_TRUE(jobIsActive(jobs['A']));
}

class RecordingReceiver : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    // The cast gives null for a null parameter or one of another type; the event is then recorded
    // with a null job, so the comparison fails instead of the test crashing.
    const auto* jobParameter = dynamic_cast<const TivaneCore::JobEventParameter*>(parameter);
    received.emplace_back(code, jobParameter ? jobParameter->GetJob() : nullptr);
  }
  std::vector<std::pair<uint32_t, jobstr*>> received;
};

// The indicator sends the start event in its constructor and the end event in its destructor, so
// the braces around it decide when the action ends.
TEST_F(JobListTest, UnUndoableActionScopeDispatchesStartAndEnd) {
  jobstr* a = jobnew(false);
  RecordingReceiver receiver;
  auto& controller = TivaneLib::JobController::Instance();
  controller.AddReceiver(&receiver);
  { TivaneLib::ScopedUnUndoableActionIndicator indicator(a); }
  // The controller is shared and the receiver is local to this test, so it must be taken off
  // before it goes out of scope.
  controller.RemoveReceiver(&receiver);
  using C = TivaneLib::JobController;
  EXPECT_EQ(receiver.received,
            (std::vector<std::pair<uint32_t, jobstr*>>{{C::kNonUndoableActionStarted, a},
                                                       {C::kNonUndoableActionPerformed, a}}));
  // The codes pack four characters with the first in the highest byte: 'n' is 0x6E, 'u' 0x75, 'a'
  // 0x61 and 's' 0x73, which gives 0x6E756173. Fixed numbers here make a changed code fail the
  // test.
  EXPECT_EQ(C::kNonUndoableActionStarted, 0x6E756173u);  // 'nuas'
  EXPECT_EQ(C::kInkCoverageChanged, 0x6A696E6Bu);        // 'jink'
}

}  // namespace
