/*
 * Reads and writes files through one buffer per handle, which is either in the reading or in the
 * writing state, as filout tells. In both, the current position is mBase, the file offset of the
 * buffer's start, plus the distance of filptr from that start. EnsureReading and EnsureWriting
 * switch states and keep the position; bytes still to be written are flushed before reading
 * begins. Failures go through Fail, which records the first error on the handle and throws if an
 * error point is installed. The free functions pass their work on to FilImpl.
 */
#include <sysio/fil.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace QorSys {

namespace {

// Besides being the buffer's size, this is the length from which ReadBytes and WriteBytes can
// bypass the buffer.
constexpr size_t kBufferBytes = static_cast<size_t>(fil::kBufferSize);

// A safe save that is synced on close hands its bytes to the disk a slice at
// a time while it goes on writing, so that the sync at the close only waits
// for the last slice instead of the whole file.
constexpr long kWritebackSlice = 1L << 20;

// Called after bytes [start, end) reached the file: starts the disk writes
// of each whole slice that they complete.
void StartWritebackOfSlices(const fil* file, long start, long end) {
  if (!FilImpl::WritesBehind(file)) return;
  // Starts with the slice that holds `start`; earlier ones were completed by earlier writes. With
  // slices of 1048576 bytes, a write from 1000000 to 2200000 completes the first two, ending at
  // 1048576 and 2097152, and leaves the third for later.
  for (long slice = start / kWritebackSlice + 1; slice * kWritebackSlice <= end; ++slice) {
    PosixIo::StartWriteback(FilImpl::Descriptor(file), (slice - 1) * kWritebackSlice,
                            kWritebackSlice);
  }
}

// The first byte is the most significant: 12 34 (hex) gives 0x1234. Nothing is sign-extended.
uint32_t LoadBig(const uint8_t* p, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

// Stores the low `count` bytes from the last to the first, and drops higher bits: 0x12345 in two
// bytes becomes 23 45 (hex).
void StoreBig(uint8_t* p, uint32_t value, size_t count) {
  for (size_t i = count; i-- > 0;) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// One-byte and two-byte values come back unsigned, so FF FF gives 65535; only four bytes can give
// a negative number. A failed read returns 0, just like a stored zero, so callers have to look at
// the handle's error to tell them apart.
int32_t ReadValue(fil* file, size_t count) {
  uint8_t bytes[4];
  if (FilImpl::ReadBytes(file, bytes, count) != 0) return 0;
  return static_cast<int32_t>(LoadBig(bytes, count));
}

void WriteValue(fil* file, int32_t value, size_t count) {
  uint8_t bytes[4];
  StoreBig(bytes, static_cast<uint32_t>(value), count);
  FilImpl::WriteBytes(file, bytes, count);
}

// Fills the placeholder at `token` with the count of bytes written after it.
int FillPlaceholder(fil* file, long token, size_t width, uint64_t maximum) {
  if (!file->IsOpen()) return FilImpl::Fail(file, kFilErrNotOpen);
  if (file->GetMode() == FileMode::kRead) return FilImpl::Fail(file, kFilErrWrongMode);
  const long position = FilImpl::Position(file);
  const long widthBytes = static_cast<long>(width);
  // The whole placeholder must lie before the current position, or the count below would be
  // negative.
  if (token < 0 || token > position - widthBytes) return FilImpl::Fail(file, kFilErrParam);
  // With a token of 100, a width of 4 and the position at 150, the count is 46: the placeholder
  // itself is not included.
  const uint64_t count = static_cast<uint64_t>(position - token - widthBytes);
  if (count > maximum) return FilImpl::Fail(file, kFilErrParam);
  uint8_t bytes[4];
  StoreBig(bytes, static_cast<uint32_t>(count), width);
  return FilImpl::PatchBytes(file, token, bytes, width);
}

long WritePlaceholder(fil* file, size_t width) {
  // The return value cannot report a failure, since it is a position either way; the error is on
  // the handle.
  if (FilImpl::EnsureWriting(file) != 0) return FilImpl::Position(file);
  const long token = FilImpl::Position(file);
  const uint8_t zeros[4] = {};
  FilImpl::WriteBytes(file, zeros, width);
  return token;
}

}  // namespace

// ---- Handle ------------------------------------------------------------------------

fil::~fil() { ReleaseForDestruction(); }

fil::fil(fil&& other) noexcept { *this = std::move(other); }

// The handle's own state is released first, hence the test for self-assignment. filptr is taken
// over as it stands, so mBuffer has to hand over the very memory it points into. The source is
// left closed, with no error point and no read limit. A new field has to be added here too.
fil& fil::operator=(fil&& other) noexcept {
  if (this == &other) return *this;
  ReleaseForDestruction();
  filptr = std::exchange(other.filptr, nullptr);
  filcnt = std::exchange(other.filcnt, 0);
  filroom = std::exchange(other.filroom, 0);
  filout = std::exchange(other.filout, false);
  mFd = std::exchange(other.mFd, -1);
  mMode = std::exchange(other.mMode, FileMode::kClosed);
  mDeleteOnDiscard = std::exchange(other.mDeleteOnDiscard, false);
  mSyncOnClose = std::exchange(other.mSyncOnClose, true);
  mFileType = std::exchange(other.mFileType, 0);
  mError = std::exchange(other.mError, kFilErrNone);
  mLostAt = std::exchange(other.mLostAt, kNothingLost);
  mLostCode = std::exchange(other.mLostCode, kFilErrNone);
  mUncaughtAtOpen = std::exchange(other.mUncaughtAtOpen, 0);
  mValid = std::exchange(other.mValid, 0);
  mReadLimit = std::exchange(other.mReadLimit, LONG_MAX);
  mBase = std::exchange(other.mBase, 0);
  mErrorPoint = std::exchange(other.mErrorPoint, nullptr);
  mBuffer = std::move(other.mBuffer);
  mPath = std::move(other.mPath);
  // A moved-from string may still hold text, so each path is cleared explicitly.
  other.mPath.clear();
  mTempPath = std::move(other.mTempPath);
  other.mTempPath.clear();
  mSavePath = std::move(other.mSavePath);
  other.mSavePath.clear();
  mAsync = std::move(other.mAsync);
  return *this;
}

void fil::filini() {
  Discard();
  // A reused handle must not throw to the record of its previous user or stop at an old limit.
  mErrorPoint = nullptr;
  mReadLimit = LONG_MAX;
}

FileSpec fil::GetFileSpec() const {
  return mPath.empty() ? FileSpec() : FileSpec(std::filesystem::path(mPath));
}

// ---- Failure reporting ---------------------------------------------------------------

int FilImpl::Fail(fil* file, int code) {
  // With an error point installed this does not return: it fills the record and throws. Callers
  // therefore bring the handle and the output memory into a consistent state before they call it.
  FailQuiet(file, code);
  if (filerrrec* point = file->mErrorPoint) {
    point->code = code;
    point->offset = Position(file);
    throw FileError(code, file->mPath, point->offset);
  }
  return code;
}

int FilImpl::FailQuiet(fil* file, int code) {
  // The first error stays until it is cleared, since later ones often only follow from it. The
  // return value is still the new code.
  if (file->mError == kFilErrNone) file->mError = code;
  return code;
}

void FilImpl::NoteLost(fil* file, long at, int code) {
  // Only the lowest lost offset is kept, which is enough for SetEnd to decide whether a cut
  // removes all the damage. After losses at 8192 and 4096 the note says 4096: cutting the file at
  // 4096 clears it, cutting at 5000 does not.
  if (at < file->mLostAt) {
    file->mLostAt = at;
    file->mLostCode = code;
  }
}

int FilImpl::ClearError(fil* file) {
  if (file == nullptr) return kFilErrNone;
  // Only mError is cleared. The note of lost bytes stays, because clearing an error does not bring
  // them back; SetEnd drops it when the file is cut at or before them.
  file->mError = kFilErrNone;
  return file->GetErrorCode();
}

int FilImpl::SetEnd(fil* file, long end) {
  if (!file->IsOpen()) return FilImpl::Fail(file, kFilErrNotOpen);
  if (file->GetMode() == FileMode::kRead) return FilImpl::Fail(file, kFilErrWrongMode);
  if (end < 0) return FilImpl::Fail(file, kFilErrPosition);
  const long position = FilImpl::Position(file);
  if (file->filout) {
    // Buffered bytes before `end` go to the file; those beyond it are dropped.
    const long buffered = position - file->mBase;
    // With mBase 1000 and 200 bytes buffered, an end of 1100 keeps 100 bytes, 900 keeps none and
    // 5000 keeps all 200. Pulling filptr back makes Flush write just these.
    const long keep = std::clamp(end - file->mBase, 0L, buffered);
    file->filptr = FilImpl::Buffer(file) + keep;
    file->filroom = fil::kBufferSize - static_cast<int32_t>(keep);
    if (int code = FilImpl::Flush(file, true)) return code;
    // Flush left mBase behind the kept bytes. Setting it back to the old position means that
    // cutting the file does not move the caller, even if the position is now beyond the end.
    file->mBase = position;
  }
  if (::ftruncate(file->mFd, static_cast<off_t>(end)) != 0) {
    return FilImpl::Fail(file, PosixIo::CodeFromErrno(errno, false));
  }
  if (!file->filout) {
    // Read-ahead bytes beyond the new end are gone from the file.
    const long validEnd = file->mBase + file->mValid;
    if (validEnd > end) {
      file->mValid = static_cast<int32_t>(std::max(0L, end - file->mBase));
      // The position itself may be beyond the cut. It is kept by starting an empty buffer there:
      // with mBase 0, position 2000 and end 1000, mBase becomes 2000. mBase has to be set before
      // filptr, as the position is worked out from both.
      if (FilImpl::Position(file) > file->mBase + file->mValid) {
        file->mBase = FilImpl::Position(file);
        file->filptr = FilImpl::Buffer(file);
        file->mValid = 0;
      }
      FilImpl::ClampReadCount(file);
    }
  }
  // Lost bytes at or beyond the new end are no longer part of the file, so their error goes with
  // them.
  if (file->mLostAt >= end) {
    file->mLostAt = fil::kNothingLost;
    file->mLostCode = kFilErrNone;
  }
  return kFilErrNone;
}

int ClearFileError(fil* file) { return FilImpl::ClearError(file); }

int SetFileEnd(fil* file, long end) { return FilImpl::SetEnd(file, end); }

// ---- Read limit ---------------------------------------------------------------------------

void FilImpl::ClampReadCount(fil* file) {
  if (file->filout || !file->mBuffer) return;
  // filcnt is what may be read without a refill: the bytes left in the buffer or up to the limit,
  // whichever is less. With mBase 1000, offset 100, mValid 4096 and a limit of 1500, that is
  // min(3996, 400) = 400.
  const long offset = file->filptr - Buffer(file);
  const long inBuffer = static_cast<long>(file->mValid) - offset;
  const long beforeLimit = file->mReadLimit - (file->mBase + offset);
  file->filcnt = static_cast<int32_t>(std::max(0L, std::min(inBuffer, beforeLimit)));
}

FileReadLimit::FileReadLimit(fil* file, long end)
    : mFile(file), mPrevious(FilImpl::ReadLimit(file)) {
  // A nested limit can only narrow the outer one: 500 inside 300 stays 300. A negative end counts
  // as 0.
  FilImpl::ReadLimit(file) = std::min(mPrevious, std::max(0L, end));
  FilImpl::ClampReadCount(file);
}

FileReadLimit::~FileReadLimit() {
  // Puts back the limit found at construction, so nested limits must end in reverse order. The new
  // clamp makes bytes readable again that were in the buffer but hidden by the limit.
  FilImpl::ReadLimit(mFile) = mPrevious;
  FilImpl::ClampReadCount(mFile);
}

long filreadlimit(const fil* file) { return FilImpl::ReadLimitOf(file); }

// ---- Buffer -----------------------------------------------------------------------------

int FilImpl::EnsureReading(fil* file) {
  if (!file->IsOpen()) return Fail(file, kFilErrNotOpen);
  if (!file->filout) return 0;
  // A handle that wrote: write the buffer out, then read from where it stands.
  if (int code = Flush(file, true)) return code;
  // This comes after the flush, which does nothing once filout is false. Flush has moved mBase
  // behind the written bytes, so the empty buffer starts at the current position.
  file->filout = false;
  file->filptr = Buffer(file);
  file->filcnt = 0;
  file->filroom = 0;
  file->mValid = 0;
  return 0;
}

int FilImpl::EnsureWriting(fil* file) {
  if (!file->IsOpen()) return Fail(file, kFilErrNotOpen);
  if (file->mMode == FileMode::kRead) return Fail(file, kFilErrWrongMode);
  if (file->filout) return 0;
  // Drop what was read ahead; writing starts at the current position.
  file->mBase = Position(file);
  file->mValid = 0;
  file->filout = true;
  file->filptr = Buffer(file);
  // A count of zero keeps the fast path in ReadBytes and similar tests from taking write-buffer
  // bytes for read-ahead.
  file->filcnt = 0;
  file->filroom = fil::kBufferSize;
  return 0;
}

long FilImpl::Refill(fil* file) {
  // Expects the reading state with filcnt used up. Returns the bytes now available, 0 at the end
  // of the file or at the read limit, or an error code, which callers recognise by its negative
  // sign.
  const long position = Position(file);
  if (position >= file->mReadLimit) {
    // Nothing may be read here: the read limit acts as the end of the file.
    file->filcnt = 0;
    return 0;
  }
  const long got = PosixIo::ReadAt(file->mFd, Buffer(file), kBufferBytes, position);
  file->mBase = position;
  file->filptr = Buffer(file);
  if (got < 0) {
    file->mValid = 0;
    file->filcnt = 0;
    return Fail(file, PosixIo::CodeFromErrno(static_cast<int>(-got), false));
  }
  // The load may reach beyond the read limit. mValid counts all of it, while filcnt is clamped, so
  // lifting the limit needs no second read.
  file->mValid = static_cast<int32_t>(got);
  ClampReadCount(file);
  return file->filcnt;
}

// Forgets the read-ahead bytes but keeps the position, so the next read fetches them from the file
// again. Does nothing in the writing state, where the buffer holds the only copy.
void FilImpl::DropReadAhead(fil* file) {
  if (file->filout || !file->mBuffer) return;
  file->mBase = Position(file);
  file->mValid = 0;
  file->filptr = Buffer(file);
  file->filcnt = 0;
}

// Writes the buffered bytes at mBase and leaves an empty buffer behind them. With mayThrow false
// an error is only recorded, even if an error point is installed.
int FilImpl::Flush(fil* file, bool mayThrow) {
  if (!file->filout || !file->mBuffer) return 0;
  const size_t buffered = static_cast<size_t>(file->filptr - Buffer(file));
  if (buffered == 0) return 0;
  const int result = PosixIo::WriteAt(file->mFd, Buffer(file), buffered, file->mBase);
  // The bytes are dealt with either way: on failure they are lost, and the
  // error on the handle keeps a safe save from replacing the original.
  const long start = file->mBase;
  file->mBase += static_cast<long>(buffered);
  file->filptr = Buffer(file);
  file->filroom = fil::kBufferSize;
  if (result == 0) {
    StartWritebackOfSlices(file, start, file->mBase);
    return 0;
  }
  const int code = PosixIo::CodeFromErrno(-result, false);
  // The loss is noted first, since Fail may throw.
  NoteLost(file, start, code);
  return mayThrow ? Fail(file, code) : FailQuiet(file, code);
}

int FilImpl::ReadBytes(fil* file, void* bytes, size_t count) {
  auto* out = static_cast<uint8_t*>(bytes);
  if (count == 0) return 0;
  // Fast path for bytes that are already in the buffer. A handle that is closed or writing has no
  // readable count and goes on to the checks below.
  if (!file->filout && file->filcnt >= 0 && static_cast<size_t>(file->filcnt) >= count) {
    std::memcpy(out, file->filptr, count);
    file->filptr += count;
    file->filcnt -= static_cast<int32_t>(count);
    return 0;
  }
  if (int code = EnsureReading(file)) {
    std::memset(out, 0, count);
    return code;
  }
  size_t left = count;
  while (left > 0) {
    if (file->filcnt > 0) {
      const size_t take = std::min(left, static_cast<size_t>(file->filcnt));
      std::memcpy(out, file->filptr, take);
      file->filptr += take;
      file->filcnt -= static_cast<int32_t>(take);
      out += take;
      left -= take;
      continue;
    }
    // This point is reached only with the buffered bytes used up, so the direct read continues
    // exactly where they ended.
    if (left >= kBufferBytes) {
      // Large reads go straight to the caller's memory, up to the read limit.
      const long position = Position(file);
      const size_t allowed = static_cast<size_t>(std::max(0L, file->mReadLimit - position));
      const long got = PosixIo::ReadAt(file->mFd, out, std::min(left, allowed), position);
      if (got < 0) {
        std::memset(out, 0, left);
        return Fail(file, PosixIo::CodeFromErrno(static_cast<int>(-got), false));
      }
      // Moves the position behind the bytes read, with nothing left in the buffer.
      file->mBase = position + got;
      file->mValid = 0;
      file->filptr = Buffer(file);
      file->filcnt = 0;
      out += got;
      left -= static_cast<size_t>(got);
      // A short count is taken as the end of the file or of the read limit. The missing part is
      // zeroed, so the caller never sees stale memory.
      if (left > 0) {
        std::memset(out, 0, left);
        return Fail(file, kFilErrEOF);
      }
      return 0;
    }
    const long got = Refill(file);
    if (got <= 0) {
      // What was copied before the end stays, and only the rest is zeroed.
      std::memset(out, 0, left);
      return got < 0 ? static_cast<int>(got) : Fail(file, kFilErrEOF);
    }
  }
  return 0;
}

int FilImpl::WriteBytes(fil* file, const void* bytes, size_t count) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (count == 0) return 0;
  if (int code = EnsureWriting(file)) return code;
  size_t left = count;
  while (left > 0) {
    // A full buffer is written only when more bytes arrive. With a buffer of 4096 bytes holding
    // 1000, a write of 10000 copies 3096, flushes, and sends the remaining 6904 straight to the
    // file.
    if (file->filroom == 0) {
      if (int code = Flush(file, true)) return code;
    }
    // The buffer must be empty here, or these bytes would overtake the ones in it and mBase would
    // be the wrong offset.
    if (file->filptr == Buffer(file) && left >= kBufferBytes) {
      // Large writes go straight to the file.
      const long start = file->mBase;
      const int result = PosixIo::WriteAt(file->mFd, in, left, start);
      // mBase moves on even if the write failed, so later bytes still land at their intended
      // offsets. The gap is noted as lost.
      file->mBase += static_cast<long>(left);
      if (result == 0) {
        StartWritebackOfSlices(file, start, file->mBase);
        return 0;
      }
      const int code = PosixIo::CodeFromErrno(-result, false);
      NoteLost(file, start, code);
      return Fail(file, code);
    }
    const size_t take = std::min(left, static_cast<size_t>(file->filroom));
    std::memcpy(file->filptr, in, take);
    file->filptr += take;
    file->filroom -= static_cast<int32_t>(take);
    in += take;
    left -= take;
  }
  return 0;
}

// Overwrites bytes that lie before the current position without moving it.
int FilImpl::PatchBytes(fil* file, long offset, const uint8_t* bytes, size_t count) {
  const long end = offset + static_cast<long>(count);
  if (file->filout) {
    // Bytes still in the buffer change there; bytes before it are in the file.
    const long bufferStart = file->mBase;
    const long bufferEnd = Position(file);
    // The range can straddle the start of the buffer. With the buffer at 1000, four bytes at 998
    // go half to the file, 998 and 999, and half into the buffer at indexes 0 and 1.
    const long fileEnd = std::min(end, bufferStart);
    if (offset < fileEnd) {
      const int result =
          PosixIo::WriteAt(file->mFd, bytes, static_cast<size_t>(fileEnd - offset), offset);
      if (result != 0) {
        const int code = PosixIo::CodeFromErrno(-result, false);
        NoteLost(file, offset, code);
        return Fail(file, code);
      }
    }
    for (long at = std::max(offset, bufferStart); at < std::min(end, bufferEnd); ++at) {
      Buffer(file)[at - bufferStart] = bytes[at - offset];
    }
    return 0;
  }
  // Reading state: the file gets the bytes, and so does a read-ahead copy.
  const int result = PosixIo::WriteAt(file->mFd, bytes, count, offset);
  if (result != 0) {
    const int code = PosixIo::CodeFromErrno(-result, false);
    NoteLost(file, offset, code);
    return Fail(file, code);
  }
  const long validEnd = file->mBase + file->mValid;
  // Without this, a read after seeking back within the buffer would return the old bytes.
  for (long at = std::max(offset, file->mBase); at < std::min(end, validEnd); ++at) {
    Buffer(file)[at - file->mBase] = bytes[at - offset];
  }
  return 0;
}

// Reads up to and including a NUL. Text that does not fit is cut, but still read to its end: ten
// characters with a capacity of 4 store three and a NUL, and the position ends behind the NUL in
// the file. A limit of 0 means none.
int FilImpl::ReadText(fil* file, char* buffer, size_t capacity, size_t limit) {
  if (buffer == nullptr) capacity = 0;
  size_t stored = 0;
  size_t scanned = 0;
  auto terminate = [&] {
    if (capacity > 0) buffer[std::min(stored, capacity - 1)] = '\0';
  };
  if (int code = EnsureReading(file)) {
    terminate();
    return code;
  }
  for (;;) {
    if (file->filcnt == 0) {
      const long got = Refill(file);
      if (got <= 0) {
        terminate();
        return got < 0 ? static_cast<int>(got) : Fail(file, kFilErrEOF);
      }
    }
    size_t window = static_cast<size_t>(file->filcnt);
    // With a limit, look at no more than one byte past it: that one must be the NUL.
    if (limit > 0) window = std::min(window, limit + 1 - scanned);
    const auto* nul = static_cast<const uint8_t*>(std::memchr(file->filptr, 0, window));
    // With a limit of 3, "abc" and its NUL fit the window of four bytes. For "abcd" the window
    // holds no NUL, scanned becomes 4, and the record is refused below.
    const size_t chunk = nul ? static_cast<size_t>(nul - file->filptr) : window;
    if (capacity > 0 && stored < capacity - 1) {
      const size_t take = std::min(chunk, capacity - 1 - stored);
      std::memcpy(buffer + stored, file->filptr, take);
      stored += take;
    }
    scanned += chunk;
    const size_t consumed = chunk + (nul ? 1 : 0);
    file->filptr += consumed;
    file->filcnt -= static_cast<int32_t>(consumed);
    if (nul) {
      terminate();
      return 0;
    }
    if (limit > 0 && scanned > limit) {
      terminate();
      return Fail(file, kFilErrBadRecord);
    }
  }
}

int FilImpl::Seek(fil* file, long position) {
  if (!file->IsOpen()) return Fail(file, kFilErrNotOpen);
  if (position < 0) return Fail(file, kFilErrPosition);
  if (file->filout) {
    // The buffered bytes belong to the old position, so they are written before mBase changes. The
    // handle stays in the writing state.
    if (int code = Flush(file, true)) return code;
    file->mBase = position;
    return 0;
  }
  // Within what was read ahead only the pointer moves.
  if (position >= file->mBase && position <= file->mBase + file->mValid) {
    // The end of the read-ahead counts as inside: with mBase 1000 and mValid 500, position 1500
    // gives offset 500 and a filcnt of 0, and the next read refills from there.
    const int32_t offset = static_cast<int32_t>(position - file->mBase);
    file->filptr = Buffer(file) + offset;
    ClampReadCount(file);
    return 0;
  }
  file->mBase = position;
  file->mValid = 0;
  file->filptr = Buffer(file);
  file->filcnt = 0;
  return 0;
}

long FilImpl::Size(const fil* file) {
  if (!file->IsOpen()) return 0;
  struct stat info {};
  long size = 0;
  // If the size cannot be determined, it counts as 0.
  if (::fstat(file->mFd, &info) == 0) size = static_cast<long>(info.st_size);
  // Bytes still in the buffer will extend the file.
  if (file->filout && file->filptr != Buffer(file)) size = std::max(size, Position(file));
  // With 1000 bytes in the file and buffered bytes up to position 1200, the size is 1200. When the
  // buffer only overwrites earlier bytes, the file's own size is larger and wins.
  return size;
}

// ---- Values -----------------------------------------------------------------------------

int32_t filrea8sub(fil* file) { return ReadValue(file, 1); }
int32_t filrea16sub(fil* file) { return ReadValue(file, 2); }
int32_t filrea32sub(fil* file) { return ReadValue(file, 4); }
void filwri8sub(fil* file, int32_t value) { WriteValue(file, value, 1); }
void filwri16sub(fil* file, int32_t value) { WriteValue(file, value, 2); }
void filwri32sub(fil* file, int32_t value) { WriteValue(file, value, 4); }

int filrea(fil* file, void* bytes, long count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) return FilImpl::Fail(file, kFilErrParam);
  return FilImpl::ReadBytes(file, bytes, static_cast<size_t>(count));
}

