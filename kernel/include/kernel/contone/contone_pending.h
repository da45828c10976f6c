// What the tile cache needs of map access, built later: the contone cache
// size setting and the switch for stored low-resolution tiles.
#pragma once

#include <kernel/contone/display_queue.h>
#include <kernel/kernel_export.h>

class mapstr;

// Pending: map access keeps the host's contone cache size setting (MB).
KERNEL_API int mapGetContoneCacheSize();
// Stores the size (below 1 stores 0) and, when it changed, applies it to the
// tile pool (`mapmemupd`).
KERNEL_API void mapSetContoneCacheSize(int megabytes);
// Stores the size without applying it.
KERNEL_API void StoreContoneCacheSize(int megabytes);

// Pending: map access keeps the setting that makes an opened contone file
// sample its reduced tiles again instead of reading the stored ones.
KERNEL_API bool mapGetIgnoreSavedLowResolutionTiles();
KERNEL_API void mapSetIgnoreSavedLowResolutionTiles(bool ignore);
