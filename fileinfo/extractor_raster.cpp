// The TIFF, JPEG and Photoshop-document extractors: the image library reads
// the files; these decide what to ask for and how the answers fill the
// record.
#include <fileinfo/extractor.h>

#include "fileinfo/image_support_p.h"

#include <imagelib/image.h>
#include <imagelib/jpeg_io.h>
#include <imagelib/preview.h>
#include <imagelib/tiff_io.h>
#include <sysio/fil.h>
#include <syslib/text.h>

#include <memory>
#include <string>
#include <vector>

namespace QorSys {

namespace {

using Info = QorFileInfo;

// The record's colour space for a reader's pixel interpretation.
QorFileInfo::QorFileColorspace ColorspaceOf(int32_t interpretation) {
  // The numbers are the answers of the image library's PixelInterpretation(), which the JPEG and
  // TIFF extractors both pass through here. A value without a case gives kColorspaceUnknown, not
  // an error.
  switch (interpretation) {
    case kPixelMonochrome:
      return Info::kColorspaceBitmap;
    case kPixelGray:
      return Info::kColorspaceGrayscale;
    case kPixelRGB:
      return Info::kColorspaceRGB;
    case kPixelCMYK:
      return Info::kColorspaceCMYK;
    case kPixelLab:
      return Info::kColorspaceLab;
    default:
      return Info::kColorspaceUnknown;
  }
}

// Resolution numerator over divisor in whole pixels per inch; 72 without a
// divisor.
uint32_t Resolution(ImageResolution resolution) {
  // The test comes first because the next line divides. That division drops the fraction: 2999
  // over 10 gives 299, and 1 over 2 gives 0, which falls back to 72 just as a negative quotient
  // does.
  if (resolution.divisor == 0) return 72;
  const int32_t value = resolution.numerator / resolution.divisor;
  return value > 0 ? static_cast<uint32_t>(value) : 72;
}

// Each axis keeps its own resolution, so that the physical size of a file
// with oblong pixels follows both.
template <typename Reader>
void SetResolutions(QorFileInfo& info, const Reader& reader) {
  // The answers come from the reader itself, so both callers run InitReading first.
  info.SetResolutions(Resolution(reader.GetHorizontalResolution()),
                      Resolution(reader.GetVerticalResolution()));
}

// AddSeparation refuses invalid entries and merges matching names, so the record may end up
// listing fewer separations than the image holds.
void AddImageSeparations(QorFileInfo& info, const QorImage& image) {
  for (const auto& data : image.GetSeparations()) info.AddSeparation(QorFileInfoSeparation(data));
}

}  // namespace

// ---- JPEG ---------------------------------------------------------------------------------

QorFileInfoExtractorJPEG::QorFileInfoExtractorJPEG(const FileSpec& fileSpec,
                                                   StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

// The caller owns the returned record. A file that cannot be opened gives null here, whereas the
// TIFF extractor returns a record even then.
QorFileInfo* QorFileInfoExtractorJPEG::ExtractFileInfo(unsigned long flags) {
  fil file;
  if (openFile(&file, nullptr, mFileSpec) < 0) return nullptr;
  // The reader is built on `bytes` and `bytes` on `file`, so they have to be taken down in the
  // reverse order.
  ImageSupport::FilByteSource bytes(&file);
  auto reader = std::make_unique<JpegIO>(bytes);
  auto info = std::make_unique<QorFileInfo>();
  info->SetPageCount(1);
  int32_t numerator = 0;
  int32_t divisor = 0;
  int32_t height = 0;
  int32_t width = 0;
  // Height comes before width in this call, while SetSizes below takes width first.
  reader->InitReading(numerator, divisor, height, width, -1, 0);
  SetResolutions(*info, *reader);
  info->SetSizes(static_cast<float>(width), static_cast<float>(height), kFileSizePixels);
  uint32_t found = Info::kInfoSizes;
  if ((flags & Info::kInfoPreview) != 0) {
    QorPreviewGeneratorFromJPEGFile generator(mFileSpec);
    generator.setPreviewExtractionPreference(mPreviewExtractionPreference);
    generator.SetStatusReporting(mStatusReporting);
    // The reading begun above is ended before the generator gets the same reader; the TIFF
    // extractor keeps this order too.
    reader->UnInitReading();
    generator.SetMaxPreviewSizes(mMaxPreviewSizes[0], mMaxPreviewSizes[1], mMaxPreviewSizes[2]);
    // release() hands the image to the record, which deletes it in its destructor or when another
    // preview is set.
    info->SetPreview(generator.CreatePreview(*reader, QorImage::kImageFormatRGB).release());
    info->SetPreviewType(generator.GetPreviewType());
    found = Info::kInfoPreview | Info::kInfoSizes;
  }
  info->SetFileColorSpace(ColorspaceOf(reader->PixelInterpretation()));
  // The pixel interpretation has to be fetched before this, and the reader has to go before the
  // file it reads from is closed.
  reader.reset();
  info->SetInfoTypesAvailable(found);
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatJPEG);
  file.Close();
  return info.release();
}

// ---- Photoshop documents ----------------------------------------------------------------

QorFileInfoExtractorPSD::QorFileInfoExtractorPSD(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

// Opens no file itself: the generator gets the file specification, and resolution, colour mode and
// sizes are all taken from it or from the image it creates. Without an image the caller still gets
// a record with page count, resolution, colour space and format, but with no information type
// marked as available.
QorFileInfo* QorFileInfoExtractorPSD::ExtractFileInfo(unsigned long flags) {
  QorPreviewGeneratorFromPSDFile generator(mFileSpec);
  generator.setPreviewExtractionPreference(mPreviewExtractionPreference);
  generator.SetStatusReporting(mStatusReporting);
  auto info = std::make_unique<QorFileInfo>();
  info->SetPageCount(1);
  generator.SetMaxPreviewSizes(mMaxPreviewSizes[0], mMaxPreviewSizes[1], mMaxPreviewSizes[2]);
  // Created whatever the flags say, because the sizes and separations below are read from this
  // image.
  std::unique_ptr<QorImage> image = generator.CreatePreview();
  // These values reach the record if GetResolutions leaves its arguments untouched.
  uint32_t horizontal = 72;
  uint32_t vertical = 72;
  generator.GetResolutions(horizontal, vertical);
  info->SetResolutions(horizontal, vertical);
  // The cases are the colour mode numbers of the Photoshop file format. Mode 7, multichannel, is
  // recorded as separations; numbers without a case, such as 5 and 6, become unknown.
  switch (generator.GetColorspaceMode()) {
    case 0:
      info->SetFileColorSpace(Info::kColorspaceBitmap);
      break;
    case 1:
      info->SetFileColorSpace(Info::kColorspaceGrayscale);
      break;
    case 2:
      info->SetFileColorSpace(Info::kColorspaceIndexed);
      break;
    case 3:
      info->SetFileColorSpace(Info::kColorspaceRGB);
      break;
    case 4:
      info->SetFileColorSpace(Info::kColorspaceCMYK);
      break;
    case 7:
      info->SetFileColorSpace(Info::kColorspaceSeparations);
      break;
    case 8:
      info->SetFileColorSpace(Info::kColorspaceDuotone);
      break;
    case 9:
      info->SetFileColorSpace(Info::kColorspaceLab);
      break;
    default:
      info->SetFileColorSpace(Info::kColorspaceUnknown);
      break;
  }
  // Stays 0 without an image, and QorFileInfo::GetSizes then reports failure.
  uint32_t found = 0;
  if (image) {
    info->SetPreviewType(generator.GetPreviewType());
    const int32_t format = image->GetImageFormat();
    if ((flags & Info::kInfoSeparations) != 0 &&
        (format == QorImage::kImageFormatSeparationsAlpha ||
         format == QorImage::kImageFormatSeparations)) {
      // Everything wanted from the image has to be read before image.release() further down
      // empties the pointer.
      AddImageSeparations(*info, *image);
      // Counts the image's own list, which can be longer than the record's after merging.
      info->SetSeparationCount(static_cast<uint32_t>(image->GetSeparations().size()));
      found |= Info::kInfoSeparations;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    image->GetSizes(width, height);
    info->SetSizes(static_cast<float>(width), static_cast<float>(height), kFileSizePixels);
    // Without the preview flag the image has served only for its sizes and separations, and the
    // unique_ptr frees it on return.
    if ((flags & Info::kInfoPreview) != 0) {
      info->SetPreview(image.release());
      found |= Info::kInfoPreview | Info::kInfoSizes;
    } else {
      found |= Info::kInfoSizes;
    }
  }
  info->SetInfoTypesAvailable(found);
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatPSD);
  return info.release();
}

// ---- TIFF ---------------------------------------------------------------------------------

QorFileInfoExtractorTIFF::QorFileInfoExtractorTIFF(const FileSpec& fileSpec,
                                                   StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

// Never returns null: if the file cannot be opened or read, the caller gets a record on which
// neither the page count nor the available types were set. Callers must therefore look at the
// available types, not just at the pointer.
QorFileInfo* QorFileInfoExtractorTIFF::ExtractFileInfo(unsigned long flags) {
  auto info = std::make_unique<QorFileInfo>();
  fil file;
  if (openFile(&file, nullptr, mFileSpec) < 0) return info.release();
  ImageSupport::FilByteSource bytes(&file);
  auto reader = std::make_unique<TIFFFileIO>(bytes);
  int32_t numerator = 0;
  int32_t divisor = 0;
  int32_t height = 0;
  int32_t width = 0;
  if (reader->InitReading(numerator, divisor, height, width, -4, 0) ==
      TIFFFileIO::kTiffCannotRead) {
    return info.release();
  }
  info->SetPageCount(1);
  SetResolutions(*info, *reader);
  info->SetSizes(static_cast<float>(width), static_cast<float>(height), kFileSizePixels);
  const int32_t b = reader->PixelInterpretation();
  // Every interpretation outside this list counts as separated, including values ColorspaceOf does
  // not know. With 5 the inks are looked for in the preview; with 0 or 1 a single ink is made up
  // below.
  const bool separated = !(b == 0 || b == 1 || b == 2 || b == 3 || b == 9);
  std::vector<std::string> channelNames;
  reader->GetChannelNames(channelNames);
  const std::string creator = reader->GetFileCreatorSoftware();
  const std::string description = reader->GetImageDescription();
  // A first value from the plane count; the single-ink branch below replaces it with 1 or 2.
  info->SetSeparationCount(reader->PlanesPerPixel());
  const bool alpha = reader->IsAlphaChannelPresent();
  uint32_t found = Info::kInfoSizes;

  int32_t previewFormat = QorImage::kImageFormatRGB;
  // Asking for separations alone also creates a preview when the file is separated, since the ink
  // list is copied from that image. The record then carries the preview and its flag although only
  // separations were requested.
  if ((flags & Info::kInfoPreview) != 0 || ((flags & Info::kInfoSeparations) != 0 && separated)) {
    QorPreviewGeneratorFromTIFFFile generator(mFileSpec);
    generator.setPreviewExtractionPreference(mPreviewExtractionPreference);
    generator.SetStatusReporting(mStatusReporting);
    generator.SetMaxPreviewSizes(mMaxPreviewSizes[0], mMaxPreviewSizes[1], mMaxPreviewSizes[2]);
    reader->UnInitReading();
    // The order of the tests matters: separated wins over alpha, and alpha over gray. A file with
    // interpretation 1 and an alpha channel is thus read as RGBAlpha, not as grayscale.
    if (separated) {
      previewFormat =
          alpha ? QorImage::kImageFormatSeparationsAlpha : QorImage::kImageFormatSeparations;
    } else if (alpha) {
      previewFormat = QorImage::kImageFormatRGBAlpha;
    } else if (b == 0 || b == 1) {
      previewFormat = QorImage::kImageFormatGrayscale;
    }
    info->SetPreview(generator.CreatePreview(*reader, previewFormat).release());
    info->SetPreviewType(generator.GetPreviewType());
    found = Info::kInfoPreview | Info::kInfoSizes;
  }

  if ((flags & Info::kInfoSeparations) != 0) {
    // Borrowed from the record, which stays the owner; null if no preview was set above.
    const QorImage* preview = info->GetPreview();
    const bool previewInks =
        preview != nullptr && (preview->GetImageFormat() == QorImage::kImageFormatSeparations ||
                               preview->GetImageFormat() == QorImage::kImageFormatSeparationsAlpha);
    if (separated && previewInks) {
      AddImageSeparations(*info, *preview);
      found |= Info::kInfoSeparations;
    } else if (b == 0 || b == 1) {
      QorFileInfoSeparation separation;
      separation.mRealSeparation = true;
      // The ink is named by the first source that fits: a sole, non-empty channel name, then the
      // image description for files of one particular creator, then a fixed name.
      if (channelNames.size() == 1 && !channelNames[0].empty()) {
        separation.mWideName = PlatformToUni16String(channelNames[0]);
      } else if (creator.find("Pandorvex") != std::string::npos && !description.empty()) {
        separation.mWideName = PlatformToUni16String(description);
      } else {
        separation.mWideName = UTF8ToUni16String(b == 1 ? "Grayscale" : "Monochrome");
      }
      info->SetSeparationCount(1);
      info->AddSeparation(separation);
      // The list holds copies, so the same object can be renamed and added again as the second
      // entry.
      if (alpha) {
        separation.mTransparency = true;
        separation.mWideName = UTF8ToUni16String("Transparency");
        info->AddSeparation(separation);
        info->SetSeparationCount(2);
      }
      found |= Info::kInfoSeparations;
    }
  }
  info->SetFileColorSpace(ColorspaceOf(b));
  reader.reset();
  info->SetInfoTypesAvailable(found);
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatTIFF);
  file.Close();
  return info.release();
}

}  // namespace QorSys
