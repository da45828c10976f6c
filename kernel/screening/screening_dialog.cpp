// The screening dialog bridge: loading an extended screen into the dialog
// model, the dialog's reactions and the stores into the current screen.

#include <kernel/output/output_services.h>
#include <kernel/screening/screening_dialog.h>

#include "kernel/screening/screening_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Set before the database is initialised, so a failed start is not tried again.
bool screeningStarted = false;
bool screeningAvailable = false;

// Slots 0 to 63 belong to separations, and the dialog stores them only while the separation has a
// name; this one holds the default and needs no name.
constexpr int kDialogDefaultSlot = kScreeningDefaultSlot;

bool Available() { return screeningAvailable && ScreensDB::IsAvailable(); }

// The current screen's extended settings when storing is allowed.
ExtVordoScreening* StoreTarget(jobstr* job) {
  ScreenTable* table = GetScreenTable(job);
  if (!table || table->settingsStoreSuspend > 0) return nullptr;
  scrtyp* screen = scrpoi(job, table->currentScreen);
  // plateCell is tested on behalf of the other extended blocks: callers go straight on to hybrid,
  // so a screen that has the one must have the other.
  if (!screen || !screen->extended.plateCell) return nullptr;
  return &screen->extended;
}

bool StoringAllowed(const jobstr* job) {
  const ScreenTable* table = GetScreenTable(job);
  return table && table->settingsStoreSuspend == 0;
}

void RefreshParameters(jobstr* job) {
  const ScreenTable* table = GetScreenTable(job);
  if (!table || table->parameterUpdateSuspend > 0) return;
  updateScreeningsParameters(job, static_cast<int>(getCurrentScreen(job)), false, false, false);
}

// Without a job this is 0, which BuildRulingPopup and UpdateCellCentredAuto take as no resolution
// and ignore.
double DeviceResolution(const jobstr* job) { return job ? GetDeviceResolution(job) : 0.0; }

bool SlotHasName(const jobstr* job, int slot) {
  return slot >= 0 && slot < 64 && !GetSeparationName(job, slot).empty();
}

// Clamped so that loops over the result stay within the 64 separation slots.
int SeparationCount(const jobstr* job) { return job ? std::clamp(sepfrejob(job), 0, 64) : 0; }

// Stores one value: 1 without a current screen, else 0 (marking the job
// modified when it changed).
template <class Field>
int StoreValue(jobstr* job, Field field, int value) {
  // The field callback returns a reference into the extended settings, which is both compared and
  // written. Suspension is not looked at here: callers test StoringAllowed first, or leave the
  // test out where the value is to be written regardless, as platecellchange does.
  ScreenTable* table = GetScreenTable(job);
  if (!job || !table) return 1;
  scrtyp* screen = scrpoi(job, table->currentScreen);
  if (!screen || !screen->extended.plateCell) return 1;
  int32_t& stored = field(screen->extended);
  if (stored != value) {
    stored = value;
    filmod(job, 0, false);
  }
  return 0;
}

// The rosette check: a Tolbrin -7.5 dot with concentric screening takes no
// dot-centred rosettes.
void RosetteCheck(UIScreensDB* db, jobstr* job) {
  if (db->TolbrinMinus7_5FamilyDot() && db->concentricActive && db->GetDotCenteredRosettes() != 0) {
    db->SetDotCenteredRosettes(0);
    if (StoringAllowed(job)) saveRosettesToTNJob(job, 0);
  }
}

// Rule A (end adjust 3) or else rule B (cell-centred); true when one applied.
bool ApplyRangeRule(UIScreensDB* db, int slot) {
  // Here end adjust 3 comes first and ends the test, so it switches the slot off even with
  // cell-centred screening. When neither rule applies the entry keeps its value.
  DravelEntry& entry = db->GetDravelOverrides(slot);
  if (db->GetEndAdjust() == 3) {
    entry.on = 0;
    return true;
  }
  if (db->cellCentred) {
    entry.on = db->cellEnabled[static_cast<size_t>(slot)];
    return true;
  }
  return false;
}

void StoreRangeSlot(UIScreensDB* db, jobstr* job, int slot) {
  if (!StoringAllowed(job) || slot > kDialogDefaultSlot) return;
  if (slot == kDialogDefaultSlot || SlotHasName(job, slot)) {
    SaveDravelParameterToTNJob(job, db->GetDravelOverrides(slot), slot);
  }
}

