/*
 * Links the separations of a job to the ink books of a colour library and checks their stored
 * colours against those books. A refresh rebuilds the list of matching books for each slot in use,
 * gives a separation without a book the first one listed, then runs the RGB, Lab and CMYK
 * validators, whose results decide what is written back. The lists are kept by slot and not by
 * job, so they must be rebuilt before another job's separations are refreshed. The excluded-book
 * pointers aim into the complete book list and have to be cleared whenever that list changes.
 * IsActivated guards many of the lookups and can itself raise an event when the library folder has
 * gone.
 */
#include <kernel/separation/ink_book_controller.h>

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/localization.h>
#include <cmslib/cmslib.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace TivaneLib {

namespace {

// This is a stored value and not just a label: both it and an empty string count as having no
// book, see HasBook.
constexpr const char* kNoInkBook = "none";
constexpr const char* kProcessInkBook = "process";
constexpr const char* kUnregisteredInkBook = "<unregistered>";
constexpr const char* kClassicColorsInkBook = "ClassicColors";
// Bounds the slots that index mSeparationInkBooks, and also the positions walked when all the
// lists are rebuilt.
constexpr int kInkBookSlotCount = 64;
// Size of the buffers handed to the library's name conversions. Those calls get no length, so a
// smaller buffer could be overrun.
constexpr size_t kInkBookNameBufferSize = kTCMSNameSize;

// Books the library reports by an identifier, and the names shown for them.
constexpr std::pair<const char*, const char*> kBookIdentifierNames[] = {
    {"320cc658-8460-4593-943a-008cc386087b", "PANTONE+ Solid Uncoated (LIVE)"},
    {"32a27ad2-b33a-445f-92fd-e15a64cef494", "PANTONE+ Solid Uncoated-336"},
    {"92826510-62ba-44b7-a323-3269dabe7586", "PANTONE Skintone\u2122 Guide"},
    {"94a8951b-6d7d-46e1-ac5a-5b7d008fe12c", "PANTONE+ Solid Coated-336"},
    {"a3cb441c-69f7-40cc-9e66-b8b32d9ae3c2", "PANTONE+ Pastels & Neons Uncoated (LIVE)"},
    {"d30ca834-b8bc-48da-8ea3-e3fa930f8fad", "PANTONE+ Solid Coated (LIVE)"},
    {"ec0f9713-ea89-4630-ad10-90f0875c54ee", "PANTONE+ Pastels & Neons Uncoated (LIVE)"},
};

// The order matters: CmykStep uses the index of a name here as the index of its component.
// "yellow" is entry 2, so it sets values[2] in c, m, y, k order.
constexpr const char* kProcessInkNames[] = {"cyan", "magenta", "yellow", "black"};

// Set while a separation's refresh runs, so that the book it stores does not
// start another.
bool gRefreshRunning = false;

bool EqualNoCase(const std::string& a, const std::string& b) {
  return QorSys::utf8CompareNoCase(a, b) == 0;
}

bool IsProcessName(const std::string& name) {
  return std::any_of(std::begin(kProcessInkNames), std::end(kProcessInkNames),
                     [&](const char* process) { return EqualNoCase(name, process); });
}

// The "<unregistered>" marker passes this test as if it were a book, so callers that must leave it
// out compare with it themselves.
bool HasBook(const std::string& book) { return !book.empty() && book != kNoInkBook; }

// An ink value of `ink` in the colour space `space`, with the controller's
// fixed arguments: rendering intent 5, the default illuminant, no gamut
// mapping, resolution 1, CMYK policy 0.
bool ReadInkValue(const std::shared_ptr<TInk>& ink, const char* space, double* values) {
  return TInk_GetValue(ink, space, values, nullptr, 5, TCMS_GetDefaultIlluminant(), 0, 1, 0, 0.0,
                       std::vector<bool>(), 0) == 0;
}

// The whole file of a reference; false when it cannot be read whole.
bool ReadWholeFile(const QorSys::filref& ref, std::vector<uint8_t>& bytes) {
  // Empty files and files above 64 << 20 = 67108864 bytes are refused before the buffer is sized,
  // which keeps a bad size from turning into a huge allocation.
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  QorSys::FileErrorScope scope(&file, nullptr);
  const long size = QorSys::filgeteof(&file);
  if (size <= 0 || size > (64L << 20)) return false;
  bytes.resize(static_cast<size_t>(size));
  return QorSys::filrea(&file, bytes.data(), size) == 0;
}

}  // namespace

YelkInkBookController& YelkInkBookController::Instance() {
  static YelkInkBookController controller;
  return controller;
}

YelkInkBookController::YelkInkBookController() = default;
YelkInkBookController::~YelkInkBookController() = default;

// ---- Lifecycle ------------------------------------------------------------------------

int YelkInkBookController::InitializeCMS(const std::string& folder) {
  // The folder is remembered apart from the library because CMSFolderExist checks it and
  // ClearCache needs it to start the library again.
  mCMSRoot = folder;
  return TCMS_InitCMSRootDirSpec(folder);
}

void YelkInkBookController::FinalizeCMS() {
  // An empty root makes CMSFolderExist return false, so the next CheckFolder reports the books as
  // unloaded.
  mCMSRoot.clear();
  TCMS_End();
}

bool YelkInkBookController::CMSFolderExist() const {
  return !mCMSRoot.empty() && QorSys::FileSpec::FromUtf8(mCMSRoot).DoesExist();
}

void YelkInkBookController::CheckFolder() {
  // Only an event is sent here; mInkBooksLoaded is not touched directly. Callers therefore read
  // the flag again afterwards, since a listener may have changed it.
  if (!CMSFolderExist()) DispatchEvent(kInkBooksUnloaded, nullptr);
}

