/*
 * Opens PDF files through qpdf and gives the rest of the program forgiving access to their
 * objects, pages, text and stream data. A document parses the file once, keeps the page list, and
 * moves the warnings from opening onto its own list, so that a later flush reports just what came
 * up since. Pages point back to their document and look up boxes, resources and rotation in the
 * page tree. The access helpers turn a missing or wrongly typed object into a null, empty or
 * fallback value, which lets lookups be chained without checks. Failures that don't throw go to
 * one process-wide reporter.
 */
#include <pdfobjects/pdf_document.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace {

// The static lives inside the function, so it exists before its first use, whatever the order in
// which other globals are set up. It is a plain pointer and never deletes the reporter.
GOErrorReporter*& InstalledReporter() {
  static GOErrorReporter* reporter = nullptr;
  return reporter;
}

// Hands decoded bytes to a sink and refuses data past a limit.
class SinkPipeline : public Pipeline {
 public:
  // The sink is held by reference, so the function passed in must outlive the pipeline.
  SinkPipeline(const std::function<bool(const uint8_t*, size_t)>& sink, size_t limit)
      : Pipeline("sink", nullptr), mSink(sink), mLimit(limit) {}

  // Stops the decoder with an exception once the sink has enough or the
  // limit is passed, so that neither time nor memory runs on.
  void write(unsigned char const* data, size_t length) override {
    if (mStopped || mOverLimit) throw std::runtime_error("stream reading stopped");
    // The test subtracts rather than adds, so a huge length can't overflow; mTotal never exceeds
    // mLimit, so the difference can't wrap. With a limit of 10 and 8 bytes taken, a block of 5
    // passes on 2 bytes, sets the total to 10 and throws.
    if (length > mLimit - mTotal) {
      const size_t fits = mLimit - mTotal;
      mTotal = mLimit;
      mOverLimit = true;
      // The sink may be satisfied by this last piece. Then both flags are set, and GAReadStream
      // treats the read as stopped, not as failed.
      if (fits > 0) mStopped = !mSink(data, fits);
      throw std::runtime_error("stream data past the limit");
    }
    mTotal += length;
    if (!mSink(data, length)) {
      mStopped = true;
      throw std::runtime_error("stream reading stopped");
    }
  }
  void finish() override {}

  bool Stopped() const { return mStopped; }
  bool OverLimit() const { return mOverLimit; }

 private:
  const std::function<bool(const uint8_t*, size_t)>& mSink;
  size_t mLimit;
  size_t mTotal = 0;
  bool mStopped = false;
  bool mOverLimit = false;
};

