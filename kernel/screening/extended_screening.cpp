// Extended screens in the job file: the screening parameter block (layouts
// "8.1" and "8.0"), the item list that stores database-dependent settings by
// name, the translation of older indices, and the screen log.

#include <kernel/screening/extended_screening.h>

#include "kernel/screening/screening_p.h"
#include "kernel/screening/screening_text_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/system_info.h>
#include <kernel/output/devices.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/text.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using ScreeningText::ReadPlatformText;
using ScreeningText::ReadText;
using ScreeningText::WritePlatformText;
using ScreeningText::WriteText;

namespace {

// Borrowed pointer: nothing here deletes the object, so it must stay alive until another one, or
// null, is set. While it is null, the log functions drop their text.
ScreenLoggingInterface* gScreenLog = nullptr;
// Chooses the value passed to ShowInfoMessage by ShowMismatch, 4 instead of 2. The reading code
// doesn't test it, so a block is read to its end either way.
bool haltOnScreeningError = false;

// This slot of the database doubles as a work area. The cell groups of single separations also put
// their pattern here and build their size list here, so its contents change with each group read
// or written.
constexpr int kItemsDefaultSlot = kScreeningDefaultSlot;
// Cutback names read from files join the list up to this many names.
constexpr size_t kMaxJobFileCutbackNames = 1023;
// The writer appends a number to cutback names with this prefix and the reader splits it off
// again, so WriteCutback and ReadCutback must agree on the form.
const char kCorrand[] = "Corrand_";
// Stands for a setting that doesn't apply, such as the ruling of an FM screen or a cell that is
// off. The item reader leaves the stored setting alone when it meets this text.
const char kUndefined[] = "Undefined";
// Stands for an index outside its list. The item reader has no case of its own for it: the text is
// looked up like a name and, when no list holds it, replaced by a default and logged.
const char kInvalid[] = "Invalid";

// The attribute lets the compiler check literal formats against their arguments. Formats that
// arrive through a parameter, as in ReadCellGroup and ReadRangeValue, escape that check and must
// be kept in step by hand.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Cuts the line at 1023 characters plus the terminator, so a very long name from a file shortens
  // the message and can't overrun the buffer.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ScreenLogAddString(line);
}

// Dot shapes written under their older names.
struct OlderShapeName {
  const char* current;
  const char* older;
};
// WriteExtVDScreeningItems stores the older name and ReadExtVDScreeningItems turns it back, so
// "Line" goes to the file as "Lineal" and returns as "Line". A new pair here changes what is
// written to files.
constexpr OlderShapeName kOlderShapeNames[] = {
    {"Euclidean", "Euclid"},
    {"Elliptical", "Ellipse"},
    {"Line", "Lineal"},
};

// The comparison is exact, and a name without an older form passes through unchanged.
std::string OlderShapeNameOf(const std::string& name) {
  for (const OlderShapeName& pair : kOlderShapeNames) {
    if (name == pair.current) return pair.older;
  }
  return name;
}

// Case is ignored here, so "ELLIPSE" also becomes "Elliptical". A text that is already a current
// name matches no older one and is returned as it came.
std::string CurrentShapeNameOf(const std::string& name) {
  for (const OlderShapeName& pair : kOlderShapeNames) {
    if (strcasecmp(name.c_str(), pair.older) == 0) return pair.current;
  }
  return name;
}

// Returns a reference, either into the list or to the fallback. When the caller passes a literal
// such as "", the fallback is a temporary that ends with the full expression, so use the result at
// once or copy it.
const std::string& NameAt(const std::vector<std::string>& names, int index,
                          const std::string& fallback) {
  return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)]
                                                              : fallback;
}

// Exact, case-sensitive search. With duplicate names the first index wins, and -1 means not found.
int FindIndex(const std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// An angle text cut at the first character that is neither a digit nor ".".
std::string CutAngle(const std::string& text) {
  size_t n = 0;
  // The cast keeps isdigit defined for bytes above 127, such as a degree sign. "45.5 deg" becomes
  // "45.5", while "-15" becomes an empty text because it starts with neither a digit nor a point.
  while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.')) {
    ++n;
  }
  return text.substr(0, n);
}

double NumberOf(const std::string& text) {
  // strtod takes the leading number and ignores the rest, so "12 x" gives 12 and a text without a
  // number gives 0. Infinity and NaN also become 0, which keeps the difference in NearestIndex
  // comparable.
  const double value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0;
}

// The index of the entry nearest to `text` as a number: the first of equally
// near ones; index 0 when none lies within 1000.
template <class TextAt>
int NearestIndex(TextAt textAt, int count, const std::string& text) {
  const double wanted = NumberOf(text);
  int best = 0;
  double bestDifference = 1000.0;
  for (int i = 0; i < count; ++i) {
    const double difference = std::fabs(NumberOf(textAt(i)) - wanted);
    // The strict comparison keeps the earlier entry on a tie: for entries 10 and 20 and the text
    // "15" both differences are 5, and index 0 stays. With a count of 0 the result is still 0, so
    // a caller must not assume that entry exists.
    if (difference < bestDifference) {
      best = i;
      bestDifference = difference;
    }
  }
  return best;
}

int NearestSize(const UIScreensDB& db, const std::string& text) {
  const std::vector<std::string>& sizes = db.cellSizeNames[kItemsDefaultSlot];
  // The list must already belong to the wanted pattern, which means plateCellSizePopup has run for
  // the default slot. Taking the smaller of count and vector size keeps the index inside both.
  const int count = std::min(db.cellSizeCount[kItemsDefaultSlot], static_cast<int>(sizes.size()));
  return NearestIndex([&](int i) { return sizes[static_cast<size_t>(i)]; }, count, text);
}

// The scale index for an FM size text: the equal name, else the first scale
// at least the number, else 0.
int ScaleFor(UIScreensDB& db, const std::string& text, bool& found) {
  // Callers use `found` to decide whether to log a replacement. For scales 10, 20 and 25, the text
  // "21" has no equal name and gives index 2, while "30" is above them all and gives index 0.
  const std::vector<std::string>& scales = db.GetScaleNames();
  const int equal = FindIndex(scales, text);
  found = equal >= 0;
  if (found) return equal;
  const int wanted = std::atoi(text.c_str());
  for (int i = 0; i < db.getScaleListCount(); ++i) {
    if (db.getScaleListItem(i) >= wanted) return i;
  }
  return 0;
}

// A plate-cell group of the item list: the pattern name and the size text.
bool WriteCellGroup(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                    const ExtVordoScreening& settings, const PlateCellEntry& entry, int slot) {
  // Exactly two texts are written on each path, with "Invalid" in place of a missing name. The
  // reader counts on that number, so an early return after the first text would shift all that
  // follows.
  bool valid = true;
  db.uniformPatterns = settings.plateCell->uniformPatterns;
  db.preserveLand = settings.plateCell->preserveLand;
  db.cellPattern[kItemsDefaultSlot] = entry.pattern;
  const std::vector<std::string>& names = db.GetCellNames();
  if (entry.pattern >= 0 && entry.pattern < static_cast<int>(names.size())) {
    // The pattern must stand in the default slot before this call, because the size list is built
    // for the pattern found there.
    plateCellSizePopup(&db, job, kItemsDefaultSlot);
    WriteText(file, names[static_cast<size_t>(entry.pattern)]);
  } else {
    WriteText(file, kInvalid);
    valid = false;
  }
  const size_t s = static_cast<size_t>(slot);
  if (entry.size >= 0 && entry.size < db.cellSizeCount[s] &&
      entry.size < static_cast<int>(db.cellSizeNames[s].size())) {
    WriteText(file, db.cellSizeNames[s][static_cast<size_t>(entry.size)]);
  } else {
    WriteText(file, kInvalid);
    valid = false;
  }
  return valid;
}

