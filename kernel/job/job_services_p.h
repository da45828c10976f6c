// Services of the job model that the job record and start-up call, whose
// full versions come with layers, opening and saving, undo, notes, the
// archive and the edit history.
#pragma once

#include <syslib/uni16.h>

#include <functional>

class jobstr;

// The file state of a job: file references, open flags, display name.
class filstr {
 public:
  explicit filstr(jobstr* owner) : mOwner(owner) {}
  jobstr* GetOwner() const { return mOwner; }

  // Whether `filmod` marked the job modified since the record was made.
  bool IsModified() const { return mModified; }
  void SetModified() { mModified = true; }

 private:
  // Pending: file references, open and contone flags and the display name
  // come with opening and saving jobs; until then the modified mark is a
  // single flag.
  jobstr* mOwner;
  bool mModified = false;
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

// Marks the job modified (selector 0) or its preferences changed (other
// selectors); `force` passes the version lock.
void filmod(jobstr* job, int selector, bool force);

// Moves the anchors of the job's notes by the affine map with centre
// (refV, refH), matrix rows (a, b) and (c, d) and shift (dv, dh).
void TransformNotes(jobstr* job, int refV, int refH, double dv, double dh, double a, double b,
                    double c, double d);

// Adds an edit-history entry with `historyId` for everything that changed.
void AddActionToHistoryList(jobstr* job, int historyId);

namespace TivaneLib {

// The scope every editing operation opens on a job: an undo step with a
// localised action name and history id, updates held back while it runs,
// and the separation usage recomputed when it ends.
class ProcessingMode {
 public:
  ProcessingMode(jobstr* job, const QorSys::Uni16String& name, int historyId,
                 bool updateSeparations);
  ~ProcessingMode();
  ProcessingMode(const ProcessingMode&) = delete;
  ProcessingMode& operator=(const ProcessingMode&) = delete;

 private:
  // Pending: the undo step, the content-change tracking and the error
  // reporter come with processing scopes and undo.
  jobstr* mJob;
};

}  // namespace TivaneLib