int filwri(fil* file, const void* bytes, long count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) return FilImpl::Fail(file, kFilErrParam);
  return FilImpl::WriteBytes(file, bytes, static_cast<size_t>(count));
}

int filreastrnul(fil* file, char* buffer, int maximum) {
  return FilImpl::ReadText(file, buffer, maximum > 0 ? static_cast<size_t>(maximum) : 0, 0);
}

int filwristrnul(fil* file, const char* text) {
  // A null text is written as an empty one, that is, as a single NUL.
  if (text == nullptr) text = "";
  return FilImpl::WriteBytes(file, text, std::strlen(text) + 1);
}

// Reads a two-byte count and then that many bytes. With a count of 300 and a maximum of 100, 99
// bytes are stored and 201 are read and dropped, so the position ends behind the string either
// way.
int filreastring(fil* file, char* buffer, int maximum) {
  const size_t capacity = (buffer != nullptr && maximum > 0) ? static_cast<size_t>(maximum) : 0;
  // Cleared up front so that a failure to read the count leaves an empty text, whether it returns
  // or throws.
  if (capacity > 0) buffer[0] = '\0';
  uint8_t countBytes[2];
  if (int code = FilImpl::ReadBytes(file, countBytes, 2)) return code;
  size_t left = LoadBig(countBytes, 2);
  const size_t keep = capacity > 0 ? std::min(left, capacity - 1) : 0;
  if (keep > 0) {
    if (int code = FilImpl::ReadBytes(file, buffer, keep)) {
      buffer[0] = '\0';
      return code;
    }
  }
  if (capacity > 0) buffer[keep] = '\0';
  left -= keep;
  char scratch[256];
  while (left > 0) {
    const size_t take = std::min(left, sizeof scratch);
    if (int code = FilImpl::ReadBytes(file, scratch, take)) return code;
    left -= take;
  }
  return 0;
}

