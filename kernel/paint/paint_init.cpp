/*
 * Ties each job's paint table to the life of the job and starts the separation, screen, picture
 * and pattern modules. paiini registers the file hooks and the event handler once; from then on
 * the handler gives a created or reverted job a new table and frees it on closing.
 */
#include "kernel/paint/paint_p.h"

#include <kernel/creator/cad_data_services.h>
#include <kernel/job/job_file_blocks_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include "kernel/paint/paint_records_p.h"
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/separation_services.h>
#include <genlib/event.h>
#include <objectdb/list.h>

#include <memory>

namespace {

void FreeStore(jobstr* job) {
  delete job->paints;
  job->paints = nullptr;
}

void NewStore(jobstr* job) {
  // Allocated before the old table is freed, so a failed allocation leaves the job with its old
  // one.
  auto store = std::make_unique<PaintStore>();
  FreeStore(job);
  job->paints = store.release();
  AppendFixedPaints(job);
}

void OnPaintJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      if (job) NewStore(job);
      break;
    case kJobEventClosing:
      if (job) FreeStore(job);
      // The temporary tables are not held by the job, so closing one job empties them for all.
      TemporaryPatterns().Clear();
      TemporaryPaints().Clear();
      break;
    case kJobEventReverted:
      if (job) NewStore(job);
      break;
    case 18:
      ResetPictureTypeCache();
      break;
    default:
      break;
  }
}

}  // namespace

void paiini() {
  static bool started = false;
  if (started) return;
  started = true;
  // The record passes end before the screens' (registered by scrini).
  TivaneLib::JobFile::RegisterPassEndHook(TivaneLib::JobFile::FilePass::kWrite, &paiwriexi);
  TivaneLib::JobFile::RegisterPassEndHook(TivaneLib::JobFile::FilePass::kRead, &paireaexi);
  QorDB::setdefgropai(3);
  sepini();
  scrini();
  picini();
  patternini();
  QorGen::AddEventHandler(&OnPaintJobEvent);
  TivaneLib::CADController::Instance().Initialize();
}
