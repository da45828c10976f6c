// The process-wide list of open jobs, the current job and the job life events.

#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>

#include "kernel/job/job_p.h"
#include <kernel/job/job_controller.h>

#include <appcore/content_changes.h>
#include <appcore/reporters.h>
#include <genlib/event.h>
#include <objectdb/objectdb.h>
#include <syslib/debug.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

extern "C" {
KERNEL_API jobstr* curjob = nullptr;
KERNEL_API void* curvie = nullptr;
}

namespace {

// Plain process-wide state; one calling thread.
jobstr* gFirstJob = nullptr;         // head of the open-job list, newest first
jobstr* gPreviousCurrent = nullptr;  // current job when jobnew last ran (for AbortNewJob)
QorDB::ListStack* gNoJobListStack = nullptr;
// The refresh steps the other subsystems install (zero before any is, so a
// step installed while the library loads is never overwritten).
TivaneLib::JobModel::RefreshFunction
    gRefreshSteps[static_cast<int>(TivaneLib::JobModel::RefreshStep::kCount)] = {};
jobstr::TrapEngineFunction gCreateTrapEngine;
jobstr::TrapEngineDeleter gDeleteTrapEngine;

void InstallListStack(jobstr* job) {
  if (QorDB::lissta(nullptr) != job->state->listStack) QorDB::lissta(job->state->listStack);
}

void Deactivate(jobstr* job) {
  TivaneLib::JobModel::SendJobEvent(kJobEventDeactivated, job);
  job->state->active = false;
}

// Holds the screening-parameter updates of a job back while it lives; the
// end of the outermost hold runs one full update.
class ScreeningUpdatesHeld {
 public:
  explicit ScreeningUpdatesHeld(jobstr* job) : mJob(job) {
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kHoldScreeningUpdates,
                                        mJob);
  }
  ~ScreeningUpdatesHeld() {
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kReleaseScreeningUpdates,
                                        mJob);
  }
  ScreeningUpdatesHeld(const ScreeningUpdatesHeld&) = delete;
  ScreeningUpdatesHeld& operator=(const ScreeningUpdatesHeld&) = delete;

 private:
  jobstr* mJob;
};

void Activate(jobstr* job) {
  InstallListStack(job);
  if (job->state->menuUpdate >= 0) job->state->menuUpdate = 1;
  job->state->active = true;
  ScreeningUpdatesHeld held(job);
  TivaneLib::JobModel::SendJobEvent(kJobEventActivated, job);
}

bool Unlink(jobstr* job) {
  for (jobstr** link = &gFirstJob; *link; link = &(*link)->state->next) {
    if (*link == job) {
      *link = job->state->next;
      job->state->next = nullptr;
      return true;
    }
  }
  return false;
}

// A new record with its list stack installed and its spatial tree pushed,
// announced with event 0; null when it could not be made. Running out of
// memory anywhere on the way (the record, a handler of event 6 or 0, the
// queued parameter updates) gives null and leaves everything as it was: the
// handlers that saw event 0 get event 3, the record is freed, the open-job
// list, the current job, the view and the installed list stack are put back
// and a job deactivated for it is activated again. Any other exception is
// passed on after the same clean-up.
jobstr* CreateJob(bool linkFirst, bool makeCurrent) {
  std::unique_ptr<jobstr> owned;
  try {
    owned = std::make_unique<jobstr>();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the constructor freed what it had made
  }
  jobstr* job = owned.get();

  jobstr* const oldCurrent = curjob;
  jobstr* const oldPrevious = gPreviousCurrent;
  void* const oldView = curvie;
  QorDB::ListStack* const oldStack = QorDB::lissta(nullptr);
  bool deactivating = false;
  bool announced = false;

  // What cannot fail first, so that a failing handler below still leaves the
  // list and the current job as they were.
  auto rollBack = [&] {
    Unlink(job);
    curjob = oldCurrent;
    gPreviousCurrent = oldPrevious;
    curvie = oldView;
    QorDB::lissta(oldStack);
    if (announced) TivaneLib::JobModel::SendJobEvent(kJobEventClosing, job);
    // The old current job was deactivated for the new one: it is active
    // again, as before the call.
    if (deactivating && oldCurrent && !oldCurrent->state->active) Activate(oldCurrent);
  };

  try {
    if (makeCurrent) {
      gPreviousCurrent = curjob;
      if (curjob && curjob->state->active) {
        deactivating = true;
        Deactivate(curjob);
      }
      curvie = nullptr;
    }
    if (linkFirst) {
      job->state->next = gFirstJob;
      gFirstJob = job;
    }
    if (makeCurrent) curjob = job;
    QorDB::lissta(job->state->listStack);
    QorDB::lispus(job->state->spatialTree);
    announced = true;
    TivaneLib::JobModel::SendJobEvent(kJobEventCreated, job);
    TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kQueuedParameterUpdates,
                                        job);
  } catch (const std::bad_alloc&) {
    rollBack();
    return nullptr;
  } catch (...) {
    rollBack();
    throw;
  }
  return owned.release();
}

