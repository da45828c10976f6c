// How the readers name the colour model of a file's pixels.
#pragma once

#include <cstdint>

namespace QorSys {

enum PixelInterpretationCode : int32_t {
  kPixelMonochrome = 0,  // one bit per pixel
  kPixelGray = 1,
  kPixelRGB = 2,
  kPixelPalette = 3,
  kPixelCMYK = 5,
  kPixelMultiInk = 6,  // inks other than the four process inks
  kPixelYCbCr = 7,
  kPixelLab = 9,
  kPixelUnknown = 15,
};

}  // namespace QorSys