void YelkInkBookController::ClearCache() {
  if (!mInkBooksLoaded) return;
  CheckFolder();
  // The event sent by CheckFolder can lead to the books being switched off, and then there is
  // nothing left to restart.
  if (!mInkBooksLoaded) return;
  // The library is ended and started again on the same folder. The root stays empty while the
  // library is down, so a folder check made in between fails, and the copy is what brings the path
  // back.
  const std::string root = mCMSRoot;
  mCMSRoot.clear();
  TCMS_End();
  mCMSRoot = root;
  TCMS_InitCMSRootDirSpec(root);
  ToggleInkBooksLoaded(true);
}

void YelkInkBookController::Initialize() { UpdateCompleteInkBookList(); }

bool YelkInkBookController::InkBooksLoaded() {
  if (mInkBooksLoaded) CheckFolder();
  return mInkBooksLoaded;
}

bool YelkInkBookController::IsActivated() {
  // The cheap tests come first, so the folder is looked up on disk only when the library is
  // believed to be running.
  if (!mInkBooksLoaded || TCMS_NeedTCMSEnd() == 0) return false;
  CheckFolder();
  // Both conditions are read a second time because the event from CheckFolder may have unloaded
  // the books or ended the library.
  return mInkBooksLoaded && TCMS_NeedTCMSEnd() != 0;
}

void YelkInkBookController::ToggleInkBooksLoaded(bool loaded) {
  // The flag has to be set before the list is rebuilt: UpdateCompleteInkBookList asks IsActivated,
  // which would otherwise return false and leave the list empty.
  mInkBooksLoaded = loaded;
  mCompleteInkBooks.clear();
  mExcludedInkBooks.clear();
  if (loaded) {
    UpdateCompleteInkBookList();
    mExcludedInkBooks.clear();
    // Cached ink names may come from the previous set of books, so they go before the separations
    // are checked again. Pointers handed out by GetInkNameList end here too.
    mInkNames.clear();
    RefreshSeparationInfoFromColorEngine();
  }
  // Listeners are told last, when the book list and the open jobs already match the new state.
  DispatchEvent(kInkBooksChanged, nullptr);
  DispatchEvent(kInkBooksLoadToggled, nullptr);
}

void YelkInkBookController::UpdateCompleteInkBookList() {
  mCompleteInkBooks.clear();
  mExcludedInkBooks.clear();  // its pointers point into the list
  // Without an active library the list stays empty, which the loops over it treat as having no
  // books.
  if (!IsActivated()) return;
  const auto lessNoCase = [](const std::string& a, const std::string& b) {
    return QorSys::utf8CompareNoCase(a, b) < 0;
  };
  // The sets sort without regard to case, and names that differ only in case collapse into the one
  // inserted first.
  std::set<std::string, decltype(lessNoCase)> pantone(lessNoCase), protectedBooks(lessNoCase),
      user(lessNoCase);
  const auto lib = TCMS_GetLib();
  int index = 0;
  // Every saved book, whatever its type: standard, user and LIVE books are
  // all offered, sorted into the three sets below.
  while (const char* name = TIDB_ListSavedBooks(lib, index, TCMS::kEveryInkBookType)) {
    // Books whose name starts with "_tmp_" are never offered.
    if (std::strncmp(name, "_tmp_", 5) == 0) continue;
    if (TIDB_BookIsPantoneBook(name)) {
      pantone.insert(name);
    } else if (TIDB_BookIsWriteProt(TCMS_GetLib(), name)) {
      protectedBooks.insert(name);
    } else {
      user.insert(name);
    }
  }
  // Each group is followed by an empty entry, even when the group itself is empty. PANTONE books A
  // and B, no protected book and user book C give A, B, "", "", C, "". Loops over the list must
  // skip the empty entries, and numbers given to SetCurrentPreferredInkBook count them.
  for (const auto* group : {&pantone, &protectedBooks, &user}) {
    mCompleteInkBooks.insert(mCompleteInkBooks.end(), group->begin(), group->end());
    mCompleteInkBooks.emplace_back();
  }
}

// ---- Preferences ------------------------------------------------------------------------

std::string YelkInkBookController::SetCurrentPreferredInkBook(unsigned long number) {
  // The number starts at 1 and counts the empty separator entries. In the list A, B, "", "", C, ""
  // number 5 selects C and number 3 stores an empty name. A number outside the list, 0 included,
  // selects no book.
  if (number >= 1 && number <= mCompleteInkBooks.size()) {
    mPreferredInkBook = mCompleteInkBooks[number - 1];
    mExcludedInkBooks.clear();
  } else {
    mPreferredInkBook = kNoInkBook;
  }
  return mPreferredInkBook;
}

void YelkInkBookController::SetCurrentPreferredInkBook(const std::string& book) {
  mPreferredInkBook = book;
}

std::string YelkInkBookController::GetPreferredInkBook() const {
  // Only a user's own book is passed on as a preference. "designer", "none", PANTONE books and
  // write-protected books all give an empty string, although mPreferredInkBook keeps the name.
  if (mPreferredInkBook == "designer" || mPreferredInkBook == kNoInkBook ||
      TIDB_BookIsPantoneBook(mPreferredInkBook.c_str()) ||
      TIDB_BookIsWriteProt(TCMS_GetLib(), mPreferredInkBook.c_str())) {
    return {};
  }
  return mPreferredInkBook;
}

void YelkInkBookController::SetUseClassicColorsInkBook(bool use) {
  mUseClassicColors = use;
  // Emptying the list makes the next BuildExcludedInkBooks run again with the new setting; a
  // filled list would be kept as it is.
  mExcludedInkBooks.clear();
}

void YelkInkBookController::BuildExcludedInkBooks() {
  // A filled list counts as current, so whatever changes the books or the setting must clear it
  // first. An empty result is not remembered and is worked out again on the next call.
  if (!mExcludedInkBooks.empty()) return;
  for (const std::string& book : mCompleteInkBooks) {
    if (!book.empty() && book == kClassicColorsInkBook && !mUseClassicColors) {
      // The pointer belongs to the string in mCompleteInkBooks and dangles once that list is
      // cleared or grows.
      mExcludedInkBooks.push_back(book.c_str());
    }
  }
}

