// The steps of the job model's refreshes that other subsystems carry out.
//
// The job model refreshes a job after a change (winupd, winfilupd, undo and
// redo, pasting, locking layers, a new job) by running these steps in its own
// fixed order. Each step belongs to the subsystem that owns what it refreshes,
// which installs its function when the library is loaded; so the job model
// includes none of them, and the order of the steps never depends on the
// order in which they were installed.
#pragma once

class jobstr;

namespace TivaneLib::JobModel {

enum class RefreshStep {
  kRelayPathTexts,           // edit: texts along changed paths laid out anew (texpatupd)
  kCarryOutReplacements,     // creator: the recorded object replacements (replaceall)
  kSeparationUsage,          // separation: the usage codes recomputed (updateSeparationUsage)
  kColorSyncUse,             // separation: the colour-sync use of a new window (colsynuseupd)
  kQueuedParameterUpdates,   // parameters: the queued artwork updates worked off (parupdnow)
  kJobParameterUpdate,       // parameters: the artwork bound to job parameters (parupdjob)
  kJobVersionUpdate,         // parameters: the artwork bound to the job version, after undo
  kArtworkToggled,           // parameters: tells the parameter links the artwork changed
  kHoldScreeningUpdates,     // screening: holds the screening-parameter updates back
  kReleaseScreeningUpdates,  // screening: ends a hold; the outermost runs one full update
  kCount
};

using RefreshFunction = int (*)(jobstr* job);

// Installs the function of `step` (null removes it); returns true, so that a
// subsystem can install it from the initialiser of a namespace-scope constant.
bool SetRefreshStep(RefreshStep step, RefreshFunction function);

// Runs the function of `step` for `job` and returns its result; 0 when none
// is installed.
int RunRefreshStep(RefreshStep step, jobstr* job);

}  // namespace TivaneLib::JobModel
