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
