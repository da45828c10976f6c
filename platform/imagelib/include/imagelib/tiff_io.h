// The TIFF reader: the first image of a TIFF file through libtiff.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image_resolution.h>
#include <imagelib/image_resources.h>
#include <imagelib/imagelib_export.h>
#include <imagelib/pixel_interpretation.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorSys {

class QorImage;

class IMAGELIB_API TIFFFileIO {
 public:
  // Answers of InitReading.
  enum : int32_t {
    kTiffOK = 0,
    kTiffCannotRead = 6,  // not a TIFF file, or its first image is unreadable
  };

  // The source must outlive the reader.
  explicit TIFFFileIO(ImageByteSource& source);
  TIFFFileIO(const TIFFFileIO&) = delete;
  TIFFFileIO& operator=(const TIFFFileIO&) = delete;
  ~TIFFFileIO();

  // Opens the first image: its resolution as numerator and divisor (divisor
  // 0 when the file has no resolution in absolute units), height and width in
  // pixels. `mode` and `options` are kept for the callers of the older reader
  // and not looked at.
  int32_t InitReading(int32_t& resolutionNumerator, int32_t& resolutionDivisor, int32_t& height,
                      int32_t& width, int32_t mode = -4, int32_t options = 0);
  // Ends the reading started by InitReading; the header values stay.
  void UnInitReading();
  // The resolutions of both axes read by InitReading (the horizontal one is
  // what InitReading reports; the vertical one is the horizontal one when
  // the file gives no other). Divisor 0 when there is none in absolute units.
  ImageResolution GetHorizontalResolution() const { return mHorizontalResolution; }
  ImageResolution GetVerticalResolution() const { return mVerticalResolution; }

  PixelInterpretationCode PixelInterpretation() const { return mInterpretation; }
  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  // Reads one row, as shown (the orientation tag applied), into `buffer`
  // as bytes side by side, RowChannels() per pixel, after InitReading; rows
  // may be read in any order. Strips and tiles, one plane per sample, every
  // codec of libtiff, 16 bits (their high byte), 1 to 4 bits (stretched to
  // 0..255) and palettes (as RGB) are read. False when GetRefusal() names a
  // reason, for a buffer too small, or when a strip or tile the row lies in
  // cannot be decoded whole.
  bool ReadRow(uint32_t row, uint8_t* buffer, size_t size);
  // Bytes per pixel of ReadRow: 3 for a palette, else the samples per pixel.
  uint32_t RowChannels() const;
  // Why ReadRow cannot read this file's rows (CIELab colours, floating-point
  // samples, rows along columns, ...); empty when it can.
  const std::string& GetRefusal() const { return mRefusal; }
  uint32_t PlanesPerPixel() const { return mSamplesPerPixel; }
  // Colour samples before the extra samples.
  uint32_t InkCount() const { return mInkCount; }
  // Whether the inks of a separated file are stored as 255 minus the ink
  // amount: its DotRange runs from 0 % dot at the high value down to 100 %
  // at the low one (ReadRow gives the samples as stored).
  bool InksComplemented() const { return mInksComplemented; }
  // The compression tag (1 none) and whether 0 is white in a grey image.
  uint16_t GetCompression() const { return mCompression; }
  bool IsMinIsWhite() const { return mMinIsWhite; }
  // The embedded ICC profile, empty when there is none.
  const std::vector<uint8_t>& GetIccProfile() const { return mIccProfile; }
  uint32_t BitsPerSample() const { return mBitsPerSample; }
  bool IsAlphaChannelPresent() const { return mAlphaIndex >= 0; }
  // Whether sample `sample` (0 the first) is an extra sample the file's
  // ExtraSamples tag calls alpha; inks and other extra samples are not.
  bool IsAlphaSample(uint32_t sample) const {
    return sample < mAlphaSamples.size() && mAlphaSamples[sample];
  }
  // Ink names, else the names of the extra channels from the image
  // resources; empty when the file names none.
  void GetChannelNames(std::vector<std::string>& names) const;
  std::string GetFileCreatorSoftware() const { return mSoftware; }
  std::string GetImageDescription() const { return mDescription; }
  // The picture's identifier in a prepress workflow: the ImageID tag (32781)
  // that OPI servers write into the low-resolution TIFF they hand out in
  // place of the picture; empty when the file has none.
  std::string GetImageID() const { return mImageID; }
  const ImageResources& GetImageResources() const { return mResources; }

  // A preview of the image that fits in `maxSize` × `maxSize` pixels:
  // separated (one channel per ink, format 1 or 3) when `separated` is set
  // and the file holds inks, else RGB (0), RGB and alpha (2) or grey (4)
  // after `format`. Null when the pixels cannot be read.
  std::unique_ptr<QorImage> ReadPreview(int32_t format, uint32_t maxSize);

 private:
  struct Handle;
  std::unique_ptr<QorImage> ReadComposite(int32_t format, uint32_t maxSize);
  std::unique_ptr<QorImage> ReadCompositeRows(int32_t outFormat, bool whiteIsZero, bool rgb,
                                              uint32_t maxSize);
  std::unique_ptr<QorImage> ReadSeparated(bool withAlpha, uint32_t maxSize);
  std::string RowRefusal(uint16_t photometric);

  ImageByteSource& mSource;
  std::unique_ptr<Handle> mHandle;
  bool mReading = false;
  PixelInterpretationCode mInterpretation = kPixelUnknown;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mSamplesPerPixel = 0;
  uint32_t mBitsPerSample = 0;
  uint32_t mInkCount = 0;  // colour channels before the extra samples
  uint16_t mCompression = 1;
  bool mMinIsWhite = false;
  bool mInksComplemented = false;
  std::vector<uint8_t> mIccProfile;
  int32_t mAlphaIndex = -1;
  std::vector<bool> mAlphaSamples;  // one a sample
  std::vector<std::string> mInkNames;
  std::string mSoftware;
  std::string mDescription;
  std::string mImageID;
  std::string mRefusal;
  ImageResources mResources;
  ImageResolution mHorizontalResolution;
  ImageResolution mVerticalResolution;
};

}  // namespace QorSys
