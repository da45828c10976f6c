/*
 * Keeps one running colour library, built from a root folder whose books are read once at start,
 * and answers questions about ink books and the colours of single inks. Book functions search the
 * loaded records by name, ignoring ASCII case, and hand out inks as copies. Device colours start
 * from an ink's Lab and go through a colour link to a profile found by name: sRGB, a registered
 * proc or an .icc file under the root. Some functions take the library as an argument and others
 * read the global one, which is null before TCMS_InitCMSRootDirSpec succeeds and after TCMS_End.
 */
#include <cmslib/cmslib.h>

#include <cmslib/ink_book_reader.h>

#include <genlib/colour_link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace TCMS {

// A parsed profile handed out as a raw pointer; the caller owns it and gives it back through
// TCMS_TagListKill.
struct TagList {
  QorGen::ColourProfileHandle profile;
};

// A profile registered under a name that TInk_GetValue accepts as a colour space. The library
// holds it weakly, so the name works only while some caller keeps the shared pointer.
struct Proc {
  std::string name;
  QorGen::ColourProfileHandle profile;
};

}  // namespace TCMS

// Holds its own copy of the book name and record, so an ink stays usable after the library it came
// from has ended.
class TInk {
 public:
  std::string book;  // empty for a colour ink
  TCMS::InkRecord record;
};

class TCMSLibrary {
 public:
  std::string root;
  std::vector<TCMS::InkBookRecord> books;  // sorted by name, ignoring ASCII case
  // Keyed by proc name. An entry whose proc has died stays until the next proc is made, so each
  // lookup must lock it and test the result.
  std::map<std::string, std::weak_ptr<TCMS::Proc>> procs;
  // Parsed profile files, keyed by the file name exactly as asked for; two spellings that differ
  // in case are two entries.
  std::map<std::string, QorGen::ColourProfileHandle> fileProfiles;
  // Only grows, so a name is not reused within one library and an old name cannot reach a newer
  // proc.
  int procCount = 0;
};

namespace {

// The largest profile file read from the root.
constexpr std::uintmax_t kMaxProfileFileSize = 64u << 20;

// Callers holding the pointer from TCMS_GetLib keep that library alive after TCMS_End or a
// restart, while functions that read this variable see the change at once.
std::shared_ptr<TCMSLibrary> gLibrary;

// Changes A to Z only and ignores the locale; bytes of non-ASCII letters pass unchanged, so such
// letters must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualNoCase(text.substr(text.size() - end.size()), end);
}

// Writes up to kTCMSNameSize bytes, so `out` must have that much room. A longer name is cut to
// kTCMSNameSize - 1 bytes, and the result is always terminated.
void CopyName(const std::string& name, char* out) {
  const size_t length = std::min(name.size(), kTCMSNameSize - 1);
  std::memcpy(out, name.data(), length);
  out[length] = '\0';
}

// The size is tested before reading, to avoid loading a huge file, and again afterwards, because
// the file may have grown in between. On failure `bytes` may already hold partial content.
bool ReadFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > limit) return false;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return !stream.bad() && bytes.size() <= limit;
}

// The result points into lib->books: it is valid only while the library lives and the vector is
// not changed.
const TCMS::InkBookRecord* FindBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  if (!lib || !book) return nullptr;
  for (const TCMS::InkBookRecord& record : lib->books) {
    if (EqualNoCase(record.name, book)) return &record;
  }
  return nullptr;
}

TInkPtr MakeInk(const TCMS::InkBookRecord& book, const TCMS::InkRecord& record) {
  auto ink = std::make_shared<TInk>();
  ink->book = book.name;
  ink->record = record;
  return ink;
}

// Searches by library name, not by PostScript or shown name. When a book holds the same name
// twice, the first ink wins.
const TCMS::InkRecord* FindInk(const TCMS::InkBookRecord& book, const char* name) {
  if (!name) return nullptr;
  for (const TCMS::InkRecord& ink : book.inks) {
    if (EqualNoCase(ink.name, name)) return &ink;
  }
  return nullptr;
}