int filwristring(fil* file, const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // Checked before anything is written, because the count has only two bytes and a refused text
  // must not leave half a record.
  if (length > 0xFFFF) return FilImpl::Fail(file, kFilErrParam);
  uint8_t countBytes[2];
  StoreBig(countBytes, static_cast<uint32_t>(length), 2);
  if (int code = FilImpl::WriteBytes(file, countBytes, 2)) return code;
  return FilImpl::WriteBytes(file, text, length);
}

int filwrifmt(fil* file, const char* format, ...) {
  if (format == nullptr) return FilImpl::Fail(file, kFilErrParam);
  std::string text(256, '\0');
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first vsnprintf uses up its argument list, so a second pass needs a copy of its own.
  va_copy(again, arguments);
  int length = std::vsnprintf(text.data(), text.size(), format, arguments);
  if (length >= 0 && static_cast<size_t>(length) >= text.size()) {
    // vsnprintf reports the length without the NUL: 255 characters fit the first buffer, while 256
    // need 257 bytes. The NUL is not written to the file.
    text.resize(static_cast<size_t>(length) + 1);
    length = std::vsnprintf(text.data(), text.size(), format, again);
  }
  va_end(again);
  va_end(arguments);
  if (length < 0) return FilImpl::Fail(file, kFilErrParam);
  return FilImpl::WriteBytes(file, text.data(), static_cast<size_t>(length));
}

