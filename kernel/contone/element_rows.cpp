/*
 * Gives row and tile access to the pixel elements of a contone store, 256 x 256 bytes a tile. Each
 * internal element has a current, an undo and a revert table of tile numbers per reduction; reads
 * pick a table and lock the tile, and the caller unlocks it later. Writes go through
 * copy-on-write, which fills the undo table that the undo functions swap back. Changed
 * full-resolution tiles mark the reduced tiles above them, which are sampled again when needed.
 * External elements load decimated picture files into pool tiles instead. The last part mixes both
 * kinds into cached RGB screen tiles.
 */
#include "kernel/contone/element_rows.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/debug.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

extern "C" {
// The reduction at which internal elements are shown. Changing it converts nothing by itself:
// ToScreenReduction compares it with the element's own reduction on the next screen read, and
// maprgbupd compares it with that of the map.
int mapscrred = 1;
// Nonzero inverts the overlay row that ComputeRgb hands to the colour mix for the mask element.
int masinv = 0;
// The overlay colour, red here and green and blue in the next two, copied into each SeparationRun.
int masr = 0;
int masg = 0;
int masb = 0;
// Strength of the mask overlay. At 0 ComputeRgb does not even read the mask element's tile, so a
// hidden mask costs no tile memory.
int masa = 0;
}

namespace {

// Rounds up, so a part-filled last tile or block still counts: 1001 columns at reduction 4 give
// 251. It expects a >= 0 and b > 0; 0 gives 0.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Inverse of ReductionOfIndex by search; -1 for a reduction that has no table, which callers must
// test before they index the tables with it.
int IndexOfReduction(int reduction) {
  for (int i = 0; i < kReductionCount; ++i) {
    if (ReductionOfIndex(i) == reduction) return i;
  }
  return -1;
}

// The source tile at `position` of the table with index `k`, read at that
// level and waited for; null when it cannot be had.
unsigned char* SourceTile(mapstr* store, Map::Element& e, int element, int k, int position,
                          int tableSet, bool wait) {
  // With tableSet nonzero an undo tile at this position takes precedence, so the sample shows the
  // picture before the edit; positions that were not edited fall back to the current tile.
  chatilarrtyp& current = e.current[k];
  tilindtyp tile = current.gettilind(position);
  if (tableSet) {
    const tilindtyp undo = e.undo[k].gettilind(position);
    if (undo.gettilind() != 0) tile = undo;
  }
  if (tile.gettilind() == 0 && k == 0 && GetWhiteTile()) {
    // No tile at full resolution reads as zeros: the shared all-0 tile
    // serves without taking memory or a tile number.
    return GetWhiteTile();
  }
  // Number 0 means no tile. Above full resolution the read itself samples a new tile from a finer
  // level, so a number has to be entered in the table before the read.
  if (tile.gettilind() == 0) {
    // No tile yet: a new one, all 0 at full resolution.
    DetectEndlessLoop guard("maptilsample >> endless loop");
    for (;;) {
      // Three outcomes: a positive number is a tile, a negative one is final, and 0 means memory
      // was short, so mapmemche runs and the loop asks again until it succeeds or the user
      // cancels.
      tile = maptilall(store, ReductionOfIndex(k));
      if (tile.gettilind() > 0) break;
      // A full tile file never makes room by waiting (its message is shown);
      // a failed memory check may, once other tiles are given back.
      if (tile.gettilind() < 0) return nullptr;
      mapmemche();
      if (!guard.loop() && guard.canceled()) return nullptr;
    }
    if (!current.settilind(position, tile)) return nullptr;
    maptile* t = tile.getmaptile(false);
    if (k == 0 && t && t->memory.hasmem()) std::memset(t->memory.getpoi(), 0, kTileBytes);
  }
  // Reading a reduced tile can trigger sampling, and SampleTile takes its target level from the
  // element's reduction. The element is therefore switched to level k for the read and switched
  // back before returning, whether the read worked or not.
  const int keepReduction = e.reduction;
  const int keepIndex = e.reductionIndex;
  e.reduction = ReductionOfIndex(k);
  e.reductionIndex = k;
  unsigned char* pixels = wait ? MapTileReadWait(store, tile, element, position, false, tableSet,
                                                 "maptilsample >> endless loop")
                               : maptilrea(store, tile, element, position, false, tableSet);
  e.reduction = keepReduction;
  e.reductionIndex = keepIndex;
  return pixels;
}

}  // namespace

namespace {

// Samples the tile; without `wait` a source tile that is not in memory has
// its read started and the sampling answers 0 once every source was asked.
int SampleTile(mapstr* store, Map::Element* record, int element, int position,
               unsigned char* destination, int tableSet, int single, bool wait) {
  // While the display queue has full-resolution work nothing is sampled and the destination stays
  // untouched. Answering 0 lets callers keep the tile marked, so it is sampled on a later call.
  if (!ctHiresQueueIsEmpty() || !destination || !store || !record) return 0;
  Map::Element& e = *record;
  if (e.reduction <= 1) {
    QorSys::debugstring("maptilsample: me->red is 1!");
    return 0;
  }
  // A whole tile above reduction 4 is built from the level-4 tiles, which needs far fewer reads:
  // at reduction 8 it takes 2 x 2 source tiles instead of 8 x 8. With `single` given the source
  // must be full resolution, because `single` is a position in the full-resolution table.
  const int sourceReduction = e.reduction > 4 && single < 0 ? 4 : 1;
  const int k = IndexOfReduction(sourceReduction);
  const int d = IndexOfReduction(e.reduction);
  if (d < 0) return 0;
  // f is the number of source tiles along one side of the destination, and also the pixel step.
  // Reduction 8 from level 4 gives f = 2, squares of 128 pixels and offset 0; from full resolution
  // it gives f = 8, squares of 32 and offset 3, a pixel near the middle of each 8 x 8 block.
  const int f = e.reduction / sourceReduction;
  const int square = 256 / f;
  const chatilarrtyp& destTable = e.current[d];
  const chatilarrtyp& sourceTable = e.current[k];
  if (destTable.gettilcols() <= 0 || position < 0 || position >= destTable.numtil()) return 0;
  const int a = position / destTable.gettilcols();
  const int b = position % destTable.gettilcols();
  // Valid pixels of the element at the source level.
  const int sourceRows = CeilDiv(e.rows, sourceReduction);
  // Rounded up like the tile grids, so a last partial block still yields a pixel.
  const int sourceColumns = CeilDiv(e.columns, sourceReduction);
  const int offset = f / 2 - 1;
  bool missing = false;
  for (int i = 0; i < f; ++i) {
    const int sourceRow = a * f + i;
    // At the right and lower edges the destination covers more than the element has. Those squares
    // are skipped and keep whatever bytes the destination held.
    if (sourceRow >= sourceTable.gettilrows()) continue;
    for (int j = 0; j < f; ++j) {
      const int sourceColumn = b * f + j;
      if (sourceColumn >= sourceTable.gettilcols()) continue;
      const int sourcePosition = sourceColumn + sourceRow * sourceTable.gettilcols();
      // With `single` given just the square under that one source tile is rewritten; the rest of
      // the destination must already hold its pixels.
      if (single >= 0 && sourcePosition != single) continue;
      const unsigned char* source =
          SourceTile(store, e, element, k, sourcePosition, tableSet, wait);
      if (!source) {
        // Without waiting the loops go on after a miss, so that the reads of all remaining sources
        // are started in one call and a later call can find them in memory.
        if (wait) return 0;
        missing = true;
        continue;
      }
      // Once a source is missing the answer will be 0, so copying stops. Squares copied before the
      // miss stay in the destination, which means a 0 answer can leave it partly written.
      if (missing) continue;
      // Near the element's edge the sampled pixel moves to the first of its
      // block so that only valid pixels are taken.
      const int validRows = std::min(256, sourceRows - sourceRow * 256);
      const int validColumns = std::min(256, sourceColumns - sourceColumn * 256);
      for (int y = 0; y < square; ++y) {
        int sy = f * y + offset;
        if (sy >= validRows) sy = f * y;
        // Square (i, j) starts i * square lines down and j * square bytes in: with squares of 128,
        // square (1, 1) starts at byte 128 * 256 + 128 = 32896.
        unsigned char* out = destination + (i * square + y) * 256 + j * square;
        const unsigned char* in = source + std::min(sy, 255) * 256;
        for (int x = 0; x < square; ++x) {
          int sx = f * x + offset;
          if (sx >= validColumns) sx = f * x;
          out[x] = in[std::min(sx, 255)];
        }
      }
    }
  }
  return missing ? 0 : 1;
}

}  // namespace

// The waiting form: it answers 1 when the destination has been sampled, and 0 when a source could
// not be had, the arguments do not fit or the display queue is busy. The element's reduction must
// name the level of `position`.
int maptilsample(mapstr* store, Map::Element* record, int element, int position,
                 unsigned char* destination, int tableSet, int single) {
  return SampleTile(store, record, element, position, destination, tableSet, single, true);
}

// The form that does not wait. False can simply mean that source reads are under way, so the
// caller asks again later.
bool maptilsample(mapstr* store, int element, int position, int tableSet,
                  unsigned char* destination) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return false;
  }
  return SampleTile(store, &store->elements[static_cast<size_t>(element)], element, position,
                    destination, tableSet, -1, false) != 0;
}

// Answers constant tile number 1 or 2 when the full-resolution tiles under a reduced tile all hold
// that same number, and an invalid index (-1) otherwise. Number 0 counts as not constant here,
// although it reads as zeros elsewhere.
tilindtyp maptilredconst(const Map::Element& record, const chatilarrtyp& table, int position) {
  const tilindtyp invalid(-1, nullptr, -1);
  const int r = table.getred();
  if (r <= 1) {
    QorSys::debugstring("reduction is 1!");
    return invalid;
  }
  // The check looks at full resolution directly instead of at a finer reduced level, whose tiles
  // may still be waiting to be sampled.
  const chatilarrtyp& full = record.current[0];
  if (table.gettilcols() <= 0 || position < 0 || position >= table.numtil() || !full.isok()) {
    return invalid;
  }
  const int a = position / table.gettilcols();
  const int b = position % table.gettilcols();
  tilindtyp found = invalid;
  bool any = false;
  for (int i = 0; i < r; ++i) {
    const int row = a * r + i;
    // Rows past the grid end the loop, so an edge tile is judged by the tiles that exist. At
    // reduction 4 in a grid of 6 rows, reduced row 1 looks at full rows 4 and 5.
    if (row >= full.gettilrows()) break;
    for (int j = 0; j < r; ++j) {
      const int column = b * r + j;
      if (column >= full.gettilcols()) break;
      const tilindtyp tile = full.gettilind(column + row * full.gettilcols());
      if (tile.gettilind() != 1 && tile.gettilind() != 2) return invalid;
      // Both constants can occur under one reduced tile; a mix of them is not constant, so the
      // first difference ends the search.
      if (any && !(tile == found)) return invalid;
      found = tile;
      any = true;
    }
  }
  return any ? found : invalid;
}

// ---- Row access ---------------------------------------------------------------------------

