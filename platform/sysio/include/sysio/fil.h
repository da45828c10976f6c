// File handles of the legacy file layer: buffered big-endian values, raw bytes,
// texts and lines, positions and length placeholders, safe saving, and error
// return points.
//
// Byte order: every 16- and 32-bit value goes most significant byte first.
//
// Values read: `filrea8sub`, `filrea16sub` and `filrea32sub` (and the inline
// `FilRead8/16/32`) all return int32_t. 8- and 16-bit values are zero-extended
// (0..255, 0..65535); a caller that stored a signed value casts the result to
// int8_t or int16_t. 32-bit values come back as the two's-complement int32_t,
// the form callers use for tags and lengths. Writes take int32_t and store its
// low 8, 16 or 32 bits.
//
// Safe saving: a file created for writing by `filsav`/`saveFile` is written to
// an unnamed file in the same folder (O_TMPFILE), or, where the file system
// has none, to a fresh hidden temporary file there. `fil::Close` flushes it,
// syncs it, links it under a temporary name and renames it onto its name only
// when no error happened on the handle; otherwise, on `fil::Discard`, and when
// the handle is destroyed after an error or while an exception unwinds, the
// temporary file is removed and a file that already existed under the name is
// left untouched. A process killed while saving leaves no unnamed file; the
// named temporary files that killed saves of a name left behind are removed
// by the next save of that name that succeeds. While an `OutputSet` is open
// for the file's folder (sysio/output_set.h), `Close` only stages the file:
// the set's commit puts it in place with the set's other files.
//
// Every call takes a non-null handle, except the opening calls, `filclo`,
// `filerr`, `SetFileErrorPoint` and `GetFileErrorMessage`, which accept null.
// Handles are not shared between threads; different handles are independent.
#pragma once

#include <sysio/file_error.h>
#include <sysio/sysio_export.h>
#include <syslib/file_spec.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace QorSys {

class filref;
class FilImpl;
class FilAsyncState;
struct FilAsyncStateDeleter {
  void operator()(FilAsyncState* state) const;
};

// File types callers pass when creating files. The type is kept on the handle
// (`fil::GetFileType`); it does not change how bytes are written.
inline constexpr int kFileTypeTemporary = 0;
inline constexpr int kFileTypeJob = 419;
inline constexpr int kFileTypeTiff = 423;
inline constexpr int kFileTypeContone = 1433;
inline constexpr int kFileTypeJpeg = 5000;

// How a handle was opened.
enum class FileMode : uint8_t {
  kClosed,
  kRead,       // filope, openFile: reads only
  kWrite,      // filsav, saveFile, filsavtem, filscratch: writes, and reads back what it wrote
  kReadWrite,  // filsavmod: an existing file changed in place (not a safe save)
};

// An open file with an inline buffer. A default-constructed handle is closed
// and allocates nothing; the buffer exists while a file is open. Handles move
// (ownership of the open file moves with them) but do not copy.
class SYSIO_API fil {
 public:
  // Size of the buffer every open handle holds.
  static constexpr int32_t kBufferSize = 64 * 1024;

  // ---- The inline buffer -------------------------------------------------------
  // Public so that callers move small values without a call. The rules:
  //  - `filout` false (reading): `filptr` points at the next byte to read,
  //    `filcnt` counts the bytes available from there and `filroom` is 0.
  //  - `filout` true (writing): `filptr` points where the next byte goes,
  //    `filroom` counts the room left and `filcnt` is 0.
  //  - A caller may read n bytes through `filptr` (advancing it by n and
  //    lowering `filcnt` by n) only while `filcnt >= n`, and write n bytes
  //    (lowering `filroom`) only while `filroom >= n`; otherwise it calls the
  //    matching `filrea*sub` / `filwri*sub` (or `filrea`/`filwri`), which
  //    refill, flush or switch direction and move the value. The inline
  //    `FilRead*`/`FilWrite*` below do exactly this. Keeping one count per
  //    direction lets the fast paths test a single number.
  //  - A closed handle has `filptr` null and both counts 0.
  //  - While a read limit is in force (`FileReadLimit`), `filcnt` never counts
  //    bytes at or beyond the limit, so the inline reads stop there too.
  uint8_t* filptr = nullptr;
  int32_t filcnt = 0;
  int32_t filroom = 0;
  bool filout = false;

