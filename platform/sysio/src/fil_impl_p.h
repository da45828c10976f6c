// Internals of file handles shared by the sources of the layer: buffer
// bookkeeping, direction switching, failure reporting, opening and closing.
#pragma once

#include <sysio/fil.h>

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace QorSys {

// Calls the installed rename hook (SetRenameHook), if any.
void CallRenameHook(const std::string& from, const std::string& to);

// Renames `from` onto `to` as the layer's saves do: after the rename hook,
// failing as the installed rename fault says (SetRenameFault). 0 or errno.
int RenameIntoPlace(const std::string& from, const std::string& to);

// `path` made full (against the working folder) and normal (no ".", ".."
// or repeated and trailing slashes), cut at a NUL: the path a `filref`
// keeps. Its folders are resolved as the system resolves them (the links
// of the part that exists followed before ".." goes), so that it names the
// file the system opens; the last name stays as given unless it is "." or
// "..". Empty stays empty.
std::string NormalizePath(std::string path);

// The open output set's guard for an output named `named` that replaces
// `target` (the file a link there points to, when a save follows it): true,
// with `reason`, when the set refuses it (it is a file the command reads,
// or another output names the same file). False when it takes it or no set
// holds it.
bool RefuseOutput(const std::string& named, const std::string& target, std::string& reason);
// Hands a written file to the open set, as `StageInOutputSet` does, for
// an output named `named` that replaces `path`: 1 staged, 0 not a file of
// the set (the caller puts it in place), -1 refused (`RefuseOutput`; the
// file is dropped).
int StageOutput(int fd, const std::string& temporary, const std::string& path,
                const std::string& named);

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT while it lives: blocked in the
// thread, and one that another thread takes meanwhile is kept by its handler
// (`HoldSignalWhileRenaming`) and raised again when the last one ends. An
// output set renames under it, and a named file is made (or an unnamed one
// named) and recorded among the files a signal removes under it, so that a
// signal never finds such a file made but not yet recorded.
class QuietSignals {
 public:
  QuietSignals();
  ~QuietSignals();
  QuietSignals(const QuietSignals&) = delete;
  QuietSignals& operator=(const QuietSignals&) = delete;

 private:
  sigset_t mBefore{};
};

// Scratch files of `filsavtem` without a near file and the named
// temporaries of safe saves, which a signal removes
// (RemoveScratchFilesOnSignal) until they are deleted, renamed or handed to
// an output set. `ForgetScratchFile` forgets the file layer's record of
// `path` only: the record an output set made for a temporary it was handed
// stays until the set puts the file in place or drops it.
void RememberScratchFile(const std::string& path);
void ForgetScratchFile(const std::string& path);

// Names and steps of safe saves, shared by the handles and the output sets.
namespace SaveFiles {
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
// A fresh name for the temporary file of a save of `target`, beside it:
// ".<name>.<random>.tmp".
std::string SaveTemporaryPath(const std::string& target);
// Gives the unnamed file open on `fd` a temporary name beside `target`, set
// in `path`. Returns 0 or the errno.
int LinkUnnamed(int fd, const std::string& target, std::string& path);
// The same in the folder open on `folder` (a name beside `target` there),
// set in `name`. Returns 0 or the errno.
int LinkUnnamedAt(int fd, int folder, const std::string& target, std::string& name);
// Removes the temporary files that killed saves of `target` left beside it,
// those last written before `target` was.
void RemoveStaleSaveTemporaries(const std::string& target);
}  // namespace SaveFiles

class FilImpl {
 public:
  static uint8_t* Buffer(const fil* file) { return file->mBuffer.get(); }

  // Current position: the file position of `filptr`.
  static long Position(const fil* file) {
    return file->mBuffer ? file->mBase + (file->filptr - file->mBuffer.get()) : 0;
  }

  static int Descriptor(const fil* file) { return file->mFd; }
  // A safe save synced on close: its bytes may go to the disk early.
  static bool WritesBehind(const fil* file) {
    return !file->mSavePath.empty() && file->mSyncOnClose;
  }
  static long& ReadLimit(fil* file) { return file->mReadLimit; }
  static long ReadLimitOf(const fil* file) { return file->mReadLimit; }

  // Reading state: sets `filcnt` to the bytes of the buffer after `filptr`
  // that lie before the read limit. Nothing to do while writing.
  static void ClampReadCount(fil* file);
  static filerrrec*& ErrorPoint(fil* file) { return file->mErrorPoint; }

  // Moves to `position` (see filpos). Returns 0 or the code.
  static int Seek(fil* file, long position);
  // File size including buffered bytes.
  static long Size(const fil* file);

  // Reports a failure: records it as the handle's error (the first one stays)
  // and, with a return point installed, fills it and throws FileError.
  // Returns `code` when it does not throw.
  static int Fail(fil* file, int code);
  // Records the failure without ever throwing (closing, destruction).
  static int FailQuiet(fil* file, int code);
  // Notes that the bytes from file position `at` on did not reach the file.
  static void NoteLost(fil* file, long at, int code);
  // ClearFileError and SetFileEnd.
  static int ClearError(fil* file);
  static int SetEnd(fil* file, long end);

  // Switch the buffer to reading or writing; report kFilErrNotOpen /
  // kFilErrWrongMode. Return 0 or the code (when it did not throw).
  static int EnsureReading(fil* file);
  static int EnsureWriting(fil* file);

  // Reading state: fills the buffer from the current position. Returns the
  // number of bytes now available (0 at the end of the file) or a negative
  // code after reporting a read error.
  static long Refill(fil* file);
  // Reading state: forgets the bytes read ahead (the file may change under
  // them); the position stays.
  static void DropReadAhead(fil* file);
  // Writing state: writes the buffered bytes. Returns 0 or the code.
  static int Flush(fil* file, bool mayThrow);

  static int ReadBytes(fil* file, void* bytes, size_t count);
  static int WriteBytes(fil* file, const void* bytes, size_t count);
  // Overwrites `count` bytes at `offset`, in the buffer where they are still
  // there and in the file otherwise. Leaves the position alone.
  static int PatchBytes(fil* file, long offset, const uint8_t* bytes, size_t count);

  // Reads a NUL-terminated text. Stores at most `capacity - 1` bytes plus NUL
  // (nothing when capacity is 0). With `limit` > 0 the text may hold at most
  // `limit` bytes before its NUL, else kFilErrBadRecord. Returns 0 or a code.
  static int ReadText(fil* file, char* buffer, size_t capacity, size_t limit);

  // Opening. Each first releases what the handle holds, keeping its return
  // point; returns 0 or the code (never throws).
  static int OpenExisting(fil* file, const std::string& path, bool writable);
  static int CreateForSave(fil* file, const std::string& path, int fileType);
  static int CreateTemporary(fil* file, const std::string& folder, const char* name, int fileType);
  // A scratch file in `folder` (filscratch; fil_scratch.cpp).
  static int CreateScratch(fil* file, const std::string& folder, int fileType);
  // Puts the handle back to the closed state (the return point stays).
  static void ResetClosed(fil* file);
  // Before closing: waits for a running asynchronous transfer and, with
  // `writeCache`, writes what the write-behind cache gathered (failures are
  // recorded on the handle). Never throws.
  static void FinishAsync(fil* file, bool writeCache);
  static std::unique_ptr<FilAsyncState, FilAsyncStateDeleter>& Async(fil* file) {
    return file->mAsync;
  }
  static int& ErrorCodeSlot(fil* file) { return file->mError; }
  static void SetMode(fil* file, FileMode mode) { file->mMode = mode; }
  // Opens `path` for asynchronous transfers (see filasyope).
  static int OpenAsync(fil* file, const std::string& path, bool writable);
  // Stores the result of an open in the caller's record.
  static int ReportOpen(filerrrec* record, int code);

 private:
  static void Adopt(fil* file, int fd, FileMode mode, std::string path, int fileType);
};

}  // namespace QorSys