// Reads one line that ends in CR, LF or CR LF, and drops what does not fit the buffer. A last line
// without a line end is delivered together with kFilErrEOF, so callers have to look at the buffer
// in that case too.
int filreacrlf(fil* file, char* buffer, int maximum) {
  const size_t capacity = (buffer != nullptr && maximum > 0) ? static_cast<size_t>(maximum) : 0;
  size_t stored = 0;
  auto terminate = [&] {
    if (capacity > 0) buffer[std::min(stored, capacity - 1)] = '\0';
  };
  if (int code = FilImpl::EnsureReading(file)) {
    terminate();
    return code;
  }
  for (;;) {
    if (file->filcnt == 0) {
      const long got = FilImpl::Refill(file);
      if (got < 0) {
        terminate();
        return static_cast<int>(got);
      }
      if (got == 0) {
        // A clean end: not a failure of the handle, whatever was read is kept.
        terminate();
        return kFilErrEOF;
      }
    }
    const uint8_t* start = file->filptr;
    const uint8_t* stop = start + file->filcnt;
    const uint8_t* at = start;
    while (at < stop && *at != '\r' && *at != '\n') ++at;
    const size_t chunk = static_cast<size_t>(at - start);
    if (capacity > 0 && stored < capacity - 1) {
      const size_t take = std::min(chunk, capacity - 1 - stored);
      std::memcpy(buffer + stored, start, take);
      stored += take;
    }
    if (at == stop) {
      // The line goes on in the next buffer load, so `stored` is kept while the buffer is
      // refilled.
      file->filptr += chunk;
      file->filcnt = 0;
      continue;
    }
    const bool carriageReturn = *at == '\r';
    file->filptr += chunk + 1;
    file->filcnt -= static_cast<int32_t>(chunk + 1);
    if (carriageReturn) {
      // CR LF is one line end, also when the LF is in the next buffer load.
      if (file->filcnt == 0) {
        const long got = FilImpl::Refill(file);
        if (got < 0) {
          terminate();
          return static_cast<int>(got);
        }
      }
      // At the end of the file or at the read limit filcnt is still 0 here, and the CR alone ends
      // the line.
      if (file->filcnt > 0 && *file->filptr == '\n') {
        ++file->filptr;
        --file->filcnt;
      }
    }
    terminate();
    return 0;
  }
}

