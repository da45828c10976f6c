// The job version counter, its job-file block 18 and the version lock.
//
// The counter (`jobstr::versionCounter`) counts the saved states in which the
// job was changed. Greater than 0: changed since the last read or save, the
// value is the version the next save stores. 0 or less: unchanged; the
// absolute value is the version last read or written. The job-version
// parameter (0x01020000) shows the absolute value as decimal text.
//
// Block 18 (big-endian): tag 18, length 4, the absolute counter (int32).
//
// One calling thread: the live lock is a plain static pointer.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

namespace QorSys {
class fil;
}

inline constexpr int kJobVersionBlockTag = 18;

// The counter as stored (negative after a read or a save); 0 for null.
KERNEL_API int32_t jobGetVersion(const jobstr* job);
// Writes block 18 with its tag and length, updates the parameter and marks
// the counter as saved. Nothing for a null job.
KERNEL_API void jobVersionWrite(QorSys::fil* file, jobstr* job);
// Reads the version field of block 18 (the file at the content).
KERNEL_API void jobVersionRead(QorSys::fil* file, jobstr* job);
// Sets the job-version parameter to the absolute counter.
KERNEL_API void jobVersionUpdate(jobstr* job);
// The rule of a modification mark: a counter of 0 or less becomes its
// absolute value plus one and the parameter is updated; a positive counter
// stays. Nothing for a null job or a job held by the version lock.
KERNEL_API void jobVersionMarkChanged(jobstr* job);

// Lets the host change a job without the change counting. At most one lock
// is live: constructing one replaces the live lock; destroying any lock
// leaves none live. Copies share the job but never become live.
class KERNEL_API JobVersionLock {
 public:
  explicit JobVersionLock(jobstr* job);
  virtual ~JobVersionLock();
  JobVersionLock(const JobVersionLock& other);
  JobVersionLock& operator=(const JobVersionLock& other);

  // A live lock exists and holds `job`.
  static bool isJobLocked(const jobstr* job);

 private:
  jobstr* mJob;
  static JobVersionLock* msLock;
};

namespace TivaneLib {
// "Tivane 18.0 rev 0 build 47 (2018-03-30)": the producing tool that output
// documents name.
KERNEL_API const char* GetTivaneCreator();
}  // namespace TivaneLib
