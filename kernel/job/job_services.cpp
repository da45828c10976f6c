#include "kernel/job/job_services_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/job_version.h>

// layini is in layers.cpp; UndoInitialize in undo.cpp; the edit history in
// edit_history.cpp; filreaini and filmod in file_open_save.cpp.

void archiveini() {
  // Pending: the archive block callbacks come with the job archive.
}

void NotesInitialize() {
  // Pending: the notes job-event handler comes with notes.
}

void TransformNotes(jobstr* /*job*/, int /*refV*/, int /*refH*/, double /*dv*/, double /*dh*/,
                    double /*a*/, double /*b*/, double /*c*/, double /*d*/) {
  // Pending: notes come with the notes module; until then there is nothing
  // to move.
}
