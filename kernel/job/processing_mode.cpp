/*
 * Runs a kernel operation as a scope: the constructors enter processing mode in the content
 * tracker and the destructor leaves it. SetUndo, called by a constructor or later, routes the
 * job's message log to a reporter and adds an undo step. A scope whose step is kept joins a shared
 * list of open scopes. Through that list an inner SetUndo finds that its job already has an open
 * step and adds none, so nested operations undo as one. The list has no lock and relies on use
 * from one thread.
 */
#include <kernel/job/job_services.h>
#include <kernel/job/processing_mode.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>
#include <kernel/separation/separation_services.h>

#include <appcore/content_changes.h>
#include <appcore/logger.h>
#include <appcore/reporters.h>
#include <syslib/text.h>

#include <algorithm>
#include <vector>

namespace {

// The open scopes that hold an undo step, innermost last (one thread).
std::vector<const TivaneLib::ProcessingMode*>& StepScopes() {
  // The pointers are not owned. A scope adds itself in SetUndo and must take itself out in its
  // destructor, or later searches would read a dead object.
  static std::vector<const TivaneLib::ProcessingMode*> scopes;
  return scopes;
}

}  // namespace

namespace TivaneLib {

ProcessingMode::ProcessingMode(bool holdBackUpdates) {
  TivaneCore::ContentChangesTracker::EnterProcessingMode(holdBackUpdates);
}

// Opens no undo step. The job is remembered for the separation update in the destructor, until a
// later call sets another one.
ProcessingMode::ProcessingMode(jobstr* job, bool holdBackUpdates) : mJob(job) {
  TivaneCore::ContentChangesTracker::EnterProcessingMode(holdBackUpdates);
}

ProcessingMode::ProcessingMode(jobstr* job, const QorSys::Uni16String& name, int historyId,
                               bool holdBackUpdates)
    : mJob(job) {
  TivaneCore::ContentChangesTracker::EnterProcessingMode(holdBackUpdates);
  Log(name);
  try {
    // On failure the mode entered above has to be left by hand, so that enter and exit calls stay
    // paired.
    SetUndo(job, name, historyId);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    TivaneCore::ContentChangesTracker::ExitProcessingMode();
    throw;
  }
}

ProcessingMode::ProcessingMode(jobstr* job, UndoRedoOperation* operation, bool holdBackUpdates)
    : mJob(job) {
  TivaneCore::ContentChangesTracker::EnterProcessingMode(holdBackUpdates);
  try {
    SetUndo(job, operation);
  } catch (...) {
    TivaneCore::ContentChangesTracker::ExitProcessingMode();
    throw;
  }
}

ProcessingMode::~ProcessingMode() {
  // The scope leaves the list first, so the separation update below no longer counts it as an open
  // step.
  if (mHoldsStep) std::erase(StepScopes(), this);
  TivaneCore::ContentChangesTracker::ExitProcessingMode();
  if (mUpdateSeparations && mJob) {
    try {
      updateSeparationUsage(mJob);
    } catch (...) {
      // A scope ends during unwinding too; it must not throw.
    }
  }
  // Released last, so that messages logged during the separation update still go to this scope's
  // reporter.
  mGuard.reset();
}

bool ProcessingMode::NestedInStepOf(const jobstr* job) const {
  const auto& scopes = StepScopes();
  return std::any_of(scopes.begin(), scopes.end(), [this, job](const ProcessingMode* scope) {
    // Skips this scope, so a second SetUndo on the same object is not taken for nested in its own
    // step.
    return scope != this && scope->mJob == job;
  });
}

// Unlike NestedInStepOf, this counts every listed scope, whichever one asks.
bool ProcessingMode::StepOpenOn(const jobstr* job) {
  if (!job) return false;
  const auto& scopes = StepScopes();
  return std::any_of(scopes.begin(), scopes.end(),
                     [job](const ProcessingMode* scope) { return scope->mJob == job; });
}

std::vector<jobstr*> ProcessingMode::JobsWithOpenStep() {
  std::vector<jobstr*> jobs;
  for (const ProcessingMode* scope : StepScopes()) {
    // Lists each job once, outermost scope first: scopes on A, B and A give A, B. The linear
    // search suits a short list.
    if (scope->mJob && std::find(jobs.begin(), jobs.end(), scope->mJob) == jobs.end()) {
      jobs.push_back(scope->mJob);
    }
  }
  return jobs;
}

void ProcessingMode::Log(const QorSys::Uni16String& text) const {
  TivaneCore::Logger& logger = TivaneCore::Logger::Instance();
  if (logger.IsLoggingEnabled()) logger.Add("Processing: " + QorSys::Uni16ToUTF8String(text));
}

int ProcessingMode::SetUndo(jobstr* job, const QorSys::Uni16String& name, int historyId) {
  Log(name);
  mJob = job;
  // Reporter and log routing stay as the outer scope set them, and 0 is returned because no step
  // is added.
  if (job && NestedInStepOf(job)) {
    // The operation runs inside another one that opened a step on the job:
    // its changes belong to that step.
    filmod(job, 0, false);
    return 0;
  }
  SetReporterID(job, TivaneCore::RegisterReporter(name));
  // Only an undoable step on a job that has an undo history counts as kept. With
  // kHistoryNotUndoable the scope stays off the list, and an inner SetUndo on the job adds its own
  // step.
  const bool kept = historyId != TivaneCore::kHistoryNotUndoable && GetUndoRedoOperations(job);
  const int result = AddUndoRedoOperation(job, new LineArtUndoRedoOperation(job, name, historyId));
  // The flag keeps a scope that calls SetUndo twice from being listed twice.
  if (kept && !mHoldsStep) {
    mHoldsStep = true;
    StepScopes().push_back(this);
  }
  return result;
}

// Takes ownership of the operation at once, so it is deleted if anything throws before the
// hand-over. This overload does not check for an outer step: the operation is added even when
// nested.
int ProcessingMode::SetUndo(jobstr* job, UndoRedoOperation* operation) {
  std::unique_ptr<UndoRedoOperation> owned(operation);
  mJob = job;
  if (!owned) return AddUndoRedoOperation(job, nullptr);
  Log(owned->GetDescription());
  SetReporterID(job, TivaneCore::RegisterReporter(owned->GetDescription()));
  // Must be read before release() below, which leaves owned empty.
  const bool kept =
      owned->GetHistoryID() != TivaneCore::kHistoryNotUndoable && GetUndoRedoOperations(job);
  const int result = AddUndoRedoOperation(job, owned.release());
  if (kept && !mHoldsStep) {
    mHoldsStep = true;
    StepScopes().push_back(this);
  }
  return result;
}

// Adds a contone step unless the top undo step is already one, so a run of contone changes shares
// a single step. The scope is not listed as holding a step, and the reporter is left alone.
void ProcessingMode::SetUndoCT(jobstr* job, UndoRedoOperation* operation) {
  std::unique_ptr<UndoRedoOperation> owned(operation);
  TivaneCore::Logger& logger = TivaneCore::Logger::Instance();
  if (logger.IsLoggingEnabled()) logger.Add("Processing: CT");
  mJob = job;
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (history && history->getTopUndoOperationID() == kContoneUndoRedoOperation) {
    // The top step already records the contone change: the new step is not
    // needed and is deleted here, by the scope that took it over.
    return;
  }
  AddUndoRedoOperation(job, owned.release());
}

void ProcessingMode::SetReporterID(jobstr* job, TivaneCore::ReporterID id) {
  mJob = job;
  // The routing of the log is a stack: the previous guard goes first.
  mGuard.reset();
  if (job && job->messageLog) {
    mGuard = std::make_unique<TivaneCore::MessageLog::ScopedReporter>(job->messageLog, id);
  }
}

// Takes effect only in the destructor, and only if a job is set by then. Returns the new setting,
// not the previous one.
bool ProcessingMode::EnableUsedSeparationsUpdate(bool enable) {
  mUpdateSeparations = enable;
  return mUpdateSeparations;
}

}  // namespace TivaneLib
