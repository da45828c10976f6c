// Plain colour conversions between process inks and display colours, with no
// colour management: each ink takes away its share of the light, and black
// takes it away from every channel.
#pragma once

#include <genlib/genlib_export.h>

namespace QorGen {

// Display colour of a CMYK colour given in percent (0..100; values outside
// are taken as the nearest end). Each channel is what cyan (magenta, yellow)
// and black let through together:
//   R = round(255 * (100 - C) * (100 - K) / 10000), likewise G with M and B
//   with Y, halves rounded up.
GENLIB_API void cmykrgb(int c, int m, int y, int k, int& r, int& g, int& b);

// The same for CMYK on the byte scale 0..255 (as pixel values are), for
// screen previews of separated pixels:
//   R = round((255 - C) * (255 - K) / 255), likewise G and B.
GENLIB_API void cmykrgbscr(int c, int m, int y, int k, int& r, int& g, int& b);

// CMYK on 0..255 from RGB on 0..255 (values outside are taken as the nearest
// end). The complements C' = 255 - R, M' = 255 - G, Y' = 255 - B share the
// grey G = min(C', M', Y'). `blackGeneration` (0..1) is the share of that
// grey printed with black, `undercolourRemoval` (0..1) the share of the black
// taken out of the three colour inks again:
//   K = round(G * blackGeneration),
//   C = C' - round(K * undercolourRemoval), likewise M and Y.
// (1, 1) replaces the whole grey by black; (0, 1) prints no black at all.
// Factors outside 0..1 (or NaN) are taken as the nearest end (NaN as 0).
GENLIB_API void rgbcmyk(int r, int g, int b, int& c, int& m, int& y, int& k, double blackGeneration,
                        double undercolourRemoval);

// Hue, saturation and brightness (each 0 to 1; the hue a fraction of the
// circle, 1 the same as 0) to red, green and blue (0 to 1). Values outside
// 0..1 are taken as the nearest end.
GENLIB_API void hsbToRGB(double hue, double saturation, double brightness, double& red,
                         double& green, double& blue);

}  // namespace QorGen
