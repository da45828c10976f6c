// The screening job parameters: one group of parameters per screen the
// artwork uses, the root that counts them, and the questions whether the
// artwork refers to them.
#include <kernel/screening/screening_parameters.h>

#include "kernel/screening/screening_p.h"
#include "kernel/screening/screening_parameters_p.h"

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_changes.h>
#include <kernel/parameters/parameter_objects.h>
#include <kernel/parameters/parameter_paints.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_dictionary.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>

#include <appcore/localization.h>
#include <genlib/units.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>
#include <screeningdb/screens_db.h>
#include <syslib/text.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int32_t kGroupStep = 0x00010000;
constexpr int32_t kLinkGroup = 0x010A0000;
constexpr int32_t kFirstGroup = kScreeningRootParameter + kGroupStep;  // 0x06010000
constexpr int32_t kFamily = 0x0100;
constexpr int32_t kDotShape = 0x0200;
constexpr int32_t kFrequency = 0x0300;
constexpr int32_t kPlateCell = 0x0400;
constexpr int32_t kHybrid = 0x0500;
constexpr int32_t kCalibration = 0x0600;
constexpr int32_t kAngles = 0x0700;
constexpr int32_t kFirstAngle = 0x0701;
constexpr int kAnglePositions = 64;
// The angle ids that count as references to angles (low byte 0x01 to 0x0F).
constexpr int32_t kLastCountedAngle = 0x070F;
constexpr uint16_t kNoScreenNumber = 0xFFFE;
constexpr uint16_t kFirstCountedPaint = 3;

struct GroupKey {
  int32_t offset;
  const char* keyWord;
  const char* name;
};
constexpr GroupKey kGroupKeys[] = {
    {0, "SCREEN", "Screen"},
    {kFamily, "FAMILY", "Family"},
    {kDotShape, "DOT SHAPE", "DotShape"},
    {kFrequency, "FREQUENCY", "Frequency"},
    {kPlateCell, "PLATE CELL", "PlateCell"},
    {kHybrid, "HYBRID", "Hybrid"},
    {kCalibration, "CALIBRATION", "Calibration"},
    {kAngles, "ANGLES", "Angles"},
};

bool DefaultUpdateRequired(jobstr* /*job*/) { return false; }

// Used-screen masks: per screen number 0 to 14 the separation slots (bit =
// slot, 0 to 63) that objects painted with it paint; 0 for an unused screen.
// Counted for one job at a time.
std::array<uint64_t, kScreeningParameterGroups> gMasks{};
const jobstr* gMaskJob = nullptr;
const ScreenTable* gMaskTable = nullptr;

ScreeningParameterStatistics gStatistics;

int32_t GroupBase(int group) { return kScreeningRootParameter + group * kGroupStep; }

bool InLinkRange(int32_t id) { return (static_cast<uint32_t>(id) & 0xFFFF0000u) == kLinkGroup; }

// The mirror of an id of group 1 or of the link group; 0 for others, and
// while the job lacks 0x06010000.
int32_t MirrorOf(const jobstr* job, int32_t id) {
  const uint32_t high = static_cast<uint32_t>(id) & 0xFFFF0000u;
  const int32_t low = id & 0xFFFF;
  if (high != static_cast<uint32_t>(kFirstGroup) && high != static_cast<uint32_t>(kLinkGroup)) {
    return 0;
  }
  if (!parexists(job, kFirstGroup)) return 0;
  return (high == static_cast<uint32_t>(kFirstGroup) ? kLinkGroup : kFirstGroup) | low;
}

// Marks the job's table while a parameter is written: the update that the
// change announces only clears the mark. Cleared however the write ends.
class PendingWrite {
 public:
  explicit PendingWrite(jobstr* job) : mTable(GetScreenTable(job)) {
    if (mTable) mTable->parameterUpdatePending = true;
    ++gStatistics.writes;
  }
  ~PendingWrite() {
    if (mTable) mTable->parameterUpdatePending = false;
  }
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;

 private:
  ScreenTable* mTable;
};

// Whether the artwork of the job being updated refers to a screening
// parameter; asked once per update, at its first write. When it does not,
// a write needs no walk of the artwork for objects that use the parameter.
struct ArtworkReferences {
  bool asked = false;
  bool refer = true;
};
ArtworkReferences* gReferences = nullptr;

int CountReferences(jobstr* job);

