// Content-change tracking of the application core. Editing operations run
// inside processing scopes; while one is open that holds back updates, the
// notices that a job's content changed are collected and sent once, when the
// last such scope ends, instead of once per change.
//
// One calling thread: nothing here is guarded.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/event_dispatcher.h>

#include <cstdint>
#include <vector>

class jobstr;

namespace TivaneCore {

class TIVANECORE_API ContentChangesTracker : public EventDispatcher {
 public:
  // Sent with a JobEventParameter for every job whose content changed (the
  // job may be null for changes not tied to a job).
  static constexpr uint32_t kContentChanged = FourCharCode("ccch");

  static ContentChangesTracker& Instance();

  // Opens a processing scope. With `holdBackUpdates` the change notices of
  // the scope (and of the scopes inside it) wait for its end.
  static void EnterProcessingMode(bool holdBackUpdates);
  // Closes the innermost scope; when no scope that holds back updates stays
  // open, the notices collected are sent, one per job, in the order the jobs
  // first changed. An exit without an open scope does nothing.
  static void ExitProcessingMode();
  static bool IsInProcessingMode();
  // The number of open scopes.
  static int ProcessingDepth();
  // Whether change notices are being held back for the moment.
  static bool AreUpdatesHeldBack();

  // Reports that the content of `job` changed: sent at once, or collected
  // while updates are held back (a job collected twice is sent once).
  static void ContentChanged(jobstr* job);
  // Forgets the notices collected for `job` (the job is going away).
  static void ForgetJob(jobstr* job);

 private:
  ContentChangesTracker();
  ~ContentChangesTracker() override;
  void SendCollected();

  std::vector<bool> mScopes;  // per open scope: holds back updates
  int mHoldingScopes = 0;
  std::vector<jobstr*> mChangedJobs;  // not owned; in order of first change
};

}  // namespace TivaneCore