// A closed handle counts as at its end, so read loops stop. Unread bytes in the buffer answer the
// question without asking the system for the file size.
bool fileofsub(const fil* file) {
  if (!file->IsOpen()) return true;
  if (!file->filout && file->filcnt > 0) return false;
  const long position = FilImpl::Position(file);
  return position >= FilImpl::ReadLimitOf(file) || position >= filgeteof(file);
}

// ---- Positions and lengths -------------------------------------------------------------

long filpos(const fil* file) { return FilImpl::Position(file); }

int filpos(fil* file, long position) { return FilImpl::Seek(file, position); }

long filgeteof(const fil* file) { return FilImpl::Size(file); }

// Reserves four bytes for a length that is not known yet. If this returns 10 and 20 bytes follow,
// filwrilen with token 10 stores 20 at offsets 10 to 13. Blocks can be nested, as each has its own
// token.
long filwripos(fil* file) { return WritePlaceholder(file, 4); }

int filwrilen(fil* file, long token) {
  return FillPlaceholder(file, token, 4, std::numeric_limits<uint32_t>::max());
}

long filwripos16(fil* file) { return WritePlaceholder(file, 2); }

int filwrilen16(fil* file, long token) {
  return FillPlaceholder(file, token, 2, std::numeric_limits<uint16_t>::max());
}