bool IsLinked(const jobstr* job) {
  for (const jobstr* linked = gFirstJob; linked; linked = linked->state->next) {
    if (linked == job) return true;
  }
  return false;
}

// Sends event 3 and frees the record; no pointer to it stays behind (the
// current job, the job AbortNewJob would return to).
void DestroyJob(jobstr* job) {
  TivaneLib::JobModel::SendJobEvent(kJobEventClosing, job);
  delete job;
  if (gPreviousCurrent == job) gPreviousCurrent = nullptr;
  if (curjob == job) curjob = nullptr;
}

// jobclo and jobdel free a job without unlinking it: for a job in the
// open-job list that would leave the freed record in the list.
void RefuseLinkedJob(const jobstr* job, const char* caller) {
  if (IsLinked(job)) {
    throw std::invalid_argument(std::string(caller) +
                                ": the job is in the open-job list; close it with jobClose");
  }
}

}  // namespace

namespace TivaneLib::JobModel {

QorDB::ListStack* NoJobListStack() { return gNoJobListStack; }

void SendJobEvent(int id, jobstr* job, jobstr* otherJob) {
  QorGen::EventController::Instance().Send(QorGen::Event(id, job, otherJob));
}

bool SetRefreshStep(RefreshStep step, RefreshFunction function) {
  gRefreshSteps[static_cast<int>(step)] = function;
  return true;
}

int RunRefreshStep(RefreshStep step, jobstr* job) {
  const RefreshFunction function = gRefreshSteps[static_cast<int>(step)];
  return function ? function(job) : 0;
}

const jobstr::TrapEngineFunction& TrapEngineCreateFunction() { return gCreateTrapEngine; }
const jobstr::TrapEngineDeleter& TrapEngineDeleteFunction() { return gDeleteTrapEngine; }

}  // namespace TivaneLib::JobModel

void jobini() { gNoJobListStack = QorDB::lissta(nullptr); }

jobstr* jobnew(bool /*unused*/) { return CreateJob(true, true); }

jobstr* jobope(bool link) { return CreateJob(link, false); }

jobstr* jobopewin() {
  jobstr* job = jobnew(false);
  if (job) jobnewwin(job);
  return job;
}

void jobnewwin(jobstr* job) {
  if (!job) return;
  Activate(job);
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kColorSyncUse, job);
}

void AbortNewJob(jobstr* job, bool /*unused*/) {
  jobstr* next = gPreviousCurrent;
  if (next == job) next = (gFirstJob != job) ? gFirstJob : curjob;
  curjob = next;
  if (!gFirstJob) TivaneCore::RemoveAllRegisteredReporters();
  if (curjob) Activate(curjob);
}

void jobact(jobstr* job, bool makeCurrent) {
  if (!job) return;
  if (makeCurrent) {
    if (job == curjob) return;
    if (curjob && curjob->state->active) Deactivate(curjob);
    curjob = job;
  }
  Activate(job);
}

void jobdea(jobstr* job) {
  if (!job) return;
  if (job->state->active) Deactivate(job);
  curjob = nullptr;
}

jobstr* jobsetcur(jobstr* job) {
  if (!job) return curjob;
  jobstr* previous = curjob;
  curjob = job;
  InstallListStack(job);
  return previous;
}