// ---- Books ----------------------------------------------------------------------------------

bool YelkInkBookController::IsPantoneLIVEInkBook(const std::string& book) const {
  return TIDB_GetTypeOfBook(TCMS_GetLib(), book.c_str()) == TCMS::kInkBookLive;
}

QorSys::Uni16String YelkInkBookController::GetUnregisteredInkBookName() const {
  return TivaneCore::GetLocalizedUni16String("YELK INK BOOKS/UNREGISTERED", "");
}

QorSys::Uni16String YelkInkBookController::GetGUIInkBookName(const std::string& book) {
  if (!IsActivated()) return {};
  if (book == kNoInkBook) return GetUnregisteredInkBookName();
  // The library's display name is looked up first, and only when it is exactly one of the known
  // identifiers is it replaced by the readable name from the table.
  char name[256] = {};
  TIDB_ZRNameToGUINameOfBook(TCMS_GetLib(), book.c_str(), name, sizeof name);
  for (const auto& [identifier, shown] : kBookIdentifierNames) {
    if (std::strcmp(name, identifier) == 0) return QorSys::UTF8ToUni16String(shown);
  }
  return QorSys::UTF8ToUni16String(name);
}

std::string YelkInkBookController::GetInkTypeForInkBook(const std::string& book) const {
  // Exact, case-sensitive names decide the type, so any other book, including other PANTONE books,
  // is "designer".
  if (book == "pms1000c" || book == "pms1000u" || book == "pms1000m") return "pantone";
  if (book == kProcessInkBook) return kProcessInkBook;
  return "designer";
}

int YelkInkBookController::GetInkBookPageCount(const std::string& book) {
  // An inactive library or an unknown book counts as one page, not zero. The column and row counts
  // follow the same rule.
  if (!IsActivated() || !TIDB_BookExists(TCMS_GetLib(), book.c_str())) return 1;
  return TIDB_GetNrOfPagesInBook(TCMS_GetLib(), book.c_str());
}

int YelkInkBookController::GetInkBookColumnCount(const std::string& book) {
  if (!IsActivated() || !TIDB_BookExists(TCMS_GetLib(), book.c_str())) return 1;
  return TIDB_GetNrOfColumnsInBook(TCMS_GetLib(), book.c_str());
}

int YelkInkBookController::GetInkBookRowCount(const std::string& book) {
  if (!IsActivated() || !TIDB_BookExists(TCMS_GetLib(), book.c_str())) return 1;
  return TIDB_GetNrOfRowsInBook(TCMS_GetLib(), book.c_str());
}

// ---- Ink names -------------------------------------------------------------------------------

int YelkInkBookController::QJNameToPSNameOfInk(const char* book, const char* ink, char* out) {
  return TIDB_QJNameToPSNameOfInk(book, ink, out);
}

int YelkInkBookController::PSNameToQJNameOfInk(const char* psName, char* book, char* ink) {
  return TIDB_PSNameToQJNameOfInk(TCMS_GetLib(), psName, book, ink);
}

std::string YelkInkBookController::GetPSInkName(const std::string& ink, const std::string& book) {
  // Without the library the name comes back unchanged. With it, the zeroed buffer means that a
  // conversion which writes nothing gives an empty string.
  if (!IsActivated()) return ink;
  char name[kInkBookNameBufferSize] = {};
  TIDB_QJNameToPSNameOfInk(book.c_str(), ink.c_str(), name);
  return name;
}

std::string YelkInkBookController::LibraryInkName(const std::string& separation,
                                                  const std::string& book) {
  // The plain case: the separation's name is itself an ink of the book. An ink without a short
  // name gives an empty string, which callers take as not found.
  if (const std::shared_ptr<TInk> ink = TIDB_GetInk(TCMS_GetLib(), book.c_str(), separation.c_str())) {
    const char* shortName = TInk_GetShortName(ink);
    return shortName ? shortName : "";
  }
  // Otherwise the name is split into a book and an ink. If that names no book, it is tried as a
  // display name within the given book.
  char bookBuffer[kInkBookNameBufferSize] = {};
  char inkBuffer[kInkBookNameBufferSize] = {};
  TIDB_PSNameToQJNameOfInk(TCMS_GetLib(), separation.c_str(), bookBuffer, inkBuffer);
  std::string foundBook = bookBuffer;
  if (foundBook.empty()) {
    TIDB_GUINameToZRNameOfInk(TCMS_GetLib(), book.c_str(), separation.c_str(), inkBuffer);
    foundBook = book;
  }
  // The result is converted back as a check. It is accepted when it leads to the same separation
  // name in the same book, or when the given book at least holds an ink of that name.
  const std::string psName = Instance().GetPSInkName(inkBuffer, foundBook);
  if (book == foundBook && EqualNoCase(separation, psName)) return inkBuffer;
  if (TIDB_GetInk(TCMS_GetLib(), book.c_str(), inkBuffer)) return inkBuffer;
  // A name that cannot be resolved is returned as it came, so a non-empty result does not prove
  // that the ink exists. GetRGB, GetLab and GetCMYK look the ink up again for this reason.
  return separation;
}

std::string YelkInkBookController::GetQJInkName(const std::string& separation,
                                                const std::string& book) {
  if (!IsActivated()) return {};
  // Process names are matched without regard to case but returned in lower case, the spelling
  // CmykStep compares with exactly.
  if (book == kProcessInkBook) {
    for (const char* process : kProcessInkNames) {
      if (EqualNoCase(separation, process)) return process;
    }
  }
  return LibraryInkName(separation, book);
}

