// The PDF file-information extractor of fileinfolib.
#pragma once

#include <fileinfo/extractor.h>
#include <fileinfo/fileinfo_export.h>

#include <cstdint>

namespace QorSys {

// Pending: the PDF extraction comes with the PDF object layer; until then the
// extractor reads nothing and returns null.
class FILEINFO_API QorFileInfoExtractorPDF : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorPDF(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractorPDF(const QorFileInfoExtractorPDF&) = default;
  QorFileInfoExtractorPDF& operator=(const QorFileInfoExtractorPDF&) = default;
  ~QorFileInfoExtractorPDF() override;

  // Page `page` alone.
  QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page) override;
  // The whole file.
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

  // Releases the PDF object layer state of the library. Called once at
  // kernel shutdown; calling it again is harmless.
  static void Finalize();

 private:
  virtual QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long firstPage,
                                       int32_t endPage);
};

}  // namespace QorSys
