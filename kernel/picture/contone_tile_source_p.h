// Where the contone kinds of the pixel drawer get their tiles: kind 1 reads
// the 8-bit tiles of a map element (and of its mask element), kind 2 the
// 32-bit display tiles of a map.
#pragma once

#include <kernel/picture/pixel_draw.h>

#include <cstdint>

inline constexpr int kContoneTileSize = 256;
inline constexpr int kDisplayTileSize = 128;

// Where the renderers get their tiles: by default the job's map store
// (`mapelerealin` / `mapeleunllin`, `maprgbupdtil`). A tile that is not to
// be had (null) leaves its pixels undrawn.
class ContoneTileSource {
 public:
  virtual ~ContoneTileSource() = default;
  // 256 x 256 bytes of tile `tile` of `element`, held until `Release`.
  virtual const uint8_t* Lock(jobstr* job, int element, int tile) const = 0;
  virtual void Release(jobstr* job, int element, int tile) const = 0;
  // 128 x 128 32-bit pixels of display tile `tile` of map `map`.
  virtual const uint8_t* DisplayTile(jobstr* job, int map, int tile) const = 0;
};

// Replaces the tile source (null: the map store's) and returns the previous
// one (null for the map store's).
const ContoneTileSource* SetContoneTileSource(const ContoneTileSource* source);

// The source in use.
const ContoneTileSource& CurrentContoneTileSource();
