// Opens a placed job file (picture number 50000 + index) of a parent job as a
// temporary child job with the parent's border and ruler origin, and maps the
// separations of the two jobs onto each other. While the child is open it is
// the current job; closing it makes the parent current again.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/fil.h>

class jobstr;

class KERNEL_API JobOpener {
 public:
  JobOpener(jobstr* parent, int index);
  ~JobOpener();
  JobOpener(const JobOpener&) = delete;
  JobOpener& operator=(const JobOpener&) = delete;

  // Closes the child now (nothing when it is closed already).
  void Close();
  // The child is open.
  bool IsOk() const { return mChild != nullptr; }
  jobstr* GetParentJob() const { return mParent; }
  jobstr* GetParent() const { return mParent; }
  int GetIndex() const { return mIndex; }
  // The child job, or null when none is open.
  jobstr* GetJob() const { return mChild; }
  // The child's slot for a slot of the parent and back; -1 for none, for a
  // slot outside 0-63 and while no child is open.
  int ParentSeparationToSeparation(int separation) const;
  int SeparationToParentSeparation(int separation) const;

 private:
  jobstr* mParent;
  jobstr* mChild = nullptr;
  QorSys::fil mFile;
  int mParentToChild[64];
  int mChildToParent[64];
  int mIndex;
};