// Every slot: rule A, then rule B (so B wins with cell-centred screening).
void SynchroniseRange(UIScreensDB* db, jobstr* job) {
  auto sync = [&](int slot) {
    DravelEntry& entry = db->GetDravelOverrides(slot);
    // Both tests run, so the second has the last word. With end adjust 3, cell-centred screening
    // on and the slot's cell enabled, the entry ends as on, where ApplyRangeRule would leave it
    // off.
    if (db->GetEndAdjust() == 3) entry.on = 0;
    if (db->cellCentred) entry.on = db->cellEnabled[static_cast<size_t>(slot)];
    StoreRangeSlot(db, job, slot);
  };
  for (int slot = 0; slot < 64; ++slot) {
    if (SlotHasName(job, slot)) sync(slot);
  }
  sync(kDialogDefaultSlot);
}

bool OverrideInUse(UIScreensDB* db, const jobstr* job) {
  if (db->GetHybridOverride(kDialogDefaultSlot)) return true;
  for (int slot = 0; slot < SeparationCount(job); ++slot) {
    if (SlotHasName(job, slot) && db->GetHybridOverride(slot)) return true;
  }
  return false;
}

void SetEndAdjustBoth(UIScreensDB* db, jobstr* job) {
  db->SetEndAdjust(2);
  if (StoringAllowed(job)) saveDravelEndAdjustToTNJob(job, 2);
}

// The rest of a range change once the slots are synchronised.
void AfterRangeSync(UIScreensDB* db, jobstr* job, bool hybridWithOverride, int slot) {
  // A single slot is checked again when a hybrid override is in use, and since checkDravel puts
  // end adjust 3 first, that slot can end off although the pass over all slots had just turned it
  // on. A negative slot stands for all and gets no second check.
  if (!hybridWithOverride) {
    if (db->cellCentred && db->GetEndAdjust() == 0) SetEndAdjustBoth(db, job);
  } else if (slot >= 0) {
    checkDravel(db, job, slot);
  }
}

// The number after the last "_" of a pattern name; 0 when there is none.
double PatternNumber(const std::string& name) {
  // The whole rest of the name must be a number: "Cell_12.5" gives 12.5, while "Cell_12a" and
  // "Cell_" give 0. UpdateCellCentredAuto rejects 0, negative and infinite results.
  const size_t underscore = name.rfind('_');
  if (underscore == std::string::npos || underscore + 1 >= name.size()) return 0.0;
  const char* digits = name.c_str() + underscore + 1;
  char* end = nullptr;
  const double value = std::strtod(digits, &end);
  if (end == digits || *end != 0) return 0.0;
  return value;
}

// Derives the rest of the curve from the largest cell that UpdateCellCentredAuto has just set. A
// largest cell of 15 gives a start of 25, a maximum at 85 and full at 100; one of 25 would start
// at -25 and is raised to 0. The upper limit is applied last, so the start does not lie beyond the
// maximum.
void CompleteCellCentredCurve(UIScreensDB* db, jobstr* job, int slot) {
  const size_t s = static_cast<size_t>(slot);
  db->cellCenteredFullAt[s] = 100.0;
  db->cellCenteredMaxSize[s] = db->cellCenteredMaxCell[s];
  db->cellCenteredMaxAt[s] = 100.0 - db->cellCenteredMaxCell[s];
  if (db->cellCenteredStartAt[s] < 0.0) db->cellCenteredStartAt[s] = 0.0;
  if (db->cellCenteredStartAt[s] > db->cellCenteredMaxAt[s]) {
    db->cellCenteredStartAt[s] = db->cellCenteredMaxAt[s];
  }
  SavePlateCellParameters(job, db, slot, PlateCell::kStartAt);
  SavePlateCellParameters(job, db, slot, PlateCell::kAll);
}

bool ValidSlot(int slot) { return slot >= 0 && slot <= kDialogDefaultSlot; }

}  // namespace

// ---- Start and suspension -------------------------------------------------------------

void screeningini() {
  // scrini runs on each call, while the database is started only by the first.
  scrini();
  if (screeningStarted) return;
  screeningStarted = true;
  screeningAvailable = ScreensDB::screensDBInitialise(false) == 0;
}

bool screeningIsAvailable() { return Available(); }

ScreeningDialogSuspension::ScreeningDialogSuspension(const jobstr* job, bool settings,
                                                     bool parameters)
    : mJob(job), mSettings(settings), mParameters(parameters) {
  // Counters rather than flags, so that suspensions can nest and storing resumes when the last one
  // ends.
  if (ScreenTable* table = GetScreenTable(mJob)) {
    if (mSettings) ++table->settingsStoreSuspend;
    if (mParameters) ++table->parameterUpdateSuspend;
  }
}