// Reads a plate-cell pattern and size into `entry` (texts 5 and 6 or a
// slot's pair); true when something was replaced.
bool ReadCellGroup(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                   const ExtVordoScreening& settings, PlateCellEntry& entry, const char* typeLine,
                   const char* sizeLine) {
  const std::string pattern = ReadText(file);
  // The size text that goes with an undefined pattern is read and dropped to keep the file
  // position right. The entry keeps its values and nothing counts as replaced.
  if (pattern == kUndefined) {
    ReadText(file);
    return false;
  }
  bool replaced = false;
  db.uniformPatterns = settings.plateCell->uniformPatterns;
  db.preserveLand = settings.plateCell->preserveLand;
  const std::vector<std::string>& names = db.GetCellNames();
  int index = FindIndex(names, pattern);
  if (index < 0) {
    index = 0;
    // Both formats given by the caller must take exactly two strings: the text from the file, then
    // the name chosen instead.
    Log(typeLine, pattern.c_str(), NameAt(names, 0, "").c_str());
    replaced = true;
  }
  entry.pattern = index;
  db.cellPattern[kItemsDefaultSlot] = index;
  // Sizes depend on the pattern, so the list is rebuilt for the pattern just chosen, replaced or
  // not, before the size text is looked up.
  plateCellSizePopup(&db, job, kItemsDefaultSlot);
  const std::string size = ReadText(file);
  const std::vector<std::string>& sizes = db.cellSizeNames[kItemsDefaultSlot];
  int sizeIndex = FindIndex(sizes, size);
  // The vector can hold more names than the current count. A match at or beyond the count is
  // treated as no match and goes to the nearest number.
  if (sizeIndex < 0 || sizeIndex >= db.cellSizeCount[kItemsDefaultSlot]) {
    sizeIndex = NearestSize(db, size);
    Log(sizeLine, size.c_str(), NameAt(sizes, sizeIndex, "").c_str());
    replaced = true;
  }
  entry.size = sizeIndex;
  return replaced;
}

}  // namespace

// ---- Screen log -----------------------------------------------------------------------

ScreenLoggingInterface::~ScreenLoggingInterface() = default;

// Passing null turns the screen log off.
void SetScreenLoggingInterface(ScreenLoggingInterface* log) { gScreenLog = log; }

// ReadAdvancedScreening calls this before it translates or looks up anything, so that the
// replacement lines which follow belong to the named screen.
void ScreenLogSetScreenName(const std::string& name, const std::string& version) {
  if (gScreenLog) gScreenLog->SetScreenName(name.c_str(), version.c_str());
}

void ScreenLogAddString(const char* text) {
  if (gScreenLog && text) gScreenLog->AddString(text);
}

void setHaltOnScreeningError(bool halt) { haltOnScreeningError = halt; }

// ---- Item list ------------------------------------------------------------------------

bool WriteExtVDScreeningItems(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                              const ExtVordoScreening& settings, const int* separations,
                              int count) {
  // Writes seven texts and then three for each separation, 19 for four separations: family, FM
  // size, dot shape, ruling, default cell type and size, hybrid type, then angle, cell type and
  // size. ReadExtVDScreeningItems depends on this order. Without a plate-cell block nothing at all
  // is written.
  if (!settings.plateCell) return false;
  // WriteCellGroup overwrites this slot for each cell that is on. The old pattern is put back at
  // the end, so the caller's database keeps its selection.
  const int32_t rememberedPattern = db.cellPattern[kItemsDefaultSlot];
  bool valid = true;
  {
    // The suspension lasts to the end of this inner block, so it is over before the remembered
    // pattern is restored below.
    const ScreeningDialogSuspension suspension(job, true, true);
    // Brings the database into the state of these settings first; the names written below are
    // looked up in its lists by index.
    loadScreen(db, job, settings, false, true);
    // Writes one text whatever the index is. A bad index clears `valid` but doesn't stop the
    // writing, because the number of texts has to stay fixed.
    auto name = [&](const std::vector<std::string>& names, int index) {
      if (index >= 0 && index < static_cast<int>(names.size())) {
        WriteText(file, names[static_cast<size_t>(index)]);
      } else {
        WriteText(file, kInvalid);
        valid = false;
      }
    };
    if (settings.family >= 0 && settings.family < db.getFamilyListCount()) {
      WriteText(file, db.GetFamilyNameAt(settings.family));
    } else {
      WriteText(file, kInvalid);
      valid = false;
    }
    name(db.GetScaleNames(), settings.fmSize);
    if (settings.dotShape >= 0 && settings.dotShape < db.getShapeListCount()) {
      WriteText(file, OlderShapeNameOf(db.GetDotShapeNameAt(settings.dotShape)));
    } else {
      WriteText(file, kInvalid);
      valid = false;
    }
    // An FM screen has no ruling and no hybrid type to store, so both places get "Undefined" and
    // the reader passes over them.
    const bool fm = db.FMDot();
    if (fm) {
      WriteText(file, kUndefined);
    } else {
      name(db.GetRulingNames(), settings.ruling);
    }
    const PlateCellEntry& defaultCell = settings.plateCell->entries[kItemsDefaultSlot];
    if (defaultCell.on) {
      // The call stands left of && on purpose: with `valid` first, an earlier bad index would skip
      // the call and two texts would be missing from the file.
      valid = WriteCellGroup(db, job, file, settings, defaultCell, kItemsDefaultSlot) && valid;
    } else {
      WriteText(file, kUndefined);
      WriteText(file, kUndefined);
    }
    if (fm) {
      WriteText(file, kUndefined);
    } else {
      name(db.GetHybridNames(), settings.hybrid->type);
    }
    for (int k = 0; k < count; ++k) {
      const int slot = separations ? separations[k] : -1;
      if (slot < 0 || slot >= 64) {
        // A separation without a slot still takes its three places, matching the three texts the
        // reader drops for an unmapped one.
        for (int i = 0; i < 3; ++i) WriteText(file, kUndefined);
        continue;
      }
      name(db.GetAngleNames(), settings.angles[slot]);
      const PlateCellEntry& cell = settings.plateCell->entries[static_cast<size_t>(slot)];
      if (cell.on) {
        valid = WriteCellGroup(db, job, file, settings, cell, slot) && valid;
      } else {
        WriteText(file, kUndefined);
        WriteText(file, kUndefined);
      }
    }
  }
  db.cellPattern[kItemsDefaultSlot] = rememberedPattern;
  // Rebuilds the size list for the restored pattern; without this the list would still belong to
  // the last cell written.
  plateCellSizePopup(&db, job, kItemsDefaultSlot);
  return valid;
}

