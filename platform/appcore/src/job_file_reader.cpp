#include "platform/appcore/src/job_file_reader_p.h"

#include <sysio/fil.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace TivaneCore {

JobFileReader::JobFileReader(QorSys::fil* file) : mFile(file) {
  // The reader ends where the file ends or where the read limit in force
  // (the end of the block being read) puts it, whichever comes first. A
  // position beyond that end (after a seek) leaves nothing to read.
  //
  // The size of the file costs a system call, which readers of many small
  // records (a path each) inside one block would pay for every record; the
  // end found for a file and a read limit is kept and used again while the
  // same limit is in force. Without a limit it is always asked.
  struct KnownEnd {
    const QorSys::fil* file = nullptr;
    long limit = 0;
    long end = 0;
  };
  thread_local KnownEnd known;
  const long limit = QorSys::filreadlimit(file);
  long end = 0;
  if (limit != std::numeric_limits<long>::max() && known.file == file && known.limit == limit) {
    end = known.end;
  } else {
    end = std::min(QorSys::filgeteof(file), limit);
    if (limit != std::numeric_limits<long>::max()) known = {file, limit, end};
  }
  const long left = end - QorSys::filpos(file);
  mLeft = left > 0 ? left : 0;
}

bool JobFileReader::Fail(int code) {
  if (!mFailed) {
    mFailed = true;
    QorSys::RaiseFileError(mFile, code);
  }
  return false;
}

bool JobFileReader::Need(long count) {
  if (mFailed) return false;
  if (count > mLeft) return Fail(QorSys::kFilErrEOF);
  mLeft -= count;
  return true;
}

bool JobFileReader::ReadUInt8(uint8_t& value) {
  value = 0;
  if (!Need(1)) return false;
  value = static_cast<uint8_t>(QorSys::FilRead8(mFile));
  return true;
}

bool JobFileReader::ReadInt32(int32_t& value) {
  value = 0;
  if (!Need(4)) return false;
  value = QorSys::FilRead32(mFile);
  return true;
}

bool JobFileReader::ReadUInt32(uint32_t& value) {
  int32_t raw = 0;
  const bool ok = ReadInt32(raw);
  value = static_cast<uint32_t>(raw);
  return ok;
}

bool JobFileReader::ReadDouble(double& value) {
  value = 0;
  uint32_t high = 0;
  uint32_t low = 0;
  if (!ReadUInt32(high) || !ReadUInt32(low)) return false;
  value = std::bit_cast<double>((static_cast<uint64_t>(high) << 32) | low);
  return true;
}

bool JobFileReader::ReadCount(int32_t& count, int32_t maximum, long minimumItemBytes) {
  if (!ReadInt32(count)) return false;
  if (count < 0 || count > maximum ||
      static_cast<int64_t>(count) * minimumItemBytes > static_cast<int64_t>(mLeft)) {
    count = 0;
    return Fail(QorSys::kFilErrDamagedJob);
  }
  return true;
}

bool JobFileReader::ReadText(std::string& text, int maximumBytes) {
  text.clear();
  for (int taken = 0;; ++taken) {
    if (taken >= maximumBytes) return Fail(QorSys::kFilErrDamagedJob);
    uint8_t byte = 0;
    if (!ReadUInt8(byte)) return false;
    if (byte == 0) return true;
    text.push_back(static_cast<char>(byte));
  }
}

bool JobFileReader::ReadBytes(std::vector<uint8_t>& bytes, uint32_t count) {
  bytes.clear();
  if (!Need(static_cast<long>(count))) return false;
  bytes.resize(count);
  if (count != 0 && QorSys::filrea(mFile, bytes.data(), static_cast<long>(count)) != 0) {
    bytes.clear();
    mFailed = true;  // filrea reported the failure itself
    return false;
  }
  return true;
}

bool JobFileReader::ReadBytes(uint8_t* bytes, long count) {
  if (!Need(count)) return false;
  if (count != 0 && QorSys::filrea(mFile, bytes, count) != 0) {
    mFailed = true;  // filrea reported the failure itself
    return false;
  }
  return true;
}

bool JobFileReader::ReadBytes(std::string& bytes, uint32_t count) {
  std::vector<uint8_t> raw;
  if (!ReadBytes(raw, count)) {
    bytes.clear();
    return false;
  }
  bytes.assign(raw.begin(), raw.end());
  return true;
}

}  // namespace TivaneCore
