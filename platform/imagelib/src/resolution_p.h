// Resolutions of raster files: a value per inch or per centimetre as the
// readers report it, and the resolution tags of an EXIF block.
#pragma once

#include <imagelib/image_resolution.h>

#include <cstddef>
#include <cstdint>

namespace QorSys::Resolutions {

// `value` pixels per inch, or per centimetre when `centimetres` is set, as
// numerator over divisor; none (divisor 0) when it is not a number between 0
// and a million.
ImageResolution FromValue(double value, bool centimetres);

// The X and Y resolutions of EXIF data (the TIFF structure that follows
// "Exif\0\0" in a JPEG file's APP1 segment), read from its first image
// directory. False, with both left as they were, when it holds no resolution
// in absolute units; a missing Y resolution is the X one.
bool ReadExif(const uint8_t* data, size_t size, ImageResolution& horizontal,
              ImageResolution& vertical);

}  // namespace QorSys::Resolutions
