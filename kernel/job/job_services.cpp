#include "kernel/job/job_services_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/job_version.h>

// layini is in layers.cpp; UndoInitialize in undo.cpp; the edit history in
// edit_history.cpp; filreaini and filmod in file_open_save.cpp; the notes
// in notes.cpp.

void archiveini() {
  // Pending: the archive block callbacks come with the job archive.
}
