// Processing scopes. Every editing operation of the kernel and of the host
// runs inside a `TivaneLib::ProcessingMode`, a stack object opened at the
// start of the operation and ended with it. The scope tells the application
// core's content-change tracking that processing is under way, optionally
// opens an undo step with a name and a history id, routes the errors
// reported meanwhile to a reporter of the job's message log named after the
// step, and when it ends recomputes which separations the artwork uses.
//
// Scopes nest. A named undo step opened while an outer scope on the same job
// already holds one is not added: the whole operation is one step, named by
// the outer scope. An exception leaving the scope ends it like a normal exit:
// the step stays in the history and the next scope opens a step of its own.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/reporters.h>
#include <syslib/uni16.h>

#include <memory>
#include <vector>

class jobstr;
class UndoRedoOperation;

namespace TivaneLib {

class KERNEL_API ProcessingMode {
 public:
  // The last argument of every constructor is handed to the content-change
  // tracking: true holds back the change notices until the scope ends.
  // A scope without job and without undo step.
  explicit ProcessingMode(bool holdBackUpdates);
  // A scope on a job without undo step.
  ProcessingMode(jobstr* job, bool holdBackUpdates);
  // A scope with an artwork undo step named `name` (see SetUndo).
  ProcessingMode(jobstr* job, const QorSys::Uni16String& name, int historyId, bool holdBackUpdates);
  // A scope with the given undo step (ownership passes).
  ProcessingMode(jobstr* job, UndoRedoOperation* operation, bool holdBackUpdates);
  ~ProcessingMode();
  ProcessingMode(const ProcessingMode&) = delete;
  ProcessingMode& operator=(const ProcessingMode&) = delete;

  // Opens an artwork undo step: registers a reporter under the name, routes
  // the job's errors to it and adds the step. With history id 11111 no step
  // is kept: the job is only marked modified, the levels settled and the
  // redo list emptied. Returns 0.
  int SetUndo(jobstr* job, const QorSys::Uni16String& name, int historyId);
  // Adds the given step (ownership passes), with a reporter named by its
  // description. Returns 0.
  int SetUndo(jobstr* job, UndoRedoOperation* operation);
  // Adds a contone step unless the top undo step already is one; a step
  // that is not added is deleted. Ownership passes in every case.
  void SetUndoCT(jobstr* job, UndoRedoOperation* operation);
  // Routes the errors reported to the job's message log to the reporter
  // with that id until the scope ends or another reporter is set.
  void SetReporterID(jobstr* job, TivaneCore::ReporterID id);
  // Whether the separation usage is recomputed when the scope ends (true at
  // construction); returns the new value.
  bool EnableUsedSeparationsUpdate(bool enable);

  jobstr* GetJob() const { return mJob; }
  // Whether this scope opened the undo step its operation is recorded in.
  bool HoldsUndoStep() const { return mHoldsStep; }
  // Whether a scope that opened an undo step of the job is open: what the
  // operation changes now belongs to the job's top undo step.
  static bool StepOpenOn(const jobstr* job);
  // The jobs of the open scopes that opened an undo step, each once.
  static std::vector<jobstr*> JobsWithOpenStep();

 private:
  bool NestedInStepOf(const jobstr* job) const;
  void Log(const QorSys::Uni16String& text) const;

  jobstr* mJob = nullptr;
  std::unique_ptr<TivaneCore::MessageLog::ScopedReporter> mGuard;
  bool mUpdateSeparations = true;
  bool mHoldsStep = false;
};

}  // namespace TivaneLib

// Adds an edit-history entry with `historyId` and the areas of everything
// that changed in the job's artwork since its undo levels were settled.
KERNEL_API void AddActionToHistoryList(jobstr* job, int historyId);
