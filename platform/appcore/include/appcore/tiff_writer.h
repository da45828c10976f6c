// A TIFF image written row by row through libtiff, in strips of about 64 KB
// coded by the strip filter given (none, PackBits or LZW), onto the filter's
// output stream. Only one strip is held at a time. The colour space decides
// the layout:
// - one bit per sample: bilevel, 1 white (the top bit of a grey byte);
// - one sample: grey, 0 black (an ink image stored as its complement), with
//   the separation's name in InkNames when the colour space has one;
// - kind 5 (four-colour) with four samples: separated CMYK, the ink amounts
//   as they are;
// - kind 2 with three samples: RGB;
// - otherwise: separated with a multi-ink set, every ink stored as its
//   complement (a dot range of 255 to 0 says so), named when the colour
//   space has a separation for every sample.
// An image whose rows could exceed 4 GB is written as BigTIFF.
//
// The image is finished by `Finish` or by the destructor: the directory is
// written only when every row came and every write succeeded; otherwise the
// file holds no directory (no reader takes it for a shorter image) and
// `Finish` answers false, so that the caller can remove it.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/tiff_output_header.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QorDB {
class Object;
}

namespace TivaneCore {

class ColorspaceInfo;

// The strip coding of a `TiffWriter` and the stream the file goes to (the
// filter owns it).
class TIVANECORE_API TiffFilter {
 public:
  explicit TiffFilter(std::unique_ptr<TiffOutStream> stream);
  TiffFilter(const TiffFilter&) = delete;
  TiffFilter& operator=(const TiffFilter&) = delete;
  virtual ~TiffFilter();
  TiffOutStream* GetStream() const { return mStream.get(); }
  virtual TiffCompression GetCompression() const = 0;
  // 2: samples differenced horizontally before coding; 1: as they are.
  virtual int GetPredictor() const { return 1; }

 private:
  std::unique_ptr<TiffOutStream> mStream;
};

class TIVANECORE_API NoCompressionTiffFilter final : public TiffFilter {
 public:
  using TiffFilter::TiffFilter;
  TiffCompression GetCompression() const override { return kTiffCompressionNone; }
};

class TIVANECORE_API PackBitsTiffFilter final : public TiffFilter {
 public:
  using TiffFilter::TiffFilter;
  TiffCompression GetCompression() const override { return kTiffCompressionPackBits; }
};

// libtiff's LZW codec, the one the LZW row writer uses; `predictor` as
// there (2 differences the samples of a row, any other value codes them as
// they are).
class TIVANECORE_API LzwTiffFilter final : public TiffFilter {
 public:
  explicit LzwTiffFilter(std::unique_ptr<TiffOutStream> stream, int predictor = 1)
      : TiffFilter(std::move(stream)), mPredictor(predictor == 2 ? 2 : 1) {}
  TiffCompression GetCompression() const override { return kTiffCompressionLZW; }
  int GetPredictor() const override { return mPredictor; }

 private:
  int mPredictor;
};

// Orientation values: rows from the top and pixels from the left (1), or
// rows running down the image's left edge, the axes exchanged (5).
enum TiffOrientation : int {
  kTiffOrientationTopLeft = 1,
  kTiffOrientationLeftTop = 5,
};

class TIVANECORE_API TiffWriter {
 public:
  // A `width` by `height` image of `samplesPerPixel` samples of
  // `bitsPerSample` bits (8, or 1 for one sample). The resolution is
  // numerator / denominator pixels per inch, or per centimetre when
  // `metric`. `clip` and the clip origin are not written. The software and
  // description texts go into their tags when not empty. Check `IsOpen`:
  // a size or layout the format cannot hold, a null filter or a failing
  // stream leave the writer closed.
  TiffWriter(std::shared_ptr<TiffFilter> filter, int width, int height, int bitsPerSample,
             int samplesPerPixel, const ColorspaceInfo& space, int resolutionNumerator,
             int resolutionDenominator, bool metric, int orientation, QorDB::Object* clip,
             double clipOriginVertical, double clipOriginHorizontal, const std::string& software,
             const std::string& description);
  TiffWriter(const TiffWriter&) = delete;
  TiffWriter& operator=(const TiffWriter&) = delete;
  // Finishes the image when `Finish` was not called.
  ~TiffWriter();

  bool IsOpen() const;
  // Bytes of one row: (width + 7) / 8 for one bit, else width × samples.
  size_t RowBytes() const;
  int RowsWritten() const;
  // Makes an image of ink amounts store them as they are: one sample and
  // one bit with 0 white (MinIsWhite), several inks without the dot range of
  // complemented samples. Four-colour and RGB images stay as they are. Call
  // before the first row; false after it or on a writer that is not open.
  bool StoreInkAmounts();
  // Appends the next row of `RowBytes` bytes; false past the last row or
  // after any failure.
  bool Write(const uint8_t* row);
  // Ends the image (see above); true when it was written whole.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> mState;
};

}  // namespace TivaneCore