ScreeningDialogSuspension::~ScreeningDialogSuspension() {
  // The table is looked up again instead of being kept, so one that went away in the meantime is
  // not touched. The tests against 0 keep the counters of a new table from going negative.
  if (ScreenTable* table = GetScreenTable(mJob)) {
    if (mSettings && table->settingsStoreSuspend > 0) --table->settingsStoreSuspend;
    if (mParameters && table->parameterUpdateSuspend > 0) --table->parameterUpdateSuspend;
  }
}

// ---- Loading a screen -------------------------------------------------------------------

void loadScreen(UIScreensDB& db, jobstr* job, const ExtVordoScreening& settings, bool nested,
                bool suspendParameters) {
  // The setters and reactions below pass through half-loaded states. With storing suspended these
  // are not written over the current screen, except for the four plate-cell switches that
  // platecellchange clears regardless.
  const ScreeningDialogSuspension suspension(job, true, suspendParameters);
  ScreenTable* table = GetScreenTable(job);
  if (table && nested) ++table->loadScreenNesting;
  if (table) SetDeviceIndex(job, settings.deviceNumber);
  if (gDeviceInfoList.size() > 1) {
    tnDeviceClick(job, settings.resolution);
  } else if (job && settings.resolution > 0.0 && std::isfinite(settings.resolution)) {
    // Without a device list the click changes nothing; the job still takes
    // the screen's resolution, which its screens are made for.
    SetDeviceResolution(job, settings.resolution);
  }
  db.setResolution(settings.resolution);
  // Puts the dialog into a neutral state first, because familyPopup reacts to what it finds: end
  // adjust 3 keeps the range off, and cleared plate-cell switches keep the last screen's cells out
  // of the calculation.
  db.SetFMSize(0);
  db.SetEndAdjust(3);
  db.SetRulingNominal(settings.rulingNominal != 0);
  db.SetRulingMetric(settings.rulingMetric != 0);
  db.SetRuling(0);
  db.plateCellEnabled = 0;
  db.uniformPatterns = 0;
  db.preserveLand = 0;
  db.cellCentredAuto = 0;
  db.cellCentred = 0;
  familyPopup(&db, job, settings.family, settings.dotShape);
  // Set after familyPopup, whose reactions may have reset these values: noise goes to 0 outside
  // the CQS family or with a hybrid, and an FM dot turns the nominal ruling off.
  db.SetCQSNoise(settings.noise);
  db.SetRuling(settings.ruling);
  db.SetDotCenteredRosettes(settings.rosettes);
  db.SetRulingMetric(settings.rulingMetric != 0);
  db.SetRulingNominal(settings.rulingNominal != 0);
  // The range has to be loaded before the plate cells, since cell-centred screening rewrites the
  // range entries while the cells are loaded. In the other order the loaded entries would replace
  // those.
  if (settings.dravel) loadDravelParameters(&db, job, *settings.dravel);
  if (settings.plateCell) loadPlateCellParameters(&db, job, *settings.plateCell);
  if (settings.hybrid) {
    // The overrides come first because the reactions read them when they decide how the range is
    // handled; type 0 clears them again.
    for (int slot = 0; slot <= kDialogDefaultSlot; ++slot) {
      db.SetHybridOverride(slot, settings.hybrid->entries[static_cast<size_t>(slot)].on != 0);
    }
    HybridChange(&db, job, settings.hybrid->type);
    // Runs HybridChange once more, this time after the dialog has taken the type, which
    // check4Mardek reads from the dialog and not from the argument.
    hybridUpdate(&db, job, settings.hybrid->type);
  }
  // The FM size and concentric values are set last, after check4Mardek, which sets the grade to 0
  // while concentric screening is inactive.
  db.SetFMSize(settings.fmSize);
  db.SetConcentricRing(settings.concentricRing);
  db.SetConcentricSpace(settings.concentricSpace);
  db.SetConcentricGrade(settings.concentricGrade);
  if (table && nested && table->loadScreenNesting > 0) --table->loadScreenNesting;
}

// ---- Reactions --------------------------------------------------------------------------

void touchSettings(UIScreensDB* db, jobstr* job) {
  if (!Available() || !db) return;
  if (job && StoringAllowed(job)) saveRulingToTNJob(job, db->GetRuling());
}

void RulingUpdate(UIScreensDB* db, jobstr* job) {
  if (!Available() || !db) return;
  db->CheckRulingBounds();
  db->BuildAnglePopup();
  resetCellCentredAuto(db, job);
  touchSettings(db, job);
  RefreshParameters(job);
}