// Gives a view of the bytes from `from` to the position, if all of them are still in the write
// buffer, and an empty span otherwise. It points into the buffer itself, so it must be used before
// the next write, flush or seek. With the buffer at 1000 and the position at 1200, from 1100 gives
// 100 bytes.
std::span<const uint8_t> filbuffered(const fil* file, long from) {
  if (!file->IsOpen() || !file->filout || FilImpl::Buffer(file) == nullptr) return {};
  const long position = FilImpl::Position(file);
  const long base = position - (file->filptr - FilImpl::Buffer(file));
  if (from < base || from > position) return {};
  return {FilImpl::Buffer(file) + (from - base), static_cast<std::size_t>(position - from)};
}

// Reads a four-byte length and returns the offset where its block ends: a length of 20 stored at
// 100 gives 104 + 20 = 124. If the length cannot be read, the result is the current position.
long filreapos(fil* file) {
  uint8_t lengthBytes[4];
  if (FilImpl::ReadBytes(file, lengthBytes, 4) != 0) return FilImpl::Position(file);
  return FilImpl::Position(file) + static_cast<long>(LoadBig(lengthBytes, 4));
}

// ---- Error return points ---------------------------------------------------------------

filerrrec* filerr(fil* file, filerrrec* record) {
  if (file == nullptr) return nullptr;
  filerrrec* previous = FilImpl::ErrorPoint(file);
  // A null record only asks for the current error point. Removing it takes SetFileErrorPoint,
  // which installs null as well.
  if (record != nullptr) FilImpl::ErrorPoint(file) = record;
  return previous;
}

