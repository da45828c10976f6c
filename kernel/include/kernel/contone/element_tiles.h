// Tiles of map elements as the pixel drawer reads them: one full-resolution
// tile at a time, locked while it is read.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// The 256 x 256 bytes of tile `tile` (row-major tile index) of `element`'s
// full-resolution table, locked until `mapeleunllin`; null when the tile is
// not in memory (its read is started) or the element is unknown.
KERNEL_API unsigned char* mapelerealin(jobstr* job, int element, int tile);
KERNEL_API void mapeleunllin(jobstr* job, int element, int tile);
// The 128 x 128 32-bit display pixels of tile `tile` of map `map`, brought up
// to date; null when there are none.
KERNEL_API unsigned char* maprgbupdtil(jobstr* job, int map, int tile);
