// What saving a job needs of transparency flattening: the set-up around a
// save in an older job-file version, which may give the save a flattened
// copy of the artwork.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

// Remembers the job's spatial tree and current layer (and whether colour
// synchronisation is active) for one flattening set-up; counts one more
// flattening level while it lives. It never gives any spatial tree back: the
// caller puts the remembered one back when it replaced it.
class SpaSetter {
 public:
  SpaSetter(jobstr* job, bool keepColorSync);
  ~SpaSetter();
  SpaSetter(const SpaSetter&) = delete;
  SpaSetter& operator=(const SpaSetter&) = delete;

  // Sets the flattening options for writing an older job-file version.
  void PrepareForOldTivaneFileOutput();
  // A new spatial tree with the job's transparency flattened, or null when
  // nothing had to be flattened; the job's own tree is left as it is.
  QorDB::SpatialTree* FlattenJobSpa();
  // Switches colour synchronisation back on when it was active at
  // construction.
  void RestoreColorSyncFlag();

  QorDB::SpatialTree* GetRememberedTree() const { return mTree; }
  QorDB::Layer* GetRememberedLayer() const { return mLayer; }
  // The number of flattening set-ups alive.
  static int GetFlatteningLevel();

 private:
  jobstr* mJob;
  QorDB::SpatialTree* mTree;
  QorDB::Layer* mLayer;
  bool mColorSyncActive = false;
};

// Process-wide state of the flattener.
class FlattenerCache {
 public:
  static FlattenerCache& instance();
  // True while a flattened copy of a job is being written; the paint writer
  // then writes no map previews.
  bool outputtingFlattenedJob = false;
};

// Flattens the selected objects of the job into one picture of the paint
// `paint` at `resolution`; 0 on success.
int flatten(jobstr* job, int mode, double resolution, int a, int b, int c, int d, bool e, int paint,
            bool f);
