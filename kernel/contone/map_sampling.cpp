/*
 * Samples the pixels of maps from tiles of 256 by 256 bytes. A job position becomes a pixel row
 * and column through the resolution of the map's list; the tile holding that pixel then comes from
 * the loaded picture of an external element or from weitilreacur. The pixel-level readers can hand
 * back kMapPixelNotYet, so their callers have to ask again, while mapsvh and mapsvhopa wait in
 * WaitForPixel for a value or a cancel. On top of the raw sample, mapsvhint applies inversion,
 * colour and mix, and mapsvhopa the opacity channel and the slot's alpha.
 */
#include <kernel/contone/map_sampling.h>
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/separation/colors.h>

#include <objectdb/objectdb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// In a colour or mix value this marks a slot that is not painted; it must become 0 before any
// percent arithmetic.
constexpr int kSamplingUnpainted = 255;
constexpr int kSamplingTileSide = 256;

Map::Element* SamplingElement(mapstr* store, int element) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) return nullptr;
  return &store->elements[static_cast<size_t>(element)];
}

// The bytes of the tile at `position` of a channel at full resolution: null
// with `status` kMapPixelNotYet while it is on its way, null with 0 when it
// cannot be had (a failed transfer, a picture that cannot be loaded).
const unsigned char* ChannelTile(jobstr* job, mapstr* store, int element, int position, int& status) {
  status = 0;
  Map::Element* e = SamplingElement(store, element);
  if (!e || position < 0) return nullptr;
  if (!e->isict()) {
    // An external element is sampled from mWork[1] of table 1, which has to be at reduction 1; a
    // missing table or one at another reduction is loaded first.
    chatilarrtyp& loaded = e->current[1];
    if ((!loaded.mWork[1] || loaded.getred() != 1) && e->rows > 0) {
      mapeleupdext(job, store, e->getfilnum(), 1, false);
      // Looked up again so that no pointer from before the load is relied on.
      e = SamplingElement(store, element);
    }
    const chatilarrtyp& table = e->current[1];
    const auto* tiles = static_cast<const tilepoi*>(table.mWork[1]);
    if (!tiles || table.getred() != 1 || position >= table.numtil()) return nullptr;
    return tiles[position].getpoi();
  }
  const tilindtyp tile = e->current[0].gettilind(position);
  if (maptilfailed(tile)) return nullptr;
  unsigned char* pixels = weitilreacur(store, e, element, position, 0);
  // The same tile index is tested a second time because the request just made may itself have
  // failed; without this a waiting caller would go on asking for a tile that never comes.
  if (!pixels) status = maptilfailed(tile) ? 0 : kMapPixelNotYet;
  return pixels;
}

// Tiles are numbered row by row. With 1000 columns there are 4 tiles per row, so pixel (300, 700)
// lies in tile 1 * 4 + 2 = 6, at byte 44 * 256 + 188 = 11452. Pixels outside the channel read 0.
int PixelAt(jobstr* job, mapstr* store, int row, int column, int element) {
  const Map::Element* e = SamplingElement(store, element);
  if (!e || row < 0 || column < 0 || row >= e->rows || column >= e->columns) return 0;
  const int tilesPerRow = (e->columns + kSamplingTileSide - 1) / kSamplingTileSide;
  const int position = (row / kSamplingTileSide) * tilesPerRow + column / kSamplingTileSide;
  int status = 0;
  const unsigned char* tile = ChannelTile(job, store, element, position, status);
  if (!tile) return status;
  return tile[(row % kSamplingTileSide) * kSamplingTileSide + column % kSamplingTileSide];
}

// Reads a pixel, waiting while its tile is on its way: the files are polled
// once before each sleep; a cancelled wait reads 0.
template <typename Read>
int WaitForPixel(mapstr* store, const char* message, Read read) {
  DetectEndlessLoop guard(message);
  for (;;) {
    const int value = read();
    if (value != kMapPixelNotYet) return value;
    for (size_t i = 0; i < store->ictFiles.size(); ++i) {
      if (IctFileType* file = store->ictFiles[i]) file->mapasydon();
    }
    // Polling may have delivered the tile, so it is tried once more before the guard sleeps.
    if (read() != kMapPixelNotYet) continue;
    if (!guard.loop() && guard.canceled()) return 0;
  }
}

// The pixel position of a job position in the map's channel list.
bool SamplingPosition(const Map::List& list, double x, double y, int& row, int& column) {
  if (list.resolutionDenominator == 0) return false;
  const double f = static_cast<double>(list.resolutionNumerator) / list.resolutionDenominator /
                   QorDB::getppi();
  // Rounding down rather than towards zero keeps -0.5 at -1, outside the map, instead of pulling
  // it onto pixel 0.
  const double r = std::floor(f * x);
  const double c = std::floor(f * y);
  // Converting a double that does not fit an int is undefined, so such positions are refused
  // before the casts.
  if (!std::isfinite(r) || !std::isfinite(c) || std::abs(r) > 1e9 || std::abs(c) > 1e9) return false;
  row = static_cast<int>(r);
  column = static_cast<int>(c);
  return true;
}