namespace {

// Turns an element number into a pointer into the store's element array, or null when out of
// range. The pointer does not survive growth of that array, so it is fetched again after calls
// that may add elements.
Map::Element* ElementOf(mapstr* store, int element) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  return &store->elements[static_cast<size_t>(element)];
}

// Position of tile (a, b) in a table; -1 outside its grid.
int PositionOf(const chatilarrtyp& table, int a, int b) {
  // Rows and columns are both checked, because a column past the end would otherwise land on a
  // tile of the next row. In a grid 5 tiles wide, tile (2, 3) is position 13.
  if (a < 0 || b < 0 || a >= table.gettilrows() || b >= table.gettilcols()) return -1;
  return b + a * table.gettilcols();
}

// The index a table entry reads through: number 0 (no tile) reads as the
// all-0 constant tile of the table's file.
tilindtyp Readable(const chatilarrtyp& table, int position) {
  tilindtyp tile = table.gettilind(position);
  // Just the number is replaced, so the index still names the table's file. The table entry itself
  // stays 0, and a later write still sees that no tile is stored there.
  if (tile.gettilind() == 0) tile.settilnum(1);
  return tile;
}

// Which table set a read takes.
enum class ReadKind { kCurrent, kUndo, kRevert };

// The tile a read settled on, together with the flag that the read, lock and unlock calls need to
// find it in the right file table.
struct Choice {
  tilindtyp tile;
  bool previous = false;  // read through the previous-file table
};

// Falls back step by step: a revert read takes the revert tile, else the undo tile, else the
// current one; an undo read starts at the second step. Entries of 0 are passed over, so unedited
// positions show the current picture.
Choice ChooseTile(const Map::Element& e, int k, int position, ReadKind kind) {
  if (kind == ReadKind::kRevert && e.revert[k].isok()) {
    const tilindtyp revert = e.revert[k].gettilind(position);
    if (revert.gettilind() != 0) return {revert, true};
  }
  if (kind != ReadKind::kCurrent && e.undo[k].isok()) {
    const tilindtyp undo = e.undo[k].gettilind(position);
    if (undo.gettilind() != 0) return {undo, false};
  }
  return {Readable(e.current[k], position), false};
}

// A non-waiting read of the tile of table index k at a position, locked.
int ReadNow(mapstr* store, Map::Element& e, int element, int k, int position, ReadKind kind,
            unsigned char** out, const char* lockName) {
  *out = nullptr;
  // A position outside the grid is not an error: the answer is 0 with a null pointer, so callers
  // can walk over the edges of an element without checking first. They must test the pointer as
  // well as the status.
  if (position < 0) return 0;
  const Choice c = ChooseTile(e, k, position, kind);
  unsigned char* pixels =
      maptilrea(store, c.tile, element, position, c.previous, kind == ReadKind::kCurrent ? 0 : 1);
  // 1 means the pixels are not in memory yet; nothing is locked and the caller may ask again.
  if (!pixels) return 1;
  // The lock keeps the pixels in place after the return. The caller gives it back through the
  // matching unlock function, for instance mapeleunlmem after mapelereamem.
  maptilloc(store, c.tile, c.previous, lockName);
  *out = pixels;
  return 0;
}

// The same, waiting; 1 with nothing locked when the wait failed.
int ReadWait(mapstr* store, Map::Element& e, int element, int k, int position, ReadKind kind,
             unsigned char** out, const char* message, const char* lockName) {
  *out = nullptr;
  if (position < 0) return 0;
  const Choice c = ChooseTile(e, k, position, kind);
  // As in SourceTile, the element stands at level k during the read, because a tile that must be
  // sampled takes its level from there. Both fields are restored before the result is looked at,
  // so a failed wait leaves the element unchanged.
  const int keepReduction = e.reduction;
  const int keepIndex = e.reductionIndex;
  e.reduction = ReductionOfIndex(k);
  e.reductionIndex = k;
  const int tableSet = kind == ReadKind::kCurrent ? 0 : 1;
  if (!maptilrea(store, c.tile, element, position, c.previous, tableSet)) {
    // The read just started: waiting for the transfer itself costs no
    // sleep, where asking again after a sleep would cost at least one.
    IctFileType* file = c.tile.getictfil();
    if (file && !file->isidle()) file->mapasywai();
  }
  unsigned char* pixels =
      MapTileReadWait(store, c.tile, element, position, c.previous, tableSet, message);
  e.reduction = keepReduction;
  e.reductionIndex = keepIndex;
  if (!pixels) return 1;
  maptilloc(store, c.tile, c.previous, lockName);
  *out = pixels;
  return 0;
}

// One unlock of a tile, only when it is locked.
void UnlockOnce(mapstr* store, const tilindtyp& tile, bool previous, const char* name) {
  // The test makes unlocking harmless for a tile that the caller never locked, so UnlockAt can go
  // through the three tables without knowing which read was made.
  if (maptilislocked(store, tile, previous)) maptilunl(store, tile, previous, name);
}

// Unlocks what the reads of table index k took at a position: current, undo
// and revert tile.
void UnlockAt(mapstr* store, const Map::Element& e, int k, int position, const char* first,
              const char* second, const char* third) {
  if (position < 0) return;
  // Goes through Readable because a read of an empty position locked constant tile 1, not number
  // 0.
  UnlockOnce(store, Readable(e.current[k], position), false, first);
  if (e.undo[k].isok()) {
    const tilindtyp undo = e.undo[k].gettilind(position);
    if (undo.gettilind() != 0) UnlockOnce(store, undo, false, second);
  }
  // Revert tiles belong to the previous-file table, hence the true flag; with false another tile
  // of the same number would be meant.
  if (e.revert[k].isok()) {
    const tilindtyp revert = e.revert[k].gettilind(position);
    if (revert.gettilind() != 0) UnlockOnce(store, revert, true, third);
  }
}

// Gives a tile number that never held stored pixels back: unlocked, free,
// its memory returned to the pool.
void DropNewTile(mapstr* store, const tilindtyp& tile) {
  // Used on the failure paths of CopyOnWrite. The tile must not be in any table yet, since its
  // number is free for other use afterwards.
  maptile* t = tile.getmaptile(false);
  if (!t) return;
  while (t->islocked()) maptilunl(store, tile, false, "mapelewritil");
  if (t->isidle() && t->state != maptile::free) t->freetil();
  // The two constant tiles share their memory, so it must never be handed to the pool as if it
  // belonged to this tile.
  if (t->memory.hasmem() && !t->memory.isTile1() && !t->memory.isTile2()) t->memory.freemem();
  // The LRU entry goes with the memory, and 0 records that the tile has none, so that nobody
  // removes the entry a second time.
  if (t->lru) maplruTyp::instance().remove(t->lru);
  t->lru = 0;
  if (IctFileType* file = tile.getictfil()) file->NoteFreeTile(tile.gettilind());
}

// Makes sure table index k of the undo set has tile numbers (all 0 when new).
bool EnsureUndoTable(Map::Element& e, int k) {
  // The undo table gets the same size and file as the current one, so one position and one tile
  // number mean the same in both and the tables can be swapped.
  chatilarrtyp& undo = e.undo[k];
  if (undo.isok()) return true;
  undo.chatilini(ReductionOfIndex(k), e.rows, e.columns, 0);
  undo.setfilind(e.current[k].getfilind());
  return undo.isok();
}

// Copy-on-write of the tile at `position` of table index k.
int CopyOnWrite(mapstr* store, Map::Element& e, int element, int k, int position,
                unsigned char** oldOut, unsigned char** newOut) {
  *oldOut = nullptr;
  *newOut = nullptr;
  // Outside the grid the answer is 0 with both pointers null, as for reads. From here on 0 with a
  // new tile means it may be written, and 1 means that the write cannot be done now.
  if (position < 0) return 0;
  chatilarrtyp& current = e.current[k];
  if (!current.isok() || !EnsureUndoTable(e, k)) {
    char text[64];
    std::snprintf(text, sizeof text, "no chatilnum for reduction %d", ReductionOfIndex(k));
    QorSys::debugstring(text);
    return 0;
  }
  chatilarrtyp& undo = e.undo[k];
  const tilindtyp was = current.gettilind(position);
  const tilindtyp kept = undo.gettilind(position);
  // Two cases for a position that already has an undo entry. Here the current tile is constant and
  // is shared, so writing into it would change other places that use the same number.
  if (kept.gettilind() != 0 && was.gettilind() < 3) {
    // A constant current tile (after an undo exchanged the numbers) cannot
    // be written in place: the edit starts over from it.
    if (kept.gettilind() >= 3 && !maptilislocked(store, kept, false)) maptildea(store, kept);
    // With the entry cleared the position counts as unedited, and the code below makes a new tile
    // and a new undo entry for it.
    undo.settilind(position, 0);
  } else if (kept.gettilind() != 0) {
    // A later write of the same edit: the tiles are taken as they are.
    unsigned char* fresh = maptilwri(store, was);
    unsigned char* old = fresh ? maptilrea(store, kept, element, position, false, 1) : nullptr;
    if (!fresh || !old) return 1;
    maptilloc(store, was, false, "mapelewritil #1");
    maptilloc(store, kept, false, "mapelewritil #3");
    *newOut = fresh;
    *oldOut = old;
    return 0;
  }
  const int reduction = ReductionOfIndex(k);
  const tilindtyp made = maptilall(store, reduction);
  // Numbers below 3 are the constants, no tile or a failure, none of which can be written. No
  // table has been given a new number at this point.
  if (made.gettilind() < 3) return 1;
  unsigned char* fresh = maptilwri(store, made);
  if (!fresh) {
    DropNewTile(store, made);
    return 1;
  }
  maptilloc(store, made, false, "mapelewritil #4");
  maptile* madeTile = made.getmaptile(false);
  // At a reduced level without a stored tile the caller gets the new tile but a null old pointer,
  // although the answer is 0. The sampled tile goes into the undo table without a lock.
  if (was.gettilind() < 3 && k != 0) {
    // No stored tile at this reduction: the undo side is sampled from the
    // finer level; the new tile gets no pixels of its own.
    const tilindtyp sampled = maptilall(store, reduction);
    unsigned char* pixels = sampled.gettilind() >= 3 ? maptilwri(store, sampled) : nullptr;
    // Sampled with tableSet 0, so the undo side gets the current finer pixels; this has to happen
    // before the caller writes its edit into them.
    if (!pixels || !maptilsample(store, &e, element, position, pixels, 0, -1)) {
      QorSys::debugstring("mapelewritil #5");
      if (sampled.gettilind() >= 3) DropNewTile(store, sampled);
      DropNewTile(store, made);
      return 1;
    }
    if (maptile* t = sampled.getmaptile(false)) t->setstatedirty();
    // A tile still marked for sampling would be overwritten on its next read. Setting it dirty
    // keeps the pixels written into it and has them stored.
    if (madeTile && madeTile->ismustsample()) madeTile->setstatedirty();
    // The tables are changed last, after every step that can fail. A failure above gives back the
    // new tiles and leaves both entries as they were.
    undo.settilind(position, sampled);
    current.settilind(position, made);
    *newOut = fresh;
    return 0;
  }
  // Here the new tile becomes the current one and the old number moves to the undo table
  // unchanged. That is needed for a constant, which cannot be written. It also applies at table
  // index 1 when the old number is the lower: old 7 and new 12 leave 7 in undo and 12 in current.
  if ((was.gettilind() < 3 && k == 0) || (was.gettilind() < made.gettilind() && k == 1)) {
    const tilindtyp source = Readable(current, position);
    unsigned char* old = maptilrea(store, source, element, position, false, 0);
    if (!old) {
      QorSys::debugstring("mapelewritil #6");
      DropNewTile(store, made);
      return 1;
    }
    maptilloc(store, source, false, "mapelewritil #7");
    // The new tile starts as a full copy, since the caller may write a few rows and expects the
    // others to stay.
    std::memcpy(fresh, old, kTileBytes);
    if (madeTile && madeTile->ismustsample()) madeTile->setstatedirty();
    current.settilind(position, made);
    undo.settilind(position, source);
    *newOut = fresh;
    *oldOut = old;
    return 0;
  }
  // The remaining case is the other way round: the current tile keeps its number and is written in
  // place, while its old pixels are copied to the new tile for the undo table. Tile numbers in the
  // current table do not change here.
  unsigned char* inPlace = maptilwri(store, was);
  if (!inPlace) {
    QorSys::debugstring("mapelewritil #8");
    DropNewTile(store, made);
    return 1;
  }
  maptilloc(store, was, false, "mapelewritil #9");
  // The copy has to be made before the pointers are returned; after that the caller's edits go
  // straight into inPlace.
  std::memcpy(fresh, inPlace, kTileBytes);
  if (madeTile && madeTile->ismustsample()) madeTile->setstatedirty();
  undo.settilind(position, made);
  *newOut = inPlace;
  *oldOut = fresh;
  return 0;
}