int jobClose(jobstr* job) {
  if (!job) return 0;
  if (job->state->flags & JobState::kJobClosing) return 0;
  job->state->flags |= JobState::kJobClosing;
  if (job->state->active) Deactivate(job);
  if (!Unlink(job)) QorSys::debug("job: curjob not found ??");
  DestroyJob(job);
  if (!gFirstJob) TivaneCore::RemoveAllRegisteredReporters();
  return 0;
}

void jobclo(jobstr* job) {
  if (!job) return;
  RefuseLinkedJob(job, "jobclo");
  DestroyJob(job);
}

void jobdel(jobstr* job) {
  if (!job) return;
  RefuseLinkedJob(job, "jobdel");
  DestroyJob(job);
}

jobstr* jobGetFirstJob() { return gFirstJob; }

jobstr* jobGetNextJobNonCircular(jobstr* job) { return job ? job->state->next : nullptr; }

jobstr* jobgetnex(const jobstr* job) {
  if (!job || !job->state->next) return gFirstJob;
  return job->state->next;
}

bool jobIsActive(const jobstr* job) { return job && job->state->active; }

bool JobIsClosing(const jobstr* job) {
  return job && (job->state->flags & JobState::kJobClosing) != 0;
}

void jobsetupdmen(jobstr* job, int value) {
  if (job) job->state->menuUpdate = value;
}

int jobupdmen(const jobstr* job) {
  if (!job) return 0;
  return job->state->menuUpdate < 0 ? 0 : job->state->menuUpdate;
}

QorDB::SpatialTree* jobGetSpahan(const jobstr* job) {
  return job ? job->state->spatialTree : nullptr;
}

void jobSetSpahan(jobstr* job, QorDB::SpatialTree* tree) {
  if (job) job->state->spatialTree = tree;
}

int jobUpdateDatabase(jobstr* job) {
  using TivaneLib::JobModel::RefreshStep;
  TivaneLib::JobModel::RunRefreshStep(RefreshStep::kRelayPathTexts, job);
  return TivaneLib::JobModel::RunRefreshStep(RefreshStep::kCarryOutReplacements, job);
}

void winupd(jobstr* job) {
  if (!job) return;
  jobUpdateDatabase(job);
  // The windows follow once the open processing scopes end.
  TivaneCore::ContentChangesTracker::ContentChanged(job);
}

void winfilupd(jobstr* job) {
  using TivaneLib::JobModel::RefreshStep;
  TivaneLib::JobModel::RunRefreshStep(RefreshStep::kCarryOutReplacements, job);
  TivaneLib::JobModel::RunRefreshStep(RefreshStep::kSeparationUsage, job);
}

void winfilupdall(jobstr* job) {
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kSeparationUsage, job);
}

void winupdvie(jobstr* job) {
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kSeparationUsage, job);
}

void SetCreateTrapEngineFunction(jobstr::TrapEngineFunction create) {
  gCreateTrapEngine = std::move(create);
}

void SetDeleteTrapEngineFunction(jobstr::TrapEngineDeleter remove) {
  gDeleteTrapEngine = std::move(remove);
}

namespace TivaneLib {

JobController::JobController() = default;
JobController::~JobController() = default;

JobController& JobController::Instance() {
  static JobController controller;
  return controller;
}

void JobController::DispatchJobEvent(uint32_t code, jobstr* job) {
  TivaneCore::JobEventParameter parameter(job);
  DispatchEvent(code, &parameter);
}

ScopedUnUndoableActionIndicator::ScopedUnUndoableActionIndicator(jobstr* job) : mJob(job) {
  JobController::Instance().DispatchJobEvent(JobController::kNonUndoableActionStarted, mJob);
}

ScopedUnUndoableActionIndicator::~ScopedUnUndoableActionIndicator() {
  JobController::Instance().DispatchJobEvent(JobController::kNonUndoableActionPerformed, mJob);
}

JobIterator::JobIterator(bool atEnd) : mJob(atEnd ? nullptr : gFirstJob) {}

JobIterator JobIterator::Begin() { return JobIterator(false); }

JobIterator JobIterator::End() { return JobIterator(true); }

void JobIterator::increment() {
  if (mJob) mJob = mJob->state->next;
}

void JobIterator::advance(int n) {
  for (int i = 0; i < n; ++i) increment();
}

}  // namespace TivaneLib
