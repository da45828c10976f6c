// The image library's types that the file-information records and extractors
// name: images and their separation data, preview kinds and the job-format
// numbers of the format detector.
//
// Pending: the image library layer (images, preview generators, the format
// detector and the colour conversions) is not built yet. This header holds the
// least the records and the dispatcher need; the image library's own header
// replaces it when that layer lands.
#pragma once

#include <fileinfo/fileinfo_export.h>
#include <syslib/uni16.h>

#include <cstdint>

namespace QorSys {

class FILEINFO_API QorImage {
 public:
  // One channel of an image as the image library describes it.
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

  QorImage() = default;
  QorImage(const QorImage&) = delete;
  QorImage& operator=(const QorImage&) = delete;
  virtual ~QorImage();
};

class FILEINFO_API QorPreviewGeneratorBase {
 public:
  // How a preview was made; a new record says 3.
  enum PreviewType : int32_t {
    kPreviewTypeNone = 0,
    kPreviewTypeDefault = 3,
  };
  // Passed through to the preview generators unchanged.
  enum PreviewExtractionPreference : int32_t {
    kPreviewPreferenceDefault = 0,
  };
};

class FILEINFO_API QorPreviewGeneratorFromAnyFile {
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
};

}  // namespace QorSys
