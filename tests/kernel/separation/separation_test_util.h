// Helpers of the separation tests: a started library with one job, the
// separation events it sends, and a checker of the table's invariants.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include "kernel/separation/separation_edit_p.h"
#include "kernel/separation/separation_p.h"

#include <appcore/event_dispatcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace SeparationTest {

// The array reference takes exactly four characters plus the terminator, so a literal of another
// length does not compile.
inline uint32_t Code(const char (&s)[5]) { return TivaneCore::FourCharCode(s); }

// Keeps the separation events with their slots (-1 for events without one).
class EventLog : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    mCodes.push_back(code);
    // A dynamic_cast of a null parameter gives null, so an event sent without a parameter is
    // logged with slot -1 too.
    const auto* separation = dynamic_cast<const SeparationEventParameter*>(parameter);
    mSlots.push_back(separation ? static_cast<int>(separation->GetSeparationIdentifier()) : -1);
    if (const auto* name = dynamic_cast<const SeparationNameParameter*>(parameter)) {
      mRenames.emplace_back(name->GetOriginalName(), name->GetNewName());
    }
  }
  int Count(uint32_t code) const {
    return static_cast<int>(std::count(mCodes.begin(), mCodes.end(), code));
  }
  void Clear() {
    mCodes.clear();
    mSlots.clear();
    mRenames.clear();
  }
  // Entry i of mCodes and of mSlots belong to the same event; mRenames grows only on name events,
  // so its indices do not match theirs.
  std::vector<uint32_t> mCodes;
  std::vector<int> mSlots;
  std::vector<std::pair<std::string, std::string>> mRenames;
};

// Every invariant of the table; failures name the step that broke it.
inline void ExpectTableInvariants(jobstr* job, const std::string& step) {
  SCOPED_TRACE(step);
  const SeparationList* list = job->separations;
  ASSERT_NE(list, nullptr);

  // Duplicates collapse in the set, so 64 members mean that no slot is listed twice.
  std::set<int> seen(list->displayOrder, list->displayOrder + kSeparationSlotCount);
  EXPECT_EQ(seen.size(), 64U) << "display order is not a permutation";

  int expectedCount = 0;
  // The count ends after the highest index where either the slot or the display entry is named.
  // With only slot 2 named and shown first (order 2, 0, 1), i = 2 stops the search and the count
  // is 3.
  for (int i = 63; i >= 0; --i) {
    if (!list->records[i].IsFree() || !list->records[list->displayOrder[i]].IsFree()) {
      expectedCount = i + 1;
      break;
    }
  }
  EXPECT_EQ(list->count, expectedCount) << "count rule";

  // For named records the position byte is the inverse of the display order; free records may hold
  // any position.
  for (int p = 0; p < 64; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    if (record.IsFree()) continue;
    EXPECT_EQ(record.position, p) << "position byte of slot " << slot;
    EXPECT_LT(p, list->count) << "named display position beyond the count";
    EXPECT_LT(slot, list->count) << "named slot beyond the count";
    EXPECT_LE(record.opaque + record.technical + record.varnish, 1) << "flags of slot " << slot;
  }

  std::set<int> processSlots;
  for (int i = 0; i < 4; ++i) {
    const int slot = list->processSlots[i];
    // A negative entry means no slot is assigned, so several of them are no duplicates.
    if (slot < 0) continue;
    EXPECT_TRUE(processSlots.insert(slot).second) << "process slot twice";
    // Fatal, because the slot indexes the records next; it leaves this function, not the calling
    // test.
    ASSERT_LT(slot, list->count) << "process index " << i;
    const SeparationRecord& record = list->records[slot];
    EXPECT_FALSE(record.IsFree()) << "process index " << i;
    EXPECT_EQ(record.opaque + record.technical + record.varnish, 0) << "process index " << i;
  }

  // Must run before the output order and output count are read below.
  initSeperationMap(job);
  int expectedOutput = 0;
  for (int i = 0; i < list->count; ++i) {
    EXPECT_EQ(list->outputOrder[i], list->displayOrder[i]);
    // Free entries after the last named one are left out, those between named ones are counted:
    // order 2, 0, 1 with only slot 2 named has count 3 but output count 1.
    if (!list->records[list->displayOrder[i]].IsFree()) expectedOutput = i + 1;
  }
  for (int i = list->count; i < 64; ++i) EXPECT_EQ(list->outputOrder[i], i);
  EXPECT_EQ(list->outputCount, expectedOutput) << "output count";
}

// The names in display order (the standard walk, disabled ones included).
inline std::vector<std::string> NamesInOrder(const jobstr* job) {
  std::vector<std::string> names;
  for (int p = 0; p < sepfrejob(job); ++p) {
    const int slot = sepsoruse(job, p, true);
    if (slot >= 0) names.push_back(GetSeparationName(job, slot));
  }
  return names;
}

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // Registered after the job is made, so the log starts without events from its creation.
    SeparationsController::Instance().AddReceiver(&mEvents);
  }
  void TearDown() override {
    // Unregistered first, so closing the jobs logs nothing and no pointer to mEvents outlives the
    // fixture. The loop also closes jobs a test left open.
    SeparationsController::Instance().RemoveReceiver(&mEvents);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  int Add(const std::string& name, int c = 0, int m = 0, int y = 0, int k = 100) {
    return TivaneLib::AddSeparation(mJob, name, -360.0F, c, m, y, k);
  }
  SeparationList& Table() { return *mJob->separations; }

  jobstr* mJob = nullptr;
  EventLog mEvents;
};

}  // namespace SeparationTest
