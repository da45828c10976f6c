#include <kernel/separation/color_books.h>

#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>

#include <genlib/colour.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_support.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using TivaneLib::InkEntry;

namespace {

constexpr int kRoom = tabtyp::kLineRoom;
constexpr int kCMYK = 1;
constexpr int kRGB = 2;
constexpr int kLab = 4;

ReadEncryptedColorBookInterface* gHandler = nullptr;
QorSys::FileSpec gDefaultInkTable;

bool IsBlank(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ' && *text != '\t') return false;
  }
  return true;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void UpperCase(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The value of a keyword line: after the first tab, leading tabs and spaces
// skipped; null when there is none.
const char* KeywordValue(const char* line) {
  const char* tab = std::strchr(line, '\t');
  if (!tab) return nullptr;
  ++tab;
  while (*tab == '\t' || *tab == ' ') ++tab;
  return *tab ? tab : nullptr;
}

// A whole unsigned 32-bit number; false for anything else.
bool ParseCount(const char* text, uint32_t& out) {
  char* end = nullptr;
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (value > 0xFFFFFFFFULL || !IsBlank(end)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// The name of an ink or colour line (up to the first tab, trailing spaces
// and tabs removed) as wide text; `rest` points at the first tab or the end.
QorSys::Uni16String LineName(const char* line, const char*& rest) {
  const char* tab = std::strchr(line, '\t');
  rest = tab ? tab : line + std::strlen(line);
  std::string name(line, rest);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return QorSys::UTF8ToUni16String(name);
}

// Steps to the next field: after the next tab, tabs and spaces skipped;
// false when there is no further tab.
bool NextField(const char*& cursor) {
  const char* tab = std::strchr(cursor, '\t');
  if (!tab) return false;
  cursor = tab + 1;
  while (*cursor == '\t' || *cursor == ' ') ++cursor;
  return true;
}

// Reads a number at the cursor; false when there is none.
bool ReadNumber(const char*& cursor, double& value) {
  char* end = nullptr;
  value = std::strtod(cursor, &end);
  if (end == cursor || !std::isfinite(value)) return false;
  cursor = end;
  return true;
}

int Round(double value) { return static_cast<int>(std::lround(value)); }

// Reads the values of one group into `out`, each in its own field, within
// [low, high]; the result code.
int ReadGroup(const char*& cursor, int count, double low, double high, double* out) {
  for (int i = 0; i < count; ++i) {
    if (!NextField(cursor) || !ReadNumber(cursor, out[i])) return TivaneLib::kBookShortGroup;
    if (out[i] < low || out[i] > high) return TivaneLib::kBookOutOfRange;
  }
  return TivaneLib::kBookOk;
}

// Ends the colour section of a book with the handler's EndBook on every
// outcome.
class HandlerScope {
 public:
  explicit HandlerScope(ReadEncryptedColorBookInterface* handler, int32_t key) : mHandler(handler) {
    if (mHandler) mHandler->BeginBook(key);
  }
  ~HandlerScope() {
    if (mHandler) mHandler->EndBook();
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  ReadEncryptedColorBookInterface* mHandler;
};

}  // namespace

ReadEncryptedColorBookInterface::~ReadEncryptedColorBookInterface() = default;

tabtyp::tabtyp() = default;

tabtyp::~tabtyp() {
  // The preview is made by the book browser of the host and owned here.
  mPreview = nullptr;
}

tabtyp* tabtyp::clone() const {
  auto* copy = new tabtyp();
  copy->mFile = mFile;
  copy->mName = mName;
  copy->mEntries = mEntries;
  copy->mHeight = mHeight;
  copy->mColourSpaces = mColourSpaces;
  copy->mSeparations = mSeparations;
  copy->mKey = mKey;
  copy->mLineNumber = mLineNumber;
  copy->mInks = mInks;
  copy->mColours = mColours;
  std::copy(std::begin(mCounters), std::end(mCounters), std::begin(copy->mCounters));
  copy->mColumn = mColumn;
  copy->mRow = mRow;
  copy->mVersion11 = mVersion11;
  return copy;
}

const InkEntry* tabtyp::GetInkEntry(uint32_t index) const {
  return index < mInks.size() ? &mInks[index] : nullptr;
}

const InkEntry* tabtyp::findSeparationInInkBook(const QorSys::Uni16String& name) const {
  if (name.empty()) return nullptr;
  // Both sides in the plain form, so that either spelling of an entry
  // ("Hexachrome\u00AE Orange", "Hexachrome Orange") finds it.
  const QorSys::Uni16String wanted = convertHexachromePrefix(name);
  for (const InkEntry& ink : mInks) {
    if (QorSys::Uni16CharCompareWithOptions(convertHexachromePrefix(ink.name), wanted, 1) == 0) {
      return &ink;
    }
  }
  return nullptr;
}

void tabtyp::SetCurrentPosition(int index) {
  if (mHeight == 0 || mHeight > 0x7FFFFFFFU) {
    mColumn = 0;
    mRow = index;
    return;
  }
  mColumn = index / static_cast<int>(mHeight);
  mRow = index % static_cast<int>(mHeight);
}

int tabtyp::ReadLine0(QorSys::fil* file, char* buffer, int size, bool keepUtf8) {
  buffer[0] = '\0';
  int result = 0;
  {
    QorSys::FileErrorScope scope(file, nullptr);
    result = QorSys::filreacrlf(file, buffer, size);
    if (result != 0 && QorSys::fileofsub(file) && buffer[0] != '\0') {
      buffer[size - 1] = '\0';
      result = 0;
    }
  }
  ++mLineNumber;
  if (result != 0) return result;
  mRawLine = buffer;
  if (!keepUtf8) {
    const std::string platform = QorSys::utf8ToPlatformCString(buffer);
    std::strncpy(buffer, platform.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
  } else if (buffer[0] != '\0') {
    QorSys::uni16char probe[2];
    if (QorSys::UTF8ToUni16Char(buffer, probe, 2) < 1) {
      const std::string utf8 = QorSys::platformStringToUtf8(buffer);
      std::strncpy(buffer, utf8.c_str(), static_cast<size_t>(size) - 1);
      buffer[size - 1] = '\0';
    }
  }
  return 0;
}

int tabtyp::ReadLine(QorSys::fil* file, char* buffer, int size) {
  const int result = ReadLine0(file, buffer, size, false);
  if (result == 0) UpperCase(buffer);
  return result;
}

int tabtyp::GetHeader(QorSys::fil* file, int kind) {
  using namespace TivaneLib;
  {
    QorSys::FileErrorScope scope(file, nullptr);
    uint8_t bom[3] = {0, 0, 0};
    const bool read = QorSys::filrea(file, bom, 3) == 0;
    if (!read || bom[0] != 0xEF || bom[1] != 0xBB || bom[2] != 0xBF) {
      QorSys::ClearFileError(file);
      QorSys::filpos(file, 0L);
    }
  }
  char line[kRoom];
  if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  mVersion11 = false;
  if (kind == kColorBookKind) {
    if (!StartsWith(line, "TIVANE COLOR BOOK FILE V1.0")) {
      if (!StartsWith(line, "TIVANE COLOR BOOK FILE V1.1")) return kBookBadMagic;
      mVersion11 = true;
    }
  } else if (!StartsWith(line, "TIVANE INK TABLE FILE V1.0")) {
    return kBookBadMagic;
  }

  {
    QorSys::FileErrorScope scope(file, nullptr);
    line[0] = '\0';
    const int result = QorSys::filreacrlf(file, line, kRoom);
    ++mLineNumber;
    if (result != 0 && !(QorSys::fileofsub(file) && line[0] != '\0')) return kBookBadLine;
  }
  const char* name = KeywordValue(line);
  if (QorSys::strcompreign(line, "NAME") != 0 || !name) return kBookBadName;
  mName = name;

  if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  if (!StartsWith(line, "#COLORS")) return kBookBadColors;
  const char* value = KeywordValue(line);
  if (!value || !ParseCount(value, mEntries)) return kBookBadLine;

  if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  if (!StartsWith(line, "HEIGHT")) return kBookBadHeight;
  value = KeywordValue(line);
  if (!value || !ParseCount(value, mHeight)) return kBookBadLine;

  mColourSpaces = 0;
  if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  if (StartsWith(line, "CMYK")) {
    mColourSpaces |= kCMYK;
    if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  }
  if (StartsWith(line, "RGB")) {
    mColourSpaces |= kRGB;
    if (ReadLine0(file, line, kRoom, false) != 0) return kBookBadLine;
  }
  if (StartsWith(line, "LAB")) {
    mColourSpaces |= kLab;
    if (ReadLine0(file, line, kRoom, false) != 0) return kBookBadLine;
  }
  if (mColourSpaces == 0) return kBookNoColourSpace;

  mKey = 0;
  if (mVersion11) {
    if (!StartsWith(line, "EncryptionKey")) return kBookNoKey;
    value = KeywordValue(line);
    if (!value) return kBookBadLine;
    if (value[0] != '0') {
      // The key is made of the bytes as they stand in the file.
      const char* raw = KeywordValue(mRawLine.c_str());
      uint32_t key = 0;
      for (int i = 0; raw && i < 4 && raw[i] != '\0'; ++i) {
        key = (key << 8) | static_cast<uint8_t>(raw[i]);
      }
      if (key == 0xFFFFFFFFU) return kBookNoKey;
      mKey = static_cast<int32_t>(key);
    }
    if (ReadLine(file, line, kRoom) != 0) return kBookBadLine;
  }
  if (!IsBlank(line)) return kBookNotBlank;
  return kBookOk;
}

int tabtyp::ParseInkLine(const char* line, InkEntry& ink) const {
  using namespace TivaneLib;
  const char* cursor = nullptr;
  ink.name = LineName(line, cursor);
  if (*cursor != '\t') return kBookBadLine;
  double angle = 0;
  double opaque = 0;
  if (!NextField(cursor) || !ReadNumber(cursor, angle)) return kBookBadAngle;
  if (!NextField(cursor) || !ReadNumber(cursor, opaque)) return kBookBadAngle;
  // Any number is accepted; angles beyond what a float holds are cut there.
  ink.angle = static_cast<float>(std::clamp(angle, -static_cast<double>(FLT_MAX),
                                            static_cast<double>(FLT_MAX)));
  ink.opaque = opaque != 0.0 ? 1 : 0;
  double cmyk[4] = {0, 0, 0, 0};
  double rgb[3] = {0, 0, 0};
  double lab[3] = {0, 0, 0};
  int result = kBookOk;
  if ((mColourSpaces & kCMYK) && (result = ReadGroup(cursor, 4, 0, 100, cmyk)) != kBookOk) {
    return result;
  }
  if ((mColourSpaces & kRGB) && (result = ReadGroup(cursor, 3, 0, 255, rgb)) != kBookOk) {
    return result;
  }
  if (mColourSpaces & kLab) {
    if ((result = ReadGroup(cursor, 1, 0, 100, lab)) != kBookOk) return result;
    if ((result = ReadGroup(cursor, 2, -120, 120, lab + 1)) != kBookOk) return result;
  }
  if (!IsBlank(cursor)) return kBookTrailingText;
  if (mColourSpaces & kCMYK) {
    ink.c = static_cast<uint8_t>(Round(cmyk[0]));
    ink.m = static_cast<uint8_t>(Round(cmyk[1]));
    ink.y = static_cast<uint8_t>(Round(cmyk[2]));
    ink.k = static_cast<uint8_t>(Round(cmyk[3]));
  }
  if (mColourSpaces & kRGB) {
    ink.r = Round(rgb[0]);
    ink.g = Round(rgb[1]);
    ink.b = Round(rgb[2]);
  }
  if (!(mColourSpaces & kCMYK)) {
    int c = 0, m = 0, y = 0, k = 0;
    QorGen::rgbcmyk(ink.r, ink.g, ink.b, c, m, y, k, 1.0, 1.0);
    ink.c = static_cast<uint8_t>(Round(c * 100.0 / 255.0));
    ink.m = static_cast<uint8_t>(Round(m * 100.0 / 255.0));
    ink.y = static_cast<uint8_t>(Round(y * 100.0 / 255.0));
    ink.k = static_cast<uint8_t>(Round(k * 100.0 / 255.0));
  }
  if (!(mColourSpaces & kRGB)) QorGen::cmykrgb(ink.c, ink.m, ink.y, ink.k, ink.r, ink.g, ink.b);
  ink.l = static_cast<float>(lab[0]);
  ink.labA = static_cast<float>(lab[1]);
  ink.labB = static_cast<float>(lab[2]);
  return kBookOk;
}

int tabtyp::ParseColourLine(const char* line, ColourRecord& colour) const {
  using namespace TivaneLib;
  const char* cursor = nullptr;
  colour.name = LineName(line, cursor);
  if (*cursor != '\t') return kBookBadLine;
  colour.percentages.assign(mSeparations, 0);
  for (uint32_t i = 0; i < mSeparations; ++i) {
    double value = 0;
    if (!NextField(cursor) || !ReadNumber(cursor, value)) return kBookShortGroup;
    if (value < 0 || value > 100) return kBookOutOfRange;
    colour.percentages[i] = static_cast<uint8_t>(Round(value));
  }
  return IsBlank(cursor) ? kBookOk : kBookTrailingText;
}

int tabtyp::GetInks(QorSys::fil* file, int kind) {
  using namespace TivaneLib;
  mSeparations = 0;
  mInks.clear();
  char line[kRoom];
  for (;;) {
    const int read = ReadLine0(file, line, kRoom, true);
    if (read != 0) {
      if (kind == kInkTableKind && mInks.size() == mEntries) return kBookOk;
      return read;
    }
    const char* inkLine = line;
    if (kind == kColorBookKind) {
      if (QorSys::strcompreign(line, "SEPARATION") != 0) {
        if (mInks.empty()) return kBookNoSeparation;
        return IsBlank(line) ? kBookOk : kBookNotBlank;
      }
      const char* tab = std::strchr(line, '\t');
      if (!tab) return kBookBadLine;
      inkLine = tab + 1;
    } else if (IsBlank(line)) {
      if (mInks.size() == mEntries) return kBookOk;
      continue;
    }
    InkEntry ink;
    const int result = ParseInkLine(inkLine, ink);
    if (result != kBookOk) return result;
    mInks.push_back(std::move(ink));
    mSeparations = static_cast<uint32_t>(mInks.size());
  }
}

int tabtyp::GetColors(QorSys::fil* file) {
  using namespace TivaneLib;
  mColours.clear();
  if (mKey != 0 && (!gHandler || !gHandler->IsKeyAvailable(mKey))) return kBookRefused;
  HandlerScope scope(gHandler, mKey);
  char line[kRoom];
  while (mColours.size() < mEntries) {
    const int read = ReadLine0(file, line, kRoom, true);
    if (read != 0) return QorSys::fileofsub(file) ? kBookBadLine : read;
    if (IsBlank(line)) continue;
    if (mKey != 0) {
      gHandler->DecodeLine(line);
      line[kRoom - 1] = '\0';
      if (IsBlank(line)) continue;
    }
    ColourRecord colour;
    const int result = ParseColourLine(line, colour);
    if (result != kBookOk) return result;
    mColours.push_back(std::move(colour));
  }
  return kBookOk;
}

void tabtyp::RecordFile(QorSys::fil* file) { QorSys::filrefnew(&mFile, file); }

int tabtyp::LoadBook(QorSys::fil* file, int kind) {
  mLineNumber = 0;
  int result = GetHeader(file, kind);
  if (result == TivaneLib::kBookOk) result = GetInks(file, kind);
  if (result == TivaneLib::kBookOk && kind == TivaneLib::kColorBookKind) result = GetColors(file);
  if (result != TivaneLib::kBookOk) return result;
  return QorSys::filrefnew(&mFile, file);
}

// ---- Books of a job ---------------------------------------------------------------------

tabtyp* GetColorBook(jobstr* job) { return job ? job->colorBook : nullptr; }
tabtyp* GetInkBook(jobstr* job) { return job ? job->inkTable : nullptr; }

namespace {

// The new book goes into the job as soon as its file opens, so that a book
// that fails part-way keeps what was read (its inks and colours up to the
// failing line) in the job. A file that cannot be opened leaves the job's
// book as it was.
int LoadInto(jobstr* job, const QorSys::FileSpec& location, int kind, tabtyp*& slot) {
  if (!job) return TivaneLib::kBookCannotOpen;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, location) != 0) return TivaneLib::kBookCannotOpen;
  auto book = std::make_unique<tabtyp>();
  delete slot;
  slot = book.release();
  return slot->LoadBook(&file, kind);
}

}  // namespace

int LoadColorBook(jobstr* job, const QorSys::FileSpec& location) {
  return job ? LoadInto(job, location, TivaneLib::kColorBookKind, job->colorBook)
             : TivaneLib::kBookCannotOpen;
}

int LoadInkBook(jobstr* job, const QorSys::FileSpec& location) {
  return job ? LoadInto(job, location, TivaneLib::kInkTableKind, job->inkTable)
             : TivaneLib::kBookCannotOpen;
}

void loadInkbookIntoJobAndMenvars(jobstr* job, const tabtyp* book) {
  if (!job || !book) return;
  tabtyp* copy = book->clone();
  delete job->inkTable;
  job->inkTable = copy;
}

bool SetDefaultInkbook(const QorSys::FileSpec& location) {
  gDefaultInkTable = location;
  return false;
}

bool loadDefaultInkbook(jobstr* job) {
  if (!job || gDefaultInkTable.IsEmpty()) return false;
  return LoadInkBook(job, gDefaultInkTable) == TivaneLib::kBookOk;
}

bool IsInkBook(const QorSys::FileSpec& location) {
  if (location.IsEmpty() || location.IsFolder()) return false;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, location) != 0) return false;
  QorSys::FileErrorScope scope(&file, nullptr);
  uint8_t bom[3] = {0, 0, 0};
  if (QorSys::filrea(&file, bom, 3) != 0 || bom[0] != 0xEF || bom[1] != 0xBB || bom[2] != 0xBF) {
    QorSys::ClearFileError(&file);
    QorSys::filpos(&file, 0L);
  }
  char line[256] = {};
  QorSys::filreacrlf(&file, line, sizeof line);
  const std::string platform = QorSys::utf8ToPlatformCString(line);
  return QorSys::strcompreign(platform.c_str(), "TIVANE INK TABLE FILE V1.0") == 0;
}

void SetReadEncryptedColorBookHandler(ReadEncryptedColorBookInterface* handler) {
  gHandler = handler;
}

// ---- Lookups -------------------------------------------------------------------------------

namespace {

const QorSys::uni16char* Find(const QorSys::Uni16String& text, const QorSys::Uni16String& sub) {
  return QorSys::Uni16CharFindSubStringWithOptions(text.c_str(), sub.c_str(), 1);
}

// Where `sub` stands in `text` at the start or right after a space.
enum class Hit { kNone, kInside, kWord };

Hit WordHit(const QorSys::Uni16String& text, const QorSys::Uni16String& sub, bool startCounts) {
  const QorSys::uni16char* start = text.c_str();
  const QorSys::uni16char* found = Find(text, sub);
  if (!found) return Hit::kNone;
  // Every occurrence counts: a later one may stand after a space.
  while (found) {
    if (found == start ? startCounts : found[-1] == u' ') return Hit::kWord;
    if (*found == 0) break;
    found = QorSys::Uni16CharFindSubStringWithOptions(found + 1, sub.c_str(), 1);
  }
  return Hit::kInside;
}

// The search with word preference over `names(i)` for i in [from, to).
template <class Names>
int WordSearch(const Names& names, const QorSys::Uni16String& text, int from, int to) {
  int first = -1;
  for (int i = from; i < to; ++i) {
    const Hit hit = WordHit(names(i), text, true);
    if (hit == Hit::kNone) continue;
    if (first < 0) {
      first = i;
      if (hit == Hit::kWord) return i;
      continue;
    }
    if (WordHit(names(i), text, false) == Hit::kWord) return i;
  }
  return first;
}

tabtyp* TableOf(jobstr* job, tabtyp* book) { return book ? book : GetInkBook(job); }

void FillValues(uint8_t values[64], bool fill) { std::fill(values, values + 64, fill ? 0 : 255); }

}  // namespace

const InkEntry* GuideFindSeparation(jobstr* job, const QorSys::Uni16String& name, tabtyp* book) {
  tabtyp* table = TableOf(job, book);
  return table ? table->findSeparationInInkBook(name) : nullptr;
}

int guideFindSeparation(jobstr* job, const QorSys::Uni16String& name, int start, tabtyp* book) {
  tabtyp* table = TableOf(job, book);
  if (!table || name.empty()) return -1;
  const std::vector<InkEntry>& inks = table->GetInkEntries();
  const int count = static_cast<int>(inks.size());
  if (start < -1 || start >= count) start = -1;
  auto names = [&](int i) -> const QorSys::Uni16String& { return inks[static_cast<size_t>(i)].name; };
  int found = WordSearch(names, name, start + 1, count);
  if (found < 0) found = WordSearch(names, name, 0, start + 1);
  if (found < 0) return -1;
  table->SetCurrentPosition(found);
  return found;
}

int guideFindSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c, uint8_t* m,
                        uint8_t* y, uint8_t* k, int* opaque, float* angle) {
  tabtyp* table = GetInkBook(job);
  if (!table) return 1;
  for (const InkEntry& ink : table->GetInkEntries()) {
    if (Find(ink.name, name) != ink.name.c_str()) continue;
    if (c && m && y && k && opaque && angle) {
      *c = ink.c;
      *m = ink.m;
      *y = ink.y;
      *k = ink.k;
      *opaque = ink.opaque;
      *angle = ink.angle;
    }
    return 0;
  }
  return 1;
}

