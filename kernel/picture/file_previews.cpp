#include "kernel/picture/file_previews_p.h"

#include <fileinfo/extractor_pdf.h>

#include <imagelib/byte_source.h>
#include <imagelib/image.h>
#include <imagelib/preview.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <pdfobjects/pdf_document.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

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

bool RenderCmykRamp(const std::array<int, 4>& percent,
                    std::array<std::array<uint8_t, 3>, 256>& ramp) {
  if (!gPdfPageRenderer) return false;
  // 256 stripes of 1 x 4 points, tint i in stripe i.
  std::string content;
  char stripe[128];
  for (int i = 0; i < 256; ++i) {
    double values[4];
    for (int c = 0; c < 4; ++c) values[c] = std::clamp(percent[c], 0, 100) / 100.0 * i / 255.0;
    std::snprintf(stripe, sizeof stripe, "%.5f %.5f %.5f %.5f k %d 0 1 4 re f\n", values[0],
                  values[1], values[2], values[3], i);
    content += stripe;
  }
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 4] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    offsets += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n" + offsets +
         "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  // The PDF library opens its documents by path: a named temporary file of
  // the file layer, removed once the page is rendered.
  fil file;
  if (filsavtem(&file, nullptr, nullptr, kFileTypeTemporary, "tivane-ramp.pdf") != 0) return false;
  const std::filesystem::path path(file.GetPathAsUtf8());
  bool written = filwri(&file, pdf.data(), static_cast<long>(pdf.size())) == 0;
  written = file.Close() == 0 && written;
  std::error_code error;
  drapix* rendered = nullptr;
  if (written) {
    try {
      GODocument document(path);
      rendered = gPdfPageRenderer(document, FileSpec(path), 0, {0.0, 0.0, 256.0, 4.0}, 72.0);
    } catch (const std::exception&) {
      rendered = nullptr;
    }
  }
  std::filesystem::remove(path, error);
  if (!rendered) return false;
  const bool fits = rendered->GetBytesPerPixel() == 4 && rendered->GetWidth() == 256 &&
                    rendered->GetHeight() == 4;
  if (fits) {
    const uint8_t* row = rendered->GetPixels() + size_t{2} * 256 * 4;
    for (size_t i = 0; i < 256; ++i) ramp[i] = {row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]};
  }
  drapixdea(rendered);
  return fits;
}

PdfPageRenderer SetPdfPageRenderer(PdfPageRenderer renderer) {
  const PdfPageRenderer previous = gPdfPageRenderer;
  gPdfPageRenderer = renderer ? renderer : &RenderPdfPageWithFileInfo;
  return previous;
}

}  // namespace QorSys
