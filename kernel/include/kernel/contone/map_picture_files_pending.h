// What raster ripping needs of contone maps: the picture file behind one
// separation of a mapped picture.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorSys {
class filref;
}

// Pending: contone maps of placed picture files answer the file reference
// of the map element that carries `separation`, with its channel, tint,
// direct flag, minimum level and element; until then no map has picture
// files and the answer is null.
KERNEL_API const QorSys::filref* mapref(jobstr* job, int map, int separation, int* channel,
                                        int* tint, bool* direct, int* minimum, int* element,
                                        int* spare);
