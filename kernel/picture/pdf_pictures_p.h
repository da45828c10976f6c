// Pieces of the placed-PDF reader that its tests and fuzzer reach directly.
#pragma once

#include <pdfobjects/pdf_document.h>

#include <optional>
#include <string>

class PictureHeader;
namespace QorPDF {
class pdftyp;
}
namespace QorSys {
class drapix;
}

namespace QorPDF {

// Shows each error the PDF layers report while a page is read as a warning
// and remembers that one was seen. Constructing a reporter clears the flag,
// which is one value for the whole library: one page is read at a time.
class PreflightErrorReporter final : public GOErrorReporter {
 public:
  PreflightErrorReporter();
  ~PreflightErrorReporter() override;
  void ReportError(const std::string& text) override;
  static bool ErrorSeen();
};

// The page box a composite preview made from the file shows: 0 (the
// MediaBox) for files the system's versions below 8 wrote (a "Creator" of
// "Tivane" and a major version other than 1 in its eighth character), else
// the first present box from the ArtBox on.
int PdfPreviewBoxFor(const std::optional<std::string>& creator, const PictureHeader& header);

// The page's "Thumb" stream as a composite preview (bytes 0, red, green,
// blue a pixel): only 8 bits a component in DeviceRGB or in an Indexed space
// on DeviceRGB whose palette holds all its entries; null otherwise.
QorSys::drapix* PdfReadThumbnail(const GOPage& page);

// The private separation previews of the system's own PDF files (the page's
// "KVSInfo" "Separations") into the header; true when any was found.
bool PdfReadSeparatedPreviews(const GOPage& page, PictureHeader& header);

// The composite showing page box `kind` becomes one of the MediaBox's
// extent with the box's part at its place; a box of no height or width, or
// one outside the MediaBox, keeps the composite.
void PdfExtendPreviewToMediaBox(pdftyp& record, int kind);

}  // namespace QorPDF
