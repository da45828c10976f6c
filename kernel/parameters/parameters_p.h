// Job-parameter internals used by the rest of the kernel.
#pragma once

#include <string>

class jobstr;

// The parameter root of a job.
class parstr {
  // Pending: the parameter tree, its queue of pending updates and its
  // enabled flag come with job parameters.
};

class VaritagUtils {
  // Pending: text variables come with job parameters.
};

namespace TivaneLib {
// Parameter settings of a job.
class QorLinkInfo {
  // Pending: the workflow-server link settings come with job parameters.
};
}  // namespace TivaneLib

void QorLinkInitialize();
void CertifiedPrefsInitialize();
void CertifiedPrefsFinalize();
// Runs the queued parameter updates of the job.
void parupdnow(jobstr* job);

// Creates the parameter `id` when it is missing (built-in ids of 0x1000000
// and above walk the tree one byte per level), sets its display name,
// internal name and kind, and returns the id.
int parkey(jobstr* job, int id, const std::string& displayName, const std::string& internalName,
           int kind);
// Sets a parameter's value to a distance in job units.
void SetParameterDistanceValue(jobstr* job, int id, int distance);