// Frees every stored tile number of a table, completing pending file work
// until it can be; a locked tile is left to its holder.
void FreeNumbers(mapstr* store, chatilarrtyp& table) {
  if (!table.isok()) return;
  for (int p = 0; p < table.numtil(); ++p) {
    const tilindtyp tile = table.gettilind(p);
    // 0 to 2 are no tile and the shared constants, which have no number of their own to give back.
    if (tile.gettilind() < 3) continue;
    if (maptilislocked(store, tile, false)) {
      QorSys::debugstring("mapeleres: tile is locked");
      continue;
    }
    IctFileType* file = tile.getictfil();
    // A tile can still take part in a file transfer and then cannot be freed. Each failed try
    // finishes pending work of its file first; the limit of 8 keeps a tile that never becomes free
    // from hanging the loop.
    for (int tries = 0; tries < 8 && !maptildea(store, tile); ++tries) {
      if (file) file->mapasywai();
    }
  }
  table.freetilnum();
}

}  // namespace

// Reads a current full-resolution tile without waiting: 1 when it is not in memory yet, otherwise
// 0 with the tile locked, or with a null pointer outside the element. Pair it with mapeleunlmem.
int mapelereamem(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e) return 0;
  return ReadNow(store, *e, element, 0, PositionOf(e->current[0], tileRow, tileColumn),
                 ReadKind::kCurrent, out, "mapelereamem");
}

// Like mapelereamem but with the pixels from before the edit where there are any; elsewhere the
// current tile is returned and locked.
int mapelereaundmem(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e) return 0;
  return ReadNow(store, *e, element, 0, PositionOf(e->current[0], tileRow, tileColumn),
                 ReadKind::kUndo, out, "mapelereaundmem");
}

// Prefers the tile of the previous file, then the undo tile, then the current one, so the caller
// gets a full picture even where nothing was replaced.
int mapelerearevmem(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e) return 0;
  return ReadNow(store, *e, element, 0, PositionOf(e->current[0], tileRow, tileColumn),
                 ReadKind::kRevert, out, "mapelerearevmem");
}

// Takes a linear position (column + row * tile columns) and waits for the pixels. For an internal
// element the tile is locked until mapeleunllin; a tile of an external element has no lock, and
// mapeleunllin ignores such elements.
int mapelerealin(jobstr* job, unsigned char** out, int position, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || position < 0) return 0;
  if (!e->isict()) {
    // An external element's loaded-image tile is held outside the cache.
    const chatilarrtyp& loaded = e->current[1];
    auto* tiles = static_cast<tilepoi*>(loaded.mWork[1]);
    if (tiles && position < loaded.numtil()) *out = tiles[position].getpoi();
    return 0;
  }
  if (position >= e->current[0].numtil()) return 0;
  return ReadWait(store, *e, element, 0, position, ReadKind::kCurrent, out,
                  "mapelerealin >> endless loop", "mapelerealin");
}

void mapeleunllin(jobstr* job, int position, int element) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict() || position < 0 || position >= e->current[0].numtil()) return;
  UnlockOnce(store, Readable(e->current[0], position), false, "mapeleunllin");
}

// Waiting read of a full-resolution tile for callers that hold the store and need no status: null
// covers both a bad position and a failed wait. A pointer that is not null comes with a lock.
unsigned char* mapeleupdtilintful(mapstr* store, int position, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e || position < 0 || position >= e->current[0].numtil()) return nullptr;
  unsigned char* out = nullptr;
  ReadWait(store, *e, element, 0, position, ReadKind::kCurrent, &out,
           "mapeleupdtilintful >> endless loop", "mapeleupdtilintful");
  return out;
}

// Gets the tile at the element's present reduction, making and sampling it when there is none. The
// result is locked, and mapeleunltil must release it while the element still stands at the same
// reduction, because it looks up the table by the current index.
unsigned char* mapeleupdtilintred(mapstr* store, int position, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return nullptr;
  const int k = e->reductionIndex;
  if (k <= 0) return mapeleupdtilintful(store, position, element);
  chatilarrtyp& table = e->current[k];
  if (!table.isok()) {
    char text[64];
    std::snprintf(text, sizeof text, "no chatilnum for reduction %d", e->reduction);
    QorSys::debugstring(text);
    return nullptr;
  }
  if (position < 0 || position >= table.numtil()) return nullptr;
  if (table.gettilind(position).gettilind() == 0) {
    // No tile at this reduction yet: a new one, sampled when it is read.
    DetectEndlessLoop guard("mapeleupdtilintred >> endless loop #1");
    for (;;) {
      const tilindtyp made = maptilall(store, e->reduction);
      if (made.gettilind() > 0) {
        // The number is entered before the pixels exist. If the read below fails, the next call
        // finds the tile in the table and does not take another number.
        table.settilind(position, made);
        break;
      }
      if (made.gettilind() < 0) return nullptr;
      mapmemche();
      if (!guard.loop() && guard.canceled()) return nullptr;
    }
  }
  const tilindtyp tile = table.gettilind(position);
  // Sampling waits while the display queue has full-resolution work: a tile
  // that must be sampled is not waited for then.
  const maptile* t = tile.getmaptile(false);
  // Without this test the read would wait on sampling that SampleTile refuses until the queue is
  // empty. Null lets the caller try again instead.
  if (t && t->ismustsample() && !ctHiresQueueIsEmpty()) return nullptr;
  unsigned char* pixels = MapTileReadWait(store, tile, element, position, false, 0,
                                          "mapeleupdtilintred >> endless loop #2");
  if (!pixels) return nullptr;
  maptilloc(store, tile, false, "mapeleupdtilintred");
  return pixels;
}

void mapeleunltil(mapstr* store, int position, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return;
  const chatilarrtyp& table = e->current[e->reductionIndex];
  if (position < 0 || position >= table.numtil()) return;
  UnlockOnce(store, Readable(table, position), false, "mapeleunltil");
}

namespace {

// Loads an external element's picture file at the load reduction of the
// picture display resolution when it has no loaded tiles or another
// reduction.
void LoadExternalIfNeeded(jobstr* job, mapstr* store, Map::Element& e) {
  if (e.isict()) return;
  // The sign is kept apart from the numerator in the element; mapExternalReduction takes the
  // absolute value, so the product just rebuilds the stored form.
  const int reduction =
      mapExternalReduction(e.resolutionSign * e.resolutionNumerator, e.resolutionDenominator);
  // Tiles already loaded at the wanted reduction are kept, so that repeated screen reads do not
  // open the picture file again.
  if (e.current[1].mWork[1] && e.current[1].getred() == reduction) return;
  mapeleupdext(job, store, e.getfilnum(), reduction, false);
}

// Switches an internal element to the library's screen reduction, releasing
// its screen data and reduced undo tables when it was at another one.
void ToScreenReduction(mapstr* store, Map::Element& e, int element) {
  if (!e.isict() || e.reduction == mapscrred) return;
  // The order matters: the reduced tables are released while the element still has its old
  // reduction, and chasetred then switches it. The true argument leaves the mark that makes
  // mapelereaundscr rebuild reduced undo tiles from the full-resolution ones.
  mapchadeascr(store, element);
  mapeleresscr(store, element, true);
  e.chasetred(mapscrred);
}

}  // namespace

// Reads a tile at screen resolution and waits for it. An external element is loaded first if
// necessary and yields its pool tile without a lock; an internal one is moved to the screen
// reduction and yields a locked tile. Tile coordinates refer to the reduced grid.
int mapelereascr(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e) return 0;
  if (!e->isict()) {
    LoadExternalIfNeeded(job, store, *e);
    // The load works on the store's elements, so the pointer is looked up again before its tables
    // are used.
    e = ElementOf(store, element);
    const chatilarrtyp& loaded = e->current[1];
    auto* tiles = static_cast<tilepoi*>(loaded.mWork[1]);
    const int position = PositionOf(loaded, tileRow, tileColumn);
    if (tiles && position >= 0) *out = tiles[position].getpoi();
    return 0;
  }
  ToScreenReduction(store, *e, element);
  const int position = PositionOf(e->current[e->reductionIndex], tileRow, tileColumn);
  if (position < 0) return 0;
  *out = e->reductionIndex == 0 ? mapeleupdtilintful(store, position, element)
                                : mapeleupdtilintred(store, position, element);
  return *out ? 0 : 1;
}

int mapelereaundscr(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return mapelereascr(job, out, tileRow, tileColumn, element);
  const int k = e->reductionIndex;
  if (k == 0) return mapelereaundmem(job, out, tileRow, tileColumn, element);
  const int position = PositionOf(e->current[k], tileRow, tileColumn);
  if (position < 0) return 0;
  chatilarrtyp& undo = e->undo[k];
  bool undone = false;
  // Bit 1 of the flags says that the reduced undo tables were dropped by a change of reduction. An
  // empty entry then does not prove that nothing was edited, and the full-resolution undo table
  // has to be asked.
  if ((e->flags & 1) && undo.isok() && undo.gettilind(position).gettilind() == 0 &&
      e->undo[0].isok()) {
    // Some full-resolution undo tile under this one?
    const int r = e->reduction;
    const chatilarrtyp& full = e->undo[0];
    for (int i = 0; i < r && !undone; ++i) {
      for (int j = 0; j < r && !undone; ++j) {
        // At reduction 4 the reduced tile (1, 2) covers full rows 4 to 7 and columns 8 to 11.
        // PositionOf gives -1 for those past the edge, which are left out.
        const int p = PositionOf(full, tileRow * r + i, tileColumn * r + j);
        undone = p >= 0 && full.gettilind(p).gettilind() != 0;
      }
    }
  }
  if (!undone) {
    *out = mapeleupdtilintred(store, position, element);
    return *out ? 0 : 1;
  }
  // The missing reduced undo tile is made again. Sampling with tableSet 1 takes the undo tile
  // where one exists and the current tile elsewhere, which gives the picture from before the edit.
  const tilindtyp made = maptilall(store, e->reduction);
  if (made.gettilind() < 3) return 1;
  undo.settilind(position, made);
  unsigned char* pixels = MapTileWriteWait(store, made, "mapeleupdtilintredund >> endless loop");
  if (!pixels || !maptilsample(store, e, element, position, pixels, 1, -1)) return 1;
  if (maptile* t = made.getmaptile(false)) {
    // The pixels are complete now, so the sampling mark must go; otherwise a later read would
    // sample the tile again.
    if (t->ismustsample()) t->setstatedirty();
  }
  maptilloc(store, made, false, "mapelereaundscr");
  *out = pixels;
  return 0;
}

