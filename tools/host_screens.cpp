/*
 * Prints a job's screens and screening parameters, gives a whole job one new extended screen, and
 * collects what the screening code logs. The two print functions turn kernel tables into text and
 * share the small helpers for numbers, slots and dictionaries. The setter works on two sides at
 * once: a screening database object holding the current choices, and the new record in the job's
 * screen table. Each choice narrows the lists that later ones are looked up in, so family, shape,
 * resolution, ruling, angles, hybrid and plate cell must keep that order. Objects are given the
 * screen only after the last lookup has succeeded.
 */
#include "tools/host_screens.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/devices.h>
#include <kernel/paint/paint_screen_edit.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/extended_screening.h>
#include <kernel/screening/screen_dictionary.h>
#include <kernel/screening/screen_visitors.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <screeningdb/screens_db.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace TivaneHost {

namespace {

const char* KindName(int kind) {
  switch (kind) {
    case kScreenPostScript:
      return "PostScript";
    case kScreenVordo:
      return "Vordo";
    case kScreenExtendedVordo:
      return "extended";
    case kScreenQX:
      return "QX";
    default:
      return "unknown";
  }
}

// At most three decimals, without trailing zeros: 45 is formatted as "45.000", cut to "45." and
// then to "45", while 7.125 stays whole. The fixed decimals guarantee a point, which keeps the
// zeros of 2400 from being stripped.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The separation slots of the job in display order.
std::vector<int> DisplaySlots(const jobstr* job) {
  std::vector<int> slots;
  for (int position = 0; position < 64; ++position) {
    // A position without a separation gives a negative slot and is skipped, so the result can be
    // shorter than 64 but holds no invalid slot.
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0) slots.push_back(slot);
  }
  return slots;
}

// The plate cell and hybrid parts appear only when their type is set. An incomplete lookup still
// prints the values it got, marked at the end of the line.
void PrintDictionary(const std::string& separation, const ScreeningDictionary& d, bool complete,
                     std::ostream& out) {
  out << "    " << separation << ": angle " << Number(d.angle) << ", ruling " << d.ruling
      << ", cutback \"" << d.cutback << "\"";
  if (!d.plateCellType.empty()) {
    out << ", plate cell " << d.plateCellType << " " << Number(d.plateCellSize);
  }
  if (!d.hybridType.empty()) out << ", hybrid " << d.hybridType << " on " << d.hybridMeasuredOn;
  out << ", range " << d.endAdjust << " on " << d.measuredOn;
  if (!complete) out << " (incomplete)";
  out << "\n";
}

// Exact, case-sensitive match; the first of equal names wins and -1 means absent. Callers hand the
// position back to the database as its index, so the list must be searched in the database's own
// order.
int FindName(const std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

}  // namespace

// A null job, or one without a screen table, prints "0 screens".
void PrintScreens(jobstr* job, std::ostream& out) {
  const ScreenTable* table = job ? job->screens : nullptr;
  const size_t count = table ? table->screens.size() : 0;
  out << count << " screens\n";
  for (size_t n = 0; n < count; ++n) {
    const scrtyp& s = *table->screens[n];
    out << "screen " << n << " \"" << s.name << "\": " << KindName(s.kind) << ", resolution "
        << Number(s.GetResolution()) << "\n";
    if (s.kind != kScreenExtendedVordo) continue;
    UIScreensDB db;
    ScreeningDictionary first;
    // The -2 stands where a separation slot goes; the values printed from this lookup are given
    // once for the screen, and the loop below asks again for each slot.
    const bool valid = GetScreenDictionaryValues(db, job, -2, s.extended, first);
    out << "  family " << first.family << ", dot shape " << first.dotShape << ", ruling "
        << first.ruling << ", FM size " << first.fmSize << ", noise " << first.noise
        << ", rosettes " << first.rosettes << (valid ? "" : " (incomplete)") << "\n";
    for (int slot : DisplaySlots(job)) {
      ScreeningDictionary d;
      const bool complete = GetScreenDictionaryValues(db, job, slot, s.extended, d);
      PrintDictionary(GetSeparationName(job, slot), d, complete, out);
    }
  }
}

