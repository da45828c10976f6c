/*
 * Exercises the progress and cancel state that a program shares: Progress objects open nested
 * sections and pass begin, step, text and end to one installed listener. Progress::isCanceled
 * polls that listener until it wants a cancel, and the answer then holds until the outermost
 * section ends. Locking the progress bar silences sections but not busy notices. Because this
 * state outlives a test, the fixture removes the listener, clears the cancel and releases leftover
 * locks. StatusReporting is tested beside it as a counter that follows the same cancel state.
 */
#include <syslib/progress.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <syslib/status_reporting.h>
#include <syslib/text.h>

namespace QorSys {
namespace {

// Records every callback as a line and asks for a cancel at the Nth poll.
class TestListener : public ProgressListener {
 public:
  // Polls are counted from 1, so the default 0 means that a cancel is not requested.
  explicit TestListener(int cancelAtPoll = 0) : mCancelAtPoll(cancelAtPoll) {}

  void OnSectionBegin(int depth, const Uni16String& text) override {
    mEvents.push_back("begin " + std::to_string(depth) + " " + Uni16ToUTF8String(text));
  }
  void OnSectionEnd(int depth) override { mEvents.push_back("end " + std::to_string(depth)); }
  void OnSectionStep(int depth, double fraction) override {
    // Fractions become whole thousandths, so events compare as plain text. Adding 0.5 rounds,
    // which keeps a value just below 0.15 from being shown as 149.
    mEvents.push_back("step " + std::to_string(depth) + " " +
                      std::to_string(static_cast<int>(fraction * 1000 + 0.5)));
  }
  void OnSectionText(int depth, const Uni16String& text) override {
    mEvents.push_back("text " + std::to_string(depth) + " " + Uni16ToUTF8String(text));
  }
  void OnBusy() override { mEvents.push_back("busy"); }
  bool WantsCancel() override {
    ++mPolls;
    // The answer stays true after the Nth poll; the counter, not the answer, shows whether the
    // listener was asked again.
    return mCancelAtPoll > 0 && mPolls >= mCancelAtPoll;
  }

