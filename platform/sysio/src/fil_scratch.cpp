// Scratch files: unnamed files in the system's temporary folder that vanish
// with their handle or their process.
#include <sysio/fil.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace QorSys {

namespace {

// Attempts to find an unused name for the named fallback before giving up.
constexpr int kScratchCreateAttempts = 100;
// Scratch files are the process's own business.
constexpr mode_t kScratchMode = 0600;

bool gUnnamedScratchFiles = true;

// A file of a fresh name in `folder`, created and removed again at once, so
// that only the descriptor holds it. Returns the descriptor or a negative code.
int CreateAndUnlink(const std::string& folder) {
  const std::string stem = (folder == "/" ? std::string() : folder) + "/tivane-";
  for (int attempt = 0; attempt < kScratchCreateAttempts; ++attempt) {
    const std::string path = stem + PosixIo::RandomSuffix() + ".scratch";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kScratchMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return PosixIo::CodeFromErrno(errno, true);
    }
    if (::unlink(path.c_str()) != 0) {
      const int code = PosixIo::CodeFromErrno(errno, false);
      ::close(fd);
      ::unlink(path.c_str());
      return code;
    }
    return fd;
  }
  return kFilErrIO;
}

}  // namespace

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp == '/') ? std::string(tmp) : std::string("/tmp");
}

bool SetUnnamedScratchFiles(bool allowed) { return std::exchange(gUnnamedScratchFiles, allowed); }

int FilImpl::CreateScratch(fil* file, const std::string& folder, int fileType) {
  file->ReleaseForDestruction();
  // An unnamed file never has a name a killed process could leave behind.
  // The kernel refuses O_TMPFILE where the file system has no unnamed files
  // (EOPNOTSUPP, or EISDIR on old kernels); any refusal falls back to a name
  // removed at once, whose own failure is the one reported.
  int fd = gUnnamedScratchFiles
               ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kScratchMode)
               : -1;
  if (fd < 0) {
    fd = CreateAndUnlink(folder);
    if (fd < 0) return fd;
  }
  // No path: the handle cannot be reopened, renamed or deleted by name.
  Adopt(file, fd, FileMode::kWrite, std::string(), fileType);
  return kFilErrNone;
}

int filscratch(fil* file, filerrrec* record, int fileType) {
  if (file == nullptr) return FilImpl::ReportOpen(record, kFilErrParam);
  const int code = FilImpl::CreateScratch(file, TemporaryFolder(), fileType);
  if (code == kFilErrNone && record != nullptr) filerr(file, record);
  return FilImpl::ReportOpen(record, code);
}

}  // namespace QorSys
