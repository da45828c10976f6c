#include "kernel/screening/screening_p.h"

void screeningini() {
  // Pending: initialising the screening database (once) comes with screening.
}

void FreeScreenTable(ScreenTable* table) { delete table; }

ScopedScreeningParameterUpdateSuspender::ScopedScreeningParameterUpdateSuspender(jobstr* job)
    : mJob(job) {
  // Pending: the suspension counter of the job's screen table.
}

ScopedScreeningParameterUpdateSuspender::~ScopedScreeningParameterUpdateSuspender() {
  // Pending: updating the screening parameters when the last suspender ends.
  static_cast<void>(mJob);
}
