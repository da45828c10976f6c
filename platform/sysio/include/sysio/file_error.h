// Errors of the legacy file layer: the negative codes every call reports, the
// error record a caller installs on a handle, and the exception that carries a
// failure back to it.
//
// An "error return point" is an error record installed on a handle (`filerr`,
// `FileErrorScope`). While one is installed, a failed read or write on that
// handle stores its code in the record and throws `FileError`; the code that
// installed the point catches it and turns it into its own failure result.
// Without one, the failure only sets the handle's error code and the call
// returns (reads give 0), so line readers can test for the end themselves.
#pragma once

#include <sysio/sysio_export.h>

#include <stdexcept>
#include <string>

namespace QorSys {

// ---- Error codes ------------------------------------------------------------
// All failures are negative; 0 is success. Callers compare with these names.
inline constexpr int kFilErrNone = 0;
inline constexpr int kFilErrDiskFull = -34;         // no room left on the volume
inline constexpr int kFilErrIO = -36;               // the system reported an I/O error
inline constexpr int kFilErrBadName = -37;          // empty, too long or malformed name
inline constexpr int kFilErrNotOpen = -38;          // the handle holds no open file
inline constexpr int kFilErrEOF = -39;              // a read went past the end of the file
inline constexpr int kFilErrPosition = -40;         // a position before the start of the file
inline constexpr int kFilErrTooManyOpen = -42;      // the process ran out of descriptors
inline constexpr int kFilErrNotFound = -43;         // no file at that location
inline constexpr int kFilErrLocked = -45;           // the file may not be changed
inline constexpr int kFilErrDuplicate = -48;        // a file of the new name exists already
inline constexpr int kFilErrParam = -50;            // bad argument, or a length that does not fit
inline constexpr int kFilErrPermission = -54;       // the system refused access
inline constexpr int kFilErrWrongMode = -61;        // a write on a handle opened for reading
inline constexpr int kFilErrFolderNotFound = -120;  // the folder of the location is missing
inline constexpr int kFilErrNotAFile = -1302;       // the location names a folder
inline constexpr int kFilErrTooLarge = -1303;       // a write past the largest size allowed
inline constexpr int kFilErrBadRecord = -1310;      // a damaged file-reference record
inline constexpr int kFilErrDamagedJob = -1311;  // a damaged job file (a block that does not fit)

// English text for a code ("Unexpected end of file" for kFilErrEOF, ...).
// Unknown codes give "File error <code>".
SYSIO_API std::string GetFileErrorMessage(int code);

// The reason for a failure the layer reported as `code` on this thread, in
// the system's words where the system gave it ("No space left on device",
// "File too large", "Read-only file system", "Permission denied", ...: the
// text of the errno behind the latest such failure), else
// `GetFileErrorMessage(code)`. A code groups several system errors; this
// tells which one it was.
SYSIO_API std::string GetFileErrorReason(int code);

// ---- Error record -------------------------------------------------------------
// Installed on a handle as its error return point. The layer fills it when a
// failure is reported through it; the caller owns it and keeps it alive while
// it is installed.
struct filerrrec {
  int code = kFilErrNone;  // code of the last failure reported through this record
  long offset = 0;         // file position at which that failure happened
};

// ---- Exception ------------------------------------------------------------------
// Thrown by a failing read or write while an error return point is installed on
// its handle, and by `RaiseFileError`. Carries the negative code, the path of
// the file (UTF-8; the final name for a file being saved) and the position.
class SYSIO_API FileError : public std::runtime_error {
 public:
  FileError(int code, std::string path, long offset);
  ~FileError() override;

  int code() const noexcept { return mCode; }
  const std::string& path() const noexcept { return mPath; }
  long offset() const noexcept { return mOffset; }

 private:
  int mCode;
  std::string mPath;
  long mOffset;
};

}  // namespace QorSys
