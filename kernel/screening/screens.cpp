// Screen records, the job's screen list and adding, merging and copying
// screens.

#include <kernel/job/job_services.h>
#include <kernel/output/output_services.h>
#include <kernel/screening/screens.h>

#include "kernel/screening/screening_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_dictionary.h>
#include <kernel/screening/screen_visitors.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/visitor.h>
#include <syslib/text.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

// ---- Records ---------------------------------------------------------------------

scrtyp::PSScreen::PSScreen() { std::fill(std::begin(angles), std::end(angles), kNoScreenAngle); }

// Copies the curves into a dotjob of its own, so a later change to one screen's curves leaves the
// other's alone. A source without curves gives a copy without curves, not one with clean curves.
scrtyp::PSScreen::PSScreen(const PSScreen& other)
    : dotCode(other.dotCode), ruling(other.ruling), spotFunction(other.spotFunction) {
  std::copy(std::begin(other.angles), std::end(other.angles), angles);
  if (other.dotgain) {
    dotgain = CreateDotJob();
    CopyDotJob(other.dotgain.get(), dotgain.get());
  }
}

scrtyp::PSScreen& scrtyp::PSScreen::operator=(const PSScreen& other) {
  // Without this test an assignment to itself would hand CopyDotJob the same curves as source and
  // target.
  if (this == &other) return *this;
  dotCode = other.dotCode;
  ruling = other.ruling;
  spotFunction = other.spotFunction;
  std::copy(std::begin(other.angles), std::end(other.angles), angles);
  if (other.dotgain) {
    // Curves already held are overwritten in place; a new dotjob is made only when there is none.
    if (!dotgain) dotgain = CreateDotJob();
    CopyDotJob(other.dotgain.get(), dotgain.get());
  } else {
    // Having no curves is a state of its own and is copied too; old curves left here would make
    // the two screens differ.
    dotgain.reset();
  }
  return *this;
}

scrtyp::PSScreen::~PSScreen() = default;

// A null argument does not drop the curves: it leaves the screen holding clean ones. After this
// call dotgain is therefore set in either case.
void scrtyp::PSScreen::setDotgain(const dotjob* curves) {
  if (!dotgain) dotgain = CreateDotJob();
  if (curves) {
    CopyDotJob(curves, dotgain.get());
  } else {
    CleanDotJob(dotgain.get());
  }
}

// Sets only the spot function text; dotCode stays as it was. The text is used together with
// dotCode 99, which the caller has to set itself, as scrnewcustom does. Null clears the text.
void scrtyp::PSScreen::setDotCode(const char* text) {
  if (text) {
    spotFunction = text;
  } else {
    spotFunction.clear();
  }
}

scrtyp::QXScreen::QXScreen() : angles(64, 0.0), texts(64), values(64, 50) {
  // The first four slots start with the angles that ProcessAngle uses for process separations 0 to
  // 3; the other 60 stay at 0.
  angles[0] = 15.0;
  angles[1] = 75.0;
  angles[2] = 0.0;
  angles[3] = 45.0;
}

scrtyp::QXScreen::~QXScreen() = default;

// Compares the shape name and ruling, then the three lists slot by slot. Slots with a negative
// mask entry are left out; a null mask compares all 64.
bool scrtyp::QXScreen::Compare(const QXScreen& other, const int8_t* mask) const {
  if (dotShapeName != other.dotShapeName || ruling != other.ruling) return false;
  for (size_t i = 0; i < 64; ++i) {
    if (mask && mask[i] < 0) continue;
    // The lists may hold fewer than 64 entries. A missing entry reads as 0 or an empty text, so a
    // missing value does not equal the 50 that the constructor fills in.
    const auto at = [](const auto& v, size_t k) { return k < v.size() ? v[k] : decltype(v[0]){}; };
    if (at(angles, i) != at(other.angles, i) || at(texts, i) != at(other.texts, i) ||
        at(values, i) != at(other.values, i)) {
      return false;
    }
  }
  return true;
}

scrtyp::scrtyp() {
  // The angle indexes repeat in groups of four: slot 4 gets 0, slot 5 gets 1 and slot 63 gets 3.
  for (int i = 0; i < 64; ++i) angleIndex[i] = i % 4;
}

scrtyp::~scrtyp() = default;

// An extended screen answers with the resolution in its own settings, the other kinds with the
// common field. Callers should come through here and not read either field directly.
double scrtyp::GetResolution() const {
  return kind == kScreenExtendedVordo ? extended.resolution : resolution;
}

void scrtyp::SetResolution(double dpi) {
  // The common field is written for an extended screen as well, so both values agree after the
  // call.
  resolution = dpi;
  if (kind == kScreenExtendedVordo) extended.resolution = dpi;
}

bool scrtyp::MatchResolution(double dpi) const {
  // A PostScript screen fits any resolution. The other kinds need exact equality, without a
  // tolerance.
  return kind == kScreenPostScript || GetResolution() == dpi;
}

