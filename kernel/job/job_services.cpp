#include "kernel/job/job_services_p.h"

#include <kernel/job/jobstr.h>

#include <appcore/edit_history.h>

// layini is in layers.cpp.

void filreaini() {
  // Pending: the job-file reading set-up comes with opening and saving jobs.
}

void UndoInitialize() {
  // Pending: the undo history and its job-event handler come with undo.
}

void archiveini() {
  // Pending: the archive block callbacks come with the job archive.
}

void NotesInitialize() {
  // Pending: the notes job-event handler comes with notes.
}

void EditHistoryListInitialize() {
  // Pending: the certification listener of the edit history comes with
  // processing scopes.
}

void EditHistoryListFinalize() {
  // Pending: removing the certification listener.
}

void AddExtraUndoOperation(jobstr* /*job*/, std::function<void()> /*undo*/,
                           std::function<void()> /*redo*/) {
  // Pending: undo steps come with undo; until then a change cannot be undone.
}

void filmod(jobstr* job, int selector, bool /*force*/) {
  // Pending: the open flags, the version lock and the job version counter
  // come with opening and saving jobs; until then only the job's modified
  // mark is kept, and changed preferences are not tracked.
  if (!job || !job->fileState || selector != 0) return;
  job->fileState->SetModified();
}

void TransformNotes(jobstr* /*job*/, int /*refV*/, int /*refH*/, double /*dv*/, double /*dh*/,
                    double /*a*/, double /*b*/, double /*c*/, double /*d*/) {
  // Pending: notes come with the notes module; until then there is nothing
  // to move.
}

void AddActionToHistoryList(jobstr* job, int historyId) {
  // Pending: the areas of everything changed in the spatial tree come with
  // the change tracking of processing scopes; until then the entry carries
  // no areas.
  if (job && job->editHistory) job->editHistory->AddEntry(historyId);
}

namespace TivaneLib {

ProcessingMode::ProcessingMode(jobstr* job, const QorSys::Uni16String& /*name*/, int /*historyId*/,
                               bool /*updateSeparations*/)
    : mJob(job) {
  // Pending: opening the undo step and entering the content-change tracking.
}

ProcessingMode::~ProcessingMode() {
  // Pending: leaving the content-change tracking and recomputing the
  // separation usage of mJob.
}

}  // namespace TivaneLib