int mapelerearevscr(jobstr* job, unsigned char** out, int tileRow, int tileColumn, int element) {
  *out = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return mapelereascr(job, out, tileRow, tileColumn, element);
  const int k = e->reductionIndex;
  if (k == 0) return mapelerearevmem(job, out, tileRow, tileColumn, element);
  const int position = PositionOf(e->current[k], tileRow, tileColumn);
  if (position < 0) return 0;
  // A stored revert tile at this level is read directly. Without one the undo read decides, so
  // this function follows the same fallback order as ChooseTile.
  if (e->revert[k].isok() && e->revert[k].gettilind(position).gettilind() != 0) {
    return ReadWait(store, *e, element, k, position, ReadKind::kRevert, out,
                    "mapeleupdtilintred >> endless loop #2", "mapelerearevscr");
  }
  return mapelereaundscr(job, out, tileRow, tileColumn, element);
}

// Picks and reads a full-resolution tile without waiting and without a lock. The pointer is
// therefore good just until the next call that may move tiles out of memory; `which` = 1 asks for
// the undo side, any other value for the current one.
unsigned char* weitilreacur(mapstr* store, Map::Element* record, int element, int position,
                            int which) {
  if (!record || position < 0 || position >= record->current[0].numtil()) return nullptr;
  const Choice c =
      ChooseTile(*record, 0, position, which == 1 ? ReadKind::kUndo : ReadKind::kCurrent);
  return maptilrea(store, c.tile, element, position, c.previous, which == 1 ? 1 : 0);
}

unsigned char* maptilreacur(mapstr* store, Map::Element* record, int element, int position) {
  return weitilreacur(store, record, element, position, 0);
}

unsigned char* maptilreaund(mapstr* store, Map::Element* record, int element, int position) {
  return weitilreacur(store, record, element, position, 1);
}

// Opens a full-resolution tile for editing. On success both tiles are locked and the caller writes
// to newTile, with oldTile as the unedited picture; mapeleunlmem releases both, as UnlockAt covers
// the current and the undo table.
int mapelewrimem(jobstr* job, unsigned char** oldTile, unsigned char** newTile, int tileRow,
                 int tileColumn, int element) {
  *oldTile = nullptr;
  *newTile = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return 0;
  return CopyOnWrite(store, *e, element, 0, PositionOf(e->current[0], tileRow, tileColumn), oldTile,
                     newTile);
}

// The same at the element's present reduction. There oldTile can be null on success, when the undo
// tile was sampled rather than read, so callers have to test it.
int mapelewriscr(jobstr* job, unsigned char** oldTile, unsigned char** newTile, int tileRow,
                 int tileColumn, int element) {
  *oldTile = nullptr;
  *newTile = nullptr;
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return 0;
  const int k = e->reductionIndex;
  return CopyOnWrite(store, *e, element, k, PositionOf(e->current[k], tileRow, tileColumn), oldTile,
                     newTile);
}

void mapeleunlmem(jobstr* job, int tileRow, int tileColumn, int element) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return;
  // All three tables are tried, because the caller may have read the current, undo and revert tile
  // of one position in turn. A tile that was locked several times loses one lock per call.
  UnlockAt(store, *e, 0, PositionOf(e->current[0], tileRow, tileColumn), "mapeleunlmem #1",
           "mapeleunlmem #2", "mapeleunlmem #3");
  if (e->reductionIndex != 0) {
    const int k = e->reductionIndex;
    UnlockAt(store, *e, k, PositionOf(e->current[k], tileRow, tileColumn), "mapeleunlscr #1",
             "mapeleunlscr #2", "mapeleunlscr #3");
  }
}

void mapeleunlscr(jobstr* job, int tileRow, int tileColumn, int element) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return;
  const int k = e->reductionIndex;
  // At reduction index 0 the screen tile is the full-resolution tile, so there is a single set of
  // locks to release.
  if (k == 0) {
    mapeleunlmem(job, tileRow, tileColumn, element);
    return;
  }
  UnlockAt(store, *e, k, PositionOf(e->current[k], tileRow, tileColumn), "mapeleunlscr #1",
           "mapeleunlscr #2", "mapeleunlscr #3");
}

namespace {

// The tiles of a group: mode 1 the 2 x 2 block at (a, b), mode 2 the eight
// neighbours of (a, b).
std::vector<std::pair<int, int>> GroupOf(int a, int b, int mode) {
  std::vector<std::pair<int, int>> group;
  if (mode == 1) {
    group = {{a, b}, {a, b + 1}, {a + 1, b}, {a + 1, b + 1}};
  } else if (mode == 2) {
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        if (i != 0 || j != 0) group.emplace_back(a + i, b + j);
      }
    }
  }
  return group;
}

// Locks a whole group or nothing: when one tile is not ready, the tiles before it are unlocked
// again, so a caller that tries again later does not pile up locks.
int LockGroup(jobstr* job, int a, int b, int element, int mode, bool screen) {
  const auto group = GroupOf(a, b, mode);
  for (size_t i = 0; i < group.size(); ++i) {
    unsigned char* pixels = nullptr;
    const int status =
        screen ? mapelereaundscr(job, &pixels, group[i].first, group[i].second, element)
               : mapelereaundmem(job, &pixels, group[i].first, group[i].second, element);
    if (status != 0) {
      for (size_t j = 0; j < i; ++j) {
        if (screen) {
          mapeleunlscr(job, group[j].first, group[j].second, element);
        } else {
          mapeleunlmem(job, group[j].first, group[j].second, element);
        }
      }
      return 1;
    }
  }
  return 0;
}

}  // namespace

int mapelelocmemall(jobstr* job, int tileRow, int tileColumn, int element, int mode) {
  return LockGroup(job, tileRow, tileColumn, element, mode, false);
}

int mapelelocscrall(jobstr* job, int tileRow, int tileColumn, int element, int mode) {
  return LockGroup(job, tileRow, tileColumn, element, mode, true);
}

// Must be given the same tile and mode as the locking call, since the group is worked out afresh
// from them.
void mapeleunlall(jobstr* job, int tileRow, int tileColumn, int element, int mode) {
  for (const auto& [a, b] : GroupOf(tileRow, tileColumn, mode)) {
    mapeleunlmem(job, a, b, element);
  }
}

// ---- Reductions ------------------------------------------------------------------------------

void mapelesam(jobstr* job, int tileRow, int tileColumn, int element) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return;
  const int fullPosition = PositionOf(e->current[0], tileRow, tileColumn);
  if (fullPosition < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "mapelesam illegal tile %d %d", tileRow, tileColumn);
    QorSys::debugstring(text);
    return;
  }
  for (int k = 1; k < kReductionCount; ++k) {
    const int r = ReductionOfIndex(k);
    chatilarrtyp& table = e->current[k];
    // Integer division finds the tile above: full tile (5, 9) lies under (1, 2) at reduction 4.
    const int position = PositionOf(table, tileRow / r, tileColumn / r);
    if (position < 0) continue;
    tilindtyp tile = table.gettilind(position);
    if (tile.gettilind() < 3) {
      // A reduced level without a stored tile here gets one to sample into,
      // unless every tile under it is still the same constant.
      if (!table.isok() || maptilredconst(*e, table, position).gettilind() == tile.gettilind()) {
        continue;
      }
      const tilindtyp made = maptilall(store, r);
      if (made.gettilind() < 3) continue;
      table.settilind(position, made);
      tile = made;
    }
    maptile* t = tile.getmaptile(false);
    if (!t) continue;
    // SampleTile works at the element's own reduction, so this is the one level that can be
    // sampled here without switching the element. Passing fullPosition limits the work to the
    // square that belongs to the changed tile.
    if (k == e->reductionIndex) {
      // The screen level is brought up to date at once where its tile is in
      // memory.
      unsigned char* pixels = maptilwri(store, tile);
      if (pixels && maptilsample(store, e, element, position, pixels, 0, fullPosition)) {
        if (t->ismustsample()) t->setstatedirty();
        continue;
      }
    }
    // Other levels, and a screen tile that could not be sampled now, are just marked; their pixels
    // are made when the tile is next read or by maptilupdlowres.
    t->marksample();
  }
}

// Works off tiles marked for sampling. With `all` false it takes up one tile per call and answers
// 1, so the work can be spread over idle moments; 0 means that the scan came to the end without
// stopping.
int maptilupdlowres(jobstr* job, int map, bool all) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0) return 0;
  std::vector<int> elements;
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element >= 0) elements.push_back(element);
  }
  for (int element : elements) {
    Map::Element* e = ElementOf(store, element);
    if (!e || !e->isict()) continue;
    // Sampling needs the element to stand at the level in question, so the reduction is changed
    // for the scan. It is restored on both ways out, since reads and unlocks find their table
    // through it.
    const int keepReduction = e->reduction;
    const int keepIndex = e->reductionIndex;
    for (int k = 1; k < kReductionCount; ++k) {
      chatilarrtyp& table = e->current[k];
      if (!table.isok()) continue;
      e->reduction = ReductionOfIndex(k);
      e->reductionIndex = k;
      for (int p = 0; p < table.numtil(); ++p) {
        const tilindtyp tile = table.gettilind(p);
        if (tile.gettilind() < 3) continue;
        maptile* t = tile.getmaptile(false);
        if (!t || !t->ismustsample()) continue;
        unsigned char* pixels = maptilwri(store, tile);
        if (!pixels) continue;
        // A failed sampling leaves the mark in place, and the tile comes up again on a later call.
        if (maptilsample(store, e, element, p, pixels, 0, -1)) t->setstatedirty();
        if (!all) {
          e->reduction = keepReduction;
          e->reductionIndex = keepIndex;
          return 1;
        }
      }
    }
    e->reduction = keepReduction;
    e->reductionIndex = keepIndex;
  }
  return 0;
}

// ---- Undo tables and screen data -----------------------------------------------------------

void mapeleresmem(mapstr* store, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict()) return;
  FreeNumbers(store, e->undo[0]);
}

