/*
 * Recognises file formats from their first bytes and makes small preview images from JPEG, TIFF,
 * Photoshop, EPS and PostScript files. The base turns the requested sizes into one limit, which
 * the generators pass on through GetMaxPreviewSize. Each CreatePreview first resets mPreviewType
 * to none and changes it only when an image came out: embedded for a preview stored in the file,
 * pixels for one read from the image data. In the JPEG, TIFF and Photoshop generators mPreference
 * steers which of the two is used. The caller owns the returned image; null means there is none.
 */
#include <imagelib/preview.h>

#include "platform/imagelib/src/eps_image_stream_p.h"

#include "platform/imagelib/src/eps_preview_p.h"

#include <imagelib/image.h>
#include <imagelib/jpeg_io.h>
#include <imagelib/psd_reader.h>
#include <imagelib/tiff_io.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace QorSys {

namespace {

constexpr size_t kSniffSize = 1024;

// The size test comes first, so memcmp does not read past a short buffer.
bool StartsWith(const uint8_t* bytes, size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

}  // namespace

// ---- Base -------------------------------------------------------------------------

QorPreviewGeneratorBase::~QorPreviewGeneratorBase() = default;

void QorPreviewGeneratorBase::SetMaxPreviewSizes(unsigned long a, unsigned long b,
                                                 unsigned long c) {
  // The largest of the three wins, capped at 16384: 200, 800 and 0 give 800, while 100000 gives
  // 16384. Three zeros select the default. The cap is applied before the cast, so a 64-bit value
  // is not cut to its low half.
  const unsigned long largest = std::max({a, b, c});
  mMaxPreviewSize = largest == 0
                        ? kDefaultMaxPreviewSize
                        : static_cast<uint32_t>(std::min<unsigned long>(largest, 1u << 14));
}

// ---- Format detection ------------------------------------------------------------------

QorPreviewGeneratorFromAnyFile::JobFormat QorPreviewGeneratorFromAnyFile::DetectJobFormat(
    const uint8_t* bytes, size_t size) {
  if (bytes == nullptr) return kJobFormatUnknown;
  if (StartsWith(bytes, size, "QorW") || StartsWith(bytes, size, "deno")) return kJobFormatTivane;
  // The length is spelled out because these signatures contain a zero byte, at which a view made
  // from the plain literal would end. The star marks classic TIFF and the plus BigTIFF, in both
  // byte orders.
  if (StartsWith(bytes, size, std::string_view("II*\0", 4)) ||
      StartsWith(bytes, size, std::string_view("MM\0*", 4)) ||
      StartsWith(bytes, size, std::string_view("II+\0", 4)) ||
      StartsWith(bytes, size, std::string_view("MM\0+", 4))) {
    return kJobFormatTIFF;
  }
  if (StartsWith(bytes, size, "\xFF\xD8\xFF")) return kJobFormatJPEG;
  if (StartsWith(bytes, size, "\xC5\xD0\xD3\xC6")) return kJobFormatEPS;
  if (StartsWith(bytes, size, "8BPS")) return kJobFormatPSD;
  // PostScript, possibly behind the end-of-transmission byte that print
  // drivers put first; the first line tells EPS apart.
  size_t at = 0;
  if (size > 0 && bytes[0] == 0x04) at = 1;
  // A first line of "%!PS-Adobe-3.0 EPSF-3.0" gives EPS, and "%!PS-Adobe-3.0" alone gives
  // PostScript. The search ends with that line, so EPSF further down has no effect.
  if (StartsWith(bytes + at, size - at, "%!")) {
    size_t end = at;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view first(reinterpret_cast<const char*>(bytes + at), end - at);
    return first.find("EPSF") != std::string_view::npos ? kJobFormatEPS : kJobFormatPostScript;
  }
  // PDF files may carry a few bytes of junk before their header.
  const std::string_view head(reinterpret_cast<const char*>(bytes), std::min(size, kSniffSize));
  // Tested last, since this search is not tied to the start of the data: a signature found above
  // wins over a PDF header further in.
  if (head.find("%PDF-") != std::string_view::npos) return kJobFormatPDF;
  return kJobFormatUnknown;
}

QorPreviewGeneratorFromAnyFile::JobFormat QorPreviewGeneratorFromAnyFile::DetectJobFormat(
    const FileSpec& fileSpec) {
  FileByteSource file(fileSpec.GetPath());
  if (!file.IsOpen()) return kJobFormatUnknown;
  uint8_t bytes[kSniffSize] = {};
  const size_t size = file.ReadAt(0, bytes, sizeof bytes);
  return DetectJobFormat(bytes, size);
}

// ---- JPEG ---------------------------------------------------------------------------------

std::unique_ptr<QorImage> QorPreviewGeneratorFromJPEGFile::CreatePreview(JpegIO& reader,
                                                                         int32_t imageFormat) {
  mPreviewType = kPreviewTypeNone;
  // This generator reads previews from the pixels alone, so a caller who insists on an embedded
  // one gets null.
  if (mPreference == kPreviewPreferEmbedded) return nullptr;
  auto image = reader.ReadPreview(imageFormat, GetMaxPreviewSize());
  if (image) mPreviewType = kPreviewTypePixels;
  return image;
}

// ---- TIFF ---------------------------------------------------------------------------------

std::unique_ptr<QorImage> QorPreviewGeneratorFromTIFFFile::CreatePreview(TIFFFileIO& reader,
                                                                         int32_t imageFormat) {
  mPreviewType = kPreviewTypeNone;
  std::unique_ptr<QorImage> image;
  // The preference makes three cases: pixels skips the thumbnail, embedded never reads the pixels,
  // and otherwise the thumbnail is tried first, with the pixels as fallback when it is absent or
  // does not decode.
  if (mPreference != kPreviewPreferPixels) {
    // Photoshop's thumbnail among the image resources, when it is asked for
    // a composite.
    const auto& thumbnail = reader.GetImageResources().thumbnailJpeg;
    // A JPEG thumbnail has no separate ink channels, so a request for separations passes it by.
    // Together with the embedded preference such a request ends in null.
    const bool composite = imageFormat != QorImage::kImageFormatSeparations &&
                           imageFormat != QorImage::kImageFormatSeparationsAlpha;
    if (composite && !thumbnail.empty()) {
      image = DecodeJpegPreview(thumbnail.data(), thumbnail.size(), GetMaxPreviewSize(),
                                reader.GetImageResources().thumbnailBgr);
      if (image) mPreviewType = kPreviewTypeEmbedded;
    }
  }
  if (!image && mPreference != kPreviewPreferEmbedded) {
    image = reader.ReadPreview(imageFormat, GetMaxPreviewSize());
    if (image) mPreviewType = kPreviewTypePixels;
  }
  return image;
}

// ---- Photoshop documents ---------------------------------------------------------------

bool QorPreviewGeneratorFromPSDFile::GetResolutions(uint32_t& horizontal,
                                                    uint32_t& vertical) const {
  // A horizontal value of 0 stands for unknown, as CreatePreview sets it before reading. Both
  // outputs are then left untouched.
  if (mHorizontalResolution == 0) return false;
  horizontal = mHorizontalResolution;
  vertical = mVerticalResolution;
  return true;
}

std::unique_ptr<QorImage> QorPreviewGeneratorFromPSDFile::CreatePreview() {
  mPreviewType = kPreviewTypeNone;
  // Cleared before the first early return, so that a failed call does not leave the values of an
  // earlier one behind.
  mColorMode = -1;
  mHorizontalResolution = 0;
  mVerticalResolution = 0;
  FileByteSource file(mFileSpec.GetPath());
  if (!file.IsOpen()) return nullptr;
  PsdReader reader(file);
  if (!reader.ReadHeader()) return nullptr;
  // Taken as soon as the header is read, so that mode and resolutions are available even when no
  // image can be made.
  mColorMode = reader.GetColorMode();
  mHorizontalResolution = reader.GetImageResources().horizontalResolution;
  mVerticalResolution = reader.GetImageResources().verticalResolution;
  std::unique_ptr<QorImage> image;
  const auto& thumbnail = reader.GetImageResources().thumbnailJpeg;
  // With the embedded preference a thumbnail that is present settles the result, even if it fails
  // to decode and gives null. Without one, the composite is read in spite of the preference.
  if (mPreference == kPreviewPreferEmbedded && !thumbnail.empty()) {
    image = DecodeJpegPreview(thumbnail.data(), thumbnail.size(), GetMaxPreviewSize(),
                              reader.GetImageResources().thumbnailBgr);
    if (image) mPreviewType = kPreviewTypeEmbedded;
    return image;
  }
  // The composite carries the channels; the thumbnail is only RGB.
  image = reader.ReadComposite(GetMaxPreviewSize());
  if (image) {
    mPreviewType = kPreviewTypePixels;
  } else if (!thumbnail.empty()) {
    // Fallback for documents that ReadComposite turns down, for example those with 32 bits per
    // sample.
    image = DecodeJpegPreview(thumbnail.data(), thumbnail.size(), GetMaxPreviewSize(),
                              reader.GetImageResources().thumbnailBgr);
    if (image) mPreviewType = kPreviewTypeEmbedded;
  }
  return image;
}

// ---- EPS ------------------------------------------------------------------------------------

std::unique_ptr<QorImage> QorPreviewGeneratorFromEPSFile::CreatePreview(ImageByteSource& file,
                                                                        int32_t imageFormat) {
  mPreviewType = kPreviewTypeNone;
  std::unique_ptr<QorImage> image;
  EpsPreview::DosHeader header;
  const bool dos = EpsPreview::ReadDosHeader(file, header);
  // Three sources are tried in turn: the TIFF section, the metafile section and the EPSI comments.
  // A length of 0 means that the section is absent.
  if (dos && header.tiffLength != 0) {
    // Offsets inside a TIFF count from its own start, so the reader gets a window on the section
    // instead of the whole file.
    WindowByteSource part(file, header.tiffStart, header.tiffLength);
    TIFFFileIO reader(part);
    int32_t numerator = 0;
    int32_t divisor = 0;
    int32_t height = 0;
    int32_t width = 0;
    if (reader.InitReading(numerator, divisor, height, width) == TIFFFileIO::kTiffOK) {
      const bool separated = reader.PixelInterpretation() == kPixelCMYK ||
                             reader.PixelInterpretation() == kPixelMultiInk;
      const bool wantsInks = imageFormat == QorImage::kImageFormatSeparations ||
                             imageFormat == QorImage::kImageFormatSeparationsAlpha;
      // Inks are requested only when the caller wants them and the TIFF has them. If a separated
      // TIFF then gives nothing, it gets a second try as RGB.
      image = reader.ReadPreview(separated && wantsInks ? imageFormat : QorImage::kImageFormatRGB,
                                 GetMaxPreviewSize());
      if (!image && separated)
        image = reader.ReadPreview(QorImage::kImageFormatRGB, GetMaxPreviewSize());
    }
  }
  if (!image && dos && header.wmfLength != 0) {
    WindowByteSource part(file, header.wmfStart, header.wmfLength);
    image = EpsPreview::ReadMetafileBitmap(part, GetMaxPreviewSize());
  }
  if (!image) {
    // The EPSI preview in the PostScript section.
    uint64_t start = 0;
    // Without a DOS header the whole file is taken as the PostScript section.
    uint64_t length = file.GetSize();
    if (dos) {
      start = header.postScriptStart;
      length = header.postScriptLength;
    }
    WindowByteSource section(file, start, length);
    image = EpsPreview::ReadEpsiPreview(section, GetMaxPreviewSize());
  }
  if (image) mPreviewType = kPreviewTypeEmbedded;
  return image;
}

std::unique_ptr<QorImage> QorPreviewGeneratorFromPSFile::CreatePreview(
    uint32_t mode, uint32_t columns, uint32_t rows, uint32_t depth, bool hex, bool encoded,
    uint32_t blockSize, uint32_t padChannels, int64_t dataPosition, bool decode,
    bool /*duotone*/) {
  mPreviewType = kPreviewTypeNone;
  // These bounds must come before the casts to int below. The limit on columns leaves room for 4
  // channels: 536870911 times 4 is 2147483644, still within an int.
  if (depth != 8 || columns == 0 || rows == 0 || columns > INT32_MAX / 4 || rows > INT32_MAX ||
      blockSize == 0 || blockSize > INT32_MAX || dataPosition < 0 ||
      (mode != 1 && mode != 3 && mode != 4)) {
    return nullptr;
  }
  FileByteSource source(mFileSpec.GetPath());
  if (!source.IsOpen()) return nullptr;
  EpsImageData data;
  data.columns = static_cast<int>(columns);
  data.rows = static_cast<int>(rows);
  data.mode = static_cast<int>(mode);
  data.modeChannels = mode == 1 ? 1 : static_cast<int>(mode);
  // More than 60 pad channels are cut to 60 instead of being refused.
  data.padChannels = static_cast<int>(std::min<uint32_t>(padChannels, 60));
  data.blockSize = static_cast<int>(blockSize);
  // encoded outranks hex: with both set the value is 3.
  data.encoding = encoded ? 3 : hex ? 2 : 1;
  data.inverted = decode;
  data.dataAt = static_cast<uint64_t>(dataPosition);
  std::unique_ptr<QorImage> image = ReadEpsImageDataPreview(source, data, GetMaxPreviewSize());
  if (image) mPreviewType = kPreviewTypePixels;
  return image;
}

}  // namespace QorSys