// Sets `parupdimm` to 0 for one write when nothing in the artwork can use
// the written parameter.
class ArtworkUpdateChoice {
 public:
  explicit ArtworkUpdateChoice(jobstr* job) : mSaved(parupdimm) {
    if (!gReferences) return;
    if (!gReferences->asked) {
      gReferences->asked = true;
      try {
        gReferences->refer = CountReferences(job) != 0;
      } catch (...) {
        gReferences->refer = true;
      }
    }
    if (!gReferences->refer) parupdimm = 0;
  }
  ~ArtworkUpdateChoice() { parupdimm = mSaved; }
  ArtworkUpdateChoice(const ArtworkUpdateChoice&) = delete;
  ArtworkUpdateChoice& operator=(const ArtworkUpdateChoice&) = delete;

 private:
  int mSaved;
};

bool Live(const jobstr* job, int32_t id) {
  const partyp* node = parpoi(job, id);
  return node && node->deleted == 0;
}

void WriteTextOne(jobstr* job, int32_t id, const std::string& text) {
  if (!parpoi(job, id) || GetParameterStringValue(job, id) == text) return;
  const PendingWrite pending(job);
  const ArtworkUpdateChoice choice(job);
  SetParameterStringValue(job, id, text);
}

// Writes a text to the id and its mirror where it differs; an empty text
// becomes "-" with `dash`.
void WriteText(jobstr* job, int32_t id, const std::string& text, bool dash = true) {
  const std::string value = text.empty() && dash ? std::string("-") : text;
  const int32_t mirror = MirrorOf(job, id);
  WriteTextOne(job, id, value);
  if (mirror != 0) WriteTextOne(job, mirror, value);
}

bool SameNumber(double a, double b) {
  return std::fabs(a - b) <= 1e-7 * std::fmax(1.0, std::fabs(b));
}

void WriteNumberOne(jobstr* job, int32_t id, double value) {
  if (!parpoi(job, id)) return;
  if (GetParameterStringValue(job, id) != "-" && SameNumber(parvaldou(job, id), value)) return;
  const PendingWrite pending(job);
  const ArtworkUpdateChoice choice(job);
  SetParameterDoubleValue(job, id, value, false);
}

void WriteNumber(jobstr* job, int32_t id, double value) {
  const int32_t mirror = MirrorOf(job, id);
  WriteNumberOne(job, id, value);
  if (mirror != 0) WriteNumberOne(job, mirror, value);
}

void Delete(jobstr* job, int32_t id) {
  const int32_t mirror = MirrorOf(job, id);
  for (const int32_t target : {id, mirror}) {
    if (target == 0 || !Live(job, target)) continue;
    const PendingWrite pending(job);
    const ArtworkUpdateChoice choice(job);
    DeleteParameter(job, target);
  }
}

void SetKey(jobstr* job, int32_t id, const std::string& key) {
  const int32_t mirror = MirrorOf(job, id);
  for (const int32_t target : {id, mirror}) {
    partyp* node = target != 0 ? parpoi(job, target) : nullptr;
    if (node && node->GetKey() != key) {
      node->SetKey(key);
      ++gStatistics.writes;
    }
  }
}

void CreateOne(jobstr* job, int32_t id, const std::string& key, const std::string& name,
               bool hidden) {
  const PendingWrite pending(job);
  const ArtworkUpdateChoice choice(job);
  parkey(job, id, key, name, InLinkRange(id) || hidden ? 1 : 0);
  SetParameterStringValue(job, id, "-");
}

// Creates the parameter and then its mirror (which exists once group 1's
// first id does); returns the mirror id or 0.
int32_t Create(jobstr* job, int32_t id, const std::string& key, const std::string& name,
               bool hidden) {
  CreateOne(job, id, key, name, hidden);
  const int32_t mirror = MirrorOf(job, id);
  if (mirror != 0) CreateOne(job, mirror, key, name, hidden);
  return mirror;
}

// ---- Used screens ------------------------------------------------------------

class MaskCounter {
 public:
  explicit MaskCounter(const jobstr* job) : mJob(job), mSeen(65536, false) {}

