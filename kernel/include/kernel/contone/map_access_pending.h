// What the display queue needs of map access: the job's current contone map,
// the release of a map's channel tiles and the switch of the screen
// reduction.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// Pending: map access keeps the current contone map with the job's map
// store; this keeps it in the store.
KERNEL_API void SetCurrentCTMap(jobstr* job, int map);
KERNEL_API int GetCurrentCTMap(const jobstr* job);
// Pending: map access releases the undo tiles of every channel of a map.
KERNEL_API void mapundresmem(jobstr* job, int map);
KERNEL_API void mapundresscr(jobstr* job, int map);
// Pending: map access brings every map of the job to the new screen
// reduction; this stores the reduction of internal channels, which switch
// on their next screen read, and releases the maps' RGB images.
KERNEL_API void mapredupd(jobstr* job, int reduction);
