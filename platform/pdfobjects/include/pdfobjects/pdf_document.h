// The PDF document layer: documents, pages, page boxes and the error
// reporter, over qpdf. Dictionaries, arrays, names, numbers, strings and
// streams are qpdf object handles (`GAObject`).
#pragma once

#include <pdfobjects/pdfobjects_export.h>

// qpdf 11's JSON header does not compile with clang 14 and libstdc++ in
// C++20 mode (a constexpr vector destructor of an incomplete type). The layer
// never uses qpdf's JSON, so under clang a declaration stands in for it;
// include this header before any other qpdf header.
#if defined(__clang__) && !defined(JSON_HH)
#define JSON_HH
class JSON;
#endif
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QPDF;

// An object of the document: dictionary, array, name, number, string, stream.
using GAObject = QPDFObjectHandle;

// A document the layer cannot open or read.
class PDFOBJECTS_API GException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  std::string GetDescription() const { return what(); }
};

// Receives the errors the layer meets (damaged files, broken content).
class PDFOBJECTS_API GOErrorReporter {
 public:
  virtual ~GOErrorReporter();
  // `text` is UTF-8.
  virtual void ReportError(const std::string& text) = 0;

  // Installs `reporter` (not owned; null for none) and returns the one
  // installed before.
  static GOErrorReporter* SetInstance(GOErrorReporter* reporter);
  static GOErrorReporter* GetInstance();
  // Hands `text` to the installed reporter, if any.
  static void Report(const std::string& text);
};

// Installs a reporter for the life of the scope and restores the one that
// was installed before.
class PDFOBJECTS_API GOErrorReporterScope {
 public:
  explicit GOErrorReporterScope(GOErrorReporter* reporter)
      : mPrevious(GOErrorReporter::SetInstance(reporter)) {}
  ~GOErrorReporterScope() { GOErrorReporter::SetInstance(mPrevious); }
  GOErrorReporterScope(const GOErrorReporterScope&) = delete;
  GOErrorReporterScope& operator=(const GOErrorReporterScope&) = delete;

 private:
  GOErrorReporter* mPrevious;
};

// A rectangle in points, normalised so that x0 <= x1 and y0 <= y1.
struct PDFOBJECTS_API GORect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double Width() const { return x1 - x0; }
  double Height() const { return y1 - y0; }
};

// Page-box kinds as the layer numbers them.
enum GOPageBoxKind : int {
  kGOMediaBox = 1,
  kGOCropBox = 2,
  kGOArtBox = 3,
  kGOTrimBox = 4,
  kGOBleedBox = 5,
};

// Limits that keep damaged or hostile input bounded.
struct PDFOBJECTS_API GOLimits {
  static constexpr size_t kMaxStreamBytes = size_t{64} << 20;  // decoded stream data
  static constexpr int kMaxObjectDepth = 16;                   // nested spaces, functions
  // Graphics states a page's content keeps saved at once (q without its Q),
  // and those each stream drawn inside it (form, tiling pattern, soft-mask
  // group, Type 3 glyph, annotation appearance) adds, which a renderer may
  // stack a hundred deep. Readers keep the pairs within them and drop the
  // deeper ones with the Q that closes each, as a saved state costs memory
  // in every reader (the renderer's is several kilobytes). Real files stay
  // far below them.
  static constexpr int kMaxSaveDepth = 512;
  static constexpr int kMaxDrawnSaveDepth = 64;
};

class GODocument;

class PDFOBJECTS_API GOPage {
 public:
  GOPage(GODocument& document, GAObject dict, uint32_t index);

  uint32_t GetPageIndex() const { return mIndex; }
  GAObject GetDict() const { return mDict; }
  // The page's resources, inherited from the page tree when not its own.
  GAObject GetResources() const;
  // True when the page dictionary (or, for the media and crop boxes, the page
  // tree above it) holds that box as four numbers.
  bool HasPageBox(int kind) const;
  // The box in points, without fallback to another box.
  std::optional<GORect> GetPageBox(int kind) const;
  // 0, 90, 180 or 270.
  int GetRotation() const;
  GODocument& GetDocument() const { return *mDocument; }

 private:
  GAObject Inherited(const std::string& key) const;

  GODocument* mDocument;
  GAObject mDict;
  uint32_t mIndex;
};

class PDFOBJECTS_API GODocument {
 public:
  // Opens the document; GException when it cannot be read as PDF.
  explicit GODocument(const std::filesystem::path& path);
  ~GODocument();
  GODocument(const GODocument&) = delete;
  GODocument& operator=(const GODocument&) = delete;