int SlotValue(const jobstr* job, uint16_t colour, int slot) {
  const uint8_t* values = colsep(job, colour);
  return values ? values[slot] : 0;
}

}  // namespace

// Positions within the margin repeat the nearest edge pixel. With 100 rows and a margin of 2, rows
// -2 and 101 read rows 0 and 99, while row 102 reads 0.
int mappixrea(jobstr* job, int row, int column, int element) {
  mapstr* store = mapGetStore(job);
  const Map::Element* e = SamplingElement(store, element);
  if (!e) return 0;
  const int margin = mapgetmar();
  if (margin > 0) {
    if (row < 0 && row >= -margin) row = 0;
    if (row >= e->rows && row < e->rows + margin) row = e->rows - 1;
    if (column < 0 && column >= -margin) column = 0;
    if (column >= e->columns && column < e->columns + margin) column = e->columns - 1;
  }
  return PixelAt(job, store, row, column, element);
}

int mappixget(jobstr* job, int row, int column, int element) {
  mapstr* store = mapGetStore(job);
  const Map::Element* e = SamplingElement(store, element);
  if (!e || !e->isict()) return 0;
  return PixelAt(job, store, row, column, element);
}

// Weighted mean of the 3 by 3 neighbourhood. `weights` holds one set each for inner pixels (0),
// edge rows (1), edge columns (2) and corners (3); entries 0 to 8 are the weights row by row and
// entry 9 is the divisor. Skipped neighbours do not change the divisor, so each edge set needs one
// that suits it.
int mappixwei(jobstr* job, const int weights[4][10], int row, int column, int element) {
  mapstr* store = mapGetStore(job);
  const Map::Element* e = SamplingElement(store, element);
  if (!e || row < 0 || column < 0 || row >= e->rows || column >= e->columns) return 0;
  const bool edgeRow = row == 0 || row == e->rows - 1;
  const bool edgeColumn = column == 0 || column == e->columns - 1;
  const int* set = weights[(edgeRow ? 1 : 0) + (edgeColumn ? 2 : 0)];
  if (set[9] == 0) return 0;
  int64_t sum = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int weight = set[(dy + 1) * 3 + dx + 1];
      if (weight == 0) continue;
      const int r = row + dy;
      const int c = column + dx;
      // A neighbour outside the channel is never read, whatever its weight.
      if (r < 0 || c < 0 || r >= e->rows || c >= e->columns) continue;
      const int value = PixelAt(job, store, r, c, element);
      // A partial sum is of no use, so the caller has to repeat the whole call later.
      if (value == kMapPixelNotYet) return kMapPixelNotYet;
      sum += static_cast<int64_t>(weight) * value;
    }
  }
  return static_cast<int>(sum / set[9]);
}

int mapsvh(const jobstr* job, int map, int slot, double x, double y) {
  jobstr* writable = const_cast<jobstr*>(job);
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list || slot < 0 || slot >= kMapSlotCount || list->elements[slot] < 0) return 0;
  int row = 0;
  int column = 0;
  if (!SamplingPosition(*list, x, y, row, column)) return 0;
  const int element = list->elements[slot];
  return WaitForPixel(store, "mapsvh >> endless loop",
                      [&] { return mappixrea(writable, row, column, element); });
}

// Takes the larger of the scaled sample and the mix. A sample of 200 with colour 50 gives (200 *
// 50 + 50) / 100 = 100; a mix of 20 gives 51, so the result is 100.
int mapsvhint(const jobstr* job, int map, int slot, double x, double y) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list || slot < 0 || slot >= kMapSlotCount) return 0;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  int colour = SlotValue(job, data.color, slot);
  int mix = SlotValue(job, data.mixColor, slot);
  if (colour == kSamplingUnpainted) colour = 0;
  if (mix == kSamplingUnpainted) mix = 0;
  int v = mapsvh(job, map, slot, x, y);
  if (list->inversion[slot]) v = 255 - v;
  v = (v * colour + 50) / 100;
  return std::max(v, mix * 255 / 100);
}

int mapsvhopa(const jobstr* job, int map, int slot, double x, double y) {
  jobstr* writable = const_cast<jobstr*>(job);
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return 255;
  int row = 0;
  int column = 0;
  if (!SamplingPosition(*list, x, y, row, column)) return 0;
  if (row < 0 || column < 0 || row >= list->rows || column >= list->columns) return 0;
  if (list->opacityElement < 0) return 255;
  const int element = list->opacityElement;
  int v = WaitForPixel(store, "mapsvhopa >> endless loop",
                       [&] { return mappixrea(writable, row, column, element); });
  // Without a valid slot the raw sample is returned, before inversion and alpha; the overload
  // without a slot passes -1 to get here.
  if (slot < 0 || slot >= kMapSlotCount) return v;
  if (list->opacityInversion) v = 255 - v;
  const int opacity = SlotValue(job, store->maps[static_cast<size_t>(map)].alphaColor, slot);
  return (v * opacity + 50) / 100;
}

int mapsvhopa(const jobstr* job, int map, double x, double y) { return mapsvhopa(job, map, -1, x, y); }
