#include "platform/sysio/src/posix_io_p.h"

#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace QorSys::PosixIo {

long ReadAt(int fd, void* bytes, size_t count, long offset) {
  auto* out = static_cast<unsigned char*>(bytes);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, out + done, count - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

int WriteAt(int fd, const void* bytes, size_t count, long offset) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(fd, in + done, count - done,
                                 static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    // pwrite of a regular file writes at least one byte or reports an error;
    // 0 would only come from a full device that did not say so.
    if (put == 0) return -ENOSPC;
    done += static_cast<size_t>(put);
  }
  return 0;
}

void StartWriteback(int fd, long offset, long count) {
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                    SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(fd);
  static_cast<void>(offset);
  static_cast<void>(count);
#endif
}

namespace {

// The system's error behind the layer's latest code of this thread: the
// codes group several errors (EROFS and ETXTBSY are both "locked", ENOSPC
// and EDQUOT both "disk full"), so the system's own words are kept beside.
struct SystemError {
  int code = kFilErrNone;
  int error = 0;
};
thread_local SystemError tLatestSystemError;

int MapErrno(int err, bool creating);

}  // namespace

int CodeFromErrno(int err, bool creating) {
  const int code = MapErrno(err, creating);
  if (code != kFilErrNone) {
    tLatestSystemError = {code, err};
    // This failure is later than any locked file's.
    ForgetLockError();
  }
  return code;
}

int SystemErrorOf(int code) {
  // A file found locked (FileSpec::IsLocked) after this thread's latest
  // failure here: the system's reason for that lock.
  if (code == kFilErrLocked && LatestLockError() != 0) return LatestLockError();
  return code != kFilErrNone && tLatestSystemError.code == code ? tLatestSystemError.error : 0;
}

namespace {

int MapErrno(int err, bool creating) {
  switch (err) {
    case 0:
      return kFilErrNone;
    case ENOENT:
      return creating ? kFilErrFolderNotFound : kFilErrNotFound;
    case ENOTDIR:
      return kFilErrFolderNotFound;
    case EACCES:
    case EPERM:
      return kFilErrPermission;
    case EROFS:
    case ETXTBSY:
      return kFilErrLocked;
    case EISDIR:
      return kFilErrNotAFile;
    case ENOSPC:
    case EDQUOT:
      return kFilErrDiskFull;
    case EFBIG:
      return kFilErrTooLarge;
    case EMFILE:
    case ENFILE:
      return kFilErrTooManyOpen;
    case ENAMETOOLONG:
      return kFilErrBadName;
    case EEXIST:
      return kFilErrDuplicate;
    default:
      return kFilErrIO;
  }
}

}  // namespace

std::string RandomSuffix() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[8] = {};
  if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    // No entropy yet (early boot): a counter and the clock still make names
    // that differ; creation uses O_EXCL and retries, so uniqueness is not at stake.
    static std::atomic<uint64_t> counter{0};
    uint64_t mix =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(::getpid()) << 32);
    for (auto& byte : raw) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
      mix *= 0xBF58476D1CE4E5B9ull;
    }
  }
  std::string suffix;
  for (unsigned char byte : raw) suffix += kDigits[byte % (sizeof kDigits - 1)];
  return suffix;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems refuse to sync folders
  ::close(fd);
}

}  // namespace QorSys::PosixIo