void BuildRulingPopup(UIScreensDB* db, jobstr* job) {
  if (!Available() || !db) return;
  const double resolution = DeviceResolution(job);
  if (resolution > 0.0) db->setResolution(resolution);
  db->BuildRulingPopup();
  if (db->FMDot() && db->RulingNominal()) {
    db->SetRulingNominal(false);
    if (StoringAllowed(job)) saveNominalToTNJob(job, 0);
  }
  // The type is set to 0 before HybridChange, since the concentric check in there needs to see
  // that no hybrid is left.
  if (!db->HybridAllowed()) {
    db->SetHybridType(0);
    HybridChange(db, job, 0);
  }
  db->BuildAnglePopup();
}

void familyPopup(UIScreensDB* db, jobstr* job, int family, int dotShape) {
  if (!Available() || !db) return;
  db->BuildFamilyPopup();
  db->SetFamily(family);
  familyUpdate(db, job, family, dotShape);
}

void familyUpdate(UIScreensDB* db, jobstr* job, int family, int dotShape) {
  if (!Available() || !db) return;
  db->SetFamily(family);
  db->BuildScalePopup(DeviceResolution(job));
  // FM dots take no hybrid. This is settled before the noise test below, which keeps noise only
  // for the CQS family without a hybrid.
  if (db->FMDot()) {
    db->SetHybridType(0);
    hybridUpdate(db, job, 0);
  }
  if (!db->CQSFamily() || db->GetHybridType() != 0) {
    db->SetCQSNoise(0);
    if (StoringAllowed(job)) saveNoiseToTNJob(job, 0);
  }
  db->BuildShapePopup();
  db->SetDotShape(dotShape);
  DotShapeUpdate(db, job, dotShape);
  RosetteCheck(db, job);
  BuildRulingPopup(db, job);
  // Checked a second time because BuildRulingPopup can drop the hybrid, and that can make
  // concentric screening active and rule the rosettes out.
  RosetteCheck(db, job);
  db->BuildPlateCellPatternPopup();
  db->BuildHybridPopup();
  db->SetHybridType(db->GetHybridType());
  resetCellCentredAuto(db, job);
  touchSettings(db, job);
}

void DotShapePopup(UIScreensDB* db, jobstr* job, int dotShape) {
  if (!Available() || !db) return;
  db->BuildShapePopup();
  db->SetDotShape(dotShape);
  DotShapeUpdate(db, job, dotShape);
  RosetteCheck(db, job);
  BuildRulingPopup(db, job);
}

void DotShapeUpdate(UIScreensDB* db, jobstr* job, int dotShape) {
  if (!Available() || !db) return;
  db->SetDotShape(dotShape);
  if (StoringAllowed(job)) saveDotShapeToTNJob(job, dotShape);
  BuildRulingPopup(db, job);
  touchSettings(db, job);
  if (db->FenlowDot()) {
    db->SetFMSize(db->GetFMSize());
  } else {
    check4Mardek(db, job);
  }
  RefreshParameters(job);
}

bool check4Mardek(UIScreensDB* db, jobstr* job) {
  if (!db) return false;
  // Four conditions must hold at once: the dot allows dot-centring, there is no hybrid, cells are
  // not centred and the shape is concentric. If one fails, only the grade goes to 0, while ring
  // and space keep their values.
  db->concentricActive = db->AllowDotCentred() && db->GetHybridType() == 0 &&
                         db->cellCentred == 0 && db->ConcentricDot();
  if (!db->concentricActive) db->SetConcentricGrade(0);
  if (StoringAllowed(job)) {
    saveConcentricParametersToTNJob(job, db->GetConcentricRing(), db->GetConcentricSpace(),
                                    db->GetConcentricGrade());
  }
  return db->AllowDotCentred();
}

void updateMardekParameters(UIScreensDB* db, jobstr* job) {
  if (!db || !StoringAllowed(job)) return;
  saveConcentricParametersToTNJob(job, db->GetConcentricRing(), db->GetConcentricSpace(),
                                  db->GetConcentricGrade());
}

void hybridUpdate(UIScreensDB* db, jobstr* job, int type) {
  if (!Available() || !db) return;
  if (!db->CQSFamily() || type != 0) {
    db->SetCQSNoise(0);
    if (StoringAllowed(job)) saveNoiseToTNJob(job, 0);
  }
  db->SetHybridType(type);
  HybridChange(db, job, type);
  // -2 means no single slot, so the range of all slots is synchronised without a further check. It
  // runs after HybridChange, which may have cleared the overrides it looks at.
  dravelchange(db, job, -2);
  RefreshParameters(job);
  db->BuildScalePopup(DeviceResolution(job));
  touchSettings(db, job);
}

