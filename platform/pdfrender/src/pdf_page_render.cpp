#include <pdfrender/pdf_page_render.h>

#include <imagelib/image.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <string>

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

}  // namespace

std::unique_ptr<QorSys::QorImage> GORenderPage(const std::filesystem::path& path,
                                               uint32_t pageIndex, uint32_t maxSide) {
  SilencePoppler();
  maxSide = std::min(maxSide, GORenderLimits::kMaxSide);
  if (maxSide == 0 || !poppler::page_renderer::can_render()) return nullptr;
  try {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
    if (!document || document->is_locked()) return nullptr;
    if (pageIndex >= static_cast<uint32_t>(std::max(document->pages(), 0))) return nullptr;
    std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(pageIndex)));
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
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // poppler's page renderer paints an opaque paper whatever alpha it is
    // given: white paper, as the page would be printed.
    renderer.set_paper_color(0xFFFFFFFF);
    const poppler::image rendered =
        renderer.render_page(page.get(), scale * 72.0, scale * 72.0, 0, 0,
                             static_cast<int>(columns), static_cast<int>(rows));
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
      const auto* in = reinterpret_cast<const uint8_t*>(data + y * stride);
      uint8_t* out = image->GetRow(y);
      for (uint32_t x = 0; x < outWidth; ++x, in += 4, out += 4) {
        // Premultiplied 0xAARRGGBB words in native (little-endian) order.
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
    return image;
  } catch (const std::exception&) {
    return nullptr;
  }
}
