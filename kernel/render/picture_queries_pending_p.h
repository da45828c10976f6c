// What the render asks of placed pictures and mapped pictures.
#pragma once

#include "kernel/picture/picture_records_pending_p.h"

class jobstr;

namespace SC {

// Pending: the placed-picture records answer whether a picture's file was
// found; until they are read by the render every picture but the unknown
// picture counts as found.
inline bool picfound(const jobstr*, int picture) { return !pictureIsUnknown(picture); }

// Pending: the placed-picture records answer a picture's default colour;
// until then every picture gives mid grey.
inline void picgetdefaultcolor(const jobstr*, int, int& r, int& g, int& b) {
  r = 128;
  g = 128;
  b = 128;
}

// Pending: the pixel size of a mapped picture (TivaneLib::MappedPicture);
// the render does not open mapped pictures yet, so every map counts as
// empty and paints its map colour.
struct MappedPictureSize {
  int width = 0;
  int height = 0;
};
inline MappedPictureSize MappedPictureSizeOf(const jobstr*, int) { return {}; }

}  // namespace SC
