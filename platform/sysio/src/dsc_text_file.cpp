/*
 * Reads text lines from a byte range of an open file, in chunks, accepting LF, CR and CR LF as
 * line ends. PeekByte loads the next chunk when the buffer is used up, and both line readers build
 * on it. The file is positioned once, in the constructor, so nothing else may move it while lines
 * are being read. FindPostScriptSection works out such a range from a binary header.
 */
#include <sysio/dsc_text_file.h>

#include <algorithm>
#include <cstring>

namespace QorSys {

DscTextFile::DscTextFile(fil* file, long begin, long length) : mFile(file) {
  const long size = file != nullptr ? filgeteof(file) : 0;
  // The range is cut to the file: in a file of 100 bytes, begin 80 and length 50 become 80 and 20.
  // A null file gives an empty range.
  mBegin = std::clamp(begin, 0L, size);
  mLength = std::clamp(length, 0L, size - mBegin);
  if (mLength > 0) {
    mBuffer = std::make_unique<char[]>(kChunk);
    filpos(mFile, mBegin);
  }
}

int DscTextFile::PeekByte() {
  if (mBufferPos < mBufferLen) return static_cast<unsigned char>(mBuffer[mBufferPos]);
  const long left = mLength - mConsumed;
  if (left <= 0) return -1;
  const size_t want = static_cast<size_t>(std::min<long>(left, static_cast<long>(kChunk)));
  // A short read (the file shrank meanwhile) leaves zeros: harmless text.
  filrea(mFile, mBuffer.get(), static_cast<long>(want));
  mBufferPos = 0;
  mBufferLen = want;
  // The remembered line ends are offsets into the old chunk, so they have to go with it.
  mNextLf = -1;
  mNextCr = -1;
  return static_cast<unsigned char>(mBuffer[0]);
}

size_t DscTextFile::NextLineEnd() {
  const long at = static_cast<long>(mBufferPos);
  const auto find = [this](char wanted) {
    const void* found = std::memchr(mBuffer.get() + mBufferPos, wanted, mBufferLen - mBufferPos);
    return found != nullptr ? static_cast<long>(static_cast<const char*>(found) - mBuffer.get())
                            : static_cast<long>(mBufferLen);
  };
  // A search is repeated only once its last hit has been passed. A byte that is not found is
  // remembered as mBufferLen, which spares further searches until the next chunk.
  if (mNextLf < at) mNextLf = find('\n');
  if (mNextCr < at) mNextCr = find('\r');
  return static_cast<size_t>(std::min(mNextLf, mNextCr));
}

int DscTextFile::Read8BitTextLine(std::string& line) {
  line.clear();
  if (PeekByte() < 0) {
    mEnded = true;
    return 0;
  }
  // A line longer than kLineBufferSize - 1 bytes comes back in parts, one per call.
  while (line.size() < kLineBufferSize - 1) {
    const int c = PeekByte();
    if (c < 0) return 1;
    SkipByte();
    if (c == '\n') return 1;
    if (c == '\r') {
      if (PeekByte() == '\n') SkipByte();
      return 1;
    }
    line.push_back(static_cast<char>(c));
  }
  // A full buffer: the line end right behind it belongs to this part.
  const int next = PeekByte();
  if (next == '\n') {
    SkipByte();
  } else if (next == '\r') {
    SkipByte();
    if (PeekByte() == '\n') SkipByte();
  }
  return 1;
}

int DscTextFile::ReadWholeLine(std::string& line) {
  line.clear();
  if (PeekByte() < 0) {
    mEnded = true;
    return 0;
  }
  for (;;) {
    if (PeekByte() < 0) return 1;
    // The rest of the buffer up to the first line end, taken at once.
    const char* begin = mBuffer.get() + mBufferPos;
    const char* end = mBuffer.get() + mBufferLen;
    const char* stop = mBuffer.get() + NextLineEnd();
    const size_t count = static_cast<size_t>(stop - begin);
    // Bytes beyond kWholeLineLimit are dropped but still consumed, so the next call starts at the
    // next line.
    if (line.size() < kWholeLineLimit) {
      line.append(begin, std::min(count, kWholeLineLimit - line.size()));
    }
    mBufferPos += count;
    mConsumed += static_cast<long>(count);
    if (stop == end) continue;
    // The byte is copied first because the PeekByte below may load a new chunk over it.
    const char c = *stop;
    SkipByte();
    if (c == '\r' && PeekByte() == '\n') SkipByte();
    return 1;
  }
}

bool FindPostScriptSection(fil* file, long& begin, long& length) {
  const long size = filgeteof(file);
  begin = 0;
  length = size;
  constexpr long kHeaderSize = 30;
  // Each false return leaves the range as the whole file, so callers can use it either way.
  if (size < kHeaderSize) return false;
  uint8_t header[kHeaderSize] = {};
  filpos(file, 0);
  if (filrea(file, header, kHeaderSize) != 0) return false;
  if (header[0] != 0xC5 || header[1] != 0xD0 || header[2] != 0xD3 || header[3] != 0xC6) {
    return false;
  }
  auto le32 = [&header](int at) {
    return static_cast<long>(static_cast<uint32_t>(header[at]) |
                             (static_cast<uint32_t>(header[at + 1]) << 8) |
                             (static_cast<uint32_t>(header[at + 2]) << 16) |
                             (static_cast<uint32_t>(header[at + 3]) << 24));
  };
  const long offset = le32(4);
  const long count = le32(8);
  // The section read is the one the header names, cut to the file; a section
  // that starts beyond the end is empty.
  begin = std::min(offset, size);
  // In a file of 1000 bytes, offset 30 and count 2000 give begin 30 and length 970.
  length = std::min(count, size - begin);
  return true;
}

}  // namespace QorSys
