#include <screeningdb/screens_db.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct Catalogue {
  std::map<std::string, ScreeningDBContent> files;
  const ScreeningDBContent* loaded = nullptr;
};

Catalogue& State() {
  static Catalogue catalogue;
  return catalogue;
}

const ScreeningDBContent* Loaded() { return State().loaded; }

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

int NameItem(const std::vector<std::string>& names, int index, char* out) {
  if (index < 0 || index >= static_cast<int>(names.size())) return 1;
  CopyName(names[static_cast<size_t>(index)], out);
  return 0;
}

int ValueItem(const std::vector<double>* values, int index, double* out) {
  if (out) *out = 0.0;
  if (!values || index < 0 || index >= static_cast<int>(values->size())) return 1;
  if (out) *out = (*values)[static_cast<size_t>(index)];
  return 0;
}

}  // namespace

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
    if (!db || family < 0 || family >= static_cast<int>(db->families.size())) return nullptr;
    return &db->families[static_cast<size_t>(family)];
  }
  const std::vector<double>* PatternValues() const {
    const ScreeningDBContent* db = Loaded();
    if (!db || pattern < 0 || pattern >= static_cast<int>(db->plateCellValues.size())) {
      return nullptr;
    }
    return &db->plateCellValues[static_cast<size_t>(pattern)];
  }
  const ScreeningDBShape* Shape() const {
    const ScreeningDBFamily* f = Family();
    if (!f || shape < 0 || shape >= static_cast<int>(f->shapes.size())) return nullptr;
    return &f->shapes[static_cast<size_t>(shape)];
  }
};

void SetScreeningDatabaseContent(const std::string& fileName, const ScreeningDBContent& content) {
  Catalogue& state = State();
  const bool wasLoaded =
      state.loaded && state.files.count(fileName) && state.loaded == &state.files[fileName];
  state.files[fileName] = content;
  if (wasLoaded) state.loaded = &state.files[fileName];
}

void ResetScreeningDatabase() {
  State().loaded = nullptr;
  State().files.clear();
}

extern "C" {

OpaqueSDSpec* SDNewSpec() { return new OpaqueSDSpec(); }
void SDDisposeSpec(OpaqueSDSpec* query) { delete query; }

int SDSetFamily(OpaqueSDSpec* query, const char* name) {
  const ScreeningDBContent* db = Loaded();
  if (!query || !db || !name) return 1;
  for (size_t i = 0; i < db->families.size(); ++i) {
    if (db->families[i].name == name) {
      query->family = static_cast<int>(i);
      query->shape = -1;
      return 0;
    }
  }
  return 1;
}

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

int SDSetResolution(OpaqueSDSpec* query, double dpi) {
  if (!query) return 1;
  query->resolution = dpi;
  return 0;
}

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
  if (count) *count = db && query ? static_cast<int>(db->families.size()) : 0;
  return db && query ? 0 : 1;
}

int SDGetFamilyListItem(OpaqueSDSpec* query, int index, char* out) {
  CopyName("", out);
  const ScreeningDBContent* db = Loaded();
  if (!query || !db || index < 0 || index >= static_cast<int>(db->families.size())) return 1;
  CopyName(db->families[static_cast<size_t>(index)].name, out);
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
  if (!f || index < 0 || index >= static_cast<int>(f->shapes.size())) return 1;
  CopyName(f->shapes[static_cast<size_t>(index)].name, out);
  return 0;
}

int SDGetRulingListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBShape* s = query ? query->Shape() : nullptr;
  if (count) *count = s ? static_cast<int>(s->rulings.size()) : 0;
  return s ? 0 : 1;
}

int SDGetRulingListItem(OpaqueSDSpec* query, int index, double* out) {
  if (out) *out = 0.0;
  const ScreeningDBShape* s = query ? query->Shape() : nullptr;
  if (!s || index < 0 || index >= static_cast<int>(s->rulings.size())) return 1;
  if (out) *out = s->rulings[static_cast<size_t>(index)];
  return 0;
}

