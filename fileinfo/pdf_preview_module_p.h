// The PDF preview of the PDF extractor comes from the PDF layer's preview
// generator, which renders pages with poppler. poppler and the libraries
// under it are a large share of what a process loads, and most extractions
// (every other format, and PDF files asked for no preview) never render a
// page. So the call to the generator is built as a module of its own,
// loaded the first time a PDF preview is asked for; the library itself
// does not link the renderer.
#pragma once

#include <cstdint>

class GODocument;

namespace QorSys {

class FileSpec;
class QorImage;
class StatusReporting;

namespace PdfPreviewModule {

// What the extractor gives the generator.
struct Request {
  const FileSpec* fileSpec = nullptr;
  int32_t preference = 0;  // QorPreviewGeneratorBase::PreviewExtractionPreference
  StatusReporting* status = nullptr;
  unsigned long maxPreviewSizes[3] = {0, 0, 0};
};

// What it gives back.
struct Result {
  QorImage* preview = nullptr;  // new, owned by the caller; may be null
  bool separated = false;       // the preview has one channel per ink
  int32_t previewType = 0;      // QorPreviewGeneratorBase::PreviewType
};

// The module's file and its one entry point, which makes the preview of
// page 0 of `document` (opened on the request's file). It may throw what
// the generator throws.
inline constexpr const char* kModuleName = "libfileinfo_pdfpreview.so";
inline constexpr const char* kEntryName = "TivaneFileInfoPdfPreview";
using Entry = void (*)(GODocument* document, const Request* request, Result* result);

// Loads the module on the first call and makes the preview. False, with an
// empty result, when the module cannot be loaded.
bool MakePreview(GODocument& document, const Request& request, Result& result);

// A page box rendered at a resolution: the module's second entry.
struct PageRequest {
  const FileSpec* fileSpec = nullptr;
  uint32_t page = 0;
  double box[4] = {0.0, 0.0, 0.0, 0.0};  // x0, y0, x1, y1: points, default user space
  double pixelsPerInch = 0.0;
  unsigned long maxSide = 0;
};
inline constexpr const char* kPageEntryName = "TivaneFileInfoPdfPageBox";
using PageEntry = void (*)(GODocument* document, const PageRequest* request, Result* result);

// Loads the module on the first call and renders the page box. False, with
// an empty result, when the module cannot be loaded.
bool RenderPageBox(GODocument& document, const PageRequest& request, Result& result);

}  // namespace PdfPreviewModule
}  // namespace QorSys
