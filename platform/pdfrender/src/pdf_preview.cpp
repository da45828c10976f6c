#include <pdfrender/pdf_preview.h>

#include <imagelib/image.h>
#include <pdfobjects/pdf_document.h>
#include <pdfrender/pdf_page_render.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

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

// The highest object number that an object header ("N G obj") anywhere in
// the file's bytes names. A reader that rebuilds a damaged cross-reference
// table takes every such header it finds, also those that qpdf's own
// reading of the file leaves out. Numbers of more than 12 digits count as
// 10^12.
uintmax_t HighestObjectHeader(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  constexpr size_t kChunk = size_t{1} << 20;
  constexpr size_t kCarry = 64;  // a header cut by the end of a chunk
  constexpr int kMaxDigits = 12;
  std::vector<char> buffer(kCarry + kChunk);
  size_t carried = 0;
  uintmax_t highest = 0;
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (in) {
    in.read(buffer.data() + carried, static_cast<std::streamsize>(kChunk));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    const char* begin = buffer.data();
    const char* end = begin + carried + got;
    for (const char* p = begin; p + 3 <= end; ++p) {
      p = static_cast<const char*>(std::memchr(p, 'o', static_cast<size_t>(end - p)));
      if (p == nullptr || p + 3 > end) break;
      if (p[1] != 'b' || p[2] != 'j') continue;
      // Back over white space, the generation, white space and the number.
      const char* q = p;
      const auto skip = [&](auto&& test, int most) {
        const char* from = q;
        while (q > begin && test(q[-1]) && from - q < most) --q;
        return q < from;
      };
      if (!skip(isSpace, kCarry) || !skip(isDigit, kMaxDigits) || !skip(isSpace, kCarry)) continue;
      const char* last = q;
      if (!skip(isDigit, kMaxDigits + 1)) continue;
      uintmax_t number = 0;
      for (const char* d = q; d < last; ++d) number = number * 10 + static_cast<unsigned>(*d - '0');
      highest = std::max(highest, last - q > kMaxDigits ? uintmax_t{1000000000000} : number);
    }
    carried = std::min(kCarry, static_cast<size_t>(end - begin));
    std::memmove(buffer.data(), end - carried, carried);
  }
  return highest;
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
    if (!table.empty() && static_cast<uintmax_t>(table.rbegin()->first.getObj()) > limit) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return HighestObjectHeader(path) <= limit;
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
    std::unique_ptr<QorImage> image = GORenderPage(mFileSpec.GetPath(), page, maxSide, &document);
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

std::unique_ptr<QorImage> QorPreviewGeneratorFromPDFFile::RenderPageBox(GODocument& document,
                                                                        uint32_t page,
                                                                        const GORect& box,
                                                                        double pixelsPerInch) {
  mPreviewType = kPreviewTypeNone;
  if (page >= document.GetPageCount()) return nullptr;
  if (!ObjectNumbersFitFile(document, mFileSpec.GetPath())) return nullptr;
  std::unique_ptr<QorImage> image = GORenderPageBox(mFileSpec.GetPath(), page, box, pixelsPerInch,
                                                    GetMaxPreviewSize(), &document);
  if (image) mPreviewType = kPreviewTypePixels;
  return image;
}

}  // namespace QorSys
