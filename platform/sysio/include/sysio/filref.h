// File references of the legacy file layer: locations of files held by value,
// the calls that make and test them, and the records that store them in files.
//
// A reference holds an absolute path with '/' separators, normalised as the
// system reads it ("a/./b/../c" is "a/c", no trailing '/'; with "b" a link to
// "x/y", "a/b/../c" is "a/x/c", the file the system opens), as bytes: UTF-8 unless it
// was converted to the platform character set (`utf8FilRefToPlatform`). Two
// references are equal when their paths are equal byte for byte; ordering is
// the byte order of the paths.
#pragma once

#include <sysio/sysio_export.h>
#include <syslib/file_spec.h>

#include <compare>
#include <cstdint>
#include <string>

namespace QorSys {

class fil;

class SYSIO_API filref {
 public:
  filref() = default;

  void clear() { mPath.clear(); }
  bool isEmpty() const { return mPath.empty(); }

  // The last component of the path ("b.job" for "/a/b.job"); "" when empty.
  std::string getNameAsUtf8() const;
  // The whole path.
  const std::string& getFullPathAsUtf8() const { return mPath; }

  // Takes the location of `fileSpec`. A relative path is made absolute against the
  // current folder. Returns 0 (an empty fileSpec gives an empty reference).
  int convertFromFileSpec(const FileSpec& fileSpec);
  FileSpec convertToFileSpec() const;

  // Takes a Windows path: backslashes become '/', and a drive letter becomes a
  // folder of that name at the root ("C:\Jobs\a.job" is "/C:/Jobs/a.job"); a
  // UNC path "\\server\share\x" is "/server/share/x". A path that is already in
  // this system's form passes unchanged (a backslash is never part of a name
  // here). Returns 0, or kFilErrBadName for an empty path.
  int ConvertFromWindowsSpec(const std::string& windowsPath);

  // This system has no network drive letters: the same reference.
  filref ResolveNetworkDriveLetter() const { return *this; }

  // Sets the path as given (normalised, made absolute). Empty input clears.
  void SetPath(const std::string& path);

  friend bool operator==(const filref&, const filref&) = default;
  friend std::strong_ordering operator<=>(const filref& a, const filref& b) {
    return a.mPath <=> b.mPath;
  }

