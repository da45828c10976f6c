// Checked reading of the job-file formats of this library.
//
// A JobFileReader knows how many bytes are left when it starts (up to the
// end of the file or the read limit in force, the end of the block being
// read) and checks every read against that before it touches the file, so a
// damaged count can neither make a reader allocate more than the file holds
// nor run it past the end. A failure is reported once through the file's
// error return point (QorSys::RaiseFileError): with a point installed that
// throws QorSys::FileError; without one the handle's error code is set, the
// reader remembers the failure and every later read fails at once, so loops
// end.
#pragma once

#include <sysio/fil.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace TivaneCore {

class JobFileReader {
 public:
  explicit JobFileReader(QorSys::fil* file);

  QorSys::fil* File() const { return mFile; }
  bool Failed() const { return mFailed; }
  // The bytes between the position and the end of the file, as far as this
  // reader knows.
  long Left() const { return mLeft; }

  // Reports `code` through the error return point and marks the reader
  // failed. Returns false, for `return reader.Fail(...)`.
  bool Fail(int code);

  // Each read returns false (and stores 0) after a failure or when the bytes
  // are not there (kFilErrEOF).
  bool ReadUInt8(uint8_t& value);
  bool ReadInt32(int32_t& value);
  bool ReadUInt32(uint32_t& value);
  bool ReadDouble(double& value);
  // A count in 0 to `maximum` whose items take at least `minimumItemBytes`
  // each and must fit in the bytes left; else kFilErrBadRecord.
  bool ReadCount(int32_t& count, int32_t maximum, long minimumItemBytes);
  // A NUL-terminated text of at most `maximumBytes` bytes with its NUL; a
  // longer one is kFilErrBadRecord.
  bool ReadText(std::string& text, int maximumBytes);
  // `count` raw bytes (checked against the bytes left before anything is
  // allocated).
  bool ReadBytes(std::vector<uint8_t>& bytes, uint32_t count);
  bool ReadBytes(std::string& bytes, uint32_t count);
  // `count` raw bytes into `bytes` (room for `count`), checked as above.
  bool ReadBytes(uint8_t* bytes, long count);

  // The bytes a reader of many small values may take straight from the
  // file's buffer, without a call each: those already buffered, at most the
  // bytes left to this reader, none after a failure. Consume(n) takes the
  // first n of them (n no more than the size of the last view).
  std::span<const uint8_t> Buffered() const {
    if (mFailed || mFile->filcnt <= 0) return {};
    return {mFile->filptr, static_cast<std::size_t>(std::min<long>(mFile->filcnt, mLeft))};
  }
  void Consume(std::size_t count) {
    mFile->filptr += count;
    mFile->filcnt -= static_cast<int32_t>(count);
    mLeft -= static_cast<long>(count);
  }

 private:
  bool Need(long count);

  QorSys::fil* mFile;
  long mLeft;
  bool mFailed = false;
};

// The value clamped to the int range: sums and differences of coordinates
// never overflow.
inline int ClampToInt(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace TivaneCore
