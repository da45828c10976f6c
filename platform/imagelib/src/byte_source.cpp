/*
 * Serves bytes at a caller's offset from memory, from a window onto another source, or from a
 * file. Each source fixes its size when constructed and clips reads to it, so a read across the
 * end comes back short and one past it gives 0. A window hands its clipped read on to its base,
 * shifted by its start.
 */
#include <imagelib/byte_source.h>

#include <sysio/output_set.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QorSys {

ImageByteSource::~ImageByteSource() = default;

// A null pointer counts as empty, so ReadAt returns before it copies.
MemoryByteSource::MemoryByteSource(const void* bytes, size_t size)
    : mBytes(static_cast<const uint8_t*>(bytes)), mSize(bytes != nullptr ? size : 0) {}

size_t MemoryByteSource::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (offset >= mSize || count == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, mSize - offset));
  std::memcpy(bytes, mBytes + offset, n);
  return n;
}

WindowByteSource::WindowByteSource(ImageByteSource& base, uint64_t begin, uint64_t length)
    : mBase(base), mBegin(std::min(begin, base.GetSize())) {
  // With the start already clamped, this subtraction cannot wrap: over a 100-byte base, begin 90
  // and length 50 leave 10, begin 120 leaves 0.
  mLength = std::min(length, base.GetSize() - mBegin);
}

size_t WindowByteSource::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (offset >= mLength || count == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, mLength - offset));
  return mBase.ReadAt(mBegin + offset, bytes, n);
}

FileByteSource::FileByteSource(const std::filesystem::path& path) {
  mDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (mDescriptor < 0) {
    mOpenError = errno;
    return;
  }
  struct stat status {};
  if (::fstat(mDescriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    mOpenError = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    ::close(mDescriptor);
    // Keeps the destructor from closing this number again and makes ReadAt return 0.
    mDescriptor = -1;
    return;
  }
  mSize = static_cast<uint64_t>(status.st_size);
  // A picture read while an output set is open is a file no output replaces.
  OutputSet::NoteRead(path.string(), mDescriptor);
}

FileByteSource::~FileByteSource() {
  if (mDescriptor >= 0) ::close(mDescriptor);
}

size_t FileByteSource::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (mDescriptor < 0 || offset >= mSize || count == 0) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, mSize - offset));
  size_t done = 0;
  while (done < count) {
    // pread may deliver less than asked, so each pass resumes after the bytes already read.
    const ssize_t n = ::pread(mDescriptor, static_cast<uint8_t*>(bytes) + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace QorSys
