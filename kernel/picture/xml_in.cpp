/*
 * Gathers text line by line, cuts it at each XML declaration and parses the pieces into separate
 * documents that are looked up by root name. AppendLine fills the stream; ReadDocuments scans it
 * with the stream's read position and then empties it, so a document must be complete before that
 * call. Parsed documents accumulate over calls, while the error message is reset by each.
 */
#include "kernel/picture/xml_in_p.h"

#include <xmllib/document.h>
#include <xmllib/element.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kXmlInDeclaration = "<?xml";

}  // namespace

BufferedXmlInStream::~BufferedXmlInStream() = default;

bool BufferedXmlInStream::GetChar(char& c) {
  if (mPosition >= mText.size()) return false;
  c = mText[mPosition++];
  return true;
}

size_t BufferedXmlInStream::read(char* buffer, size_t count) {
  // The position never exceeds the text size, so this unsigned subtraction cannot wrap.
  const size_t n = std::min(count, mText.size() - mPosition);
  if (n > 0) std::memcpy(buffer, mText.data() + mPosition, n);
  mPosition += n;
  return n;
}

bool BufferedXmlInStream::skip(std::string_view marker) {
  const size_t at = mText.find(marker, mPosition);
  if (at == std::string::npos) return false;
  mPosition = at + marker.size();
  return true;
}

XmlIn::~XmlIn() = default;

void XmlIn::AppendLine(std::string_view text) {
  mStream.Append(text);
  mStream.Append("\n");
}

void XmlIn::ReadDocuments() {
  mErrorMessage.clear();
  // The layer's reader takes one document with one root: each document is
  // the text from its declaration up to the next declaration or the end.
  while (mStream.skip(kXmlInDeclaration)) {
    // skip stops after the declaration's opening, so its length is taken off to include it.
    const size_t start = mStream.GetPosition() - kXmlInDeclaration.size();
    const std::string_view text = mStream.GetText();
    size_t next = text.find(kXmlInDeclaration, start + kXmlInDeclaration.size());
    if (next == std::string_view::npos) next = text.size();
    Xml::DocumentReader reader;
    if (reader.parse(text.substr(start, next - start))) {
      if (auto document = reader.extractDocument()) mDocuments.push_back(std::move(document));
    } else {
      // A failed piece does not stop the loop; the last failure's message remains.
      mErrorMessage = reader.getErrorMessage();
    }
    mStream.SetPosition(next);
  }
  mStream.Clear();
}

Xml::Document* XmlIn::FindDocument(std::string_view name) const {
  for (const auto& document : mDocuments) {
    const Xml::Element* root = document->GetRoot();
    if (root != nullptr && root->GetName() == name) return document.get();
  }
  return nullptr;
}