void HybridChange(UIScreensDB* db, jobstr* job, int type) {
  if (!db) return;
  if (type == 0) {
    ExtVordoScreening* target = StoreTarget(job);
    for (int slot = 0; slot <= kDialogDefaultSlot; ++slot) {
      db->SetHybridOverride(slot, false);
      if (target) target->hybrid->entries[static_cast<size_t>(slot)].on = 0;
    }
    check4Mardek(db, job);
    db->BuildScalePopup(DeviceResolution(job));
  }
  if (type == 3 || type == 4) {
    ExtVordoScreening* target = StoreTarget(job);
    // Types 3 and 4 go with measuredOn at 0. The job is marked modified only if the value was
    // different, so choosing the type again changes nothing.
    if (target && target->hybrid->measuredOn != 0) {
      target->hybrid->measuredOn = 0;
      filmod(job, 0, false);
    }
  }
}

void allowHybrid(UIScreensDB* db, jobstr* job) {
  if (!db || db->HybridAllowed()) return;
  db->SetHybridType(0);
  HybridChange(db, job, 0);
}

void DisableHybridOverride(jobstr* job, int slot) {
  ExtVordoScreening* target = StoreTarget(job);
  if (target && ValidSlot(slot)) target->hybrid->entries[static_cast<size_t>(slot)].on = 0;
}

// ---- Screening range ----------------------------------------------------------------------

bool checkDravel(UIScreensDB* db, jobstr* job, int slot) {
  if (!db || !ValidSlot(slot)) return false;
  const bool applied = ApplyRangeRule(db, slot);
  StoreRangeSlot(db, job, slot);
  return applied;
}

void dravelchange(UIScreensDB* db, jobstr* job, int slot) {
  if (!db) return;
  const bool hybridWithOverride = db->GetHybridType() != 0 && OverrideInUse(db, job);
  SynchroniseRange(db, job);
  AfterRangeSync(db, job, hybridWithOverride, slot);
}

void loadDravelParameters(UIScreensDB* db, jobstr* job, const DravelParameters& dravel) {
  if (!db) return;
  db->SetEndAdjust(dravel.endAdjust);
  db->SetDravelWhere(dravel.measuredOn);
  for (int slot = 0; slot <= kDialogDefaultSlot; ++slot) {
    db->GetDravelOverrides(slot) = dravel.entries[static_cast<size_t>(slot)];
  }
  // Without a job the entries stay exactly as given. With one, the rules are applied to named
  // separations and the default slot, and entries of unnamed slots stay as loaded.
  if (!job) return;
  for (int slot = 0; slot < 64; ++slot) {
    if (!SlotHasName(job, slot)) continue;
    ApplyRangeRule(db, slot);
    StoreRangeSlot(db, job, slot);
  }
  ApplyRangeRule(db, kDialogDefaultSlot);
  StoreRangeSlot(db, job, kDialogDefaultSlot);
}

void forceHimekForCellCentredScreening(UIScreensDB* db, jobstr* job, int slot) {
  if (!db || (slot != -2 && !ValidSlot(slot))) return;
  db->SetDravelWhere(0);
  if (StoringAllowed(job)) saveDravelWhereToTNJob(job, 0);
  if (db->GetEndAdjust() == 0) SetEndAdjustBoth(db, job);
  // -2 selects all slots, the default one included; another valid number selects that slot.
  const int first = slot == -2 ? 0 : slot;
  const int last = slot == -2 ? kDialogDefaultSlot : slot;
  for (int s = first; s <= last; ++s) {
    DravelEntry& entry = db->GetDravelOverrides(s);
    entry.maxDotAt = 0;
    entry.actionAboveMax = 1;
    // Twice the amount by which 100 minus the largest cell exceeds 70, cut to a whole number from
    // 0 to 60. A largest cell of 15 gives 30, 12.3 gives 35, and 30 or more gives 0. The finite
    // test and the cap come before the conversion because converting a NaN or an oversized value
    // to an integer is undefined.
    const double value = (100.0 - db->cellCenteredMaxCell[static_cast<size_t>(s)] - 70.0) * 2.0;
    entry.maxDotValue =
        std::isfinite(value) && value > 0.0 ? static_cast<int32_t>(std::min(value, 60.0)) : 0;
    entry.on = db->cellEnabled[static_cast<size_t>(s)];
  }
  const bool overrideInUse = OverrideInUse(db, job);
  SynchroniseRange(db, job);
  if (!overrideInUse && db->cellCentred && db->GetEndAdjust() == 0) SetEndAdjustBoth(db, job);
}

