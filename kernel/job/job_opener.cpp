/*
 * Opens a job file placed in a parent job as a temporary child job, and translates separation
 * numbers between the two through a pair of 64-entry tables. The constructor makes the child
 * current and loads it; closing frees it and makes the parent current again.
 */
#include <kernel/job/job_opener.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/separation/copy_separations.h>

#include <sysio/sysio.h>

#include <algorithm>

JobOpener::JobOpener(jobstr* parent, int index) : mParent(parent), mIndex(index) {
  std::fill(std::begin(mParentToChild), std::end(mParentToChild), 0);
  std::fill(std::begin(mChildToParent), std::end(mChildToParent), 0);
  if (!parent || index < 0 || index >= PictureCapacityOf(PictureKind::kJob)) return;
  const QorSys::filref* ref = picfilref(parent, kJobPictureBase + index);
  QorSys::filerrrec record;
  if (!ref || QorSys::filope(&mFile, &record, *ref) != 0) return;

  // Kept out of the open-job list, because jobclo throws for a linked job.
  mChild = jobope(false);
  if (!mChild) {
    mFile.Close();
    return;
  }
  mChild->SetParentJob(parent);
  QorSys::tn_rectangle<int> border;
  borrec(parent, border);
  bormod(mChild, border);
  rulset(mChild, border.bottom, border.left);

  // A negative value survives activation, which would otherwise raise the menu update to 1.
  jobsetupdmen(parent, -1);
  jobsetupdmen(mChild, -1);
  jobact(mChild, true);
  jobsetupdmen(mChild, 0);
  jobsetcur(mChild);

  if (readTivaneNoPreview(mChild, &mFile) != 0) {
    Close();
    std::fill(std::begin(mParentToChild), std::end(mParentToChild), -1);
    std::fill(std::begin(mChildToParent), std::end(mChildToParent), -1);
    return;
  }
  std::fill(std::begin(mParentToChild), std::end(mParentToChild), -1);
  CopySeparationsEngine().CopySeparations(mChild, parent, mParentToChild, false);
  std::fill(std::begin(mChildToParent), std::end(mChildToParent), -1);
  // Inverts the table: parent 5 mapped to child 2 gives child 2 back as 5. If several parents
  // share a child, the highest number wins.
  for (int i = 0; i < 64; ++i) {
    const int child = mParentToChild[i];
    if (child >= 0 && child < 64) mChildToParent[child] = i;
  }
}

JobOpener::~JobOpener() { Close(); }

void JobOpener::Close() {
  // Makes a repeated call harmless, as when the destructor follows an explicit close.
  if (!mChild) return;
  // Also clears the current job if it was the child, so activating the parent below does not touch
  // the freed record.
  jobclo(mChild);
  mChild = nullptr;
  jobsetupdmen(mParent, -1);
  jobact(mParent, true);
  jobsetcur(mParent);
  jobsetupdmen(mParent, 1);
  mFile.Close();
}

int JobOpener::ParentSeparationToSeparation(int separation) const {
  // The maps mean something only while the child is open.
  if (!mChild || separation < 0 || separation >= 64) return -1;
  return mParentToChild[separation];
}

int JobOpener::SeparationToParentSeparation(int separation) const {
  if (!mChild || separation < 0 || separation >= 64) return -1;
  return mChildToParent[separation];
}