namespace {

// Gives the loaded-image tiles of an external table back to the pool.
void FreeLoadedTiles(chatilarrtyp& table) {
  auto* tiles = static_cast<tilepoi*>(table.mWork[1]);
  if (tiles) {
    // The tiles go back to the pool first, because the array released by the table holds the
    // pointers to them.
    for (int p = 0; p < table.numtil(); ++p) {
      if (tiles[p].hasmem()) tiles[p].freemem();
    }
  }
  table.freework();
}

}  // namespace

// Drops the undo data of the reduced levels. Internal elements give back tile numbers, external
// ones pool tiles.
void mapeleresscr(mapstr* store, int element, bool keepMark) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return;
  for (int k = 1; k < kReductionCount; ++k) {
    if (e->isict()) FreeNumbers(store, e->undo[k]);
    if (e->isict()) {
      e->undo[k].freework();
    } else {
      FreeLoadedTiles(e->undo[k]);
    }
  }
  // The mark tells mapelereaundscr that full-resolution undo tiles may exist without reduced ones.
  // It is kept for a change of reduction and cleared when the undo data as a whole is given up, as
  // mapeleresall does.
  if (keepMark) {
    e->flags |= 1;
  } else {
    e->flags &= ~1;
  }
}

// Undoes an edit at full resolution by exchanging tile numbers, without moving pixels. A second
// call exchanges them back and so repeats the edit.
void mapeleundmem(mapstr* store, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return;
  chatilarrtyp& current = e->current[0];
  chatilarrtyp& undo = e->undo[0];
  if (!current.isok() || !undo.isok()) return;
  const int n = std::min(current.numtil(), undo.numtil());
  uint16_t* c = current.getchatilnum();
  uint16_t* u = undo.getchatilnum();
  for (int p = 0; p < n; ++p) {
    // Positions with an undo entry of 0 were not edited and keep their tile. The exchange can put
    // a constant number into the current table, the case that CopyOnWrite handles by starting
    // over.
    if (c[p] != 0 && u[p] != 0) std::swap(c[p], u[p]);
  }
}

// Undo for the screen levels, the counterpart of mapeleundmem. For an internal element whole
// tables are exchanged, for an external one single loaded tiles.
void mapeleundscr(mapstr* store, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return;
  if (!e->isict()) {
    chatilarrtyp& current = e->current[1];
    chatilarrtyp& undo = e->undo[1];
    auto* ct = static_cast<tilepoi*>(current.mWork[1]);
    auto* ut = static_cast<tilepoi*>(undo.mWork[1]);
    auto* cl = static_cast<uint16_t*>(current.mWork[0]);
    auto* ul = static_cast<uint16_t*>(undo.mWork[0]);
    if (!ct || !ut) return;
    const int n = std::min(current.numtil(), undo.numtil());
    for (int p = 0; p < n; ++p) {
      // A cell without memory on the undo side was not edited; swapping it would leave the shown
      // picture without a tile there.
      if (!ut[p].hasmem()) continue;
      ct[p].swap(ut[p]);
      if (cl && ul) std::swap(cl[p], ul[p]);
    }
    return;
  }
  for (int k = 1; k < kReductionCount; ++k) {
    chatilarrtyp& current = e->current[k];
    chatilarrtyp& undo = e->undo[k];
    if (!current.isok()) continue;
    // A level without an undo table gets an all-0 one. After the swap the current table is then
    // empty, and mapeleupdtilintred makes its tiles anew from the finer level on the next read.
    if (!undo.isok() && !EnsureUndoTable(*e, k)) {
      QorGen::message(3, 1, 101);
      continue;
    }
    // The whole arrays change places, unlike in mapeleundmem. An unedited position therefore ends
    // up as 0 in the current table and is sampled again when it is read.
    std::swap(current.mTileNumbers, undo.mTileNumbers);
  }
}

// Throws away what an element holds for display: the reduced tables of an internal element, the
// loaded tiles of an external one. Level 0 is not touched, so an internal picture can be sampled
// again from it.
void mapchadeascr(mapstr* store, int element) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return;
  for (int k = 1; k < kReductionCount; ++k) {
    if (e->isict()) {
      e->current[k].freework();
    } else {
      FreeLoadedTiles(e->current[k]);
    }
  }
}

void mapeleresall(mapstr* store) {
  if (!store) return;
  // Starts at element 2; elements 0 and 1 keep their undo data.
  for (size_t i = 2; i < store->elements.size(); ++i) {
    mapeleresscr(store, static_cast<int>(i), false);
    mapeleresmem(store, static_cast<int>(i));
  }
}

// ---- Row writes ------------------------------------------------------------------------------

namespace {

// The full-resolution tile at `position` taken for writing: a new tile
// (filled with `fill` when >= 0) when its number is below 3; null when the
// wait failed.
unsigned char* WritableTile(mapstr* store, Map::Element& e, int position, int fill,
                            const char* message) {
  // Writes here go to the current table without an undo copy, unlike CopyOnWrite, so they suit
  // filling new elements and not editing.
  chatilarrtyp& table = e.current[0];
  tilindtyp tile = table.gettilind(position);
  bool fresh = false;
  // No tile and the constants both need a number of their own before they can be written.
  if (tile.gettilind() < 3) {
    DetectEndlessLoop guard(message);
    for (;;) {
      tile = maptilall(store, 1);
      if (tile.gettilind() > 0) break;
      if (tile.gettilind() < 0) return nullptr;
      mapmemche();
      if (!guard.loop() && guard.canceled()) return nullptr;
    }
    table.settilind(position, tile);
    fresh = true;
  }
  unsigned char* pixels = MapTileWriteWait(store, tile, message);
  // Just a fresh tile is filled, since a tile that was already stored holds rows from earlier
  // calls. With `fill` at -1 the caller has to write or clear every byte itself.
  if (pixels && fresh && fill >= 0) std::memset(pixels, fill, kTileBytes);
  return pixels;
}

}  // namespace

// Writes one picture row into the full-resolution tiles of an internal element, and optionally its
// mask. Answers 1 when a tile could not be had; a row outside the element is ignored with 0. After
// the last row mapelefilexi has to clear the rest of the tile row.
int mapelefilexe(jobstr* job, int element, int row, int count, const unsigned char* pixels,
                 int keep, int maskElement) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e || !e->isict() || !pixels || row < 0 || row >= e->rows) return 0;
  Map::Element* mask = maskElement >= 0 ? ElementOf(store, maskElement) : nullptr;
  // The mask is written at the positions of the element's own table, which fits just when both
  // have the same size; otherwise the row is written without a mask.
  if (mask && (mask->rows != e->rows || mask->columns != e->columns)) mask = nullptr;
  // The row never reaches past the element's columns.
  count = std::clamp(count, 0, e->columns);
  const int tileRow = row / 256;
  const int line = (row % 256) * 256;
  unsigned char* tile = nullptr;
  unsigned char* maskTile = nullptr;
  int i = 0;
  for (; i < count; ++i) {
    // A new tile is fetched at each 256th column, with the mask tile first. Filling a fresh mask
    // with 255 lets the loop below write nothing but the masked zeros.
    if (i % 256 == 0) {
      const int position = PositionOf(e->current[0], tileRow, i / 256);
      if (mask) {
        maskTile = WritableTile(store, *mask, position, 255, "mapelefilexe >> endless loop #1");
        if (!maskTile) return 1;
      }
      tile = WritableTile(store, *e, position, -1, "mapelefilexe >> endless loop #2");
      if (!tile) return 1;
    }
    int value = pixels[i];
    if (mask) {
      // With a mask, 255 in the source leaves the mask byte alone and any other value sets it to
      // 0. 254 and 1 are then stored as the ends of the range: 254 becomes 255, which is written
      // as 0 when `keep` is 0.
      if (value != 255) maskTile[line + i % 256] = 0;
      if (value == 254) value = 255;
      if (value == 1) value = 0;
    }
    tile[line + i % 256] = static_cast<unsigned char>(keep ? value : 255 - value);
  }
  if (tile && i % 256 != 0) {
    const int from = i % 256;
    // Clears the unused end of the last tile, which a fresh tile does not have zeroed. For 600
    // columns i ends at 600, so bytes 88 to 255 of the line in the third tile are cleared; at 512
    // columns there is nothing to clear.
    std::memset(tile + line + from, 0, static_cast<size_t>(256 - from));
    if (maskTile) std::memset(maskTile + line + from, 0, static_cast<size_t>(256 - from));
  }
  return 0;
}

void mapelefilexi(jobstr* job, int element, int maskElement, int rowsWritten, int columns) {
  // Full tile rows have nothing left to clear. The test also catches 0 rows, for which lastRow
  // below would make no sense.
  if (rowsWritten % 256 == 0) return;
  mapstr* store = mapGetStore(job);
  const int lastRow = (rowsWritten - 1) / 256;
  const int from = rowsWritten % 256;
  const int targets[2] = {maskElement, element};
  const char* messages[2] = {"mapelefilexi >> endless loop #1", "mapelefilexi >> endless loop #2"};
  for (int w = 0; w < 2; ++w) {
    Map::Element* e = targets[w] >= 0 ? ElementOf(store, targets[w]) : nullptr;
    if (!e || !e->isict()) continue;
    chatilarrtyp& table = e->current[0];
    const int tileColumns = std::min(table.gettilcols(), CeilDiv(columns, 256));
    for (int b = 0; b < tileColumns; ++b) {
      const int position = PositionOf(table, lastRow, b);
      // Constant and missing tiles were never written by mapelefilexe, and the shared constants
      // must not be written here either.
      if (position < 0 || table.gettilind(position).gettilind() <= 2) continue;
      unsigned char* pixels = MapTileWriteWait(store, table.gettilind(position), messages[w]);
      if (pixels) std::memset(pixels + from * 256, 0, static_cast<size_t>((256 - from) * 256));
    }
  }
}

namespace {

// The picture-file entry of an external element; null for an internal one or
// an entry the store does not have.
Map::File* PictureFileOf(mapstr* store, const Map::Element& e) {
  if (e.isict()) return nullptr;
  const int entry = e.getfilnum();
  if (!store || entry < 0 || static_cast<size_t>(entry) >= store->files.size()) return nullptr;
  Map::File& f = store->files[static_cast<size_t>(entry)];
  return f.isict() ? nullptr : &f;
}

// A pixel reader over an open picture file, ended and freed with the scope.
struct PictureRowSource {
  QorSys::fil file;
  TivaneCore::pixreatyp* reader = nullptr;
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;

  PictureRowSource() = default;
  PictureRowSource(const PictureRowSource&) = delete;
  PictureRowSource& operator=(const PictureRowSource&) = delete;
  ~PictureRowSource() { pixreaend(reader); }
  // Opens `ref`; with `start` a reader in `mode` (loading allowed). False
  // when the file does not open.
  bool Open(jobstr* job, const QorSys::filref& ref, int mode, bool start) {
    if (QorSys::filope(&file, nullptr, ref) != 0) return false;
    // The reader also fills in resolution and size. It may stay null although the file opened and
    // Open answers true, so callers test `reader` separately.
    if (start) reader = pixreabeg(job, &file, &numerator, &denominator, &rows, &columns, mode, 0);
    return true;
  }
};

// Rows written into destination elements: every destination's row taken
// from the interleaved source row, each 256 rows the reduced tiles above the
// finished tile row marked for sampling.
void MarkTileRowForSampling(jobstr* job, mapstr* store, int element, int tileRow) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return;
  for (int b = 0; b < e->current[0].gettilcols(); ++b) mapelesam(job, tileRow, b, element);
}

}  // namespace