int ReadExtVDScreeningItems(UIScreensDB& db, jobstr* job, QorSys::fil* file,
                            ExtVordoScreening& settings, const signed char* separations,
                            int count) {
  // Returns 1 when at least one value or name had to be replaced, else 0. Each replacement is
  // logged and reading goes on, so the file position stays right for what follows the list. The
  // hybrid block is used at once, hence the initialization when the blocks don't exist yet.
  if (!settings.plateCell) settings.initialize();
  int replaced = 0;
  // Valid values are 0 to 2, matching the three "required on" texts further down, where index 1 is
  // "Film". Negative values are caught by a separate test below.
  if (settings.hybrid->measuredOn > 2) {
    Log("Replaced invalid hybrid 'required on' value (index: %d) with default 'required on' value "
        "'Film'",
        settings.hybrid->measuredOn);
    settings.hybrid->measuredOn = 1;
    replaced = 1;
  }
  // Negative values are out of range as much as too large ones.
  if (settings.noise > 9 || settings.noise < 0) {
    Log("Replaced invalid noise value (index: %d) with default noise value '0'", settings.noise);
    settings.noise = 0;
    replaced = 1;
  }
  if (settings.rosettes > 1 || settings.rosettes < 0) {
    Log("Replaced invalid rosettes value (index: %d) with default rosettes value 'Dot Centered'",
        settings.rosettes);
    settings.rosettes = 1;
    replaced = 1;
  }
  if (settings.hybrid->measuredOn < 0) {
    Log("Replaced invalid hybrid 'required on' value (index: %d) with default 'required on' value "
        "'Film'",
        settings.hybrid->measuredOn);
    settings.hybrid->measuredOn = 1;
    replaced = 1;
  }
  // Held to the end of the function, since the update calls below run while the database is only
  // partly set.
  const ScreeningDialogSuspension suspension(job, true, true);
  // The texts must be read in the order in which WriteExtVDScreeningItems writes them. The options
  // set next come from the settings and not from the list.
  const std::string familyText = ReadText(file);
  db.SetRulingNominal(settings.rulingNominal != 0);
  db.SetRulingMetric(settings.rulingMetric != 0);
  db.setResolution(settings.resolution);
  // A zero, negative or non-finite resolution is still given to the database, but the job's device
  // keeps the one it has.
  if (std::isfinite(settings.resolution) && settings.resolution > 0.0) {
    SetDeviceResolution(job, settings.resolution);
  }
  db.BuildFamilyPopup();
  int family = FindIndex(db.GetFamilyNames(), familyText);
  if (family < 0) {
    family = 0;
    Log("Replaced unmatched screening family '%s' with default family '%s'", familyText.c_str(),
        NameAt(db.GetFamilyNames(), 0, "").c_str());
    replaced = 1;
  }
  settings.family = family;
  db.SetFamily(family);
  // The FM size starts at 0 and its text, read below, is kept aside. Whether it applies is known
  // only after the family and all hybrid flags have been looked at, near the end.
  db.SetFMSize(0);
  db.SetCQSNoise(settings.noise);
  db.SetDotCenteredRosettes(settings.rosettes);
  db.SetConcentricRing(settings.concentricRing);
  db.SetConcentricSpace(settings.concentricSpace);
  db.SetConcentricGrade(settings.concentricGrade);
  db.BuildShapePopup();
  const std::string fmSizeText = ReadText(file);
  // Files carry the older shape names, so the text is translated before the lookup; "Ellipse" is
  // searched for as "Elliptical".
  const std::string shapeText = CurrentShapeNameOf(ReadText(file));
  int shape = FindIndex(db.GetDotShapeNames(), shapeText);
  if (shape < 0) {
    shape = 0;
    Log("Replaced unmatched dotshape '%s' with default dotshape '%s'", shapeText.c_str(),
        NameAt(db.GetDotShapeNames(), 0, "").c_str());
    replaced = 1;
  }
  settings.dotShape = shape;
  db.SetDotShape(shape);
  familyUpdate(&db, job, family, shape);
  DotShapeUpdate(&db, job, shape);

  const std::string rulingText = ReadText(file);
  // For "Undefined" the index in the settings stays as it was, which is 0 when
  // ReadAdvancedScreening has just prepared an 8.1 block.
  if (rulingText != kUndefined) {
    int ruling = FindIndex(db.GetRulingNames(), rulingText);
    if (ruling < 0) {
      // atoi takes the whole part, so "133.5" is searched for as 133. A negative result from
      // findRuling becomes index 0.
      ruling = std::max(0, db.findRuling(std::atoi(rulingText.c_str())));
      Log("Replaced unmatched ruling %s with ruling %s", rulingText.c_str(),
          NameAt(db.GetRulingNames(), ruling, "").c_str());
      replaced = 1;
    }
    settings.ruling = ruling;
    db.SetRuling(ruling);
  }

  if (ReadCellGroup(
          db, job, file, settings, settings.plateCell->entries[kItemsDefaultSlot],
          "Replaced unmatched default platecell type '%s' with default platecell type "
          "'%s'",
          "Replaced unmatched default platecell size %s with default platecell size %s")) {
    replaced = 1;
  }

  const std::string hybridText = ReadText(file);
  if (hybridText != kUndefined) {
    db.BuildHybridPopup();
    int type = FindIndex(db.GetHybridNames(), hybridText);
    if (type < 0) {
      type = 0;
      Log("Replaced unmatched hybrid type '%s' with default hybrid type '%s'", hybridText.c_str(),
          NameAt(db.GetHybridNames(), 0, "").c_str());
      replaced = 1;
    }
    settings.hybrid->type = type;
  }
  // Also done when the text was "Undefined": the database then takes the type already in the
  // settings.
  db.SetHybridType(settings.hybrid->type);

  // Collects the hybrid flag of the default slot and of each mapped separation. One that is on is
  // enough to make the FM size matter below.
  bool hybridOn = settings.hybrid->entries[kItemsDefaultSlot].on != 0;
  for (int k = 0; k < count; ++k) {
    const int slot = separations ? separations[k] : -1;
    if (slot < 0 || slot >= 64) {
      // An unmapped separation still has three texts in the file; they are read and dropped so
      // that the next separation starts at its own angle.
      for (int i = 0; i < 3; ++i) ReadText(file);
      continue;
    }
    hybridOn = hybridOn || settings.hybrid->entries[static_cast<size_t>(slot)].on != 0;
    const std::string angleText = ReadText(file);
    if (angleText != kUndefined) {
      const std::string cut = CutAngle(angleText);
      const std::vector<std::string>& angles = db.GetAngleNames();
      int angle = -1;
      for (size_t i = 0; i < angles.size() && angle < 0; ++i) {
        // Both sides are cut, so a unit behind the number doesn't matter. The comparison is still
        // one of text: "45" and "45.0" are different and lead to the default angle.
        if (CutAngle(angles[i]) == cut) angle = static_cast<int>(i);
      }
      if (angle < 0) {
        angle = 0;
        Log("Replaced unmatched angle %s with default angle %s", angleText.c_str(),
            NameAt(angles, 0, "").c_str());
        replaced = 1;
      }
      settings.angles[slot] = angle;
    }
    if (ReadCellGroup(db, job, file, settings,
                      settings.plateCell->entries[static_cast<size_t>(slot)],
                      "Replaced unmatched platecell type '%s' with default platecell type '%s'",
                      "Replaced unmatched platecell size %s with platecell size %s")) {
      replaced = 1;
    }
  }

  // The hybrid update comes before the FM size lookup, so ScaleFor sees the scale list as it
  // stands after the hybrid type has been applied.
  hybridUpdate(&db, job, settings.hybrid->type);
  // The FM size text is looked up only for an FM screen or when some hybrid entry is on. Otherwise
  // the index is 0 and an unknown text isn't reported.
  if (db.FMDot() || hybridOn) {
    bool found = false;
    const int scale = ScaleFor(db, fmSizeText, found);
    if (!found) {
      Log("Replaced unmatched FM size %s with FM size %s", fmSizeText.c_str(),
          NameAt(db.GetScaleNames(), scale, "").c_str());
      replaced = 1;
    }
    settings.fmSize = scale;
  } else {
    settings.fmSize = 0;
  }
  db.SetFMSize(settings.fmSize);
  return replaced;
}

// ---- Older settings ----------------------------------------------------------------------

