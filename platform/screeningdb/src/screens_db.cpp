/*
 * Loads a screening catalogue into one process-wide slot and answers list queries, value tables
 * and dialog pick lists from it. A query object keeps only positions and numbers and looks the
 * catalogue up afresh at each call, so nothing in it points into catalogue memory. The dialog
 * model passes its choices through the C functions to its query object; its ruling functions work
 * on a list copied earlier. Order matters: load, then family, shape and resolution, then build the
 * ruling list. The settings of an extended screen stand apart from the catalogue and own their
 * parameter records on the heap.
 */
#include <screeningdb/screens_db.h>

#include <syslib/file_support.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

// The queries look only at `loaded`. `installed` and `read` are sources for the next load, and an
// installed catalogue wins over a file of the same name.
struct Catalogue {
  // Catalogues put in place of a file, by file name.
  std::map<std::string, ScreeningDBContent> installed;
  // The catalogue loaded now (a copy: reloading another file replaces it).
  std::unique_ptr<ScreeningDBContent> loaded;
  // Set by a successful load and left alone by an unload, so it means something only while
  // `loaded` is set.
  std::string loadedName;
  std::string folder;
  std::string resourcesFolder;  // the resources folder, found once
  // Cleared at the start of each load. Unloading leaves it, so the reason of a failure can still
  // be read when no catalogue is left.
  std::string lastError;
  // Files already read, by path: switching between the current and the
  // older database (once per older screen of a job) reads each file once.
  std::map<std::string, ScreeningDBContent> read;
};

// Made on first use, so it does not depend on the order in which static objects of other files are
// set up.
Catalogue& State() {
  static Catalogue catalogue;
  return catalogue;
}

// Null when no catalogue is loaded. A load, reset or terminate can free the object and
// SetScreeningDatabaseContent can overwrite it, so do not keep pointers to its families, shapes or
// lists across those calls.
const ScreeningDBContent* Loaded() { return State().loaded.get(); }

// Cuts a name to 255 bytes so that the ending 0 still fits; `out` must have room for kSDNameBytes.
// The cut counts bytes, not characters.
void CopyName(const std::string& name, char* out) {
  if (!out) return;
  const size_t n = std::min(name.size(), static_cast<size_t>(kSDNameBytes - 1));
  std::memcpy(out, name.data(), n);
  out[n] = 0;
}

int FindName(const std::vector<std::string>& names, const char* name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Leaves `out` untouched for an index outside the list, which is why the callers blank it first.
int NameItem(const std::vector<std::string>& names, int index, char* out) {
  if (index < 0 || index >= static_cast<int>(names.size())) return 1;
  CopyName(names[static_cast<size_t>(index)], out);
  return 0;
}

// Writes 0 before the checks, so a failed call never leaves an old number in `out`. A null list
// counts as an empty one.
int ValueItem(const std::vector<double>* values, int index, double* out) {
  if (out) *out = 0.0;
  if (!values || index < 0 || index >= static_cast<int>(values->size())) return 1;
  if (out) *out = (*values)[static_cast<size_t>(index)];
  return 0;
}

// Gives null outside the list. The -1 of "nothing selected" takes this path, so the query object
// needs no test of its own for it.
template <class T>
const T* At(const std::vector<T>& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
  return &list[static_cast<size_t>(index)];
}

}  // namespace

// One caller's selection, held as positions in the catalogue. Loading another catalogue does not
// touch them: position 2 then means whatever stands third in the new list, or nothing if that list
// is shorter.
struct OpaqueSDSpec {
  int family = -1;
  int shape = -1;
  double resolution = 0.0;
  double ruling = 0.0;
  int scale = 0;
  int hybrid = -1;
  int pattern = -1;
  double plateCellValue = 0.0;
  double strevinPoint = 0.0;

  const ScreeningDBFamily* Family() const {
    const ScreeningDBContent* db = Loaded();
    return db ? At(db->families, family) : nullptr;
  }
  const std::vector<double>* PatternValues() const {
    const ScreeningDBContent* db = Loaded();
    return db ? At(db->plateCellValues, pattern) : nullptr;
  }
  // A shape position has meaning only within its family, so without a family there is no shape
  // either.
  const ScreeningDBShape* Shape() const {
    const ScreeningDBFamily* f = Family();
    return f ? At(f->shapes, shape) : nullptr;
  }
  // The rulings of the selected shape at the selected resolution.
  const std::vector<double>* Rulings() const {
    const ScreeningDBShape* s = Shape();
    if (!s) return nullptr;
    // A selected 2400.0004 dpi still matches an entry of 2400, being less than 0.001 away; 2400.5
    // does not and gets the general list. The entries are bound by reference, so the address
    // returned is that of the catalogue's own vector, not of a loop copy.
    for (const auto& [dpi, rulings] : s->resolutionRulings) {
      if (std::fabs(dpi - resolution) < 0.001) return &rulings;
    }
    return &s->rulings;
  }
};

void SetScreeningDatabaseContent(const std::string& fileName, const ScreeningDBContent& content) {
  Catalogue& state = State();
  // Kept even when the name is not loaded now: a later load of that name takes it ahead of the
  // file, including a file already read.
  state.installed[fileName] = content;
  // The catalogue in use follows its replacement.
  if (state.loaded && state.loadedName == fileName) *state.loaded = content;
}