// Passes 0 and 2 through and turns every other value into 1, so 3 and -1 both give 1.
int LinkIntent(int intent) { return intent == 0 || intent == 2 ? intent : 1; }

// The profile a colour-space name stands for: a proc of the library or a
// profile file under the root (a plain file name); null for any other.
QorGen::ColourProfileHandle ProfileOf(const std::shared_ptr<TCMSLibrary>& lib, const std::string& space) {
  // Answered before the library is tested, so sRGB values are available even when no library runs.
  if (EqualNoCase(space, "rgb") || EqualNoCase(space, "srgb")) return QorGen::ColourProfile::SRGB();
  if (!lib) return nullptr;
  // Unlike the other names here, a proc name must match in case too. A dead proc falls through to
  // the file test and ends as null, since "proc:1" has no .icc ending.
  if (const auto proc = lib->procs.find(space); proc != lib->procs.end()) {
    if (const std::shared_ptr<TCMS::Proc> live = proc->second.lock()) return live->profile;
  }
  // Refusing both kinds of slash keeps the lookup to files directly in the root folder.
  if (!EndsWithNoCase(space, ".icc") || space.find_first_of("/\\") != std::string::npos ||
      space == ".." || lib->root.empty()) {
    return nullptr;
  }
  if (const auto cached = lib->fileProfiles.find(space); cached != lib->fileProfiles.end()) {
    return cached->second;
  }
  std::string bytes;
  if (!ReadFile(std::filesystem::path(lib->root) / space, kMaxProfileFileSize, bytes)) return nullptr;
  QorGen::ColourProfileHandle profile = QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
  // Only a profile that parsed is cached, so a file that was missing or unreadable is tried again
  // at the next call.
  if (profile) lib->fileProfiles.emplace(space, profile);
  return profile;
}

// The Lab colour in the space of a device profile; CMYK as the paper's share.
bool LabToProfile(const double lab[3], const QorGen::ColourProfileHandle& profile, int intent,
                  double* out, int* count) {
  const uint32_t space = profile->ColourSpace();
  // Limits the target to spaces of four, three or one channels, which is what the fixed `values`
  // array and the channel count below rely on.
  if (profile->IsDeviceLink() ||
      (space != QorGen::kSpaceCMYK && space != QorGen::kSpaceRGB && space != QorGen::kSpaceGray)) {
    return false;
  }
  QorGen::colsynlnk link;
  // The order of the two calls sets the direction: Lab goes in, the device space comes out.
  if (!link.add(QorGen::ColourProfile::Lab(), LinkIntent(intent), QorGen::kSpaceLab) ||
      !link.add(profile, LinkIntent(intent), space)) {
    return false;
  }
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  if (!link.processValues(lab, values, 1)) return false;
  const int channels = space == QorGen::kSpaceCMYK ? 4 : space == QorGen::kSpaceRGB ? 3 : 1;
  for (int i = 0; i < channels; ++i) {
    // The link gives CMYK in percent of ink and this turns it into bare paper: 30 percent becomes
    // 1 - 0.3 = 0.7, and no ink becomes 1. RGB and gray are only clamped to 0..1. `out` needs room
    // for every channel, four for CMYK.
    out[i] = space == QorGen::kSpaceCMYK ? 1.0 - std::clamp(values[i] / 100.0, 0.0, 1.0)
                                         : std::clamp(values[i], 0.0, 1.0);
  }
  if (count) *count = channels;
  return true;
}

// The closing null lets a caller walk the list without its size;
// TCMS_GetDifferenceFunctionListSize leaves it out and gives 5 for these six entries.
constexpr const char* kDifferenceFunctionNames[] = {"dE76", "dE94", "dE2000", "dECMC", "dEBFD",
                                                    nullptr};

}  // namespace

// ---- The library ---------------------------------------------------------------------

