// XML documents embedded in the text of placed PostScript files: the lines
// are collected, then parsed into documents found by their root's name.
#pragma once

#include <xmllib/document.h>
#include <xmllib/stream.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The collected text with a read position.
class BufferedXmlInStream : public Xml::InStream {
 public:
  BufferedXmlInStream() { mText.reserve(10000); }
  // The next character into `c`; false at the end of the text.
  virtual bool GetChar(char& c);
  virtual size_t GetPosition() const { return mPosition; }
  virtual void SetPosition(size_t position) { mPosition = std::min(position, mText.size()); }
  virtual bool AtEnd() const { return mPosition >= mText.size(); }
  ~BufferedXmlInStream() override;

  size_t read(char* buffer, size_t count) override;
  // Moves the position past the next occurrence of `marker`; false (position
  // unchanged) when there is none.
  bool skip(std::string_view marker);
  void Append(std::string_view text) { mText.append(text); }
  void Clear() {
    mText.clear();
    mPosition = 0;
  }
  std::string_view GetText() const { return mText; }

 private:
  std::string mText;
  size_t mPosition = 0;
};

class XmlIn {
 public:
  XmlIn() = default;
  XmlIn(const XmlIn&) = delete;
  XmlIn& operator=(const XmlIn&) = delete;
  virtual ~XmlIn();

  // Appends the text and a line feed.
  void AppendLine(std::string_view text);
  // Parses every document of the collected text (each from one "<?xml" up to
  // the next or the end), keeps those that parse, then empties the text.
  void ReadDocuments();
  // The first document parsed whose root element has exactly this name, or
  // null. The document stays owned here.
  Xml::Document* FindDocument(std::string_view name) const;
  const std::string& GetErrorMessage() const { return mErrorMessage; }
  size_t GetDocumentCount() const { return mDocuments.size(); }

  bool GetFlag() const { return mFlag; }
  void SetFlag() { mFlag = true; }
  void ClearFlag() { mFlag = false; }

 private:
  std::vector<std::unique_ptr<Xml::Document>> mDocuments;
  std::string mErrorMessage;
  bool mFlag = false;
  BufferedXmlInStream mStream;
};
