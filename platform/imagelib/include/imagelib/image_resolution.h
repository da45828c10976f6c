// The resolution of one axis of a raster file, as its readers report it.
#pragma once

#include <cstdint>

namespace QorSys {

// Pixels per inch as numerator over divisor (divisor 0 when the file gives
// no resolution in absolute units).
struct ImageResolution {
  int32_t numerator = 0;
  int32_t divisor = 0;
};

}  // namespace QorSys