YelkInkBookController::InkType YelkInkBookController::GetInkType(const std::string& ink,
                                                                 const std::string& book) {
  const std::shared_ptr<TInk> found = TIDB_GetInk(TCMS_GetLib(), book.c_str(), ink.c_str());
  if (!found) return kTransparentInk;
  // An opacity of 0.03 makes an ink opaque, while 0.02 and below count as transparent, as does an
  // ink the book does not have.
  return TInk_GetOpacity(found) > 0.02 ? kOpaqueInk : kTransparentInk;
}

const std::vector<std::string>* YelkInkBookController::GetInkNameList(const std::string& book) {
  if (!IsActivated() || !TIDB_BookExists(TCMS_GetLib(), book.c_str())) return nullptr;
  // Names are read once for each book and then served from the cache. The returned pointer aims
  // into it, so it must not be kept across a reload of the books; null means an inactive library
  // or an unknown book.
  auto cached = mInkNames.find(book);
  if (cached == mInkNames.end()) {
    std::vector<std::string> names;
    int index = 0;
    while (const std::shared_ptr<TInk> ink = TIDB_ListInkFull(TCMS_GetLib(), book.c_str(), index)) {
      std::string bookName, inkName;
      TInk_GetName(ink, bookName, inkName);
      names.push_back(std::move(inkName));
    }
    cached = mInkNames.emplace(book, std::move(names)).first;
  }
  return &cached->second;
}

QorSys::Uni16String YelkInkBookController::GetInkName(const std::shared_ptr<TInk>& ink) {
  std::string book, name;
  TInk_GetName(ink, book, name);
  return QorSys::UTF8ToUni16String(name);
}

// ---- Positions ------------------------------------------------------------------------------

void YelkInkBookController::GetInkPosition(const std::string& book, const std::shared_ptr<TInk>& ink,
                                           int* page, int* column, int* row) {
  std::string inkBook, name;
  TInk_GetName(ink, inkBook, name);
  TIDB_GetPositionOfInk(TCMS_GetLib(), book.c_str(), name.c_str(), page, column, row);
}

bool YelkInkBookController::GetPositionForLiteralInk(const std::string& book, const std::string& ink,
                                                     int& page, int& column, int& row) {
  // The library writes into locals so that a failed lookup cannot leave the caller with half a
  // position. On failure all three outputs become -1.
  int p = 0, c = 0, r = 0;
  if (TIDB_GetPositionOfInk(TCMS_GetLib(), book.c_str(), ink.c_str(), &p, &c, &r) == -1) {
    page = column = row = -1;
    return false;
  }
  page = p;
  column = c;
  row = r;
  return true;
}

bool YelkInkBookController::GetPositionForInk(const std::string& book, const QorSys::Uni16String& ink,
                                              int& page, int& column, int& row, int* start) {
  const std::vector<std::string>* names = GetInkNameList(book);
  if (!names) return false;
  const std::string wanted = QorSys::Uni16ToUTF8String(ink);
  // The search includes *start itself, and a negative start counts as 0. After a hit *start holds
  // its index, so a caller looking for the next one passes that index plus 1: a hit at 7 continues
  // from 8.
  const int from = start ? std::max(0, *start) : 0;
  for (size_t i = static_cast<size_t>(from); i < names->size(); ++i) {
    if (!EqualNoCase((*names)[i], wanted)) continue;
    if (start) *start = static_cast<int>(i);
    // The comparison ignores case, but the position is asked for with the book's own spelling of
    // the name.
    return GetPositionForLiteralInk(book, (*names)[i], page, column, row);
  }
  return false;
}

std::shared_ptr<TInk> YelkInkBookController::GetInkAtPosition(const std::string& book, int page,
                                                              int column, int row) {
  // This also catches the -1 values that GetPositionForLiteralInk leaves after a failed lookup.
  if (page < 0 || column < 0 || row < 0) return nullptr;
  return TIDB_GetInkAtPos(TCMS_GetLib(), book.c_str(), page, column, row);
}

// ---- Colour values --------------------------------------------------------------------------

bool YelkInkBookController::InkValue(const std::shared_ptr<TInk>& ink, const char* space,
                                     double* values) {
  return ReadInkValue(ink, space, values);
}

bool YelkInkBookController::CmykStep(const std::shared_ptr<TInk>& ink, double values[4]) {
  std::string book, name;
  TInk_GetName(ink, book, name);
  // Process inks need no profile: the one named gets 1.0 and the others 0.0, so "magenta" gives 0,
  // 1, 0, 0. Any other name in this book fails.
  if (book == kProcessInkBook) {
    for (int i = 0; i < 4; ++i) {
      if (name == kProcessInkNames[i]) {
        std::fill(values, values + 4, 0.0);
        values[i] = 1.0;
        return true;
      }
    }
    return false;
  }
  bool read = false;
  QorSys::filref& profile = WorkingSpaces::Instance().GetCMYKProfile();
  // With no CMYK working profile set, the values are read for a fixed standard profile. Otherwise
  // the profile file is loaded and its process name is passed as the colour space.
  if (profile.isEmpty()) {
    read = InkValue(ink, "ISOcoated_v2_eci.icc", values);
  } else {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(profile, bytes)) return false;
    TCMS::TagList* tags = TCMS_TagListFromBinaryStream(bytes.data(), bytes.size());
    if (!tags) return false;
    const std::shared_ptr<TCMS::Proc> proc = TCMS_TagListMakeProc(tags, 0);
    // The tag list is released as soon as the process is made and before that is tested, so the
    // failure path does not leak it.
    TCMS_TagListKill(tags);
    if (!proc) return false;
    read = InkValue(ink, TCMS_ProcGetName(proc), values);
  }
  if (!read) return false;
  // The values read run the other way from the ink amounts this method returns, so they are turned
  // round: 0.25 becomes 0.75. The process branch above returns amounts directly and must not pass
  // through here.
  for (int i = 0; i < 4; ++i) values[i] = 1.0 - values[i];
  return true;
}

