// One contone tile file with its two tile tables and its single pending
// asynchronous operation. Tile number n (n >= 2) lies at byte offset
// (n - 2) * 65,536 of the file.
//
// Pending: the file format's info blocks, opening, saving, switching to a new
// file and the background flush come with the contone tile file; this holds
// the tables and the asynchronous tile transfers the tile cache uses.
#pragma once

#include <kernel/contone/tile_cache.h>
#include <kernel/kernel_export.h>

#include <sysio/fil.h>

#include <set>

class KERNEL_API IctFileType {
 public:
  explicit IctFileType(int filnum) : filnum(filnum) {}
  IctFileType(const IctFileType&) = delete;
  IctFileType& operator=(const IctFileType&) = delete;

  // Polls the pending operation and completes it when the layer is done.
  void mapasydon();
  // Starts the read (or copy from the previous file) of tile `number`.
  void mapasyrea(mapstr* store, int number, bool previous);
  // Starts the write of tile `number` (dirty and idle).
  void mapasywri(int number);
  // A free tile number from 3 on, appending an entry when none is free; -1
  // when the table is full.
  int maptilalltyp();
  // One step of the background flush: brings the tile under the cursor to
  // disk; true when the cursor wrapped round.
  bool maptilflu(mapstr* store);

  TileArray tiltabpre;
  TileArray tiltab;
  QorSys::fil tilfil;
  QorSys::fil tilfilpre;
  int asyope = -1;  // -1 no file, 0 none, 1 on tiltab, 2 a copy into tiltabpre
  int asytil = 0;
  int errsho = 0;
  int wriok = 0;
  int filnum;
  int flucur = 0;
  // No tile of `tiltab` below this number is free: the search for a free tile
  // starts here. Whoever makes a tile free lowers it (`NoteFreeTile`).
  int freeHint = 3;
  void NoteFreeTile(int number) {
    if (number >= 3 && number < freeHint) freeHint = number;
  }
  // Tiles of `tiltab` whose last transfer failed (never read back as good).
  std::set<int> failed;
};

// Tile-cache entry points into the file of a tile index; nothing for an index
// without a file.
KERNEL_API void mapasydontil(const tilindtyp& tile);
KERNEL_API void mapasyreatil(mapstr* store, const tilindtyp& tile, bool previous);
KERNEL_API void mapasywritil(const tilindtyp& tile);
// A free tile of the job's contone file (kinds 1 and 4) or the scratch file.
KERNEL_API tilindtyp maptilalltyp(mapstr* store, int reduction);
