/*
 * Reads and writes a file through a POSIX descriptor, and splits text into lines by way of a
 * read-ahead block. The position is kept in the object and passed to pread and pwrite, so the
 * descriptor's own offset plays no part. Opening and seeking discard the read-ahead block, since
 * its bytes belong to the earlier place. Reads, writes and seeks need an open file and otherwise
 * fail with EBADF.
 */
#include <syslib/file_io.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace QorSys {

namespace {
// Bytes read ahead at a time by the line reader.
constexpr size_t kTextReadAhead = 64 * 1024;
}  // namespace

FileIOBase::~FileIOBase() = default;

void FileIOBase::ForgetReadAhead() {
  mAhead.clear();
  mAheadPos = 0;
  mTextEnded = false;
}

int FileIOBase::NextByte() {
  if (mAheadPos == mAhead.size()) {
    if (mTextEnded) return -1;
    mAhead.resize(kTextReadAhead);
    const int64_t count = ReadTextBytes(mAhead.data(), mAhead.size());
    // A read error and the end of the data both leave the block empty. mTextEnded then stops
    // further reads until ForgetReadAhead clears it.
    mAhead.resize(count > 0 ? static_cast<size_t>(count) : 0);
    mAheadPos = 0;
    if (mAhead.empty()) {
      mTextEnded = true;
      return -1;
    }
  }
  // The cast keeps a byte 0xFF at 255, distinct from the -1 that marks the end.
  return static_cast<unsigned char>(mAhead[mAheadPos++]);
}

// Characters beyond the limit are consumed but not stored. With limit 4, "abcdef\r\nx" stores
// "abcd", returns kLineTooLong and leaves the next call at "x". An empty line is still a line;
// kNoLine is returned only when no byte was left.
int FileIOBase::Read8BitTextLine(std::string& line, size_t limit) {
  line.clear();
  bool tooLong = false;
  bool any = false;
  for (;;) {
    // Whole stretches of the read-ahead block up to a line end are taken at
    // once; the byte loop below only handles the ends.
    if (mAheadPos < mAhead.size()) {
      const char* begin = mAhead.data() + mAheadPos;
      const char* end = mAhead.data() + mAhead.size();
      const char* stop = begin;
      while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
      const size_t length = static_cast<size_t>(stop - begin);
      if (length > 0) {
        any = true;
        const size_t room = line.size() < limit ? limit - line.size() : 0;
        line.append(begin, length < room ? length : room);
        if (length > room) tooLong = true;
        mAheadPos += length;
      }
    }
    const int byte = NextByte();
    if (byte < 0) {
      if (!any) return kNoLine;
      break;
    }
    any = true;
    if (byte == '\n') break;
    if (byte == '\r') {
      // CR LF ends one line.
      const int following = NextByte();
      // Stepping back works even if NextByte has just loaded a new block, because mAheadPos is
      // then 1.
      if (following >= 0 && following != '\n') --mAheadPos;
      break;
    }
    // This takes the first byte of a freshly loaded block; the next pass copies the stretch after
    // it.
    if (line.size() < limit) {
      line.push_back(static_cast<char>(byte));
    } else {
      tooLong = true;
    }
  }
  return tooLong ? kLineTooLong : kLine;
}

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
      // Write access empties an existing file, while read-write access keeps its content.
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
  // Text read before an earlier close belongs to that opening.
  ForgetReadAhead();
  return true;
}

bool FileIO::OpenDescriptor(int descriptor) {
  if (IsOpen()) {
    mLastError = EBUSY;
    return false;
  }
  if (descriptor < 0) {
    mLastError = EBADF;
    return false;
  }
  // The object owns and later closes this duplicate; the caller's descriptor stays the caller's to
  // close.
  const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    mLastError = errno;
    return false;
  }
  mDescriptor = duplicate;
  mPosition = 0;
  mLastError = 0;
  ForgetReadAhead();
  return true;
}

bool FileIO::Close() {
  if (!IsOpen()) return false;
  const int result = ::close(mDescriptor);
  // The descriptor is given up even when close reports an error, so it is not closed a second
  // time.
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
  // The base is not negative here, so only a positive offset can overflow, and that is tested
  // before the sum is formed. Positions past the end of the file are accepted.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    mLastError = EINVAL;
    return false;
  }
  mPosition = base + offset;
  ForgetReadAhead();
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
  // pread may deliver less than asked, so the loop runs until the buffer is full or the file ends.
  // An error returns -1 and leaves mPosition where it was.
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
      // If 100 of 300 bytes were written before the error, the result is 100 and the position
      // moves by 100, with mLastError set. Callers must therefore compare the result with the
      // size.
      return done == 0 ? -1 : static_cast<int64_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  mPosition += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

}  // namespace QorSys
