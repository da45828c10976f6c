// Row access to elements: tile reads and writes at full resolution and at
// the screen reduction with undo and revert, copy-on-write, row writes,
// locks, the sampling of reduced tiles and the screen RGB cache of a map.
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
// The same, the element found by its number, without waiting: a source tile
// that is not in memory has its read started and the answer is false (the
// read of a tile to sample asks again).
KERNEL_API bool maptilsample(mapstr* store, int element, int position, int tableSet,
                             unsigned char* destination);

// When every full-resolution tile under the reduced tile at `position` of
// `table` is the same constant tile (1 or 2) of one file, that tile index;
// else the invalid index (tile number -1).
KERNEL_API tilindtyp maptilredconst(const Map::Element& record, const chatilarrtyp& table,
                                    int position);

class jobstr;

extern "C" {
// Mask display settings of the screen RGB image: inversion and the colour
// (0..255 each) and opacity of masked-out pixels.
KERNEL_API extern int masinv;
KERNEL_API extern int masr;
KERNEL_API extern int masg;
KERNEL_API extern int masb;
KERNEL_API extern int masa;
}

// ---- Reads ------------------------------------------------------------------------------
// Each answers a status and stores a locked tile through `out` (null outside
// the grid). A tile that is not in memory yet answers 1 with `out` null and
// nothing locked (its read is started); the caller unlocks what it holds and
// asks again. Tile number 0 reads as the all-0 constant tile.
KERNEL_API int mapelereamem(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                            int element);
KERNEL_API int mapelereaundmem(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                               int element);
KERNEL_API int mapelerearevmem(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                               int element);
// Waiting reads: 0 with the locked tile; 1 with `out` null and nothing
// locked when the wait ended on a failed transfer or on cancel.
KERNEL_API int mapelerealin(jobstr* job, unsigned char** out, int position, int element);
// At the screen reduction (`mapscrred`); an element at another reduction is
// switched to it first, its screen data and reduced undo tables released.
KERNEL_API int mapelereascr(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                            int element);
KERNEL_API int mapelereaundscr(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                               int element);
KERNEL_API int mapelerearevscr(jobstr* job, unsigned char** out, int tileRow, int tileColumn,
                               int element);
// The reduction-1 tile at `position` without waiting or locking: `which` 1
// the undo read, else the current read; null when not in memory.
KERNEL_API unsigned char* weitilreacur(mapstr* store, Map::Element* record, int element,
                                       int position, int which);
KERNEL_API unsigned char* maptilreacur(mapstr* store, Map::Element* record, int element,
                                       int position);
KERNEL_API unsigned char* maptilreaund(mapstr* store, Map::Element* record, int element,
                                       int position);
// The full-resolution tile at a position, waited for and locked; null when
// the wait ended on a failed transfer or on cancel.
KERNEL_API unsigned char* mapeleupdtilintful(mapstr* store, int position, int element);
// The tile of the element's current reduction at a position, created and
// sampled when it has none, waited for and locked; null as above.
KERNEL_API unsigned char* mapeleupdtilintred(mapstr* store, int position, int element);

// ---- Writes (copy-on-write) ---------------------------------------------------------------
// Prepares a tile for an edit: `newTile` is the tile to write, `oldTile` the
// pre-edit pixels, both locked. 0 with both set; 1 with both null when a tile
// is not available now (the caller asks again).
KERNEL_API int mapelewrimem(jobstr* job, unsigned char** oldTile, unsigned char** newTile,
                            int tileRow, int tileColumn, int element);
KERNEL_API int mapelewriscr(jobstr* job, unsigned char** oldTile, unsigned char** newTile,
                            int tileRow, int tileColumn, int element);
// Writes `count` pixels of full-resolution `row`; 0 on success, 1 when a tile
// could not be had (wait failed or cancelled).
KERNEL_API int mapelefilexe(jobstr* job, int element, int row, int count,
                            const unsigned char* pixels, int keep, int maskElement);
// Zeroes the rows below `rowsWritten` in the stored tiles of the last tile
// row of the element and of the mask element.
KERNEL_API void mapelefilexi(jobstr* job, int element, int maskElement, int rowsWritten,
                             int columns);