  int mCancelAtPoll;
  int mPolls = 0;
  std::vector<std::string> mEvents;
};

class ProgressTest : public ::testing::Test {
 protected:
  // The library gets the address of a listener that the test itself owns; TearDown withdraws it.
  void Install(TestListener& listener) { SetProgressListener(&listener); }
  void TearDown() override {
    SetProgressListener(nullptr);
    // This turns polling back on and drops a cancel that a test left set outside a section.
    cancelini(true);
    while (IsProgressBarLocked()) cancelUnlockProgressBar();
  }
};

class CancelAfterPolls : public ProgressTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelAfterPolls, StopsAtTheNthPollAndStaysCanceled) {
  const int cancelAt = GetParam();
  TestListener listener(cancelAt);
  Install(listener);
  {
    Progress section("EXPORTING");
    // Each isCanceled call polls once and the Nth answers true before its row is counted: a cancel
    // at poll 10 leaves 9 rows. The limit of 1000 ends the loop if no cancel comes.
    int rows = 0;
    while (!Progress::isCanceled() && rows < 1000) ++rows;
    EXPECT_EQ(rows, cancelAt - 1);
    EXPECT_EQ(listener.mPolls, cancelAt);
    // The cancel holds for the rest of the operation without asking again.
    EXPECT_TRUE(Progress::isCanceled());
    {
      // Closing this section must not clear the cancel, because the outer one is still open.
      Progress nested("inner");
      EXPECT_TRUE(Progress::isCanceled());
    }
    EXPECT_TRUE(Progress::isCanceled());
    // The further calls did not raise the count, so they were answered from the remembered cancel.
    EXPECT_EQ(listener.mPolls, cancelAt);
  }
  // The operation ended: the next one starts afresh.
  listener.mCancelAtPoll = 0;
  // This polls again. With the old limit the listener would say yes at once, as its count is
  // already beyond it.
  EXPECT_FALSE(Progress::isCanceled());
}

INSTANTIATE_TEST_SUITE_P(Polls, CancelAfterPolls, ::testing::Values(1, 2, 10, 500));

TEST_F(ProgressTest, CancelSetWorksWithoutAListener) {
  EXPECT_FALSE(Progress::isCanceled());
  // No section is open here, so the cancel lasts until it is taken back explicitly.
  cancelset(true);
  EXPECT_TRUE(Progress::isCanceled());
  cancelset(false);
  EXPECT_FALSE(Progress::isCanceled());

  // A cancel set inside an operation ends with its outermost section.
  {
    Progress outer;
    {
      Progress inner;
      cancelset(true);
    }
    EXPECT_TRUE(Progress::isCanceled());
  }
  EXPECT_FALSE(Progress::isCanceled());
}

TEST_F(ProgressTest, CanceliniFalseStopsPollingTheListener) {
  // This listener would cancel at the first poll, so an answer of false proves that it was not
  // asked.
  TestListener listener(1);
  Install(listener);
  cancelini(false);
  Progress section;
  EXPECT_FALSE(Progress::isCanceled());
  EXPECT_EQ(listener.mPolls, 0);
  cancelset(true);  // an explicit cancel still counts
  EXPECT_TRUE(Progress::isCanceled());
  cancelini(true);  // and cancelini clears it
  listener.mCancelAtPoll = 0;
  EXPECT_FALSE(Progress::isCanceled());
  // The one poll is the call just above; those made while polling was off left no trace.
  EXPECT_EQ(listener.mPolls, 1);
}

TEST_F(ProgressTest, ReportsNestedSectionsToTheListener) {
  TestListener listener;
  Install(listener);
  {
    Progress outer(UTF8ToUni16String("OPEN TIVANE FILE"));
    // The total defaults to 100, so 25 is reported as 250 thousandths.
    outer.set(25);
    {
      Progress inner("rows", 200.0);
      EXPECT_EQ(GetProgressDepth(), 2);
      inner.set(50);   // a quarter of 200
      inner.set(1e9);  // clamped to the end
      inner.set(-5);   // clamped to the start
      inner.setString("more rows");
    }
    // increment takes a share of the whole, not units of the total: 0.25 + 0.5 gives 0.75.
    outer.increment(0.5);
    outer.increment(2.0);  // never past the end
  }
  EXPECT_EQ(GetProgressDepth(), 0);
  // Depths start at 1 for the outermost section. The outer section gets no step while the inner
  // one moves; only its own calls report.
  const std::vector<std::string> expected = {"begin 1 OPEN TIVANE FILE",
                                             "step 1 250",
                                             "begin 2 rows",
                                             "step 2 250",
                                             "step 2 1000",
                                             "step 2 0",
                                             "text 2 more rows",
                                             "end 2",
                                             "step 1 750",
                                             "step 1 1000",
                                             "end 1"};
  EXPECT_EQ(listener.mEvents, expected);
}

TEST_F(ProgressTest, PartsDivideTheWhole) {
  // The bounds are running percentages: part 0 covers 0 to 30 and part 1 covers 30 to 100.
  const int bounds[] = {0, 30, 100};
  Progress section(2, bounds);
  section.set(50);
  // Within a part, set counts from that part's start: half of 30 percent is 0.15.
  EXPECT_DOUBLE_EQ(section.GetFraction(), 0.15);
  section.nextPart();
  EXPECT_EQ(section.GetCurrentPart(), 1);
  // nextPart jumps to the next bound, although part 0 was only half done.
  EXPECT_DOUBLE_EQ(section.GetFraction(), 0.3);
  section.set(50);
  // 0.3 + 0.5 x 0.7 = 0.65.
  EXPECT_DOUBLE_EQ(section.GetFraction(), 0.65);
  section.nextPart();  // there is no third part
  EXPECT_EQ(section.GetCurrentPart(), 1);
  section.set(100);
  EXPECT_DOUBLE_EQ(section.GetFraction(), 1.0);
}

struct BadParts {
  int count;
  std::vector<int> bounds;
};

void PrintTo(const BadParts& parts, std::ostream* os) {
  *os << parts.count << " parts:";
  for (int bound : parts.bounds) *os << " " << bound;
}

class InvalidParts : public ProgressTest, public ::testing::WithParamInterface<BadParts> {};

TEST_P(InvalidParts, FallBackToOnePart) {
  const BadParts& parts = GetParam();
  // An empty list stands for a null bounds pointer.
  Progress section(parts.count, parts.bounds.empty() ? nullptr : parts.bounds.data());
  section.set(40);
  // The bad bounds are dropped as a whole, so 40 counts against the full range.
  EXPECT_DOUBLE_EQ(section.GetFraction(), 0.4);
  section.nextPart();
  EXPECT_EQ(section.GetCurrentPart(), 0);
}

// The rows are a count of zero, a negative count, missing bounds, bounds that fall, a first bound
// other than 0 and a last bound other than 100.
INSTANTIATE_TEST_SUITE_P(Table, InvalidParts,
                         ::testing::Values(BadParts{0, {0}}, BadParts{-3, {0, 100}},
                                           BadParts{2, {}}, BadParts{2, {0, 70, 50}},
                                           BadParts{1, {10, 100}}, BadParts{1, {0, 90}}));

TEST_F(ProgressTest, LockedBarKeepsNestedWorkQuiet) {
  TestListener listener;
  Install(listener);
  // Opened before the lock, so its begin is shown and its later steps may be.
  Progress operation("EXPORTING");
  cancelLockProgressBar();
  {
    Progress engine("render");  // opened while locked: never shown
    engine.set(50);
    operation.set(10);  // kept, not shown
    EXPECT_DOUBLE_EQ(operation.GetFraction(), 0.1);
    cancelUnlockProgressBar();
    // The fraction moved to 0.1 unseen during the lock; the first step shown is therefore 200.
    operation.set(20);  // the operation's own update around the lock
    // Whether a section is shown is settled when it opens, so the listener does not get a step or
    // an end without a begin.
    engine.set(60);     // still not shown: its begin was not
    cancelLockProgressBar();
  }
  cancelUnlockProgressBar();
  cancelUnlockProgressBar();  // unbalanced unlocks are ignored
  EXPECT_FALSE(IsProgressBarLocked());
  const std::vector<std::string> expected = {"begin 1 EXPORTING", "step 1 200"};
  EXPECT_EQ(listener.mEvents, expected);
}

TEST_F(ProgressTest, BusyNoticesReachTheListenerEvenWhileLocked) {
  NotifyProgressBusy();  // no listener: nothing happens
  TestListener listener;
  Install(listener);
  NotifyProgressBusy();
  cancelLockProgressBar();
  // Busy notices bypass the lock, since they say only that work goes on.
  NotifyProgressBusy();
  cancelUnlockProgressBar();
  const std::vector<std::string> expected = {"busy", "busy"};
  EXPECT_EQ(listener.mEvents, expected);
  EXPECT_FALSE(Progress::isCanceled());
}

TEST_F(ProgressTest, SectionsMayEndOutOfOrder) {
  // Owning pointers let the test close the sections in an order that nested scopes cannot produce.
  auto first = std::make_unique<Progress>("first");
  auto second = std::make_unique<Progress>("second");
  cancelset(true);
  first.reset();  // not the innermost: the operation is still running
  // The depth counts open sections, so it falls to 1 although the outer one closed first.
  EXPECT_EQ(GetProgressDepth(), 1);
  EXPECT_TRUE(Progress::isCanceled());
  second.reset();
  EXPECT_EQ(GetProgressDepth(), 0);
  // The cancel goes when the last open section closes, whichever that is.
  EXPECT_FALSE(Progress::isCanceled());
}

// A reporter the way a host derives one: it mirrors the count into a value.
class PerMilleReporter : public StatusReporting {
 public:
  std::vector<int> mValues;

