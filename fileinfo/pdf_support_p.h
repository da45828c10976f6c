// Helpers of the PDF extractor: the library's error reporter, name decoding
// and the colour conversions the separations need.
#pragma once

#include <fileinfo/file_info.h>
#include <pdfobjects/pdf_document.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <string>

namespace QorSys {

// The one error reporter of the library. An extraction installs it for its
// own duration (GOErrorReporterScope) and restores what was installed
// before; errors set the error-seen flag, which each extraction clears at its
// start. The text of an error is not kept.
class QorFileInfo_TorvaskErrorReporter : public GOErrorReporter {
 public:
  void ReportError(const std::string& text) override;
  static QorFileInfo_TorvaskErrorReporter& Library();

  static bool msErrorSeen;
};

namespace PdfSupport {

// A name's bytes as UTF-16: UTF-8 when they are valid UTF-8, else the
// platform code page. At most `maxChars` characters (0: no limit).
Uni16String DecodeName(const std::string& bytes, size_t maxChars = 0);
// Percentages of CMYK to display RGB bytes.
void cmykrgb(const QorFileInfoSeparation& cmyk, uint8_t& red, uint8_t& green, uint8_t& blue);
// Lab bytes (L scaled to 0..255, a and b as signed values) to RGB bytes.
void LABtoRGB(int lightness, int a, int b, uint8_t& red, uint8_t& green, uint8_t& blue);
// The ink book's CMYK percentages for a known ink; false for an unknown one.
bool GetInkInfo(const std::string& platformName, uint8_t cmyk[4]);
// CMYK of a separation whose RGB is set: the ink book's values, or else the
// RGB converted.
void SetCMYKFromInkBook(QorFileInfoSeparation& separation);
// A separation of one of the process inks with its own channel at 100.
QorFileInfoSeparation ProcessSeparation(int which);  // 0 cyan .. 3 black

}  // namespace PdfSupport
}  // namespace QorSys
