/*
 * Stores a picture as interleaved 8-bit samples in one zero-filled buffer and converts between
 * colour models. The format fixes the samples per pixel at construction, and GetRGB depends on
 * that layout to find a pixel and turn it into screen colours. The two free functions convert
 * between CMYK percentages and RGB bytes without using the image class.
 */
#include <imagelib/image.h>

#include <algorithm>

namespace QorSys {

namespace {

int ClampPercent(int value) { return std::clamp(value, 0, 100); }

}  // namespace

QorImage::QorImage(ImageFormat format, uint32_t width, uint32_t height, uint32_t channels)
    : mFormat(format), mWidth(width), mHeight(height), mSourceWidth(width), mSourceHeight(height) {
  switch (format) {
    case kImageFormatRGB:
      mChannels = 3;
      break;
    case kImageFormatRGBAlpha:
      mChannels = 4;
      break;
    case kImageFormatGrayscale:
      mChannels = 1;
      break;
    default:
      // At least one channel, so that a pixel has a size even when the caller passes 0; the fixed
      // formats above ignore the argument.
      mChannels = std::max<uint32_t>(channels, 1);
      break;
  }
  mPixels.assign(size_t{width} * height * mChannels, 0);
}

QorImage::~QorImage() = default;

void QorImage::GetRGB(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green, uint8_t& blue) const {
  // Coordinates outside the image read as white.
  red = green = blue = 255;
  if (x >= mWidth || y >= mHeight) return;
  const uint8_t* pixel = GetRow(y) + size_t{x} * mChannels;
  switch (mFormat) {
    case kImageFormatRGB:
    case kImageFormatRGBAlpha:
      red = pixel[0];
      green = pixel[1];
      blue = pixel[2];
      return;
    case kImageFormatGrayscale:
      red = green = blue = pixel[0];
      return;
    default:
      break;
  }
  // Separations: every ink darkens the paper by its screen colour, weighted
  // by its coverage.
  int r = 255;
  int g = 255;
  int b = 255;
  // Channels beyond the separation list add nothing to the colour.
  for (uint32_t c = 0; c < mChannels && c < mSeparations.size(); ++c) {
    const SeparationData& ink = mSeparations[c];
    if (ink.transparency != 0) continue;
    const int coverage = pixel[c];
    // Coverage 128 of an ink with red 0 on white gives 255 * 32385 / 65025 = 127.
    r = r * (255 * 255 - coverage * (255 - ink.red)) / (255 * 255);
    g = g * (255 * 255 - coverage * (255 - ink.green)) / (255 * 255);
    b = b * (255 * 255 - coverage * (255 - ink.blue)) / (255 * 255);
  }
  red = static_cast<uint8_t>(r);
  green = static_cast<uint8_t>(g);
  blue = static_cast<uint8_t>(b);
}

void cmykrgbscr(int cyan, int magenta, int yellow, int black, uint8_t& red, uint8_t& green,
                uint8_t& blue) {
  const int k = 100 - ClampPercent(black);
  auto channel = [k](int ink) {
    // The 5000 rounds to nearest: ink 50 without black gives 1280000 / 10000 = 128.
    return static_cast<uint8_t>((255 * (100 - ClampPercent(ink)) * k + 5000) / 10000);
  };
  red = channel(cyan);
  green = channel(magenta);
  blue = channel(yellow);
}

void rgbcmyk(int red, int green, int blue, uint8_t& cyan, uint8_t& magenta, uint8_t& yellow,
             uint8_t& black, int blackGeneration, int rounded) {
  auto percent = [rounded](int byte) {
    const int ink = 255 - std::clamp(byte, 0, 255);
    // Byte 128 is ink 127: 50 percent rounded, 49 truncated.
    return rounded != 0 ? (ink * 100 + 127) / 255 : ink * 100 / 255;
  };
  int c = percent(red);
  int m = percent(green);
  int y = percent(blue);
  int k = 0;
  if (blackGeneration != 0) {
    // The common part moves to black: 80, 60, 30 become 50, 30, 0 and black 30.
    k = std::min({c, m, y});
    c -= k;
    m -= k;
    y -= k;
  }
  cyan = static_cast<uint8_t>(c);
  magenta = static_cast<uint8_t>(m);
  yellow = static_cast<uint8_t>(y);
  black = static_cast<uint8_t>(k);
}

}  // namespace QorSys