// The chosen folder and the resources folder found earlier stay; the catalogues and the error text
// go.
void ResetScreeningDatabase() {
  State().loaded.reset();
  State().installed.clear();
  State().read.clear();
  State().lastError.clear();
}

// The loaded catalogue stays in use until the next load. Copies of files already read are dropped,
// so even setting the same folder again makes the next load go back to disk.
void SetScreeningDatabaseFolder(const std::string& folder) {
  State().folder = folder;
  State().resourcesFolder.clear();
  State().read.clear();
}

extern "C" {

// The caller owns the result and must give it back to SDDisposeSpec.
OpaqueSDSpec* SDNewSpec() { return new OpaqueSDSpec(); }
void SDDisposeSpec(OpaqueSDSpec* query) { delete query; }

// Compares whole names exactly and takes the first of equal ones. A name that is not found leaves
// the earlier selection as it was.
int SDSetFamily(OpaqueSDSpec* query, const char* name) {
  const ScreeningDBContent* db = Loaded();
  if (!query || !db || !name) return 1;
  for (size_t i = 0; i < db->families.size(); ++i) {
    if (db->families[i].name == name) {
      query->family = static_cast<int>(i);
      // Shape positions belong to one family, so a kept one would name some unrelated shape of the
      // new family. Selecting the same family again clears the shape too.
      query->shape = -1;
      return 0;
    }
  }
  return 1;
}

// Needs a selected family, whose shapes are the only ones searched; on failure the earlier shape
// stays selected.
int SDSetShape(OpaqueSDSpec* query, const char* name) {
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  if (!f || !name) return 1;
  for (size_t i = 0; i < f->shapes.size(); ++i) {
    if (f->shapes[i].name == name) {
      query->shape = static_cast<int>(i);
      return 0;
    }
  }
  return 1;
}

// Takes any number. It shows its effect when the rulings are next asked for, where it decides
// between a resolution's own list and the general one.
int SDSetResolution(OpaqueSDSpec* query, double dpi) {
  if (!query) return 1;
  query->resolution = dpi;
  return 0;
}

// Stores the number as given without consulting the ruling list; a null `query` is the only
// failure.
int SDSetRuling(OpaqueSDSpec* query, double lpi) {
  if (!query) return 1;
  query->ruling = lpi;
  return 0;
}

int SDSetScale(OpaqueSDSpec* query, int scale) {
  if (!query) return 1;
  query->scale = scale;
  return 0;
}

// Hybrid types form one list for the whole catalogue, so neither family nor shape has to be
// selected first.
int SDSetHybrid(OpaqueSDSpec* query, const char* name) {
  const ScreeningDBContent* db = Loaded();
  if (!query || !db || !name) return 1;
  const int found = FindName(db->hybrids, name);
  if (found < 0) return 1;
  query->hybrid = found;
  return 0;
}

int SDSetPlateCellPattern(OpaqueSDSpec* query, const char* name) {
  const ScreeningDBContent* db = Loaded();
  if (!query || !db || !name) return 1;
  const int found = FindName(db->plateCellPatterns, name);
  if (found < 0) return 1;
  // Decides which value list the plate-cell value calls answer from.
  query->pattern = found;
  return 0;
}

int SDSetPlateCellValue(OpaqueSDSpec* query, double value) {
  if (!query) return 1;
  query->plateCellValue = value;
  return 0;
}

int SDSetStrevinPoint(OpaqueSDSpec* query, double value) {
  if (!query) return 1;
  query->strevinPoint = value;
  return 0;
}

int SDGetFamilyListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBContent* db = Loaded();
  // The condition reads as (db && query). The count is written on failure as well, so a caller
  // that ignores the result sees an empty list; the other count calls do the same.
  if (count) *count = db && query ? static_cast<int>(db->families.size()) : 0;
  return db && query ? 0 : 1;
}

int SDGetFamilyListItem(OpaqueSDSpec* query, int index, char* out) {
  // Blanked before any check, so that a caller ignoring the 1 reads an empty name and not old
  // bytes.
  CopyName("", out);
  const ScreeningDBContent* db = Loaded();
  if (!query || !db) return 1;
  const ScreeningDBFamily* f = At(db->families, index);
  if (!f) return 1;
  CopyName(f->name, out);
  return 0;
}

int SDGetShapeListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  if (count) *count = f ? static_cast<int>(f->shapes.size()) : 0;
  return f ? 0 : 1;
}

int SDGetShapeListItem(OpaqueSDSpec* query, int index, char* out) {
  CopyName("", out);
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  const ScreeningDBShape* s = f ? At(f->shapes, index) : nullptr;
  if (!s) return 1;
  CopyName(s->name, out);
  return 0;
}

int SDGetRulingListCount(OpaqueSDSpec* query, int* count) {
  // Null means no shape is selected and gives 1; a shape with an empty ruling list gives count 0
  // with success.
  const std::vector<double>* rulings = query ? query->Rulings() : nullptr;
  if (count) *count = rulings ? static_cast<int>(rulings->size()) : 0;
  return rulings ? 0 : 1;
}

int SDGetRulingListItem(OpaqueSDSpec* query, int index, double* out) {
  return ValueItem(query ? query->Rulings() : nullptr, index, out);
}

