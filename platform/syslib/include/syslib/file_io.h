// FileIO: a file opened for reading, writing or both, read and written at
// an explicit 64-bit position (pread / pwrite), so that several readers of
// one descriptor never disturb each other's position.
#pragma once

#include <syslib/file_spec.h>
#include <syslib/syslib_export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QorSys {

// Reading of 8-bit text line by line over a byte source. Lines end at CR, LF
// or CR LF; the reader reads ahead in blocks, so a source read by lines is
// not read by other means in between.
class SYSLIB_API FileIOBase {
 public:
  // Results of Read8BitTextLine.
  enum LineStatus : int {
    kNoLine = 0,       // no further line (end of the source or a read error)
    kLine = 1,         // a whole line of at most `limit` bytes
    kLineTooLong = 2,  // a longer line: `line` holds its first `limit` bytes,
                       // the rest of it was skipped
  };

  FileIOBase() = default;
  virtual ~FileIOBase();
  FileIOBase(const FileIOBase&) = delete;
  FileIOBase& operator=(const FileIOBase&) = delete;

  // The next line without its line end. A last line without a line end
  // counts when it is not empty.
  int Read8BitTextLine(std::string& line, size_t limit);
  // True once Read8BitTextLine found no further line.
  bool IsAtEndOfText() const { return mTextEnded; }

 protected:
  // Reads up to `size` bytes of the source; the count read, 0 at its end,
  // -1 on an error.
  virtual int64_t ReadTextBytes(void* buffer, size_t size) = 0;
  // Forgets what was read ahead (the source moved).
  void ForgetReadAhead();

 private:
  // The next byte, or -1 at the end of the source.
  int NextByte();

  std::vector<char> mAhead;
  size_t mAheadPos = 0;
  bool mTextEnded = false;
};

class SYSLIB_API FileIO : public FileIOBase {
 public:
  // Access modes of Open.
  enum AccessMode : int {
    kReadAccess = 0,
    kWriteAccess = 1,      // created when missing, truncated
    kReadWriteAccess = 2,  // created when missing, kept
  };
  // Origins of SetPosition.
  enum SeekOrigin : int {
    kFromStart = 0,
    kFromCurrent = 1,
    kFromEnd = 2,
  };
  static constexpr int kDefaultThreadMode = 2;

  explicit FileIO(const FileSpec& location);
  ~FileIO() override;
  FileIO(const FileIO&) = delete;
  FileIO& operator=(const FileIO&) = delete;

  // Opens the file. The cache mode, buffer size and thread mode are hints of
  // other platforms and are accepted without effect. False (with the error
  // number kept) when it does not open or is open already.
  bool Open(int accessMode, int cacheMode = 0, int bufferSize = 0,
            int threadMode = kDefaultThreadMode);
  // Reads and writes the file open on `descriptor` (as its access mode
  // allows) through a duplicate of it, from position 0: the caller keeps
  // `descriptor` and what it does with the file (an unnamed file it puts in
  // place once written, for instance); `Close` closes only the duplicate.
  // The location given at construction names the file in messages. False
  // (with the error number kept) for a descriptor that is not open, or when
  // this is open already.
  bool OpenDescriptor(int descriptor);
  // Closes the file; true when it was open and closed cleanly.
  bool Close();
  bool IsOpen() const { return mDescriptor >= 0; }
  const FileSpec& GetFileSpec() const { return mLocation; }

  // Moves the position; false for a position before the start, or when the
  // file is not open.
  bool SetPosition(int64_t offset, int origin = kFromStart);
  int64_t GetPosition() const { return mPosition; }
  // The file's length; -1 when not open.
  int64_t GetLength() const;
  bool IsAtEndOfFile() const { return GetLength() >= 0 && mPosition >= GetLength(); }

  // Reads up to `size` bytes at the position and moves past them; the count
  // read (short at the end of the file), -1 on an error.
  int64_t Read(void* buffer, size_t size);
  // Writes `size` bytes at the position and moves past them; the count
  // written (all of them unless an error stopped it), -1 on an error.
  int64_t Write(const void* buffer, size_t size);
  // Both: true only when exactly `size` bytes moved.
  bool ReadExactly(void* buffer, size_t size) {
    return Read(buffer, size) == static_cast<int64_t>(size);
  }
  bool WriteExactly(const void* buffer, size_t size) {
    return Write(buffer, size) == static_cast<int64_t>(size);
  }
  // The error number of the last failure (errno), 0 when none.
  int GetLastError() const { return mLastError; }

 protected:
  int64_t ReadTextBytes(void* buffer, size_t size) override { return Read(buffer, size); }

 private:
  FileSpec mLocation;
  int mDescriptor = -1;
  int64_t mPosition = 0;
  int mLastError = 0;
};

}  // namespace QorSys