 private:
  std::string mPath;
};

// ---- Making references --------------------------------------------------------------
// Return 0 or a negative code; `out` keeps its value on failure.

// The reference of the file open in `file` (for a file being saved: its final
// name; for a scratch file from `filscratch`, which has no name, the empty
// reference). kFilErrNotOpen when the handle is closed.
SYSIO_API int filrefnew(filref* out, const fil* file);
// A reference to `name` beside `base`: in `base` itself when it names an
// existing folder, else in the folder that holds `base`. `name` must be one
// name (no '/', not "." or ".."), else kFilErrBadName; an empty `base` is
// kFilErrParam. `flag` is accepted for the callers that pass it and does not
// change the result.
SYSIO_API int filrefnew(filref* out, const filref& base, const char* name, int flag);
// A reference from a UTF-8 path; kFilErrBadName when it is empty.
SYSIO_API int filrefnew(filref* out, const char* path);

// The path as this system writes it ("/a/b.job"); "" for an empty reference.
SYSIO_API std::string filrefToGeneric(const filref& ref);

// The same location with its path converted between UTF-8 and the platform
// character set (Windows-1252), for files that store references in that set.
SYSIO_API filref utf8FilRefToPlatform(const filref& ref);
SYSIO_API filref platformFilRefToUTF8(const filref& ref);

// ---- Files by reference ---------------------------------------------------------------

// True when something exists at the location.
SYSIO_API bool filexist(const filref& ref);
// Deletes the file (not a folder): 0, kFilErrNotFound, kFilErrNotAFile or another code.
SYSIO_API int fildel(const filref& ref);
// Modification time in seconds since 1970 (UTC); 0 when nothing is there.
SYSIO_API uint32_t filmoddat(const filref& ref);
// Renames `from` to `to` without replacing: 0, or kFilErrDuplicate when `to`
// exists, kFilErrNotFound when `from` does not, another code otherwise.
SYSIO_API int filrename(const filref& from, const filref& to);
// Moves the file `from` onto `to` in one step, replacing a file there, which
// it does not when that file is locked (kFilErrLocked) or not a file
// (kFilErrNotAFile). The moved file takes the permissions of the one it
// replaces, and the folder's new entry is synced. Both must be on one file
// system (a temporary file made beside `to`). 0 or a code of the file layer.
SYSIO_API int filreplace(const filref& from, const filref& to);

// Looks for a file named like `ref` (its last component): first in the folder
// that holds `ref`, then, for a positive `depth`, in the folders below it down
// to `depth` levels, level by level and, within a folder, in byte order of the
// names. A hit is anything but a folder. On a hit `*ref` names the file found
// and the answer is true; otherwise `*ref` is unchanged and the answer false.
// Links to folders are not followed (no loops), folders that cannot be read
// are passed over, and at most kFilSeaMaxEntries folder entries are looked at.
// `flag` is accepted for the callers that pass it and does not change the
// result.
inline constexpr long kFilSeaMaxEntries = 200000;
SYSIO_API bool filsea(filref* ref, int depth, int flag);

// ---- Reference records ------------------------------------------------------------------
// A reference stored in a file is one record (big-endian):
//
//   offset  size  content
//   0       2     record version, 1
//   2       2     flags: bit 0 set when the relative path is preferred on
//                 reading; other bits are written 0 and ignored on reading
//   4       r     the path relative to the folder of the base file, UTF-8 with
//                 '/' separators ("../pics/a.tif"), then a NUL; just the NUL
//                 when there is no relative form (no base, empty reference, or
//                 a relative path of kFilRefMaxPathBytes bytes or more)
//   4+r     a     the absolute path, then a NUL; just the NUL for an empty
//                 reference
//
// Each text with its NUL takes at most kFilRefMaxPathBytes bytes.
//
// Reading resolves the relative path against the folder of the base and
// returns the first of the two locations, in the preferred order, at which a
// file exists; when neither exists, the preferred one that is stored. A record
// with another version, a text without NUL within kFilRefMaxPathBytes bytes, a
// relative path that starts with '/' or an absolute path that does not is
// kFilErrBadRecord; a record cut off by the end of the file is kFilErrEOF. Both
// go through the error return point like any failed read; the outputs keep
// their values.
inline constexpr int kFilRefRecordVersion = 1;
inline constexpr int kFilRefMaxPathBytes = 4096;
inline constexpr int kFilRefRelativePreferred = 1;

// Writes `ref` relative to `base` (usually the file being written). With
// `relativeFlag` non-zero the relative path is preferred on reading (the files
// travel together, as when saving a job with its linked files); with 0 the
// absolute path is preferred and the relative one is the fallback. An absolute
// path too long for the record is kFilErrBadName. Returns 0 or a negative code.
SYSIO_API int filwrirefrel(fil* file, const filref& base, const filref& ref, int relativeFlag);
// The same relative to the file being written, relative path preferred.
SYSIO_API int filwrirefrel(fil* file, const filref& ref);
// Reads a record into `out`, resolving against `base`; `absolute` (may be null)
// receives the absolute path as stored. Returns 0 or a negative code.
SYSIO_API int filrearefrel(fil* file, const filref& base, filref* out, filref* absolute);
// The same resolving against the file being read.
SYSIO_API int filrearefrel(fil* file, filref* out);

// A plain reference: the same record with no relative path.
SYSIO_API int filwriref(fil* file, const filref& ref);
SYSIO_API int filrearef(fil* file, filref* out);

}  // namespace QorSys