bool YelkInkBookController::GetRGB(const std::string& separation, const std::string& book,
                                   uint8_t& r, uint8_t& g, uint8_t& b) {
  // The process book is refused, so process separations are not compared in RGB; GetLab does the
  // same. GetCMYK accepts that book because CmykStep handles it.
  if (!IsActivated() || book == kProcessInkBook) return false;
  const std::string name = GetQJInkName(separation, book);
  if (name.empty()) return false;
  const std::shared_ptr<TInk> ink = TIDB_GetInk(TCMS_GetLib(), book.c_str(), name.c_str());
  if (!ink) return false;
  double rgb[3] = {};
  if (TInk_GetRGBValue(ink, rgb, 3) != 0) return false;
  // Fractions are scaled to 0..255 and clamped, since a value outside 0..1 would wrap in a byte:
  // 0.2 gives 51 and 1.1 gives 255. The outputs are written only on success.
  r = static_cast<uint8_t>(std::clamp(QorSys::iround(rgb[0] * 255.0), 0, 255));
  g = static_cast<uint8_t>(std::clamp(QorSys::iround(rgb[1] * 255.0), 0, 255));
  b = static_cast<uint8_t>(std::clamp(QorSys::iround(rgb[2] * 255.0), 0, 255));
  return true;
}

bool YelkInkBookController::GetLab(const std::string& separation, const std::string& book, float& l,
                                   float& a, float& b) {
  if (!IsActivated() || book == kProcessInkBook) return false;
  const std::string name = GetQJInkName(separation, book);
  if (name.empty()) return false;
  const std::shared_ptr<TInk> ink = TIDB_GetInk(TCMS_GetLib(), book.c_str(), name.c_str());
  if (!ink) return false;
  // The caller's values seed the array, but its references are written only after a successful
  // read, so a failure leaves them as they were.
  double lab[4] = {l, a, b, 0.0};
  if (!InkValue(ink, "lab", lab)) return false;
  l = static_cast<float>(lab[0]);
  a = static_cast<float>(lab[1]);
  b = static_cast<float>(lab[2]);
  return true;
}

bool YelkInkBookController::GetCMYK(const std::string& separation, const std::string& book,
                                    uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) {
  if (!IsActivated()) return false;
  const std::string name = GetQJInkName(separation, book);
  if (name.empty()) return false;
  const std::shared_ptr<TInk> ink = TIDB_GetInk(TCMS_GetLib(), book.c_str(), name.c_str());
  if (!ink) return false;
  double cmyk[4] = {0.0, 0.0, 0.0, 0.0};
  if (!CmykStep(ink, cmyk)) return false;
  // Amounts are stored as whole percentages and not on the 0..255 scale of GetRGB: 0.75 becomes
  // 75, and full cyan gives 100, 0, 0, 0.
  uint8_t* out[4] = {&c, &m, &y, &k};
  for (int i = 0; i < 4; ++i) {
    *out[i] = static_cast<uint8_t>(std::clamp(QorSys::iround(cmyk[i] * 100.0), 0, 100));
  }
  return true;
}

bool YelkInkBookController::GetInkLabColor(const std::shared_ptr<TInk>& ink, double& l, double& a,
                                           double& b) {
  double lab[4] = {l, a, b, 0.0};
  if (!InkValue(ink, "lab", lab)) return false;
  l = lab[0];
  a = lab[1];
  b = lab[2];
  return true;
}

bool YelkInkBookController::GetInkRGBColor(const std::shared_ptr<TInk>& ink, double& r, double& g,
                                           double& b) {
  double rgb[3] = {r, g, b};
  TInk_GetRGBValue(ink, rgb, 3);
  r = rgb[0];
  g = rgb[1];
  b = rgb[2];
  return true;
}

bool YelkInkBookController::GetInkCMYKColor(const std::shared_ptr<TInk>& ink, double& c, double& m,
                                            double& y, double& k) {
  // Unlike GetCMYK, this returns fractions from 0 to 1 without rounding, and it takes an ink that
  // was already found. On failure the outputs are not changed.
  double cmyk[4] = {0.0, 0.0, 0.0, 0.0};
  if (!CmykStep(ink, cmyk)) return false;
  c = cmyk[0];
  m = cmyk[1];
  y = cmyk[2];
  k = cmyk[3];
  return true;
}

bool YelkInkBookController::GetInkSourceValue(const std::shared_ptr<TInk>& ink, double* values,
                                              char* space) {
  return TInk_GetSrcValue(ink, values, space) != 0;
}

// ---- Best match -----------------------------------------------------------------------------

const char* const* YelkInkBookController::GetDifferenceFunctions(int* count) {
  if (count) *count = TCMS_GetDifferenceFunctionListSize(0);
  return TCMS_GetDifferenceFunctionList(0);
}

bool YelkInkBookController::FindBestMatch(const std::string& book, double l, double a, double b,
                                          int function, int count,
                                          std::vector<InkPosition>& positions, double* distances) {
  const char* message = nullptr;
  const std::shared_ptr<TInk> colour =
      TIDB_GetColorInk(TCMS_GetLib(), "lab", l, a, b, 0.0, nullptr, &message);
  const auto matches = TInk_FindClosestMatch(colour, book.c_str(), count,
                                             static_cast<TCMS::DifferenceFunction>(function));
  // Matches are added to whatever positions already holds, while distances is filled from index 0.
  // The two line up only if the caller passes an empty vector, and distances, when given, needs
  // room for every match.
  size_t index = 0;
  for (const auto& [ink, distance] : matches) {
    const TCMS::InkInfo info = TInk_GetInkInfo(ink);
    InkPosition position;
    TIDB_GetPositionOfInk(TCMS_GetLib(), book.c_str(), info.GetInkNamePtr(), &position.page,
                          &position.column, &position.row);
    positions.push_back(position);
    if (distances) distances[index] = distance;
    ++index;
  }
  return true;
}

