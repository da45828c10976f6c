// The job version counter, block 18 and the version lock.

#include <kernel/output/job_version.h>

#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <sysio/sysio.h>

#include <cstdlib>
#include <string>

namespace {

// The absolute value, with INT_MIN (which has none) read as INT_MAX.
int32_t Magnitude(int32_t counter) {
  // Negating INT32_MIN would overflow, which is undefined for a signed integer.
  if (counter == INT32_MIN) return INT32_MAX;
  return counter < 0 ? -counter : counter;
}

}  // namespace

// Null means that no job is locked.
JobVersionLock* JobVersionLock::msLock = nullptr;

// The sign is passed on: a positive counter means changed since the last read or write, a negative
// one unchanged.
int32_t jobGetVersion(const jobstr* job) { return job ? job->versionCounter : 0; }

void jobVersionUpdate(jobstr* job) {
  if (!job) return;
  // The parameter shows the number without its sign, so -7 reads "7".
  SetParameterStringValue(job, kJobVersionParameter,
                          std::to_string(Magnitude(job->versionCounter)));
}

void jobVersionWrite(QorSys::fil* file, jobstr* job) {
  if (!job || !file) return;
  QorSys::FilWrite32(file, kJobVersionBlockTag);
  const long length = QorSys::filwripos(file);
  QorSys::FilWrite32(file, Magnitude(job->versionCounter));
  QorSys::filwrilen(file, length);
  jobVersionUpdate(job);
  // The sign turns only after the number is stored, and marks the job as unchanged.
  job->versionCounter = -Magnitude(job->versionCounter);
}

void jobVersionRead(QorSys::fil* file, jobstr* job) {
  if (!job || !file) return;
  job->versionCounter = -Magnitude(QorSys::FilRead32(file));
  jobVersionUpdate(job);
}

void jobVersionMarkChanged(jobstr* job) {
  if (!job || JobVersionLock::isJobLocked(job)) return;
  // Changes count once between two writes: -7 becomes 8, further calls leave 8, and the write
  // turns it into -8.
  if (job->versionCounter > 0) return;
  const int32_t magnitude = Magnitude(job->versionCounter);
  // At INT32_MAX the counter stays put instead of overflowing.
  job->versionCounter = magnitude == INT32_MAX ? INT32_MAX : magnitude + 1;
  jobVersionUpdate(job);
}

JobVersionLock::JobVersionLock(jobstr* job) : mJob(job) { msLock = this; }

JobVersionLock::~JobVersionLock() { msLock = nullptr; }

JobVersionLock::JobVersionLock(const JobVersionLock& other) : mJob(other.mJob) {}

JobVersionLock& JobVersionLock::operator=(const JobVersionLock& other) {
  mJob = other.mJob;
  return *this;
}

bool JobVersionLock::isJobLocked(const jobstr* job) { return msLock && msLock->mJob == job; }

namespace TivaneLib {

const char* GetTivaneCreator() { return "Tivane 18.0 rev 0 build 47 (2018-03-30)"; }

}  // namespace TivaneLib