filerrrec* SetFileErrorPoint(fil* file, filerrrec* record) {
  if (file == nullptr) return nullptr;
  return std::exchange(FilImpl::ErrorPoint(file), record);
}

// Lets other code report a failure by the same route as the layer's own, including the throw.
void RaiseFileError(fil* file, int code) { FilImpl::Fail(file, code); }

std::string GetFileErrorMessage(const fil* file) {
  if (file == nullptr || file->GetErrorCode() == kFilErrNone) return {};
  // A scratch file (filscratch) has no name to give.
  const std::string what = file->GetPathAsUtf8().empty() && file->IsOpen()
                               ? std::string("Cannot use a scratch file")
                               : "Cannot use file \"" + file->GetPathAsUtf8() + "\"";
  return what + ": " + GetFileErrorReason(file->GetErrorCode()) + " (" +
         std::to_string(file->GetErrorCode()) + ")";
}

FileErrorScope::FileErrorScope(fil* file, filerrrec* record)
    : mFile(file), mPrevious(SetFileErrorPoint(file, record)) {}

// Also runs while a FileError unwinds the stack, so the outer error point is back before an outer
// handler continues. Scopes on one handle must end in reverse order, and the record must outlive
// its scope.
FileErrorScope::~FileErrorScope() { SetFileErrorPoint(mFile, mPrevious); }

}  // namespace QorSys