  fil() = default;
  // Closes the file as `Close` does, except that a file being saved is
  // discarded instead when an error happened on the handle or when the handle
  // is destroyed while an exception unwinds.
  ~fil();
  fil(const fil&) = delete;
  fil& operator=(const fil&) = delete;
  // The open file moves to the new handle; `other` is left closed. Assigning
  // onto an open handle first closes it as the destructor does.
  fil(fil&& other) noexcept;
  fil& operator=(fil&& other) noexcept;

  // Empties the handle: releases what it holds as `Discard` does and forgets
  // its error code and return point. To hand an open file to another handle,
  // move the handle instead.
  void filini();
  // Closes the file. For a file being saved: flushes, and renames the written
  // temporary file onto the name unless an error happened (then it is removed
  // and the error code returned). Returns 0 or a negative code; never throws,
  // even with an error return point installed. Harmless on a closed handle.
  int Close();
  // A file being saved is synced to the disk before it gets its name, so
  // that it is whole after a crash of the system too. Outputs cheaper to make
  // again than to wait for may go without (`sync` false): a killed process or
  // a full disk still leaves the earlier file or the whole new one. For the
  // open handle only.
  void SetSyncOnClose(bool sync) { mSyncOnClose = sync; }
  // Closes without saving: a file being saved is removed (the file of that
  // name stays as it was), a temporary file from `filsavtem` is deleted, a file
  // changed in place (`filsavmod`) keeps what reached it and buffered bytes are
  // dropped. Harmless on a closed handle.
  void Discard();

  bool IsOpen() const { return mMode != FileMode::kClosed; }
  FileMode GetMode() const { return mMode; }
  // The file type given when the file was created (0 for files opened for reading).
  int GetFileType() const { return mFileType; }
  // The first failure that happened on the handle since it was opened or
  // since the error was last cleared (`ClearFileError`), or 0. Bytes that
  // could not be written keep their failure here until they are cut away
  // (`SetFileEnd`), so a handle that lost bytes never saves.
  int GetErrorCode() const {
    return mError != kFilErrNone ? mError : (mLostAt != kNothingLost ? mLostCode : kFilErrNone);
  }
  // The location of the file: for a file being saved its final name, not the
  // temporary file it is written to. Empty when closed.
  FileSpec GetFileSpec() const;
  const std::string& GetPathAsUtf8() const { return mPath; }

 private:
  friend class FilImpl;

  void ReleaseForDestruction() noexcept;

  int mFd = -1;
  FileMode mMode = FileMode::kClosed;
  bool mDeleteOnDiscard = false;  // the handle created the file (filsavtem)
  bool mSyncOnClose = true;       // a safe save is synced before its rename
  int mFileType = 0;
  int mError = kFilErrNone;
  static constexpr long kNothingLost = LONG_MAX;
  long mLostAt = kNothingLost;  // first file position of bytes that failed to be written
  int mLostCode = kFilErrNone;  // the failure that lost them
  int mUncaughtAtOpen = 0;      // std::uncaught_exceptions() when the file was opened
  int32_t mValid = 0;           // reading: bytes of the buffer that hold file data
  long mReadLimit = LONG_MAX;   // reads end here (FileReadLimit), LONG_MAX when none
  long mBase = 0;               // file position of the first byte of the buffer
  filerrrec* mErrorPoint = nullptr;
  std::unique_ptr<uint8_t[]> mBuffer;
  std::string mPath;      // UTF-8 location of the file
  std::string mTempPath;  // named file being written while saving safely, else empty
  std::string mSavePath;  // a safe save's target (a link's target), where Close renames
                          // mTempPath to; the file is unnamed while mTempPath is empty
  // Asynchronous transfers (sysio/fil_async.h); null until the first one.
  std::unique_ptr<FilAsyncState, FilAsyncStateDeleter> mAsync;
};

