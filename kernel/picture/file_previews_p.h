// The previews a picture file carries or gives itself, read when it is
// placed: on this system there are no resource forks, so the "PICT
// resource" a picture reader asks for is the file's own preview. An EPS
// file gives the preview its comments hold (the image layer's EPS preview
// generator); a PDF page is rendered by the file-information library's PDF
// preview module (kernellib never links the renderer itself).
#pragma once

#include <array>
#include <cstdint>

class GODocument;
namespace QorSys {
class drapix;
class fil;
class FileSpec;
}  // namespace QorSys

namespace QorSys {

// What a PDF page's preview shows: the page of the open document and the
// box (x0, y0, x1, y1 in points of the page's default user space).
struct PdfPreviewPage {
  GODocument* document = nullptr;
  uint32_t page = 0;
  std::array<double, 4> box = {0.0, 0.0, 0.0, 0.0};
};

// The composite preview of the open `file` for separation position
// `position`: a new raster (bytes t, red, green, blue a pixel) into
// `*preview`, which is set to null first. Only position 0 has one. For a
// PDF page (`pdf` given) it is the page's box rendered unturned at
// `resolution` pixels per inch (lowered so that no side passes 4096
// pixels), in which what the page leaves blank has t = 255 (not painted:
// a placed page does not hide the art beneath its blank parts) and what it
// paints t = 0; otherwise the EPS preview of the file's comments, every
// pixel painted. `height` is
// the picture's height in inches: a picture of no height has no preview.
// 0 when a preview was made, -1 otherwise.
int ReadPreviewFromPictResource(fil* file, drapix** preview, double height, int resolution,
                                int position, const PdfPreviewPage* pdf = nullptr);

// What renders a PDF page box (see RenderPdfPageBox of the file-information
// library): a new raster, or null. Replaceable, so that a host without the
// renderer (or one that keeps to the pages' thumbnails) can go without it;
// answers the renderer it replaced. A null renderer restores the default.
using PdfPageRenderer = drapix* (*)(GODocument& document, const FileSpec& fileSpec, uint32_t page,
                                    const std::array<double, 4>& box, double pixelsPerInch);
PdfPageRenderer SetPdfPageRenderer(PdfPageRenderer renderer);

// How the PDF page renderer shows a CMYK ink (percent) at each tint 0 to
// 255: red, green and blue a tint, rendered from a page of 256 stripes of
// the ink in DeviceCMYK (as a renderer shows a separation whose tint
// runs linearly to these CMYK values). False when the page cannot be
// made or rendered.
bool RenderCmykRamp(const std::array<int, 4>& percent,
                    std::array<std::array<uint8_t, 3>, 256>& ramp);

}  // namespace QorSys
