#include "kernel/job/job_services_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/job_version.h>

// layini is in layers.cpp; UndoInitialize in undo.cpp; the edit history in
// edit_history.cpp.

void filreaini() {
  // Pending: the job-file reading set-up comes with opening and saving jobs.
}

void archiveini() {
  // Pending: the archive block callbacks come with the job archive.
}

void NotesInitialize() {
  // Pending: the notes job-event handler comes with notes.
}

void filmod(jobstr* job, int selector, bool force) {
  if (!job || !job->fileState) return;
  if (!force && JobVersionLock::isJobLocked(job)) return;
  // Pending: the open flags and the job version counter come with opening
  // and saving jobs; until then only the job's modified mark is kept, and
  // changed preferences are not tracked.
  if (selector != 0) return;
  job->fileState->SetModified();
}

void TransformNotes(jobstr* /*job*/, int /*refV*/, int /*refH*/, double /*dv*/, double /*dh*/,
                    double /*a*/, double /*b*/, double /*c*/, double /*d*/) {
  // Pending: notes come with the notes module; until then there is nothing
  // to move.
}
