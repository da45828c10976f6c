/*
 * Keeps the list of dot shapes for screens and the list of cutback curve names, and translates
 * between the names, numeric codes and keys of the shapes. The shape list holds built-in rows from
 * its construction on; populate rebuilds it and appends the rows of up to two files, whose codes
 * start at 200. Lookups scan the rows from the top, so the first match wins. The cutback names are
 * rebuilt as a whole by ReadCutbackNamesFrom, after which a change is announced. Both lists are
 * globals, and what an index or a file code means depends on the files read last.
 */
#include <kernel/screening/dot_shapes.h>

#include <kernel/job/run_mode.h>
#include <kernel/screening/screens.h>

#include <appcore/localization.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>
#include <syslib/file_support.h>

#include <screeningdb/screens_db.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

DotShapeList gDotShapeList;
std::vector<std::string> gCutbackNames;

namespace {

constexpr int kSeparatorCode = 999;
constexpr size_t kMaxLineBytes = 255;
constexpr size_t kMaxCutbackNames = 1024;

struct BuiltIn {
  const char* name;
  int code;
};

// The order is that of the rows, not of the codes: Circular 2 has code 13 but stands before code
// 7.
constexpr BuiltIn kBuiltIns[] = {
    {" ", 0},
    {"Circular", 1},
    {"Elliptical", 2},
    {"Diamond", 3},
    {"Line", 4},
    {"Helio", 5},
    {"Helio 2", 6},
    {"Circular 2", 13},
    {"Circular Lock", 7},
    {"Elliptical Lock", 8},
    {"Diamond Lock", 9},
    {"Line Lock", 10},
    {"Helio Lock", 11},
    {"Helio 2 Lock", 12},
    {"Custom", 99},
    {"-", kSeparatorCode},
    {"ABS-round", 114},
    {"ABS-elp", 115},
    {"CQS-elp-40", 100},
    {"CQS-elp-30", 101},
    {"CQS-elp-20", 102},
    {"CQS-elp-10", 103},
    {"CQS-round", 104},
    {"CQS-sqr", 105},
    {"CQS-rsr", 106},
    {"round", 107},
    {"rsr", 108},
    {"chain", 109},
    {"flexo", 110},
    {"flexo1", 111},
    {"flexo2", 112},
};

// Indexed by code - 1. The entries for codes 3, 6, 9, 12 and 13 have no %s; the others are handed
// out with theirs still unfilled. The lock forms first shift a coordinate by one, down when
// positive and up otherwise, so 0.25 becomes -0.75.
const char* const kProcedures[13] = {
    "\n{dup mul exch dup mul add 1 exch sub %s}\n",
    "\n{dup 5 mul 8 div mul exch dup mul add sqrt 1 exch sub %s}\n",
    "\n{abs exch abs 2 copy add 1 gt {1 sub dup mul exch 1 sub dup mul add 1 sub} {dup mul exch "
    "dup mul add 1 exch sub} ifelse}\n",
    "\n{pop %s}\n",
    "\n{2 copy gt {exch} if pop %s}\n",
    "\n{abs exch abs add 1 sub dup neg 1.3 div 2 copy lt {exch} if pop}\n",
    "\n{dup 0 gt {1 sub} {1 add} ifelse dup mul exch dup 0 gt {1 sub} {1 add} ifelse dup mul add 1 "
    "exch sub %s}\n",
    "\n{dup 0 gt {1 sub} {1 add} ifelse dup 5 mul 8 div mul exch dup 0 gt {1 sub} {1 add} ifelse "
    "dup mul add sqrt 1 exch sub %s}\n",
    "\n{dup 0 gt {1 sub} {1 add} ifelse abs exch dup 0 gt {1 sub} {1 add} ifelse abs 2 copy add 1 "
    "gt {1 sub dup mul exch 1 sub dup mul add 1 sub} {dup mul exch dup mul add 1 exch sub} "
    "ifelse}\n",
    "\n{pop dup 0 gt {1 sub} {1 add} ifelse %s}\n",
    "\n{dup 0 gt {1 sub} {1 add} ifelse exch dup 0 gt {1 sub} {1 add} ifelse 2 copy gt {exch} if "
    "pop %s}\n",
    "\n{dup 0 gt {1 sub} {1 add} ifelse abs exch dup 0 gt {1 sub} {1 add} ifelse abs add 1 sub dup "
    "neg 1.3 div 2 copy lt {exch} if pop}\n",
    "{2 copy 2 exp exch 2 exp add 1 exch sub 3 1 roll 2 copy 0 gt 4 1 roll 0 gt 4 1 roll 2 copy 4 "
    "copy 1 add 2 exp exch 1 add 2 exp add 1 exch sub 9 1 roll 1 sub 2 exp exch 1 add 2 exp add 1 "
    "exch sub 8 1 roll 1 sub 2 exp exch 1 sub 2 exp add 1 exch sub 7 1    roll 1 add 2 exp exch 1 "
    "sub 2 exp add 1 exch sub 6 1 roll {{pop pop exch pop} {pop 3 1 roll pop pop} ifelse} {{pop "
    "pop pop} {4 1 roll pop pop pop} ifelse} ifelse 1.2 div 2 copy lt {exch} if pop}",
};

// Reads one line of at most 255 bytes (the rest of a longer line is
// dropped); CR, LF or both end it. False at the end of the file.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  int c = in.get();
  // Only the end of the file before any byte gives false; an empty line gives true and an empty
  // string.
  if (c == EOF) return false;
  while (c != EOF && c != '\n' && c != '\r') {
    if (line.size() < kMaxLineBytes) line.push_back(static_cast<char>(c));
    c = in.get();
  }
  // A CR LF pair is one line end; left in the stream, the LF would read as an extra empty line,
  // which ends the cutback list.
  if (c == '\r' && in.peek() == '\n') in.get();
  return true;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
    // gives 0 and fails.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// A line in the system code page (taken as Latin-1) as UTF-8.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

DotShapeList::DotShapeList() { AddBuiltIns(); }
DotShapeList::~DotShapeList() = default;

// Only appends, so the list must be empty when this is called. The numbered rows get the codes 121
// to 130.
void DotShapeList::AddBuiltIns() {
  for (const BuiltIn& row : kBuiltIns) mRows.push_back({row.name, row.code, {}});
  for (int n = 1; n <= 10; ++n) mRows.push_back({"fm111-" + std::to_string(n), 120 + n, {}});
}

bool DotShapeList::readShapesFromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // The separator row takes no file code, so a row's index and its code do not run in step.
  mRows.push_back({"-", kSeparatorCode, {}});
  std::string line;
  while (ReadLine(in, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string key = line.substr(comma + 1);
    key.erase(0, key.find_first_not_of(" \t") == std::string::npos ? key.size()
                                                                   : key.find_first_not_of(" \t"));
    // The line "Round, abc" at the top of the first file gives name "Round (abc)", key "abc" and
    // code 200. The count runs on across files, which keeps their codes apart.
    mRows.push_back({line.substr(0, comma) + " (" + key + ")", 200 + mFileRowCount, key});
    ++mFileRowCount;
  }
  return true;
}

void DotShapeList::populate() {
  mRows.clear();
  mFileRowCount = 0;
  AddBuiltIns();
  const std::filesystem::path settings = GetScreeningSettingsFolder();
  std::error_code ignored;
  // This file is read first, so its length shifts the codes of the rows from the resource folder.
  if (!settings.empty() && std::filesystem::exists(settings / "YelkArtworkScreens", ignored)) {
    readShapesFromFile(settings / "YelkArtworkScreens");
  }
  // Pending: while `artque` is 2 the file comes from the system layer's
  // resource packages; until they are there the application's resource
  // folder serves in both modes.
  const QorSys::FileSpec resources =
      QorSys::FileSupport::GetAppPackageFolder(QorSys::FileSupport::kResourcesFolder);
  if (!resources.GetPath().empty() &&
      std::filesystem::exists(resources.GetPath() / "YelkScreenings", ignored)) {
    readShapesFromFile(resources.GetPath() / "YelkScreenings");
  }
}

// The pointer goes into the row vector and is good only until rows are added or populate runs.
const DotShapeList::DotShape* DotShapeList::GetDotShape(int index) const {
  return index >= 0 && index < Size() ? &mRows[static_cast<size_t>(index)] : nullptr;
}

bool DotShapeList::getDotShapeNameMappedIndex(const std::string& name, int* code) const {
  for (const DotShape& row : mRows) {
    if (row.name == name) {
      if (code) *code = row.code;
      return true;
    }
  }
  return false;
}

bool DotShapeList::getNameFromMappedIndex(int code, std::string* name) const {
  for (const DotShape& row : mRows) {
    if (row.code == code) {
      if (name) *name = row.name;
      return true;
    }
  }
  return false;
}

// A built-in row has an empty key, so true does not mean that there is a key to use.
bool DotShapeList::getKeyFromMappedIndex(int code, std::string* key) const {
  for (const DotShape& row : mRows) {
    if (row.code == code) {
      if (key) *key = row.key;
      return true;
    }
  }
  return false;
}

bool DotShapeList::getKeyFromDotShapeName(const std::string& name, std::string* key) const {
  for (const DotShape& row : mRows) {
    if (row.name == name) {
      if (key) *key = row.key;
      return true;
    }
  }
  return false;
}

// An empty key matches the first built-in row and returns its code 0; -1 stands for a key no row
// has.
int DotShapeList::getDotShapeNameFromKey(const std::string& key, std::string* name) const {
  for (const DotShape& row : mRows) {
    if (row.key == key) {
      if (name) *name = row.name;
      return row.code;
    }
  }
  return -1;
}

// Shares the counter of the file rows, so the new code follows theirs. The row lasts until the
// next populate, and a name already listed is not looked for.
int DotShapeList::addYelkDotShapeName(const std::string& name, const std::string& key) {
  const int code = 200 + mFileRowCount;
  mRows.push_back({name, code, key});
  ++mFileRowCount;
  return code;
}

bool getYelkDotShapeKey(int code, std::string* key) {
  return gDotShapeList.getKeyFromMappedIndex(code, key);
}

int getYelkDotShapeNameFromKey(const jobstr* /*job*/, const std::string& key, std::string* name) {
  return gDotShapeList.getDotShapeNameFromKey(key, name);
}

const char* getPSProcDotShape(int code) {
  return code >= 1 && code <= 13 ? kProcedures[code - 1] : nullptr;
}

// Falls back to 0, the default entry once the names have been read.
int CutbackIndexFromFile(int32_t stored) {
  return stored >= 0 && static_cast<size_t>(stored) < gCutbackNames.size() ? stored : 0;
}

// Translates a position in the platecellvalues texts to one in the database's value list by
// comparing the numbers. Returns 0 both for the first value and when nothing fits.
int findPlateCellValueIndex(int patternIndex, int valueIndex) {
  const std::vector<std::string> texts = platecellvalues(patternIndex);
  if (valueIndex < 0 || static_cast<size_t>(valueIndex) >= texts.size()) return 0;
  const double wanted = std::atof(texts[static_cast<size_t>(valueIndex)].c_str());
  TNScreensDB db;
  char pattern[kSDNameBytes];
  SDGetPlateCellPatternListItem(db.GetSpec(), patternIndex, pattern);
  SDSetPlateCellPattern(db.GetSpec(), pattern);
  int count = 0;
  SDGetPlateCellValueListCount(db.GetSpec(), &count);
  for (int i = 0; i < count; ++i) {
    // The first value within 0.175 wins: 45.1 matches a wanted 45.
    if (std::fabs(db.getPlateCellValueListItem(i) - wanted) <= 0.175) return i;
  }
  return 0;
}

std::string ScreenGetDotName(int code) {
  static const char* const kClassic[14] = {
      "",          "Circular",   "Elliptical",    "Diamond",         "Line",
      "Helio",     "Helio 2",    "Circular Lock", "Elliptical Lock", "Diamond Lock",
      "Line Lock", "Helio Lock", "Helio 2 Lock",  "Circular 2"};
  static const char* const kFurther[16] = {"CQS-elp-40", "CQS-elp-30", "CQS-elp-20", "CQS-elp-10",
                                           "CQS-round",  "CQS-sqr",    "CQS-rsr",    "round",
                                           "rsr",        "elp",        "flexo",      "flexo1",
                                           "flexo2",     "fm111",      "ABS-round",  "ABS-elp"};
  if (code >= 0 && code <= 13) return kClassic[code];
  if (code == 99) return "Custom";
  if (code >= 100 && code <= 115) return kFurther[code - 100];
  // Wider than the list's own numbered rows: 120 gives fm111-0 and 199 gives fm111-79.
  if (code >= 120 && code <= 199) {
    char name[32];
    std::snprintf(name, sizeof name, "fm111-%d", code - 120);
    return name;
  }
  if (code >= 200) {
    std::string name;
    gDotShapeList.getNameFromMappedIndex(code, &name);
    return name;
  }
  return {};
}

std::filesystem::path GetScreeningSettingsFolder() {
  // Evaluated once per process, so a later change of the user's language does not move the folder.
  static const bool japanese = [] {
    const auto languages = QorSys::LocalizationSupport::GetUserLanguagesVector();
    return !languages.empty() && languages.front() == "ja";
  }();
  const QorSys::FileSpec preferences =
      QorSys::FileSupport::GetPredefinedFolder(QorSys::FileSupport::kPreferencesFolder);
  if (preferences.GetPath().empty()) return {};
  return preferences.GetPath() / (japanese ? "Solvard" : "Tivane");
}

std::filesystem::path GetExtraCutbackFileSpec() {
  const std::filesystem::path folder = GetScreeningSettingsFolder();
  const std::string name = TivaneCore::GetLocalizedUTF8String("EXTRA CUTBACK CURVES");
  if (folder.empty() || name.empty()) return {};
  return folder / name;
}

void ReadCutbackNamesFrom(const std::filesystem::path& file) {
  gCutbackNames.clear();
  gCutbackNames.emplace_back("RIPDefault");
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // An empty line ends the user's names, also when more lines follow.
    while (in && gCutbackNames.size() < kMaxCutbackNames && ReadLine(in, line) && !line.empty()) {
      gCutbackNames.push_back(IsValidUtf8(line) ? line : Latin1ToUtf8(line));
    }
  }
  // These follow the user's names, so their indices move with the length of that file: with no
  // user names Linear is 1, with three it is 4.
  gCutbackNames.emplace_back("Linear");
  for (int n = 65; n >= 20; n -= 3) gCutbackNames.push_back("Vessik_" + std::to_string(n));
  for (int n = 60; n >= 21; n -= 3) gCutbackNames.push_back("Pelmar_" + std::to_string(n));
  // Comes last so that listeners see the finished list.
  ScreensController::Instance().Announce(kCutbackNamesChanged, nullptr);
}

void readUserDefinedCutbacks() { ReadCutbackNamesFrom(GetExtraCutbackFileSpec()); }