namespace {

// The names of the settings, taken in the older database.
struct OldNames {
  std::string family;
  std::string shape;
  std::string ruling = kUndefined;
  std::string defaultPattern;
  std::string defaultSize;
  std::string hybrid = kUndefined;
  std::string fmSize;
  std::vector<std::string> angles = std::vector<std::string>(64);
  std::vector<std::string> patterns = std::vector<std::string>(64);
  std::vector<std::string> sizes = std::vector<std::string>(64);
};

// Phase one: every index named in the older database; false (with the
// message logged) at the first invalid one.
bool TakeOldNames(UIScreensDB& db, jobstr* job, const ExtVordoScreening& s,
                  const signed char* separations, int count, OldNames& names) {
  // The settings are const here: this phase takes names and logs but changes no index. Each choice
  // is put into the database before the lists that follow are built and tested.
  db.BuildFamilyPopup();
  const std::vector<std::string>& families = db.GetFamilyNames();
  if (s.family < 0 || s.family >= db.getFamilyListCount()) {
    Log("Replaced invalid family (index: %d) with default family %s", s.family,
        NameAt(families, 0, "").c_str());
    return false;
  }
  names.family = families[static_cast<size_t>(s.family)];
  db.SetFamily(s.family);
  db.SetFMSize(0);
  db.SetCQSNoise(s.noise);
  db.SetDotCenteredRosettes(s.rosettes);
  familyUpdate(&db, job, s.family, s.dotShape);
  db.BuildShapePopup();
  if (s.dotShape < 0 || s.dotShape >= db.getShapeListCount()) {
    Log("Replaced invalid dotshape (index: %d) with default dotshape '%s'", s.dotShape,
        NameAt(db.GetDotShapeNames(), 0, "").c_str());
    return false;
  }
  names.shape = db.GetDotShapeNames()[static_cast<size_t>(s.dotShape)];
  db.SetDotShape(s.dotShape);
  db.BuildRulingPopup();
  db.BuildAnglePopup();
  // FM screens skip the ruling test, since their ruling index has no meaning; the name then stays
  // "Undefined".
  if (!db.FMDot()) {
    if (s.ruling < 0 || s.ruling >= static_cast<int>(db.GetRulingNames().size())) {
      Log("Replaced invalid ruling (index: %d) with default ruling %s", s.ruling,
          NameAt(db.GetRulingNames(), 0, "").c_str());
      return false;
    }
    names.ruling = db.GetRulingNames()[static_cast<size_t>(s.ruling)];
  }
  db.BuildPlateCellPatternPopup();
  const PlateCellEntry& cell = s.plateCell->entries[kItemsDefaultSlot];
  // A cell that is off isn't tested and leaves its names empty. The second phase tests the same
  // flag, so it doesn't look those empty names up.
  if (cell.on) {
    if (cell.pattern < 0 || cell.pattern >= static_cast<int>(db.GetCellNames().size())) {
      Log("Replaced invalid default platecell type (index: %d) with default platecell type '%s'",
          cell.pattern, NameAt(db.GetCellNames(), 0, "").c_str());
      return false;
    }
    names.defaultPattern = db.GetCellNames()[static_cast<size_t>(cell.pattern)];
    db.cellPattern[kItemsDefaultSlot] = cell.pattern;
    plateCellSizePopup(&db, job, kItemsDefaultSlot);
    if (cell.size < 0 || cell.size >= db.cellSizeCount[kItemsDefaultSlot]) {
      Log("Replaced invalid default platecell size (index: %d) with default platecell size %s",
          cell.size, NameAt(db.cellSizeNames[kItemsDefaultSlot], 0, "").c_str());
      return false;
    }
    names.defaultSize = db.cellSizeNames[kItemsDefaultSlot][static_cast<size_t>(cell.size)];
  }
  if (!db.FMDot()) {
    db.BuildHybridPopup();
    if (s.hybrid->type < 0 || s.hybrid->type >= static_cast<int>(db.GetHybridNames().size())) {
      Log("Replaced invalid hybrid type (index: %d) with default hybrid type '%s'", s.hybrid->type,
          NameAt(db.GetHybridNames(), 0, "").c_str());
      return false;
    }
    names.hybrid = db.GetHybridNames()[static_cast<size_t>(s.hybrid->type)];
    db.SetHybridType(s.hybrid->type);
    hybridUpdate(&db, job, s.hybrid->type);
  }
  if (s.fmSize < 0 || s.fmSize >= static_cast<int>(db.GetScaleNames().size())) {
    // An empty scale list together with index 0 is accepted and leaves the FM size name empty. Any
    // other index outside the list ends the phase.
    if (db.getScaleListCount() > 0 || s.fmSize != 0) {
      Log("Replaced invalid FM size (index: %d) with default FM size %s", s.fmSize,
          NameAt(db.GetScaleNames(), 0, "").c_str());
      return false;
    }
  } else {
    names.fmSize = db.GetScaleNames()[static_cast<size_t>(s.fmSize)];
  }
  db.SetFMSize(s.fmSize);
  for (int k = 0; k < count; ++k) {
    const int slot = separations ? separations[k] : -1;
    if (slot < 0 || slot >= 64) continue;
    const size_t i = static_cast<size_t>(slot);
    const std::string separation = GetSeparationName(job, slot);
    const std::vector<std::string>& angles = db.GetAngleNames();
    if (s.angles[slot] < 0 || s.angles[slot] >= static_cast<int>(angles.size())) {
      Log("Replaced invalid angle for separation %s (index: %d) with default angle %s",
          separation.c_str(), s.angles[slot], NameAt(angles, 0, "").c_str());
      return false;
    }
    // Stored in cut form, because the second phase compares it with cut angles of the current
    // database.
    names.angles[i] = CutAngle(angles[static_cast<size_t>(s.angles[slot])]);
    const PlateCellEntry& entry = s.plateCell->entries[i];
    if (!entry.on) continue;
    if (entry.pattern < 0 || entry.pattern >= static_cast<int>(db.GetCellNames().size())) {
      Log("Replaced invalid platecell type for separation %s (index: %d) with default platecell "
          "type '%s'",
          separation.c_str(), entry.pattern, NameAt(db.GetCellNames(), 0, "").c_str());
      return false;
    }
    names.patterns[i] = db.GetCellNames()[static_cast<size_t>(entry.pattern)];
    // The size index can be tested only against the sizes of this separation's pattern, so the
    // default slot takes that pattern and its size list is rebuilt for each separation.
    db.cellPattern[kItemsDefaultSlot] = entry.pattern;
    plateCellSizePopup(&db, job, kItemsDefaultSlot);
    if (entry.size < 0 || entry.size >= db.cellSizeCount[kItemsDefaultSlot]) {
      Log("Replaced invalid platecell size for separation %s (index: %d) with default platecell "
          "size %s",
          separation.c_str(), entry.size,
          NameAt(db.cellSizeNames[kItemsDefaultSlot], 0, "").c_str());
      return false;
    }
    names.sizes[i] = db.cellSizeNames[kItemsDefaultSlot][static_cast<size_t>(entry.size)];
  }
  return true;
}

// Phase two: the names looked up in the current database.
bool FindOldNames(UIScreensDB& db, jobstr* job, ExtVordoScreening& s,
                  const signed char* separations, int count, const OldNames& names) {
  // Unlike the first phase this one goes on after a miss, so all settings receive an index. The
  // result is false when at least one name had to be replaced.
  bool result = true;
  db.SetRulingNominal(s.rulingNominal != 0);
  db.SetRulingMetric(s.rulingMetric != 0);
  db.BuildFamilyPopup();
  int family = FindIndex(db.GetFamilyNames(), names.family);
  if (family < 0) {
    family = 0;
    Log("Replaced screening family '%s' with default family '%s'", names.family.c_str(),
        NameAt(db.GetFamilyNames(), 0, "").c_str());
    result = false;
  }
  s.family = family;
  db.SetFamily(family);
  db.SetFMSize(0);
  db.BuildShapePopup();
  int shape = FindIndex(db.GetDotShapeNames(), names.shape);
  // A shape that wasn't found is passed on as 0 here, while `shape` itself keeps -1 so that the
  // replacement can be logged further down.
  familyUpdate(&db, job, family, std::max(shape, 0));
  bool hybridOn = s.hybrid->entries[kItemsDefaultSlot].on != 0;
  for (int k = 0; k < count; ++k) {
    const int slot = separations ? separations[k] : -1;
    if (slot >= 0 && slot < 64)
      hybridOn = hybridOn || s.hybrid->entries[static_cast<size_t>(slot)].on;
  }
  // The same rule as in the item list: without an FM screen or an active hybrid entry, the index
  // is 0 and the older name isn't looked up.
  if (db.FMDot() || hybridOn) {
    bool found = false;
    const int scale = ScaleFor(db, names.fmSize, found);
    if (!found) {
      Log("Replaced FM size %s with FM size %s", names.fmSize.c_str(),
          NameAt(db.GetScaleNames(), scale, "").c_str());
      result = false;
    }
    s.fmSize = scale;
  } else {
    s.fmSize = 0;
  }
  db.SetFMSize(s.fmSize);
  if (shape < 0) {
    shape = 0;
    Log("Replaced dotshape '%s' with default dotshape '%s'", names.shape.c_str(),
        NameAt(db.GetDotShapeNames(), 0, "").c_str());
    result = false;
  }
  s.dotShape = shape;
  db.SetDotShape(shape);
  DotShapeUpdate(&db, job, shape);
  if (names.ruling != kUndefined) {
    int ruling = FindIndex(db.GetRulingNames(), names.ruling);
    if (ruling < 0) {
      // A ruling without an equal name goes by its number; a negative answer becomes index 0.
      ruling = std::max(0, db.findRuling(std::atof(names.ruling.c_str())));
      Log("Replaced ruling %s with ruling %s", names.ruling.c_str(),
          NameAt(db.GetRulingNames(), ruling, "").c_str());
      result = false;
    }
    s.ruling = ruling;
    db.SetRuling(ruling);
  }
  db.BuildPlateCellPatternPopup();
  // Shared by the default cell and the separations. It works through the default slot of the
  // database, like ReadCellGroup, and clears `result` when it replaces something; `isDefault` only
  // changes the wording of the log.
  auto findCell = [&](PlateCellEntry& entry, const std::string& pattern, const std::string& size,
                      const std::string& separation, bool isDefault) {
    int index = FindIndex(db.GetCellNames(), pattern);
    if (index < 0) {
      index = 0;
      if (isDefault) {
        Log("Replaced default platecell type '%s' with default platecell type '%s'",
            pattern.c_str(), NameAt(db.GetCellNames(), 0, "").c_str());
      } else {
        Log("Replaced platecell type for separation %s '%s' with default platecell type '%s'",
            separation.c_str(), pattern.c_str(), NameAt(db.GetCellNames(), 0, "").c_str());
      }
      result = false;
    }
    entry.pattern = index;
    db.cellPattern[kItemsDefaultSlot] = index;
    plateCellSizePopup(&db, job, kItemsDefaultSlot);
    int sizeIndex = FindIndex(db.cellSizeNames[kItemsDefaultSlot], size);
    if (sizeIndex < 0 || sizeIndex >= db.cellSizeCount[kItemsDefaultSlot]) {
      sizeIndex = NearestSize(db, size);
      // Copied into a string because NameAt may return the temporary "", which would be gone by
      // the time of the log call.
      const std::string chosen = NameAt(db.cellSizeNames[kItemsDefaultSlot], sizeIndex, "");
      if (isDefault) {
        Log("Replaced default platecell size %s with default platecell size %s", size.c_str(),
            chosen.c_str());
      } else {
        Log("Replaced platecell size for separation %s %s with platecell size %s",
            separation.c_str(), size.c_str(), chosen.c_str());
      }
      result = false;
    }
    entry.size = sizeIndex;
  };
  if (s.plateCell->entries[kItemsDefaultSlot].on) {
    findCell(s.plateCell->entries[kItemsDefaultSlot], names.defaultPattern, names.defaultSize, "",
             true);
  }
  if (names.hybrid != kUndefined) {
    db.BuildHybridPopup();
    int type = FindIndex(db.GetHybridNames(), names.hybrid);
    if (type < 0) {
      type = 0;
      Log("Replaced hybrid type '%s' with default hybrid type '%s'", names.hybrid.c_str(),
          NameAt(db.GetHybridNames(), 0, "").c_str());
      result = false;
    }
    s.hybrid->type = type;
  }
  db.BuildAnglePopup();
  const std::vector<std::string>& angles = db.GetAngleNames();
  for (int k = 0; k < count; ++k) {
    const int slot = separations ? separations[k] : -1;
    if (slot < 0 || slot >= 64) continue;
    const size_t i = static_cast<size_t>(slot);
    const std::string separation = GetSeparationName(job, slot);
    int angle = -1;
    for (size_t a = 0; a < angles.size() && angle < 0; ++a) {
      // An equal cut text comes first; the search by number starts only when none exists.
      if (CutAngle(angles[a]) == names.angles[i]) angle = static_cast<int>(a);
    }
    if (angle < 0) {
      // The angle whose whole degrees lie nearest.
      const double wanted = NumberOf(names.angles[i]);
      double best = 1000.0;
      angle = 0;
      for (size_t a = 0; a < angles.size(); ++a) {
        // Fractions are dropped on both sides. For "67.5" and the angles 45, 67 and 75 the
        // differences are 22, 0 and 8, so 67 is taken. On a tie the earlier angle stays.
        const double difference = std::fabs(std::trunc(NumberOf(angles[a])) - std::trunc(wanted));
        if (difference < best) {
          best = difference;
          angle = static_cast<int>(a);
        }
      }
      Log("Replaced angle for separation %s %s with angle %s", separation.c_str(),
          names.angles[i].c_str(), NameAt(angles, angle, "").c_str());
      result = false;
    }
    s.angles[slot] = angle;
    if (s.plateCell->entries[i].on) {
      // Done per separation after its angle, and only for a cell that is on, the same condition
      // under which the first phase took its names.
      findCell(s.plateCell->entries[i], names.patterns[i], names.sizes[i], separation, false);
    }
  }
  return result;
}

}  // namespace

