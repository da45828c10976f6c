/*
 * Converts single colours between CMYK, RGB and hue, saturation and brightness, without keeping
 * any state. Input outside its range is brought to the nearest end before the arithmetic. Both
 * CMYK to RGB functions multiply the light an ink lets through by the light that black lets
 * through, one counting ink in percent and the other in 0..255.
 */
#include <genlib/colour.h>

#include <algorithm>
#include <cmath>

namespace QorGen {
namespace {

int Clamp(int value, int high) { return std::clamp(value, 0, high); }

double ClampFactor(double factor) {
  // std::clamp would hand a NaN through, and std::lround has no defined result for one.
  if (std::isnan(factor)) return 0.0;
  return std::clamp(factor, 0.0, 1.0);
}

// round(255 * a * b / (scale * scale)) for a, b in 0..scale, halves up.
int Through(int a, int b, int scale) {
  // With a = b = 50 and scale 100 this is (637500 + 5000) / 10000 = 64, for 63.75.
  const int denominator = scale * scale;
  return (255 * a * b + denominator / 2) / denominator;
}

}  // namespace

void cmykrgb(int c, int m, int y, int k, int& r, int& g, int& b) {
  const int white = 100 - Clamp(k, 100);
  r = Through(100 - Clamp(c, 100), white, 100);
  g = Through(100 - Clamp(m, 100), white, 100);
  b = Through(100 - Clamp(y, 100), white, 100);
}

void cmykrgbscr(int c, int m, int y, int k, int& r, int& g, int& b) {
  const int white = 255 - Clamp(k, 255);
  // round(x * white / 255) = (x * white + 127) / 255 for x, white in 0..255.
  r = ((255 - Clamp(c, 255)) * white + 127) / 255;
  g = ((255 - Clamp(m, 255)) * white + 127) / 255;
  b = ((255 - Clamp(y, 255)) * white + 127) / 255;
}

void rgbcmyk(int r, int g, int b, int& c, int& m, int& y, int& k, double blackGeneration,
             double undercolourRemoval) {
  const int cyan = 255 - Clamp(r, 255);
  const int magenta = 255 - Clamp(g, 255);
  const int yellow = 255 - Clamp(b, 255);
  // The ink common to all three becomes black. RGB 200, 100, 50 with both factors 1 gives inks 55,
  // 155, 205, so k is 55 and c, m, y are 0, 100, 150.
  const int grey = std::min({cyan, magenta, yellow});
  k = static_cast<int>(std::lround(grey * ClampFactor(blackGeneration)));
  // The removal never exceeds the grey, so no ink goes below 0.
  const int removed = static_cast<int>(std::lround(k * ClampFactor(undercolourRemoval)));
  c = cyan - removed;
  m = magenta - removed;
  y = yellow - removed;
}

void hsbToRGB(double hue, double saturation, double brightness, double& red, double& green,
              double& blue) {
  // NaN fails the first comparison and so becomes 0.
  const auto unit = [](double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; };
  const double h = unit(hue) * 6.0;
  const double s = unit(saturation);
  const double v = unit(brightness);
  // A hue of 1.0 gives h = 6, which wraps to sector 0 with f = 0: the same red as hue 0.
  const int sector = static_cast<int>(h) % 6;
  const double f = h - static_cast<int>(h);
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - s * f);
  const double t = v * (1.0 - s * (1.0 - f));
  switch (sector) {
    case 0:
      red = v, green = t, blue = p;
      break;
    case 1:
      red = q, green = v, blue = p;
      break;
    case 2:
      red = p, green = v, blue = t;
      break;
    case 3:
      red = p, green = q, blue = v;
      break;
    case 4:
      red = t, green = p, blue = v;
      break;
    default:
      red = v, green = p, blue = q;
      break;
  }
}

}  // namespace QorGen