// ---- Plate cells --------------------------------------------------------------------------

bool UpdateCellCentredAuto(UIScreensDB& db, int slot, double resolution) {
  if (!db.cellCentredAuto || !ValidSlot(slot)) return false;
  if (!(resolution > 0.0) || !std::isfinite(resolution)) return false;
  const size_t s = static_cast<size_t>(slot);
  const std::vector<std::string>& names = db.GetCellNames();
  const int pattern = db.cellPattern[s];
  if (pattern < 0 || pattern >= static_cast<int>(names.size())) return false;
  const std::vector<std::string>& sizes = db.cellSizeNames[s];
  const int size = db.cellSize[s];
  if (size < 0 || size >= static_cast<int>(sizes.size())) return false;
  const double v = PatternNumber(names[static_cast<size_t>(pattern)]);
  const double lpi = db.GetCurrentLpi();
  if (!(v > 0.0) || !std::isfinite(v) || !(lpi > 0.0) || !std::isfinite(lpi)) return false;
  constexpr double kPi = 3.1415926;
  // The pixel size in micrometres, from 25400 in an inch: 10 at 2540 dots per inch. With 4 spots
  // the area is then 400.
  const double pixel = 25400.0 / resolution;
  const int spots = FindNumberOfSpots(pattern, sizes[static_cast<size_t>(size)]);
  const double area = spots * pixel * pixel;
  // The mean of the radius of a circle and half the side of a square, both with this area. For 400
  // these are 11.28 and 10, giving 10.64.
  const double r = (2.0 * std::sqrt(area / kPi) + std::sqrt(area)) * 0.25;
  const double k = resolution / v;
  // The factors pi/3 and 3/pi cancel, so this is r times the two-thirds power of k / (2 lpi). With
  // resolution 2540, a pattern number of 10 and a ruling of 127, k is 254, the ratio is 1 and g
  // stays 10.64.
  const double g = std::cbrt(r * r * r * kPi / 3.0 * k * k / (lpi * lpi * 4.0) * 3.0 / kPi);
  // The circle of radius g as a percentage of the screen cell, whose side is 25400 / lpi; 6451600
  // is 25400 squared divided by 100. The example gives about 0.89, so the start comes to about
  // 95.55. A largest cell above 20 makes the start negative, which CompleteCellCentredCurve
  // corrects.
  db.cellCenteredMaxCell[s] = g * g * kPi * lpi * lpi / 6451600.0;
  db.cellCenteredStartAt[s] = 100.0 - 5.0 * db.cellCenteredMaxCell[s];
  return true;
}

void resetCellCentredAuto(UIScreensDB* db, jobstr* job) {
  if (!db || !job) return;
  const double resolution = DeviceResolution(job);
  for (int slot = 0; slot < SeparationCount(job); ++slot) {
    if (SlotHasName(job, slot)) UpdateCellCentredAuto(*db, slot, resolution);
  }
}

void plateCellSizePopup(UIScreensDB* db, jobstr* job, int slot) {
  if (!db || !ValidSlot(slot)) return;
  const size_t s = static_cast<size_t>(slot);
  const int pattern = db->cellPattern[s];
  std::vector<std::string> texts =
      db->uniformPatterns
          ? (db->preserveLand ? ulplatecellvalues(pattern) : uplatecellvalues(pattern))
          : (db->preserveLand ? lplatecellvalues(pattern) : platecellvalues(pattern));
  // The list ends with an empty text, as the dialog shows it.
  texts.erase(std::remove(texts.begin(), texts.end(), std::string()), texts.end());
  db->cellSizeCount[s] = static_cast<int32_t>(texts.size());
  texts.emplace_back();
  db->cellSizeNames[s] = std::move(texts);
  // A shorter list can leave the chosen index past its end: index 6 in a list of 4 becomes 3. With
  // an empty list it becomes 0, where the closing empty text stands, so the index still points at
  // an element.
  if (db->cellSize[s] > db->cellSizeCount[s] - 1)
    db->cellSize[s] = std::max(0, db->cellSizeCount[s] - 1);
  if (UpdateCellCentredAuto(*db, slot, DeviceResolution(job)))
    CompleteCellCentredCurve(db, job, slot);
}