  uint32_t GetPageCount() const { return static_cast<uint32_t>(mPages.size()); }
  // Page `index`, or none past the end.
  std::optional<GOPage> GetPage(uint32_t index);
  GAObject GetCatalog() const;
  // The document information dictionary, or a null object.
  GAObject GetInfoDict() const;
  // The catalog's optional-content properties (/OCProperties), or a null
  // object when the document has none.
  GAObject GetOCProperties() const;
  // A text of the information dictionary as UTF-8; none when absent or not
  // a string.
  std::optional<std::string> GetInfoString(const std::string& key) const;
  // Passes the warnings qpdf collected since the last call to the installed
  // error reporter; returns how many there were.
  size_t FlushWarnings();
  // Keeps the warnings collected since the last call apart from the errors,
  // as recoveries of the file (a rebuilt cross-reference table, a repaired
  // page tree), and returns how many there were. The opening does this
  // itself; a reader calls it before it walks the pages, so that only what
  // a page's own content gives is reported as an error.
  size_t SetWarningsAside();
  // The first recoveries set aside, in order.
  const std::vector<std::string>& GetRecoveries() const { return mRecoveries; }
  // Notes on page content that a reader kept within the layer's limits
  // (graphics states nested too deeply): each text once, the first 64 in
  // order. They are no errors: the rest of the content was read.
  void AddContentNote(const std::string& text);
  const std::vector<std::string>& GetContentNotes() const { return mContentNotes; }
  QPDF& GetQPDF() { return *mQpdf; }

 private:
  // The file's bytes when it is parsed from memory; qpdf reads them until it
  // is destroyed, so they are declared (and outlive it) first.
  std::string mFileBytes;
  std::unique_ptr<QPDF> mQpdf;
  std::vector<GAObject> mPages;
  std::vector<std::string> mRecoveries;
  std::vector<std::string> mContentNotes;
};

// The default optional-content configuration (the /D dictionary of the
// optional-content properties).
class PDFOBJECTS_API GOOCConfigDict {
 public:
  // `properties` is what GODocument::GetOCProperties answers.
  explicit GOOCConfigDict(GAObject properties);
  // Whether the group (an OCG dictionary, compared as the same object) is
  // shown by default: with /BaseState /OFF only the groups of /ON are, else
  // every group but those of /OFF is.
  bool GetDefaultVisibility(GAObject group) const;

 private:
  GAObject mConfig;
};

// Reads the decoded data of a stream. `sink` receives the bytes in pieces and
// returns false to stop early. The result is false when the data could not be
// decoded completely or exceeded `limit` bytes (the sink has then seen what
// came before); a sink that stopped early does not count as failure.
PDFOBJECTS_API bool GAReadStream(GAObject stream,
                                 const std::function<bool(const uint8_t*, size_t)>& sink,
                                 size_t limit = GOLimits::kMaxStreamBytes);
// The whole decoded data, or none on failure or past `limit`.
PDFOBJECTS_API std::optional<std::string> GAGetStreamData(GAObject stream,
                                                          size_t limit = GOLimits::kMaxStreamBytes);

// Small access helpers that never throw: the value, or `fallback` when the
// object is missing or of another type.
PDFOBJECTS_API double GANumber(GAObject object, double fallback = 0.0);
// The number cut to a whole number, or `fallback` also when the value lies
// outside what an int holds (a damaged size or count).
PDFOBJECTS_API int GAInteger(GAObject object, int fallback = 0);
PDFOBJECTS_API bool GAIsNumber(GAObject object);
// The name without its slash; empty when not a name.
PDFOBJECTS_API std::string GAName(GAObject object);
// The string's bytes; empty when not a string.
PDFOBJECTS_API std::string GAString(GAObject object);
// A text string as UTF-8 (UTF-16 with byte-order mark or PDFDocEncoding).
PDFOBJECTS_API std::string GATextString(GAObject object);
// The dictionary entry, or a null object (also when `dict` is a stream: its
// dictionary is asked).
PDFOBJECTS_API GAObject GAGet(GAObject dict, const std::string& key);
PDFOBJECTS_API bool GAHas(GAObject dict, const std::string& key);
PDFOBJECTS_API int GAArraySize(GAObject array);
PDFOBJECTS_API GAObject GAItem(GAObject array, int index);

// Whether a file exists.
class PDFOBJECTS_API GFileSystemBase {
 public:
  static bool TryFileExists(const std::filesystem::path& path);
};

// PDF dates ("D:YYYYMMDDHHmmSSOHH'mm'").
class PDFOBJECTS_API GDateTime {
 public:
  // False when the text is not a PDF date.
  bool SetFromPDFDateTime(const std::string& text);
  // Seconds since 1970 in UTC.
  int64_t GetSeconds() const { return mSeconds; }
  bool operator==(const GDateTime&) const = default;

 private:
  int64_t mSeconds = 0;
};
