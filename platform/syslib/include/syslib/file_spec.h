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
  // True when the file exists and cannot be opened for writing. A regular
  // file whose permission bits allow nobody to write counts as locked even
  // for a privileged user, as a read-only file does elsewhere.
  bool IsLocked() const;
  // True when the location is a folder.
  bool IsFolder() const;

  friend bool operator==(const FileSpec&, const FileSpec&) = default;
  friend auto operator<=>(const FileSpec& a, const FileSpec& b) { return a.mPath <=> b.mPath; }

 private:
  std::filesystem::path mPath;
};

}  // namespace QorSys
