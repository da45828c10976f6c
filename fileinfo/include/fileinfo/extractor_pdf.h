// The PDF file-information extractor of fileinfolib.
#pragma once

#include <fileinfo/fileinfo_export.h>

namespace QorSys {

class FILEINFO_API QorFileInfoExtractorPDF {
 public:
  // Releases the PDF object layer state of the library. Called once at
  // kernel shutdown; calling it again is harmless.
  static void Finalize();
};

}  // namespace QorSys
