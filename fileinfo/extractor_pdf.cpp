#include <fileinfo/extractor_pdf.h>

namespace QorSys {

QorFileInfoExtractorPDF::QorFileInfoExtractorPDF(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

QorFileInfoExtractorPDF::~QorFileInfoExtractorPDF() = default;

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long flags, unsigned long page) {
  return ExtractFileInfo(flags, page, static_cast<int32_t>(page + 1));
}

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long flags) {
  return ExtractFileInfo(flags, 0, -1);
}

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long /*flags*/,
                                                      unsigned long /*firstPage*/,
                                                      int32_t /*endPage*/) {
  // Pending: pages, boxes, layers, metadata, fonts, separations, station
  // numbers and trim and bleed of PDF files come with the PDF object layer.
  return nullptr;
}

void QorFileInfoExtractorPDF::Finalize() {
  // Pending: the PDF object layer keeps no state yet; there is nothing to
  // release.
}

}  // namespace QorSys
