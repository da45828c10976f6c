#include <pdfrender/pdf_page_render.h>

#include <imagelib/image.h>
#include <pdfobjects/pdf_content.h>
#include <pdfobjects/pdf_document.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// poppler writes its complaints about damaged files to the standard error
// unless given a function of its own; the preview is simply missing then.
void IgnorePopplerMessage(const std::string& /*message*/, void* /*closure*/) {}

void SilencePoppler() {
  static const bool kSilenced = [] {
    poppler::set_debug_error_function(&IgnorePopplerMessage, nullptr);
    return true;
  }();
  (void)kSilenced;
}

uint32_t Side(double points, double scale) {
  const double pixels = std::round(points * scale);
  return static_cast<uint32_t>(std::clamp(pixels, 1.0, double{GORenderLimits::kMaxSide}));
}

// A page of a file with the document that holds it (the page goes first),
// and the bytes poppler reads when it is given a capped copy of the file
// (they outlive the document).
struct PopplerPage {
  std::string bytes;
  std::unique_ptr<poppler::document> document;
  std::unique_ptr<poppler::page> page;
};

// Page `pageIndex` of the file; no page when the file or page cannot be
// read or the file is encrypted. poppler keeps a copy of its whole graphics
// state (kilobytes) for every q it meets: a page whose content nests deeper
// than the layer's save depth is read from a copy of the file capped there
// (and `document`, the file as the PDF layer opened it, or the one opened
// here, gets the note), and a page that cannot be examined is not read.
PopplerPage OpenPopplerPage(const std::filesystem::path& path, uint32_t pageIndex,
                            GODocument* document) {
  PopplerPage opened;
  GOCappedFile capped;
  try {
    std::unique_ptr<GODocument> own;
    if (!document) {
      own = std::make_unique<GODocument>(path);
      document = own.get();
    }
    if (GOCapPageSaveNesting(*document, path, pageIndex, GOLimits::kMaxSaveDepth,
                             GOLimits::kMaxDrawnSaveDepth, &capped)) {
      document->AddContentNote(GOSaveDepthNote(pageIndex));
    }
  } catch (const GException&) {
    return opened;
  }
  if (!capped.bytes.empty()) {
    opened.bytes = std::move(capped.bytes);
    opened.document.reset(poppler::document::load_from_raw_data(
        opened.bytes.data(), static_cast<int>(opened.bytes.size())));
  } else {
    opened.document.reset(poppler::document::load_from_file(path.string()));
  }
  if (!opened.document || opened.document->is_locked() ||
      pageIndex >= static_cast<uint32_t>(std::max(opened.document->pages(), 0))) {
    return opened;
  }
  opened.page.reset(opened.document->create_page(static_cast<int>(pageIndex)));
  return opened;
}

constexpr uint32_t kWhitePaper = 0xFFFFFFFF;
constexpr uint32_t kBlackPaper = 0xFF000000;

// Antialiased, into premultiplied 32-bit pixels on `paper` (white, as the
// page would be printed, unless told): poppler's page renderer paints an
// opaque paper whatever alpha it is given.
void SetUpRenderer(poppler::page_renderer& renderer, uint32_t paper = kWhitePaper) {
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(paper);
}

// One row of the page rendered on white paper (`white`) and on black
// (`black`), 0xAARRGGBB words in native order, into straight red, green,
// blue and the page's coverage. On black a pixel is a x colour, on white
// a x colour + (255 - a): the difference is what the paper shows through.
// A pixel the page does not paint becomes white of coverage 0.
void CoverRow(const uint8_t* white, const uint8_t* black, uint8_t* out, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x, white += 4, black += 4, out += 4) {
    int paper = 0;
    for (int c = 0; c < 3; ++c) paper += std::max(0, int{white[c]} - int{black[c]});
    const auto alpha = static_cast<uint32_t>(255 - std::clamp((paper + 1) / 3, 0, 255));
    const auto straight = [alpha](uint32_t value) -> uint8_t {
      if (alpha == 0) return 255;
      return static_cast<uint8_t>(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
    };
    out[0] = straight(black[2]);
    out[1] = straight(black[1]);
    out[2] = straight(black[0]);
    out[3] = static_cast<uint8_t>(alpha);
  }
}

