#include <kernel/contone/element_tiles.h>

#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>

namespace {

Map::Element* ElementOf(jobstr* job, int element) {
  mapstr* store = mapGetStore(job);
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  return &store->elements[static_cast<size_t>(element)];
}

}  // namespace

unsigned char* mapelerealin(jobstr* job, int element, int tile) {
  // Pending: map access reads element tiles with its reductions, undo tables
  // and waits; this reads the current full-resolution tile through the tile
  // cache and never waits.
  Map::Element* record = ElementOf(job, element);
  if (!record || tile < 0) return nullptr;
  const tilindtyp index = record->current[0].gettilind(tile);
  // No tile at full resolution reads as zeros.
  if (index.gettilind() == 0) return GetWhiteTile();
  mapstr* store = mapGetStore(job);
  unsigned char* pixels = maptilrea(store, index, element, tile, false, 0);
  if (pixels) maptilloc(store, index, false, "mapelerealin");
  return pixels;
}

void mapeleunllin(jobstr* job, int element, int tile) {
  Map::Element* record = ElementOf(job, element);
  if (!record || tile < 0) return;
  const tilindtyp index = record->current[0].gettilind(tile);
  if (index.gettilind() != 0) maptilunl(mapGetStore(job), index, false, "mapeleunllin");
}

unsigned char* maprgbupdtil(jobstr* /*job*/, int /*map*/, int /*tile*/) {
  // Pending: the display tiles of maps come with the contone display; until
  // then a map has none.
  return nullptr;
}
