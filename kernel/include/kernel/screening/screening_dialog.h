// The kernel side of the host's screening dialog: loading an extended screen
// into the dialog model (`UIScreensDB`), the reactions to each change the
// user makes, and the stores that put every changed value into the job's
// current screen.
//
// The reactions change the dialog model always; they store into the job's
// current screen only with a job whose `settingsStoreSuspend` is 0, and
// refresh the screening job parameters only while its
// `parameterUpdateSuspend` is 0. Slot 64 is the default for every
// separation whose own entry is off.
#pragma once

#include <kernel/kernel_export.h>

#include <screeningdb/screens_db.h>

class jobstr;

namespace PlateCell {
// What `SavePlateCellParametersToTNJob` stores of an entry; any other value
// stores the whole entry.
enum eSavePlateCell {
  kOn = 1,
  kPattern = 2,
  kSize = 3,
  kStartAt = 4,
  kMaxAt = 5,
  kFullAt = 6,
  kMaxCell = 7,
  kMaxSize = 8,
  kAll = 9,
};
}  // namespace PlateCell

// Starts the screening database (once per process).
KERNEL_API void screeningini();
// Whether the screening database started; without it the reactions that
// need it do nothing.
KERNEL_API bool screeningIsAvailable();

// Fills the dialog model from a screen's extended settings.
KERNEL_API void loadScreen(UIScreensDB& db, jobstr* job, const ExtVordoScreening& settings,
                           bool nested, bool suspendParameters);

// Dialog reactions.
KERNEL_API void touchSettings(UIScreensDB* db, jobstr* job);
KERNEL_API void RulingUpdate(UIScreensDB* db, jobstr* job);
KERNEL_API void BuildRulingPopup(UIScreensDB* db, jobstr* job);
KERNEL_API void familyPopup(UIScreensDB* db, jobstr* job, int family, int dotShape);
KERNEL_API void familyUpdate(UIScreensDB* db, jobstr* job, int family, int dotShape);
KERNEL_API void DotShapePopup(UIScreensDB* db, jobstr* job, int dotShape);
KERNEL_API void DotShapeUpdate(UIScreensDB* db, jobstr* job, int dotShape);
KERNEL_API void hybridUpdate(UIScreensDB* db, jobstr* job, int type);
KERNEL_API void HybridChange(UIScreensDB* db, jobstr* job, int type);
KERNEL_API void allowHybrid(UIScreensDB* db, jobstr* job);
KERNEL_API void DisableHybridOverride(jobstr* job, int slot);
KERNEL_API bool check4Mardek(UIScreensDB* db, jobstr* job);
KERNEL_API void updateMardekParameters(UIScreensDB* db, jobstr* job);
KERNEL_API bool checkDravel(UIScreensDB* db, jobstr* job, int slot);
KERNEL_API void dravelchange(UIScreensDB* db, jobstr* job, int slot);
KERNEL_API void loadDravelParameters(UIScreensDB* db, jobstr* job, const DravelParameters& dravel);
// Slot -2: every slot.
KERNEL_API void forceHimekForCellCentredScreening(UIScreensDB* db, jobstr* job, int slot);
// The automatic cell-centred values of a slot; false (nothing changed) unless
// automatic cell centring is on and the resolution, the pattern's number and
// the ruling are positive and finite.
KERNEL_API bool UpdateCellCentredAuto(UIScreensDB& db, int slot, double resolution);
KERNEL_API void resetCellCentredAuto(UIScreensDB* db, jobstr* job);
KERNEL_API void plateCellSizePopup(UIScreensDB* db, jobstr* job, int slot);
KERNEL_API void calculateCellCentredScreen(UIScreensDB* db, jobstr* job, int slot);
KERNEL_API void platecellchange(UIScreensDB* db, jobstr* job);
KERNEL_API void loadPlateCellParameters(UIScreensDB* db, jobstr* job,
                                        const PlateCellParameters& plateCell);
KERNEL_API void SavePlateCellParameters(jobstr* job, UIScreensDB* db, int slot,
                                        PlateCell::eSavePlateCell kind);

// Stores into the job's current screen: 1 without a job, screen table or
// current screen, else 0; a value equal to the stored one changes nothing,
// a different one is stored and marks the job modified.
KERNEL_API void SaveDeviceResolutionToTNJob(jobstr* job, double resolution);
KERNEL_API int saveNoiseToTNJob(jobstr* job, int value);
KERNEL_API int saveFMSizeToTNJob(jobstr* job, int value);
KERNEL_API int saveDotShapeToTNJob(jobstr* job, int value);
KERNEL_API int saveRulingToTNJob(jobstr* job, int value);
KERNEL_API int saveRosettesToTNJob(jobstr* job, int value);
KERNEL_API int saveRulingMetricToTNJob(jobstr* job, int value);
KERNEL_API int saveNominalToTNJob(jobstr* job, int value);
KERNEL_API int saveConcentricParametersToTNJob(jobstr* job, int ring, int space, int grade);
KERNEL_API int saveUniformPatternsToTNJob(jobstr* job, int value);
KERNEL_API int savePreserveLandToTNJob(jobstr* job, int value);
KERNEL_API int saveCellCenteredToTNJob(jobstr* job, int value);
KERNEL_API int saveCellCenteredAutoToTNJob(jobstr* job, int value);
KERNEL_API int SavePlateCellParametersToTNJob(jobstr* job, const PlateCellEntry& entry, int slot,
                                              PlateCell::eSavePlateCell kind);
KERNEL_API int saveDravelEndAdjustToTNJob(jobstr* job, int value);
KERNEL_API int saveDravelWhereToTNJob(jobstr* job, int value);
KERNEL_API int SaveDravelParameterToTNJob(jobstr* job, const DravelEntry& entry, int slot);

// Raises a job's `settingsStoreSuspend` (and, when asked, its
// `parameterUpdateSuspend`) for its lifetime; lowered on every way out.
class KERNEL_API ScreeningDialogSuspension {
 public:
  ScreeningDialogSuspension(const jobstr* job, bool settings, bool parameters);
  ~ScreeningDialogSuspension();
  ScreeningDialogSuspension(const ScreeningDialogSuspension&) = delete;
  ScreeningDialogSuspension& operator=(const ScreeningDialogSuspension&) = delete;

 private:
  const jobstr* mJob;
  bool mSettings;
  bool mParameters;
};
