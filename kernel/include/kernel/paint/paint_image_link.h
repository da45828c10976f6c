// Whether an object's picture can be written to output as a link to its
// picture file.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorDB {
class Object;
}

// A mapped image links when its map allows it (`mapYelkImageLinkPossible`,
// told whether the paint has transparency), or, when its soft mask is the
// picture's own transparent-background channel, when that mask can be
// written as the image's alpha (`CanOutputAsSoftmaskImage`). A placed
// picture links when it has a file of a linkable type (TIFF, Photoshop,
// contone; without `strict` also EPS, DCS, Photoshop EPS and JPEG), is grey,
// CMYK or not raster, and is not compressed with method 2, 3 or 4; with
// `strict` a picture made by a creator does not. `noMix` is passed on to the
// map's answer. Other paints never link.
KERNEL_API bool paintYelkImageLinkPossible(jobstr* job, QorDB::Object* object, bool noMix,
                                           bool strict);
