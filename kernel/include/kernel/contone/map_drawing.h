// Drawing maps: the pixel environments with which the picture drawing code
// draws one separation of a map or its screen image, and the small preview
// of a map that the job file stores with its map record.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
struct pixenv;
namespace QorSys {
class drapix;
}

// The four coefficients of a placement, in the order the caller holds
// them: the two scales (rows, columns), then the two cross terms.
// Environments pass them on first, third, fourth, second, which makes the
// drawing matrix (rows from rows, rows from columns, columns from rows,
// columns from columns); the default draws the map unscaled and unturned.
struct MapPlacement {
  double c[4] = {1.0, 1.0, 0.0, 0.0};
};

// Fills `environment` to draw separation `slot` of the map at full data for
// an output of `resolution` pixels per inch (negative: per centimetre): the
// slot's channel with its colour and mix value, the opacity channel with the
// slot's opacity value (0 above 100), at the map's screen reduction for an
// external map. The element stays 0 for a negative map or one of no rows.
KERNEL_API void maptifini(jobstr* job, int map, pixenv* environment, int slot, int offsetRow,
                          int offsetColumn, int resolution, int originRow, int originColumn,
                          const MapPlacement& placement);
// Fills `environment` to draw the map's screen image (every screen tile
// brought up to date first).
KERNEL_API void mappixini(jobstr* job, int map, pixenv* environment, int originRow,
                          int originColumn, const MapPlacement& placement, double step,
                          int offsetRow, int offsetColumn);
// Fills `environment` to draw separation `slot` of the map at the screen
// reduction.
KERNEL_API void mappixsep(jobstr* job, int map, pixenv* environment, int slot, int originRow,
                          int originColumn, const MapPlacement& placement, double step,
                          int offsetRow, int offsetColumn);

// The map's preview (about 4096 pixels, 32-bit), rendered on first request
// and kept with the map; null for an unknown map or one of no pixels.
KERNEL_API QorSys::drapix* mappre(jobstr* job, int map);
// Renders the map into `existing` (its size kept), or into a new preview of
// about 4096 pixels in the map's proportions; the preview (the map's own or
// `existing` when nothing can be rendered).
KERNEL_API QorSys::drapix* mappreren(jobstr* job, int map, QorSys::drapix* existing);
// Makes `preview` the map's preview (the map owns it; the one before is
// freed). A preview for an unknown map is freed.
KERNEL_API void mapPreviewSet(jobstr* job, QorSys::drapix* preview, int map);
