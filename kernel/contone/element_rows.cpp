#include "kernel/contone/element_rows.h"

#include <kernel/contone/contone_pending.h>
#include <kernel/contone/ict_file.h>

#include <syslib/debug.h>

#include <algorithm>
#include <cstring>

namespace {

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

int IndexOfReduction(int reduction) {
  for (int i = 0; i < kReductionCount; ++i) {
    if (ReductionOfIndex(i) == reduction) return i;
  }
  return -1;
}

// The source tile at `position` of the table with index `k`, read at that
// level and waited for; null when it cannot be had.
unsigned char* SourceTile(mapstr* store, Map::Element& e, int element, int k, int position,
                          int tableSet) {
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
  if (tile.gettilind() == 0) {
    // No tile yet: a new one, all 0 at full resolution.
    DetectEndlessLoop guard("maptilsample >> endless loop");
    for (;;) {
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
  const int keepReduction = e.reduction;
  const int keepIndex = e.reductionIndex;
  e.reduction = ReductionOfIndex(k);
  e.reductionIndex = k;
  unsigned char* pixels =
      MapTileReadWait(store, tile, element, position, false, tableSet, "maptilsample >> endless loop");
  e.reduction = keepReduction;
  e.reductionIndex = keepIndex;
  return pixels;
}

}  // namespace

int maptilsample(mapstr* store, Map::Element* record, int element, int position,
                 unsigned char* destination, int tableSet, int single) {
  if (!ctHiresQueueIsEmpty() || !destination || !store || !record) return 0;
  Map::Element& e = *record;
  if (e.reduction <= 1) {
    QorSys::debugstring("maptilsample: me->red is 1!");
    return 0;
  }
  const int sourceReduction = e.reduction > 4 && single < 0 ? 4 : 1;
  const int k = IndexOfReduction(sourceReduction);
  const int d = IndexOfReduction(e.reduction);
  if (d < 0) return 0;
  const int f = e.reduction / sourceReduction;
  const int square = 256 / f;
  const chatilarrtyp& destTable = e.current[d];
  const chatilarrtyp& sourceTable = e.current[k];
  if (destTable.gettilcols() <= 0 || position < 0 || position >= destTable.numtil()) return 0;
  const int a = position / destTable.gettilcols();
  const int b = position % destTable.gettilcols();
  // Valid pixels of the element at the source level.
  const int sourceRows = CeilDiv(e.rows, sourceReduction);
  const int sourceColumns = CeilDiv(e.columns, sourceReduction);
  const int offset = f / 2 - 1;
  for (int i = 0; i < f; ++i) {
    const int sourceRow = a * f + i;
    if (sourceRow >= sourceTable.gettilrows()) continue;
    for (int j = 0; j < f; ++j) {
      const int sourceColumn = b * f + j;
      if (sourceColumn >= sourceTable.gettilcols()) continue;
      const int sourcePosition = sourceColumn + sourceRow * sourceTable.gettilcols();
      if (single >= 0 && sourcePosition != single) continue;
      const unsigned char* source = SourceTile(store, e, element, k, sourcePosition, tableSet);
      if (!source) return 0;
      // Near the element's edge the sampled pixel moves to the first of its
      // block so that only valid pixels are taken.
      const int validRows = std::min(256, sourceRows - sourceRow * 256);
      const int validColumns = std::min(256, sourceColumns - sourceColumn * 256);
      for (int y = 0; y < square; ++y) {
        int sy = f * y + offset;
        if (sy >= validRows) sy = f * y;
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
  return 1;
}

bool maptilsample(mapstr* store, int element, int position, int tableSet,
                  unsigned char* destination) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return false;
  }
  return maptilsample(store, &store->elements[static_cast<size_t>(element)], element, position,
                      destination, tableSet, -1) != 0;
}

tilindtyp maptilredconst(const Map::Element& record, const chatilarrtyp& table, int position) {
  const tilindtyp invalid(-1, nullptr, -1);
  const int r = table.getred();
  if (r <= 1) {
    QorSys::debugstring("reduction is 1!");
    return invalid;
  }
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
    if (row >= full.gettilrows()) break;
    for (int j = 0; j < r; ++j) {
      const int column = b * r + j;
      if (column >= full.gettilcols()) break;
      const tilindtyp tile = full.gettilind(column + row * full.gettilcols());
      if (tile.gettilind() != 1 && tile.gettilind() != 2) return invalid;
      if (any && !(tile == found)) return invalid;
      found = tile;
      any = true;
    }
  }
  return any ? found : invalid;
}
