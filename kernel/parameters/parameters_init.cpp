#include "kernel/parameters/parameters_p.h"

void QorLinkInitialize() {
  // Pending: the job-event handler of the built-in parameters and the
  // unit-change connection.
}

void CertifiedPrefsInitialize() {
  // Pending: the certified-document preferences, their listener and the
  // certified-session block callbacks.
}

void CertifiedPrefsFinalize() {
  // Pending: releasing the certified-document preferences.
}

void parupdnow(jobstr* /*job*/) {
  // Pending: no parameter updates are queued before job parameters exist.
}

int parkey(jobstr* /*job*/, int id, const std::string& /*displayName*/,
           const std::string& /*internalName*/, int /*kind*/) {
  // Pending: the parameter tree comes with job parameters; until then no
  // parameter is created and the id is handed back.
  return id;
}

void SetParameterDistanceValue(jobstr* /*job*/, int /*id*/, int /*distance*/) {
  // Pending: parameter values come with job parameters.
}
