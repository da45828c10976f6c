#include "kernel/job/job_services_p.h"

void layini() {
  // Pending: the layer module's job-event handler comes with layers.
}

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
