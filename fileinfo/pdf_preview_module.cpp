// The module that makes PDF previews for the PDF extractor (see
// pdf_preview_module_p.h): it alone links the PDF layer's renderer.
#include "fileinfo/pdf_preview_module_p.h"

#include <imagelib/image.h>
#include <pdfobjects/pdf_document.h>
#include <pdfrender/pdf_page_render.h>
#include <pdfrender/pdf_preview.h>

#include <memory>

// C linkage keeps the symbol unmangled, so it matches kEntryName exactly; renaming one side
// without the other breaks the lookup by name.
extern "C" __attribute__((visibility("default"))) void TivaneFileInfoPdfPreview(
    GODocument* document, const QorSys::PdfPreviewModule::Request* request,
    QorSys::PdfPreviewModule::Result* result) {
  using QorSys::QorImage;
  using QorSys::QorPreviewGeneratorBase;
  QorSys::QorPreviewGeneratorFromPDFFile generator(*request->fileSpec);
  // The preference crosses the module boundary as a plain int32_t, since the header only
  // forward-declares its types, and becomes the enum again here.
  generator.setPreviewExtractionPreference(
      static_cast<QorPreviewGeneratorBase::PreviewExtractionPreference>(request->preference));
  generator.SetStatusReporting(request->status);
  generator.SetMaxPreviewSizes(request->maxPreviewSizes[0], request->maxPreviewSizes[1],
                               request->maxPreviewSizes[2]);
  std::unique_ptr<QorImage> preview;
  // This must be settled before CreatePreview, because it decides which image format is asked for.
  result->separated = generator.HasSeparatedPreview(*document);
  if (result->separated) {
    preview = generator.CreatePreview(*document, QorImage::kImageFormatSeparations, 0);
  } else {
    preview = generator.CreatePreview(*document, QorImage::kImageFormatRGBAlpha, 0);
  }
  result->previewType = generator.GetPreviewType();
  // Ownership passes to the caller here. If CreatePreview throws, this line is not reached and
  // result->preview keeps its earlier value.
  result->preview = preview.release();
}

extern "C" __attribute__((visibility("default"))) void TivaneFileInfoPdfPageBox(
    GODocument* document, const QorSys::PdfPreviewModule::PageRequest* request,
    QorSys::PdfPreviewModule::Result* result) {
  QorSys::QorPreviewGeneratorFromPDFFile generator(*request->fileSpec);
  generator.SetMaxPreviewSizes(request->maxSide, 0, 0);
  const GORect box{request->box[0], request->box[1], request->box[2], request->box[3]};
  // Only preview and previewType are written; separated keeps the value the caller put in the
  // Result, false by default.
  result->preview =
      generator.RenderPageBox(*document, request->page, box, request->pixelsPerInch).release();
  result->previewType = generator.GetPreviewType();
}
