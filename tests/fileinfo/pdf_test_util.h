// Builds small PDF files with libqpdf for the PDF extractor's tests, so that
// every dictionary a test relies on is written out in the test itself.
#pragma once

#include "tests/fileinfo/fileinfo_test_util.h"

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>

#include <pdfobjects/pdf_document.h>  // before the qpdf headers

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>

namespace PdfTest {

using Handle = QPDFObjectHandle;

class Builder {
 public:
  Builder() { mQpdf.emptyPDF(); }

  QPDF& Qpdf() { return mQpdf; }
  // An object from PDF syntax; "n 0 R" refers to objects made before.
  Handle Parse(const std::string& text) { return Handle::parse(&mQpdf, text); }
  Handle Indirect(const std::string& text) { return mQpdf.makeIndirectObject(Parse(text)); }
  Handle Stream(const std::string& data, const std::string& dict = "<< >>") {
    Handle stream = Handle::newStream(&mQpdf, data);
    Handle d = Parse(dict);
    for (const auto& key : d.getKeys()) stream.getDict().replaceKey(key, d.getKey(key));
    return stream;
  }
  // Appends a page with `dict` (its keys), `content` and `resources`.
  Handle AddPage(const std::string& dict, const std::string& content = "",
                 const std::string& resources = "<< >>") {
    Handle page = mQpdf.makeIndirectObject(Parse(dict));
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/Contents", Stream(content));
    if (!page.hasKey("/Resources")) page.replaceKey("/Resources", Parse(resources));
    QPDFPageDocumentHelper(mQpdf).addPage(QPDFPageObjectHelper(page), false);
    return page;
  }
  Handle Catalog() { return mQpdf.getRoot(); }
  void SetInfo(const std::string& dict) {
    mQpdf.getTrailer().replaceKey("/Info", mQpdf.makeIndirectObject(Parse(dict)));
  }

  // Writes the document into a scratch file (uncompressed streams).
  std::unique_ptr<FileInfoTest::ScratchFile> Write() {
    QPDFWriter writer(mQpdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setStreamDataMode(qpdf_s_uncompress);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    return std::make_unique<FileInfoTest::ScratchFile>(bytes, "test.pdf");
  }

 private:
  QPDF mQpdf;
};

// Runs the extractor on the file.
inline std::unique_ptr<QorSys::QorFileInfo> Extract(const FileInfoTest::ScratchFile& file,
                                                    unsigned long flags) {
  QorSys::QorFileInfoExtractorPDF extractor(file.Location(), nullptr);
  return std::unique_ptr<QorSys::QorFileInfo>(extractor.ExtractFileInfo(flags));
}

inline std::vector<std::string> Names(const std::vector<QorSys::QorFileInfoSeparation>& list) {
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(FileInfoTest::Utf8(s.mWideName));
  return names;
}

}  // namespace PdfTest