bool RecalculateOldScreeningIndices(UIScreensDB& db, jobstr* job, ExtVordoScreening& settings,
                                    const signed char* separations, int count) {
  // The older indices have meaning only in the older database. They are turned into names there,
  // the current database is loaded again, and the names are looked up in it. False means that a
  // database failed to load, an index was invalid or a name had to be replaced.
  if (!settings.plateCell) settings.initialize();
  if (TNScreensDB::screensDBReinitialise("Screen8.db") != 0) {
    Log("Could not load 8.0 screening database");
    // The current database stays the one in use.
    if (ScreensDB::screensDBInitialise(true) != 0) Log("Could not reload 8.1 screening database");
    return false;
  }
  // The older lists are read with both ruling options off. FindOldNames sets them from the
  // settings before it searches the current lists.
  db.SetRulingNominal(false);
  db.SetRulingMetric(false);
  const ScreeningDialogSuspension suspension(job, true, true);
  OldNames names;
  // The result is kept and tested after the reload below. Returning at once would leave the older
  // database loaded.
  const bool phaseOne = TakeOldNames(db, job, settings, separations, count, names);
  // Both ways out of the older database load the current one again; a
  // failed reload leaves the database absent.
  if (ScreensDB::screensDBInitialise(true) != 0) {
    Log("Could not reload 8.1 screening database");
    return false;
  }
  // After an invalid index there is no full set of names to search for, so the settings keep the
  // values read from the file.
  if (!phaseOne) return false;
  return FindOldNames(db, job, settings, separations, count, names);
}

// ---- The screening parameter block ----------------------------------------------------------