  void Count(uint16_t paint) {
    if (paint < kFirstCountedPaint || mSeen[paint]) return;
    mSeen[paint] = true;
    const uint16_t screen = paintGetScreen(mJob, paint);
    if (screen == kNoScreenNumber || screen >= kScreeningParameterGroups) return;
    const bool pattern = paifla(mJob, paint) == kPaintPattern;
    uint64_t& mask = gMasks[screen];
    for (int slot = 0; slot < kAnglePositions; ++slot) {
      const uint64_t bit = uint64_t{1} << slot;
      if ((mask & bit) != 0) continue;
      const bool used = pattern ? patternPaintSeparationIsUsed(mJob, paint, slot)
                                : paintSeparationIsUsed(mJob, paint, slot);
      if (used) mask |= bit;
    }
  }

  void CountText(QorDB::Text* text) {
    // The outlines carry the paints of the runs; a text whose outlines
    // cannot be made (a missing font) counts by the paints of its runs.
    QorDB::Object* outlines = nullptr;
    try {
      outlines = texvecvhswa(text, false);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      outlines = nullptr;
    }
    if (outlines && CountOutlines(outlines)) return;
    texsca codes(text);
    for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
      if (code <= 0xFFFF) Count(static_cast<uint16_t>(code));
    }
  }

 private:
  // False when the outlines hold no painted object.
  bool CountOutlines(QorDB::Object* outlines) {
    QorDB::List* list = outlines->asList();
    if (!list) {
      Count(outlines->getPaint());
      return true;
    }
    bool any = false;
    QorDB::ListScan scan(list, QorDB::kPropPath | QorDB::kPropCompound, QorDB::kPropDeleted, 0,
                         QorDB::kPropDeleted, 0);
    for (QorDB::Object* piece = scan.nexgro(); piece; piece = scan.nexgro()) {
      Count(piece->getPaint());
      any = true;
    }
    return any;
  }

  const jobstr* mJob;
  std::vector<bool> mSeen;
};

void CountList(MaskCounter& counter, QorDB::List* list);

void CountObject(MaskCounter& counter, QorDB::Object* object) {
  if (QorDB::Text* text = object->asText()) {
    counter.CountText(text);
  } else if (object->hasProperties(QorDB::kPropTextSequence, true)) {
    // A text with its path: the path's paint and the text.
    if (QorDB::List* members = object->asList()) CountList(counter, members);
  } else {
    counter.Count(object->getPaint());
  }
}