 protected:
  // The base class calls this after a change; GetProgressValue scales the current fraction to the
  // range asked for.
  void OnProgressChanged() override { mValues.push_back(GetProgressValue(1000)); }
};

TEST_F(ProgressTest, StatusReportingCountsInTheReadersUnits) {
  PerMilleReporter reporter;
  EXPECT_FALSE(reporter.IsActive());
  EXPECT_EQ(reporter.GetProgressFraction(), 0.0);
  reporter.ProgressInitialize(20480);  // a file of 20 KiB, counted in bytes
  EXPECT_TRUE(reporter.IsActive());
  reporter.ProgressUpdate(5120);
  reporter.ProgressUpdate(1e12);  // clamped to the total
  reporter.ProgressUpdate(-1);    // clamped to the start
  reporter.ProgressFinalize();
  EXPECT_FALSE(reporter.IsActive());
  // ProgressInitialize itself reports the 0, and 5120 of 20480 gives 250. ProgressFinalize reports
  // the full 1000 even though the last update had gone back to the start.
  EXPECT_EQ(reporter.mValues, (std::vector<int>{0, 250, 1000, 0, 1000}));

  // A total of 0 gives no usable fraction, so completion has to come from ProgressFinalize.
  reporter.ProgressInitialize(0);  // an empty file still finishes
  reporter.ProgressFinalize();
  EXPECT_EQ(reporter.GetProgressValue(100), 100);

  EXPECT_FALSE(reporter.IsCanceled());
  // The reporter sees the shared cancel without a listener or an open section.
  cancelset(true);
  EXPECT_TRUE(reporter.IsCanceled());
}

}  // namespace
}  // namespace QorSys
