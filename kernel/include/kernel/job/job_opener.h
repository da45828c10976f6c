// Opens a placed job file (picture number - 50000) of a parent job as a child
// job and maps the separations between the two.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

class KERNEL_API JobOpener {
 public:
  JobOpener(jobstr* parent, int index);
  ~JobOpener();
  JobOpener(const JobOpener&) = delete;
  JobOpener& operator=(const JobOpener&) = delete;

  jobstr* GetParent() const { return mParent; }
  int GetIndex() const { return mIndex; }
  // The child job, or null when none is open.
  jobstr* GetJob() const;
  // The child's separation slot for a slot of the parent, -1 when the child
  // has none.
  int ParentSeparationToSeparation(int separation) const;

 private:
  jobstr* mParent;
  int mIndex;
  jobstr* mChild = nullptr;
};
