#include <pdfrender/pdf_preview.h>

#include <imagelib/image.h>
#include <pdfobjects/pdf_document.h>
#include <pdfrender/pdf_page_render.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

namespace QorSys {

namespace {

// The picture the preview shows in points: the crop box (else the media box)
// turned by the page's rotation.
void SetPageSourceSizes(const GOPage& page, QorImage& image) {
  std::optional<GORect> box = page.GetPageBox(kGOCropBox);
  if (!box) box = page.GetPageBox(kGOMediaBox);
  if (!box) {
    image.SetSourceSizes(image.GetWidth(), image.GetHeight());
    return;
  }
  const auto points = [](double value) {
    return std::isfinite(value) && value > 0.0 && value < 1e9
               ? static_cast<uint32_t>(std::lround(value))
               : 0u;
  };
  uint32_t width = points(box->Width());
  uint32_t height = points(box->Height());
  const int rotation = page.GetRotation();
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  image.SetSourceSizes(width, height);
}

// `image` (RGB and alpha) in the asked format: RGB drops the alpha over white
// paper, grey takes the luminance of that.
std::unique_ptr<QorImage> ToFormat(std::unique_ptr<QorImage> image, int32_t imageFormat) {
  if (!image || imageFormat == QorImage::kImageFormatRGBAlpha) return image;
  auto converted = std::make_unique<QorImage>(static_cast<QorImage::ImageFormat>(imageFormat),
                                              image->GetWidth(), image->GetHeight());
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  image->GetSizes(sourceWidth, sourceHeight);
  converted->SetSourceSizes(sourceWidth, sourceHeight);
  for (uint32_t y = 0; y < image->GetHeight(); ++y) {
    const uint8_t* in = image->GetRow(y);
    uint8_t* out = converted->GetRow(y);
    for (uint32_t x = 0; x < image->GetWidth(); ++x, in += 4) {
      uint32_t rgb[3];
      for (int c = 0; c < 3; ++c) rgb[c] = (in[c] * in[3] + 255u * (255u - in[3]) + 127u) / 255u;
      if (imageFormat == QorImage::kImageFormatGrayscale) {
        *out++ = static_cast<uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) / 1000);
      } else {
        for (uint32_t value : rgb) *out++ = static_cast<uint8_t>(value);
      }
    }
  }
  return converted;
}

// poppler sizes its cross-reference table by the highest object number and
// copies it for every page it renders: a damaged file naming an object in the
// millions keeps it busy for minutes. No sound file numbers its objects far
// past its own size in bytes, so such a file is not rendered.
bool ObjectNumbersFitFile(GODocument& document, const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return false;
  const uintmax_t limit = std::min<uintmax_t>(1024 + 8 * size, uintmax_t{1} << 23);
  try {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = document.GetQPDF().getXRefTable();
    return table.empty() || static_cast<uintmax_t>(table.rbegin()->first.getObj()) <= limit;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool QorPreviewGeneratorFromPDFFile::HasSeparatedPreview(GODocument& /*document*/) const {
  return false;
}

std::unique_ptr<QorImage> QorPreviewGeneratorFromPDFFile::CreatePreview(GODocument& document,
                                                                        int32_t imageFormat,
                                                                        uint32_t page) {
  mPreviewType = kPreviewTypeNone;
  if (imageFormat != QorImage::kImageFormatRGB && imageFormat != QorImage::kImageFormatRGBAlpha &&
      imageFormat != QorImage::kImageFormatGrayscale) {
    return nullptr;
  }
  std::optional<GOPage> pageObject = document.GetPage(page);
  if (!pageObject) return nullptr;
  const uint32_t maxSide = GetMaxPreviewSize();

  const auto thumbnail = [&]() -> std::unique_ptr<QorImage> {
    std::unique_ptr<QorImage> image = GOReadThumbnail(*pageObject, maxSide);
    if (image) {
      SetPageSourceSizes(*pageObject, *image);
      mPreviewType = kPreviewTypeEmbedded;
    }
    return image;
  };
  const auto rendering = [&]() -> std::unique_ptr<QorImage> {
    if (!ObjectNumbersFitFile(document, mFileSpec.GetPath())) return nullptr;
    std::unique_ptr<QorImage> image = GORenderPage(mFileSpec.GetPath(), page, maxSide);
    if (image) mPreviewType = kPreviewTypePixels;
    return image;
  };

  std::unique_ptr<QorImage> image;
  switch (mPreference) {
    case kPreviewPreferEmbedded:
      image = thumbnail();
      break;
    case kPreviewPreferPixels:
      image = rendering();
      if (!image) image = thumbnail();
      break;
    default:
      image = thumbnail();
      if (!image) image = rendering();
      break;
  }
  return ToFormat(std::move(image), imageFormat);
}

}  // namespace QorSys
