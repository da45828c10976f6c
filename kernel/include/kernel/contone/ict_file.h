// The job-level operations on a job's two contone tile files (index 0 the
// job's contone file, index 1 the scratch file), and the entry points of the
// tile cache into a file. `IctFileType`, one open contone tile file with its
// two tile tables and its single pending asynchronous operation, is declared
// with the tile cache, whose fast paths read its tables.
//
// File layout ("noo2", big-endian): blocks of 65,536 bytes, block n (n >= 2)
// at byte offset (n - 2) * 65,536. Tile numbers 0 (no tile), 1 (all 0) and 2
// (all 255) are never stored. Block 2 starts the info stream: bytes 0 to
// 65,533 of an info block carry the stream, the last two bytes the number of
// the next info block (0 in the last). The stream holds "ctde", "noo2", u16
// time stamp, u16 channel count, u16 tile total, one channel record per
// internal channel (u32 rows, columns, resolution numerator, denominator, the
// name in at most 31 bytes and a NUL, the u16 reduction-1 tile numbers), then
// one low-resolution record per channel (u16 count, u16 reduction-4 numbers).
#pragma once

#include <kernel/contone/tile_cache.h>
#include <kernel/kernel_export.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

// Tile-cache entry points into the file of a tile index; nothing for an index
// without a file.
KERNEL_API void mapasydontil(const tilindtyp& tile);
KERNEL_API void mapasyreatil(mapstr* store, const tilindtyp& tile, bool previous);
KERNEL_API void mapasywritil(const tilindtyp& tile);
// For every contone tile file of the store: polls until nothing is pending.
KERNEL_API void mapasydonall(mapstr* store);
// A free tile of the job's contone file (reductions 1 and 4) or the scratch
// file; tile number -1 when that file is full.
KERNEL_API tilindtyp maptilalltyp(mapstr* store, int reduction);

// ---- Job level ---------------------------------------------------------------------

KERNEL_API int mapfilope(jobstr* job, const QorSys::filref& ref, bool lowResolution);
KERNEL_API int mapfilnew(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapfilsav(jobstr* job, bool stamp);
KERNEL_API int mapfilnex(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapfilins(jobstr* job, const QorSys::filref& ref, bool lowResolution);
KERNEL_API void mapfilclo(jobstr* job);
// Writes the empty contone tile file into an open handle; 0 or the layer's
// code.
KERNEL_API int mapfilemp(QorSys::fil* file);
KERNEL_API int mapfiloff(jobstr* job);
// The file layer's code of the failure of the job's contone tile file (the
// tile file's handle), 0 when it has none: what a failed `mapfilsav` or
// `mapfilnex` (which answer -1) met.
KERNEL_API int mapfilerr(jobstr* job);
KERNEL_API void mapfilwri(const jobstr* job, QorSys::fil* file, bool olderVersion, int version);
KERNEL_API void mapfilrea(jobstr* job, QorSys::fil* file);
KERNEL_API void mapgetfilref(const jobstr* job, QorSys::filref& ref);
KERNEL_API void mapfiladdtodellist(jobstr* job, const QorSys::filref& ref);
KERNEL_API int mapgetfilcha(const jobstr* job, int fileIndex);
KERNEL_API void MapOnlyCloseFile(jobstr* job);
KERNEL_API int MapReopenFile(jobstr* job, const QorSys::filref& ref);
// Store-level forms of the job-level operations (the job's store).
KERNEL_API int mapfilope(mapstr* store, const QorSys::filref& ref, bool lowResolution);
KERNEL_API int mapfilnew(mapstr* store, const QorSys::filref& ref);
KERNEL_API int mapfilnex(mapstr* store, const QorSys::filref& ref);
KERNEL_API int mapfilins(mapstr* store, const QorSys::filref& ref, bool lowResolution);
KERNEL_API void mapfilclo(mapstr* store);
KERNEL_API int mapfiloff(mapstr* store);
KERNEL_API void mapfilwri(const mapstr* store, QorSys::fil* file, bool olderVersion, int version);
// `withCount` false for job files before version 14, which stored only the
// time stamp.
KERNEL_API void mapfilrea(mapstr* store, QorSys::fil* file, bool withCount);
