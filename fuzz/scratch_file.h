// The scratch file a fuzz target writes its input to, so that the readers
// under test read it through the file layer as they read real files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace FuzzSupport {

// One scratch file per process, rewritten for every input and removed at exit.
// It lives in TMPDIR when that is set, else in /dev/shm when there is one
// (memory, no disk), else in /tmp. The file is written once per input, so it
// is written with plain descriptor calls: no stdio buffer to allocate. It is
// opened anew each time because the code under test may replace the file at
// that path (a save renames a new file over it).
class ScratchFile {
 public:
  explicit ScratchFile(const char* prefix) {
    std::string pattern = Folder() + "/" + prefix + "-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      mPath = pattern;
    }
  }
  ~ScratchFile() {
    if (!mPath.empty()) ::unlink(mPath.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Path() const { return mPath; }

  // The file holds exactly `data` afterwards. It is overwritten in place and
  // then cut to the input's size: truncating to zero before writing would make
  // ext4 flush the data to disk on close (its guard for replace-by-truncate),
  // one disk write per input.
  bool Fill(const uint8_t* data, size_t size) const {
    if (mPath.empty()) return false;
    const int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = true;
    for (size_t done = 0; written && done < size;) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        written = false;
      }
    }
    written = written && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && written;
  }

 private:
  static std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp == '/') return tmp;
    struct stat status {};
    if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
        ::access("/dev/shm", W_OK) == 0) {
      return "/dev/shm";
    }
    return "/tmp";
  }

  std::string mPath;
};

// Sends the temporary files the code under test makes to the memory file
// system when there is one and the run names no other folder (TMPDIR):
// rewriting a file on disk for every input costs more than the read under
// test.
inline void UseMemoryScratch() {
  if (std::getenv("TMPDIR") == nullptr && ::access("/dev/shm", W_OK) == 0) {
    ::setenv("TMPDIR", "/dev/shm", 0);
  }
}

}  // namespace FuzzSupport