// ---- Opening ---------------------------------------------------------------------
// Every open first closes what `file` holds (as the destructor does). A
// non-null `record` is installed as the handle's error return point after a
// successful open; a null one keeps the point already installed. Opening never
// throws: it returns 0 on success or a negative code (also stored in `record`
// when one is given), and the handle is then closed.

// Opens an existing file for reading.
SYSIO_API int filope(fil* file, filerrrec* record, const filref& ref);
SYSIO_API int openFile(fil* file, filerrrec* record, const FileSpec& fileSpec);
// Creates the file for writing, safely (see the top of this header).
SYSIO_API int filsav(fil* file, filerrrec* record, const filref& ref, int fileType);
SYSIO_API int saveFile(fil* file, filerrrec* record, const FileSpec& fileSpec, int fileType);
// Creates a new temporary file, written directly (no rename on close) and kept
// after `Close`: in the folder of `nearRef` (or in `nearRef` itself when it
// names a folder), else, with a null or empty `nearRef`, in the process's
// scratch folder under $TMPDIR (else /tmp), which goes with the process,
// also when a signal ends it (sysio/output_set.h). `name` (may be null) gives the start
// of the file name and its extension: "x.ct" makes "x-<random>.ct"; without it
// the name is "tivane-<random>.tmp". `filrefnew(out, file)` tells where it is.
SYSIO_API int filsavtem(fil* file, filerrrec* record, const filref* nearRef, int fileType,
                        const char* name);
// Creates a scratch file: a new, empty file without a name, opened for
// writing and reading back (`FileMode::kWrite`), in the system's temporary
// folder ($TMPDIR when it is an absolute path, else /tmp), readable by the
// process's user only. It vanishes when the handle closes it (`Close` and
// `Discard` alike) or when the process ends, also when it is killed, so
// nothing is left behind. Where the file system has no unnamed files, a
// named file is created there and removed at once: the same result. The file
// has no name to give: `filrefnew(out, file)` makes `out` the empty
// reference, and nothing can open it again by name; the writer reads it back
// through the same handle (`filpos` then `filrea`). For scratch data that no
// other process or library has to open by path.
SYSIO_API int filscratch(fil* file, filerrrec* record, int fileType);
// The system's temporary folder, where `filscratch` makes its files and
// `filsavtem` its scratch folder: $TMPDIR when it is an absolute path, else
// /tmp. It need not exist (a failure to make a file there then names it).
SYSIO_API std::string TemporaryFolder();
// Whether scratch files may be unnamed files (true by default); false makes
// them take the named file, removed at once, of a file system without unnamed
// files. Returns the setting before.
SYSIO_API bool SetUnnamedScratchFiles(bool allowed);
// Called before each rename that puts a saved file in place (the close of a
// safe save, `filreplace`, an output set's commit) with the temporary path and the final one; none
// by default. Lets a test stop a save between its renames as a kill would.
using RenameHook = void (*)(const std::string& from, const std::string& to);
// Installs `hook` (null: none) and returns the one installed before.
SYSIO_API RenameHook SetRenameHook(RenameHook hook);
// Whether safe saves may write unnamed files (true by default); false makes
// them take the named temporary files of a file system without unnamed files.
// Returns the setting before.
SYSIO_API bool SetUnnamedSaveFiles(bool allowed);
// Whether `name` (a file name without folder) is one that `filsav` or
// `saveFile` gives the temporary file of a save of `savedName` (".<savedName>.
// <random>.tmp"), left behind when the save was killed before its rename.
SYSIO_API bool IsSaveTemporaryName(const std::string& name, const std::string& savedName);
// Whether `name` is one that `filsavtem` makes from `givenName` ("x.ct" makes
// "x-<random>.ct").
SYSIO_API bool IsTemporaryNameFor(const std::string& name, const std::string& givenName);
// Opens an existing file for reading and writing in place.
SYSIO_API int filsavmod(fil* file, filerrrec* record, const filref& ref);
// `file->Close()`.
SYSIO_API int filclo(fil* file);
// Writes buffered bytes to the file (0 or a negative code; failures also go
// through the error return point). Nothing to do for a handle that reads.
SYSIO_API int filflu(fil* file);

