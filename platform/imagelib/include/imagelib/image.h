// Images of the image library: previews and thumbnails with 8 bits per
// channel, rows stored one after another, channels of a pixel side by side.
//
// Image formats:
//   0 RGB            three channels, red, green and blue
//   1 separations    one channel per separation, ink coverage (0 no ink,
//                    255 full ink), in the order of the separation list
//   2 RGB and alpha  four channels, the last the opacity (255 opaque)
//   3 separations and alpha: as 1 with the opacity as a last channel
//   4 greyscale      one channel, 0 black, 255 white
#pragma once

#include <imagelib/imagelib_export.h>
#include <syslib/uni16.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QorSys {

class IMAGELIB_API QorImage {
 public:
  enum ImageFormat : int32_t {
    kImageFormatRGB = 0,
    kImageFormatSeparations = 1,
    kImageFormatRGBAlpha = 2,
    kImageFormatSeparationsAlpha = 3,
    kImageFormatGrayscale = 4,
  };

  // One channel of an image as the image library describes it: its name,
  // whether it is an opacity channel (transparency non-zero), its colour on
  // screen and its colour in process inks (percent, 0..100).
  struct SeparationData {
    Uni16String name;
    uint8_t transparency = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t cyan = 0;
    uint8_t magenta = 0;
    uint8_t yellow = 0;
    uint8_t black = 0;
  };

  // An empty image (no pixels, RGB).
  QorImage() = default;
  // An image of that format and size; every byte 0. For the separated
  // formats `channels` counts the channels, alpha included; the other formats
  // take their own count.
  QorImage(ImageFormat format, uint32_t width, uint32_t height, uint32_t channels = 0);
  QorImage(const QorImage&) = delete;
  QorImage& operator=(const QorImage&) = delete;
  virtual ~QorImage();

  ImageFormat GetImageFormat() const { return mFormat; }
  // Width and height of the picture the image shows, in the pixels of its
  // source (a preview scaled down from a file keeps the file's size here);
  // the image's own pixels are GetWidth() × GetHeight().
  void GetSizes(uint32_t& width, uint32_t& height) const {
    width = mSourceWidth;
    height = mSourceHeight;
  }
  void SetSourceSizes(uint32_t width, uint32_t height) {
    mSourceWidth = width;
    mSourceHeight = height;
  }
  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  uint32_t GetChannelCount() const { return mChannels; }
  size_t GetRowBytes() const { return size_t{mWidth} * mChannels; }
  uint8_t* GetRow(uint32_t y) { return mPixels.data() + y * GetRowBytes(); }
  const uint8_t* GetRow(uint32_t y) const { return mPixels.data() + y * GetRowBytes(); }
  const std::vector<uint8_t>& GetPixels() const { return mPixels; }

  // The channels of a separated image (formats 1 and 3), opacity last.
  const std::vector<SeparationData>& GetSeparations() const { return mSeparations; }
  void SetSeparations(std::vector<SeparationData> separations) {
    mSeparations = std::move(separations);
  }

  // Screen colour of the pixel (x, y), whatever the format.
  void GetRGB(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green, uint8_t& blue) const;

 private:
  ImageFormat mFormat = kImageFormatRGB;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mSourceWidth = 0;
  uint32_t mSourceHeight = 0;
  uint32_t mChannels = 3;
  std::vector<uint8_t> mPixels;
  std::vector<SeparationData> mSeparations;
};

// Process colour conversions of the screen display.
// CMYK percentages (0..100) to the RGB bytes of the screen.
IMAGELIB_API void cmykrgbscr(int cyan, int magenta, int yellow, int black, uint8_t& red,
                             uint8_t& green, uint8_t& blue);
// RGB bytes to CMYK percentages. With `blackGeneration` the grey part of the
// three inks goes to black; `rounded` rounds the percentages, else they are
// truncated.
IMAGELIB_API void rgbcmyk(int red, int green, int blue, uint8_t& cyan, uint8_t& magenta,
                          uint8_t& yellow, uint8_t& black, int blackGeneration, int rounded);

}  // namespace QorSys