void CountList(MaskCounter& counter, QorDB::List* list) {
  constexpr uint32_t kKinds =
      QorDB::kPropPath | QorDB::kPropText | QorDB::kPropCompound | QorDB::kPropTextSequence;
  QorDB::ListScan scan(list, kKinds, QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
  for (QorDB::Object* object = scan.nexgro(); object; object = scan.nexgro()) {
    CountObject(counter, object);
  }
}

void ComputeMasks(jobstr* job) {
  gMasks.fill(0);
  gMaskJob = job;
  gMaskTable = GetScreenTable(job);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  MaskCounter counter(job);
  CountList(counter, tree);
}

// ---- Values of a group ---------------------------------------------------------

std::string Localized(const char* key) { return TivaneCore::GetLocalizedUTF8String(key); }

// Whether a dot shape keeps angles of 90 degrees and more as they are.
bool KeepsRightAngles(const std::string& shape) {
  return shape.rfind("fm", 0) == 0 || shape.rfind("Chain", 0) == 0 || shape.rfind("diam", 0) == 0 ||
         shape.find("llip", 1) != std::string::npos;
}

std::string ListItem(int (*get)(OpaqueSDSpec*, int, char*), OpaqueSDSpec* query, int index) {
  char item[kSDNameBytes] = {};
  return get(query, index, item) == 0 ? std::string(item) : std::string();
}

// The angle texts of a kind-1 screen's angle list.
std::vector<std::string> VordoAngleTexts(TNScreensDB& db, const scrtyp& s) {
  std::vector<std::string> texts;
  if (!SelectVordo(db, s, true)) return texts;
  int count = 0;
  int unused = 0;
  const int status = s.fullAngleList ? SDGetAngleListCount(db.GetSpec(), &count)
                                     : SDGetStandardAngleListCount(db.GetSpec(), &count, &unused);
  if (status != 0 || count < 0) return texts;
  count = std::min(count, 256);
  std::vector<double> angles;
  for (int i = 0; i < count; ++i) angles.push_back(db.GetAngleListItem(i, s.fullAngleList));
  if (count == 6 && angles[4] == angles[5]) angles.resize(4);
  const std::string shape = ListItem(&SDGetShapeListItem, db.GetSpec(), s.dotShapeIndex);
  const bool keep = KeepsRightAngles(shape);
  for (double angle : angles) {
    if (!keep && angle >= 89.999) angle -= 90.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", angle);
    texts.emplace_back(text);
  }
  return texts;
}

double RoundedAngle(double angle) { return std::round(angle * 10.0) / 10.0; }

// What the angle parameters of one screen are made of.
struct AngleSource {
  const scrtyp* screen = nullptr;
  int number = 0;
  std::vector<std::string> vordoTexts;  // kind 1
  std::vector<double> extendedAngles;   // kind 2: values of the angle names
};

// Writes the angle of `slot` into `id`; "-" when the screen has none there.
void WriteAngle(jobstr* job, int32_t id, const AngleSource& source, int slot) {
  const scrtyp& s = *source.screen;
  switch (s.kind) {
    case kScreenPostScript: {
      const float angle = scrang(job, source.number, slot);
      if (angle == kNoScreenAngle) break;
      WriteNumber(job, id, RoundedAngle(angle));
      return;
    }
    case kScreenVordo: {
      const int index = s.angleIndex[slot];
      if (index < 0 || static_cast<size_t>(index) >= source.vordoTexts.size()) break;
      WriteText(job, id, source.vordoTexts[static_cast<size_t>(index)]);
      return;
    }
    case kScreenExtendedVordo: {
      const int index = s.extended.angles[slot];
      if (index < 0 || static_cast<size_t>(index) >= source.extendedAngles.size()) break;
      WriteNumber(job, id, RoundedAngle(source.extendedAngles[static_cast<size_t>(index)]));
      return;
    }
    case kScreenQX:
      if (static_cast<size_t>(slot) >= s.qx.angles.size()) break;
      WriteNumber(job, id, RoundedAngle(s.qx.angles[static_cast<size_t>(slot)]));
      return;
    default:
      break;
  }
  WriteText(job, id, "-");
}

void WriteAngles(jobstr* job, int group, const AngleSource& source) {
  const int32_t base = GroupBase(group);
  WriteText(job, base + kAngles, "", false);
  const uint64_t mask =
      source.number < kScreeningParameterGroups ? gMasks[static_cast<size_t>(source.number)] : 0;
  for (int position = 0; position < kAnglePositions; ++position) {
    const int32_t id = base + kFirstAngle + position;
    const int slot = sepsoruse(job, position, true);
    if (slot < 0 || slot >= kAnglePositions) {
      Delete(job, id);
      continue;
    }
    if (sepisused(job, slot, true) == 0) {
      // An unused separation has no angle parameter.
      if (Live(job, id)) {
        WriteText(job, id, "-");
        Delete(job, id);
      }
      continue;
    }
    const std::string name = GetSeparationName(job, slot);
    if (parexists(job, id)) {
      const partyp* node = parpoi(job, id);
      if (QorSys::utf8CompareNoCase(node->GetKey(), name) != 0) SetKey(job, id, name);
    } else {
      Create(job, id, name, "", false);
    }
    if ((mask & (uint64_t{1} << slot)) != 0) {
      WriteAngle(job, id, source, slot);
    } else {
      WriteText(job, id, "-");
    }
  }
}

// Fills group `group` with screen `number`; -1 for a screen of unknown kind.
int BuildGroup(jobstr* job, int group, int number, bool anglesOnly, bool angles) {
  const scrtyp* s = scrpoi(job, static_cast<uint32_t>(number));
  if (!s || number == kNoScreenNumber || !parexists(job, kScreeningRootParameter)) return 0;
  const int32_t base = GroupBase(group);
  if (!parexists(job, base)) {
    for (const GroupKey& key : kGroupKeys) {
      insertScreeningParameterKey1(job, base + key.offset, key.keyWord, key.name, false);
    }
    const int32_t mirror = MirrorOf(job, base + kAngles);
    for (const int32_t id : {base + kAngles, mirror}) {
      if (partyp* node = id != 0 ? parpoi(job, id) : nullptr) node->childElementName = "Angle";
    }
  }
  AngleSource source;
  source.screen = s;
  source.number = number;
  TNScreensDB vordo;
  UIScreensDB extended;
  switch (s->kind) {
    case kScreenPostScript: {
      if (anglesOnly) break;
      WriteText(job, base, s->name);
      WriteText(job, base + kFamily, "-");
      WriteText(job, base + kDotShape,
                QorSys::platformCStringToUtf8(ScreenGetDotName(s->ps.dotCode)));
      WriteText(job, base + kFrequency,
                s->ps.ruling > 0 ? QorGen::doutostr(s->ps.ruling, 0, 3, false) : std::string("-"));
      WriteText(job, base + kPlateCell, "-");
      WriteText(job, base + kHybrid, "-");
      WriteText(job, base + kCalibration, "-");
      break;
    }
    case kScreenVordo: {
      if (angles) source.vordoTexts = VordoAngleTexts(vordo, *s);
      if (anglesOnly) break;
      WriteText(job, base, s->name);
      OpaqueSDSpec* query = vordo.GetSpec();
      const std::string family = ListItem(&SDGetFamilyListItem, query, s->familyIndex);
      const std::string shape = ListItem(&SDGetShapeListItem, query, s->dotShapeIndex);
      double ruling = 0.0;
      const bool selected =
          SelectVordo(vordo, *s, false) && SDGetRulingListItem(query, s->rulingIndex, &ruling) == 0;
      if (selected) SDSetRuling(query, ruling);
      const std::string cell =
          ListItem(&SDGetPlateCellPatternListItem, query, s->plateCellPatternIndex);
      const std::string hybrid = ListItem(&SDGetHybridListItem, query, s->hybridIndex);
      WriteText(job, base + kFamily, family);
      WriteText(job, base + kDotShape, shape);
      if (selected) {
        WriteNumber(job, base + kFrequency, ruling);
      } else {
        WriteText(job, base + kFrequency, "-");
      }
      WriteText(job, base + kPlateCell, cell);
      WriteText(job, base + kHybrid, hybrid);
      WriteText(job, base + kCalibration, s->calibration[0].path);
      break;
    }
    case kScreenExtendedVordo: {
      ScreeningDictionary dictionary;
      GetScreenDictionaryValues(extended, job, -2, s->extended, dictionary);
      if (angles) GetScreenAngles(extended, s->extended, source.extendedAngles);
      if (anglesOnly) break;
      WriteText(job, base, s->name);
      WriteText(job, base + kFamily, dictionary.family);
      WriteText(job, base + kDotShape, DatabaseDotShapeName(dictionary.dotShape));
      if (strcasecmp(dictionary.family.c_str(), "FM") == 0) {
        WriteText(job, base + kFrequency, "-");
      } else {
        WriteNumber(job, base + kFrequency, dictionary.ruling);
      }
      WriteText(job, base + kPlateCell,
                dictionary.plateCellType.empty() ? std::string("-") : Localized("SCREEN/DEFINED"));
      WriteText(job, base + kHybrid, dictionary.hybridType);
      WriteText(job, base + kCalibration, "-");
      break;
    }
    case kScreenQX:
      if (anglesOnly) break;
      WriteText(job, base, s->name);
      WriteText(job, base + kDotShape, s->qx.dotShapeName + " (" + s->qx.dotShapeQualifier + ")");
      WriteNumber(job, base + kFrequency, s->qx.ruling);
      break;
    default:
      return -1;
  }
  if (angles) WriteAngles(job, group, source);
  return 0;
}

void RemoveGroup(jobstr* job, int group) {
  const int32_t base = GroupBase(group);
  for (int k = 0; k < kAnglePositions; ++k) {
    const int32_t id = base + kFirstAngle + k;
    if (!Live(job, id)) continue;
    WriteText(job, id, "-");
    Delete(job, id);
  }
  if (!Live(job, base)) return;
  for (const GroupKey& key : kGroupKeys) {
    if (key.offset == 0) continue;
    WriteText(job, base + key.offset, key.offset == kAngles ? std::string() : "-", false);
  }
  for (const GroupKey& key : kGroupKeys) {
    if (key.offset != 0) Delete(job, base + key.offset);
  }
  WriteText(job, base, "-");
  Delete(job, base);
}

// Gives a variable a value for its lifetime.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& variable, T value) : mVariable(variable), mSaved(variable) { variable = value; }
  ~ScopedValue() { mVariable = mSaved; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& mVariable;
  T mSaved;
};

// Clears the pending mark however an update ends.
class PendingClear {
 public:
  explicit PendingClear(ScreenTable* table) : mTable(table) {}
  ~PendingClear() { mTable->parameterUpdatePending = false; }
  PendingClear(const PendingClear&) = delete;
  PendingClear& operator=(const PendingClear&) = delete;

 private:
  ScreenTable* mTable;
};

// The presence the update goes by: the host's answer first.
int Presence(jobstr* job) {
  const ScreeningParametersUpdateRequiredFunction required =
      gScreeningParametersUpdateRequired ? gScreeningParametersUpdateRequired
                                         : &DefaultUpdateRequired;
  if (required(job)) return 2;
  if (!job) return -1;
  const ScreenTable* table = GetScreenTable(job);
  return table ? table->screeningParametersPresence : 0;
}

// Whether the walk of CountReferences could find a screening parameter: the
// ids it gathers are those of the objects' creators and paints. Without an
// object that has a creator they are among the ids of the job's paints, and
// when none of these is a screening parameter the walk finds none.
bool ArtworkMayReferToScreeningParameters(const jobstr* job) {
  if (QorDB::countObjectsWithCreator() != 0) return true;
  std::set<int> ids;
  if (!CollectParameterIDsInPaints(job, ids)) return true;
  return std::any_of(ids.begin(), ids.end(), [](int id) {
    const uint32_t u = static_cast<uint32_t>(id);
    return (u >> 24) == (static_cast<uint32_t>(kScreeningRootParameter) >> 24) ||
           (u & 0xFFFF0000u) == static_cast<uint32_t>(kLinkGroup);
  });
}

// 2 when the artwork or the separations refer to an angle parameter, 1 to
// another screening parameter, else 0.
int CountReferences(jobstr* job) {
  ParameterObjectFinder finder(job, 0x820000, 0, 0x20000, 0, 0xA4400029);
  if (ArtworkMayReferToScreeningParameters(job)) {
    if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(finder, tree);
  }
  const auto refers = [&](int32_t first, int32_t last) {
    return finder.ContainsParameterInRange(first, last) ||
           sepContainsParametersInRange(job, first, last);
  };
  for (int group = 1; group <= kScreeningParameterGroups; ++group) {
    const int32_t base = GroupBase(group);
    if (refers(base + kFirstAngle, base + kLastCountedAngle)) return 2;
  }
  if (refers(kLinkGroup + kFirstAngle, kLinkGroup + kLastCountedAngle)) return 2;
  if (refers(kScreeningRootParameter, 0x06FFFFFF) || refers(kLinkGroup, kLinkGroup | 0xFFFF)) {
    return 1;
  }
  return 0;
}

int ComputePresence(jobstr* job) {
  try {
    return CountReferences(job);
  } catch (...) {
    return -1;
  }
}

// The update proper: the groups of the used screens written, the others
// removed, the root's count.
int Rebuild(jobstr* job, ScreenTable* table, int screen, bool all, bool anglesOnly, bool angles) {
  const PendingClear clear(table);
  ArtworkReferences references;
  const ScopedValue<ArtworkReferences*> scope(gReferences, &references);
  ++gStatistics.updates;
  if (gMaskJob != job || gMaskTable != table || all) {
    ComputeMasks(job);
    all = true;
  }
  const int count =
      static_cast<int>(std::min<size_t>(table->screens.size(), kScreeningParameterGroups));
  int result = 0;
  int group = 0;
  for (int number = 0; number < count; ++number) {
    if (gMasks[static_cast<size_t>(number)] == 0) continue;
    ++group;
    if (all || screen == -1 || screen == number) {
      if (BuildGroup(job, group, number, anglesOnly, angles) != 0) result = -1;
    }
  }
  // Every group past the used ones goes, also those of screens deleted
  // since the last update.
  if (all) {
    for (int stale = group + 1; stale <= kScreeningParameterGroups; ++stale)
      RemoveGroup(job, stale);
  }
  char root[256];
  std::snprintf(root, sizeof root, "(%d %s)", group, Localized("SCREEN/USED").c_str());
  WriteText(job, kScreeningRootParameter, root);
  return result;
}

}  // namespace

