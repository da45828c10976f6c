// A real write failure for tests: while a `FileSizeLimit` lives, the process
// may not write files beyond a size (the system's file size limit, with its
// signal ignored), so a write past it fails as on a full disk, whatever user
// runs the tests.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace TestSupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : mPreviousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
    if (::getrlimit(RLIMIT_FSIZE, &mPrevious) != 0) return;
    struct rlimit limit = mPrevious;
    limit.rlim_cur = bytes;
    mSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (mSet) ::setrlimit(RLIMIT_FSIZE, &mPrevious);
    std::signal(SIGXFSZ, mPreviousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // False when the limit could not be set (the test cannot go on).
  bool IsSet() const { return mSet; }

 private:
  struct rlimit mPrevious {};
  void (*mPreviousHandler)(int);
  bool mSet = false;
};

}  // namespace TestSupport
