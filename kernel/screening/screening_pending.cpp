#include "kernel/screening/screening_p.h"

#include <kernel/job/jobstr.h>

int updateScreeningsParameters(jobstr* job, int /*separation*/, bool /*rewriteAll*/,
                               bool /*passOn*/, bool /*force*/) {
  // Pending: the screening job parameters (rebuilt from the screens of the
  // job for every separation) come with the screening job parameters; the
  // suspension count of the table holds them back already.
  ScreenTable* table = GetScreenTable(job);
  if (!table) return -1;
  return 0;
}

int jobContainsScreeningParameters(jobstr* job, int selector) {
  // Pending: the recount of the screening parameters the job's objects use
  // comes with the screening job parameters; until then the answer says
  // only whether the call is valid.
  if (!job || (selector != -1 && selector != -2)) return -1;
  return 0;
}
