// What the render asks of mapped pictures.
#pragma once

class jobstr;

namespace SC {

// Pending: the pixel size of a mapped picture (TivaneLib::MappedPicture);
// the render does not open mapped pictures yet, so every map counts as
// empty and paints its map colour.
struct MappedPictureSize {
  int width = 0;
  int height = 0;
};
inline MappedPictureSize MappedPictureSizeOf(const jobstr*, int) { return {}; }

}  // namespace SC