namespace {

template <class Match>
int FindInk(jobstr* job, Match match, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* r,
            uint8_t* g, uint8_t* b, int* opaque, float* angle) {
  tabtyp* table = GetInkBook(job);
  if (!table) return -1;
  const std::vector<InkEntry>& inks = table->GetInkEntries();
  for (size_t i = 0; i < inks.size(); ++i) {
    const InkEntry& ink = inks[i];
    if (!match(ink.name)) continue;
    if (c && m && y && k && r && g && b && opaque && angle) {
      *c = ink.c;
      *m = ink.m;
      *y = ink.y;
      *k = ink.k;
      *r = static_cast<uint8_t>(ink.r);
      *g = static_cast<uint8_t>(ink.g);
      *b = static_cast<uint8_t>(ink.b);
      *opaque = ink.opaque;
      *angle = ink.angle;
    }
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int guideFindExactSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c, uint8_t* m,
                             uint8_t* y, uint8_t* k, uint8_t* r, uint8_t* g, uint8_t* b,
                             int* opaque, float* angle) {
  return FindInk(
      job,
      [&](const QorSys::Uni16String& ink) {
        return QorSys::Uni16CharCompareWithOptions(ink, name, 1) == 0;
      },
      c, m, y, k, r, g, b, opaque, angle);
}

int guideFindPartialSeparation(jobstr* job, const QorSys::Uni16String& name, uint8_t* c,
                               uint8_t* m, uint8_t* y, uint8_t* k, uint8_t* r, uint8_t* g,
                               uint8_t* b, int* opaque, float* angle) {
  return FindInk(
      job, [&](const QorSys::Uni16String& ink) { return Find(ink, name) != nullptr; }, c, m, y, k,
      r, g, b, opaque, angle);
}

void GuideApplyColor(jobstr* job, tabtyp* book, int colour, uint8_t values[64], bool fill) {
  if (!job) return;
  FillValues(values, fill);
  if (!book || colour < 0 || static_cast<size_t>(colour) >= book->GetColourRecords().size()) return;
  const tabtyp::ColourRecord& record = book->GetColourRecords()[static_cast<size_t>(colour)];
  for (size_t i = 0; i < record.percentages.size(); ++i) {
    const uint8_t percent = record.percentages[i];
    const InkEntry* ink = book->GetInkEntry(static_cast<uint32_t>(i));
    if (percent == 0 || !ink) continue;
    const int slot = TivaneLib::AddSeparation(
        job, QorSys::Uni16ToUTF8String(ink->name), ink->angle, ink->c, ink->m, ink->y, ink->k,
        ink->r, ink->g, ink->b, ink->opaque != 0, ink->l, ink->labA, ink->labB, false, false, "");
    if (slot >= 0 && slot < 64) values[slot] = percent;
  }
}

int guifincol(jobstr* job, tabtyp* book, const QorSys::Uni16String& name, uint8_t values[64],
              bool fill) {
  if (!book || name.empty()) return 0;
  const std::vector<tabtyp::ColourRecord>& colours = book->GetColourRecords();
  auto names = [&](int i) -> const QorSys::Uni16String& {
    return colours[static_cast<size_t>(i)].name;
  };
  const int found = WordSearch(names, name, 0, static_cast<int>(colours.size()));
  if (found < 0) return 0;
  GuideApplyColor(job, book, found, values, fill);
  return found + 1;
}

int guicol(jobstr* job, int parameter, uint8_t values[64], bool fill) {
  if (!job) return 0;
  if (parameter >= 0x02010001 && parameter <= 0x0201FFFF) {
    FillValues(values, fill);
    const int position = getSeparationFromParameter(job, parameter);
    if (position >= 0) {
      const int slot = sepsoruse(job, position, true);
      if (slot >= 0 && slot < 64) values[slot] = 100;
    }
    return 1;
  }
  tabtyp* book = GetColorBook(job);
  if (!book) return 0;
  const std::string text = GetParameterStringValue(job, parameter);
  if (text == "***") return 0;
  if (text.empty()) {
    FillValues(values, fill);
    return 1;
  }
  return guifincol(job, book, QorSys::UTF8ToUni16String(text), values, fill);
}

// ---- Colour guides -------------------------------------------------------------------------

namespace {

// An ink table of the installation with the guide book it stands for.
struct ColourGuide {
  std::unique_ptr<tabtyp> table;
  std::string book;
  QorSys::Uni16String fileName;
};

// The room of a line of the mapping file; longer lines are cut.
constexpr int kGuideMappingLineRoom = 256;

// A resource of the application package: the entry `name` of its resources
// folder; empty when nothing is there.
QorSys::FileSpec ResourceFile(const std::string& name) {
  const QorSys::FileSpec folder =
      QorSys::FileSupport::GetAppPackageFolder(QorSys::FileSupport::kResourcesFolder);
  if (folder.IsEmpty()) return {};
  QorSys::FileSpec location = folder.ToFile(name);
  return location.DoesExist() ? location : QorSys::FileSpec();
}

// The mapping lines "file<TAB>book" that name a guide.
std::vector<std::pair<std::string, std::string>> ReadGuideMapping(const QorSys::FileSpec& mapping) {
  std::vector<std::pair<std::string, std::string>> lines;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, mapping) != 0) return lines;
  QorSys::filerrrec record;
  QorSys::FileErrorScope scope(&file, &record);
  try {
    char line[kGuideMappingLineRoom];
    for (;;) {
      line[0] = '\0';
      const int read = QorSys::filreacrlf(&file, line, kGuideMappingLineRoom);
      if (read != 0 && line[0] == '\0') break;
      const std::string text = line;
      const size_t tab = text.find('\t');
      if (text.find("%%") == std::string::npos && tab != std::string::npos) {
        lines.emplace_back(text.substr(0, tab), text.substr(tab + 1));
      }
      if (read != 0) break;
    }
  } catch (const QorSys::FileError&) {
    // The lines read so far count.
  }
  return lines;
}

std::vector<ColourGuide> ReadColourGuides() {
  std::vector<ColourGuide> guides;
  const QorSys::FileSpec mapping = ResourceFile("InkBookMapping");
  const QorSys::FileSpec guideFolder = ResourceFile("ColorGuides");
  if (mapping.IsEmpty() || guideFolder.IsEmpty()) return guides;
  const QorSys::FileSpec plusFolder = ResourceFile("ColorGuidesPantonePlus");
  for (const auto& [fileName, book] : ReadGuideMapping(mapping)) {
    // One file name, never a path out of the guide folders.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
        fileName == "..") {
      continue;
    }
    QorSys::FileSpec location = guideFolder.ToFile(fileName);
    if (!location.DoesExist() && !plusFolder.IsEmpty()) location = plusFolder.ToFile(fileName);
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, location) != 0) continue;
    auto table = std::make_unique<tabtyp>();
    table->ResetLineNumber();
    if (table->GetHeader(&file, TivaneLib::kInkTableKind) == TivaneLib::kBookOk) {
      table->GetInks(&file, TivaneLib::kInkTableKind);
    }
    table->RecordFile(&file);
    guides.push_back({std::move(table), book, QorSys::UTF8ToUni16String(fileName)});
  }
  return guides;
}

// Read on first use and kept until the process ends.
const std::vector<ColourGuide>& ColourGuides() {
  static const std::vector<ColourGuide> guides = ReadColourGuides();
  return guides;
}

}  // namespace

bool lookupInk(const std::string& name, std::string& book, QorSys::Uni16String* fileName,
               bool* opaque) {
  std::string converted = name;
  convertHexachromePrefix(converted);
  const QorSys::Uni16String wide = QorSys::UTF8ToUni16String(converted);
  for (const ColourGuide& guide : ColourGuides()) {
    const TivaneLib::InkEntry* ink = guide.table->findSeparationInInkBook(wide);
    if (!ink) continue;
    book = guide.book;
    if (fileName) *fileName = guide.fileName;
    if (opaque) *opaque = ink->opaque != 0;
    return true;
  }
  return false;
}