int TCMS_InitCMSRootDirSpec(const std::string& root) {
  // The old library goes first, so a failed start leaves none running rather than the previous
  // one.
  gLibrary.reset();
  std::error_code error;
  if (root.empty() || !std::filesystem::is_directory(root, error)) return kTCMSRootNotFound;
  auto lib = std::make_shared<TCMSLibrary>();
  lib->root = root;
  const std::filesystem::path folder = std::filesystem::path(root) / "books";
  std::vector<std::filesystem::path> files;
  // A root without a "books" folder is no error: the library then starts with no books, and
  // profiles under the root can still be used.
  if (std::filesystem::is_directory(folder, error)) {
    // The error_code forms do not throw; a failure midway ends the walk and keeps the files found
    // so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      // The extension is compared exactly, so a file ending in ".XML" is passed over.
      if (it->path().extension() == ".xml") files.push_back(it->path());
    }
  }
  // Directory order is unspecified. Sorting the paths fixes which file wins when two books carry
  // the same name.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    std::string text;
    // One unreadable or malformed file costs only its own book; the start goes on and still
    // reports success.
    if (!ReadFile(file, TCMS::kMaxInkBookFileSize, text)) continue;
    std::optional<TCMS::InkBookRecord> book = TCMS::ReadInkBook(text);
    // Names that differ only in ASCII case count as the same book, and the first file in path
    // order is kept.
    if (!book || FindBook(lib, book->name.c_str())) continue;
    lib->books.push_back(std::move(*book));
  }
  // This order is what TIDB_ListSavedBooks walks, and it decides which book answers first in
  // searches across books.
  std::stable_sort(lib->books.begin(), lib->books.end(),
                   [](const TCMS::InkBookRecord& a, const TCMS::InkBookRecord& b) {
                     return LessNoCase(a.name, b.name);
                   });
  // Set only once the books are loaded and sorted, so the global never points to a half-built
  // library.
  gLibrary = std::move(lib);
  return kTCMSNoError;
}

void TCMS_End() { gLibrary.reset(); }

int TCMS_NeedTCMSEnd() { return gLibrary ? 1 : 0; }

std::shared_ptr<TCMSLibrary> TCMS_GetLib() { return gLibrary; }

int TCMS_GetDefaultIlluminant() { return 50; }

const char* const* TCMS_GetDifferenceFunctionList(int /*kind*/) { return kDifferenceFunctionNames; }

int TCMS_GetDifferenceFunctionListSize(int /*kind*/) {
  return static_cast<int>(std::size(kDifferenceFunctionNames)) - 1;
}

// Gives null when the data does not parse as a profile; otherwise the caller owns the result.
TCMS::TagList* TCMS_TagListFromBinaryStream(const void* data, size_t size) {
  QorGen::ColourProfileHandle profile = QorGen::ColourProfile::FromICC(data, size);
  if (!profile) return nullptr;
  return new TCMS::TagList{std::move(profile)};
}

void TCMS_TagListKill(TCMS::TagList* tags) { delete tags; }

// Needs a running library to register in. The proc shares the profile, so the tag list may be
// killed right afterwards.
std::shared_ptr<TCMS::Proc> TCMS_TagListMakeProc(const TCMS::TagList* tags, int /*flags*/) {
  if (!tags || !gLibrary) return nullptr;
  const uint32_t space = tags->profile->ColourSpace();
  // Accepts the same spaces as LabToProfile, so a proc is not made for a profile that
  // TInk_GetValue would then refuse.
  if (tags->profile->IsDeviceLink() ||
      (space != QorGen::kSpaceCMYK && space != QorGen::kSpaceRGB && space != QorGen::kSpaceGray)) {
    return nullptr;
  }
  // Names of dead procs are dropped as new ones come.
  std::erase_if(gLibrary->procs, [](const auto& entry) { return entry.second.expired(); });
  auto proc = std::make_shared<TCMS::Proc>();
  proc->name = "proc:" + std::to_string(++gLibrary->procCount);
  proc->profile = tags->profile;
  gLibrary->procs.emplace(proc->name, proc);
  return proc;
}