// FM sizes belong to the family, so this works before a shape is selected.
int SDGetScaleListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  if (count) *count = f ? static_cast<int>(f->scales.size()) : 0;
  return f ? 0 : 1;
}

int SDGetScaleListItem(OpaqueSDSpec* query, int index, int* out) {
  if (out) *out = 0;
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  const int* scale = f ? At(f->scales, index) : nullptr;
  if (!scale) return 1;
  if (out) *out = *scale;
  return 0;
}

int SDGetAngleListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBShape* s = query ? query->Shape() : nullptr;
  if (count) *count = s ? static_cast<int>(s->angles.size()) : 0;
  return s ? 0 : 1;
}

int SDGetStandardAngleListCount(OpaqueSDSpec* query, int* count, int* unused) {
  const ScreeningDBShape* s = query ? query->Shape() : nullptr;
  if (unused) *unused = 0;
  // A standard count of 5 with only 3 angles gives 3, and a negative one gives 0. GetAngleListItem
  // relies on this to stay inside `angles`.
  if (count) {
    *count = s ? std::clamp(s->standardAngleCount, 0, static_cast<int>(s->angles.size())) : 0;
  }
  return s ? 0 : 1;
}

int SDGetHybridListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBContent* db = Loaded();
  if (count) *count = db && query ? static_cast<int>(db->hybrids.size()) : 0;
  return db && query ? 0 : 1;
}

int SDGetHybridListItem(OpaqueSDSpec* query, int index, char* out) {
  CopyName("", out);
  const ScreeningDBContent* db = Loaded();
  if (!query || !db) return 1;
  return NameItem(db->hybrids, index, out);
}

int SDGetPlateCellPatternListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBContent* db = Loaded();
  if (count) *count = db && query ? static_cast<int>(db->plateCellPatterns.size()) : 0;
  return db && query ? 0 : 1;
}

int SDGetPlateCellPatternListItem(OpaqueSDSpec* query, int index, char* out) {
  CopyName("", out);
  const ScreeningDBContent* db = Loaded();
  if (!query || !db) return 1;
  return NameItem(db->plateCellPatterns, index, out);
}

int SDGetPlateCellValueListCount(OpaqueSDSpec* query, int* count) {
  const std::vector<double>* values = query ? query->PatternValues() : nullptr;
  if (count) *count = values ? static_cast<int>(values->size()) : 0;
  return values ? 0 : 1;
}

int SDGetPlateCellValueListItem(OpaqueSDSpec* query, int index, double* out) {
  return ValueItem(query ? query->PatternValues() : nullptr, index, out);
}

int SDGetStrevinPointListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBContent* db = Loaded();
  if (count) *count = db && query ? static_cast<int>(db->strevinPoints.size()) : 0;
  return db && query ? 0 : 1;
}

int SDGetStrevinPointListItem(OpaqueSDSpec* query, int index, double* out) {
  const ScreeningDBContent* db = Loaded();
  // A null `query` is passed on as a null list, so it fails like an unloaded database although the
  // points do not depend on the selection.
  return ValueItem(db && query ? &db->strevinPoints : nullptr, index, out);
}

// Unloads only: installed catalogues and files already read stay, so a later load can do without
// the disk.
void SDTerminate() { State().loaded.reset(); }

}  // extern "C"

// ---- Loading -----------------------------------------------------------------------

namespace {

// 1 no file, 2 no families, 3 not a screening database.
int Load(const std::string& fileName) {
  // Sources are tried in order: a catalogue put in place of the file, a file already read, the
  // file itself. Each failure leaves no catalogue loaded, not the former one.
  Catalogue& state = State();
  state.lastError.clear();
  // Filled aside, so the former catalogue stays in place until the outcome is known.
  auto content = std::make_unique<ScreeningDBContent>();
  auto it = state.installed.find(fileName);
  if (it != state.installed.end()) {
    *content = it->second;
  } else {
    std::filesystem::path folder = state.folder;
    if (folder.empty()) {
      // An empty answer does not count as found, so the folder is asked for again at the next
      // load.
      if (state.resourcesFolder.empty()) {
        state.resourcesFolder =
            QorSys::FileSupport::GetAppPackageFolder(QorSys::FileSupport::kResourcesFolder)
                .GetPath()
                .string();
      }
      folder = state.resourcesFolder;
    }
    const std::filesystem::path path = folder / fileName;
    std::error_code ignored;
    // An empty folder joined with the name would give a path relative to the working directory, so
    // it is refused first. With the error code passed, a path that cannot be examined counts as
    // not found instead of throwing.
    if (folder.empty() || !std::filesystem::is_regular_file(path, ignored)) {
      state.loaded.reset();
      state.lastError = "The screening database \"" + path.string() + "\" was not found.";
      return 1;
    }
    // A file read once is not read again, even on a reload. To pick up a changed file, call
    // ResetScreeningDatabase or SetScreeningDatabaseFolder before loading.
    auto known = state.read.find(path.string());
    if (known != state.read.end()) {
      *content = known->second;
    } else if (ReadScreeningDatabaseFile(path.string(), *content, state.lastError)) {
      // Only a file that was read successfully is kept; a failed one is tried again at the next
      // load.
      state.read[path.string()] = *content;
    } else {
      state.loaded.reset();
      return 3;
    }
  }
  // Tested after all sources meet, so an installed catalogue without families is turned down just
  // as a file is.
  if (content->families.empty()) {
    state.lastError = "The screening database \"" + fileName + "\" holds no screen families.";
    SDTerminate();
    return 2;
  }
  // Frees the former catalogue. The name is recorded only here, so it goes with a load that
  // succeeded.
  state.loaded = std::move(content);
  state.loadedName = fileName;
  return 0;
}

}  // namespace

