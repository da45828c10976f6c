// Whether a map can be written to output as a link to its picture file
// instead of its pixels.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

// True when the map is an external 8-bit grey or CMYK picture whose
// separations (display order) all come straight from one file: no channel
// inverted, no transparency channel, no mix value with `noMix`, and no
// knocked-out separation beside an unpainted one or beside transparency
// (`hasTransparency`). A layered picture with a transparent background needs
// `mask` to be its own alpha channel of that kind. With `strict` the file
// must be a TIFF, Photoshop or contone file and a TIFF not one made by the
// first creator; a TIFF compressed with method 2, 3 or 4 never links.
KERNEL_API bool mapYelkImageLinkPossible(const jobstr* job, int map, uint16_t mask,
                                         bool hasTransparency, bool noMix, bool strict);