// ---- Separations ----------------------------------------------------------------------------

std::string YelkInkBookController::FindInkBookForSeparation(const std::string& name) {
  if (!IsActivated()) return {};
  const std::string preferred = GetPreferredInkBook();
  // This must run before the search below, which receives pointers to the names to leave out.
  BuildExcludedInkBooks();
  char bookBuffer[kInkBookNameBufferSize] = {};
  char inkBuffer[kInkBookNameBufferSize] = {};
  // Only the ink part matters at first; the same book buffer is then handed to the search and read
  // as its result. A failed search gives "none", while an inactive library gives an empty string.
  TIDB_PSNameToQJNameOfInk(TCMS_GetLib(), name.c_str(), bookBuffer, inkBuffer);
  const std::shared_ptr<TInk> ink = TIDB_SearchForInk(
      TCMS_GetLib(), inkBuffer, preferred, mExcludedInkBooks.data(),
      static_cast<int>(mExcludedInkBooks.size()), bookBuffer);
  return ink ? std::string(bookBuffer) : std::string(kNoInkBook);
}

std::string YelkInkBookController::FindInkBookForSeparation(int slot) const {
  if (slot < 0 || slot >= kInkBookSlotCount || mSeparationInkBooks[slot].empty()) return {};
  // The first entry is the best choice, because CreateInkBookListForSeparation moves the preferred
  // book to the front when it is among the matches. An empty result means that no list was built
  // for this slot.
  return mSeparationInkBooks[slot].front();
}

void YelkInkBookController::UpdateInkBookListForAllSeparations(jobstr* job) {
  if (!job || !IsActivated()) return;
  for (int position = 0; position < kInkBookSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    // Activation is asked for again on each round, because the folder may disappear during the
    // loop. Only slots in use by this job are rebuilt; the others keep what they held.
    if (slot < 0 || slot >= kInkBookSlotCount || !IsActivated()) continue;
    mSeparationInkBooks[slot].clear();
    CreateInkBookListForSeparation(job, slot, false);
  }
}

void YelkInkBookController::UpdateInkBookListForSeparation(jobstr* job, int slot, bool report) {
  if (!IsActivated() || slot < 0 || slot >= kInkBookSlotCount) return;
  // CreateInkBookListForSeparation appends, so the old entries have to go first or books would
  // pile up with each update.
  mSeparationInkBooks[slot].clear();
  CreateInkBookListForSeparation(job, slot, report);
}

bool YelkInkBookController::GetInkBookListForSeparation(int slot,
                                                        std::vector<std::string>& books) const {
  if (slot < 0 || slot >= kInkBookSlotCount) return false;
  books = mSeparationInkBooks[slot];
  return true;
}

void YelkInkBookController::CreateInkBookListForSeparation(jobstr* job, int slot, bool report) {
  // Fills an already cleared list with the books that hold this separation's ink, then makes the
  // stored book agree with it. On return the list has at least one entry, which may be "none".
  std::vector<std::string>& list = mSeparationInkBooks[slot];
  const std::string name = GetSeparationName(job, slot);
  // Process separations belong to the process book alone, and their stored book is neither checked
  // nor replaced here.
  if (IsProcessName(name)) {
    list.emplace_back(kProcessInkBook);
    return;
  }
  std::string ink;
  // The stored book is the better guide to the ink's name. Splitting the separation's name is used
  // only when there is no book or it yields no ink.
  if (sepHasInkBook(job, slot)) ink = LibraryInkName(name, sepGetInkBook(job, slot));
  if (ink.empty()) {
    char bookBuffer[kInkBookNameBufferSize] = {};
    char inkBuffer[kInkBookNameBufferSize] = {};
    TIDB_PSNameToQJNameOfInk(TCMS_GetLib(), name.c_str(), bookBuffer, inkBuffer);
    ink = inkBuffer;
  }
  if (!ink.empty()) {
    // The ink's number alone: "PANTONE 185 C" gives "185".
    std::string stem;
    constexpr std::string_view kPrefix = "PANTONE ";
    if (ink.size() > kPrefix.size() &&
        QorSys::utf8CompareNoCase(std::string_view(ink).substr(0, kPrefix.size()), kPrefix) == 0) {
      // The last word is dropped together with the prefix. "PANTONE 185" leaves "185", which has
      // no further space, so its stem is empty and the stem lookup below is skipped.
      stem = ink.substr(kPrefix.size());
      const size_t space = stem.rfind(' ');
      stem = space == std::string::npos ? std::string() : stem.substr(0, space);
    }
    for (const std::string& book : mCompleteInkBooks) {
      if (book.empty()) continue;
      const auto lib = TCMS_GetLib();
      if (TIDB_GetInk(lib, book.c_str(), ink.c_str())) {
        // Holding an ink of that name is not enough: its name, converted back for this book, must
        // equal the separation's name, as the same ink name can lead to another separation name in
        // another book.
        if (EqualNoCase(GetPSInkName(ink, book), name)) list.push_back(book);
      } else if (TIDB_GetInk(lib, book.c_str(), name.c_str())) {
        list.push_back(book);
      }
      if (!stem.empty() && TIDB_GetInk(lib, book.c_str(), stem.c_str()) &&
          EqualNoCase(GetPSInkName(stem, book), name)) {
        list.push_back(book);
      }
    }
    if (!list.empty() && !mPreferredInkBook.empty()) {
      const auto preferred = std::find(list.begin(), list.end(), mPreferredInkBook);
      // Rotating moves only the preferred book and keeps the order of the rest: A, B, P, C becomes
      // P, A, B, C. The raw preference is used here, so a PANTONE or write-protected book can lead
      // as well.
      if (preferred != list.end()) std::rotate(list.begin(), preferred, preferred + 1);
    }
  }
  const std::string book = sepGetInkBook(job, slot);
  if (HasBook(book)) {
    // A stored book that is among the matches stays, even if it is not the first.
    if (std::find(list.begin(), list.end(), book) != list.end()) return;
    if (list.empty()) list.emplace_back(kNoInkBook);
    // The stored book does not hold this ink, so the first match takes its place, or "none" if
    // there was no match. The user hears of it only when the caller asked for a report.
    sepSetInkBook(job, slot, list.front());
    if (report) {
      ShowMessage("YELK INK BOOK NOT FOUND (__XMPINKBOOK__,__SEPARATIONNAME__)", 2,
                  {{"XMPINKBOOK", GetGUIInkBookName(book)},
                   {"SEPARATIONNAME", QorSys::UTF8ToUni16String(name)},
                   {"NEWXMPINKBOOK", GetGUIInkBookName(list.front())}});
    }
  }
  if (list.empty()) list.emplace_back(kNoInkBook);
}

