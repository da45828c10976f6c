// What raster ripping needs of contone maps: the picture file behind one
// separation of a mapped picture.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorSys {
class filref;
}

// The picture file behind one separation slot of a map: its channel number
// in the file, the slot's colour value (0 when the slot has no channel and
// the map's first channel stands in), inversion flag, mix value, element and
// parameter id. Null for an unknown map, a map without channels or an
// internal channel.
KERNEL_API const QorSys::filref* mapref(jobstr* job, int map, int separation, int* channel,
                                        int* tint, bool* direct, int* minimum, int* element,
                                        int* spare);
