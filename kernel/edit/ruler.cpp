// The ruler origin and the original origin of a job, and the start-up of
// the rulers.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"

#include <kernel/job/jobstr.h>

#include <appcore/preferences.h>
#include <genlib/event.h>
#include <genlib/preference_entry.h>

#include <memory>

// Fired by rulset and rulsetupd after the new origin is stored, so a listener reads the new
// values; rulsettmp does not fire it.
KERNEL_API boost::signals2::signal<void()> gRulerChanged;

namespace {

// One coordinate with this value is enough for IsUnset to treat the whole original origin as
// unset.
constexpr int kUnsetOrigin = -1;

// The guides section of the preferences block.
constexpr int32_t kGuidesPreferenceId = 2509;
constexpr int32_t kGuidesPreferenceValue = 1025;
constexpr int32_t kClosingRowValue = 5;
constexpr int kPreferenceTableCount = 5;

void OnRulerJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob: {
      // A job that already has a ruler record starts again from a fresh one.
      auto ruler = std::make_unique<rultyp>();
      // The new record is made first, so a failed allocation leaves the job with its old one.
      // Deleting a null pointer is harmless, which covers a job without a record.
      delete job->originalOrigin;
      job->originalOrigin = ruler.release();  // the job owns it; freed on event 3
      break;
    }
    case kJobEventClosing:
      delete job->originalOrigin;
      // Clearing the pointer makes the setters return early and lets rulv and rulh fall back to
      // the border.
      job->originalOrigin = nullptr;
      break;
    default:
      break;
  }
}

bool IsUnset(const rultyp& ruler) {
  return ruler.originalV == kUnsetOrigin || ruler.originalH == kUnsetOrigin;
}

}  // namespace

void rulset(jobstr* job, int v, int h) {
  if (!job || !job->originalOrigin) return;
  rultyp& ruler = *job->originalOrigin;
  // Current and previous origin become equal here. From an origin of 10, rulset to 30 leaves 30 in
  // both, while rulsetupd to 30 leaves 30 as current and 10 as previous.
  ruler.originV = ruler.previousV = v;
  ruler.originH = ruler.previousH = h;
  gRulerChanged();
}

// Moves the current origin only: the previous origin is kept and no signal is sent.
void rulsettmp(jobstr* job, int v, int h) {
  if (!job || !job->originalOrigin) return;
  job->originalOrigin->originV = v;
  job->originalOrigin->originH = h;
}

void rulsetupd(jobstr* job, int v, int h) {
  if (!job || !job->originalOrigin) return;
  rultyp& ruler = *job->originalOrigin;
  // The old origin must be saved before the new one overwrites it.
  ruler.previousV = ruler.originV;
  ruler.previousH = ruler.originH;
  ruler.originV = v;
  ruler.originH = h;
  gRulerChanged();
}

int rulv(const jobstr* job) {
  if (!job) return kJobCentre;
  return job->originalOrigin ? job->originalOrigin->originV : bortop(job);
}

int rulh(const jobstr* job) {
  if (!job) return kJobCentre;
  return job->originalOrigin ? job->originalOrigin->originH : borlef(job);
}

void setOriginalOrigin(jobstr* job, int v, int h) {
  if (!job || !job->originalOrigin) return;
  job->originalOrigin->originalV = v;
  job->originalOrigin->originalH = h;
}

void getOriginalOrigin(const jobstr* job, int& v, int& h) {
  // Without a job, `v` and `h` keep what the caller put in them.
  if (!job) return;
  const rultyp* ruler = job->originalOrigin;
  if (!ruler || IsUnset(*ruler)) {
    // Unset: the border's bottom-left corner.
    v = borbot(job);
    h = borlef(job);
    return;
  }
  v = ruler->originalV;
  h = ruler->originalH;
}

void initializeOriginalOrigin(jobstr* job) {
  // Fills in an unset original origin only, so calling it again does not disturb one that was set.
  if (!job || !job->originalOrigin || !IsUnset(*job->originalOrigin)) return;
  job->originalOrigin->originalV = borbot(job);
  job->originalOrigin->originalH = borlef(job);
}

void RulerInitialize() {
  static bool registered = false;
  // The handler is registered once, however often this is called; the preferences below are passed
  // on at every call.
  if (!registered) {
    registered = true;
    QorGen::AddEventHandler(&OnRulerJobEvent);
  }
  static const QorGen::PreferenceEntry kPreferences[] = {
      {kGuidesPreferenceId, kGuidesPreferenceValue, &guiprf, nullptr},
      {0, kClosingRowValue, nullptr, nullptr},
  };
  TivaneCore::prfset(kPreferences, kPreferenceTableCount, {}, 0);
}