// Makes a new element like the given one and answers its number. Pixels are filled in here only
// for an external source, read row by row from its picture file; if that file cannot be read, the
// new element is returned all the same.
int mapelecop(jobstr* job, int element, int keep) {
  mapstr* store = mapGetStore(job);
  Map::Element* e = ElementOf(store, element);
  if (!e) return -1;
  const int made = mapelenew(job, element);
  if (made < 0) return made;
  e = ElementOf(store, element);  // the new element may have moved the array
  if (e->isict()) return made;
  const Map::File* f = PictureFileOf(store, *e);
  if (!f) return made;
  // The channels of a picture file are consecutive elements, so the distance from the first one is
  // the channel to read.
  const int channel = element - f->firstElement;
  const QorSys::filref ref = f->GetFilRef();
  PictureRowSource source;
  if (!source.Open(job, ref, channel, true) || !source.reader) return made;
  Map::Element& copy = *ElementOf(store, made);
  // File and element may differ in size, for instance when the file was changed; the smaller size
  // keeps the writes inside both.
  const int columns = std::min(source.columns, copy.columns);
  const int rows = std::min(source.rows, copy.rows);
  std::vector<unsigned char> row(static_cast<size_t>(std::max(source.columns, 1)));
  QorSys::Progress progress;
  int written = 0;
  for (; written < rows; ++written) {
    if (QorSys::Progress::isCanceled()) break;
    if (pixrea(row.data(), source.columns, source.reader) != 1) break;
    progress.set(static_cast<double>(written) * 100.0 / rows);
    // `keep` is passed on: with 0 each value v is stored as 255 - v. A cancel or a read error
    // leaves the loop with `written` at the number of finished rows.
    if (mapelefilexe(job, made, written, columns, row.data(), keep, -1) != 0) break;
  }
  mapelesetfil(job, made, ref, channel, 0);
  // Runs after a shortened copy as well, so the last tile row begun does not keep stray bytes
  // below the rows written.
  mapelefilexi(job, made, -1, written, columns);
  return made;
}

// Copies many external channels into existing internal elements, reading each picture file just
// once for all its channels. Entries of `sources` are set to -1 as they are dealt with, so the
// array is used up. The answer is 1 if any file failed or was stopped, and other files are still
// tried.
int mapelecop(jobstr* job, int count, int* sources, const int* destinations,
              const int* inversions) {
  mapstr* store = mapGetStore(job);
  if (!store || count <= 0 || !sources || !destinations || !inversions) return 0;
  int result = 0;
  for (int first = 0; first < count; ++first) {
    if (sources[first] < 0) continue;
    Map::Element* head = ElementOf(store, sources[first]);
    const Map::File* f = head ? PictureFileOf(store, *head) : nullptr;
    if (!f) {
      sources[first] = -1;
      continue;
    }
    const int fileEntry = head->getfilnum();
    const QorSys::filref ref = f->GetFilRef();
    // Every source of this file: its channel, destination and inversion.
    struct Target {
      int channel;
      int destination;
      bool invert;
    };
    std::vector<Target> targets;
    // Starts at `first`, since earlier entries are done. Each match is set to -1 right away, so
    // that the outer loop passes over it later, even if its destination turns out to be unusable.
    for (int i = first; i < count; ++i) {
      Map::Element* e = sources[i] >= 0 ? ElementOf(store, sources[i]) : nullptr;
      if (!e || e->isict() || e->getfilnum() != fileEntry) continue;
      const int channel = sources[i] - f->firstElement;
      sources[i] = -1;
      Map::Element* d = ElementOf(store, destinations[i]);
      if (!d || !d->isict() || channel < 0 || channel >= f->channelCount) continue;
      bool invert = inversions[i] != 0;
      // Channels after the colour channels are stored the other way round. In a file with 4 colour
      // channels, channel 4 is inverted when no inversion was asked for, and left as it is when
      // one was; mapeleupdext flips the same channels.
      if (channel >= f->colorChannelCount) invert = !invert;
      targets.push_back({channel, destinations[i], invert});
      mapelesetfil(job, destinations[i], ref, channel, 0);
    }
    if (targets.empty()) continue;
    PictureRowSource source;
    if (!source.Open(job, ref, TivaneCore::kPixelModeAllChannels, true) || !source.reader ||
        source.reader->channelCount != f->channelCount) {
      result = 1;
      continue;
    }
    const int channels = source.reader->channelCount;
    const int64_t lineBytes = static_cast<int64_t>(source.columns) * channels;
    // The reader takes the line length as an int, so it must stay below 2 to the power of 31. The
    // product is worked out in 64 bits to make the test meaningful.
    if (lineBytes <= 0 || lineBytes > (int64_t{1} << 31) - 1) {
      result = 1;
      continue;
    }
    std::vector<unsigned char> line(static_cast<size_t>(lineBytes));
    std::vector<unsigned char> row(static_cast<size_t>(source.columns));
    QorSys::Progress progress;
    int y = 0;
    bool stopped = false;
    for (; y < source.rows && !stopped; ++y) {
      if (QorSys::Progress::isCanceled() ||
          pixrea(line.data(), static_cast<int>(lineBytes), source.reader) != 1) {
        stopped = true;
        break;
      }
      progress.set(static_cast<double>(y) * 100.0 / source.rows);
      for (const Target& t : targets) {
        Map::Element* d = ElementOf(store, t.destination);
        const int columns = std::min(source.columns, d->columns);
        for (int x = 0; x < columns; ++x) {
          // One source row holds the channels side by side: with 4 channels, column 10 of channel
          // 2 is byte 42.
          const unsigned char v = line[static_cast<size_t>(x) * channels + t.channel];
          row[static_cast<size_t>(x)] = t.invert ? static_cast<unsigned char>(255 - v) : v;
        }
        if (y < d->rows && mapelefilexe(job, t.destination, y, columns, row.data(), 1, -1) != 0) {
          stopped = true;
          break;
        }
        // Marking goes by finished tile rows and not by single rows. With 600 rows it happens
        // after rows 255 and 511 here, and once more after the loop for the last 88 rows.
        if (y % 256 == 255) MarkTileRowForSampling(job, store, t.destination, y / 256);
      }
    }
    for (const Target& t : targets) {
      Map::Element* d = ElementOf(store, t.destination);
      mapelefilexi(job, t.destination, -1, std::min(y, d->rows),
                   std::min(source.columns, d->columns));
      if (y % 256 != 0) MarkTileRowForSampling(job, store, t.destination, y / 256);
    }
    if (stopped) result = 1;
  }
  return result;
}

// ---- External channels -------------------------------------------------------------------------

bool gMapLoadPictureFiles = true;

// Doubles the reduction until the picture's resolution is no higher than the display resolution.
// For 300 against 72 the steps 150 and 75 are still too fine and 37.5 ends it, giving 8. An
// unknown resolution gives 1, and 65536 is the upper limit.
int mapExternalReduction(int numerator, int denominator) {
  const int display = std::max(gPictureDisplayResolution.GetValue(), 1);
  int reduction = 1;
  if (numerator == 0 || denominator <= 0) return reduction;
  const double resolution = std::abs(static_cast<double>(numerator)) / denominator;
  while (resolution / reduction > display && reduction < (1 << 16)) reduction *= 2;
  return reduction;
}

namespace {

// The colour names of a picture's colour kind, in channel order.
std::vector<const char*> ColourNamesOfKind(int interpretation) {
  switch (interpretation) {
    case 0:
      return {"MONO"};
    case 1:
      return {"GRAY"};
    case 2:
      return {"RED", "GREEN", "BLUE"};
    case 5:
      return {"CYAN", "MAGENTA", "YELLOW", "BLACK"};
    // Other kinds have no colour names here, so their channels go by the file's own names or by
    // number.
    default:
      return {};
  }
}

// Builds "channel.file" names. The file's own names count from the first channel after the
// colours, so channel 3 of an RGB picture asks for name 0 and, if that is empty, is called by the
// localized word and the number 4.
std::string ExternalChannelName(const Map::File& f, TivaneCore::pixreatyp* reader, int channel) {
  const std::vector<const char*> colours = ColourNamesOfKind(f.interpretation);
  std::string name;
  if (static_cast<size_t>(channel) < colours.size()) {
    name = TivaneCore::GetLocalizedUTF8String((std::string("MAPPIC/") + colours[channel]).c_str());
  } else {
    const char* own = reader->pixchannelname(channel - static_cast<int>(colours.size()));
    if (own && *own) {
      name = own;
    } else {
      name = TivaneCore::GetLocalizedUTF8String("MAPPIC/CHANNEL") + std::to_string(channel + 1);
    }
  }
  const std::string fileName = f.name.empty() ? f.GetFilRef().getNameAsUtf8() : f.name;
  return name + "." + fileName;
}

// Gives every loaded tile of the file's channels back and empties their
// loaded-image tables.
void ReleaseFileScreenData(mapstr* store, const Map::File& f) {
  for (int c = 0; c < f.channelCount; ++c) mapchadeascr(store, f.firstElement + c);
}

// One pool tile for a loaded-image cell, not cleared (the load writes or
// zeroes every byte of it); false when the pool has none even after growing.
bool LoadedTileMemory(tilepoi& tile) {
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  if (!tile.getmem()) {
    pool.growPool();
    mapmemuseupd();
    if (!tile.getmem()) {
      pool.cancelReservation();
      return false;
    }
  }
  return true;
}

// Zeroes what a load left of its loaded-image tiles: the columns of each
// filled row past the picture's last kept column, and every row from
// `filledRows` on (past the picture, or not read from a short or damaged
// file). Together with the rows written this covers each byte once.
void ZeroUnfilledTileParts(tilepoi* tiles, int tileRows, int tileColumns, int keptColumns,
                           int filledRows) {
  const int lastColumnTile = (keptColumns - 1) / 256;
  for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
    const int firstRow = tileRow * 256;
    // The clamp yields 256 for tile rows filled completely and 0 for those never reached, so one
    // formula covers both. With 300 filled rows, tile row 1 has 44.
    const int filledInTile = std::clamp(filledRows - firstRow, 0, 256);
    for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn) {
      unsigned char* tile = tiles[tileRow * tileColumns + tileColumn].getpoi();
      if (!tile) continue;
      // With 300 kept columns, tile column 0 has width 256 and needs nothing, while tile column 1
      // has width 44 and gets bytes 44 to 255 of each filled line cleared.
      const int width = std::clamp(keptColumns - tileColumn * 256, 0, 256);
      if (width < 256 && tileColumn >= lastColumnTile) {
        for (int r = 0; r < filledInTile; ++r) {
          std::memset(tile + r * 256 + width, 0, static_cast<size_t>(256 - width));
        }
      }
      std::memset(tile + filledInTile * 256, 0, static_cast<size_t>((256 - filledInTile) * 256));
    }
  }
}

}  // namespace