extern "C" {
ScreeningParametersUpdateRequiredFunction gScreeningParametersUpdateRequired =
    &DefaultUpdateRequired;
}

int updateScreeningsParameters(jobstr* job, int screen, bool all, bool anglesOnly, bool force) {
  if (!job) return -1;
  ScreenTable* table = GetScreenTable(job);
  if (!table) return -1;
  if (table->parameterUpdatePending) {
    table->parameterUpdatePending = false;
    return 0;
  }
  if (table->parameterUpdateSuspend > 0) return 0;
  const int presence = Presence(job);
  if (!force && presence <= 0) return 0;
  if (table->screens.empty()) return -1;
  // The root with the screens' groups, and the link group that mirrors
  // the first: an activation or the update after a step rebuilds them for
  // what the artwork uses then, and the undo of the step gives them back.
  return RecordParameterChanges(job, {kScreeningRootParameter, kLinkGroup}, [&] {
    return Rebuild(job, table, screen, all, anglesOnly, force || presence == 2);
  });
}

int parIDIsScreeningParID(int id) {
  const uint32_t u = static_cast<uint32_t>(id);
  const uint32_t low = u & 0xFFFFu;
  const bool angle =
      low >= static_cast<uint32_t>(kFirstAngle) && low <= static_cast<uint32_t>(kLastCountedAngle);
  const uint32_t group = (u >> 16) & 0xFFu;
  if ((u >> 24) == 0x06u) {
    return angle && group >= 1 && group <= static_cast<uint32_t>(kScreeningParameterGroups) ? 2 : 1;
  }
  if ((u & 0xFFFF0000u) == static_cast<uint32_t>(kLinkGroup)) return angle ? 2 : 1;
  return 0;
}