// ---- Values ----------------------------------------------------------------------
// Reads fail at the end of the file with kFilErrEOF, writes on a handle opened
// for reading with kFilErrWrongMode, any call on a closed handle with
// kFilErrNotOpen. A failed value read returns 0.

SYSIO_API int32_t filrea8sub(fil* file);
SYSIO_API int32_t filrea16sub(fil* file);
SYSIO_API int32_t filrea32sub(fil* file);
SYSIO_API void filwri8sub(fil* file, int32_t value);
SYSIO_API void filwri16sub(fil* file, int32_t value);
SYSIO_API void filwri32sub(fil* file, int32_t value);

// Raw bytes. Return 0 or a negative code. A short read stores what the file
// held and zero-fills the rest of `bytes`. A negative count is kFilErrParam.
SYSIO_API int filrea(fil* file, void* bytes, long count);
SYSIO_API int filwri(fil* file, const void* bytes, long count);

// Reads a NUL-terminated text. Stores at most `maximum - 1` bytes followed by a
// NUL in `buffer`; the rest of a longer text is read and dropped up to and
// including its NUL, so the next read starts after the text. With `maximum` <= 0
// nothing is stored (`buffer` may then be null) but the text is still consumed.
// A text that the end of the file cuts off is kFilErrEOF (the buffer holds, NUL
// terminated, what was there). Returns 0 or a negative code.
SYSIO_API int filreastrnul(fil* file, char* buffer, int maximum);
// Writes the text and its NUL (a null text writes only the NUL).
SYSIO_API int filwristrnul(fil* file, const char* text);

// A counted text: 16-bit byte count, then the bytes, no NUL. Writing a text of
// more than 65535 bytes is kFilErrParam. Reading stores like `filreastrnul`
// (at most maximum - 1 bytes plus NUL, the rest is skipped).
SYSIO_API int filreastring(fil* file, char* buffer, int maximum);
SYSIO_API int filwristring(fil* file, const char* text);