void YelkInkBookController::ShowMessage(
    const char* key, int severity,
    const std::vector<std::pair<std::string, QorSys::Uni16String>>& placeholders) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key, ""), severity, 1, placeholders);
}

bool YelkInkBookController::ValidateRGB(const std::string& separation, const std::string& book,
                                        uint8_t* r, uint8_t* g, uint8_t* b) {
  uint8_t rgb[3] = {};
  // True means that nothing needs storing: an output pointer is null, the book has no value, or
  // the colours agree. False means that the values were replaced by the book's and a message was
  // shown.
  if (!r || !g || !b || !GetRGB(separation, book, rgb[0], rgb[1], rgb[2])) return true;
  // A difference of 1 is put down to rounding to bytes: 127 against 128 passes, 126 against 128
  // does not. One channel out of range replaces all three.
  if (std::abs(*r - rgb[0]) <= 1 && std::abs(*g - rgb[1]) <= 1 && std::abs(*b - rgb[2]) <= 1) {
    return true;
  }
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
  ShowMessage("YELK INK BOOK RGB VALUES MISMATCH", 1,
              {{"SEPARATIONNAME", QorSys::UTF8ToUni16String(separation)},
               {"INKBOOKNAME", GetGUIInkBookName(book)}});
  return false;
}

bool YelkInkBookController::ValidateLab(const std::string& separation, const std::string& book,
                                        float& l, float& a, float& b) {
  float lab[3] = {l, a, b};
  // Without a Lab value from the book there is nothing to compare with, so the caller's values
  // stand.
  if (!GetLab(separation, book, lab[0], lab[1], lab[2])) return true;
  if (std::fabs(l - lab[0]) <= 0.01F && std::fabs(a - lab[1]) <= 0.01F &&
      std::fabs(b - lab[2]) <= 0.01F) {
    return true;
  }
  const bool anyZero = l == 0.0F || a == 0.0F || b == 0.0F;
  l = lab[0];
  a = lab[1];
  b = lab[2];
  if (anyZero) return true;
  ShowMessage("YELK INK BOOK LAB VALUES MISMATCH", 2,
              {{"SEPARATIONNAME", QorSys::UTF8ToUni16String(separation)},
               {"INKBOOKNAME", GetGUIInkBookName(book)}});
  return false;
}

bool YelkInkBookController::ValidateCMYK(const std::string& separation, const std::string& book,
                                         uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) {
  uint8_t cmyk[4] = {};
  if (!GetCMYK(separation, book, cmyk[0], cmyk[1], cmyk[2], cmyk[3])) return true;
  // Both sides are whole numbers, so they must match exactly, without the tolerance used for RGB
  // and Lab. A stored 74 against the book's 75 counts as a mismatch.
  if (c == cmyk[0] && m == cmyk[1] && y == cmyk[2] && k == cmyk[3]) return true;
  c = cmyk[0];
  m = cmyk[1];
  y = cmyk[2];
  k = cmyk[3];
  ShowMessage("YELK INK BOOK CMYK VALUES MISMATCH", 2,
              {{"SEPARATIONNAME", QorSys::UTF8ToUni16String(separation)},
               {"INKBOOKNAME", GetGUIInkBookName(book)}});
  return false;
}

void YelkInkBookController::ValidateInkBook(jobstr* job, int slot, const std::vector<XMPlInk>* inks) {
  if (!IsActivated() || slot < 0 || slot >= kInkBookSlotCount) return;
  const std::string name = GetSeparationName(job, slot);
  std::string book = sepGetInkBook(job, slot);
  // A null list is treated as an empty one, so the stored book is still checked below. The
  // conditional yields a copy, which lives until the loop ends.
  for (const XMPlInk& ink : inks ? *inks : std::vector<XMPlInk>()) {
    char psName[kInkBookNameBufferSize] = {};
    TIDB_QJNameToPSNameOfInk(ink.inkBook.c_str(), ink.inkName.c_str(), psName);
    // An ink belongs to this separation only if its converted name matches exactly, including
    // case.
    if (name != psName) continue;
    if (ink.inkBook == kNoInkBook || ink.inkBook == kUnregisteredInkBook) continue;
    // With no book stored, the first matching ink that names a book settles the matter: its book
    // is taken if the library has it, otherwise the user is told and no book is kept.
    if (!HasBook(book)) {
      if (TIDB_BookExists(TCMS_GetLib(), ink.inkBook.c_str())) {
        book = ink.inkBook;
      } else {
        ShowMessage("YELK INK BOOK NOT FOUND (__XMPINKBOOK__,__SEPARATIONNAME__)", 2,
                    {{"XMPINKBOOK", GetGUIInkBookName(ink.inkBook)},
                     {"SEPARATIONNAME", QorSys::UTF8ToUni16String(name)}});
        book = kNoInkBook;
      }
      break;
    }
    // An agreeing entry does not end the search, as a later one for the same separation may still
    // name another book. The first disagreement is reported and drops the book, leaving the choice
    // to the list below.
    if (book == ink.inkBook) continue;
    ShowMessage("YELK INK BOOK INK BOOK MISMATCH (__INKBOOKNAME__,__INKBOOKNAME2__,__SEPARATIONNAME__)",
                2,
                {{"INKBOOKNAME", GetGUIInkBookName(book)},
                 {"INKBOOKNAME2", GetGUIInkBookName(ink.inkBook)},
                 {"SEPARATIONNAME", QorSys::UTF8ToUni16String(name)}});
    book = kNoInkBook;
    break;
  }
  // The book is stored before the list is rebuilt because CreateInkBookListForSeparation reads it
  // back from the job and replaces it if it does not hold the ink.
  sepSetInkBook(job, slot, book);
  if (IsActivated()) {
    mSeparationInkBooks[slot].clear();
    CreateInkBookListForSeparation(job, slot, true);
  }
  const std::vector<std::string>& list = mSeparationInkBooks[slot];
  if (!HasBook(book) && !list.empty()) {
    // A process separation gets the process book and any other the first one listed, which can
    // still be "none" when no book matched.
    const bool process = IsProcessName(name) &&
                         std::find(list.begin(), list.end(), kProcessInkBook) != list.end();
    sepSetInkBook(job, slot, process ? std::string(kProcessInkBook) : list.front());
  }
}