// The text belongs to the proc and is valid only as long as the proc lives.
const char* TCMS_ProcGetName(const std::shared_ptr<TCMS::Proc>& proc) {
  return proc ? proc->name.c_str() : "";
}

// ---- Books -----------------------------------------------------------------------------

const char* TIDB_ListSavedBooks(const std::shared_ptr<TCMSLibrary>& lib, int& index, int bookType) {
  if (!lib || index < 0) return nullptr;
  // `index` is the caller's cursor: start at 0 and pass the same variable back until null comes.
  // It stops just past the returned book. With types 0, 2, 0 and bookType 0, the calls return the
  // first and third books, leaving index at 1 and then 3. A negative bookType takes every book.
  while (static_cast<size_t>(index) < lib->books.size()) {
    const TCMS::InkBookRecord& book = lib->books[static_cast<size_t>(index++)];
    if (bookType < 0 || book.type == bookType) return book.name.c_str();
  }
  return nullptr;
}

bool TIDB_BookExists(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  return FindBook(lib, book) != nullptr;
}

bool TIDB_BookIsPantoneBook(const char* book) {
  const TCMS::InkBookRecord* record = FindBook(gLibrary, book);
  return record && record->pantone;
}

bool TIDB_BookIsWriteProt(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  return record && record->writeProtected;
}

TCMS::InkBookType TIDB_GetTypeOfBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  // An unknown book also reads as standard; TIDB_BookExists tells the two cases apart.
  return record ? static_cast<TCMS::InkBookType>(record->type) : TCMS::kInkBookStandard;
}

int TIDB_ZRNameToGUINameOfBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book, char* out,
                               size_t size) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  if (!record || !out || size == 0) return -1;
  // The title is cut to leave room for the terminator: "Solid Coated" with a size of 5 gives
  // "Soli".
  const size_t length = std::min(record->title.size(), size - 1);
  std::memcpy(out, record->title.data(), length);
  out[length] = '\0';
  return 0;
}

// ReadInkBook keeps counts at 1 or more, so 0 here means that the book was not found. The same
// holds for columns and rows.
int TIDB_GetNrOfPagesInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  return record ? record->pages : 0;
}

int TIDB_GetNrOfColumnsInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  return record ? record->columns : 0;
}

int TIDB_GetNrOfRowsInBook(const std::shared_ptr<TCMSLibrary>& lib, const char* book) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  return record ? record->rows : 0;
}

// The cursor moves only when an ink is returned, so a loop from 0 ends with null and index equal
// to the number of inks.
TInkPtr TIDB_ListInkFull(const std::shared_ptr<TCMSLibrary>& lib, const char* book, int& index) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  if (!record || index < 0 || static_cast<size_t>(index) >= record->inks.size()) return nullptr;
  return MakeInk(*record, record->inks[static_cast<size_t>(index++)]);
}

TInkPtr TIDB_GetInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book, const char* ink) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  const TCMS::InkRecord* found = record ? FindInk(*record, ink) : nullptr;
  return found ? MakeInk(*record, *found) : nullptr;
}

TInkPtr TIDB_GetInkAtPos(const std::shared_ptr<TCMSLibrary>& lib, const char* book, int page,
                         int column, int row) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  if (!record) return nullptr;
  // Inks sharing a position are not told apart: the first in file order wins. Inks whose file
  // entry gives no position all sit at 0, 0, 0.
  for (const TCMS::InkRecord& ink : record->inks) {
    if (ink.page == page && ink.column == column && ink.row == row) return MakeInk(*record, ink);
  }
  return nullptr;
}

int TIDB_GetPositionOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book, const char* ink,
                          int* page, int* column, int* row) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  const TCMS::InkRecord* found = record ? FindInk(*record, ink) : nullptr;
  if (!found) return -1;
  // Each output is optional, and none is written when the ink is not found.
  if (page) *page = found->page;
  if (column) *column = found->column;
  if (row) *row = found->row;
  return 0;
}

