// The lines of the PostScript part of an open file, as the comment scan reads
// them: physical lines of at most 255 bytes, ended by CR, LF or CR LF, read
// from one section of the file and never beyond it.
#pragma once

#include <sysio/fil.h>
#include <sysio/sysio_export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QorSys {

class SYSIO_API DscTextFile {
 public:
  // Longest part of a line delivered by one read, plus room for a NUL.
  static constexpr size_t kLineBufferSize = 256;

  // Reads `file` (open for reading) from `begin` for `length` bytes; the
  // section is cut to the size of the file.
  DscTextFile(fil* file, long begin, long length);
  DscTextFile(const DscTextFile&) = delete;
  DscTextFile& operator=(const DscTextFile&) = delete;

  // The next physical line without its line end, or the next 255 bytes of a
  // longer one. Returns 1 for a line, 0 when the section has no more.
  int Read8BitTextLine(std::string& line);
  // Longest whole line ReadWholeLine delivers.
  static constexpr size_t kWholeLineLimit = 64 * 1024;
  // The next physical line without its line end, whole up to
  // kWholeLineLimit bytes; the rest of a longer line is skipped. Returns 1
  // for a line, 0 when the section has no more.
  int ReadWholeLine(std::string& line);
  // True once a read found no further line.
  bool IsAtEndOfFile() const { return mEnded; }
  // Bytes in the section.
  long GetSize() const { return mLength; }
  // The file position after the last line read.
  long GetPosition() const { return mBegin + mConsumed; }
  fil* GetFile() const { return mFile; }

 private:
  // The next byte of the section, or -1 at its end.
  int PeekByte();
  // The buffer index of the first line end at or after mBufferPos, or
  // mBufferLen when the buffered bytes hold none.
  size_t NextLineEnd();
  void SkipByte() { ++mBufferPos, ++mConsumed; }

  static constexpr size_t kChunk = 64 * 1024;

  fil* mFile;
  long mBegin = 0;
  long mLength = 0;
  long mConsumed = 0;  // bytes of the section handed out or skipped
  bool mEnded = false;
  std::unique_ptr<char[]> mBuffer;
  size_t mBufferPos = 0;
  size_t mBufferLen = 0;
  // Buffer indices of the next LF and the next CR found (mBufferLen for
  // none), -1 before the search; each is searched again only once passed, so
  // a file whose lines end in only one of the two is still read in one pass.
  long mNextLf = -1;
  long mNextCr = -1;
};

// Finds the PostScript section of an EPS file: behind a DOS EPS binary header
// (C5 D0 D3 C6, then the little-endian offset and length of the PostScript)
// that section cut to the file; otherwise the whole file. True when the file
// has that header.
SYSIO_API bool FindPostScriptSection(fil* file, long& begin, long& length);

}  // namespace QorSys
