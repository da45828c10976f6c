// FileSpec: a location in the file system as the system layer names it,
// held as a UTF-8 path. Used by the newer interfaces in place of the older
// file references.
#pragma once

#include <syslib/syslib_export.h>

#include <filesystem>
#include <string>

namespace QorSys {

class SYSLIB_API FileSpec {
 public:
  FileSpec() = default;
  explicit FileSpec(std::filesystem::path path);
  static FileSpec FromUtf8(const std::string& utf8Path);

  const std::filesystem::path& GetPath() const { return mPath; }
  std::string GetPathAsUtf8() const;
  std::string GetNameAsUtf8() const;
  bool IsEmpty() const { return mPath.empty(); }
  // A fileSpec is valid when it names a location (is not empty).
  bool IsValid() const { return !mPath.empty(); }
  void MakeInvalid() { mPath.clear(); }

  // The fileSpec of the entry `utf8Name` inside this folder.
  FileSpec ToFile(const std::string& utf8Name) const;
  // The fileSpec of the entry `utf8Name` beside this one (in the same folder).
  FileSpec ToSibling(const std::string& utf8Name) const;
  // The folder that holds this entry (empty for a fileSpec without parent).
  FileSpec GetParent() const;

  // True when something exists at the location.
  bool DoesExist() const;
  // True when the file exists and cannot be opened for writing (the answer of
  // `MayWriteEntry`). A regular file whose permission bits allow nobody to
  // write counts as locked even for a privileged user, as a read-only file
  // does elsewhere.
  bool IsLocked() const;
  // True when the location is a folder.
  bool IsFolder() const;

  friend bool operator==(const FileSpec&, const FileSpec&) = default;
  friend auto operator<=>(const FileSpec& a, const FileSpec& b) { return a.mPath <=> b.mPath; }

 private:
  std::filesystem::path mPath;
};

// ---- Write access -------------------------------------------------------------
// Whether this process may change an existing entry is the system's question:
// `FileSpec::IsLocked` and the file layer's saving ask it here. A privileged
// user may write anything, so a test installs its own answer to reach the
// refusing case whatever user runs it.
class SYSLIB_API WriteAccessQuestion {
 public:
  virtual ~WriteAccessQuestion();
  // True when the existing entry at `path` may be opened for writing (for a
  // folder: when entries may be made in it).
  virtual bool MayWrite(const std::filesystem::path& path) const = 0;
};

// Installs `question` and returns the one installed before. Not owned: the
// caller keeps it alive while installed. Null restores the system's answer.
SYSLIB_API const WriteAccessQuestion* SetWriteAccessQuestion(const WriteAccessQuestion* question);
// The installed answer, else the system's: a file that opens for writing, a
// folder the process may write into.
SYSLIB_API bool MayWriteEntry(const std::filesystem::path& path);

// The system's error that made the latest `FileSpec::IsLocked` of this
// thread answer true (EROFS on a read-only file system, ETXTBSY, EACCES), so
// that the file layer can say why the file is locked; 0 when nothing but
// the file's permission bits lock it, and after `ForgetLockError`.
SYSLIB_API int LatestLockError();
SYSLIB_API void ForgetLockError();

}  // namespace QorSys