// Looks in the running library. `out` needs kTCMSNameSize bytes, as CopyName requires.
int TIDB_QJNameToPSNameOfInk(const char* book, const char* ink, char* out) {
  const TCMS::InkBookRecord* record = FindBook(gLibrary, book);
  const TCMS::InkRecord* found = record ? FindInk(*record, ink) : nullptr;
  if (!found || !out) return -1;
  CopyName(found->psName, out);
  return 0;
}

int TIDB_PSNameToQJNameOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* psName, char* book,
                             char* ink) {
  if (!lib || !psName || !book || !ink) return -1;
  // Books are visited in name order and inks in file order; the first match wins if several books
  // carry the PostScript name. Both buffers stay untouched when nothing matches.
  for (const TCMS::InkBookRecord& record : lib->books) {
    for (const TCMS::InkRecord& candidate : record.inks) {
      if (EqualNoCase(candidate.psName, psName)) {
        CopyName(record.name, book);
        CopyName(candidate.name, ink);
        return 0;
      }
    }
  }
  return -1;
}

int TIDB_GUINameToZRNameOfInk(const std::shared_ptr<TCMSLibrary>& lib, const char* book,
                              const char* guiName, char* ink) {
  const TCMS::InkBookRecord* record = FindBook(lib, book);
  if (!record || !guiName || !ink) return -1;
  for (const TCMS::InkRecord& candidate : record->inks) {
    if (EqualNoCase(candidate.guiName, guiName)) {
      CopyName(candidate.name, ink);
      return 0;
    }
  }
  return -1;
}

TInkPtr TIDB_SearchForInk(const std::shared_ptr<TCMSLibrary>& lib, const char* ink,
                          const std::string& preferredBook, const char* const* excluded,
                          int excludedCount, char* foundBook) {
  if (!lib || !ink) return nullptr;
  // Copes with a null list and with null entries inside it.
  const auto isExcluded = [&](const std::string& name) {
    for (int i = 0; excluded && i < excludedCount; ++i) {
      if (excluded[i] && EqualNoCase(name, excluded[i])) return true;
    }
    return false;
  };
  const auto tryBook = [&](const TCMS::InkBookRecord& record) -> TInkPtr {
    if (isExcluded(record.name)) return nullptr;
    const TCMS::InkRecord* found = FindInk(record, ink);
    if (!found) return nullptr;
    if (foundBook) CopyName(record.name, foundBook);
    return MakeInk(record, *found);
  };
  // The preferred book goes first but is still subject to the exclusion list. An unknown or empty
  // preference simply leads to the full search.
  if (const TCMS::InkBookRecord* preferred = FindBook(lib, preferredBook.c_str())) {
    if (TInkPtr found = tryBook(*preferred)) return found;
  }
  // Meets the preferred book again, which changes nothing: it was excluded or lacks the ink.
  for (const TCMS::InkBookRecord& record : lib->books) {
    if (TInkPtr found = tryBook(record)) return found;
  }
  return nullptr;
}

// Makes an ink that belongs to no book, which is why its book name stays empty. The Lab values are
// stored as given, without the clamping ReadInkBook applies, and opacity keeps its default of 1.
TInkPtr TIDB_GetColorInk(const std::shared_ptr<TCMSLibrary>& /*lib*/, const char* space, double v0,
                         double v1, double v2, double /*v3*/, const char* name,
                         const char** message) {
  if (!space || !EqualNoCase(space, "lab")) {
    // Points to static text, so the caller must not free it; on success the message is set to
    // null.
    if (message) *message = "colour inks are made from Lab values only";
    return nullptr;
  }
  auto ink = std::make_shared<TInk>();
  ink->record.name = name ? name : "";
  ink->record.psName = ink->record.guiName = ink->record.shortName = ink->record.name;
  ink->record.lab[0] = v0;
  ink->record.lab[1] = v1;
  ink->record.lab[2] = v2;
  if (message) *message = nullptr;
  return ink;
}

