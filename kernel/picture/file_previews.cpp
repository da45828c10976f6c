#include "kernel/picture/file_previews_p.h"

#include <fileinfo/extractor_pdf.h>

#include <imagelib/byte_source.h>
#include <imagelib/image.h>
#include <imagelib/preview.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace QorSys {

namespace {

// The largest side of a rendered page, in pixels.
constexpr unsigned long kFilePreviewMaxSide = 4096;

// The least alpha of a pixel that a preview shows as painted: a pixel
// covered less than half by what the picture paints (the soft edge of a
// shape) lets the art beneath it show.
constexpr uint32_t kPaintedAlpha = 128;

// An image of the image library (RGB, RGB and alpha, or grey) as a raster of
// bytes t, red, green, blue a pixel. An image with alpha paints only where
// it covers: a pixel of alpha below half is white with t = 255 (not
// painted, the art beneath shows), any other keeps its colour with t = 0.
// Without alpha every pixel is painted.
drapix* FilePreviewFromImage(const QorImage& image) {
  const QorImage::ImageFormat format = image.GetImageFormat();
  const uint32_t channels = image.GetChannelCount();
  const bool alpha = format == QorImage::kImageFormatRGBAlpha;
  if ((format != QorImage::kImageFormatRGB && !alpha &&
       format != QorImage::kImageFormatGrayscale) ||
      image.GetWidth() == 0 || image.GetHeight() == 0 || image.GetWidth() > kFilePreviewMaxSide ||
      image.GetHeight() > kFilePreviewMaxSide) {
    return nullptr;
  }
  drapix* raster = drapixall(static_cast<int>(image.GetHeight()), static_cast<int>(image.GetWidth()));
  if (!raster) return nullptr;
  uint8_t* out = raster->GetPixels();
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* in = image.GetRow(y);
    for (uint32_t x = 0; x < image.GetWidth(); ++x, in += channels, out += 4) {
      if (alpha && in[3] < kPaintedAlpha) {
        out[0] = out[1] = out[2] = out[3] = 255;
        continue;
      }
      out[0] = 0;
      for (int c = 0; c < 3; ++c) {
        out[c + 1] = format == QorImage::kImageFormatGrayscale ? in[0] : in[c];
      }
    }
  }
  return raster;
}

drapix* RenderPdfPageWithFileInfo(GODocument& document, const FileSpec& fileSpec, uint32_t page,
                                  const std::array<double, 4>& box, double pixelsPerInch) {
  const std::unique_ptr<QorImage> image =
      RenderPdfPageBox(document, fileSpec, page, box, pixelsPerInch, kFilePreviewMaxSide);
  return image ? FilePreviewFromImage(*image) : nullptr;
}

PdfPageRenderer gPdfPageRenderer = &RenderPdfPageWithFileInfo;

// The preview an EPS file's comments hold ("%%BeginPreview"), or that
// behind its DOS header.
drapix* EpsFilePreview(fil* file) {
  try {
    FileByteSource source(file->GetFileSpec().GetPath());
    if (!source.IsOpen()) return nullptr;
    QorPreviewGeneratorFromEPSFile generator;
    const std::unique_ptr<QorImage> image =
        generator.CreatePreview(source, QorImage::kImageFormatRGB);
    return image ? FilePreviewFromImage(*image) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

int ReadPreviewFromPictResource(fil* file, drapix** preview, double height, int resolution,
                                int position, const PdfPreviewPage* pdf) {
  if (!preview) return -1;
  *preview = nullptr;
  if (!file || position != 0 || !(height > 0.0)) return -1;
  if (!pdf) {
    *preview = EpsFilePreview(file);
  } else if (pdf->document && resolution > 0 && gPdfPageRenderer) {
    *preview = gPdfPageRenderer(*pdf->document, file->GetFileSpec(), pdf->page, pdf->box,
                                static_cast<double>(resolution));
  }
  return *preview ? 0 : -1;
}

PdfPageRenderer SetPdfPageRenderer(PdfPageRenderer renderer) {
  const PdfPageRenderer previous = gPdfPageRenderer;
  gPdfPageRenderer = renderer ? renderer : &RenderPdfPageWithFileInfo;
  return previous;
}

}  // namespace QorSys
