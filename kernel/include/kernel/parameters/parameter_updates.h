// Value setters of job parameters and the queue that holds the artwork
// updates back while a job is being built or a batch of changes is made.
//
// Update state of a job (`parstr::updateState`): 0 idle (a request runs at
// once), 1 waiting (requests are queued in `pendingIds`), 2 updating (a
// nested request runs at once), 3 waiting requested during an update
// (queued). Nothing runs while the root is not `active`.
//
// All setters need an id that names a node of the job's tree; an unknown id
// changes nothing.
#pragma once

#include <kernel/kernel_export.h>

#include <string>

class jobstr;

namespace QorDB {
class Layer;
}

extern "C" {
// When not 0 (the default 1), the value setters update the artwork at once.
KERNEL_API extern int parupdimm;
}

// State 0 becomes 1 with an emptied queue; 2 becomes 3.
KERNEL_API void parupdwai(jobstr* job);
// Works the queue off (entries queued during the run too) and returns to
// state 0; from state 3 it only returns to 2 (the running update goes on).
KERNEL_API void parupdnow(jobstr* job);
// Queues the update of `id` in states 1 and 3, else runs it.
KERNEL_API void parupddo(jobstr* job, int id, bool selectedOnly, QorDB::Layer* layer);
// One update of the artwork that uses `id` (0: every parameter).
KERNEL_API void parupd(jobstr* job, int id, bool selectedOnly, bool undo, QorDB::Layer* layer);
KERNEL_API void parupdsel(jobstr* job);
KERNEL_API void parupdjob(jobstr* job);

KERNEL_API void SetParameterDoubleValue(jobstr* job, int id, double value, bool update);
KERNEL_API void SetParameterDistanceValue(jobstr* job, int id, int distance);
// The text up to its first NUL is the value. Unchanged when that is not
// empty, equals the current text and the node is not a server parameter.
KERNEL_API void SetParameterStringValue(jobstr* job, int id, const std::string& value);

// Sets Day (0x03010000), Time (0x03020000) and Date (0x03000000) from the
// clock, or from the zero date-time while `filsavall` is 0, with
// `parupdimm` set to `immediate` for the calls.
KERNEL_API void parDate(jobstr* job, int immediate);

namespace TivaneLib {

// The number of artwork updates of the job so far that replaced an object or
// ran over a separation linked to the updated parameter; 0 without an active
// parameter tree. What was worked out of the artwork and the separations at
// one count (the separation usage) still holds at the same count.
KERNEL_API uint32_t ArtworkParameterUpdates(const jobstr* job);
// `parupdjob` for a job just read whose separation usage was worked out
// after the read: the usage is recounted at the end only when the count of
// ArtworkParameterUpdates moved past `countBeforeUsage`, taken before it.
KERNEL_API void UpdateReadJob(jobstr* job, uint32_t countBeforeUsage);

// Sets `parupdimm` for its lifetime and puts the previous value back; the
// job-file reader holds it at 0 while it reads the blocks whose values must
// not update the artwork (preferences, job version, boxes).
class ImmediateParameterUpdates {
 public:
  explicit ImmediateParameterUpdates(int value) : mSaved(parupdimm) { parupdimm = value; }
  ~ImmediateParameterUpdates() { parupdimm = mSaved; }
  ImmediateParameterUpdates(const ImmediateParameterUpdates&) = delete;
  ImmediateParameterUpdates& operator=(const ImmediateParameterUpdates&) = delete;

 private:
  int mSaved;
};

// Holds the artwork updates of a job back for its lifetime: `parupdwai` on
// construction, `parupdnow` on destruction. Scopes do not stack: the
// first scope to end outside a running update works the whole queue off and
// leaves the waiting state, also when an outer scope is still open; until
// that outer scope ends, changes update the artwork at once. A scope opened
// during a running update hands the queue back to that run when it ends,
// and the run works it off.
class KERNEL_API ScopedQorLinkUpdateSuspender {
 public:
  explicit ScopedQorLinkUpdateSuspender(jobstr* job);
  ~ScopedQorLinkUpdateSuspender();
  ScopedQorLinkUpdateSuspender(const ScopedQorLinkUpdateSuspender&) = delete;
  ScopedQorLinkUpdateSuspender& operator=(const ScopedQorLinkUpdateSuspender&) = delete;

 private:
  jobstr* mJob;
};

}  // namespace TivaneLib
