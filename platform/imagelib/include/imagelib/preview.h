// Preview generators: each makes one small image of a file for display,
// from a thumbnail the file embeds or from the file's own pixels, and the
// format detector that picks the generator for a file.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/imagelib_export.h>
#include <syslib/file_spec.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QorSys {

class JpegIO;
class QorImage;
class StatusReporting;
class TIFFFileIO;

class IMAGELIB_API QorPreviewGeneratorBase {
 public:
  // How the last preview was made; a new file-information record says 3.
  enum PreviewType : int32_t {
    kPreviewTypeNone = 0,      // no preview
    kPreviewTypeEmbedded = 1,  // a preview image the file carries
    kPreviewTypePixels = 2,    // scaled down from the file's own pixels
    kPreviewTypeDefault = 3,
  };
  // Which source a generator tries first when a file offers both.
  enum PreviewExtractionPreference : int32_t {
    kPreviewPreferenceDefault = 0,  // the embedded preview, else the pixels
    kPreviewPreferEmbedded = 1,     // only an embedded preview
    kPreviewPreferPixels = 2,       // the pixels, else the embedded preview
  };
  // Fits a preview in a square of this many pixels when no size is given.
  static constexpr uint32_t kDefaultMaxPreviewSize = 256;

  QorPreviewGeneratorBase() = default;
  QorPreviewGeneratorBase(const QorPreviewGeneratorBase&) = delete;
  QorPreviewGeneratorBase& operator=(const QorPreviewGeneratorBase&) = delete;
  virtual ~QorPreviewGeneratorBase();

  void setPreviewExtractionPreference(PreviewExtractionPreference preference) {
    mPreference = preference;
  }
  void SetStatusReporting(StatusReporting* status) { mStatus = status; }
  // The largest of the three, in pixels, bounds both sides of the preview;
  // all 0 gives kDefaultMaxPreviewSize.
  void SetMaxPreviewSizes(unsigned long a, unsigned long b, unsigned long c);
  PreviewType GetPreviewType() const { return mPreviewType; }

 protected:
  uint32_t GetMaxPreviewSize() const { return mMaxPreviewSize; }
  PreviewExtractionPreference mPreference = kPreviewPreferenceDefault;
  StatusReporting* mStatus = nullptr;
  PreviewType mPreviewType = kPreviewTypeNone;

 private:
  uint32_t mMaxPreviewSize = kDefaultMaxPreviewSize;
};

class IMAGELIB_API QorPreviewGeneratorFromAnyFile : public QorPreviewGeneratorBase {
 public:
  // The formats the detector tells apart; 0 for any other file.
  enum JobFormat : int32_t {
    kJobFormatUnknown = 0,
    kJobFormatTivane = 1,
    kJobFormatTIFF = 2,
    kJobFormatPDF = 3,
    kJobFormatJPEG = 4,
    kJobFormatEPS = 5,
    kJobFormatPostScript = 6,
    kJobFormatPSD = 7,
  };
  // The format from the first bytes of a file (1024 are enough).
  static JobFormat DetectJobFormat(const uint8_t* bytes, size_t size);
  static JobFormat DetectJobFormat(const FileSpec& fileSpec);
};

class IMAGELIB_API QorPreviewGeneratorFromJPEGFile : public QorPreviewGeneratorBase {
 public:
  explicit QorPreviewGeneratorFromJPEGFile(const FileSpec& fileSpec) : mFileSpec(fileSpec) {}
  // The image read by `reader`, scaled down; null when it cannot be decoded.
  std::unique_ptr<QorImage> CreatePreview(JpegIO& reader, int32_t imageFormat);

 private:
  FileSpec mFileSpec;
};

class IMAGELIB_API QorPreviewGeneratorFromTIFFFile : public QorPreviewGeneratorBase {
 public:
  explicit QorPreviewGeneratorFromTIFFFile(const FileSpec& fileSpec) : mFileSpec(fileSpec) {}
  // Image formats 1 and 3 ask for one channel per ink (with alpha for 3);
  // 0, 2 and 4 for a composite as QorImage names them.
  std::unique_ptr<QorImage> CreatePreview(TIFFFileIO& reader, int32_t imageFormat);

 private:
  FileSpec mFileSpec;
};

// The preview of the "%ImageData" image of a Photoshop EPS file, from the
// numbers of its comment.
class IMAGELIB_API QorPreviewGeneratorFromPSFile : public QorPreviewGeneratorBase {
 public:
  explicit QorPreviewGeneratorFromPSFile(const FileSpec& fileSpec) : mFileSpec(fileSpec) {}
  // `mode` 1 grey, 3 RGB, 4 CMYK; `hex` (the seventh number 2) or `encoded`
  // (above 2, JPEG); `blockSize` the bytes of a row or of one channel's
  // line; the samples start at `dataPosition` of the file; `decode` stores
  // CMYK as 255 minus the ink. Null when the image cannot be read.
  std::unique_ptr<QorImage> CreatePreview(uint32_t mode, uint32_t columns, uint32_t rows,
                                          uint32_t depth, bool hex, bool encoded,
                                          uint32_t blockSize, uint32_t padChannels,
                                          int64_t dataPosition, bool decode, bool duotone);

 private:
  FileSpec mFileSpec;
};

class IMAGELIB_API QorPreviewGeneratorFromPSDFile : public QorPreviewGeneratorBase {
 public:
  explicit QorPreviewGeneratorFromPSDFile(const FileSpec& fileSpec) : mFileSpec(fileSpec) {}
  // Opens the file and reads its composite image (or, by preference, its
  // thumbnail); null when neither can be read.
  std::unique_ptr<QorImage> CreatePreview();
  // The colour mode of the document's header, -1 when it was not read.
  int32_t GetColorspaceMode() const { return mColorMode; }
  // The resolutions of the document's resolution resource in whole pixels
  // per inch; false (and both left as they were) when it has none.
  bool GetResolutions(uint32_t& horizontal, uint32_t& vertical) const;

 private:
  FileSpec mFileSpec;
  int32_t mColorMode = -1;
  uint32_t mHorizontalResolution = 0;
  uint32_t mVerticalResolution = 0;
};

// EPS previews: the TIFF or Windows-metafile part behind a DOS EPS binary
// header, or the hexadecimal EPSI preview in the comments.
class IMAGELIB_API QorPreviewGeneratorFromEPSFile : public QorPreviewGeneratorBase {
 public:
  QorPreviewGeneratorFromEPSFile() = default;
  std::unique_ptr<QorImage> CreatePreview(ImageByteSource& file, int32_t imageFormat);
};

}  // namespace QorSys
