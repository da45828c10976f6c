/*
 * Creates an empty file under a unique name beside the destination, lets the caller fill it
 * through its path, then renames it over the destination. A non-empty mTemporary marks a pending
 * file: Create sets it, while Commit and Discard clear it, so the destructor's Discard does
 * nothing after a successful Commit. Create must succeed before Commit can.
 */
#include "platform/imagelib/src/replacing_file_p.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QorSys {

namespace {

// Shared by the whole process, so threads writing the same destination get different names.
std::atomic<unsigned> gTemporaryCounter{0};

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Create(const std::string& destination, std::string& error) {
  Discard();
  if (destination.empty()) {
    error = "no file name";
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = destination + ".partial-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(gTemporaryCounter.fetch_add(1));
    // O_EXCL: never reuse (or follow a link at) a name that exists; 0666
    // leaves the permissions to the umask, as for any new file.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      mDestination = destination;
      mTemporary = candidate;
      return true;
    }
    // Only a taken name is worth another attempt.
    if (errno != EEXIST) {
      error = "cannot create a file beside " + destination + ": " + std::strerror(errno);
      return false;
    }
  }
  error = "cannot find a free temporary name beside " + destination;
  return false;
}

bool ReplacingFile::Commit(std::string& error) {
  if (mTemporary.empty()) {
    error = "nothing was written";
    return false;
  }
  if (std::rename(mTemporary.c_str(), mDestination.c_str()) != 0) {
    // The message is built before Discard, whose remove call may change errno.
    error = "cannot replace " + mDestination + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  mTemporary.clear();
  return true;
}

void ReplacingFile::Discard() {
  if (!mTemporary.empty()) {
    std::remove(mTemporary.c_str());
    mTemporary.clear();
  }
}

}  // namespace QorSys