// Writes text formatted as by printf ("%%" gives one percent sign), without a
// NUL; line ends are the caller's ("\r", "\n" or "\r\n" in the format).
// kFilErrParam for a null format or one the C library cannot format. Returns
// 0 or a negative code.
SYSIO_API int filwrifmt(fil* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads one line of text ending in CR, LF or CR LF; the line end is consumed
// and not stored. Stores at most `maximum - 1` bytes plus a NUL; the rest of a
// longer line is dropped up to its end. Returns 0 for a line. At the end of
// the file it returns kFilErrEOF without throwing (also with an error return
// point installed) and without setting the handle's error code; when a last
// line without line end was cut off by the end, the buffer holds that text,
// NUL-terminated. Other read failures go through the error return point.
SYSIO_API int filreacrlf(fil* file, char* buffer, int maximum);

// True when reading has reached the end of the file or the read limit in
// force (nothing left to read). True for a closed handle.
SYSIO_API bool fileofsub(const fil* file);

// ---- Positions and lengths -------------------------------------------------------

// The current position, in bytes from the start (0 for a closed handle).
SYSIO_API long filpos(const fil* file);
// Moves to `position` (reading: the next read starts there; writing: buffered
// bytes are written first). A position beyond the end is allowed: reads there
// fail with kFilErrEOF, writes there extend the file. A negative position is
// kFilErrPosition. Returns 0 or a negative code.
SYSIO_API int filpos(fil* file, long position);
// The size of the file in bytes, including bytes still in the buffer.
SYSIO_API long filgeteof(const fil* file);

// Writes a 32-bit placeholder and returns its token (its position).
SYSIO_API long filwripos(fil* file);
// Fills the placeholder of `token` with the number of bytes written after it
// up to the current position, as an unsigned 32-bit value. Works whether or
// not the placeholder was flushed already. kFilErrParam for a token that is
// not a placeholder behind the current position or a count above 0xFFFFFFFF.
// Returns 0 or a negative code.
SYSIO_API int filwrilen(fil* file, long token);
// The same with a 16-bit placeholder; a count above 65535 fails with
// kFilErrParam (through the error return point) and leaves the placeholder 0.
SYSIO_API long filwripos16(fil* file);
SYSIO_API int filwrilen16(fil* file, long token);
// The bytes written from file position `from` up to the current position,
// while every one of them is still in the handle's buffer (not yet written
// to the file); empty otherwise, and on a handle that is reading. A writer
// that puts the same bytes in the file again copies them from here. The view
// lasts until the next call on the handle.
SYSIO_API std::span<const uint8_t> filbuffered(const fil* file, long from);
// Reads a 32-bit block length and returns the block's end: the position after
// the length plus the length. The length is taken as unsigned, so the end is
// never before the block's content; a damaged length can put it beyond the end
// of the file, which callers check against `filgeteof`. When the length cannot
// be read (without an error return point) the current position is returned.
SYSIO_API long filreapos(fil* file);

// ---- Recovering from errors ------------------------------------------------------------
// A writer that caught a failure it knows how to mend (for example the 16-bit
// length overflow of `filwrilen16`) goes on and still saves:
//
//   long token = filwripos16(file);
//   ... record ...
//   try {
//     filwrilen16(file, token);
//   } catch (const FileError& e) {          // or a non-zero result without a return point
//     filpos(file, token);                   // back to the placeholder
//     SetFileEnd(file, token);               // cut the record away
//     ClearFileError(file);                  // the handle may save again
//     ... write the replacement ...
//   }
//
// Bytes the layer failed to write (a full disk, an I/O error) cannot be
// mended by clearing: their failure stays on the handle until `SetFileEnd`
// cuts the file at or before them.

// Forgets the handle's error so that work on it can go on and `Close` saves.
// Returns the error code that remains: 0, or the failure of bytes that could
// not be written and are still inside the file. Harmless on a closed handle.
SYSIO_API int ClearFileError(fil* file);

// Sets the size of the file to `end` bytes: cuts it (bytes still in the buffer
// beyond `end` are dropped) or extends it with zeros. The position does not
// move; a write beyond the end extends the file again. Bytes lost to a failed
// write at or beyond `end` are no longer a failure of the handle. kFilErrPosition
// for a negative `end`, kFilErrWrongMode on a handle opened for reading.
// Returns 0 or a negative code (also through the error return point).
SYSIO_API int SetFileEnd(fil* file, long end);

// ---- Read limits --------------------------------------------------------------------

// Reads past `end` (an absolute file position) fail with the end-of-file error,
// at the limit, whatever the read routine (the inline fast paths included):
// the bytes before the limit are read, the rest of the request is not, and the
// position stands at the limit. `fileofsub` is true at the limit. Nested
// limits only shrink: a limit beyond the one in force keeps the one in force.
// The destructor restores the limit in force before the scope. Seeking past
// the limit is allowed (reading there is the end of the file); writing is not
// limited. A negative `end` allows no reads. The handle must outlive the scope
// and must not be moved while it is in force; `fil::filini` lifts all limits.
class SYSIO_API FileReadLimit {
 public:
  FileReadLimit(fil* file, long end);
  ~FileReadLimit();
  FileReadLimit(const FileReadLimit&) = delete;
  FileReadLimit& operator=(const FileReadLimit&) = delete;

 private:
  fil* mFile;
  long mPrevious;
};

// The limit in force, LONG_MAX when none.
SYSIO_API long filreadlimit(const fil* file);

// ---- Error return points ------------------------------------------------------------

// Installs `record` as the handle's error return point and returns the previous
// one. With a null `record` nothing changes and the current point is returned.
SYSIO_API filerrrec* filerr(fil* file, filerrrec* record);
// Installs exactly `record`, also null (no return point: failures only set the
// handle's error code), and returns the previous one.
SYSIO_API filerrrec* SetFileErrorPoint(fil* file, filerrrec* record);
// Hands `code` to the handle's return point: with one installed, stores the
// code in it and throws FileError; without one, sets the handle's error code
// (when it has none yet) and returns. Used to pass a result on to an outer
// return point after restoring it.
SYSIO_API void RaiseFileError(fil* file, int code);
// English text of the handle's error, naming the file: "Cannot use file
// \"/a/b.job\": Unexpected end of file (-39)"; for a scratch file, which has no
// name, "Cannot use a scratch file: ...". Empty when the handle has no error.
SYSIO_API std::string GetFileErrorMessage(const fil* file);

// Installs a return point for the lifetime of the scope and restores the
// previous one when it ends, also when an exception leaves it:
//
//   filerrrec rec;
//   int result = 0;
//   {
//     FileErrorScope scope(file, &rec);
//     try { ... reads ... } catch (const FileError& e) { result = e.code(); }
//   }
//
// A null `record` switches the return point off inside the scope.
class SYSIO_API FileErrorScope {
 public:
  FileErrorScope(fil* file, filerrrec* record);
  ~FileErrorScope();
  FileErrorScope(const FileErrorScope&) = delete;
  FileErrorScope& operator=(const FileErrorScope&) = delete;

  // The point that was installed before the scope.
  filerrrec* previous() const { return mPrevious; }

 private:
  fil* mFile;
  filerrrec* mPrevious;
};

// ---- Inline fast paths ------------------------------------------------------------
// One call per value: through the buffer while it allows, else the sub routine.

inline int32_t FilRead8(fil* file) {
  if (file->filcnt >= 1) {
    --file->filcnt;
    return *file->filptr++;
  }
  return filrea8sub(file);
}

inline int32_t FilRead16(fil* file) {
  if (file->filcnt >= 2) {
    const uint8_t* p = file->filptr;
    file->filptr += 2;
    file->filcnt -= 2;
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | p[1]);
  }
  return filrea16sub(file);
}

inline int32_t FilRead32(fil* file) {
  if (file->filcnt >= 4) {
    const uint8_t* p = file->filptr;
    file->filptr += 4;
    file->filcnt -= 4;
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                                (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | p[3]);
  }
  return filrea32sub(file);
}

inline void FilWrite8(fil* file, int32_t value) {
  if (file->filroom >= 1) {
    --file->filroom;
    *file->filptr++ = static_cast<uint8_t>(value);
    return;
  }
  filwri8sub(file, value);
}

inline void FilWrite16(fil* file, int32_t value) {
  if (file->filroom >= 2) {
    uint8_t* p = file->filptr;
    p[0] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
    p[1] = static_cast<uint8_t>(value);
    file->filptr += 2;
    file->filroom -= 2;
    return;
  }
  filwri16sub(file, value);
}

inline void FilWrite32(fil* file, int32_t value) {
  if (file->filroom >= 4) {
    const uint32_t v = static_cast<uint32_t>(value);
    uint8_t* p = file->filptr;
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    file->filptr += 4;
    file->filroom -= 4;
    return;
  }
  filwri32sub(file, value);
}

}  // namespace QorSys
