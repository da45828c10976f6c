// Pending: the screens of a job come with screening. Until then a job keeps
// only the separation angles of its default screen, so that the separations
// can give their inks angles and read them back.

#include "kernel/screening/screening_p.h"

#include <kernel/job/jobstr.h>

#include <algorithm>

ScreenTable::ScreenTable() {
  std::fill(std::begin(defaultAngles), std::end(defaultAngles), kNoAngle);
}

namespace {

ScreenTable* TableFor(jobstr* job) {
  if (!job) return nullptr;
  if (!job->screens) job->screens = new ScreenTable();
  return job->screens;
}

}  // namespace

float scrang(const jobstr* job, int screen, int slot) {
  // Pending: screens other than the default one.
  if (!job || !job->screens || screen != 0 || slot < 0 || slot >= 64) return ScreenTable::kNoAngle;
  return job->screens->defaultAngles[slot];
}

void scrdefsetang(jobstr* job, int slot, float angle) {
  if (slot < 0 || slot >= 64) return;
  if (ScreenTable* table = TableFor(job)) table->defaultAngles[slot] = angle;
}

void scrdefset(jobstr* job, const float angles[64]) {
  // Pending: the screens controller's change event.
  ScreenTable* table = TableFor(job);
  if (!table || !angles) return;
  std::copy(angles, angles + 64, table->defaultAngles);
}

int updateScreeningsParameters(jobstr* job, int /*separation*/, bool /*rewriteAll*/,
                               bool /*passOn*/, bool /*force*/) {
  // Pending: the screening job parameters come with screening.
  return job && job->screens ? 0 : -1;
}
