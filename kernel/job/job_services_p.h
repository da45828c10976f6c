// Services of the job model that the job record and start-up call, whose
// full versions come with layers, opening and saving, notes and the archive.
#pragma once

#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <functional>

class jobstr;

// The file state of a job: file references, open flags, display name.
class KERNEL_API filstr {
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
void archiveini();
void NotesInitialize();
// Start-up and shutdown of the edit history: the listener through which the
// certification service reads the jobs' edit histories.
void EditHistoryListInitialize();
void EditHistoryListFinalize();

// Marks the job modified (selector 0) or its preferences changed (other
// selectors). While the job's version is held (JobVersionLock) nothing is
// marked unless `force` is set.
KERNEL_API void filmod(jobstr* job, int selector, bool force);

// Moves the anchors of the job's notes by the affine map with centre
// (refV, refH), matrix rows (a, b) and (c, d) and shift (dv, dh).
void TransformNotes(jobstr* job, int refV, int refH, double dv, double dh, double a, double b,
                    double c, double d);
