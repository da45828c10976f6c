// Services of the job model that the job record and start-up call, whose
// full versions come with layers, opening and saving, notes and the archive.
#pragma once

#include <kernel/job/file_state.h>
#include <kernel/job/notes.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <functional>

class jobstr;

// The archive of a job.
class Archive {
  // Pending: archived versions come with the job archive.
};

void layini();
void filreaini();
void archiveini();
// Start-up and shutdown of the edit history: the listener through which the
// certification service reads the jobs' edit histories.
void EditHistoryListInitialize();
void EditHistoryListFinalize();
