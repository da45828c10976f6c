// XML documents: a root element and an optional document type name, read from
// and written to UTF-8 text.
#pragma once

#include <xmllib/dtd.h>
#include <xmllib/element.h>
#include <xmllib/stream.h>
#include <xmllib/xmllib_export.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Xml {

// A text that is not a well-formed document. The message names the line,
// column and reason; GetOffset() is the byte offset of the fault.
class XMLLIB_API ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& message, size_t offset);
  ~ParseError() override;
  size_t GetOffset() const { return mOffset; }

 private:
  size_t mOffset;
};

// A document that cannot be written (for example an element or attribute
// name that is not a valid XML name).
class XMLLIB_API WriteError : public std::runtime_error {
 public:
  explicit WriteError(const std::string& message);
  ~WriteError() override;
};

class XMLLIB_API Document : public Object {
 public:
  // The deepest element nesting a read accepts.
  static constexpr int kMaxNestingDepth = 1000;

  Document();
  // Takes ownership of `root`. `docTypeName` names the document type written
  // in a DOCTYPE line; empty for none.
  explicit Document(std::unique_ptr<Element> root, std::string docTypeName = {});
  // Takes ownership of both; the DTD is written as the internal subset of a
  // DOCTYPE named after it, and `validate` checks the tree against it.
  Document(std::unique_ptr<Element> root, std::unique_ptr<Dtd> dtd);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() override;

  const Dtd* GetDtd() const { return mDtd.get(); }

  // True when the document has a DTD and its tree is valid against it
  // (libxml2's validation: every element used is declared, content models
  // and attribute declarations hold, the root is the DTD's name) and every
  // text is one the written document carries as it stands
  // (`TextsAreWritable`). The reasons of a failure go to `errors` when given,
  // one a line.
  bool validate(std::string* errors = nullptr) const;

  // Writes the text SaveToString() gives to the stream.
  void toStream(OutStream& stream) const override;

  // The root element (owned by the document), null for an empty document.
  Element* GetRoot() const { return mRoot.get(); }
  void SetRoot(std::unique_ptr<Element> root);
  std::unique_ptr<Element> ReleaseRoot();

  const std::string& GetDocTypeName() const { return mDocTypeName; }
  void SetDocTypeName(std::string name) { mDocTypeName = std::move(name); }

  // The document as UTF-8 text with an XML declaration, indented with tabs.
  // Throws WriteError when a name is not a valid XML name.
  std::string SaveToString() const;
  // Reads a document. Throws ParseError when the text is not well-formed, has
  // no root element or nests elements deeper than kMaxNestingDepth; the
  // message also goes to the XML layer's message handler.
  static std::unique_ptr<Document> LoadFromString(std::string_view text);

 private:
  std::unique_ptr<Element> mRoot;
  std::string mDocTypeName;
  std::unique_ptr<Dtd> mDtd;
};

// Reads one document and keeps either the document or the reason it could
// not be read.
class XMLLIB_API DocumentReader {
 public:
  DocumentReader();
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;
  ~DocumentReader();

  // True when `text` is a well-formed document; otherwise the error message
  // is kept and false returned.
  bool parse(std::string_view text);
  // The same with the whole rest of `stream`.
  bool parse(InStream& stream);
  // The document read by the last successful parse (ownership passes to the
  // caller); null when there is none or it was taken already.
  std::unique_ptr<Document> extractDocument();
  // The reason the last parse failed; empty after a success.
  const std::string& getErrorMessage() const { return mErrorMessage; }

 private:
  std::unique_ptr<Document> mDocument;
  std::string mErrorMessage;
};

}  // namespace Xml