int SDGetScaleListCount(OpaqueSDSpec* query, int* count) {
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  if (count) *count = f ? static_cast<int>(f->scales.size()) : 0;
  return f ? 0 : 1;
}

int SDGetScaleListItem(OpaqueSDSpec* query, int index, int* out) {
  if (out) *out = 0;
  const ScreeningDBFamily* f = query ? query->Family() : nullptr;
  if (!f || index < 0 || index >= static_cast<int>(f->scales.size())) return 1;
  if (out) *out = f->scales[static_cast<size_t>(index)];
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
  return ValueItem(db && query ? &db->strevinPoints : nullptr, index, out);
}

void SDTerminate() { State().loaded = nullptr; }

}  // extern "C"

// ---- ScreensDB -----------------------------------------------------------------

namespace {

int Load(const std::string& fileName) {
  Catalogue& state = State();
  auto it = state.files.find(fileName);
  if (it == state.files.end()) return 1;
  state.loaded = &it->second;
  if (it->second.families.empty()) {
    SDTerminate();
    return 2;
  }
  return 0;
}

}  // namespace

ScreensDB::ScreensDB() : mSpec(SDNewSpec()) {}
ScreensDB::~ScreensDB() { SDDisposeSpec(mSpec); }

int ScreensDB::screensDBInitialise(bool reload) {
  if (Loaded() && !reload) return 0;
  return Load("Screens.db");
}

bool ScreensDB::IsAvailable() { return Loaded() != nullptr; }

void ScreensDB::setResolution(double dpi) { SDSetResolution(mSpec, dpi); }

int ScreensDB::getFamilyListCount() const {
  int count = 0;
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

int ScreensDB::getScaleListItem(int index) const {
  int value = 0;
  SDGetScaleListItem(mSpec, index, &value);
  return value;
}

int ScreensDB::getPlateCellPatternListCount() const {
  const ScreeningDBContent* db = Loaded();
  return db ? static_cast<int>(db->plateCellPatterns.size()) : 0;
}

int TNScreensDB::screensDBReinitialise(const char* fileName) {
  return fileName ? Load(fileName) : 1;
}

int TNScreensDB::findFamily(const std::string& name) const {
  char item[kSDNameBytes];
  for (int i = 0; i < getFamilyListCount(); ++i) {
    if (SDGetFamilyListItem(mSpec, i, item) == 0 && name == item) return i;
  }
  return -1;
}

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
  if (!all) SDGetStandardAngleListCount(mSpec, &count, nullptr);
  return index < count ? s->angles[static_cast<size_t>(index)] : 0.0;
}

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

std::vector<std::string> platecellvalues(int pattern) {
  const ScreeningDBContent* db = Loaded();
  if (!db || pattern < 0 || pattern >= static_cast<int>(db->plateCellValueTexts.size())) return {};
  return db->plateCellValueTexts[static_cast<size_t>(pattern)];
}

std::string GetScreenError(int error) {
  switch (error) {
    case 0:
      return "The screening database file was not found.";
    case 1:
      return "The screening database holds no screen families.";
    default:
      return "The screening database could not be loaded.";
  }
}

// ---- ExtVordoScreening ---------------------------------------------------------

void ExtVordoScreening::initialize() {
  resolution = 0.0;
  family.clear();
  shape.clear();
  ruling = 0.0;
  std::fill(std::begin(angles), std::end(angles), 0.0);
}

void ExtVordoScreening::deallocate() { initialize(); }

bool ExtVordoScreening::Compare(const ExtVordoScreening& other, const int8_t* map) const {
  if (family != other.family || shape != other.shape || ruling != other.ruling) return false;
  for (int i = 0; i < 64; ++i) {
    if (map && map[i] < 0) continue;
    if (angles[i] != other.angles[i]) return false;
  }
  return true;
}

UIScreensDB::UIScreensDB() = default;
UIScreensDB::~UIScreensDB() = default;

std::string TivaneLib::MapDotShapeToRaveloMnemonic(const std::string& /*family*/,
                                                   const std::string& dotShape) {
  return dotShape;
}