// Takes the corners in either order, so [200 300 0 0] gives x 0 to 200 and y 0 to 300. Entries
// past the fourth are ignored; a non-numeric or non-finite one among the first four rejects the
// whole box.
std::optional<GORect> RectFrom(GAObject array) {
  if (!array.isArray() || array.getArrayNItems() < 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    GAObject item = array.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  GORect rect;
  rect.x0 = std::min(v[0], v[2]);
  rect.x1 = std::max(v[0], v[2]);
  rect.y0 = std::min(v[1], v[3]);
  rect.y1 = std::max(v[1], v[3]);
  return rect;
}

const char* BoxKey(int kind) {
  switch (kind) {
    case kGOMediaBox:
      return "/MediaBox";
    case kGOCropBox:
      return "/CropBox";
    case kGOArtBox:
      return "/ArtBox";
    case kGOTrimBox:
      return "/TrimBox";
    case kGOBleedBox:
      return "/BleedBox";
    default:
      return nullptr;
  }
}

// PDFDocEncoding differs from Latin-1 only in 0x18..0x1F and 0x80..0xA0.
constexpr char16_t kPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

// Writes one code point as one to four bytes: 0x20AC becomes E2 82 AC. Surrogates are not checked
// here, so callers must combine or replace them first.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// ---- Error reporter -----------------------------------------------------------

GOErrorReporter::~GOErrorReporter() = default;

// Hands back the previous reporter so that a caller can restore it later. Passing null turns
// reporting off, and Report then drops its text.
GOErrorReporter* GOErrorReporter::SetInstance(GOErrorReporter* reporter) {
  GOErrorReporter* previous = InstalledReporter();
  InstalledReporter() = reporter;
  return previous;
}

GOErrorReporter* GOErrorReporter::GetInstance() { return InstalledReporter(); }

void GOErrorReporter::Report(const std::string& text) {
  if (GOErrorReporter* reporter = InstalledReporter()) reporter->ReportError(text);
}

// ---- Access helpers -------------------------------------------------------------

bool GAIsNumber(GAObject object) { return object.isNumber(); }

double GANumber(GAObject object, double fallback) {
  if (!object.isNumber()) return fallback;
  const double value = object.getNumericValue();
  return std::isfinite(value) ? value : fallback;
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The range check comes before the cast because
// casting a double that doesn't fit an int is undefined behaviour.
int GAInteger(GAObject object, int fallback) {
  const double value = GANumber(object, static_cast<double>(fallback));
  // The bounds are exact doubles: every value strictly between them cuts to
  // an int.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return fallback;
  return static_cast<int>(value);
}

// Returns the name without its leading slash, or an empty string for any other type, so callers
// can compare the result directly.
std::string GAName(GAObject object) {
  if (!object.isName()) return {};
  std::string name = object.getName();
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return name;
}

std::string GAString(GAObject object) {
  if (!object.isString()) return {};
  return object.getStringValue();
}

// Picks the encoding from the leading bytes: FE FF means UTF-16BE, EF BB BF means UTF-8, and
// anything else is read as PDFDocEncoding. The byte order mark is not part of the result.
std::string GATextString(GAObject object) {
  if (!object.isString()) return {};
  const std::string bytes = object.getStringValue();
  std::string out;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
      static_cast<uint8_t>(bytes[1]) == 0xFF) {
    // An odd byte at the end is dropped, since a unit needs two.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      uint32_t c = (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
        const uint32_t low =
            (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
          // step of 2 skips the low half, which would otherwise be read again as a lone surrogate.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        } else {
          // Only the high half is replaced; the unit after it is still read on its own in the next
          // round.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
      }
      AppendUtf8(out, c);
    }
    return out;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  for (unsigned char b : bytes) {
    uint32_t c = b;
    if (b >= 0x18 && b <= 0x1F) {
      static constexpr char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                           0x02DD, 0x02DB, 0x02DA, 0x02DC};
      c = kLow[b - 0x18];
    } else if (b >= 0x80 && b <= 0xA0) {
      c = kPdfDocHigh[b - 0x80];
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Accepts a stream in place of its dictionary, and a key with or without the leading slash.
// Anything else yields a null object, so nested calls such as GAGet(GAGet(a, "X"), "Y") need no
// checks between them.
GAObject GAGet(GAObject dict, const std::string& key) {
  if (dict.isStream()) dict = dict.getDict();
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(key.empty() || key[0] == '/' ? key : "/" + key);
}

bool GAHas(GAObject dict, const std::string& key) {
  if (dict.isStream()) dict = dict.getDict();
  if (!dict.isDictionary()) return false;
  return dict.hasKey(key.empty() || key[0] == '/' ? key : "/" + key);
}

int GAArraySize(GAObject array) { return array.isArray() ? array.getArrayNItems() : 0; }

GAObject GAItem(GAObject array, int index) {
  if (!array.isArray() || index < 0 || index >= array.getArrayNItems()) {
    return QPDFObjectHandle::newNull();
  }
  return array.getArrayItem(index);
}

// Decodes the stream block by block into the sink. A sink that returns false ends the read early,
// and that counts as success; passing the limit or failing to decode is reported and returns
// false, though the sink may already have received data by then.
bool GAReadStream(GAObject stream, const std::function<bool(const uint8_t*, size_t)>& sink,
                  size_t limit) {
  if (!stream.isStream()) return false;
  SinkPipeline pipe(sink, limit);
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&pipe, nullptr, 0, qpdf_dl_all, true);
  } catch (const std::exception& e) {
    // The pipeline throws on purpose to halt the decoder, so an exception is an error only when
    // neither flag is set. The flags are tested again below because they decide the result whether
    // the decoder threw or returned.
    if (!pipe.Stopped() && !pipe.OverLimit()) {
      GOErrorReporter::Report(std::string("stream data: ") + e.what());
      return false;
    }
  }
  if (pipe.Stopped()) return true;
  if (pipe.OverLimit()) {
    GOErrorReporter::Report("stream data larger than the layer reads");
    return false;
  }
  if (!ok) GOErrorReporter::Report("stream data could not be decoded");
  return ok;
}

// Gives all of the data or nothing: what was gathered before a failure or the limit is discarded.
// An empty stream that decodes well gives an empty string, not nullopt.
std::optional<std::string> GAGetStreamData(GAObject stream, size_t limit) {
  std::string data;
  const bool ok = GAReadStream(
      stream,
      [&data](const uint8_t* bytes, size_t size) {
        data.append(reinterpret_cast<const char*>(bytes), size);
        return true;
      },
      limit);
  if (!ok) return std::nullopt;
  return data;
}

// ---- Files and dates -----------------------------------------------------------

bool GFileSystemBase::TryFileExists(const std::filesystem::path& path) {
  // The error_code overload makes a failed lookup return false instead of throwing. Directories
  // also give false.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Converts a PDF date to seconds since 1970-01-01 UTC. When the text can't be parsed, mSeconds
// keeps its former value.
bool GDateTime::SetFromPDFDateTime(const std::string& text) {
  QUtil::QPDFTime time;
  try {
    if (!QUtil::pdf_time_to_qpdf_time(text, &time)) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Days from the civil date (proleptic Gregorian).
  int y = time.year;
  const unsigned m = static_cast<unsigned>(time.month);
  const unsigned d = static_cast<unsigned>(time.day);
  // Years are counted from March, so that a leap day falls at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 moves day zero to 1970-01-01. For that date y
  // is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  // qpdf gives tz_delta in minutes behind UTC, so adding it turns local time into UTC.
  mSeconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second +
             static_cast<int64_t>(time.tz_delta) * 60;
  return true;
}

// ---- Document -----------------------------------------------------------------

namespace {

constexpr uintmax_t kMaxInMemoryFileBytes = uintmax_t{64} << 20;
// A damaged file may give a warning per object; the first few say enough.
constexpr size_t kMaxRecoveriesKept = 64;

}  // namespace

// Any standard exception raised while opening or listing the pages leaves as a GException, so
// callers have one type to catch.
GODocument::GODocument(const std::filesystem::path& path) : mQpdf(std::make_unique<QPDF>()) {
  try {
    // Keeps qpdf from printing warnings itself; they are still collected for getWarnings.
    mQpdf->setSuppressWarnings(true);
    mQpdf->setAttemptRecovery(true);
    // qpdf seeks and reads the file in small pieces, a system call each; a
    // file of ordinary size is read once and parsed from memory instead.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size <= kMaxInMemoryFileBytes) {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw GException("cannot open " + path.string());
      mFileBytes.resize(static_cast<size_t>(size));
      in.read(mFileBytes.data(), static_cast<std::streamsize>(mFileBytes.size()));
      // Shrinks the buffer to what was really read, in case the file got shorter after its size
      // was taken.
      mFileBytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
      // qpdf reads from this buffer without copying it, so mFileBytes must stay unchanged for as
      // long as mQpdf is in use.
      mQpdf->processMemoryFile(path.string().c_str(), mFileBytes.data(), mFileBytes.size());
    } else {
      mQpdf->processFile(path.string().c_str());
    }
    mPages = mQpdf->getAllPages();
  } catch (const std::exception& e) {
    throw GException(e.what());
  }
  SetWarningsAside();
}

GODocument::~GODocument() = default;

// The index counts from zero. The page keeps a pointer to this document, which must therefore
// outlive it.
std::optional<GOPage> GODocument::GetPage(uint32_t index) {
  if (index >= mPages.size()) return std::nullopt;
  GAObject page = mPages[index];
  if (!page.isDictionary()) return std::nullopt;
  return GOPage(*this, page, index);
}

GAObject GODocument::GetCatalog() const { return mQpdf->getRoot(); }

GAObject GODocument::GetInfoDict() const {
  GAObject info = mQpdf->getTrailer().getKey("/Info");
  return info.isDictionary() ? info : QPDFObjectHandle::newNull();
}

// Returns nullopt for a missing or non-string entry, which keeps it distinct from an entry that is
// an empty string.
std::optional<std::string> GODocument::GetInfoString(const std::string& key) const {
  GAObject value = GAGet(GetInfoDict(), key);
  if (!value.isString()) return std::nullopt;
  return GATextString(value);
}

// getWarnings also empties qpdf's list, so each warning is handled once, here or in FlushWarnings.
// The count includes those past the cap: 100 warnings on an empty list keep 64 and return 100.
size_t GODocument::SetWarningsAside() {
  const std::vector<QPDFExc> warnings = mQpdf->getWarnings();
  for (const QPDFExc& warning : warnings) {
    if (mRecoveries.size() < kMaxRecoveriesKept) mRecoveries.emplace_back(warning.what());
  }
  return warnings.size();
}

// Repeated notes are dropped; the cap keeps the linear search short.
void GODocument::AddContentNote(const std::string& text) {
  if (mContentNotes.size() >= kMaxRecoveriesKept) return;
  if (std::find(mContentNotes.begin(), mContentNotes.end(), text) != mContentNotes.end()) return;
  mContentNotes.push_back(text);
}

size_t GODocument::FlushWarnings() {
  const std::vector<QPDFExc> warnings = mQpdf->getWarnings();
  for (const QPDFExc& warning : warnings) GOErrorReporter::Report(warning.what());
  return warnings.size();
}

// ---- Page ---------------------------------------------------------------------

GOPage::GOPage(GODocument& document, GAObject dict, uint32_t index)
    : mDocument(&document), mDict(dict), mIndex(index) {}

GAObject GOPage::Inherited(const std::string& key) const {
  GAObject node = mDict;
  // The page tree is at most a few levels deep; the bound guards loops.
  for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
    // The nearest node that has the key wins, even if its value turns out to be malformed. The key
    // goes straight to qpdf, so it needs its leading slash, unlike with GAGet.
    if (node.hasKey(key)) return node.getKey(key);
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

GAObject GOPage::GetResources() const { return Inherited("/Resources"); }

bool GOPage::HasPageBox(int kind) const { return GetPageBox(kind).has_value(); }

std::optional<GORect> GOPage::GetPageBox(int kind) const {
  const char* key = BoxKey(kind);
  if (key == nullptr) return std::nullopt;
  // Only the media and crop boxes are inherited through the page tree; the others count only on
  // the page itself. No box stands in for a missing one.
  if (kind == kGOMediaBox || kind == kGOCropBox) return RectFrom(Inherited(key));
  GAObject dict = mDict;
  return RectFrom(dict.getKey(key));
}

int GOPage::GetRotation() const {
  GAObject rotate = Inherited("/Rotate");
  if (!rotate.isInteger()) return 0;
  long long degrees = rotate.getIntValue() % 360;
  // The remainder keeps the sign of its operand, so -90 becomes 270 here. 450 gives 90, and -100
  // gives 260 and then 180.
  if (degrees < 0) degrees += 360;
  // Only multiples of 90 are meaningful; others round down as viewers do.
  return static_cast<int>(degrees - degrees % 90);
}

GAObject GODocument::GetOCProperties() const {
  GAObject properties = GAGet(GetCatalog(), "OCProperties");
  return properties.isDictionary() ? properties : QPDFObjectHandle::newNull();
}

GOOCConfigDict::GOOCConfigDict(GAObject properties) : mConfig(GAGet(properties, "D")) {}

namespace {

// Whether `array` lists `object` (the same indirect object, or an equal
// direct one).
bool GOArrayHolds(GAObject array, GAObject object) {
  // Bounds the work on huge arrays; entries past the limit count as not listed.
  const int count = std::min(GAArraySize(array), 100000);
  for (int i = 0; i < count; ++i) {
    GAObject item = GAItem(array, i);
    if (object.isIndirect() ? item.getObjGen() == object.getObjGen()
                            : item.isSameObjectAs(object)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The base state decides which list holds the exceptions: with OFF a group shows only if ON lists
// it, otherwise it shows unless OFF lists it. Without a configuration, or after an exception,
// groups are visible.
bool GOOCConfigDict::GetDefaultVisibility(GAObject group) const {
  try {
    if (GAName(GAGet(mConfig, "BaseState")) == "OFF")
      return GOArrayHolds(GAGet(mConfig, "ON"), group);
    return !GOArrayHolds(GAGet(mConfig, "OFF"), group);
  } catch (const std::exception&) {
    return true;
  }
}
