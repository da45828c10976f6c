// Services of the job model that the job record and start-up call, whose
// full versions come with layers, opening and saving, undo, notes, the
// archive and the edit history.
#pragma once

#include <functional>

class jobstr;

// The file state of a job: file references, open flags, display name.
class filstr {
 public:
  explicit filstr(jobstr* owner) : mOwner(owner) {}
  jobstr* GetOwner() const { return mOwner; }

 private:
  // Pending: file references, open and contone flags and the display name
  // come with opening and saving jobs.
  jobstr* mOwner;
};

// The archive of a job.
class Archive {
  // Pending: archived versions come with the job archive.
};

void layini();
void filreaini();
void UndoInitialize();
void archiveini();
void NotesInitialize();
void EditHistoryListInitialize();
void EditHistoryListFinalize();

// Registers an extra undo and redo function on the job's current undo step.
void AddExtraUndoOperation(jobstr* job, std::function<void()> undo, std::function<void()> redo);
