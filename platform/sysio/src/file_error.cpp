/*
 * Turns the file layer's error codes into text for people, and packs a code with its path and
 * offset into an exception. GetFileErrorMessage maps a code to a fixed phrase. GetFileErrorReason
 * looks for a more exact cause first and falls back on that phrase, while Describe builds the
 * exception's what() text around it.
 */
#include <sysio/file_error.h>

#include <sysio/output_set.h>

#include "platform/sysio/src/posix_io_p.h"

#include <cstring>
#include <utility>

namespace QorSys {

std::string GetFileErrorMessage(int code) {
  switch (code) {
    case kFilErrNone:
      return "No error";
    case kFilErrDiskFull:
      return "The disk is full";
    case kFilErrIO:
      return "Input/output error";
    case kFilErrBadName:
      return "Bad file name";
    case kFilErrNotOpen:
      return "The file is not open";
    case kFilErrEOF:
      return "Unexpected end of file";
    case kFilErrPosition:
      return "Bad file position";
    case kFilErrTooManyOpen:
      return "Too many files are open";
    case kFilErrNotFound:
      return "File not found";
    case kFilErrLocked:
      return "The file is locked";
    case kFilErrDuplicate:
      return "A file of that name exists already";
    case kFilErrParam:
      return "Bad argument or value out of range";
    case kFilErrPermission:
      return "Permission denied";
    case kFilErrWrongMode:
      return "The file is not open for writing";
    case kFilErrFolderNotFound:
      return "Folder not found";
    case kFilErrNotAFile:
      return "Not a file";
    case kFilErrTooLarge:
      return "The file is too large";
    case kFilErrBadRecord:
      return "Damaged file reference";
    case kFilErrDamagedJob:
      return "Damaged job file";
    // A code without a phrase of its own still gives text that can be traced, since the number is
    // kept.
    default:
      return "File error " + std::to_string(code);
  }
}

std::string GetFileErrorReason(int code) {
  // An output the open output set refuses (it is a file the command reads)
  // fails to open as locked: its reason is the set's, which names both files.
  if (code == kFilErrLocked && OutputSet::IsOpen()) {
    // With an empty refusal the code goes on to the general texts below.
    if (std::string refusal = OutputSet::Refusal(); !refusal.empty()) return refusal;
  }
  // Zero means there is no system error to describe, which leaves the fixed phrase.
  const int error = PosixIo::SystemErrorOf(code);
  if (error == 0) return GetFileErrorMessage(code);
  char buffer[256];
  // The GNU strerror_r gives its text, in `buffer` or a static one.
  return ::strerror_r(error, buffer, sizeof buffer);
}

namespace {

std::string Describe(int code, const std::string& path, long offset) {
  std::string text = GetFileErrorMessage(code) + " (" + std::to_string(code) + ")";
  if (!path.empty()) text += " in \"" + path + "\"";
  return text + " at offset " + std::to_string(offset);
}

}  // namespace

// The base class is initialised before the members, so Describe reads the path while it is still
// whole; only then is it moved into mPath.
FileError::FileError(int code, std::string path, long offset)
    : std::runtime_error(Describe(code, path, offset)),
      mCode(code),
      mPath(std::move(path)),
      mOffset(offset) {}

FileError::~FileError() = default;

}  // namespace QorSys
