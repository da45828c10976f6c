/*
 * Turns the index-based settings of an extended screening into a dictionary of names and numbers
 * for output. GetScreenDictionaryValues does the conversion: it loads the screening into the
 * database, then resolves each index against the database's lists or the fixed string tables, and
 * reports whether the lookups it insists on succeeded. getScreenDictionaryValuesForPDF wraps it
 * with a cache keyed by job file name, slot and screen, so a hit needs no database at all.
 * Dot-shape names are translated to their output spelling on the way out, and DatabaseDotShapeName
 * translates them back.
 */
#include <kernel/screening/screen_dictionary.h>

#include "kernel/screening/screening_p.h"

#include <kernel/job/file_state.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screens.h>

#include <screeningdb/screen_dictionary_cache.h>

#include <strings.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDictionarySlotCount = 64;
// Must stay larger than kDictionarySlotCount, otherwise two slot and screen pairs could share one
// cache key.
constexpr int kDictionaryScreenKeyStep = 256;

// Dot-shape names of the catalogue that the output side knows by others.
struct ShapeAlias {
  const char* catalogue;
  const char* output;
};
// Read in both directions: catalogue to output when a dictionary is filled, output to catalogue in
// DatabaseDotShapeName. Both columns therefore need unique entries, compared without regard to
// case.
constexpr ShapeAlias kOutputShapeNames[] = {
    {"Tolbrin Round", "TolbrinRound"},
    {"Concentric Round", "ConcentricRound"},
    {"FM Round", "FMRound"},
    {"Fenlow Round", "FenlowRound"},
};

// The number at the start of a text: the text before the first "-"; false
// when it is not a number.
bool LeadingNumber(const std::string& text, double& value) {
  // Without a "-" the whole text is taken, so "7.5" gives 7.5 and "45-x" gives 45. A text that
  // starts with "-" has an empty head and is rejected, so negative numbers never pass.
  const std::string head = text.substr(0, text.find('-'));
  if (head.empty()) return false;
  char* end = nullptr;
  value = std::strtod(head.c_str(), &end);
  // The number must fill the head completely: "45 -x" fails because a space is left before the
  // dash.
  return end != head.c_str() && *end == 0 && std::isfinite(value);
}

// "Whole" refers to the text, not to an integer: "2.5" is accepted, while "10x10" fails because
// characters remain after the 10.
bool WholeNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == 0 && std::isfinite(value);
}

// A concentric table text as a number: from the first digit or "." on; a
// text without one is `word` (9999).
bool ConcentricValue(const char* const* table, int count, int index, const char* word,
                     double& value) {
  if (index < 0 || index >= count) return false;
  const char* text = table[index];
  const char* start = text;
  while (*start && !std::isdigit(static_cast<unsigned char>(*start)) && *start != '.') ++start;
  // Only the exact word, including its case, stands for 9999; another text without a digit or "."
  // is a failure, and value is then left as the caller set it.
  if (!*start) {
    if (std::strcmp(text, word) != 0) return false;
    value = 9999.0;
    return true;
  }
  value = std::strtod(start, nullptr);
  return std::isfinite(value);
}

// Picks one of four size lists from the two plate cell flags. The caller must have checked
// plateCell for null, and cell sizes are indexes into precisely this list, so the same flags must
// apply when an index is interpreted.
std::vector<std::string> SizeTable(const ExtVordoScreening& s, int pattern) {
  const bool uniform = s.plateCell->uniformPatterns != 0;
  const bool land = s.plateCell->preserveLand != 0;
  return uniform ? (land ? ulplatecellvalues(pattern) : uplatecellvalues(pattern))
                 : (land ? lplatecellvalues(pattern) : platecellvalues(pattern));
}

// Converts a 0 to 255 level to percent. The integer division already drops the fraction: "128"
// gives 12800 / 255 = 50.
double SysValuePercent(const char* text) { return std::floor(std::atoi(text) * 100 / 255); }

}  // namespace

// The reverse of the translation done while filling a dictionary: "FMRound" becomes "FM Round". A
// name without an alias comes back unchanged.
std::string DatabaseDotShapeName(const std::string& dictionaryName) {
  for (const ShapeAlias& alias : kOutputShapeNames) {
    if (strcasecmp(dictionaryName.c_str(), alias.output) == 0) return alias.catalogue;
  }
  return dictionaryName;
}

