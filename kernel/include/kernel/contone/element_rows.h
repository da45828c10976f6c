// Row access to elements: what the tile cache and the contone tile file need
// of it so far, the sampling of a reduced tile from the finer level and the
// constant check of a reduced tile.
#pragma once

#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/kernel_export.h>

// Computes the tile at `position` of the element's current reduction into
// `destination` by point sampling the finer level: reduction 4 for elements
// at 8 or 16 (unless `single` names one source tile), else reduction 1.
// `tableSet` non-zero prefers the undo table's source tiles. With `single`
// >= 0 only that source position is copied. Answers 1 when done, 0 when it
// cannot run now (hires work queued, no destination, reduction 1, or a source
// tile that cannot be had).
KERNEL_API int maptilsample(mapstr* store, Map::Element* record, int element, int position,
                            unsigned char* destination, int tableSet, int single);
// The same, the element found by its number.
KERNEL_API bool maptilsample(mapstr* store, int element, int position, int tableSet,
                             unsigned char* destination);

// When every full-resolution tile under the reduced tile at `position` of
// `table` is the same constant tile (1 or 2) of one file, that tile index;
// else the invalid index (tile number -1).
KERNEL_API tilindtyp maptilredconst(const Map::Element& record, const chatilarrtyp& table,
                                    int position);
