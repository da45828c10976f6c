// The JPEG reader: header values and scaled-down pixels through
// libjpeg-turbo.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image_resolution.h>
#include <imagelib/imagelib_export.h>
#include <imagelib/pixel_interpretation.h>

#include <cstdint>
#include <memory>

namespace QorSys {

class QorImage;

class IMAGELIB_API JpegIO {
 public:
  // The source must outlive the reader.
  explicit JpegIO(ImageByteSource& source);
  JpegIO(const JpegIO&) = delete;
  JpegIO& operator=(const JpegIO&) = delete;
  ~JpegIO();

  // Reads the header: horizontal resolution as numerator and divisor
  // (divisor 0 when the file gives no absolute density), height and width.
  // The resolution is the JFIF density in dots per inch or centimetre, else
  // the X resolution of the EXIF data. Returns 0, or -1 when the header
  // cannot be read (the out-values are then 0). `mode` and `options` are kept
  // for the callers of the older reader.
  int32_t InitReading(int32_t& resolutionNumerator, int32_t& resolutionDivisor, int32_t& height,
                      int32_t& width, int32_t mode = -1, int32_t options = 0);
  void UnInitReading();
  // Both resolutions read by InitReading, from the same source; the
  // horizontal one is what InitReading reports.
  ImageResolution GetHorizontalResolution() const { return mHorizontalResolution; }
  ImageResolution GetVerticalResolution() const { return mVerticalResolution; }

  // 1 grey, 2 RGB (also YCbCr), 5 CMYK (also YCCK), 15 unknown.
  PixelInterpretationCode PixelInterpretation() const { return mInterpretation; }
  bool IsHeaderRead() const { return mHeaderRead; }

  // The image scaled to fit `maxSize` × `maxSize`: grey (4) for grey files,
  // separations (1) for CMYK when `format` is 1 or 3, else RGB (0). Null when
  // the pixels cannot be decoded.
  std::unique_ptr<QorImage> ReadPreview(int32_t format, uint32_t maxSize);

 private:
  ImageByteSource& mSource;
  bool mHeaderRead = false;
  PixelInterpretationCode mInterpretation = kPixelUnknown;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  ImageResolution mHorizontalResolution;
  ImageResolution mVerticalResolution;
};

// Decodes JPEG bytes in memory into an image that fits `maxSize`; null when
// they cannot be decoded. `swapRedBlue` for the blue-first thumbnails.
IMAGELIB_API std::unique_ptr<QorImage> DecodeJpegPreview(const uint8_t* bytes, size_t size,
                                                         uint32_t maxSize, bool swapRedBlue);

}  // namespace QorSys