namespace {

// The position is the index held in the settings, so the order must not change. The reader falls
// back to 3, "RIPDefault".
const char* const kEndAdjustTexts[] = {"Minimum Dot", "Maximum Dot", "Minimum & Maximum",
                                       "RIPDefault"};
// Index 1, "Film", is the default both for this table's reader and for the hybrid "required on"
// value in the item list.
const char* const kMeasuredOnTexts[] = {"Digital File", "Film", "Plate"};
const char kUnknown[] = "Unknown";

// This overload takes the length from the array type. The one below is for tables passed as a
// pointer with a separate count, and lets the caller choose the text for an index outside the
// table.
template <size_t N>
const char* TableText(const char* const (&table)[N], int index) {
  return index >= 0 && index < static_cast<int>(N) ? table[index] : kUnknown;
}

const char* TableText(const char* const* table, int count, int index, const char* outside) {
  return index >= 0 && index < count ? table[index] : outside;
}

// Exact comparison, with -1 for an unknown text. Callers test for -1 and put a default in its
// place before the index is used.
template <size_t N>
int TableIndex(const char* const (&table)[N], const std::string& text) {
  for (size_t i = 0; i < N; ++i) {
    if (text == table[i]) return static_cast<int>(i);
  }
  return -1;
}

int TableIndex(const char* const* table, int count, const std::string& text) {
  for (int i = 0; i < count; ++i) {
    if (text == table[i]) return i;
  }
  return -1;
}

// Pattern and size aren't written here, because this layout stores them by name in the item list.
// The maximum size isn't either; it follows after the hybrid entries.
void WritePlateCellEntry(QorSys::fil* file, const PlateCellEntry& e) {
  QorSys::FilWrite32(file, e.on);
  filwridou(file, e.startAt);
  filwridou(file, e.maxAt);
  filwridou(file, e.fullAt);
  filwridou(file, e.maxCell);
}

// Only the older layout has the two indices, between the flag and the four numbers. Without them
// pattern and size start at 0 until the item list sets them.
void ReadPlateCellEntry(QorSys::fil* file, PlateCellEntry& e, bool withIndices) {
  e.on = static_cast<int32_t>(QorSys::FilRead32(file));
  if (withIndices) {
    e.pattern = static_cast<int32_t>(QorSys::FilRead32(file));
    e.size = static_cast<int32_t>(QorSys::FilRead32(file));
  } else {
    e.pattern = 0;
    e.size = 0;
  }
  e.startAt = filreadou(file);
  e.maxAt = filreadou(file);
  e.fullAt = filreadou(file);
  e.maxCell = filreadou(file);
}

// One flag and six numbers, in the order in which ReadHybridEntry takes them; both must change
// together.
void WriteHybridEntry(QorSys::fil* file, const HybridEntry& e) {
  QorSys::FilWrite32(file, e.on);
  for (double v : {e.strevinPoint, e.fmMinDot, e.amStart, e.fmEnd, e.amMinDot, e.fmStepDown}) {
    filwridou(file, v);
  }
}

void ReadHybridEntry(QorSys::fil* file, HybridEntry& e) {
  e.on = static_cast<int32_t>(QorSys::FilRead32(file));
  e.strevinPoint = filreadou(file);
  e.fmMinDot = filreadou(file);
  e.amStart = filreadou(file);
  e.fmEnd = filreadou(file);
  e.amMinDot = filreadou(file);
  e.fmStepDown = filreadou(file);
}

// Apart from the flag, the values go out as texts, so a stored entry doesn't depend on index
// positions in the tables. An index outside its table becomes "Unknown".
void WriteRangeEntry(QorSys::fil* file, const DravelEntry& e) {
  QorSys::FilWrite32(file, e.on);
  WriteText(file, TableText(gLowPercentStrings, e.minDotValue));
  WriteText(file, TableText(gLowSysValues, e.minDotAt));
  WriteText(file, e.actionBelowMin == 0 ? "Drop" : e.actionBelowMin == 1 ? "Hold" : kUnknown);
  WriteText(file, TableText(gHighPercentStrings, e.maxDotValue));
  WriteText(file, TableText(gHighSysValues, e.maxDotAt));
  WriteText(file, e.actionAboveMax == 0 ? "Solid" : e.actionAboveMax == 1 ? "Hold" : kUnknown);
}

// One value text of a range entry: its index, else the nearest one, logged.
int32_t ReadRangeValue(QorSys::fil* file, const char* const* table, int count, const char* line,
                       const std::string& separation, bool& replaced) {
  // `line` must take three strings in this order: text, separation, replacement. A text that isn't
  // a number counts as 0 in the search, so the entry nearest to 0 is taken. `replaced` is only
  // ever set here, so one flag can serve several calls.
  const std::string text = ReadText(file);
  const int index = TableIndex(table, count, text);
  if (index >= 0) return index;
  const int nearest = NearestIndex([&](int i) { return std::string(table[i]); }, count, text);
  Log(line, text.c_str(), separation.c_str(), table[nearest]);
  replaced = true;
  return nearest;
}

bool ReadRangeEntry(QorSys::fil* file, DravelEntry& e, const std::string& separation) {
  // Reads the flag and six texts in the order of WriteRangeEntry and goes on after an unknown one.
  // The counts passed below are bounds for the tables and must not exceed their lengths.
  bool replaced = false;
  e.on = static_cast<int32_t>(QorSys::FilRead32(file));
  e.minDotValue = ReadRangeValue(
      file, gLowPercentStrings, 48,
      "Replaced unknown LomekLimit value (%s) for separation %s with default parameter (%s)",
      separation, replaced);
  e.minDotAt = ReadRangeValue(
      file, gLowSysValues, 11,
      "Replaced unknown LomekSysval value (%s) for separation %s with default parameter (%s)",
      separation, replaced);
  const std::string below = ReadText(file);
  if (below == "Drop" || below == "Hold") {
    e.actionBelowMin = below == "Hold" ? 1 : 0;
  } else {
    // The two fallbacks differ: an unknown action below the minimum becomes "Drop", index 0, while
    // one above the maximum becomes "Hold", index 1.
    e.actionBelowMin = 0;
    Log("Replaced unknown Lomek Action parameter (%s) for separation %s with default parameter "
        "(Drop)",
        below.c_str(), separation.c_str());
    replaced = true;
  }
  e.maxDotValue = ReadRangeValue(
      file, gHighPercentStrings, 61,
      "Replaced Invalid mHimekLimit value (%s) for separation %s with default parameter %s",
      separation, replaced);
  e.maxDotAt = ReadRangeValue(
      file, gHighSysValues, 21,
      "Replaced Invalid mHimekSysval value (%s) for separation %s with default parameter %s",
      separation, replaced);
  const std::string above = ReadText(file);
  if (above == "Solid" || above == "Hold") {
    e.actionAboveMax = above == "Hold" ? 1 : 0;
  } else {
    e.actionAboveMax = 1;
    Log("Replaced unknown Himek Action parameter (%s) for separation %s with default parameter "
        "(Hold)",
        above.c_str(), separation.c_str());
    replaced = true;
  }
  return replaced;
}

void WriteCutback(QorSys::fil* file, const ExtVordoScreening& s, int slot) {
  // The -1 tells ReadCutback that a name follows instead of an index. A separation without a slot
  // is written with the first name and no number.
  QorSys::FilWrite32(file, -1);
  const int index = slot >= 0 ? s.cutbacks[slot] : 0;
  std::string name = index >= 0 && index < static_cast<int>(gCutbackNames.size())
                         ? gCutbackNames[static_cast<size_t>(index)]
                         : std::string();
  // For example, the name "Corrand_A" with parameter 5 is stored as "Corrand_A5", which the reader
  // splits again after the character behind the prefix.
  if (slot >= 0 && name.rfind(kCorrand, 0) == 0) name += std::to_string(s.cutbackParameters[slot]);
  WriteText(file, name);
}

// A cutback of the file: an index, or -1 and a name (a "Corrand_" name is
// split after the prefix and one more character: the rest is its number).
void ReadCutback(QorSys::fil* file, int32_t& index, int32_t& parameter) {
  const int32_t stored = static_cast<int32_t>(QorSys::FilRead32(file));
  if (stored != -1) {
    // An index stored directly is used only while it lies inside the current list, otherwise it
    // becomes 0. The parameter isn't touched on this path.
    index = stored >= 0 && stored < static_cast<int32_t>(gCutbackNames.size()) ? stored : 0;
    return;
  }
  std::string name = ReadText(file);
  const size_t prefix = sizeof kCorrand - 1;
  // The prefix has 8 characters, so the number starts at position 9: "Corrand_A12" gives the name
  // "Corrand_A" and the parameter 12. "Corrand_A" alone has no number and leaves the parameter as
  // it was.
  if (name.rfind(kCorrand, 0) == 0 && name.size() > prefix + 1) {
    parameter = std::atoi(name.c_str() + prefix + 1);
    name.resize(prefix + 1);
  }
  const auto found = std::find(gCutbackNames.begin(), gCutbackNames.end(), name);
  if (found != gCutbackNames.end()) {
    index = static_cast<int32_t>(found - gCutbackNames.begin());
  } else if (gCutbackNames.size() < kMaxJobFileCutbackNames) {
    // Unknown names are added at the end of the shared list, so indices already handed out stay
    // valid. Once the list is full, an unknown name gets index 0 instead.
    gCutbackNames.push_back(name);
    index = static_cast<int32_t>(gCutbackNames.size()) - 1;
  } else {
    index = 0;
  }
}

// The flag belongs to one call of ReadAdvancedScreening, so a screen with several mismatches shows
// a single message; the details are in the log.
void ShowMismatch(bool& shown) {
  if (shown) return;
  shown = true;
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("SCREEN MISMATCH"),
                          haltOnScreeningError ? 4 : 2, 1);
}