void PrintScreeningParameters(jobstr* job, std::ostream& out) {
  if (!job) return;
  // Runs before anything is read, so both the used screenings and the parameter list below show
  // the updated state.
  updateScreeningsParameters(job, -1, true, false, true);
  TivaneLib::GetUsedScreeningsVisitor visitor(job);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(job));
  for (const auto& [slot, used] : visitor.GetUsedScreenings()) {
    const auto& [angle, ruling, mnemonic, screen] = used;
    char line[128];
    std::snprintf(line, sizeof line, ": screen %d, angle %.1f, ruling %s, ",
                  static_cast<int>(screen), angle, Number(ruling).c_str());
    out << "used " << GetSeparationName(job, slot) << line << mnemonic << "\n";
  }
  // The root, every group with its angles, and the link mirror of group 1.
  std::vector<int> ids{kScreeningRootParameter};
  for (const int base : {0x06010000, 0x06020000, 0x06030000, 0x06040000, 0x06050000, 0x06060000,
                         0x06070000, 0x06080000, 0x06090000, 0x060A0000, 0x060B0000, 0x060C0000,
                         0x060D0000, 0x060E0000, 0x060F0000, 0x010A0000}) {
    // Each base yields 72 candidates: eight in steps of 0x0100, then 64 consecutive ones. For
    // 0x06010000 these are 0x06010000 to 0x06010700, then 0x06010701 to 0x06010740. Most need not
    // exist; the loop below drops those the job lacks.
    for (int offset = 0; offset <= 0x0700; offset += 0x0100) ids.push_back(base + offset);
    for (int position = 0; position < 64; ++position) ids.push_back(base + 0x0701 + position);
  }
  for (const int id : ids) {
    if (!parexists(job, id)) continue;
    const partyp* node = parpoi(job, id);
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(id));
    out << "parameter " << number << " " << (node->name.empty() ? node->GetKey() : node->name)
        << " = " << GetParameterStringValue(job, id) << "\n";
  }
}

