// The scratch file a fuzz target writes its input to, so that the readers
// under test read it through the file layer as they read real files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

  bool Fill(const uint8_t* data, size_t size) const {
    std::FILE* out = std::fopen(mPath.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
  }

 private:
  std::string mPath;
};

}  // namespace FuzzSupport