// `end` is a position in the file, not a length. The later groups of a block are optional, and the
// reader tests this before each of them.
bool Exhausted(const QorSys::fil* file, long end) { return QorSys::filpos(file) >= end; }

// The current device of an older screen's device number, an index into the
// older device list (read once per process). A number outside that list, or
// an older device the current list does not name, is a mismatch and selects
// no device.
int32_t MapOlderDevice(jobstr* job, int32_t olderDevice, double resolution, bool& shown) {
  // The static initializer runs on the first call only. Later calls reuse the list even if the
  // device contexts have changed since.
  static const std::vector<DeviceInfo> older = [] {
    std::vector<DeviceInfo> list;
    LoadLegacyDeviceContexts(list);
    return list;
  }();
  if (olderDevice >= 0 && static_cast<size_t>(olderDevice) < older.size()) {
    const std::string& name = older[static_cast<size_t>(olderDevice)].name;
    if (ScreeningText::DeviceListNames(name)) return UpdateDevice(job, name, resolution, false);
  }
  ShowMismatch(shown);
  return UpdateDevice(job, "...", resolution, false);
}

// The per-separation values of the file: one per file separation, each into
// its mapped slot or, for an unmapped one, into a scratch value.
template <class Read>
void ForEachFileSeparation(Read read) {
  // The count is held to 0 to 64 and the order is that of the file. The callback gets -1 for a
  // slot outside 0 to 63 and must still read the values stored for it, or all later reads would be
  // shifted. For the map 2, 70, 0 it sees 2, -1, 0.
  const int count = std::clamp(sepmapnum, 0, 64);
  for (int j = 0; j < count; ++j) {
    const int slot = sepmap[j];
    read(slot >= 0 && slot < 64 ? slot : -1);
  }
}

// The same order and the same -1 rule as ForEachFileSeparation, as a list for the functions that
// take an array. Values from -1 to 63 fit a signed char.
std::vector<signed char> FileSeparations() {
  std::vector<signed char> slots;
  const int count = std::clamp(sepmapnum, 0, 64);
  for (int j = 0; j < count; ++j) {
    slots.push_back(static_cast<signed char>(sepmap[j] >= 0 && sepmap[j] < 64 ? sepmap[j] : -1));
  }
  return slots;
}

// Falls back to the layout number when the job, its system information or the version string is
// missing.
std::string VersionText(const jobstr* job, const char* layout) {
  if (job && job->systemInfo) {
    std::string version;
    job->systemInfo->GetVersionString(version);
    if (!version.empty()) return version;
  }
  return layout;
}

}  // namespace

void WriteAdvancedScreening(jobstr* job, const scrtyp& screen, QorSys::fil* file) {
  // The plate-cell, hybrid and range blocks are used without a test, so the settings must be
  // initialized. The order of the writes is the 8.1 layout, and ReadAdvancedScreening has to
  // follow it step by step.
  const ExtVordoScreening& s = screen.extended;
  WritePlatformText(file, screen.name);
  // Remembers the place of the block length, which the reader takes as one 32-bit value after the
  // name. filwrilen completes it once the rest has been written.
  const long length = QorSys::filwripos(file);
  filwridou(file, s.resolution);
  QorSys::FilWrite32(file, s.noise);
  QorSys::FilWrite32(file, s.rosettes);
  QorSys::FilWrite32(file, s.rulingMetric);
  QorSys::FilWrite32(file, s.rulingNominal);
  // One slot list serves all per-separation groups, so they have the same number and order of
  // entries. A negative slot still gets an entry, filled from a default object.
  const std::vector<int> slots = ScreeningText::OutputSlots(job);
  for (int slot : slots) WriteCutback(file, s, slot);
  const PlateCellParameters& cells = *s.plateCell;
  for (int32_t flag : {cells.enabled, cells.uniformPatterns, cells.preserveLand, cells.cellCentred,
                       cells.cellCentredAuto}) {
    QorSys::FilWrite32(file, flag);
  }
  const PlateCellEntry none;
  auto cellOf = [&](int slot) -> const PlateCellEntry& {
    return slot >= 0 ? cells.entries[static_cast<size_t>(slot)] : none;
  };
  WritePlateCellEntry(file, cells.entries[kItemsDefaultSlot]);
  for (int slot : slots) WritePlateCellEntry(file, cellOf(slot));
  QorSys::FilWrite32(file, s.hybrid->measuredOn);
  const HybridEntry noHybrid;
  WriteHybridEntry(file, s.hybrid->entries[kItemsDefaultSlot]);
  for (int slot : slots) {
    WriteHybridEntry(file, slot >= 0 ? s.hybrid->entries[static_cast<size_t>(slot)] : noHybrid);
  }
  // The maximum sizes follow the hybrid entries and not the cells, because the reader treats them
  // as a group that a shorter block may lack.
  filwridou(file, cells.entries[kItemsDefaultSlot].maxSize);
  for (int slot : slots) filwridou(file, cellOf(slot).maxSize);
  // The device is stored by name, since its number is only an index into the device list in use. A
  // number outside the list is written as "Invalid".
  WriteText(file,
            s.deviceNumber >= 0 && static_cast<size_t>(s.deviceNumber) < gDeviceInfoList.size()
                ? ScreeningText::DeviceNameForFile(
                      gDeviceInfoList[static_cast<size_t>(s.deviceNumber)].name)
                : std::string(kInvalid));
  {
    UIScreensDB db;
    // The result isn't needed: an invalid index is already marked as "Invalid" in the file, and
    // the item reader deals with it.
    WriteExtVDScreeningItems(db, job, file, s, slots.data(), static_cast<int>(slots.size()));
  }
  WriteText(file, TableText(kEndAdjustTexts, s.dravel->endAdjust));
  WriteText(file, TableText(kMeasuredOnTexts, s.dravel->measuredOn));
  const DravelEntry noRange;
  WriteRangeEntry(file, s.dravel->entries[kItemsDefaultSlot]);
  for (int slot : slots) {
    WriteRangeEntry(file, slot >= 0 ? s.dravel->entries[static_cast<size_t>(slot)] : noRange);
  }
  WriteText(file,
            TableText(concentricRingStrings, concentricRingCount, s.concentricRing, kInvalid));
  WriteText(file,
            TableText(concentricSpaceStrings, concentricSpaceCount, s.concentricSpace, kInvalid));
  WriteText(file,
            TableText(concentricGradeStrings, concentricGradeCount, s.concentricGrade, kInvalid));
  // The name is written a second time, now with WriteText instead of WritePlatformText. When the
  // reader reaches this copy and it isn't empty, it replaces the first one.
  WriteText(file, screen.name);
  QorSys::filwrilen(file, length);
}