// Loads all channels of a picture file at once, keeping each t-th pixel and row, into the
// loaded-image tiles of their elements. Size and resolution are taken over from the file. Readers
// such as mapelereascr look at the tiles in the table, not at this function's result.
int mapeleupdext(jobstr* job, mapstr* store, int fileEntry, int reduction, bool names) {
  if (!store || fileEntry < 0 || static_cast<size_t>(fileEntry) >= store->files.size()) return 1;
  Map::File& f = store->files[static_cast<size_t>(fileEntry)];
  if (f.isict() || f.channelCount <= 0 ||
      static_cast<size_t>(f.firstElement) + f.channelCount > store->elements.size()) {
    return 1;
  }
  const int t = std::max(reduction, 1);
  PictureRowSource source;
  if (!source.Open(job, f.GetFilRef(), TivaneCore::kPixelModeAllChannels, gMapLoadPictureFiles)) {
    return 1;
  }
  const int channels = f.channelCount;
  // Makes the channels empty: with 0 rows and columns and no loaded tiles nothing is shown. This
  // is also the way taken when gMapLoadPictureFiles is off, because then no reader is started.
  auto giveUp = [&]() {
    ReleaseFileScreenData(store, f);
    for (int c = 0; c < channels; ++c) {
      Map::Element& e = store->elements[static_cast<size_t>(f.firstElement + c)];
      e.rows = 0;
      e.columns = 0;
    }
    return 0;
  };
  if (!source.reader || source.reader->channelCount != channels) return giveUp();
  // A grid the tables cannot number is refused before anything is allocated.
  int tileRows = 0;
  int tileColumns = 0;
  {
    chatilarrtyp probe;
    probe.chatilini(t, source.rows, source.columns, -1);
    tileRows = probe.gettilrows();
    tileColumns = probe.gettilcols();
  }
  const int64_t cells = static_cast<int64_t>(tileRows) * tileColumns;
  const int64_t lineBytes = static_cast<int64_t>(source.columns) * channels;
  // The channels of one file share one grid, so a single check before the loop covers them all and
  // keeps a damaged header from causing huge allocations.
  if (cells <= 0 || cells > kMaxTileTableEntries || lineBytes > (int64_t{1} << 31) - 1) {
    return giveUp();
  }
  bool outOfTiles = false;
  for (int c = 0; c < channels && !outOfTiles; ++c) {
    const int element = f.firstElement + c;
    // Old tiles are given back channel by channel before the new ones are taken, which keeps the
    // need for memory low when a picture is loaded again.
    mapchadeascr(store, element);
    Map::Element& e = store->elements[static_cast<size_t>(element)];
    e.reduction = t;
    // External elements have no table for their reduction index; -1 keeps them apart, and their
    // pixels are found in current[1] at any reduction.
    e.reductionIndex = -1;
    e.resolutionNumerator = std::abs(source.numerator);
    e.resolutionDenominator = source.denominator;
    e.resolutionSign = source.numerator < 0 ? -1 : 1;
    e.rows = source.rows;
    e.columns = source.columns;
    if (names) e.name = ExternalChannelName(f, source.reader, c);
    chatilarrtyp& loaded = e.current[1];
    loaded.chatilini(t, source.rows, source.columns, -1);
    // Zeroed cells count as empty. The array is hung into the table before its cells are filled,
    // so that after a failure half-way the release finds those that have memory and skips the
    // others.
    auto* tiles = static_cast<tilepoi*>(std::calloc(static_cast<size_t>(cells), sizeof(tilepoi)));
    loaded.mWork[1] = tiles;
    if (!tiles) {
      outOfTiles = true;
      break;
    }
    for (int64_t p = 0; p < cells; ++p) {
      if (!LoadedTileMemory(tiles[p])) {
        outOfTiles = true;
        break;
      }
    }
  }
  if (outOfTiles) {
    ReleaseFileScreenData(store, f);
    const int resolution = gPictureDisplayResolution.GetValue();
    if (resolution <= 3) return 0;
    // Halving the display resolution makes the next load use a larger reduction and so fewer
    // tiles: 72 becomes 36, and 5 becomes 3, the lowest value. At 3 or less nothing is lowered and
    // no message is shown.
    const int lowered = std::max(3, resolution / 2);
    gPictureDisplayResolution.SetValue(lowered);
    QorGen::MessagePlaceholders placeholders{
        {"__RESOLUTION__", QorSys::UTF8ToUni16String(std::to_string(lowered))}};
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(
                                "OUT OF CONTONE MEMORY: CHANGING PICTURE DISPLAY RESOLUTION"),
                            3, 1, placeholders);
    return 1;
  }
  std::unique_ptr<unsigned char[]> line(
      new (std::nothrow) unsigned char[static_cast<size_t>(lineBytes)]);
  if (!line) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("OUT OF CONTONE MEMORY"), 3, 1);
    ReleaseFileScreenData(store, f);
    return 1;
  }
  std::vector<tilepoi*> tilesOf(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    tilesOf[static_cast<size_t>(c)] = static_cast<tilepoi*>(
        store->elements[static_cast<size_t>(f.firstElement + c)].current[1].mWork[1]);
  }
  // Rounding up keeps the last partial block: 1001 columns at t = 4 keep 251, the last taken from
  // source column 1000, which still exists.
  const int keptColumns = CeilDiv(source.columns, t);
  int filledRows = 0;
  QorSys::Progress progress;
  for (int y = 0; y < source.rows; ++y) {
    if (QorSys::Progress::isCanceled()) {
      // A part-loaded picture is not shown: it loads again when next needed.
      ReleaseFileScreenData(store, f);
      return 1;
    }
    if (y % t != 0) {
      // Rows that are not kept must still be read past, since the reader delivers rows in order; a
      // null buffer asks for no pixels.
      if (pixrea(nullptr, 0, source.reader) != 1) break;
      continue;
    }
    // A failed read ends the load but does not discard it. The rows so far stay and
    // ZeroUnfilledTileParts clears the rest.
    if (pixrea(line.get(), static_cast<int>(lineBytes), source.reader) != 1) break;
    progress.set(static_cast<double>(y) * 100.0 / source.rows);
    const int kept = y / t;
    const int tileRow = kept / 256;
    const int offset = (kept % 256) * 256;
    for (int c = 0; c < channels; ++c) {
      const bool invert = c >= f.colorChannelCount;
      const unsigned char flip = invert ? 255 : 0;  // 255 - v is 255 ^ v
      tilepoi* tiles = tilesOf[static_cast<size_t>(c)] + static_cast<size_t>(tileRow) * tileColumns;
      // Distance in bytes between two kept pixels of one channel. With t = 4 and 3 channels it is
      // 12, so kept column 10 of channel 1 is byte 121, which is source column 40.
      const size_t step = static_cast<size_t>(t) * channels;
      const unsigned char* from = line.get() + c;
      // Tile by tile: the row's part in each tile is one run of bytes.
      for (int x0 = 0; x0 < keptColumns; x0 += 256) {
        unsigned char* to = tiles[x0 / 256].getpoi() + offset;
        const int width = std::min(256, keptColumns - x0);
        for (int i = 0; i < width; ++i) to[i] = from[static_cast<size_t>(x0 + i) * step] ^ flip;
      }
    }
    filledRows = kept + 1;
  }
  for (int c = 0; c < channels; ++c) {
    ZeroUnfilledTileParts(tilesOf[static_cast<size_t>(c)], tileRows, tileColumns, keptColumns,
                          filledRows);
  }
  return 1;
}

// The short form copies with `keep` 0, so the values of an external picture are stored inverted.
int mapelecop(jobstr* job, int element) { return mapelecop(job, element, 0); }

// ---- Screen RGB cache ------------------------------------------------------------------------

void maprgbdea(mapstr* store, int map) {
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  // Every LRU entry goes, placeholder or not: each holds a raw pointer to the
  // store.
  for (int i = 0; d.rgbTiles && i < d.rgbTileCount; ++i) {
    tilepoi& p = d.rgbTiles[i];
    // The placeholder's memory is shared by many cells and does not belong to the pool, so just
    // real tiles are given back.
    if (p.hasmem() && !p.isRgbChe()) TilePool::instance().putTile(p.getpoi());
    p.init();
    if (d.rgbLruEntries && d.rgbLruEntries[i]) maplruTyp::instance().remove(d.rgbLruEntries[i]);
  }
  std::free(d.rgbTiles);
  std::free(d.rgbLruEntries);
  d.rgbTiles = nullptr;
  d.rgbLruEntries = nullptr;
  // With null arrays and a count of 0 the next maprgbupdtil allocates arrays anew, in the size
  // that fits the reduction at that time.
  d.rgbTileCount = 0;
  if (d.preview) {
    QorSys::drapixdea(d.preview);
    d.preview = nullptr;
  }
  std::free(d.conversionCache);
  d.conversionCache = nullptr;
}

void maprgbdea(jobstr* job, int map) { maprgbdea(mapGetStore(job), map); }

// Brings a map's screen reduction into line with its elements. Computed tiles are kept when the
// reduction is unchanged; it is meant to run before tiles are asked for, as GridOfMap relies on
// the value set here.
void maprgbupd(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  int reduction = 0;
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    Map::Element* e = ElementOf(store, mapelenum(job, map, slot));
    if (!e) continue;
    int wanted = mapscrred;
    if (!e->isict()) {
      // An external channel shows at the load reduction of the picture
      // display resolution; its loaded tiles go when that changes.
      wanted = mapExternalReduction(e->resolutionSign * e->resolutionNumerator,
                                    e->resolutionDenominator);
      if (e->current[1].mWork[1] && e->current[1].getred() != wanted) {
        mapchadeascr(store, mapelenum(job, map, slot));
      }
    }
    if (reduction != 0 && wanted != reduction) {
      QorSys::debugstring("maprgbupd: cannot calculate screen image with different resolution");
      break;
    }
    reduction = wanted;
  }
  // A map without elements has no reduction of its own and is shown at full resolution.
  if (reduction == 0) reduction = 1;
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  if (d.screenReduction != reduction) {
    // The screen tiles go; the preview shows the whole map at any reduction
    // and stays (a map whose picture is missing could not render it again,
    // and the next save would store it blank).
    QorSys::drapix* preview = std::exchange(d.preview, nullptr);
    maprgbdea(store, map);
    d.preview = preview;
    d.screenReduction = static_cast<uint8_t>(reduction);
  }
}

// ---- RGB tiles -------------------------------------------------------------------------------

