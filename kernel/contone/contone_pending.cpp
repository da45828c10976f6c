/*
 * Keeps two settings for the whole process, the contone cache size and the flag to ignore saved
 * low-resolution tiles; a size that really changes is followed by a call of mapmemupd.
 */
#include "kernel/contone/contone_pending.h"

#include <kernel/contone/tile_cache.h>

namespace {
int gContoneCacheSize = 512;
}

int mapGetContoneCacheSize() { return gContoneCacheSize; }

// Anything below 1 becomes 0.
void StoreContoneCacheSize(int megabytes) { gContoneCacheSize = megabytes < 1 ? 0 : megabytes; }

void mapSetContoneCacheSize(int megabytes) {
  const int before = gContoneCacheSize;
  StoreContoneCacheSize(megabytes);
  if (gContoneCacheSize != before) mapmemupd();
}

namespace {
bool gIgnoreSavedLowResolutionTiles = false;
}

bool mapGetIgnoreSavedLowResolutionTiles() { return gIgnoreSavedLowResolutionTiles; }

void mapSetIgnoreSavedLowResolutionTiles(bool ignore) { gIgnoreSavedLowResolutionTiles = ignore; }
