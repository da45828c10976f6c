#include <syslib/file_io.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace QorSys {

FileIO::FileIO(const FileSpec& location) : mLocation(location) {}

FileIO::~FileIO() { Close(); }

bool FileIO::Open(int accessMode, int, int, int) {
  if (IsOpen() || !mLocation.IsValid()) {
    mLastError = IsOpen() ? EBUSY : ENOENT;
    return false;
  }
  int flags = O_CLOEXEC;
  switch (accessMode) {
    case kReadAccess:
      flags |= O_RDONLY;
      break;
    case kWriteAccess:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case kReadWriteAccess:
      flags |= O_RDWR | O_CREAT;
      break;
    default:
      mLastError = EINVAL;
      return false;
  }
  const int descriptor = ::open(mLocation.GetPath().c_str(), flags, 0666);
  if (descriptor < 0) {
    mLastError = errno;
    return false;
  }
  mDescriptor = descriptor;
  mPosition = 0;
  mLastError = 0;
  return true;
}

bool FileIO::Close() {
  if (!IsOpen()) return false;
  const int result = ::close(mDescriptor);
  mDescriptor = -1;
  mPosition = 0;
  if (result != 0) {
    mLastError = errno;
    return false;
  }
  return true;
}

bool FileIO::SetPosition(int64_t offset, int origin) {
  if (!IsOpen()) {
    mLastError = EBADF;
    return false;
  }
  int64_t base = 0;
  if (origin == kFromCurrent) {
    base = mPosition;
  } else if (origin == kFromEnd) {
    base = GetLength();
    if (base < 0) return false;
  } else if (origin != kFromStart) {
    mLastError = EINVAL;
    return false;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    mLastError = EINVAL;
    return false;
  }
  mPosition = base + offset;
  return true;
}

int64_t FileIO::GetLength() const {
  if (!IsOpen()) return -1;
  struct stat status {};
  if (::fstat(mDescriptor, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

int64_t FileIO::Read(void* buffer, size_t size) {
  if (!IsOpen()) {
    mLastError = EBADF;
    return -1;
  }
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(mDescriptor, bytes + done, size - done,
                              static_cast<off_t>(mPosition + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      mLastError = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  mPosition += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

int64_t FileIO::Write(const void* buffer, size_t size) {
  if (!IsOpen()) {
    mLastError = EBADF;
    return -1;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(mDescriptor, bytes + done, size - done,
                               static_cast<off_t>(mPosition + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      mLastError = errno;
      mPosition += static_cast<int64_t>(done);
      return done == 0 ? -1 : static_cast<int64_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  mPosition += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

}  // namespace QorSys
