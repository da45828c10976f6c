// Rendering of PDF pages to small images, and the reading of a page's
// embedded thumbnail. Both give RGB and alpha images (QorImage format 2)
// whose sides fit a given size.
#pragma once

#include <pdfrender/pdfrender_export.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

class GODocument;
class GOPage;
struct GORect;

namespace QorSys {
class QorImage;
}

struct PDFRENDER_API GORenderLimits {
  // The largest side a rendered or scaled image gets, whatever is asked.
  static constexpr uint32_t kMaxSide = 4096;
  // The finest resolution a page is rendered at (dots per inch), so that a
  // tiny page box does not blow up glyph and pattern rasters.
  static constexpr double kMaxResolution = 2400.0;
  // Thumbnails with a larger side are not read.
  static constexpr int kMaxThumbnailSide = 4096;
};

// Page `pageIndex` of the PDF file at `path`, rendered on white paper so that
// its crop box (turned by the page's rotation) fits `maxSide` pixels; every
// pixel is opaque. The image's
// source sizes are the page's turned crop box in points. Null when the file
// or page cannot be read, is encrypted or the box is unusable.
//
// Both renderings keep a page's graphics-state nesting within the PDF
// layer's save depths (GOLimits::kMaxSaveDepth in the page's content,
// kMaxDrawnSaveDepth in each stream drawn inside it): a page that nests deeper
// is drawn as GOCapPageSaveNesting caps it, and the document gets the note
// of GOSaveDepthNote. `document` is the file as the PDF layer opened it,
// when the caller has it (else the file is opened for the check); a file
// the layer cannot open, or a page that draws more than it examines, is
// not rendered.
PDFRENDER_API std::unique_ptr<QorSys::QorImage> GORenderPage(const std::filesystem::path& path,
                                                             uint32_t pageIndex, uint32_t maxSide,
                                                             GODocument* document = nullptr);

// The part `box` of page `pageIndex` (points in the page's default user
// space, x0, y0, x1, y1 in any order) rendered at `pixelsPerInch`, not
// turned by the page's rotation: an image of round(box width x ppi / 72) x
// round(box height x ppi / 72) pixels (the resolution is lowered so that no
// side passes `maxSide`, nor the finest resolution) that cover the box
// exactly (each axis rendered at the resolution that fits its whole pixels
// to the box), whose source sizes are the box in points. Its alpha is the
// page's coverage, so that a placed page shows only what it paints: a pixel
// the page leaves blank is white of alpha 0, an edge of a shape partly
// covered has its colour and the coverage. (The coverage is measured by
// rendering on white and on black paper; an object blended with the paper,
// Multiply over it for one, counts as partly covering.) poppler draws only
// within the page's crop box: what the box holds outside it is not painted.
// Null when the file or page cannot be read, is encrypted or the box is
// unusable.
PDFRENDER_API std::unique_ptr<QorSys::QorImage> GORenderPageBox(
    const std::filesystem::path& path, uint32_t pageIndex, const GORect& box, double pixelsPerInch,
    uint32_t maxSide, GODocument* document = nullptr);

// The page's embedded thumbnail (/Thumb), scaled down to fit `maxSide`
// pixels when it is larger, as an opaque image. The source sizes are left
// to the caller. Null when the page has none or it cannot be decoded.
PDFRENDER_API std::unique_ptr<QorSys::QorImage> GOReadThumbnail(const GOPage& page,
                                                                uint32_t maxSide);
