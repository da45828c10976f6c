// Documents the application draws reports on: pages of a fixed size in
// points (origin at the bottom left, y upwards) with text in the standard
// Helvetica faces, lines and filled rectangles. `OutputDocumentPDF` writes
// them as a PDF file.
#pragma once

#include <appcore/appcore_export.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>

#include <memory>
#include <string>
#include <string_view>

namespace TivaneCore {

class TIVANECORE_API OutputDocument {
 public:
  enum TextAlignment : int { kAlignLeft = 0, kAlignCentre = 1 };
  enum FontStyle : int { kStyleRegular = 0, kStyleBold = 2 };
  // Bits of GetColorCapabilities.
  static constexpr unsigned kProcessColours = 0x80;  // fill colours are drawn in CMYK

  virtual ~OutputDocument();

  // Starts the document with its first page (A4: 595.278 x 841.89 points).
  // False when the document cannot be started.
  virtual bool Initialize() = 0;
  // Writes the document to `file`. 0 on success, else a negative file-layer
  // code (see sysio/file_error.h); GetErrorText says why.
  virtual int Save(const QorSys::FileSpec& file) = 0;
  virtual std::string GetErrorText() const = 0;

  virtual void SetFontSize(double points) = 0;
  virtual void SetTextAlignment(int alignment) = 0;
  virtual void SetFontStyle(int style) = 0;
  // Draws UTF-8 text with its baseline at y, starting at x (left aligned) or
  // centred on x. Characters the standard fonts lack show as "?".
  virtual void DrawText(double x, double y, std::string_view utf8) = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  // Fills the rectangle with its lower left corner at (x, y).
  virtual void FillRectangle(double x, double y, double width, double height) = 0;
  // The fill colour as CMYK fractions (0..1, clamped).
  virtual void SetFillColorCMYK(double c, double m, double y, double k) = 0;
  virtual void NewPage() = 0;
  virtual unsigned GetColorCapabilities() const = 0;
  virtual int GetPageCount() const = 0;
};

// A document written through qpdf. Pages are kept as content text until Save.
class TIVANECORE_API OutputDocumentPDF : public OutputDocument {
 public:
  OutputDocumentPDF();
  ~OutputDocumentPDF() override;
  OutputDocumentPDF(const OutputDocumentPDF&) = delete;
  OutputDocumentPDF& operator=(const OutputDocumentPDF&) = delete;

  bool Initialize() override;
  // The file appears whole or not at all: the PDF is written beside it under
  // a temporary name and renamed over it.
  int Save(const QorSys::FileSpec& file) override;
  std::string GetErrorText() const override;

  void SetFontSize(double points) override;
  void SetTextAlignment(int alignment) override;
  void SetFontStyle(int style) override;
  void DrawText(double x, double y, std::string_view utf8) override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void FillRectangle(double x, double y, double width, double height) override;
  void SetFillColorCMYK(double c, double m, double y, double k) override;
  void NewPage() override;
  unsigned GetColorCapabilities() const override;
  int GetPageCount() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

// The width in points of UTF-8 text in Helvetica (bold with `bold`) at
// `size`, as the document draws it.
TIVANECORE_API double HelveticaTextWidth(std::string_view utf8, double size, bool bold);

// The PDF date text of a date and time: "D:YYYYMMDDHHmmSS" followed by "Z"
// for universal time or the local offset ("+01'00'"); the zero date-time
// (or any invalid one) gives "D:00000000000000".
TIVANECORE_API std::string CreatePDFStringFromDateTime(const QorSys::DateTime& when);

}  // namespace TivaneCore
