// Creating a job when memory runs out: every allocation made while jobnew or
// jobope runs is made to fail in turn, the first, the second, ... until the
// call goes through. Each failing call must give null and leave the process
// as it was: the open-job list, the current job and view, the installed list
// stack, the active flag of the old current job, and no memory kept.
//
// This executable replaces the global operator new; the replacement fails
// the Nth allocation once when asked and counts allocations and frees.

#include "tests/support/fuzz_replay.h"

#include <kernel/job/jobstr.h>

#include <kernel/job/startup.h>

#include <genlib/event.h>
#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

long gFailAt = 0;        // the allocation (1, 2, ...) that fails; 0: none
long gAllocations = 0;   // allocations since counting started
long gFrees = 0;         // frees since counting started
bool gCounting = false;  // allocations and frees are counted
bool gFailed = false;    // the allocation gFailAt was reached and failed

void* Allocate(std::size_t size) {
  if (gCounting) {
    ++gAllocations;
    if (gAllocations == gFailAt) {
      gFailed = true;
      throw std::bad_alloc();
    }
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void Free(void* memory) {
  if (!memory) return;
  if (gCounting) ++gFrees;
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Free(memory); }

namespace {

struct CreateCase {
  const char* name;
  bool activeCurrentJob;  // a job is current and active before the call
  std::function<jobstr*()> create;
  bool linked;  // the new job goes first in the open-job list
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// The state a failed call must leave unchanged.
struct Snapshot {
  jobstr* current;
  jobstr* first;
  void* view;
  QorDB::ListStack* listStack;
  bool currentActive;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take() {
  return {curjob, jobGetFirstJob(), curvie, QorDB::lissta(nullptr), jobIsActive(curjob)};
}

class JobAllocationFailure : public ::testing::TestWithParam<CreateCase> {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mEvents.reserve(1024);  // the handler must not allocate while counting
    mHandler = QorGen::AddEventHandler([this](const QorGen::Event& event) {
      mEvents.push_back({event.GetID(), event.GetJob()});
    });
  }

  void TearDown() override {
    gCounting = false;
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::RemoveEventHandler(mHandler);
  }

  // Closes or frees a job made by the case; the old job is current and
  // active again, as before the case made it.
  void Dispose(jobstr* job, bool linked) {
    if (linked) {
      jobClose(job);
    } else {
      jobdel(job);
    }
    if (mOld) jobact(mOld, true);
  }

  struct Event {
    int id;
    jobstr* job;
  };
  std::vector<Event> mEvents;
  QorGen::EventHandlerId mHandler = 0;
  jobstr* mOld = nullptr;
};

TEST_P(JobAllocationFailure, EveryFailingAllocationGivesNullAndLeavesNothing) {
  const CreateCase& c = GetParam();
  if (c.activeCurrentJob) {
    mOld = jobnew(false);
    jobnewwin(mOld);
  }
  // Once through, so that what the libraries make on first use exists.
  Dispose(c.create(), c.linked);

  // Under the sanitizers (each run costs some ten times more) every third
  // allocation past the first 200 fails; the Release build fails them all.
  const long step = TestSupport::kSampledReplay ? 3 : 1;
  long failures = 0;
  for (long n = 1;; n += (n < 200 ? 1 : step)) {
    ASSERT_LT(n, 100000) << "creating a job never went through";
    const Snapshot before = Take();
    mEvents.clear();
    gAllocations = gFrees = 0;
    gFailAt = n;
    gFailed = false;
    gCounting = true;
    jobstr* job = nullptr;
    try {
      job = c.create();
    } catch (const std::exception& error) {
      gCounting = false;
      FAIL() << "allocation " << n << ": " << error.what() << " escaped";
    }
    gCounting = false;
    const long allocations = gAllocations, frees = gFrees;
    if (!gFailed) {
      // No allocation failed: the call went through.
      ASSERT_NE(job, nullptr);
      Dispose(job, c.linked);
      break;
    }
    ++failures;
    EXPECT_EQ(job, nullptr) << "allocation " << n;
    if (job) {
      Dispose(job, c.linked);
      continue;
    }
    EXPECT_EQ(Take(), before) << "allocation " << n;
    EXPECT_EQ(allocations - 1, frees) << "allocation " << n << ": memory kept";
    // A job announced with event 0 is closed with event 3 (a handler that
    // failed stopped event 0 before it reached the later ones, this one
    // included, so event 3 may come alone); the old current job, if
    // deactivated, is activated again.
    std::vector<jobstr*> created, closed;
    for (const Event& event : mEvents) {
      if (event.id == kJobEventCreated) created.push_back(event.job);
      if (event.id == kJobEventClosing) closed.push_back(event.job);
    }
    EXPECT_LE(created.size(), 1u) << "allocation " << n;
    EXPECT_LE(closed.size(), 1u) << "allocation " << n;
    if (!created.empty()) {
      EXPECT_EQ(closed, created) << "allocation " << n;
    }
    for (jobstr* job : closed) {
      EXPECT_NE(job, mOld) << "allocation " << n;
    }
    if (mOld) {
      EXPECT_TRUE(jobIsActive(mOld)) << "allocation " << n;
    }
  }
  // The record, its members and the event all allocate.
  EXPECT_GT(failures, 10);
  // The library goes on working.
  jobstr* next = c.create();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(jobGetFirstJob() == next, c.linked);
  Dispose(next, c.linked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobAllocationFailure,
    ::testing::Values(CreateCase{"NewFirstJob", false, [] { return jobnew(false); }, true},
                      CreateCase{"NewWhileAnotherIsActive", true, [] { return jobnew(false); },
                                 true},
                      CreateCase{"OpenLinked", true, [] { return jobope(true); }, true},
                      CreateCase{"OpenUnlinked", true, [] { return jobope(false); }, false}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

}  // namespace