// After the opening checks a failed lookup does not stop the work; it clears ok and the remaining
// fields are still filled. A false result can therefore come with a partly filled dictionary,
// which callers must not take as complete.
bool GetScreenDictionaryValues(UIScreensDB& database, const jobstr* constJob, int slot,
                               const ExtVordoScreening& screening,
                               ScreeningDictionary& dictionary) {
  // Slot -2 is accepted as another way to ask for slot 0; other negative slots are refused.
  if (slot == -2) slot = 0;
  if (slot < 0 || slot >= kDictionarySlotCount) return false;
  // All three parts are dereferenced below without further checks.
  if (!screening.plateCell || !screening.hybrid || !screening.dravel) return false;
  // The dialog model is only read here: with storing suspended the loads
  // leave the job's screens as they are.
  jobstr* job = const_cast<jobstr*>(constJob);
  const ScreeningDialogSuspension suspension(job, true, false);
  ExtVordoScreening copy = screening;
  // The ruling is looked up with the metric setting off, on a copy because the caller's settings
  // are const.
  copy.rulingMetric = 0;
  {
    // The inner suspension covers just this load and ends with the block, while the outer one
    // lasts until the function returns.
    const ScreeningDialogSuspension parameters(job, false, true);
    loadScreen(database, job, copy, false, false);
  }
  bool ok = true;
  dictionary.kind = 2003;
  dictionary.resolution = screening.resolution;
  dictionary.family = database.GetFamilyNameAt(screening.family);
  dictionary.dotShape = database.GetDotShapeNameAt(screening.dotShape);
  if (dictionary.family.empty() || dictionary.dotShape.empty()) ok = false;
  for (const ShapeAlias& alias : kOutputShapeNames) {
    if (strcasecmp(dictionary.dotShape.c_str(), alias.catalogue) == 0) {
      dictionary.dotShape = alias.output;
      break;
    }
  }
  dictionary.ruling = 0;
  // The "FM" family has no ruling, so it keeps 0 and the ruling index is not looked up, nor can it
  // cause a failure.
  if (strcasecmp(dictionary.family.c_str(), "FM") != 0) {
    int lpi = 0;
    if (database.GetRulingAt(screening.ruling, lpi)) {
      dictionary.ruling = lpi;
    } else {
      ok = false;
    }
  }
  dictionary.noise = screening.noise;
  // The scale index is checked for every family, so one outside the list makes the result false
  // even where the family is not "FM".
  const std::vector<std::string>& scales = database.GetScaleNames();
  if (screening.fmSize >= 0 && screening.fmSize < static_cast<int>(scales.size())) {
    dictionary.fmSize = std::atoi(scales[static_cast<size_t>(screening.fmSize)].c_str());
  } else {
    dictionary.fmSize = 0;
    ok = false;
  }
  dictionary.rosettes = screening.rosettes ? "DotCentered" : "HoleCentered";

  const std::vector<std::string>& angles = database.GetAngleNames();
  const int angle = screening.angles[slot];
  double value = 0.0;
  if (angle >= 0 && angle < static_cast<int>(angles.size()) &&
      LeadingNumber(angles[static_cast<size_t>(angle)], value)) {
    dictionary.angle = value;
  } else {
    ok = false;
  }

  const int cutbackIndex = screening.cutbacks[slot];
  // An index outside the list gives an empty cutback name and, unlike most lookups here, does not
  // count as a failure.
  const std::string cutback =
      cutbackIndex >= 0 && cutbackIndex < static_cast<int>(gCutbackNames.size())
          ? gCutbackNames[static_cast<size_t>(cutbackIndex)]
          : std::string();
  dictionary.cutback = cutback;
  // Names with this prefix carry a parameter for each slot: "Corrand_" with parameter 12 becomes
  // "Corrand_12".
  if (cutback.rfind("Corrand_", 0) == 0) {
    dictionary.cutback += std::to_string(screening.cutbackParameters[slot]);
  }

  // Plate cell: the separation's entry, else the default one.
  const PlateCellEntry* cell = nullptr;
  if (screening.plateCell->entries[static_cast<size_t>(slot)].on) {
    cell = &screening.plateCell->entries[static_cast<size_t>(slot)];
  } else if (screening.plateCell->entries[kScreeningDefaultSlot].on) {
    cell = &screening.plateCell->entries[kScreeningDefaultSlot];
  }
  dictionary.plateCellType.clear();
  // -1 marks a value that does not apply, and it stays in place when neither the slot's entry nor
  // the default entry is on.
  dictionary.plateCellSize = -1.0;
  dictionary.cellCenteredStartAt = dictionary.cellCenteredMaxAt = dictionary.cellCenteredFullAt =
      dictionary.cellCenteredMaxCell = dictionary.cellCenteredMaxSize = -1.0;
  if (cell) {
    const std::vector<std::string>& names = database.GetCellNames();
    if (cell->pattern >= 0 && cell->pattern < static_cast<int>(names.size())) {
      dictionary.plateCellType = names[static_cast<size_t>(cell->pattern)];
    } else {
      ok = false;
    }
    const std::vector<std::string> sizes = SizeTable(screening, cell->pattern);
    double size = 0.0;
    if (cell->size >= 0 && cell->size < static_cast<int>(sizes.size()) &&
        WholeNumber(sizes[static_cast<size_t>(cell->size)], size)) {
      dictionary.plateCellSize = size;
    } else {
      ok = false;
    }
    // The flag belongs to the whole plate cell setting, not to the entry, so it decides for
    // whichever entry was chosen above.
    if (screening.plateCell->cellCentred) {
      dictionary.cellCenteredStartAt = cell->startAt;
      dictionary.cellCenteredMaxAt = cell->maxAt;
      dictionary.cellCenteredFullAt = cell->fullAt;
      dictionary.cellCenteredMaxCell = cell->maxCell;
      dictionary.cellCenteredMaxSize = cell->maxSize;
    }
  }

  // Hybrid: the separation's entry, else the default one.
  const HybridEntry* hybrid = nullptr;
  if (screening.hybrid->entries[static_cast<size_t>(slot)].on) {
    hybrid = &screening.hybrid->entries[static_cast<size_t>(slot)];
  } else if (screening.hybrid->entries[kScreeningDefaultSlot].on) {
    hybrid = &screening.hybrid->entries[kScreeningDefaultSlot];
  }
  dictionary.hybridType.clear();
  if (hybrid) {
    const std::vector<std::string>& names = database.GetHybridNames();
    const int type = screening.hybrid->type;
    if (type >= 0 && type < static_cast<int>(names.size())) {
      dictionary.hybridType = names[static_cast<size_t>(type)];
    } else {
      ok = false;
    }
    static const char* const kMeasuredOn[] = {"DigitalFile", "Film", "Plate", "Press"};
    const int on = screening.hybrid->measuredOn;
    if (on >= 0 && on <= 3) {
      dictionary.hybridMeasuredOn = kMeasuredOn[on];
    } else {
      dictionary.hybridMeasuredOn = "DigitalFile";
      ok = false;
    }
    dictionary.strevinPoint = dictionary.fmMinDot = dictionary.amStart = dictionary.fmEnd =
        dictionary.amMinDot = dictionary.fmStepDown = -1.0;
    // The type name decides which numbers are carried over; those the type does not use keep the
    // -1 set just before. "Classic" takes fmMinDot along with "Quivel" and "Ostrel", then adds
    // four values of its own.
    const std::string& t = dictionary.hybridType;
    if (t == "Strevin") {
      dictionary.strevinPoint = hybrid->strevinPoint;
      dictionary.fmMinDot = hybrid->fmMinDot;
    } else if (t == "Classic" || t == "Quivel" || t == "Ostrel") {
      dictionary.fmMinDot = hybrid->fmMinDot;
      if (t == "Classic") {
        dictionary.amStart = hybrid->amStart;
        dictionary.fmEnd = hybrid->fmEnd;
        dictionary.amMinDot = hybrid->amMinDot;
        dictionary.fmStepDown = hybrid->fmStepDown;
      }
    }
  }

  // Screening range.
  const DravelEntry* range = nullptr;
  if (screening.dravel->entries[static_cast<size_t>(slot)].on) {
    range = &screening.dravel->entries[static_cast<size_t>(slot)];
  } else if (screening.dravel->entries[kScreeningDefaultSlot].on) {
    range = &screening.dravel->entries[kScreeningDefaultSlot];
  }
  const int endAdjust = screening.dravel->endAdjust;
  // Tested before the range, so "RIPDefault" is reported even when no range entry is on.
  if (endAdjust == 3) {
    dictionary.endAdjust = "RIPDefault";
  } else if (!range) {
    dictionary.endAdjust = "None";
  } else {
    dictionary.endAdjust = endAdjust == 0   ? "Min"
                           : endAdjust == 1 ? "Max"
                           : endAdjust == 2 ? "MinAndMax"
                                            : "RIPDefault";
  }
  const int measuredOn = screening.dravel->measuredOn;
  dictionary.measuredOn = measuredOn == 1 ? "Film" : measuredOn == 2 ? "Plate" : "DigitalFile";
  if (range) {
    const int i = range->minDotValue;
    // The index limits here and below guard the fixed string tables. An index outside them yields
    // -1 without making the result false.
    dictionary.minDotValue = i >= 0 && i < 48 ? std::atof(gLowPercentStrings[i]) : -1.0;
    dictionary.minDotAt = range->minDotAt >= 0 && range->minDotAt < 11
                              ? SysValuePercent(gLowSysValues[range->minDotAt])
                              : -1.0;
    dictionary.actionBelowMin = range->actionBelowMin == 1 ? "Hold" : "Drop";
    const int j = range->maxDotValue;
    dictionary.maxDotValue = j >= 0 && j < 61 ? std::atof(gHighPercentStrings[j]) : -1.0;
    dictionary.maxDotAt = range->maxDotAt >= 0 && range->maxDotAt < 21
                              ? SysValuePercent(gHighSysValues[range->maxDotAt])
                              : -1.0;
    dictionary.actionAboveMax = range->actionAboveMax ? "Hold" : "Solid";
  } else {
    dictionary.minDotValue = dictionary.minDotAt = dictionary.maxDotValue = dictionary.maxDotAt =
        -1.0;
    dictionary.actionBelowMin.clear();
    dictionary.actionAboveMax.clear();
  }

  // Concentric values; after any failure each takes its default.
  double ring = 1.2;
  double space = 1.0;
  int grade = 0;
  // Testing ok first means that no concentric text is parsed once anything earlier has failed.
  if (ok && !ConcentricValue(concentricRingStrings, concentricRingCount, screening.concentricRing,
                             "Solid", ring)) {
    ok = false;
    ring = 1.2;
  }
  if (ok && !ConcentricValue(concentricSpaceStrings, concentricSpaceCount,
                             screening.concentricSpace, "Open", space)) {
    ok = false;
    space = 1.0;
  }
  double gradeValue = 0.0;
  if (ok && ConcentricValue(concentricGradeStrings, concentricGradeCount, screening.concentricGrade,
                            "", gradeValue)) {
    grade = static_cast<int>(gradeValue);
  } else if (ok) {
    ok = false;
  }
  // The three values are kept or dropped together: if ring and space were read but grade failed,
  // ring and space also return to 1.2 and 1.0.
  if (!ok) {
    ring = 1.2;
    space = 1.0;
    grade = 0;
  }
  dictionary.concentricRing = ring;
  dictionary.concentricSpace = space;
  dictionary.concentricGrade = grade;

  // The first load used the copy with rulingMetric at 0. The database belongs to the caller, so it
  // is loaded again with the caller's own settings before returning.
  if (screening.rulingMetric) {
    const ScreeningDialogSuspension parameters(job, false, true);
    loadScreen(database, job, screening, false, false);
  }
  return ok;
}