void ReadAdvancedScreening(jobstr* job, QorSys::fil* file, scrtyp& screen, long end, bool older) {
  ExtVordoScreening& s = screen.extended;
  // Dropping and creating the blocks again keeps values of an earlier screen out of this one,
  // which matters because several groups below may be absent.
  s.deallocate();
  s.initialize();
  for (int c = 0; c < 4; ++c) {
    const int slot = sepgetcmyk(job, c);
    // The four process colors start with angle indices 0 to 3, at their own slot or, if it lies
    // outside 0 to 63, at the index of the color. Mapped separations get their values from the
    // file later.
    s.angles[slot >= 0 && slot < 64 ? slot : c] = c;
  }
  screen.name = ReadPlatformText(file);
  QorSys::FilRead32(file);  // the length: the caller bounds the block
  screen.kind = kScreenExtendedVordo;
  // Passed to each step that can find a mismatch, so that the message appears at most once for the
  // whole block.
  bool shown = false;
  int32_t scratch = 0;
  int32_t scratchParameter = 0;
  PlateCellEntry scratchCell;
  HybridEntry scratchHybrid;
  DravelEntry scratchRange;
  // Unmapped separations share one scratch entry. Their values are read to move the file position
  // and then overwritten by the next.
  auto cellOf = [&](int slot) -> PlateCellEntry& {
    return slot >= 0 ? s.plateCell->entries[static_cast<size_t>(slot)] : scratchCell;
  };

  if (older) {
    const int32_t olderDevice = static_cast<int32_t>(QorSys::FilRead32(file));
    QorSys::FilRead32(file);
    s.resolution = filreadou(file);
    // The array gives the order of the eight values in the older block, so its entries must not be
    // rearranged.
    int32_t* indices[] = {&s.family,   &s.noise,  &s.fmSize,       &s.dotShape,
                          &s.rosettes, &s.ruling, &s.rulingMetric, &s.rulingNominal};
    for (int32_t* value : indices) *value = static_cast<int32_t>(QorSys::FilRead32(file));
    // Mapped only now because the device update also needs the resolution, which stands after the
    // device number in the file.
    s.deviceNumber = MapOlderDevice(job, olderDevice, s.resolution, shown);
    ForEachFileSeparation([&](int slot) {
      const int32_t angle = static_cast<int32_t>(QorSys::FilRead32(file));
      if (slot >= 0) s.angles[slot] = angle;
    });
  } else {
    // In this layout the device and the list indices arrive later, by name. Until then they are 0,
    // so a block that ends early leaves no undefined index.
    s.deviceNumber = 0;
    s.resolution = filreadou(file);
    s.family = s.fmSize = s.dotShape = s.ruling = 0;
    s.noise = static_cast<int32_t>(QorSys::FilRead32(file));
    s.rosettes = static_cast<int32_t>(QorSys::FilRead32(file));
    s.rulingMetric = static_cast<int32_t>(QorSys::FilRead32(file));
    s.rulingNominal = static_cast<int32_t>(QorSys::FilRead32(file));
    ForEachFileSeparation([&](int slot) {
      if (slot >= 0) s.angles[slot] = 0;
    });
  }
  // NaN or infinity from the file becomes 0, and the device updates below get a finite number. The
  // item reader doesn't pass a 0 on to the job's device resolution.
  if (!std::isfinite(s.resolution)) s.resolution = 0.0;
  ForEachFileSeparation([&](int slot) {
    ReadCutback(file, slot >= 0 ? s.cutbacks[slot] : scratch,
                slot >= 0 ? s.cutbackParameters[slot] : scratchParameter);
  });
  PlateCellParameters& cells = *s.plateCell;
  for (int32_t* flag : {&cells.enabled, &cells.uniformPatterns, &cells.preserveLand,
                        &cells.cellCentred, &cells.cellCentredAuto}) {
    *flag = static_cast<int32_t>(QorSys::FilRead32(file));
  }
  ReadPlateCellEntry(file, cells.entries[kItemsDefaultSlot], older);
  ForEachFileSeparation([&](int slot) { ReadPlateCellEntry(file, cellOf(slot), older); });
  // With plate cells disabled, the four options and the flag of the default cell are cleared. The
  // entries of the separations keep what was read.
  if (cells.enabled == 0) {
    cells.uniformPatterns = cells.preserveLand = cells.cellCentred = cells.cellCentredAuto = 0;
    cells.entries[kItemsDefaultSlot].on = 0;
  }
  // Only the older layout stores the type as an index here; in the newer one it comes by name from
  // the item list.
  s.hybrid->type = older ? static_cast<int32_t>(QorSys::FilRead32(file)) : 0;
  s.hybrid->measuredOn = static_cast<int32_t>(QorSys::FilRead32(file));
  ReadHybridEntry(file, s.hybrid->entries[kItemsDefaultSlot]);
  ForEachFileSeparation([&](int slot) {
    ReadHybridEntry(file, slot >= 0 ? s.hybrid->entries[static_cast<size_t>(slot)] : scratchHybrid);
  });
  if (!Exhausted(file, end)) {
    cells.entries[kItemsDefaultSlot].maxSize = filreadou(file);
    ForEachFileSeparation([&](int slot) { cellOf(slot).maxSize = filreadou(file); });
  }
  // Set before the lookups below, which may log replacements for this screen.
  ScreenLogSetScreenName(screen.name, VersionText(job, older ? "8.0" : "8.1"));
  const std::vector<signed char> separations = FileSeparations();
  const int count = static_cast<int>(separations.size());
  // Three cases: an older block that ends here has bare indices, which are translated through the
  // older database; a newer one that ends here lacks its item list, which is a mismatch; in all
  // others a device name and the item list follow.
  if (older && Exhausted(file, end)) {
    UIScreensDB db;
    if (!RecalculateOldScreeningIndices(db, job, s, separations.data(), count)) ShowMismatch(shown);
  } else if (Exhausted(file, end)) {
    ShowMismatch(shown);
  } else {
    const std::string device = ScreeningText::DeviceNameFromFile(ReadText(file));
    // The device is chosen by name before the item list is read, with the resolution already taken
    // from the block.
    s.deviceNumber = UpdateDevice(job, device, s.resolution, false);
    UIScreensDB db;
    if (ReadExtVDScreeningItems(db, job, file, s, separations.data(), count)) ShowMismatch(shown);
  }
  if (!older && !Exhausted(file, end)) {
    bool replaced = false;
    const std::string endAdjust = ReadText(file);
    s.dravel->endAdjust = TableIndex(kEndAdjustTexts, endAdjust);
    if (s.dravel->endAdjust < 0) {
      // Index 3 is "RIPDefault", the text named in the log line. The -1 from TableIndex must not
      // stay in the settings.
      s.dravel->endAdjust = 3;
      Log("Replaced unknown Dravel End Adjust parameter (%s) with default parameter (RIPDefault)",
          endAdjust.c_str());
      replaced = true;
    }
    const std::string measuredOn = ReadText(file);
    s.dravel->measuredOn = TableIndex(kMeasuredOnTexts, measuredOn);
    if (s.dravel->measuredOn < 0) {
      s.dravel->measuredOn = 1;
      Log("Replaced unknown Dravel Required On parameter (%s) with default parameter (Film)",
          measuredOn.c_str());
      replaced = true;
    }
    // The read stands left of ||, so it runs even when something was replaced before. The other
    // way round, the entry would stay unread and the file position would be wrong.
    replaced = ReadRangeEntry(file, s.dravel->entries[kItemsDefaultSlot], "Default") || replaced;
    ForEachFileSeparation([&](int slot) {
      DravelEntry& entry = slot >= 0 ? s.dravel->entries[static_cast<size_t>(slot)] : scratchRange;
      replaced =
          ReadRangeEntry(file, entry, slot >= 0 ? GetSeparationName(job, slot) : "") || replaced;
    });
    if (replaced) ShowMismatch(shown);
  }
  if (!older && !Exhausted(file, end)) {
    bool replaced = false;
    // Pairs each table with the setting it fills, so that one loop reads the three texts in the
    // order in which they were written.
    struct Concentric {
      const char* const* table;
      int count;
      int32_t* index;
    };
    for (const Concentric& c :
         {Concentric{concentricRingStrings, concentricRingCount, &s.concentricRing},
          Concentric{concentricSpaceStrings, concentricSpaceCount, &s.concentricSpace},
          Concentric{concentricGradeStrings, concentricGradeCount, &s.concentricGrade}}) {
      const std::string text = ReadText(file);
      *c.index = TableIndex(c.table, c.count, text);
      // An unknown text, including the "Invalid" written for a bad index when the table lacks it,
      // selects the first entry of its table.
      if (*c.index < 0) {
        *c.index = 0;
        Log("Replaced unknown Concentric Ring value (%s) with default value (%s)", text.c_str(),
            c.table[0]);
        replaced = true;
      }
    }
    if (replaced) ShowMismatch(shown);
  }
  if (!Exhausted(file, end)) {
    const std::string name = ReadText(file);
    // An empty text here doesn't erase the name read at the start of the block.
    if (!name.empty()) screen.name = name;
  }
}