ScreenTable::ScreenTable() = default;
// The masks are forgotten while the table's address is still valid, since that address is what
// identifies them in the call.
ScreenTable::~ScreenTable() { ForgetUsedScreenMasks(this); }

// ---- Helpers -----------------------------------------------------------------------

ScreenTable* GetScreenTable(const jobstr* job) { return job ? job->screens : nullptr; }

// Returns null for a null job, a job without a table or an index past the end. The table keeps
// ownership. Its entries are separate allocations, so the pointer survives growth of the list but
// not removal of the screen.
scrtyp* scrpoi(const jobstr* job, uint32_t screen) {
  const ScreenTable* table = GetScreenTable(job);
  if (!table || screen >= table->screens.size()) return nullptr;
  return table->screens[screen].get();
}

namespace {

// The clamp keeps loops over the slots inside the 64-entry arrays of the records, whatever count
// the job reports.
int ScreenSlotsInUse(const jobstr* job) { return std::clamp(sepfrejob(job), 0, 64); }

bool MenuUpdates(const jobstr* job) { return jobupdmen(job) > 0; }

// Stays silent unless the job's menu updates are on, so bulk work with updates off does not send a
// message for each change.
void AnnounceIfUpdating(uint32_t code, jobstr* job) {
  if (MenuUpdates(job)) ScreensController::Instance().Announce(code, job);
}

// The file-to-job separation mask of the file being read: the slot of each
// file position, or -1 when it names no separation in use.
void FileOrderMask(const jobstr* job, int8_t mask[64]) {
  // Depends on the global sepmap and sepmapnum, which must describe the file being read at the
  // time of the call. Positions from sepmapnum on get -1, and so do slots that sepsoruse does not
  // accept.
  for (int i = 0; i < 64; ++i) {
    const int slot = i < std::clamp(sepmapnum, 0, 64) ? sepmap[i] : -1;
    mask[i] = slot >= 0 && sepsoruse(job, slot, false) >= 0 ? static_cast<int8_t>(slot) : -1;
  }
}

// Zero means not set and agrees with anything: 0 and 150 merge, 133 and 150 do not.
bool ValuesMerge(double have, double want) { return have == 0 || want == 0 || have == want; }

// Two angles clash only when both are set and differ. A null `want` counts as having no angles and
// therefore merges with any screen.
bool AnglesMerge(const float* have, const float* want, int count) {
  for (int j = 0; j < count; ++j) {
    const float a = have[j];
    const float b = want ? want[j] : kNoScreenAngle;
    if (a != kNoScreenAngle && b != kNoScreenAngle && a != b) return false;
  }
  return true;
}

// Tells whether the settings `n` can be folded into the existing screen `c` without contradicting
// it. The angles come from the parameter, not from n.ps.angles. Both curve pointers should be set;
// scrnew passes clean curves for a screen that has none. The spot function takes no part in the
// test.
bool Compatible(const jobstr* job, const scrtyp& c, const scrtyp& n, const float* angles,
                const dotjob* nCurves, const dotjob* cCurves, bool fileOrder) {
  const int count = ScreenSlotsInUse(job);
  if (!ValuesMerge(c.ps.dotCode, n.ps.dotCode) || !ValuesMerge(c.ps.ruling, n.ps.ruling)) {
    return false;
  }
  // These indexes must match exactly; unlike the dot code and ruling, a 0 here is a real value and
  // not a gap to be filled.
  if (c.kind != n.kind || c.familyIndex != n.familyIndex || c.dotShapeIndex != n.dotShapeIndex ||
      c.rulingIndex != n.rulingIndex || c.plateCellPatternIndex != n.plateCellPatternIndex ||
      c.plateCellValueIndex != n.plateCellValueIndex || c.hybridIndex != n.hybridIndex ||
      c.strevinPointIndex != n.strevinPointIndex || c.scaleIndex != n.scaleIndex ||
      c.noise != n.noise || c.fullAngleList != n.fullAngleList) {
    return false;
  }
  // The mask is filled only for file order, so it may be read only behind a test of fileOrder, as
  // the loop below does.
  int8_t mask[64];
  if (fileOrder) FileOrderMask(job, mask);
  const int8_t* maskOrNull = fileOrder ? mask : nullptr;
  if (c.kind == kScreenQX && !c.qx.Compare(n.qx, maskOrNull)) return false;
  if (c.kind == kScreenExtendedVordo && !c.extended.Compare(n.extended, maskOrNull)) return false;
  if (!AnglesMerge(c.ps.angles, angles, count)) return false;
  for (int j = 0; j < count; ++j) {
    if (fileOrder && mask[j] < 0) continue;
    if (c.angleIndex[j] != n.angleIndex[j]) return false;
  }
  return DotgainEqual(cCurves, nCurves, count);
}

// The compatible screen `c` takes what the new settings add.
void Absorb(jobstr* job, scrtyp& c, int dotCode, float ruling, const std::string& spotFunction,
            const float* angles, const dotjob* curves) {
  bool changed = false;
  // Zero means that the new settings say nothing about the ruling, so it never erases one the
  // screen has. The dot code below works the same way.
  if (ruling != 0 && ruling != c.ps.ruling) {
    c.ps.ruling = ruling;
    changed = true;
  }
  if (dotCode != 0 && dotCode != c.ps.dotCode) {
    c.ps.dotCode = dotCode;
    changed = true;
  }
  // This tests the code after the step above may have changed it, so a screen that just went from
  // 0 to 99 also takes the spot function that came with it.
  if (c.ps.dotCode == 99 && !spotFunction.empty() && spotFunction != c.ps.spotFunction) {
    c.ps.spotFunction = spotFunction;
    changed = true;
  }
  const int count = ScreenSlotsInUse(job);
  for (int j = 0; angles && j < count; ++j) {
    // Only gaps are filled. An angle the screen already has stays, and the callers have checked
    // with AnglesMerge that no set angle contradicts it.
    if (c.ps.angles[j] == kNoScreenAngle && angles[j] != c.ps.angles[j]) {
      c.ps.angles[j] = angles[j];
      changed = true;
    }
  }
  if (changed) AnnounceIfUpdating(kScreenSettingsChanged, job);
  if (curves) {
    // DotgainMix needs curves to mix into, so a screen without any gets a dotjob first.
    if (!c.ps.dotgain) c.ps.dotgain = CreateDotJob();
    DotgainMix(c.ps.dotgain.get(), curves, count);
  }
}

// Appends `record` when the list has room; kNoScreen (with a message) when
// it holds 65535 screens already.
uint16_t Append(jobstr* job, ScreenTable& table, std::unique_ptr<scrtyp> record) {
  // The lower of the table's own limit and kMaxScreens applies. On refusal the record is destroyed
  // with the parameter and the list stays as it was.
  if (table.screens.size() >= std::min(table.screenLimit, static_cast<size_t>(kMaxScreens))) {
    QorGen::message(2, 1, "The job holds the most screens it can; the screen was not added.");
    return kNoScreen;
  }
  table.screens.push_back(std::move(record));
  AnnounceIfUpdating(kScreensChanged, job);
  return static_cast<uint16_t>(table.screens.size() - 1);
}

// Compares byte for byte, with case, while findScreenWithName ignores case. "Round" and "round"
// can thus stand in the list as two screens.
int FindExact(const ScreenTable& table, const std::string& name) {
  for (size_t i = 0; i < table.screens.size(); ++i) {
    if (table.screens[i]->name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::string DeriveScreenName(const std::string& name, bool fileOrder) {
  // The digit run is split off first and only the text before it is cut to
  // 254 bytes, so that every derived name carries a larger number than the
  // one it came from and the search always ends.
  size_t runStart = name.size();
  while (runStart > 0 && std::isdigit(static_cast<unsigned char>(name[runStart - 1]))) --runStart;
  // A run too long for 64 bits stays at ULLONG_MAX - 1, so that adding 1 below cannot wrap round
  // to 0.
  unsigned long long number = 0;
  for (size_t i = runStart; i < name.size(); ++i) {
    const unsigned digit = static_cast<unsigned>(name[i] - '0');
    number = number > (ULLONG_MAX - 10) / 10 ? ULLONG_MAX - 1 : number * 10 + digit;
  }
  const bool hasRun = runStart < name.size();
  // A name of digits alone is counted on without a blank or '#', in either mode: "12" gives "13"
  // and "007" gives "8". Leaving here also keeps name[runStart - 1] below within the string.
  if (runStart == 0 && hasRun) return std::to_string(number + 1);
  std::string text = name.substr(0, std::min<size_t>(runStart, 254));
  // Outside files "Round" gives "Round 1", and both "Round3" and "Round 3" give "Round 4".
  if (!fileOrder) {
    // The run (or its absence) becomes one blank unless a blank precedes it.
    if (!hasRun) number = 0;
    if (text.empty() || text.back() != ' ') text += ' ';
  } else if (hasRun && name[runStart - 1] == '#') {
    // "Name#n": the run is dropped and counted on.
    if (text.back() != '#') text += '#';
  } else {
    // In file order digits without a '#' before them belong to the name: "Name" gives "Name#1" and
    // "Name3" gives "Name3#1", whose own successor is "Name3#2".
    text = name.substr(0, std::min<size_t>(name.size(), 254)) + "#";
    number = 0;
  }
  return text + std::to_string(number + 1);
}

// ---- Creating and merging ------------------------------------------------------------

uint16_t scrnew(jobstr* job, const char* name, const scrtyp& record, const float* angles,
                bool fileOrder) {
  // Looks for the wanted name. If it is free, the record is appended under it; if the screen there
  // is compatible, that screen absorbs the settings; otherwise the next derived name is tried. The
  // screen returned may therefore bear another name than the one asked for.
  ScreenTable* table = GetScreenTable(job);
  if (!table) return kNoScreen;
  // Missing curves are compared as clean ones. A record without curves thus does not merge here
  // with a screen whose curves differ from clean.
  std::unique_ptr<dotjob> clean;
  const dotjob* nCurves = record.ps.dotgain.get();
  if (!nCurves) {
    clean = CreateDotJob();
    nCurves = clean.get();
  }
  const int count = ScreenSlotsInUse(job);
  std::string wanted = name ? name : "";
  // Each derived name carries a larger number, so a free name comes within
  // one more try than there are screens.
  for (size_t tries = 0; tries <= table->screens.size() + 1; ++tries) {
    // Example: "Round" exists with ruling 133 and 150 is wanted. They clash, so "Round 1" is
    // looked up next; if it exists with 150 and otherwise agrees, its index is returned and
    // nothing is added.
    const int found = FindExact(*table, wanted);
    if (found < 0) {
      auto screen = std::make_unique<scrtyp>(record);
      screen->name = wanted;
      // A record of kind -1 takes the resolution of the job's device; records of other kinds keep
      // the one they bring.
      if (screen->kind == -1) screen->SetResolution(GetDeviceResolution(job));
      for (int j = 0; j < 64; ++j) {
        // The angles in the record are replaced by the parameter. Slots not in use get
        // kNoScreenAngle, so that no stale angle shows up when a slot comes into use later.
        screen->ps.angles[j] = j < count && angles ? angles[j] : kNoScreenAngle;
      }
      // The file index was copied with the record but belongs to the screen it came from.
      screen->fileIndex = -1;
      return Append(job, *table, std::move(screen));
    }
    scrtyp& c = *table->screens[static_cast<size_t>(found)];
    std::unique_ptr<dotjob> cClean;
    const dotjob* cCurves = c.ps.dotgain.get();
    if (!cCurves) {
      cClean = CreateDotJob();
      cCurves = cClean.get();
    }
    if (Compatible(job, c, record, angles, nCurves, cCurves, fileOrder)) {
      Absorb(job, c, record.ps.dotCode, record.ps.ruling, record.ps.spotFunction, angles, nCurves);
      return static_cast<uint16_t>(found);
    }
    wanted = DeriveScreenName(wanted, fileOrder);
  }
  QorGen::message(2, 1, "No free name was found for the screen; it was not added.");
  return kNoScreen;
}

// The form for PostScript settings. It first tries to merge with the screen of exactly that name
// and otherwise builds a record for the general form, which derives new names.
uint16_t scrnew(jobstr* job, const char* name, int dotCode, float ruling, const float* angles,
                const dotjob* curves, const char* spotFunction, bool fileOrder) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return kNoScreen;
  const std::string wanted = name ? name : "";
  const std::string spot = spotFunction ? spotFunction : "";
  const int found = FindExact(*table, wanted);
  if (found >= 0) {
    scrtyp& c = *table->screens[static_cast<size_t>(found)];
    std::unique_ptr<dotjob> cClean;
    const dotjob* cCurves = c.ps.dotgain.get();
    if (!cCurves) {
      cClean = CreateDotJob();
      cCurves = cClean.get();
    }
    // Null curves mean no opinion here and merge with whatever curves the screen has. In the
    // general form below they become clean curves and must match.
    if (c.kind == kScreenPostScript && ValuesMerge(c.ps.dotCode, dotCode) &&
        ValuesMerge(c.ps.ruling, ruling) &&
        AnglesMerge(c.ps.angles, angles, ScreenSlotsInUse(job)) &&
        (!curves || DotgainEqual(cCurves, curves, ScreenSlotsInUse(job)))) {
      Absorb(job, c, dotCode, ruling, spot, angles, curves);
      return static_cast<uint16_t>(found);
    }
  }
  scrtyp record;
  record.kind = kScreenPostScript;
  record.ps.dotCode = dotCode;
  record.ps.ruling = ruling;
  record.ps.spotFunction = spot;
  record.ps.setDotgain(curves);
  record.SetResolution(GetDeviceResolution(job));
  return scrnew(job, wanted.c_str(), record, angles, fileOrder);
}

uint16_t scrnewcustom(jobstr* job, float ruling, const float* angles, const char* spotFunction) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return kNoScreen;
  const std::string spot = spotFunction ? spotFunction : "";
  const int count = ScreenSlotsInUse(job);
  int highest = 0;
  for (size_t i = 0; i < table->screens.size(); ++i) {
    const scrtyp& s = *table->screens[i];
    // An equal screen is reused whatever its name. Its dot code and curves are not compared.
    if (s.kind == kScreenPostScript && s.ps.ruling == ruling && s.ps.spotFunction == spot) {
      bool same = true;
      for (int j = 0; j < count && same; ++j) {
        // Slots that the caller gives no angle for must be unset in the screen too; unlike
        // AnglesMerge, an unset angle matches only another unset one.
        same = s.ps.angles[j] == (angles ? angles[j] : kNoScreenAngle);
      }
      if (same) return static_cast<uint16_t>(i);
    }
    constexpr std::string_view kPrefix = "Custom ";
    if (s.name.size() > kPrefix.size() && s.name.compare(0, kPrefix.size(), kPrefix) == 0 &&
        s.name.size() - kPrefix.size() <= 9 &&
        std::all_of(s.name.begin() + static_cast<long>(kPrefix.size()), s.name.end(),
                    [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      // At most nine digits get this far, so stoi cannot overflow an int. Names such as "Custom
      // 2a" are passed over.
      highest = std::max(highest, std::stoi(s.name.substr(kPrefix.size())));
    }
  }
  auto screen = std::make_unique<scrtyp>();
  char name[32];
  // Counts on from the highest number and fills no gaps: with "Custom 2" and "Custom 7" present
  // the new screen is "Custom 8".
  std::snprintf(name, sizeof name, "Custom %d", highest + 1);
  screen->name = name;
  screen->kind = kScreenPostScript;
  // Code 99 is what makes Absorb and MergePSScreen take the spot function into account.
  screen->ps.dotCode = 99;
  screen->ps.spotFunction = spot;
  screen->ps.ruling = ruling;
  screen->SetResolution(GetDeviceResolution(job));
  for (int j = 0; j < 64; ++j) {
    screen->ps.angles[j] = j < count && angles ? angles[j] : kNoScreenAngle;
  }
  screen->ps.setDotgain(nullptr);
  screen->fileIndex = -1;
  return Append(job, *table, std::move(screen));
}

uint16_t scrnewdef(jobstr* job, int dotCode, float ruling, const float* angles,
                   const dotjob* curves) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return kNoScreen;
  const uint16_t result =
      scrnew(job, GetDefaultScreenName().c_str(), dotCode, ruling, angles, curves, nullptr, false);
  // When the settings clash with the present default screen, scrnew returns another index, for
  // example that of "Default 1". The default's file index and file position 0 then both lead to
  // that screen, so that references to 0 in the file find it. A result of kNoScreen is stored as
  // well.
  if (!table->screens.empty()) table->screens[0]->fileIndex = result;
  if (table->fileToJob.empty()) {
    table->fileToJob.push_back(result);
  } else {
    table->fileToJob[0] = result;
  }
  return result;
}

// Copies a screen into another job. slotMap gives the target slot for each source slot, with a
// negative entry for none; without a map the PostScript angles all stay unset. Returns kNoScreen
// if the source has no such screen or the target has no table.
uint16_t ScreenToScreen(jobstr* target, const jobstr* source, uint16_t screen, const int* slotMap) {
  if (screen == kNoScreen) return kNoScreen;
  const scrtyp* record = scrpoi(source, screen);
  if (!record || !GetScreenTable(target)) return kNoScreen;
  float angles[64];
  std::fill(std::begin(angles), std::end(angles), kNoScreenAngle);
  for (int i = 0; slotMap && i < ScreenSlotsInUse(source); ++i) {
    if (slotMap[i] >= 0 && slotMap[i] < 64) angles[slotMap[i]] = record->ps.angles[i];
  }
  // Works on a copy, because UpdateDevice and scrnew below can change the target's screens, and
  // the target may be the source job itself.
  const scrtyp copy = *record;
  ScreenTable* table = GetScreenTable(target);
  // PostScript screens fit any resolution, so only the other kinds can force a change of the
  // device, and only while the target's menu updates are on.
  if (jobupdmen(target) > 0 && copy.kind != kScreenPostScript &&
      copy.GetResolution() != GetDeviceResolution(target)) {
    // The target's device takes the screen's resolution; the current screen
    // is left out of the change and kept.
    const uint32_t current = table->currentScreen;
    table->currentScreen = kNoScreen;
    UpdateDevice(target, GetDeviceName(target), copy.GetResolution(), true);
    table->currentScreen = current;
  }
  return scrnew(target, copy.name.c_str(), copy, angles, false);
}

// Combines two screens into one. Returns an index, or kScreenRecord when no single screen can
// stand for both. The result depends on the order of a and b.
uint16_t MergePSScreen(jobstr* job, uint16_t a, uint16_t b, const uint8_t* /*ignored*/,
                       const uint8_t* choice) {
  if (a == 0 && b == 0) return 0;
  // Comes before the tests for kNoScreen, so kNoScreen with 0 gives kScreenRecord, while 0 with
  // kNoScreen gives 0.
  if (a != 0 && b == 0) return kScreenRecord;
  if (a == kNoScreen) return b;
  if (b == kNoScreen) return a;
  const scrtyp* sa = scrpoi(job, a);
  const scrtyp* sb = scrpoi(job, b);
  if (!sa || !sb) return kScreenRecord;
  // The angles may differ, since they are chosen slot by slot below. The curves are not compared;
  // those of `a` go into the result.
  if (sa->kind != sb->kind || sa->ps.dotCode != sb->ps.dotCode ||
      (sa->ps.dotCode == 99 && sa->ps.spotFunction != sb->ps.spotFunction) ||
      sa->ps.ruling != sb->ps.ruling) {
    return kScreenRecord;
  }
  float angles[64];
  for (int i = 0; i < 64; ++i) {
    // A choice of 255 takes the slot's angle from `a`, any other value from `b`. Without a choice
    // array every angle comes from `b`.
    angles[i] = choice && choice[i] == 255 ? sa->ps.angles[i] : sb->ps.angles[i];
  }
  // `a` may itself be the screen named "merged" that scrnew changes, so the settings are passed as
  // a copy.
  const scrtyp copy = *sa;
  return scrnew(job, "merged", copy, angles, false);
}

void scrdefset(jobstr* job, const float angles[64]) {
  // EnsureDefaultScreen fails for a null job or a missing table, which makes the direct access to
  // screens[0] below valid.
  if (!angles || !EnsureDefaultScreen(job)) return;
  // Overwrites the 64 angles outright, set or not, whereas scrdefsetang goes through the merge and
  // only fills gaps.
  std::copy(angles, angles + 64, job->screens->screens[0]->ps.angles);
  ScreensController::Instance().Announce(kScreenSettingsChanged, job);
}

void scrdefsetang(jobstr* job, int slot, float angle) {
  if (slot < 0 || slot >= 64 || !EnsureDefaultScreen(job)) return;
  float angles[64];
  std::fill(std::begin(angles), std::end(angles), kNoScreenAngle);
  angles[slot] = angle;
  // Only PostScript screens take part: a screen of another kind would never
  // merge with the PostScript settings and would be copied under a new name.
  std::vector<std::string> names;
  // The names are copied first because scrnew may append to this list, which would invalidate the
  // iterators of a loop over it. Screens added on the way are not visited either.
  for (const auto& screen : job->screens->screens) {
    if (screen->kind == kScreenPostScript) names.push_back(screen->name);
  }
  for (const std::string& name : names) {
    // The zeros and nulls leave the other settings open, so only the one angle counts. A screen
    // without an angle in the slot takes it; one with a different angle there stays unchanged, and
    // scrnew goes on to a derived name.
    scrnew(job, name.c_str(), 0, 0.0F, angles, nullptr, nullptr, false);
  }
}

// ---- Accessors ---------------------------------------------------------------------

uint32_t getCurrentScreen(const jobstr* job) {
  const ScreenTable* table = GetScreenTable(job);
  return table ? table->currentScreen : kNoScreen;
}

uint16_t scrget(const jobstr* job) { return static_cast<uint16_t>(getCurrentScreen(job)); }

bool scrisnon(uint32_t screen) { return screen == kNoScreen; }

int scrdot(const jobstr* job, int screen) {
  // The sign is tested before the cast, which would otherwise turn -1 into a huge index.
  const scrtyp* s = screen >= 0 ? scrpoi(job, static_cast<uint32_t>(screen)) : nullptr;
  return s ? s->ps.dotCode : 0;
}

float scrfre(const jobstr* job, int screen) {
  const scrtyp* s = screen >= 0 ? scrpoi(job, static_cast<uint32_t>(screen)) : nullptr;
  return s ? s->ps.ruling : 0.0F;
}

float scrang(const jobstr* job, int screen, int slot) {
  const scrtyp* s = screen >= 0 ? scrpoi(job, static_cast<uint32_t>(screen)) : nullptr;
  if (!s || slot < 0 || slot >= 64) return kNoScreenAngle;
  return s->ps.angles[slot];
}

void getScreenName(const jobstr* job, uint32_t screen, std::string& name) {
  const scrtyp* s = scrpoi(job, screen);
  name = s ? s->name : std::string();
}

// The pointer belongs to the screen's name and is good only until that name changes or the screen
// goes. kNoScreen gives "None", an index without a screen gives an empty text.
const char* getScreenName(const jobstr* job, uint16_t screen) {
  if (screen == kNoScreen) return "None";
  const scrtyp* s = scrpoi(job, screen);
  return s ? s->name.c_str() : "";
}

int findScreenWithName(const jobstr* job, const std::string& name) {
  const ScreenTable* table = GetScreenTable(job);
  if (!table) return -1;
  for (size_t i = 0; i < table->screens.size(); ++i) {
    // Ignores case and returns the first match, so of two names that differ only in case the later
    // one is not found.
    if (QorSys::utf8CompareNoCase(table->screens[i]->name, name) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool isExtendedVordo(const jobstr* job, uint32_t screen) {
  const scrtyp* s = scrpoi(job, screen);
  return s && s->kind == kScreenExtendedVordo;
}

bool screenIsUsed(jobstr* job, uint32_t screen, int* inUse) {
  // Set before the early return, so that a job without an object tree still leaves a defined
  // value.
  if (inUse) *inUse = -1;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return false;
  const int hidden = static_cast<int>(QorDB::kPropDeleted);
  TivaneLib::VisitorSearchScreen search(job, static_cast<int>(screen), hidden, 0, hidden, 0);
  QorDB::AcceptVisitor(search, tree);
  if (inUse) *inUse = search.ScreenInUse();
  return search.ScreenIsUsed();
}

void scrupdnewresolution(jobstr* job, double dpi, bool keepCurrent) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return;
  for (size_t i = 0; i < table->screens.size(); ++i) {
    scrtyp& s = *table->screens[i];
    // This loop only reports the screens whose resolution is about to change. It has to run before
    // the loop at the end, which removes the difference it looks for.
    if (s.kind == kScreenPostScript || s.GetResolution() == dpi) continue;
    // keepCurrent suppresses just the message for the current screen; its resolution is still set
    // below.
    if (keepCurrent && i == table->currentScreen) continue;
    char value[64];
    std::snprintf(value, sizeof value, "%f", dpi);
    std::string resolution = value;
    // "%f" writes six decimals and cutting four leaves two: 2540 becomes "2540.00". The rest is
    // cut off, not rounded.
    resolution.resize(resolution.size() > 4 ? resolution.size() - 4 : 0);
    const std::string device = GetDeviceName(job);
    QorGen::MessagePlaceholders placeholders{
        {"SCREENNAME", QorSys::UTF8ToUni16String(s.name)},
        {"RESOLUTIONVALUE", QorSys::UTF8ToUni16String(resolution)}};
    if (!device.empty()) placeholders.push_back({"DEVICENAME", QorSys::UTF8ToUni16String(device)});
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String(device.empty() ? "SCREEN/CHANGING RESOLUTION ONLY"
                                                           : "SCREEN/CHANGING RESOLUTION"),
        2, 1, placeholders);
    filmod(job, 0, false);
  }
  for (auto& screen : table->screens) screen->SetResolution(dpi);
}

const std::string& GetDefaultScreenName() {
  // Looked up once, at the first call. The name then stays the same for the whole process, which
  // the exact name search in scrnew relies on to find the default screen again.
  static const std::string name = [] {
    std::string text = TivaneCore::GetLocalizedUTF8String("SCREEN/DEFAULT");
    return text.empty() ? std::string("Default") : text;
  }();
  return name;
}

std::unique_ptr<scrtyp> MakeDefaultScreen(const jobstr* job) {
  auto screen = std::make_unique<scrtyp>();
  screen->name = GetDefaultScreenName();
  screen->kind = kScreenPostScript;
  screen->ps.setDotgain(nullptr);
  screen->SetResolution(GetDeviceResolution(job));
  return screen;
}

bool EnsureDefaultScreen(jobstr* job) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return false;
  // Adds the default only to an empty list, so it gets index 0, the place where scrdefset and
  // scrnewdef expect it.
  if (table->screens.empty()) {
    table->screens.push_back(MakeDefaultScreen(job));
    DotgainActivate(job, table->screens[0]->ps.dotgain.get());
  }
  return true;
}

// ---- Rulings and angles of every kind ----------------------------------------------------

bool SelectVordo(TNScreensDB& db, const scrtyp& s, bool withRuling) {
  // Puts the screen's stored indexes into the spec step by step. Each list is read through the
  // spec, so the order matters: the family before the shape list, then shape and resolution before
  // the ruling list. Returns false at the first index that has no entry, with the spec partly set.
  char item[kSDNameBytes];
  if (SDGetFamilyListItem(db.GetSpec(), s.familyIndex, item) != 0) return false;
  SDSetFamily(db.GetSpec(), item);
  if (SDGetShapeListItem(db.GetSpec(), s.dotShapeIndex, item) != 0) return false;
  SDSetShape(db.GetSpec(), item);
  SDSetResolution(db.GetSpec(), s.GetResolution());
  // ScreenGetRuling passes false because it reads the ruling itself; the angle list needs the
  // ruling set.
  if (withRuling) {
    double ruling = 0.0;
    if (SDGetRulingListItem(db.GetSpec(), s.rulingIndex, &ruling) != 0) return false;
    SDSetRuling(db.GetSpec(), ruling);
  }
  return true;
}

namespace TivaneLib {

namespace {

double ProcessAngle(const jobstr* job, int slot) {
  static constexpr double kAngles[4] = {15.0, 75.0, 0.0, 45.0};
  // Process separations 0 to 3 get 15, 75, 0 and 45 degrees; any other separation, or a negative
  // slot, gets 45.
  const int process = slot >= 0 ? sepiscmyk(job, slot) : -1;
  return process >= 0 && process < 4 ? kAngles[process] : 45.0;
}

}  // namespace

namespace {

// The dictionary of the first enabled separation in display order.
bool FirstSlotDictionary(const jobstr* job, uint32_t screen, ScreeningDictionary& dictionary) {
  int slot = -1;
  // Stops at the first position that yields a slot. If none does, slot stays -1 and the dictionary
  // is not filled.
  for (int position = 0; position < 64 && slot < 0; ++position)
    slot = sepsoruse(job, position, false);
  return slot >= 0 &&
         getScreenDictionaryValuesForPDF(job, slot, static_cast<int>(screen), dictionary, false);
}

}  // namespace

// Gives a usable ruling in every case: an unknown screen, a ruling of 0 and the kinds not handled
// here all yield 120.
float screenGetRulingForNormalized(const jobstr* job, uint32_t screen) {
  const scrtyp* s = scrpoi(job, screen);
  if (!s) return 120.0F;
  if (s->kind == kScreenQX) return s->qx.ruling == 0 ? 120.0F : static_cast<float>(s->qx.ruling);
  if (s->kind == kScreenPostScript) return s->ps.ruling == 0 ? 120.0F : s->ps.ruling;
  if (s->kind == kScreenExtendedVordo) {
    ScreeningDictionary dictionary;
    // A family whose name begins with "fm", in any case, gets 120 instead of the ruling in its
    // dictionary.
    if (!FirstSlotDictionary(job, screen, dictionary) ||
        strncasecmp(dictionary.family.c_str(), "fm", 2) == 0) {
      return 120.0F;
    }
    return static_cast<float>(dictionary.ruling);
  }
  return 120.0F;
}

double screenGetAngleForNormalized(const jobstr* job, uint32_t screen, int slot) {
  const double fallback = ProcessAngle(job, slot);
  const scrtyp* s = scrpoi(job, screen);
  if (!s || slot < 0 || slot >= 64) return fallback;
  if (s->kind == kScreenQX) {
    // The list may be shorter than 64 entries, so its size is checked besides the slot range.
    return static_cast<size_t>(slot) < s->qx.angles.size() ? s->qx.angles[static_cast<size_t>(slot)]
                                                           : fallback;
  }
  if (s->kind == kScreenPostScript) {
    // An unset angle falls back to the separation's process angle, for example 75 for process
    // separation 1.
    return s->ps.angles[slot] == kNoScreenAngle ? fallback : s->ps.angles[slot];
  }
  if (s->kind == kScreenExtendedVordo) {
    ScreeningDictionary dictionary;
    return getScreenDictionaryValuesForPDF(job, slot, static_cast<int>(screen), dictionary, false)
               ? dictionary.angle
               : fallback;
  }
  return fallback;
}

float ScreenGetRuling(const jobstr* job, uint32_t screen) {
  const scrtyp* s = scrpoi(job, screen);
  if (s && s->kind == kScreenVordo) {
    TNScreensDB db;
    double ruling = 0.0;
    // If the selection fails, the ruling stays 0; the default of 120 does not apply to this kind.
    if (SelectVordo(db, *s, false)) SDGetRulingListItem(db.GetSpec(), s->rulingIndex, &ruling);
    return static_cast<float>(ruling);
  }
  return screenGetRulingForNormalized(job, screen);
}

double ScreenGetAngle(const jobstr* job, uint32_t screen, int slot) {
  const scrtyp* s = scrpoi(job, screen);
  if (s && s->kind == kScreenVordo && slot >= 0 && slot < 64) {
    TNScreensDB db;
    // A failed selection gives 0, not the process angle that the other kinds fall back to.
    if (!SelectVordo(db, *s, true)) return 0.0;
    return db.GetAngleListItem(s->angleIndex[slot], s->fullAngleList);
  }
  return screenGetAngleForNormalized(job, screen, slot);
}

std::string ScreenGetFamily(const jobstr* job, uint32_t screen) {
  const scrtyp* s = scrpoi(job, screen);
  if (!s) return {};
  if (s->kind == kScreenVordo) {
    TNScreensDB db;
    char item[kSDNameBytes];
    // The text is copied into the returned string before `item` goes out of scope.
    return SDGetFamilyListItem(db.GetSpec(), s->familyIndex, item) == 0 ? item : "";
  }
  if (s->kind == kScreenExtendedVordo) {
    ScreeningDictionary dictionary;
    return FirstSlotDictionary(job, screen, dictionary) ? dictionary.family : std::string();
  }
  return {};
}

std::string ScreenGetDotshape(const jobstr* job, uint32_t screen) {
  const scrtyp* s = scrpoi(job, screen);
  if (!s) return {};
  switch (s->kind) {
    case kScreenPostScript: {
      std::string name;
      gDotShapeList.getNameFromMappedIndex(s->ps.dotCode, &name);
      return name;
    }
    case kScreenVordo: {
      TNScreensDB db;
      char item[kSDNameBytes];
      if (SDGetFamilyListItem(db.GetSpec(), s->familyIndex, item) != 0) return {};
      // The shape index counts within the family's list, so the family must be set first.
      // Resolution and ruling are not needed for the name.
      SDSetFamily(db.GetSpec(), item);
      return SDGetShapeListItem(db.GetSpec(), s->dotShapeIndex, item) == 0 ? item : "";
    }
    case kScreenExtendedVordo: {
      ScreeningDictionary dictionary;
      return FirstSlotDictionary(job, screen, dictionary) ? dictionary.dotShape : std::string();
    }
    case kScreenQX:
      return s->qx.dotShapeName;
    default:
      return {};
  }
}

}  // namespace TivaneLib