// ---- ScreensDB -----------------------------------------------------------------

ScreensDB::ScreensDB() : mSpec(SDNewSpec()) {}
// The object owns the spec its constructor made; a copied object would free it twice, hence the
// deleted copy operations.
ScreensDB::~ScreensDB() { SDDisposeSpec(mSpec); }

int ScreensDB::screensDBInitialise(bool reload) {
  // Any loaded catalogue satisfies this, not just "Screens.db". After
  // screensDBReinitialise("Screen8.db"), a call without `reload` returns 0 and keeps the older
  // one.
  if (Loaded() && !reload) return 0;
  return Load("Screens.db");
}

bool ScreensDB::IsAvailable() { return Loaded() != nullptr; }

std::string ScreensDB::LastLoadError() { return State().lastError; }

void ScreensDB::setResolution(double dpi) { SDSetResolution(mSpec, dpi); }

int ScreensDB::getFamilyListCount() const {
  int count = 0;
  // The result can be ignored, since a failed call has written 0 to the count.
  SDGetFamilyListCount(mSpec, &count);
  return count;
}

int ScreensDB::getShapeListCount() const {
  int count = 0;
  SDGetShapeListCount(mSpec, &count);
  return count;
}

int ScreensDB::getScaleListCount() const {
  int count = 0;
  SDGetScaleListCount(mSpec, &count);
  return count;
}

// Gives 0 for an index outside the list, which SetFMSize takes as "no size".
int ScreensDB::getScaleListItem(int index) const {
  int value = 0;
  SDGetScaleListItem(mSpec, index, &value);
  return value;
}

int ScreensDB::getPlateCellPatternListCount() const {
  const ScreeningDBContent* db = Loaded();
  return db ? static_cast<int>(db->plateCellPatterns.size()) : 0;
}

// Goes to Load even when a catalogue is already loaded. A null name unloads and gives 1, the same
// number as a file not found.
int TNScreensDB::screensDBReinitialise(const char* fileName) {
  if (!fileName) {
    SDTerminate();
    return 1;
  }
  return Load(fileName);
}

// Compares with names as the C call gives them, cut to 255 bytes, and does not change the
// selection.
int TNScreensDB::findFamily(const std::string& name) const {
  char item[kSDNameBytes];
  for (int i = 0; i < getFamilyListCount(); ++i) {
    if (SDGetFamilyListItem(mSpec, i, item) == 0 && name == item) return i;
  }
  return -1;
}

// Searches the selected family; without one the count is 0 and the answer -1.
int TNScreensDB::findShape(const std::string& name) const {
  char item[kSDNameBytes];
  for (int i = 0; i < getShapeListCount(); ++i) {
    if (SDGetShapeListItem(mSpec, i, item) == 0 && name == item) return i;
  }
  return -1;
}