// ---- Inks ------------------------------------------------------------------------------

void TInk_GetName(const TInkPtr& ink, std::string& book, std::string& name) {
  book = ink ? ink->book : std::string();
  name = ink ? ink->record.name : std::string();
}

const char* TInk_GetShortName(const TInkPtr& ink) {
  return ink ? ink->record.shortName.c_str() : nullptr;
}

double TInk_GetOpacity(const TInkPtr& ink) { return ink ? ink->record.opacity : 0.0; }

// Gives red, green and blue as 0..1 and needs no running library.
int TInk_GetRGBValue(const TInkPtr& ink, double rgb[3], int intent) {
  if (!ink || !rgb) return -1;
  return LabToProfile(ink->record.lab, QorGen::ColourProfile::SRGB(), intent, rgb, nullptr) ? 0 : -1;
}

int TInk_GetValue(const TInkPtr& ink, const char* space, double* values, int* count, int intent,
                  int /*illuminant*/, int /*gamutMapping*/, int /*resolution*/, int /*cmykPolicy*/,
                  double /*limit*/, const std::vector<bool>& /*channels*/, int /*options*/) {
  if (!ink || !space || !values) return -1;
  // Lab is returned as stored, with no profile, intent or library involved.
  if (EqualNoCase(space, "lab")) {
    std::copy(ink->record.lab, ink->record.lab + 3, values);
    if (count) *count = 3;
    return 0;
  }
  // Procs and files are looked up in the library running now, which need not be the one the ink
  // came from.
  const QorGen::ColourProfileHandle profile = ProfileOf(gLibrary, space);
  if (!profile) return -1;
  return LabToProfile(ink->record.lab, profile, intent, values, count) ? 0 : -1;
}

// Returns 1 for success and 0 for failure, unlike TInk_GetValue, where 0 is success.
int TInk_GetSrcValue(const TInkPtr& ink, double* values, char* space) {
  if (!ink || !values) return 0;
  std::copy(ink->record.lab, ink->record.lab + 3, values);
  // Four bytes include the terminator, so `space` must have room for at least four.
  if (space) std::memcpy(space, "lab", 4);
  return 1;
}

std::vector<std::pair<TInkPtr, double>> TInk_FindClosestMatch(const TInkPtr& ink, const char* book,
                                                              int count,
                                                              TCMS::DifferenceFunction function) {
  std::vector<std::pair<TInkPtr, double>> matches;
  const TCMS::InkBookRecord* record = FindBook(gLibrary, book);
  if (!ink || !record || count <= 0) return matches;
  // Stays in force for any function value the switch does not list.
  QorGen::DifferenceFormula formula = QorGen::DifferenceFormula::kCIE76;
  switch (function) {
    case TCMS::kDeltaE94: formula = QorGen::DifferenceFormula::kCIE94; break;
    case TCMS::kDeltaE2000: formula = QorGen::DifferenceFormula::kCIE2000; break;
    case TCMS::kDeltaECMC: formula = QorGen::DifferenceFormula::kCMC; break;
    case TCMS::kDeltaEBFD: formula = QorGen::DifferenceFormula::kBFD; break;
    default: break;
  }
  for (const TCMS::InkRecord& candidate : record->inks) {
    // CIE94 and CMC are not symmetric, so the searched ink must stay on the same side for every
    // candidate.
    matches.emplace_back(MakeInk(*record, candidate),
                         QorGen::ColourDifference(ink->record.lab, candidate.lab, formula));
  }
  // Smallest difference first; candidates at equal distance keep their order in the book.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  // A count above the number of inks returns the whole book, sorted.
  if (matches.size() > static_cast<size_t>(count)) matches.resize(static_cast<size_t>(count));
  return matches;
}

TCMS::InkInfo TInk_GetInkInfo(const TInkPtr& ink) {
  return ink ? TCMS::InkInfo(ink->book, ink->record.name) : TCMS::InkInfo({}, {});
}