int jobContainsScreeningParameters(jobstr* job, RetrieveScreeningInfo what) {
  if (!job) return -1;
  ScreenTable* table = GetScreenTable(job);
  switch (what) {
    case kScreeningInfoStored:
      return table ? table->screeningParametersPresence : 0;
    case kScreeningInfoCompute: {
      const int presence = ComputePresence(job);
      if (table) table->screeningParametersPresence = presence > 0 ? presence : 0;
      return presence;
    }
    default:
      return -1;
  }
}

void jobMarkScreeningParametersPresence(jobstr* job, int presence) {
  ScreenTable* table = GetScreenTable(job);
  if (!table || presence < 0 || presence > 2) return;
  table->screeningParametersPresence = presence;
}

int insertScreeningParameterKey1(jobstr* job, int id, const char* keyWord, const char* name,
                                 bool hidden) {
  if (!job || !keyWord) return 0;
  const std::string key = Localized((std::string("QORLINK/") + keyWord).c_str());
  return Create(job, id, key, name ? name : "", hidden);
}

namespace {

int HoldScreeningUpdates(jobstr* job) {
  if (ScreenTable* table = GetScreenTable(job)) ++table->parameterUpdateSuspend;
  return 0;
}

// Lets nothing out (it ends a scope in a destructor); the next update writes
// again.
int ReleaseScreeningUpdates(jobstr* job) {
  ScreenTable* table = GetScreenTable(job);
  if (!table || table->parameterUpdateSuspend <= 0) return 0;
  if (--table->parameterUpdateSuspend == 0) {
    table->parameterUpdatePending = false;
    try {
      updateScreeningsParameters(job, -1, true, false, true);
    } catch (...) {
    }
  }
  return 0;
}

// The job model holds the updates back while a job is activated.
[[maybe_unused]] const bool gScreeningHoldInstalled =
    TivaneLib::JobModel::SetRefreshStep(TivaneLib::JobModel::RefreshStep::kHoldScreeningUpdates,
                                        &HoldScreeningUpdates) &&
    TivaneLib::JobModel::SetRefreshStep(TivaneLib::JobModel::RefreshStep::kReleaseScreeningUpdates,
                                        &ReleaseScreeningUpdates);

}  // namespace

ScopedScreeningParameterUpdateSuspender::ScopedScreeningParameterUpdateSuspender(jobstr* job)
    : mJob(job) {
  HoldScreeningUpdates(mJob);
}

ScopedScreeningParameterUpdateSuspender::~ScopedScreeningParameterUpdateSuspender() {
  ReleaseScreeningUpdates(mJob);
}

void ForgetUsedScreenMasks(const ScreenTable* table) {
  if (table && table == gMaskTable) {
    gMaskJob = nullptr;
    gMaskTable = nullptr;
    gMasks.fill(0);
  }
}

const ScreeningParameterStatistics& GetScreeningParameterStatistics() { return gStatistics; }
