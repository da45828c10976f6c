// The scratch file a fuzz target writes its input to, so that the readers
// under test read it through the file layer as they read real files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace FuzzSupport {

// One scratch file per process, rewritten for every input and removed at exit.
class ScratchFile {
 public:
  explicit ScratchFile(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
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

  // Overwrites the file in place and then cuts it to the input's size.
  // Truncating to zero before writing would make ext4 flush the data to disk
  // on close (its guard for replace-by-truncate), one disk write per input.
  bool Fill(const uint8_t* data, size_t size) const {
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
  std::string mPath;
};

}  // namespace FuzzSupport