int TNScreensDB::findRuling(double lpi) const {
  int count = 0;
  SDGetRulingListCount(mSpec, &count);
  int best = -1;
  double bestDistance = 0.0;
  for (int i = 0; i < count; ++i) {
    double value = 0.0;
    SDGetRulingListItem(mSpec, i, &value);
    const double distance = std::fabs(value - lpi);
    // The first ruling is taken whatever its distance. Because the test is strict, a tie keeps the
    // earlier one: for 125 in a list of 100 and 150 both are 25 away and index 0 stays. For 140 in
    // 133, 150, 175 the distances 7, 10, 35 also give index 0.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

double TNScreensDB::GetAngleListItem(int index, bool all) const {
  const ScreeningDBShape* s = mSpec->Shape();
  if (!s || index < 0) return 0.0;
  int count = static_cast<int>(s->angles.size());
  // With angles 0, 15, 45, 75 and a standard count of 3, index 3 gives 75 from the full list but
  // 0.0 from the standard one. As 0.0 can be a real angle, callers should bound the index by the
  // list count.
  if (!all) SDGetStandardAngleListCount(mSpec, &count, nullptr);
  return index < count ? s->angles[static_cast<size_t>(index)] : 0.0;
}

// Needs a pattern selected through SDSetPlateCellPattern; before that each index gives 0.0.
double TNScreensDB::getPlateCellValueListItem(int index) const {
  double value = 0.0;
  SDGetPlateCellValueListItem(mSpec, index, &value);
  return value;
}

double TNScreensDB::getStrevinPointListItem(int index) const {
  double value = 0.0;
  SDGetStrevinPointListItem(mSpec, index, &value);
  return value;
}

// ---- Value tables --------------------------------------------------------------------

namespace {

enum class ValueTable { kPlain, kUniform, kLand, kUniformLand };

// Works from the pattern index alone, not from any query object's selection, and returns copies
// that outlive a reload.
std::vector<std::string> ValueTexts(int pattern, ValueTable table) {
  const ScreeningDBContent* db = Loaded();
  if (!db || pattern < 0) return {};
  const auto* entries = At(db->plateCellEntries, pattern);
  // The choice is made per pattern, so one catalogue can mix patterns with detailed entries and
  // patterns with plain texts.
  if (!entries || entries->empty()) {
    const auto* texts = At(db->plateCellValueTexts, pattern);
    return texts ? *texts : std::vector<std::string>{};
  }
  std::vector<std::string> texts;
  for (const ScreeningDBPlateCellValue& value : *entries) {
    // The last table is reached by elimination: a new enum value without its own branch would read
    // `uniformLand`.
    const bool in = table == ValueTable::kPlain     ? value.plain
                    : table == ValueTable::kUniform ? value.uniform
                    : table == ValueTable::kLand    ? value.land
                                                    : value.uniformLand;
    if (in) texts.push_back(value.text);
  }
  return texts;
}

}  // namespace

std::vector<std::string> platecellvalues(int pattern) {
  return ValueTexts(pattern, ValueTable::kPlain);
}
std::vector<std::string> uplatecellvalues(int pattern) {
  return ValueTexts(pattern, ValueTable::kUniform);
}
std::vector<std::string> lplatecellvalues(int pattern) {
  return ValueTexts(pattern, ValueTable::kLand);
}
// Membership comes from the value's own flag; being in both the uniform and the land table is not
// enough.
std::vector<std::string> ulplatecellvalues(int pattern) {
  return ValueTexts(pattern, ValueTable::kUniformLand);
}

int FindNumberOfSpots(int pattern, const std::string& value) {
  const ScreeningDBContent* db = Loaded();
  if (!db) return 0;
  const auto* entries = At(db->plateCellEntries, pattern);
  if (!entries) return 0;
  for (const ScreeningDBPlateCellValue& entry : *entries) {
    // Texts are compared as they are, so "2" does not find "2.0". A pattern that has only plain
    // texts ends at 0.
    if (entry.text == value) return entry.spots;
  }
  return 0;
}

// Minimum dots 0 % to 23.5 % by half percent; maximum dots 70 % to 100 %.
const char* const gLowPercentStrings[48] = {
    "0.0",  "0.5",  "1.0",  "1.5",  "2.0",  "2.5",  "3.0",  "3.5",  "4.0",  "4.5",  "5.0",  "5.5",
    "6.0",  "6.5",  "7.0",  "7.5",  "8.0",  "8.5",  "9.0",  "9.5",  "10.0", "10.5", "11.0", "11.5",
    "12.0", "12.5", "13.0", "13.5", "14.0", "14.5", "15.0", "15.5", "16.0", "16.5", "17.0", "17.5",
    "18.0", "18.5", "19.0", "19.5", "20.0", "20.5", "21.0", "21.5", "22.0", "22.5", "23.0", "23.5"};
// The system values (0 to 255) at which the minimum dot applies, by 10 %.
const char* const gLowSysValues[11] = {"0",   "26",  "51",  "77",  "102", "128",
                                       "153", "179", "204", "230", "255"};
// Entry i stands for 70 + i / 2 percent, so index 50 is "95.0" and index 60 "100.0". DravelEntry
// stores the index and not the text, so moving entries would change what stored settings mean.
const char* const gHighPercentStrings[61] = {
    "70.0", "70.5", "71.0", "71.5", "72.0", "72.5", "73.0", "73.5", "74.0", "74.5", "75.0",
    "75.5", "76.0", "76.5", "77.0", "77.5", "78.0", "78.5", "79.0", "79.5", "80.0", "80.5",
    "81.0", "81.5", "82.0", "82.5", "83.0", "83.5", "84.0", "84.5", "85.0", "85.5", "86.0",
    "86.5", "87.0", "87.5", "88.0", "88.5", "89.0", "89.5", "90.0", "90.5", "91.0", "91.5",
    "92.0", "92.5", "93.0", "93.5", "94.0", "94.5", "95.0", "95.5", "96.0", "96.5", "97.0",
    "97.5", "98.0", "98.5", "99.0", "99.5", "100.0"};
// The system values at which the maximum dot applies, by 5 %.
const char* const gHighSysValues[21] = {"0",   "13",  "26",  "38",  "51",  "64",  "77",
                                        "89",  "102", "115", "128", "140", "153", "166",
                                        "179", "191", "204", "217", "230", "242", "255"};
const char* const concentricRingStrings[] = {"Solid",  "0.8 mm", "1.0 mm",
                                             "1.2 mm", "1.5 mm", "2.0 mm"};
// The header declares the list without a size, so users depend on this count; change it together
// with the list.
const int concentricRingCount = 6;
const char* const concentricSpaceStrings[] = {"Open", "0.5 mm", "1.0 mm", "1.5 mm", "2.0 mm"};
const int concentricSpaceCount = 5;
const char* const concentricGradeStrings[] = {"0", "1", "2", "3", "4"};
const int concentricGradeCount = 5;

// A load result of 2 is looked up here as error 1, no screen families. A successful 0 would arrive
// as -1 and get the general text, so test for success first.
std::string GetScreenError(int error) {
  switch (error) {
    case 0:
      return "The screening database file was not found.";
    case 1:
      return "The screening database holds no screen families.";
    case 2:
      return "The screening database file is not a screening database.";
    default:
      return "The screening database could not be loaded.";
  }
}

// ---- Extended screens --------------------------------------------------------------

bool PlateCellEntry::operator==(const PlateCellEntry& o) const {
  // Doubles are compared exactly, and the numbers of an entry that is off count as well: two
  // entries that are both off can still differ.
  return on == o.on && pattern == o.pattern && size == o.size && startAt == o.startAt &&
         maxAt == o.maxAt && fullAt == o.fullAt && maxCell == o.maxCell && maxSize == o.maxSize;
}

// Each field is named by hand; one added to the struct but not here would go unnoticed by
// ExtVordoScreening::Compare.
bool HybridEntry::operator==(const HybridEntry& o) const {
  return on == o.on && strevinPoint == o.strevinPoint && fmMinDot == o.fmMinDot &&
         amStart == o.amStart && fmEnd == o.fmEnd && amMinDot == o.amMinDot &&
         fmStepDown == o.fmStepDown;
}

bool DravelEntry::operator==(const DravelEntry& o) const {
  return on == o.on && minDotValue == o.minDotValue && minDotAt == o.minDotAt &&
         actionBelowMin == o.actionBelowMin && maxDotValue == o.maxDotValue &&
         maxDotAt == o.maxDotAt && actionAboveMax == o.actionAboveMax;
}

ExtVordoScreening::ExtVordoScreening() { initialize(); }

// Assignment begins by freeing the old records, which works on a new object because the pointers
// start as null. A source without records gives a copy without them.
ExtVordoScreening::ExtVordoScreening(const ExtVordoScreening& other) { *this = other; }

ExtVordoScreening& ExtVordoScreening::operator=(const ExtVordoScreening& other) {
  // Without this test, deallocate would free the very records that are about to be copied.
  if (this == &other) return *this;
  deallocate();
  // Copied by hand because the records need copies of their own; a new field has to be added here
  // and in Compare.
  deviceNumber = other.deviceNumber;
  resolution = other.resolution;
  family = other.family;
  noise = other.noise;
  fmSize = other.fmSize;
  dotShape = other.dotShape;
  rosettes = other.rosettes;
  ruling = other.ruling;
  rulingMetric = other.rulingMetric;
  rulingNominal = other.rulingNominal;
  std::copy(std::begin(other.angles), std::end(other.angles), std::begin(angles));
  std::copy(std::begin(other.cutbacks), std::end(other.cutbacks), std::begin(cutbacks));
  std::copy(std::begin(other.cutbackParameters), std::end(other.cutbackParameters),
            std::begin(cutbackParameters));
  concentricRing = other.concentricRing;
  concentricSpace = other.concentricSpace;
  concentricGrade = other.concentricGrade;
  // Each object deletes its own records, so sharing a pointer would free them twice. A null record
  // stays null.
  plateCell = other.plateCell ? new PlateCellParameters(*other.plateCell) : nullptr;
  hybrid = other.hybrid ? new HybridParameters(*other.hybrid) : nullptr;
  dravel = other.dravel ? new DravelParameters(*other.dravel) : nullptr;
  return *this;
}

ExtVordoScreening::~ExtVordoScreening() { deallocate(); }

void ExtVordoScreening::initialize() {
  // Lets a second call reset the records without leaking the first set. The plain fields, angles
  // and cutbacks keep their values.
  deallocate();
  plateCell = new PlateCellParameters();
  hybrid = new HybridParameters();
  dravel = new DravelParameters();
}

void ExtVordoScreening::deallocate() {
  delete plateCell;
  delete hybrid;
  delete dravel;
  // Set to null so that the destructor, or another call, can follow and find nothing left to
  // delete.
  plateCell = nullptr;
  hybrid = nullptr;
  dravel = nullptr;
}

bool ExtVordoScreening::Compare(const ExtVordoScreening& o, const int8_t* map) const {
  // These settings belong to the whole screen, so they are compared whatever `map` holds. The
  // resolution must match exactly.
  if (deviceNumber != o.deviceNumber || resolution != o.resolution || family != o.family ||
      noise != o.noise || fmSize != o.fmSize || dotShape != o.dotShape || rosettes != o.rosettes ||
      ruling != o.ruling || rulingMetric != o.rulingMetric || rulingNominal != o.rulingNominal ||
      concentricRing != o.concentricRing || concentricSpace != o.concentricSpace ||
      concentricGrade != o.concentricGrade) {
    return false;
  }
  // initialize and deallocate make and free the three records together, so when any is lacking,
  // the presence of `plateCell` is compared in place of their contents.
  const bool records = plateCell && hybrid && dravel && o.plateCell && o.hybrid && o.dravel;
  if (records) {
    // Slot 64 is compared here regardless of `map`, as it stands in for separations whose own
    // entry is off.
    const PlateCellParameters& p = *plateCell;
    const PlateCellParameters& q = *o.plateCell;
    if (p.enabled != q.enabled || p.uniformPatterns != q.uniformPatterns ||
        p.preserveLand != q.preserveLand || p.cellCentred != q.cellCentred ||
        p.cellCentredAuto != q.cellCentredAuto || hybrid->type != o.hybrid->type ||
        hybrid->measuredOn != o.hybrid->measuredOn || dravel->endAdjust != o.dravel->endAdjust ||
        dravel->measuredOn != o.dravel->measuredOn ||
        p.entries[kScreeningDefaultSlot] != q.entries[kScreeningDefaultSlot] ||
        hybrid->entries[kScreeningDefaultSlot] != o.hybrid->entries[kScreeningDefaultSlot] ||
        dravel->entries[kScreeningDefaultSlot] != o.dravel->entries[kScreeningDefaultSlot]) {
      return false;
    }
  } else if ((plateCell != nullptr) != (o.plateCell != nullptr)) {
    return false;
  }
  for (int i = 0; i < 64; ++i) {
    // `map` must have 64 entries. With map[1] = -1, a different angle or cutback in separation 1
    // does not make the screens unequal.
    if (map && map[i] < 0) continue;
    if (angles[i] != o.angles[i] || cutbacks[i] != o.cutbacks[i] ||
        cutbackParameters[i] != o.cutbackParameters[i]) {
      return false;
    }
    if (records &&
        (plateCell->entries[static_cast<size_t>(i)] !=
             o.plateCell->entries[static_cast<size_t>(i)] ||
         hybrid->entries[static_cast<size_t>(i)] != o.hybrid->entries[static_cast<size_t>(i)] ||
         dravel->entries[static_cast<size_t>(i)] != o.dravel->entries[static_cast<size_t>(i)])) {
      return false;
    }
  }
  return true;
}

// ---- The dialog model --------------------------------------------------------------

namespace {

// `format` must take exactly one double; text beyond 63 characters is cut.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Slot 64, the default, is valid too.
bool ValidSlot(int slot) { return slot >= 0 && slot < kScreeningSlots; }

}  // namespace

UIScreensDB::UIScreensDB() = default;
UIScreensDB::~UIScreensDB() = default;

const ScreeningDBFamily* UIScreensDB::CurrentFamily() const { return mSpec->Family(); }
const ScreeningDBShape* UIScreensDB::CurrentShape() const { return mSpec->Shape(); }

// The names are copies that do not follow a later load, so build the list again after one.
void UIScreensDB::BuildFamilyPopup() {
  mFamilyNames.clear();
  const ScreeningDBContent* db = Loaded();
  if (!db) return;
  for (const ScreeningDBFamily& f : db->families) mFamilyNames.push_back(f.name);
}

void UIScreensDB::BuildShapePopup() {
  mShapeNames.clear();
  if (const ScreeningDBFamily* f = CurrentFamily()) {
    for (const ScreeningDBShape& s : f->shapes) mShapeNames.push_back(s.name);
  }
}

// Run this after shape or resolution changes: GetRulingAt, GetCurrentLpi and SetRuling read the
// copy made here, not the catalogue.
void UIScreensDB::BuildRulingPopup() {
  mRulingNames.clear();
  mRulings.clear();
  if (const std::vector<double>* rulings = mSpec->Rulings()) mRulings = *rulings;
  // Names keep the order of `mRulings`, so one index serves both. A ruling of 150 is named "150",
  // or "59.1" in a metric list, as 150 / 2.54 is 59.06.
  for (double lpi : mRulings) {
    // A metric list names lines per centimetre.
    mRulingNames.push_back(mRulingMetric ? Format("%.1f", lpi / 2.54)
                                         : Format("%.0f", std::round(lpi)));
  }
  // Passes on an index chosen before the list was built. One outside the new list is left for
  // CheckRulingBounds.
  if (mRuling >= 0 && mRuling < static_cast<int>(mRulings.size())) {
    SDSetRuling(mSpec, mRulings[static_cast<size_t>(mRuling)]);
  }
}

void UIScreensDB::BuildAnglePopup() {
  mAngleNames.clear();
  const ScreeningDBShape* s = CurrentShape();
  if (!s) return;
  for (size_t i = 0; i < s->angles.size(); ++i) {
    // `angleNames` may be shorter than `angles`, so the index is tested before the name is read.
    mAngleNames.push_back(i < s->angleNames.size() && !s->angleNames[i].empty()
                              ? s->angleNames[i]
                              : Format("%.1f", s->angles[i]));
  }
}

void UIScreensDB::BuildScalePopup(double resolution) {
  mScaleNames.clear();
  // The sizes do not depend on the resolution, but the rulings do, so build the ruling list after
  // this call. Zero, negative, infinite and NaN values leave the former resolution in force.
  if (resolution > 0.0 && std::isfinite(resolution)) setResolution(resolution);
  if (const ScreeningDBFamily* f = CurrentFamily()) {
    for (int scale : f->scales) mScaleNames.push_back(std::to_string(scale));
  }
}

void UIScreensDB::BuildHybridPopup() {
  const ScreeningDBContent* db = Loaded();
  mHybridNames = db ? db->hybrids : std::vector<std::string>{};
}

void UIScreensDB::BuildPlateCellPatternPopup() {
  const ScreeningDBContent* db = Loaded();
  mCellNames = db ? db->plateCellPatterns : std::vector<std::string>{};
}

// Asks the catalogue and not the pick list, so it works before BuildFamilyPopup has run.
std::string UIScreensDB::GetFamilyNameAt(int index) const {
  char item[kSDNameBytes];
  return SDGetFamilyListItem(mSpec, index, item) == 0 ? item : "";
}

std::string UIScreensDB::GetDotShapeNameAt(int index) const {
  char item[kSDNameBytes];
  return SDGetShapeListItem(mSpec, index, item) == 0 ? item : "";
}

bool UIScreensDB::GetRulingAt(int index, int& lpi) const {
  if (index < 0 || index >= static_cast<int>(mRulings.size())) return false;
  // Rounds to whole lines per inch, 133.5 to 134, also when the names are metric.
  lpi = static_cast<int>(std::lround(mRulings[static_cast<size_t>(index)]));
  return true;
}

double UIScreensDB::GetCurrentLpi() const {
  if (mRuling < 0 || mRuling >= static_cast<int>(mRulings.size())) return 0.0;
  return mRulings[static_cast<size_t>(mRuling)];
}

void UIScreensDB::CheckRulingBounds() {
  const int count = static_cast<int>(mRulings.size());
  // Index 7 in a list of 5 becomes 4, and -1 becomes 0. The empty list is handled apart because
  // clamp would get an upper bound of -1, below its lower one.
  mRuling = count == 0 ? 0 : std::clamp(mRuling, 0, count - 1);
  if (count > 0) SDSetRuling(mSpec, mRulings[static_cast<size_t>(mRuling)]);
}

// Turns the index into a name for SDSetFamily, which clears the selected shape, so call
// SetDotShape afterwards. An index outside the list is remembered, but the query object keeps its
// former family.
void UIScreensDB::SetFamily(int family) {
  mFamily = family;
  char item[kSDNameBytes];
  if (SDGetFamilyListItem(mSpec, family, item) == 0) SDSetFamily(mSpec, item);
}

// Takes effect only with a family selected. The ruling list is not rebuilt here, so
// BuildRulingPopup has to follow.
void UIScreensDB::SetDotShape(int shape) {
  mShape = shape;
  char item[kSDNameBytes];
  if (SDGetShapeListItem(mSpec, shape, item) == 0) SDSetShape(mSpec, item);
}

// May be called before the list exists: the index is remembered and BuildRulingPopup hands the
// ruling on.
void UIScreensDB::SetRuling(int ruling) {
  mRuling = ruling;
  if (ruling >= 0 && ruling < static_cast<int>(mRulings.size())) {
    SDSetRuling(mSpec, mRulings[static_cast<size_t>(ruling)]);
  }
}

void UIScreensDB::SetFMSize(int size) {
  mFMSize = size;
  // `size` is a position, not the size itself: with sizes 20 and 30, index 1 selects 30.
  const int value = getScaleListItem(size);
  if (value > 0) SDSetScale(mSpec, value);
}

void UIScreensDB::SetRulingMetric(bool metric) {
  if (metric == mRulingMetric) return;
  mRulingMetric = metric;
  // The names follow the unit; the list itself stays.
  mRulingNames.clear();
  // Uses the same formats as BuildRulingPopup, so the list reads alike whichever of the two made
  // it.
  for (double lpi : mRulings) {
    mRulingNames.push_back(metric ? Format("%.1f", lpi / 2.54) : Format("%.0f", std::round(lpi)));
  }
}

// A slot outside 0 to 64 is ignored here and reads as false in GetHybridOverride.
void UIScreensDB::SetHybridOverride(int slot, bool on) {
  if (ValidSlot(slot)) mHybridOverride[static_cast<size_t>(slot)] = on;
}

bool UIScreensDB::GetHybridOverride(int slot) const {
  return ValidSlot(slot) && mHybridOverride[static_cast<size_t>(slot)];
}

DravelEntry& UIScreensDB::GetDravelOverrides(int slot) {
  // The array has one entry more than there are slots. Slots such as -1 and 70 share entry 65, so
  // writes through them reach no real slot but are seen by the next bad slot.
  return mDravel[ValidSlot(slot) ? static_cast<size_t>(slot) : kScreeningSlots];
}

bool UIScreensDB::FMDot() const {
  const ScreeningDBFamily* f = CurrentFamily();
  const ScreeningDBShape* s = CurrentShape();
  // Either flag is enough, so an FM family answers true even before a shape is selected.
  return (f && f->fm) || (s && s->fm);
}

bool UIScreensDB::CQSFamily() const {
  const ScreeningDBFamily* f = CurrentFamily();
  return f && f->cqs;
}

// False while no shape is selected, as after SetFamily; the other tests that need a shape behave
// alike.
bool UIScreensDB::FenlowDot() const {
  const ScreeningDBShape* s = CurrentShape();
  return s && s->fenlow;
}

bool UIScreensDB::ConcentricDot() const {
  const ScreeningDBShape* s = CurrentShape();
  return s && s->concentric;
}

bool UIScreensDB::AllowDotCentred() const {
  const ScreeningDBShape* s = CurrentShape();
  return s && s->dotCentred;
}

bool UIScreensDB::HybridAllowed() const {
  const ScreeningDBShape* s = CurrentShape();
  // An FM dot is ruled out even if its shape is marked as hybrid, also when only the family
  // carries the FM mark.
  return s && s->hybrid && !FMDot();
}

bool UIScreensDB::TolbrinMinus7_5FamilyDot() const {
  const ScreeningDBShape* s = CurrentShape();
  return s && s->tolbrinMinus7_5;
}

// The family parameter is left unnamed because the result does not depend on it.
std::string TivaneLib::MapDotShapeToRaveloMnemonic(const std::string& /*family*/,
                                                   const std::string& dotShape) {
  return dotShape;
}