void calculateCellCentredScreen(UIScreensDB* db, jobstr* job, int slot) {
  if (!db || !ValidSlot(slot)) return;
  if (UpdateCellCentredAuto(*db, slot, DeviceResolution(job)))
    CompleteCellCentredCurve(db, job, slot);
}

void SavePlateCellParameters(jobstr* job, UIScreensDB* db, int slot,
                             PlateCell::eSavePlateCell kind) {
  if (!db || !StoringAllowed(job) || !ValidSlot(slot)) return;
  const size_t s = static_cast<size_t>(slot);
  PlateCellEntry entry;
  entry.on = db->cellEnabled[s];
  // A slot that is off takes the entry's default values, so its old pattern and curve do not stay
  // in the job when the whole entry is saved.
  if (entry.on) {
    entry.pattern = db->cellPattern[s];
    entry.size = db->cellSize[s];
    entry.startAt = db->cellCenteredStartAt[s];
    entry.maxAt = db->cellCenteredMaxAt[s];
    entry.fullAt = db->cellCenteredFullAt[s];
    entry.maxCell = db->cellCenteredMaxCell[s];
    entry.maxSize = db->cellCenteredMaxSize[s];
  }
  if (slot == kDialogDefaultSlot || SlotHasName(job, slot)) {
    SavePlateCellParametersToTNJob(job, entry, slot, kind);
  }
}

void loadPlateCellParameters(UIScreensDB* db, jobstr* job, const PlateCellParameters& plateCell) {
  if (!db) return;
  db->plateCellEnabled = plateCell.enabled;
  db->uniformPatterns = plateCell.uniformPatterns;
  db->preserveLand = plateCell.preserveLand;
  db->cellCentred = plateCell.cellCentred;
  db->cellCentredAuto = plateCell.cellCentredAuto;
  for (size_t s = 0; s < kScreeningSlots; ++s) {
    const PlateCellEntry& e = plateCell.entries[s];
    db->cellEnabled[s] = e.on;
    db->cellPattern[s] = e.pattern;
    db->cellSize[s] = e.size;
    db->cellCenteredStartAt[s] = e.startAt;
    db->cellCenteredMaxAt[s] = e.maxAt;
    db->cellCenteredFullAt[s] = e.fullAt;
    db->cellCenteredMaxCell[s] = e.maxCell;
    db->cellCenteredMaxSize[s] = e.maxSize;
  }
  platecellchange(db, job);
}

void platecellchange(UIScreensDB* db, jobstr* job) {
  if (!db) return;
  // Counts enabled separations without the default slot. If the master switch is on and the count
  // is 0, the default slot is turned on, so the switch does not stand alone.
  int enabled = 0;
  for (int slot = 0; slot < 64; ++slot)
    enabled += db->cellEnabled[static_cast<size_t>(slot)] ? 1 : 0;
  if (db->plateCellEnabled == 0) {
    db->uniformPatterns = 0;
    db->preserveLand = 0;
    db->cellCentredAuto = 0;
    db->cellCentred = 0;
    // These four follow the switch whatever the suspension.
    saveUniformPatternsToTNJob(job, 0);
    savePreserveLandToTNJob(job, 0);
    saveCellCenteredAutoToTNJob(job, 0);
    saveCellCenteredToTNJob(job, 0);
    db->cellEnabled[kDialogDefaultSlot] = 0;
  } else if (enabled == 0) {
    db->cellEnabled[kDialogDefaultSlot] = 1;
  }
  SavePlateCellParameters(job, db, kDialogDefaultSlot, PlateCell::kOn);
  if (db->cellCentred) {
    forceHimekForCellCentredScreening(db, job, -2);
    db->concentricActive = 0;
  }
  const int count = SeparationCount(job);
  // The size lists are built before the calculation, which needs them to find the number of spots.
  plateCellSizePopup(db, job, kDialogDefaultSlot);
  for (int slot = 0; slot < count; ++slot) plateCellSizePopup(db, job, slot);
  for (int slot = 0; slot < 64; ++slot) {
    if (SlotHasName(job, slot)) calculateCellCentredScreen(db, job, slot);
  }
  calculateCellCentredScreen(db, job, kDialogDefaultSlot);
  check4Mardek(db, job);
  auto finish = [&](int slot) {
    plateCellSizePopup(db, job, slot);
    SavePlateCellParameters(job, db, slot, PlateCell::kSize);
    SavePlateCellParameters(job, db, slot, PlateCell::kPattern);
  };
  finish(kDialogDefaultSlot);
  for (int slot = 0; slot < count; ++slot) finish(slot);
}