bool getScreenDictionaryValuesForPDF(const jobstr* job, int slot, int screen,
                                     ScreeningDictionary& dictionary, bool keepCache) {
  if (!job || slot < 0 || slot >= kDictionarySlotCount || screen < 0) return false;
  const scrtyp* record = scrpoi(job, static_cast<uint32_t>(screen));
  // The kind must be confirmed before record->extended is used as the settings below.
  if (!record || record->kind != kScreenExtendedVordo) return false;
  ExtendedVordoScreenDictonaryCache& cache = ExtendedVordoScreenDictonaryCache::Instance();
  if (!keepCache) cache.InitializeCache();
  const std::string name = filnamsys(job);
  // Slots stay below 64, so each pair has its own key: slot 3 of screen 2 gives 3 + 256 * 2 = 515.
  const int key = slot + kDictionaryScreenKeyStep * screen;
  // A hit returns before the record's settings are converted, so a change made under the same file
  // name and key is not noticed here.
  if (cache.GetDictionary(name, key, dictionary)) return true;
  UIScreensDB database;
  // Failed conversions are not stored, so the next request for the same key tries again.
  if (!GetScreenDictionaryValues(database, job, slot, record->extended, dictionary)) return false;
  cache.AddDictionary(name, key, dictionary);
  return true;
}

// Produces one angle for each name in list order, so an angle index selects the matching element.
// Nothing is loaded here; the names are those the database gives at the time of the call.
void GetScreenAngles(UIScreensDB& database, const ExtVordoScreening& /*settings*/,
                     std::vector<double>& angles) {
  angles.clear();
  for (const std::string& name : database.GetAngleNames()) {
    double value = 0.0;
    // A name that does not begin with a number counts as 0 degrees.
    angles.push_back(LeadingNumber(name, value) ? value : 0.0);
  }
}
