#include <kernel/job/job_opener.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/copy_separations.h>

#include <sysio/sysio.h>

#include <algorithm>

namespace {

// Reads a placed job file into the child without its preview.
// Pending: readTivaneNoPreview (placed job files) reads with the options of
// placed pictures; until it comes, a plain read of the whole file.
int JobOpenerRead(jobstr* child, QorSys::fil* file) {
  TivaneReadInfo info;
  ReadOptions options;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  try {
    return ReadTivaneFile(child, file, info, options, nullptr);
  } catch (const QorSys::FileError& error) {
    return error.code() != 0 ? error.code() : -1;
  }
}

}  // namespace

JobOpener::JobOpener(jobstr* parent, int index) : mParent(parent), mIndex(index) {
  std::fill(std::begin(mParentToChild), std::end(mParentToChild), 0);
  std::fill(std::begin(mChildToParent), std::end(mChildToParent), 0);
  if (!parent || index < 0 || index >= PictureCapacityOf(PictureKind::kJob)) return;
  const QorSys::filref* ref = picfilref(parent, kJobPictureBase + index);
  QorSys::filerrrec record;
  if (!ref || QorSys::filope(&mFile, &record, *ref) != 0) return;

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

  jobsetupdmen(parent, -1);
  jobsetupdmen(mChild, -1);
  jobact(mChild, true);
  jobsetupdmen(mChild, 0);
  jobsetcur(mChild);

  if (JobOpenerRead(mChild, &mFile) != 0) {
    Close();
    std::fill(std::begin(mParentToChild), std::end(mParentToChild), -1);
    std::fill(std::begin(mChildToParent), std::end(mChildToParent), -1);
    return;
  }
  std::fill(std::begin(mParentToChild), std::end(mParentToChild), -1);
  CopySeparationsEngine().CopySeparations(mChild, parent, mParentToChild, false);
  std::fill(std::begin(mChildToParent), std::end(mChildToParent), -1);
  for (int i = 0; i < 64; ++i) {
    const int child = mParentToChild[i];
    if (child >= 0 && child < 64) mChildToParent[child] = i;
  }
}

JobOpener::~JobOpener() { Close(); }

void JobOpener::Close() {
  if (!mChild) return;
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
