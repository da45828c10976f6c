#include <fileinfo/extractor_pdf.h>

namespace QorSys {

void QorFileInfoExtractorPDF::Finalize() {
  // Pending: the PDF extractor and its PDF object layer state come with the
  // file information library; there is nothing to release yet.
}

}  // namespace QorSys
