/*
 * Holds the one tile source in use, with the job's map store as the default when none is set.
 * SetContoneTileSource keeps only the pointer, so a replacement must outlive its use.
 */
#include "kernel/picture/contone_tile_source_p.h"

#include <kernel/contone/element_rows.h>

namespace {

class MapStoreTiles final : public ContoneTileSource {
 public:
  const uint8_t* Lock(jobstr* job, int element, int tile) const override {
    unsigned char* pixels = nullptr;
    // The pointer is handed on only when mapelerealin returns 0.
    return mapelerealin(job, &pixels, tile, element) == 0 ? pixels : nullptr;
  }
  void Release(jobstr* job, int element, int tile) const override {
    mapeleunllin(job, tile, element);
  }
  const uint8_t* DisplayTile(jobstr* job, int map, int tile) const override {
    return maprgbupdtil(job, tile, map);
  }
};

const ContoneTileSource* gSource = nullptr;

}  // namespace

const ContoneTileSource* SetContoneTileSource(const ContoneTileSource* source) {
  const ContoneTileSource* previous = gSource;
  gSource = source;
  return previous;
}

const ContoneTileSource& CurrentContoneTileSource() {
  static const MapStoreTiles mapStore;
  return gSource ? *gSource : mapStore;
}
