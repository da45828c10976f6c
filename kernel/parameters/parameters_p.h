// Job-parameter internals used by the rest of the kernel.
#pragma once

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
