/*
 * Reports changed jobs to receivers, at once or, while a holding scope is open, collected for
 * later. EnterProcessingMode and ExitProcessingMode must be paired, since scopes form a stack and
 * each exit closes the newest one. ContentChanged consults mHoldingScopes, and the exit that
 * brings this count to zero sends what was collected.
 */
#include <appcore/content_changes.h>

#include <algorithm>

namespace TivaneCore {

ContentChangesTracker::ContentChangesTracker() = default;
ContentChangesTracker::~ContentChangesTracker() = default;

ContentChangesTracker& ContentChangesTracker::Instance() {
  // Never destroyed: scopes may still close while the process exits.
  static auto* tracker = new ContentChangesTracker();
  return *tracker;
}

void ContentChangesTracker::EnterProcessingMode(bool holdBackUpdates) {
  ContentChangesTracker& tracker = Instance();
  tracker.mScopes.push_back(holdBackUpdates);
  if (holdBackUpdates) ++tracker.mHoldingScopes;
}

void ContentChangesTracker::ExitProcessingMode() {
  ContentChangesTracker& tracker = Instance();
  if (tracker.mScopes.empty()) return;
  const bool held = tracker.mScopes.back();
  tracker.mScopes.pop_back();
  // A scope that does not hold leaves the count alone. With scopes opened as holding, plain,
  // holding, only the third exit sends.
  if (held && --tracker.mHoldingScopes == 0) tracker.SendCollected();
}

bool ContentChangesTracker::IsInProcessingMode() { return !Instance().mScopes.empty(); }

int ContentChangesTracker::ProcessingDepth() { return static_cast<int>(Instance().mScopes.size()); }

bool ContentChangesTracker::AreUpdatesHeldBack() { return Instance().mHoldingScopes > 0; }

void ContentChangesTracker::ContentChanged(jobstr* job) {
  ContentChangesTracker& tracker = Instance();
  if (tracker.mHoldingScopes == 0) {
    JobEventParameter parameter(job);
    tracker.DispatchEvent(kContentChanged, &parameter);
    return;
  }
  auto& jobs = tracker.mChangedJobs;
  // Each job is kept once, in the order of its first report, so many changes lead to one event.
  if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
}

// The list holds bare pointers until it is sent, so a job that goes away while updates are held
// back has to be taken off it.
void ContentChangesTracker::ForgetJob(jobstr* job) { std::erase(Instance().mChangedJobs, job); }

void ContentChangesTracker::SendCollected() {
  // A receiver may report new changes or open scopes: take the list first.
  std::vector<jobstr*> jobs;
  jobs.swap(mChangedJobs);
  for (jobstr* job : jobs) {
    JobEventParameter parameter(job);
    DispatchEvent(kContentChanged, &parameter);
  }
}

}  // namespace TivaneCore