bool YelkInkBookController::RefreshSeparationInfoFromColorEngine(Separation& separation) {
  // The running flag stops a nested call, because SetInkBook below can lead back here. Separations
  // used only in soft masks are not checked.
  if (gRefreshRunning || separation.GetUsage() == Separation::kUsedInSoftMasksOnly) return false;
  // Without books nothing can be checked, and a separation keeps its book
  // (the slot lists may still hold another job's books).
  if (!IsActivated()) return false;
  jobstr* job = separation.GetJob();
  const int slot = static_cast<int>(separation.GetIdentifier());
  if (!separation.IsDefined()) return false;
  // Every path from here on must reach the line that clears the flag. A return added in between
  // would turn all later refreshes into no-ops.
  gRefreshRunning = true;
  const std::string name = GetSeparationName(job, slot);
  float red = 0.0F, green = 0.0F, blue = 0.0F;
  separation.GetRGB(red, green, blue);
  uint8_t rgb[3] = {static_cast<uint8_t>(std::clamp(QorSys::iround(red * 255.0), 0, 255)),
                    static_cast<uint8_t>(std::clamp(QorSys::iround(green * 255.0), 0, 255)),
                    static_cast<uint8_t>(std::clamp(QorSys::iround(blue * 255.0), 0, 255))};
  const std::string current = separation.GetInkBook();
  if (current.empty() || current == kNoInkBook || current == kUnregisteredInkBook) {
    // The choice comes from the slot's list, so that list must have been built for this job
    // beforehand.
    separation.SetInkBook(FindInkBookForSeparation(slot));
  }
  // The book is read back, so the checks below use what the separation really holds after the
  // assignment.
  const std::string book = separation.GetInkBook();
  bool changed = false;
  if (!ValidateRGB(name, book, &rgb[0], &rgb[1], &rgb[2])) {
    SeparationSetDisplayColor(job, slot, rgb[0], rgb[1], rgb[2], true);
    changed = true;
  }
  float l = 0.0F, a = 0.0F, b = 0.0F;
  separation.GetLab(l, a, b);
  if (!ValidateLab(name, book, l, a, b)) {
    sepSetLab(job, slot, l, a, b);
    changed = true;
  }
  int c = 0, m = 0, y = 0, k = 0;
  sepcmyk(job, slot, c, m, y, k);
  // The clamp only protects the conversion to a byte. Valid amounts are percentages, so a stored
  // 120 passes through as 120 and is then seen as different from the book.
  uint8_t cmyk[4] = {static_cast<uint8_t>(std::clamp(c, 0, 255)),
                     static_cast<uint8_t>(std::clamp(m, 0, 255)),
                     static_cast<uint8_t>(std::clamp(y, 0, 255)),
                     static_cast<uint8_t>(std::clamp(k, 0, 255))};
  if (!ValidateCMYK(name, book, cmyk[0], cmyk[1], cmyk[2], cmyk[3])) {
    SeparationSetCMYK(job, slot, cmyk[0], cmyk[1], cmyk[2], cmyk[3], false, true);
    changed = true;
  }
  gRefreshRunning = false;
  return changed;
}

bool YelkInkBookController::RefreshSeparationInfoFromColorEngine(jobstr* job) {
  if (!job) return false;
  // The lists must be built first, because the refresh of a single separation takes its book from
  // them.
  UpdateInkBookListForAllSeparations(job);
  bool changed = false;
  const SeparationsController& separations = SeparationsController::Instance();
  for (auto it = separations.SeparationsBegin(job), end = separations.SeparationsEnd(job);
       it != end; ++it) {
    const std::shared_ptr<Separation> separation = *it;
    if (separation && RefreshSeparationInfoFromColorEngine(*separation)) changed = true;
  }
  // The job is marked as modified once after the loop, and only if a colour was stored.
  if (changed) filmod(job, 0, false);
  return changed;
}

bool YelkInkBookController::RefreshSeparationInfoFromColorEngine() {
  if (!InkBooksLoaded()) return false;
  bool changed = false;
  jobstr* active = nullptr;
  for (auto it = JobIterator::Begin(); it != JobIterator::End(); ++it) {
    jobstr& job = *it;
    if (jobIsActive(&job)) {
      // The active job is held back until the end. All jobs share the lists by slot, so the last
      // one refreshed leaves its books in them, and that should be the job being worked on.
      active = &job;
    } else if (RefreshSeparationInfoFromColorEngine(&job)) {
      changed = true;
    }
  }
  if (active && RefreshSeparationInfoFromColorEngine(active)) changed = true;
  return changed;
}

}  // namespace TivaneLib
