#include "kernel/picture/contone_tile_source_p.h"

#include <kernel/contone/element_tiles.h>

namespace {

class MapStoreTiles final : public ContoneTileSource {
 public:
  const uint8_t* Lock(jobstr* job, int element, int tile) const override {
    return mapelerealin(job, element, tile);
  }
  void Release(jobstr* job, int element, int tile) const override {
    mapeleunllin(job, element, tile);
  }
  const uint8_t* DisplayTile(jobstr* job, int map, int tile) const override {
    return maprgbupdtil(job, map, tile);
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