// Returns 0 once the screen is set and 1 on a refusal, with the reason in `out` except when there
// is no job or screen table.
int SetExtendedScreen(jobstr* job, const ScreenSetOptions& options, std::ostream& out) {
  ScreenTable* table = job ? job->screens : nullptr;
  if (!table) return 1;
  if (!screeningIsAvailable()) {
    out << "the screening database is not available: " << ScreensDB::LastLoadError() << "\n";
    return 1;
  }
  // The values are looked up first: a value the database lacks leaves the
  // job as it was.
  UIScreensDB db;
  db.BuildFamilyPopup();
  // No family asked for means the first one, index 0; an unknown name gives -1 and stops before a
  // record is added.
  const int family = options.family.empty() ? 0 : FindName(db.GetFamilyNames(), options.family);
  if (family < 0) {
    out << "family \"" << options.family << "\" is not in the screening database\n";
    return 1;
  }
  scrtyp record;
  record.kind = kScreenExtendedVordo;
  record.extended.resolution = options.resolution > 0.0 ? options.resolution : 2400.0;
  record.extended.family = family;
  // Gives the four process colours the angle indices 0 to 3, each at its separation's slot. If
  // colour 2 sits in slot 5, angles[5] becomes 2; without a usable slot, angles[2] does. These are
  // positions in an angle list, not degrees.
  for (int c = 0; c < 4; ++c) {
    const int slot = sepgetcmyk(job, c);
    record.extended.angles[slot >= 0 && slot < 64 ? slot : c] = c;
  }
  std::vector<float> none(64, kNoScreenAngle);
  const uint32_t previous = table->currentScreen;
  const uint16_t screen = scrnew(job, "Extended", record, none.data(), false);
  scrtyp* s = scrpoi(job, screen);
  if (!s) {
    out << "no screen could be added\n";
    return 1;
  }
  table->currentScreen = screen;
  ExtVordoScreening& settings = s->extended;
  loadScreen(db, job, settings, false, false);
  // Takes the new record out again and restores the current screen. The record is removed only
  // while it is the last one, so other screens keep their numbers. `s` and `settings` must not be
  // used afterwards, hence every caller returns at once.
  auto fail = [&](const std::string& what, const std::string& value) {
    out << what << " \"" << value << "\" is not in the screening database\n";
    table->currentScreen = previous;
    if (screen + 1u == table->screens.size()) table->screens.pop_back();
    return 1;
  };
  familyPopup(&db, job, family, 0);
  settings.family = family;
  if (!options.shape.empty()) {
    const int shape = FindName(db.GetDotShapeNames(), options.shape);
    if (shape < 0) return fail("dot shape", options.shape);
    DotShapePopup(&db, job, shape);
  }
  if (options.resolution > 0.0) {
    // The job's device snaps the resolution to what it offers.
    UpdateDevice(job, GetDeviceName(job), options.resolution, true);
    // The resolution is read back from the device, since it may differ from the one requested, and
    // the ruling list is rebuilt from it before the ruling is searched.
    SaveDeviceResolutionToTNJob(job, GetDeviceResolution(job));
    db.setResolution(GetDeviceResolution(job));
    BuildRulingPopup(&db, job);
  }
  if (options.ruling > 0.0) {
    int ruling = -1;
    int lpi = 0;
    // GetRulingAt ends the loop by returning false past the last entry. The tolerance is strict:
    // 150.4 finds 150, but 150.5 finds neither 150 nor 151 and is refused.
    for (int i = 0; db.GetRulingAt(i, lpi); ++i) {
      if (std::fabs(lpi - options.ruling) < 0.5) {
        ruling = i;
        break;
      }
    }
    if (ruling < 0) return fail("ruling", Number(options.ruling));
    db.SetRuling(ruling);
    RulingUpdate(&db, job);
  }
  {
    // The angle list is the chosen shape's (and ruling's): each process
    // colour's index wraps round a list shorter than four (three angles for
    // Conventional and Line, one for FM), so no saved index lies beyond it.
    std::vector<double> angles;
    GetScreenAngles(db, settings, angles);
    const int count = static_cast<int>(angles.size());
    // With two angles, indices 0 and 1 stay, 2 becomes 0 and 3 becomes 1. This must precede the
    // next loop, which would set both to 0.
    for (int c = 0; c < 4; ++c) {
      const int slot = sepgetcmyk(job, c);
      int32_t& angle = settings.angles[slot >= 0 && slot < 64 ? slot : c];
      if (count > 0 && angle >= count) angle = c % count;
    }
    for (int32_t& angle : settings.angles) {
      if (angle < 0 || (count > 0 && angle >= count)) angle = 0;
    }
  }
  // What is stored is the position in the angle list: with 15, 75 and 45 listed, asking for 45
  // stores 2. Coming after the wrapping above, a requested angle replaces the default of its slot.
  for (const auto& [separation, degrees] : options.angles) {
    int slot = -1;
    for (int i = 0; i < 64 && slot < 0; ++i) {
      if (GetSeparationName(job, i) == separation) slot = i;
    }
    if (slot < 0) return fail("separation", separation);
    std::vector<double> angles;
    GetScreenAngles(db, settings, angles);
    int angle = -1;
    for (size_t i = 0; i < angles.size() && angle < 0; ++i) {
      if (std::fabs(angles[i] - degrees) < 0.001) angle = static_cast<int>(i);
    }
    if (angle < 0) return fail("angle", Number(degrees));
    settings.angles[slot] = angle;
  }
  if (!options.hybrid.empty()) {
    db.BuildHybridPopup();
    const int type = FindName(db.GetHybridNames(), options.hybrid);
    if (type < 0) return fail("hybrid", options.hybrid);
    db.SetHybridType(type);
    hybridUpdate(&db, job, type);
    settings.hybrid->type = type;
    // The first hybrid entry, index 0, leaves the default slot's hybrid switched off.
    settings.hybrid->entries[kScreeningDefaultSlot].on = type != 0;
  }
  if (!options.plateCellPattern.empty()) {
    db.BuildPlateCellPatternPopup();
    const int pattern = FindName(db.GetCellNames(), options.plateCellPattern);
    if (pattern < 0) return fail("plate-cell pattern", options.plateCellPattern);
    db.plateCellEnabled = 1;
    db.cellEnabled[kScreeningDefaultSlot] = 1;
    db.cellPattern[kScreeningDefaultSlot] = pattern;
    // The size names depend on the pattern, so the pattern is set and this list built before the
    // size is looked up. The size must also lie below cellSizeCount, not merely be found among the
    // names.
    plateCellSizePopup(&db, job, kScreeningDefaultSlot);
    const int size = FindName(db.cellSizeNames[kScreeningDefaultSlot], options.plateCellSize);
    if (size < 0 || size >= db.cellSizeCount[kScreeningDefaultSlot]) {
      return fail("plate-cell size", options.plateCellSize);
    }
    db.cellSize[kScreeningDefaultSlot] = size;
    settings.plateCell->enabled = 1;
    platecellchange(&db, job);
    // Set again after platecellchange, so that the size saved next is the one found above.
    db.cellSize[kScreeningDefaultSlot] = size;
    SavePlateCellParameters(job, &db, kScreeningDefaultSlot, PlateCell::kAll);
  }
  // Every object takes the screen.
  QorDB::selectAll(jobGetSpahan(job));
  modifyScreen(job, screen);
  QorDB::deselectAll(jobGetSpahan(job));
  filmod(job, 0, false);
  out << "screen " << screen << " \"" << s->name << "\" set\n";
  return 0;
}

// Keeps the messages in order of arrival until Print is called.
struct ScreenLogPrinter::Log : ScreenLoggingInterface {
  void SetScreenName(const char* name, const char* version) override {
    lines.push_back(std::string("screen log: \"") + name + "\" (" + version + ")");
  }
  void AddString(const char* text) override { lines.push_back(std::string("  ") + text); }
  std::vector<std::string> lines;
};

ScreenLogPrinter::ScreenLogPrinter() : mLog(new Log()) { SetScreenLoggingInterface(mLog); }

// The interface is unregistered before the log is deleted, so the screening code never holds a
// dangling pointer. It is set to null, not to whatever was registered earlier, so two printers
// should not overlap.
ScreenLogPrinter::~ScreenLogPrinter() {
  SetScreenLoggingInterface(nullptr);
  delete mLog;
}

// The lines are kept, so a second call prints them again along with newer ones.
void ScreenLogPrinter::Print(std::ostream& out) const {
  for (const std::string& line : mLog->lines) out << line << "\n";
}

}  // namespace TivaneHost
