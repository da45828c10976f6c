#include "kernel/screening/screening_p.h"

#include <kernel/job/job_file_blocks_services.h>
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

// A new or reverted job gets the root of its screening parameters and the
// parameters of its screens.
void InsertParametersAndRebuild(jobstr* job) {
  insertScreeningParameterKey1(job, kScreeningRootParameter, "SCREENING", "Screening", false);
  updateScreeningsParameters(job, -1, true, false, false);
}

void OnScreeningJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
      InitialiseDatabaseOnce();
      NewTable(job);
      InsertParametersAndRebuild(job);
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
      if (job->screens) updateScreeningsParameters(job, -1, true, false, true);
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
      InsertParametersAndRebuild(job);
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
