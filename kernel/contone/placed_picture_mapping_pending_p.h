// Mapping a placed raster picture into contone tiles, as the picture
// replacement asks for it.
#pragma once

#include <cstdint>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
}

// Maps the raster picture of the object's placed-file paint into contone
// tiles: the new mapped-picture paint, or a negative value when the picture
// is not mapped. `mix` and `colour` (64 separation values each, or null),
// `channelMapping` (at least 65 lists, or null) and `channelCount` (-1:
// none) carry a previous mapping over: for each file channel the separation
// slots it was mapped to.
int mapPlacedTiffOrJpeg(jobstr* job, QorDB::Object* object, const uint8_t* mix,
                        const uint8_t* colour, const std::vector<int>* channelMapping,
                        int channelCount, int slots);