namespace {

// At 4 bytes a pixel, 128 x 128 pixels take 65536 bytes, as many as a 256 x 256 tile of one-byte
// pixels, so RGB tiles can come from the same pool. One contone tile covers 2 x 2 RGB tiles.
constexpr int kRgbSide = 128;

struct RgbGrid {
  int rows = 0;  // pixels at the screen reduction
  int columns = 0;
  int tileRows = 0;
  int tileColumns = 0;
};

RgbGrid GridOfMap(const mapstr& store, const Map::Data& d) {
  RgbGrid g;
  if (d.list < 0 || static_cast<size_t>(d.list) >= store.lists.size()) return g;
  const Map::List& list = store.lists[static_cast<size_t>(d.list)];
  const int s = std::max<int>(1, d.screenReduction);
  // Both steps round up. 5000 columns at reduction 4 give 1250 pixels and 10 tile columns, the
  // last one partly filled. A map without a valid list yields an all-0 grid, which EnsureRgbArrays
  // refuses.
  g.rows = CeilDiv(list.rows, s);
  g.columns = CeilDiv(list.columns, s);
  g.tileRows = CeilDiv(g.rows, kRgbSide);
  g.tileColumns = CeilDiv(g.columns, kRgbSide);
  return g;
}

bool EnsureRgbArrays(Map::Data& d, const RgbGrid& g) {
  // Existing arrays are kept whatever the grid says, so they have to be dropped by maprgbdea when
  // the size or the reduction changes.
  if (d.rgbTiles && d.rgbLruEntries) return true;
  const int64_t count = static_cast<int64_t>(g.tileRows) * g.tileColumns;
  if (count <= 0 || count > kMaxTileTableEntries) return false;
  d.rgbTiles = static_cast<tilepoi*>(std::calloc(static_cast<size_t>(count), sizeof(tilepoi)));
  d.rgbLruEntries =
      static_cast<uint16_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint16_t)));
  // Both arrays or none: the other functions index them together.
  if (!d.rgbTiles || !d.rgbLruEntries) {
    std::free(d.rgbTiles);
    std::free(d.rgbLruEntries);
    d.rgbTiles = nullptr;
    d.rgbLruEntries = nullptr;
    return false;
  }
  d.rgbTileCount = static_cast<int>(count);
  return true;
}

// The element's tile at the screen reduction, locked (an external element's
// loaded tile is not); null when it cannot be had.
const unsigned char* ScreenTile(mapstr* store, int element, int a, int b) {
  Map::Element* e = ElementOf(store, element);
  if (!e) return nullptr;
  if (!e->isict()) {
    const chatilarrtyp& loaded = e->current[1];
    auto* tiles = static_cast<tilepoi*>(loaded.mWork[1]);
    const int position = PositionOf(loaded, a, b);
    return tiles && position >= 0 ? tiles[position].getpoi() : nullptr;
  }
  // Showing a map is what moves an internal element to the screen reduction, so the first tile
  // after a change of mapscrred also drops the element's old reduced tables.
  ToScreenReduction(store, *e, element);
  const int position = PositionOf(e->current[e->reductionIndex], a, b);
  if (position < 0) return nullptr;
  return e->reductionIndex == 0 ? mapeleupdtilintful(store, position, element)
                                : mapeleupdtilintred(store, position, element);
}

void ScreenUnlock(mapstr* store, int element, int a, int b) {
  Map::Element* e = ElementOf(store, element);
  // External tiles were not locked by ScreenTile, so there is nothing to release.
  if (!e || !e->isict()) return;
  mapeleunltil(store, PositionOf(e->current[e->reductionIndex], a, b), element);
}

// Computes rows y0..y1 and columns x0..x1 (inside the 128 x 128 tile) of
// RGB tile `index`.
void ComputeRgb(jobstr* job, mapstr* store, int map, int index, const RgbGrid& g, int y0, int y1,
                int x0, int x1) {
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  const Map::List& list = store->lists[static_cast<size_t>(d.list)];
  unsigned char* rgb = d.rgbTiles[index].getpoi();
  const uint16_t lru = d.rgbLruEntries[index];
  maplruTyp::instance().touch(lru);
  // Reading the contone tiles below may push other tiles out of memory. The lock keeps this RGB
  // tile from being chosen while `rgb` points into it.
  maplruTyp::instance().lock(lru);
  const int i = index / g.tileColumns;
  const int j = index % g.tileColumns;
  const int a = i / 2;
  const int b = j / 2;
  // Start of the RGB tile inside its contone tile. Index 37 in a grid 10 wide is row 3, column 7;
  // it lies in contone tile (1, 3), lower right quarter, at byte 128 * 256 + 128 = 32896.
  const int quarter = (i % 2) * kRgbSide * 256 + (j % 2) * kRgbSide;
  const uint8_t* mix = colsep(job, d.mixColor);
  const uint8_t* colour = colsep(job, d.color);
  const uint8_t* alpha = colsep(job, d.alphaColor);
  const int slotsInUse = std::min(sepfrejob(job), kMapSlotCount);
  const unsigned char* tiles[kMapSlotCount] = {};
  std::vector<int> locked;
  int display[kMapSlotCount] = {};
  int percentage[kMapSlotCount];
  int alphaFactor[kMapSlotCount];
  bool negative[kMapSlotCount] = {};
  for (int s = 0; s < kMapSlotCount; ++s) {
    percentage[s] = colour ? colour[s] : 255;
    alphaFactor[s] = alpha ? alpha[s] : 0;
    // Scales the mix values by 2.55 and cuts off the fraction, so 50 gives 127. Without a mix
    // colour the base is 0 in each slot.
    display[s] = mix ? static_cast<int>(mix[s] * 2.55) : 0;
    negative[s] = list.inversion[s] != 0;
  }
  for (int s = 0; s < slotsInUse; ++s) {
    const int element = list.elements[s];
    if (element >= 0) {
      tiles[s] = ScreenTile(store, element, a, b);
      // An element used in two slots is noted twice and unlocked twice, which matches the two
      // locks that its reads took.
      if (tiles[s]) locked.push_back(element);
    } else if (mix && mix[s] != 0) {
      tiles[s] = GetWhiteTile();
    }
  }
  const unsigned char* opacity = nullptr;
  if (list.opacityElement >= 0) {
    opacity = ScreenTile(store, list.opacityElement, a, b);
    if (opacity) locked.push_back(list.opacityElement);
  }
  const unsigned char* mask = nullptr;
  // The mask overlay belongs to the map being worked on; other maps are shown without it even if
  // they have a mask element.
  if (map == store->currentContoneMap && list.maskElement >= 0 && masa != 0) {
    mask = ScreenTile(store, list.maskElement, a, b);
    if (mask) locked.push_back(list.maskElement);
  }
  const uint8_t* rows[kMapSlotCount];
  SeparationRun run;
  run.invertAlpha = list.opacityInversion != 0;
  run.alphaFactor = alphaFactor;
  // The run points at the local arrays, so refilling `rows` for each line is enough and the other
  // fields are set once.
  run.rows = rows;
  run.negative = negative;
  run.percentage = percentage;
  run.invertOverlay = masinv != 0;
  run.overlayR = masr;
  run.overlayG = masg;
  run.overlayB = masb;
  run.overlayPercentage = masa;
  run.basePercentage = display;
  for (int y = y0; y < y1; ++y) {
    // Contone lines are 256 bytes apart while RGB lines are 128 pixels of 4 bytes, hence the two
    // different offsets for one pixel.
    const int offset = quarter + y * 256 + x0;
    for (int s = 0; s < kMapSlotCount; ++s) rows[s] = tiles[s] ? tiles[s] + offset : nullptr;
    run.alphaRow = opacity ? opacity + offset : nullptr;
    run.overlayRow = mask ? mask + offset : nullptr;
    seprgbrun(job, rgb + (y * kRgbSide + x0) * 4, x1 - x0, run);
  }
  for (int element : locked) ScreenUnlock(store, element, a, b);
  maplruTyp::instance().unlock(lru);
}

// Gives an empty RGB tile memory; false (the tile made the placeholder) when
// none can be had.
bool RgbMemory(mapstr* store, int map, int index) {
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  tilepoi& p = d.rgbTiles[index];
  TilePool& pool = TilePool::instance();
  pool.reserveTile();
  // A failed memory check is not waited out: when every tile is locked no
  // wait frees one, and the placeholder shows until the next redraw.
  mapmemche();
  if (!p.getmem()) {
    pool.cancelReservation();
    // The placeholder gives the caller something to show. Since maprgbupdtil does not count it as
    // a computed tile, the next request tries for real memory again.
    p.setRgbChe();
    return false;
  }
  // The LRU entry names store, map and tile index, which is what is needed to find the cell again
  // when its memory is wanted elsewhere.
  d.rgbLruEntries[index] = maplruTyp::instance().insert(
      maplruTyp::kKindRgb, store, static_cast<uint16_t>(map), tilindtyp(0, nullptr, index));
  return true;
}

}  // namespace

// Answers the pixels of one RGB tile, computing them on first use. A tile in memory is returned as
// it is, so changes to the picture have to be announced through maprgbupd. Null is given for a bad
// map or index, and the placeholder when memory is short.
unsigned char* maprgbupdtil(jobstr* job, int index, int map) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return nullptr;
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  const RgbGrid g = GridOfMap(*store, d);
  if (!EnsureRgbArrays(d, g) || index < 0 || index >= d.rgbTileCount) return nullptr;
  tilepoi& p = d.rgbTiles[index];
  if (p.hasmem() && !p.isRgbChe()) {
    // Touching marks the tile as recently used, so that visible tiles are the last to lose their
    // memory.
    maplruTyp::instance().touch(d.rgbLruEntries[index]);
    return p.getpoi();
  }
  if (!RgbMemory(store, map, index)) return p.getpoi();
  ComputeRgb(job, store, map, index, g, 0, kRgbSide, 0, kRgbSide);
  return p.getpoi();
}

// Recomputes the shown part of a changed area, given in full-resolution pixels with exclusive
// ends. The range 0 to 0xFFFF both ways stands for everything and simply drops the cache, which
// also covers changes of size.
void maprgbupd(jobstr* job, int firstRow, int endRow, int firstColumn, int endColumn, int map) {
  mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return;
  if (firstRow == 0 && endRow == 0xFFFF && firstColumn == 0 && endColumn == 0xFFFF) {
    maprgbdea(store, map);
    return;
  }
  Map::Data& d = store->maps[static_cast<size_t>(map)];
  if (!d.rgbTiles) return;  // nothing computed yet
  const RgbGrid g = GridOfMap(*store, d);
  const int s = std::max<int>(1, d.screenReduction);
  // Starts round down and ends round up, so pixels touched in part are included: rows 10 to 30 at
  // reduction 4 become 2 to 8.
  const int r0 = std::max(0, firstRow / s);
  const int r1 = std::min(g.rows, CeilDiv(std::max(endRow, 0), s));
  const int c0 = std::max(0, firstColumn / s);
  const int c1 = std::min(g.columns, CeilDiv(std::max(endColumn, 0), s));
  for (int ti = r0 / kRgbSide; ti * kRgbSide < r1; ++ti) {
    for (int tj = c0 / kRgbSide; tj * kRgbSide < c1; ++tj) {
      const int index = tj + ti * g.tileColumns;
      if (index >= d.rgbTileCount) continue;
      tilepoi& p = d.rgbTiles[index];
      // Only tiles already shown are brought up to date.
      if (!p.hasmem() || p.isRgbChe()) continue;
      // Cuts the area to this tile. Rows 100 to 300 become 100 to 128 in tile row 0, 0 to 128 in
      // row 1 and 0 to 44 in row 2.
      const int y0 = std::max(r0 - ti * kRgbSide, 0);
      const int y1 = std::min(r1 - ti * kRgbSide, kRgbSide);
      const int x0 = std::max(c0 - tj * kRgbSide, 0);
      const int x1 = std::min(c1 - tj * kRgbSide, kRgbSide);
      ComputeRgb(job, store, map, index, g, y0, y1, x0, x1);
    }
  }
}
