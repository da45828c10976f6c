// What the tile cache needs of the contone parts built later: the contone
// cache size setting of map access, the contone manager's cache-in-use value
// and display-queue state, and tile sampling of element row access.
#pragma once

#include <kernel/kernel_export.h>

class mapstr;

// Pending: map access keeps the host's contone cache size setting (MB).
KERNEL_API int mapGetContoneCacheSize();
// Stores the size (below 1 stores 0) and, when it changed, applies it to the
// tile pool (`mapmemupd`).
KERNEL_API void mapSetContoneCacheSize(int megabytes);
// Stores the size without applying it.
KERNEL_API void StoreContoneCacheSize(int megabytes);

// Pending: the contone manager's signals come with the contone display
// queue; this keeps the value the tile cache reports.
class KERNEL_API ContoneManager {
 public:
  static ContoneManager& Instance();
  void SetCTCacheInUse(int megabytes) { mCacheInUse = megabytes; }
  int GetCTCacheInUse() const { return mCacheInUse; }

 private:
  int mCacheInUse = 0;
};

// Pending: the hires display queue comes with the contone display queue; it
// is always empty until then.
KERNEL_API bool ctHiresQueueIsEmpty();

// Pending: map access keeps the setting that makes an opened contone file
// sample its reduced tiles again instead of reading the stored ones.
KERNEL_API bool mapGetIgnoreSavedLowResolutionTiles();
KERNEL_API void mapSetIgnoreSavedLowResolutionTiles(bool ignore);

// Pending: the contone display queue drains its work here; there is no queue
// yet, so nothing is pending.
KERNEL_API void ctqsync(bool all);
