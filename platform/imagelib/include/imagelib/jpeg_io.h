// The JPEG reader: header values and scaled-down pixels through
// libjpeg-turbo.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image_resolution.h>
#include <imagelib/image_resources.h>
#include <imagelib/imagelib_export.h>
#include <imagelib/pixel_interpretation.h>

#include <cstdint>
#include <memory>
#include <vector>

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
  // The image resources of the file's Photoshop segments, read by
  // InitReading.
  const ImageResources& GetImageResources() const { return mResources; }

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
  ImageResources mResources;
};

// Full-resolution rows of a JPEG file, top row first, decoded by
// libjpeg-turbo with its default (accurate) settings: one byte per sample,
// grey 1, RGB 3 (YCbCr converted) or CMYK 4 samples per pixel; CMYK as ink
// amounts (255 full ink), inverted back for files with an Adobe marker.
class IMAGELIB_API JpegRowReader {
 public:
  // The source must outlive the reader.
  explicit JpegRowReader(ImageByteSource& source);
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;
  ~JpegRowReader();

  // Reads the header and starts decoding; false when the file is no JPEG
  // file libjpeg can decode or its rows would not fit an int.
  bool Start();
  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  // 1, 3 or 4.
  int GetComponents() const { return mComponents; }
  PixelInterpretationCode PixelInterpretation() const { return mInterpretation; }
  // The next row into `out` (width × components bytes); false after the last
  // row or when the decoder fails.
  bool ReadRow(uint8_t* out);
  // After a failed ReadRow: true when the file ended before the row, false
  // when its data could not be decoded.
  bool EndedEarly() const;

 private:
  struct State;
  ImageByteSource& mSource;
  std::unique_ptr<State> mState;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mNext = 0;
  int mComponents = 0;
  bool mInverted = false;
  PixelInterpretationCode mInterpretation = kPixelUnknown;
};

// Decodes JPEG bytes in memory into an image that fits `maxSize`; null when
// they cannot be decoded. `swapRedBlue` for the blue-first thumbnails.
IMAGELIB_API std::unique_ptr<QorImage> DecodeJpegPreview(const uint8_t* bytes, size_t size,
                                                         uint32_t maxSize, bool swapRedBlue);

}  // namespace QorSys

namespace QorSys {

// Encodes rows into a JPEG file in memory through libjpeg-turbo: grey (1),
// RGB (3) or CMYK (4 components, ink amounts, written inverted with an Adobe
// marker as the readers expect).
class IMAGELIB_API JpegRowWriter {
 public:
  // `dotsPerInch` is stored in the JFIF density (rounded); quality 1..100.
  JpegRowWriter(uint32_t width, uint32_t height, int components, double dotsPerInch, int quality);
  JpegRowWriter(const JpegRowWriter&) = delete;
  JpegRowWriter& operator=(const JpegRowWriter&) = delete;
  ~JpegRowWriter();

  // False for a layout libjpeg cannot write.
  bool Start();
  // One row of width × components bytes; false after a failure or past the
  // last row.
  bool WriteRow(const uint8_t* row);
  // Ends the file after the last row; the encoded bytes, empty on failure.
  std::vector<uint8_t> Finish();

 private:
  struct State;
  std::unique_ptr<State> mState;
  uint32_t mWidth;
  uint32_t mHeight;
  int mComponents;
  double mDotsPerInch;
  int mQuality;
  uint32_t mNext = 0;
  bool mFailed = false;
};

}  // namespace QorSys