// A new internal element of the same size; -1 when it could not be made.
// For an external source the channel's rows are copied from its picture
// file, complemented unless `keep` is non-zero (the one-argument form
// complements), and the copy remembers the file and channel. For an internal
// source nothing is copied.
KERNEL_API int mapelecop(jobstr* job, int element);
KERNEL_API int mapelecop(jobstr* job, int element, int keep);
// Copies `count` external channels into internal elements of their size,
// reading each picture file once: `sources[i]` into `destinations[i]`,
// complemented when `inversions[i]` is set (a channel after the file's colour
// channels the other way round). Each source taken is set to -1 in
// `sources`. 0 when every file was read; 1 when one could not be read or the
// user cancelled (the rest stays as it was).
KERNEL_API int mapelecop(jobstr* job, int count, int* sources, const int* destinations,
                         const int* inversions);

// ---- External channels -----------------------------------------------------------------------
// Whether picture files may be loaded (on by default; off while a job file is
// read as a placed picture without its preview).
KERNEL_API extern bool gMapLoadPictureFiles;
// The load reduction of an external channel of that resolution: the smallest
// power of 2 that brings it to the picture display resolution or below.
KERNEL_API int mapExternalReduction(int numerator, int denominator);
// Loads every channel of picture-file entry `fileEntry` at `reduction` into
// the channels' loaded-image tables (every `reduction`-th row and pixel; the
// channels after the colour channels complemented); with `names` the
// channels are named after their colours and the file. 1 when loaded or
// when the file cannot be opened (nothing changes); 1 after halving the
// picture display resolution when the pool ran out; 0 when it gave up (no
// reader, loading off, another channel count, or out of memory at the
// lowest display resolution): the channels are then empty.
KERNEL_API int mapeleupdext(jobstr* job, mapstr* store, int fileEntry, int reduction,
                            bool names);

// ---- Unlocks and group locks -----------------------------------------------------------------
KERNEL_API void mapeleunlmem(jobstr* job, int tileRow, int tileColumn, int element);
KERNEL_API void mapeleunlscr(jobstr* job, int tileRow, int tileColumn, int element);
KERNEL_API void mapeleunllin(jobstr* job, int position, int element);
KERNEL_API void mapeleunltil(mapstr* store, int position, int element);
// Undo reads of a group of tiles: mode 1 the 2 x 2 block at (a, b), mode 2
// the eight neighbours of (a, b). 1 as soon as one is not in memory yet (what
// was locked is unlocked again), else 0.
KERNEL_API int mapelelocmemall(jobstr* job, int tileRow, int tileColumn, int element, int mode);
KERNEL_API int mapelelocscrall(jobstr* job, int tileRow, int tileColumn, int element, int mode);
KERNEL_API void mapeleunlall(jobstr* job, int tileRow, int tileColumn, int element, int mode);

// ---- Reductions ------------------------------------------------------------------------------
KERNEL_API void mapelesam(jobstr* job, int tileRow, int tileColumn, int element);
KERNEL_API int maptilupdlowres(jobstr* job, int map, bool all);

// ---- Undo tables and screen data -----------------------------------------------------------
KERNEL_API void mapeleresmem(mapstr* store, int element);
KERNEL_API void mapeleresscr(mapstr* store, int element, bool keepMark);
KERNEL_API void mapeleundmem(mapstr* store, int element);
KERNEL_API void mapeleundscr(mapstr* store, int element);
KERNEL_API void mapchadeascr(mapstr* store, int element);
// Releases the screen copies and copy memory of every element from 2 on.
KERNEL_API void mapeleresall(mapstr* store);

// ---- Screen RGB cache --------------------------------------------------------------------------
KERNEL_API void maprgbdea(jobstr* job, int map);
KERNEL_API void maprgbdea(mapstr* store, int map);
// Chooses the map's screen reduction from its channels and releases its RGB
// cache when it changes.
KERNEL_API void maprgbupd(jobstr* job, int map);
// The 32-bit pixels (128 x 128) of one RGB tile of the map, computed when it
// has none; the RGB placeholder when no pool memory could be had; null for
// an unknown map or tile.
KERNEL_API unsigned char* maprgbupdtil(jobstr* job, int index, int map);
// Recomputes the parts of the RGB tiles that a full-resolution rectangle
// touches; rows 0 to 0xFFFF with columns 0 to 0xFFFF release the cache.
KERNEL_API void maprgbupd(jobstr* job, int firstRow, int endRow, int firstColumn, int endColumn,
                          int map);
