// The preview generator for PDF files: the page's embedded thumbnail, or the
// page rendered, by the generator's preference.
#pragma once

#include <pdfrender/pdfrender_export.h>

#include <imagelib/preview.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>

class GODocument;
struct GORect;

namespace QorSys {

class QorImage;

class PDFRENDER_API QorPreviewGeneratorFromPDFFile : public QorPreviewGeneratorBase {
 public:
  explicit QorPreviewGeneratorFromPDFFile(const FileSpec& fileSpec) : mFileSpec(fileSpec) {}

  // Whether the document's pages can be previewed one channel per ink. The
  // renderer makes composite previews only, so never.
  bool HasSeparatedPreview(GODocument& document) const;
  // The preview of page `page` of `document` (opened on this generator's
  // file) in image format 0 (RGB), 2 (RGB and alpha) or 4 (grey); null for
  // other formats or when neither a thumbnail nor a rendering was made. The
  // preview type says which of the two it is.
  std::unique_ptr<QorImage> CreatePreview(GODocument& document, int32_t imageFormat, uint32_t page);
  // The part `box` (points in the page's default user space) of page `page`
  // rendered unturned at `pixelsPerInch` (`GORenderPageBox`), with sides
  // within the generator's largest preview size; RGB and alpha. Null when
  // the page cannot be rendered (also for a file whose object numbers run
  // far past its size). The preview type says pixels when one was made.
  std::unique_ptr<QorImage> RenderPageBox(GODocument& document, uint32_t page, const GORect& box,
                                          double pixelsPerInch);

 private:
  FileSpec mFileSpec;
};

}  // namespace QorSys