// Premultiplied 0xAARRGGBB words of poppler in native (little-endian)
// order into straight red, green, blue and alpha.
void StraightenRow(const uint8_t* in, uint8_t* out, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x, in += 4, out += 4) {
    const uint32_t alpha = in[3];
    const auto straight = [alpha](uint32_t value) -> uint8_t {
      if (alpha == 0) return 0;
      return static_cast<uint8_t>(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
    };
    out[0] = straight(in[2]);
    out[1] = straight(in[1]);
    out[2] = straight(in[0]);
    out[3] = static_cast<uint8_t>(alpha);
  }
}

// The extra turn that cancels the page's own rotation.
poppler::rotation_enum UnturnRotation(poppler::page::orientation_enum orientation) {
  switch (orientation) {
    case poppler::page::landscape:
      return poppler::rotate_270;
    case poppler::page::upside_down:
      return poppler::rotate_180;
    case poppler::page::seascape:
      return poppler::rotate_90;
    default:
      return poppler::rotate_0;
  }
}

}  // namespace

std::unique_ptr<QorSys::QorImage> GORenderPageBox(const std::filesystem::path& path,
                                                  uint32_t pageIndex, const GORect& box,
                                                  double pixelsPerInch, uint32_t maxSide,
                                                  GODocument* document) {
  SilencePoppler();
  maxSide = std::min(maxSide, GORenderLimits::kMaxSide);
  const double left = std::min(box.x0, box.x1);
  const double bottom = std::min(box.y0, box.y1);
  const double width = std::abs(box.x1 - box.x0);
  const double height = std::abs(box.y1 - box.y0);
  if (maxSide == 0 || !std::isfinite(left) || !std::isfinite(bottom) || !std::isfinite(width) ||
      !std::isfinite(height) || width < 1e-3 || height < 1e-3 || width > 1e7 || height > 1e7 ||
      !(pixelsPerInch > 0.0) || !poppler::page_renderer::can_render()) {
    return nullptr;
  }
  try {
    const PopplerPage opened = OpenPopplerPage(path, pageIndex, document);
    poppler::page* page = opened.page.get();
    if (!page) return nullptr;

    // Pixels per point: as asked, lowered so that the longer side fits.
    const double scale = std::min({std::min(pixelsPerInch, GORenderLimits::kMaxResolution) / 72.0,
                                   maxSide / std::max(width, height)});
    const uint32_t columns = Side(width, scale);
    const uint32_t rows = Side(height, scale);
    // The whole pixels cover the box exactly: each axis gets the scale that
    // fits its rounded pixel count to the box (they differ from `scale` by
    // less than a pixel over the side), so that what the page paints lands
    // where it lies when the image is drawn over the box.
    const double xScale = columns / width;
    const double yScale = rows / height;
    auto image =
        std::make_unique<QorSys::QorImage>(QorSys::QorImage::kImageFormatRGBAlpha, columns, rows);
    image->SetSourceSizes(static_cast<uint32_t>(std::lround(width)),
                          static_cast<uint32_t>(std::lround(height)));
    // What the page does not reach (outside its crop box) is not painted.
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* row = image->GetRow(y);
      for (uint32_t x = 0; x < columns; ++x, row += 4) {
        row[0] = row[1] = row[2] = 255;
        row[3] = 0;
      }
    }

    // poppler renders the crop box, with its upper-left corner at pixel 0,
    // 0 when the page is not turned: the part of the box inside it is a
    // slice of that rendering.
    const poppler::rectf crop = page->page_rect(poppler::crop_box);
    const double cropLeft = std::min(crop.left(), crop.right());
    const double cropTop = std::max(crop.top(), crop.bottom());
    const double cropRight = std::max(crop.left(), crop.right());
    const double cropBottom = std::min(crop.top(), crop.bottom());
    const double x0 = std::max(left, cropLeft);
    const double x1 = std::min(left + width, cropRight);
    const double y0 = std::max(bottom, cropBottom);
    const double y1 = std::min(bottom + height, cropTop);
    if (!(x1 > x0) || !(y1 > y0)) return image;  // nothing of the page shows
    // The slice in pixels of the crop box's rendering, and where it goes in
    // the image.
    const long sliceX = std::lround((x0 - cropLeft) * xScale);
    const long sliceY = std::lround((cropTop - y1) * yScale);
    const long intoX = std::clamp(std::lround((x0 - left) * xScale), 0L, long{columns} - 1);
    const long intoY = std::clamp(std::lround((bottom + height - y1) * yScale), 0L, long{rows} - 1);
    const long sliceColumns =
        std::min(std::max(std::lround((x1 - x0) * xScale), 1L), long{columns} - intoX);
    const long sliceRows =
        std::min(std::max(std::lround((y1 - y0) * yScale), 1L), long{rows} - intoY);

    // poppler always paints its paper, so what the page paints shows as the
    // difference between the slice rendered on white paper and on black.
    const auto render = [&](uint32_t paper) {
      poppler::page_renderer renderer;
      SetUpRenderer(renderer, paper);
      return renderer.render_page(page, xScale * 72.0, yScale * 72.0, static_cast<int>(sliceX),
                                  static_cast<int>(sliceY), static_cast<int>(sliceColumns),
                                  static_cast<int>(sliceRows), UnturnRotation(page->orientation()));
    };
    const poppler::image onWhite = render(kWhitePaper);
    const poppler::image onBlack = render(kBlackPaper);
    for (const poppler::image* rendered : {&onWhite, &onBlack}) {
      if (!rendered->is_valid() || rendered->format() != poppler::image::format_argb32) {
        return nullptr;
      }
    }
    const auto outColumns = static_cast<uint32_t>(
        std::clamp(long{std::min(onWhite.width(), onBlack.width())}, 0L, sliceColumns));
    const auto outRows = static_cast<uint32_t>(
        std::clamp(long{std::min(onWhite.height(), onBlack.height())}, 0L, sliceRows));
    const auto whiteStride = static_cast<size_t>(onWhite.bytes_per_row());
    const auto blackStride = static_cast<size_t>(onBlack.bytes_per_row());
    for (uint32_t y = 0; y < outRows; ++y) {
      CoverRow(reinterpret_cast<const uint8_t*>(onWhite.const_data() + y * whiteStride),
               reinterpret_cast<const uint8_t*>(onBlack.const_data() + y * blackStride),
               image->GetRow(static_cast<uint32_t>(intoY) + y) + size_t(intoX) * 4, outColumns);
    }
    return image;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<QorSys::QorImage> GORenderPage(const std::filesystem::path& path,
                                               uint32_t pageIndex, uint32_t maxSide,
                                               GODocument* document) {
  SilencePoppler();
  maxSide = std::min(maxSide, GORenderLimits::kMaxSide);
  if (maxSide == 0 || !poppler::page_renderer::can_render()) return nullptr;
  try {
    const PopplerPage opened = OpenPopplerPage(path, pageIndex, document);
    poppler::page* page = opened.page.get();
    if (!page) return nullptr;

    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = std::abs(box.width());
    double height = std::abs(box.height());
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1e-3 || height < 1e-3) {
      return nullptr;
    }
    const poppler::page::orientation_enum orientation = page->orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) {
      std::swap(width, height);
    }
    // Pixels per point: the longer side fits maxSide, within the finest
    // resolution.
    const double scale =
        std::min(maxSide / std::max(width, height), GORenderLimits::kMaxResolution / 72.0);
    const uint32_t columns = Side(width, scale);
    const uint32_t rows = Side(height, scale);

    poppler::page_renderer renderer;
    SetUpRenderer(renderer);
    const poppler::image rendered = renderer.render_page(
        page, scale * 72.0, scale * 72.0, 0, 0, static_cast<int>(columns), static_cast<int>(rows));
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) return nullptr;
    const int renderedWidth = rendered.width();
    const int renderedHeight = rendered.height();
    if (renderedWidth <= 0 || renderedHeight <= 0) return nullptr;
    const auto outWidth = std::min(static_cast<uint32_t>(renderedWidth), columns);
    const auto outHeight = std::min(static_cast<uint32_t>(renderedHeight), rows);

    auto image = std::make_unique<QorSys::QorImage>(QorSys::QorImage::kImageFormatRGBAlpha,
                                                    outWidth, outHeight);
    image->SetSourceSizes(static_cast<uint32_t>(std::lround(width)),
                          static_cast<uint32_t>(std::lround(height)));
    const char* data = rendered.const_data();
    const auto stride = static_cast<size_t>(rendered.bytes_per_row());
    for (uint32_t y = 0; y < outHeight; ++y) {
      StraightenRow(reinterpret_cast<const uint8_t*>(data + y * stride), image->GetRow(y),
                    outWidth);
    }
    return image;
  } catch (const std::exception&) {
    return nullptr;
  }
}
