#include "kernel/geometry/flattening_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

namespace {

int gFlatteningLevel = 0;

}  // namespace

SpaSetter::SpaSetter(jobstr* job, bool /*keepColorSync*/)
    : mJob(job), mTree(job ? jobGetSpahan(job) : nullptr), mLayer(job ? laycur(job) : nullptr) {
  // Pending: the colour-synchronisation state is remembered once colour
  // management is built; until then it counts as inactive.
  ++gFlatteningLevel;
}

SpaSetter::~SpaSetter() {
  --gFlatteningLevel;
  // Pending: releasing the flattening handler and clearing the temporary
  // paint and pattern tables come with transparency flattening.
}

void SpaSetter::PrepareForOldTivaneFileOutput() {
  // Pending: the flattener settings for older job-file versions come with
  // transparency flattening.
}

QorDB::SpatialTree* SpaSetter::FlattenJobSpa() {
  // Pending: flattening transparency into a copy of the spatial tree comes
  // with transparency flattening; until then nothing is flattened and the
  // job is written as it is.
  (void)mJob;
  return nullptr;
}

void SpaSetter::RestoreColorSyncFlag() {
  // Pending: switching colour synchronisation back on comes with colour
  // management (it is never switched off here yet).
  (void)mColorSyncActive;
}

int SpaSetter::GetFlatteningLevel() { return gFlatteningLevel; }

FlattenerCache& FlattenerCache::instance() {
  static FlattenerCache cache;
  return cache;
}

// Pending: flattening the selected objects into one picture comes with the
// flattener; until then nothing is flattened and the job is left as it is.
int flatten(jobstr* /*job*/, int /*mode*/, double /*resolution*/, int /*a*/, int /*b*/, int /*c*/,
            int /*d*/, bool /*e*/, int /*paint*/, bool /*f*/) {
  return 0;
}