// ---- Stores -------------------------------------------------------------------------------

void SaveDeviceResolutionToTNJob(jobstr* job, double resolution) {
  ScreenTable* table = GetScreenTable(job);
  if (!job || !table) return;
  scrtyp* screen = scrpoi(job, table->currentScreen);
  if (!screen || !screen->extended.plateCell) return;
  ExtVordoScreening& e = screen->extended;
  const int device = GetDeviceIndex(job);
  if (e.deviceNumber == device && e.resolution == resolution) return;
  e.deviceNumber = device;
  e.resolution = resolution;
  filmod(job, 0, false);
}

int saveNoiseToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.noise; }, value);
}
int saveFMSizeToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.fmSize; }, value);
}
int saveDotShapeToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.dotShape; }, value);
}
int saveRulingToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.ruling; }, value);
}
int saveRosettesToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.rosettes; }, value);
}
int saveRulingMetricToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.rulingMetric; }, value);
}
int saveNominalToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.rulingNominal; }, value);
}
int saveConcentricParametersToTNJob(jobstr* job, int ring, int space, int grade) {
  // The first store also tests for a current screen; once it succeeds the next two have the same
  // screen and need no test.
  if (StoreValue(
          job, [](ExtVordoScreening& e) -> int32_t& { return e.concentricRing; }, ring)) {
    return 1;
  }
  StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.concentricSpace; }, space);
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.concentricGrade; }, grade);
}
int saveUniformPatternsToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.plateCell->uniformPatterns; }, value);
}
int savePreserveLandToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.plateCell->preserveLand; }, value);
}
int saveCellCenteredToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.plateCell->cellCentred; }, value);
}
int saveCellCenteredAutoToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.plateCell->cellCentredAuto; }, value);
}
// StoreValue tests plateCell and not dravel, so the two blocks must exist together.
int saveDravelEndAdjustToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.dravel->endAdjust; }, value);
}
int saveDravelWhereToTNJob(jobstr* job, int value) {
  return StoreValue(
      job, [](ExtVordoScreening& e) -> int32_t& { return e.dravel->measuredOn; }, value);
}

int SavePlateCellParametersToTNJob(jobstr* job, const PlateCellEntry& entry, int slot,
                                   PlateCell::eSavePlateCell kind) {
  ScreenTable* table = GetScreenTable(job);
  if (!job || !table) return 1;
  scrtyp* screen = scrpoi(job, table->currentScreen);
  if (!screen || !screen->extended.plateCell) return 1;
  // An invalid slot counts as nothing to do and returns 0; 1 is kept for a missing job, table,
  // screen or block.
  if (!ValidSlot(slot)) return 0;
  PlateCellEntry& stored = screen->extended.plateCell->entries[static_cast<size_t>(slot)];
  if (stored == entry) return 0;
  switch (kind) {
    case PlateCell::kOn:
      stored.on = entry.on;
      break;
    case PlateCell::kPattern:
      stored.pattern = entry.pattern;
      break;
    case PlateCell::kSize:
      stored.size = entry.size;
      break;
    case PlateCell::kStartAt:
      stored.startAt = entry.startAt;
      break;
    case PlateCell::kMaxAt:
      stored.maxAt = entry.maxAt;
      break;
    case PlateCell::kFullAt:
      stored.fullAt = entry.fullAt;
      break;
    case PlateCell::kMaxCell:
      stored.maxCell = entry.maxCell;
      break;
    case PlateCell::kMaxSize:
      stored.maxSize = entry.maxSize;
      break;
    default:
      stored = entry;
      break;
  }
  filmod(job, 0, false);
  return 0;
}

int SaveDravelParameterToTNJob(jobstr* job, const DravelEntry& entry, int slot) {
  ScreenTable* table = GetScreenTable(job);
  if (!job || !table) return 1;
  scrtyp* screen = scrpoi(job, table->currentScreen);
  if (!screen || !screen->extended.dravel) return 1;
  if (!ValidSlot(slot)) return 0;
  DravelEntry& stored = screen->extended.dravel->entries[static_cast<size_t>(slot)];
  // Two entries that are both off count as equal whatever their other values: a stored maxDotValue
  // of 10 stays when an entry that is off brings 30. Switching from on to off copies the whole
  // entry.
  if ((stored.on == 0 && entry.on == 0) || stored == entry) return 0;
  stored = entry;
  filmod(job, 0, false);
  return 0;
}
