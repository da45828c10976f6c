// Our own small reader of Photoshop documents (and their large-document
// variant): the header, the image resources and the merged composite image
// that follows the layers.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image_resources.h>
#include <imagelib/imagelib_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QorSys {

class QorImage;

class IMAGELIB_API PsdReader {
 public:
  // Colour modes of the header.
  enum ColorMode : int32_t {
    kModeBitmap = 0,
    kModeGrayscale = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLab = 9,
  };

  // The source must outlive the reader.
  explicit PsdReader(ImageByteSource& source);

  // Reads the header, the colour-mode data and the image resources and finds
  // the composite image. False when the file is not a Photoshop document or
  // its header or section lengths do not fit the file.
  bool ReadHeader();

  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  uint32_t GetChannelCount() const { return mChannels; }
  uint32_t GetDepth() const { return mDepth; }
  // The header's colour mode; -1 before a header was read.
  int32_t GetColorMode() const { return mMode; }
  // The image resources; when the layer count says that the merged image's
  // first extra channel holds its transparency, that channel's entry has
  // the display kind `ImageResources::kMergedTransparency` (unless the
  // resources give it a display colour of their own).
  const ImageResources& GetImageResources() const { return mResources; }

  // The composite image scaled to fit `maxSize` × `maxSize`: separations for
  // CMYK and multichannel documents, grey for bitmap, grey and duotone ones,
  // RGB for the others. Null when it cannot be read.
  std::unique_ptr<QorImage> ReadComposite(uint32_t maxSize);

  // Why ReadHeader refused the file: 2 no Photoshop signature, 3 a version
  // other than 1 or 2, 1 sizes or sections that do not fit; 0 after success.
  int32_t GetHeaderError() const { return mHeaderError; }
  // Prepares reading the composite's rows channel by channel: false for a
  // depth other than 1, 8 or 16 bits or a compression other than none or
  // PackBits, and when the composite's row table does not fit the file.
  bool OpenComposite();
  // One row of one channel of the composite as 8-bit samples (the high byte
  // of 16-bit ones; 1-bit ones as 0 or 255, 255 where the bit is clear), after
  // OpenComposite. False when the row's bytes end before the file holds them.
  bool ReadChannelRow(uint32_t channel, uint32_t row, uint8_t* out);
  // The compression word of the composite after OpenComposite.
  uint16_t GetCompression() const { return mCompression; }

 private:
  bool ReadRow(uint32_t channel, uint32_t row, std::vector<uint8_t>& out);
  // The colour channels of the header's mode (0 for multichannel).
  uint32_t ColourChannels() const;
  void MarkMergedTransparency();

  ImageByteSource& mSource;
  bool mLarge = false;  // the large-document variant: wider lengths
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  uint32_t mChannels = 0;
  uint32_t mDepth = 0;
  int32_t mMode = -1;
  int32_t mHeaderError = 0;
  bool mCompositeOpen = false;
  std::vector<uint8_t> mPalette;  // indexed: 256 reds, greens, blues
  ImageResources mResources;
  uint64_t mImageData = 0;  // the compression word of the composite
  uint16_t mCompression = 0;
  std::vector<uint64_t> mRowOffsets;  // packed rows: where each starts
  std::vector<uint32_t> mRowLengths;
  std::vector<uint8_t> mPacked;
  std::vector<uint8_t> mLine;
};

}  // namespace QorSys
