#include "kernel/screening/screening_p.h"

#include "kernel/job/job_file_blocks_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_file.h>

#include <genlib/message.h>

#include <genlib/event.h>

namespace {

void InitialiseDatabaseOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // A missing database leaves screens of kinds 1 and 2 without their lists;
  // PostScript screens work without it.
  const int result = ScreensDB::screensDBInitialise(false);
  if (result != 0) {
    // A system without a screening database (error 1, no database file)
    // works with PostScript screens only and is not worth a message at every
    // start; a database that is there but fails is reported.
    if (result == 1) return;
    QorGen::message(3, 1, "Screening DLL returns %d (%s)", result,
                    GetScreenError(result - 1).c_str());
    return;
  }
  const TNScreensDB db;
  if (db.getFamilyListCount() == 0) {
    SDTerminate();
    return;
  }
  ScreensController::Instance().Announce(kScreeningDatabaseReady, nullptr);
}

void NewTable(jobstr* job) {
  FreeScreenTable(job->screens);
  job->screens = new ScreenTable();
}

void RebuildParameters(jobstr* job, bool force) {
  // Pending: inserting the screening parameter key (0x6000000, "SCREENING")
  // comes with the screening job parameters.
  updateScreeningsParameters(job, -1, true, false, force);
}

void OnScreeningJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
      InitialiseDatabaseOnce();
      NewTable(job);
      RebuildParameters(job, false);
      break;
    case kJobEventActivated:
      if (job->screens && job->screens->screens.empty()) {
        EnsureDefaultScreen(job);
        job->screens->currentScreen = 0;
        ScreensController::Instance().Announce(kScreensChanged, job);
        ScreensController::Instance().Announce(kScreenSettingsChanged, job);
        // A job whose menus follow it shows the current screen in the
        // screening dialog model.
        const scrtyp* current = scrpoi(job, job->screens->currentScreen);
        if (jobupdmen(job) > 0 && current && current->kind == kScreenExtendedVordo) {
          UIScreensDB dialog;
          loadScreen(dialog, job, current->extended, false, false);
        }
      }
      if (job->screens) RebuildParameters(job, true);
      break;
    case kJobEventCreatedFromJob:
      if (!job->screens) {
        job->screens = new ScreenTable();
        EnsureDefaultScreen(job);
      }
      break;
    case kJobEventReverted:
      DotgainActivate(job, nullptr);
      job->slots[jobstr::kSlotDotGain] = nullptr;
      NewTable(job);
      ScreensController::Instance().Announce(kScreensChanged, job);
      ScreensController::Instance().Announce(kScreenSettingsChanged, job);
      RebuildParameters(job, false);
      break;
    default:
      break;
  }
}

}  // namespace

void scrini() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  gDotShapeList.populate();
  QorGen::AddEventHandler(&OnScreeningJobEvent);
  // The "Default" screen a save added for its screen section goes again
  // when the save ends, however it ends.
  TivaneLib::JobFile::RegisterPassEndHook(TivaneLib::JobFile::FilePass::kWrite, &scrwriexi);
  GetDefaultScreenName();
  readUserDefinedCutbacks();
}

void FreeScreenTable(ScreenTable* table) { delete table; }

ScopedScreeningParameterUpdateSuspender::ScopedScreeningParameterUpdateSuspender(jobstr* job)
    : mJob(job) {
  if (ScreenTable* table = GetScreenTable(mJob)) ++table->parameterUpdateSuspend;
}

ScopedScreeningParameterUpdateSuspender::~ScopedScreeningParameterUpdateSuspender() {
  ScreenTable* table = GetScreenTable(mJob);
  if (!table || table->parameterUpdateSuspend <= 0) return;
  if (--table->parameterUpdateSuspend == 0) {
    updateScreeningsParameters(mJob, -1, true, false, false);
  }
}
