// The 200-page PDF of the PDF benchmarks: text in four fonts (two
// embedded), each page with its boxes, written with qpdf.
#pragma once

#include <pdfobjects/pdf_document.h>  // before the qpdf headers

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>

namespace PdfBench {

// Writes the file to `out` and answers `out`.
inline std::string WriteTwoHundredPages(const std::string& out) {
  using Handle = QPDFObjectHandle;
  QPDF q;
  q.emptyPDF();
  // One stream of filler bytes serves as the font program of both embedded fonts; their
  // descriptors refer to the same object.
  Handle program = Handle::newStream(&q, std::string(2048, 'x'));
  Handle fonts = Handle::parse(&q,
                               "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                               "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>");
  for (const char* name : {"/F3", "/F4"}) {
    // name + 1 skips the slash, so "/F3" gives the base font ABCDEF+FontF3.
    Handle font = Handle::parse(
        &q, std::string("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Font") + (name + 1) +
                " >>");
    Handle descriptor = Handle::parse(&q, "<< /Type /FontDescriptor >>");
    descriptor.replaceKey("/FontFile2", program);
    font.replaceKey("/FontDescriptor", descriptor);
    fonts.replaceKey(name, q.makeIndirectObject(font));
  }
  // Made indirect once all four fonts are in, so every page refers to one shared font dictionary.
  fonts = q.makeIndirectObject(fonts);
  std::string text = "BT 12 TL 72 720 Td ";
  for (int line = 0; line < 40; ++line) {
    // Fonts rotate F1 to F4, ten lines each. T* moves down by the leading of 12, so the last line
    // sits at 720 - 39 * 12 = 252, still on the page.
    text += "/F" + std::to_string(1 + line % 4) + " 10 Tf (A line of text on the page) Tj T* ";
  }
  text += "ET";
  for (int i = 0; i < 200; ++i) {
    Handle page = q.makeIndirectObject(
        Handle::parse(&q,
                      "<< /Type /Page /MediaBox [0 0 612 792] /CropBox [0 0 612 792] "
                      "/TrimBox [18 18 594 774] /BleedBox [9 9 603 783] >>"));
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    // A new stream for each page: the text is equal, but the file holds 200 separate content
    // streams.
    page.replaceKey("/Contents", Handle::newStream(&q, text));
    // False appends the page at the end.
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter writer(q, out.c_str());
  writer.write();
  return out;
}

}  // namespace PdfBench
