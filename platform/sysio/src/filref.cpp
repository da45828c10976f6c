/*
 * Keeps file references as normalised paths and carries out the operations that work on a file by
 * name: test, delete, date, search, rename and replace. The ways of making a reference lead
 * through SetPath and so through NormalizePath, which lets the later functions split a path at its
 * last slash. Deleting and replacing also work with the records of scratch files and output sets
 * that the rest of the file layer keeps. Failures come back as kFilErr codes, mostly translated
 * from errno.
 */
#include <sysio/filref.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <sysio/fil.h>
#include <sysio/output_set.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace QorSys {

std::string NormalizePath(std::string path) {
  // A path is a C string to the system: nothing after a NUL can name anything.
  if (const size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  // Empty input stays empty and is not turned into the working folder, so an empty reference can
  // be told from a real one.
  if (path.empty()) return path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::filesystem::path p(path);
  if (!p.is_absolute()) {
    // If the working folder cannot be found, the path stays relative and is still normalised
    // below.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(p, error);
    if (!error) p = std::move(absolute);
  }
  // The system reads "link/.." as the folder above the link's target, not
  // as the folder holding the link: the links of the part of the path that
  // exists are resolved before ".." is taken away, as the system does. The
  // last name stays as given (a link there names the link), unless it is
  // "." or "..".
  const std::filesystem::path leaf = p.filename();
  // Trailing slashes are already gone, so the leaf is empty only for "/". As an example, if
  // "/a/link" points to "/x/y", then "/a/link/../b" has the leaf "b" and the folder "/a/link/..",
  // which resolves to "/x"; the result is "/x/b", not "/a/b".
  const bool whole = leaf.empty() || leaf == "." || leaf == "..";
  const std::filesystem::path folder = whole ? p : p.parent_path();
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
  // When the links cannot be resolved, for example in a loop of links, ".." is taken away by text
  // alone.
  if (error) resolved = folder.lexically_normal();
  if (!whole) resolved /= leaf;
  // Normalising can leave a slash at the end, as "/a/b/.." becomes "/a/", so the slashes are
  // stripped once more.
  std::string normal = resolved.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

namespace {

// Follows links, so a link to a folder counts as a folder; a path that cannot be examined does
// not.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// ---- filref ---------------------------------------------------------------------------------

void filref::SetPath(const std::string& path) { mPath = NormalizePath(path); }

// The root has no last name and gives an empty string.
std::string filref::getNameAsUtf8() const {
  const size_t slash = mPath.rfind('/');
  return slash == std::string::npos ? mPath : mPath.substr(slash + 1);
}

int filref::convertFromFileSpec(const FileSpec& fileSpec) {
  SetPath(fileSpec.GetPath().string());
  return kFilErrNone;
}

FileSpec filref::convertToFileSpec() const {
  return mPath.empty() ? FileSpec() : FileSpec(std::filesystem::path(mPath));
}

// Drive letters and servers become plain folders at the root: "C:\x" ends as "/C:/x" and
// "\\server\share" as "/server/share". A path with neither is taken like any other, so a relative
// one is completed from the working folder.
int filref::ConvertFromWindowsSpec(const std::string& windowsPath) {
  if (windowsPath.empty()) return kFilErrBadName;
  std::string path = windowsPath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    path.erase(0, 1);  // UNC "\\server\share": the server becomes a folder at the root
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path = std::string(1, '/').append(path);  // "C:/x" becomes "/C:/x"
  }
  SetPath(path);
  // A path that starts with a NUL passes the first check but normalises to nothing, hence this
  // second one.
  return isEmpty() ? kFilErrBadName : kFilErrNone;
}

// ---- Making references --------------------------------------------------------------------

int filrefnew(filref* out, const fil* file) {
  if (out == nullptr || file == nullptr) return kFilErrParam;
  if (!file->IsOpen()) return kFilErrNotOpen;
  // A scratch file (filscratch) has no name: the empty reference.
  out->SetPath(file->GetPathAsUtf8());
  return kFilErrNone;
}

// Makes a reference to `name` inside `base` if that is a folder, otherwise beside it. With the
// name "c", the folder "/a/b" gives "/a/b/c" and the file "/a/f.txt" gives "/a/c". A base that
// does not exist is treated as a file.
int filrefnew(filref* out, const filref& base, const char* name, int flag) {
  static_cast<void>(flag);
  if (out == nullptr || base.isEmpty()) return kFilErrParam;
  if (name == nullptr) return kFilErrBadName;
  // Only a single plain name is accepted, so the result cannot land outside the chosen folder.
  const std::string_view leaf(name);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string_view::npos) {
    return kFilErrBadName;
  }
  const std::string& basePath = base.getFullPathAsUtf8();
  // Working on a copy lets `out` and `base` be the same object.
  std::string folder = basePath;
  if (!IsFolder(basePath)) {
    const size_t slash = basePath.rfind('/');
    folder = slash == 0 ? std::string("/") : basePath.substr(0, slash);
  }
  if (folder != "/") folder += '/';
  folder.append(leaf);
  out->SetPath(folder);
  return kFilErrNone;
}

int filrefnew(filref* out, const char* path) {
  if (out == nullptr) return kFilErrParam;
  if (path == nullptr || *path == '\0') return kFilErrBadName;
  out->SetPath(path);
  return kFilErrNone;
}

std::string filrefToGeneric(const filref& ref) { return ref.getFullPathAsUtf8(); }

filref utf8FilRefToPlatform(const filref& ref) {
  filref converted;
  converted.SetPath(utf8ToPlatformCString(ref.getFullPathAsUtf8()));
  return converted;
}

filref platformFilRefToUTF8(const filref& ref) {
  filref converted;
  converted.SetPath(platformCStringToUtf8(ref.getFullPathAsUtf8()));
  return converted;
}

// ---- Files by reference -------------------------------------------------------------------

bool filexist(const filref& ref) {
  // Folders count as existing too, while a link whose target is gone does not, because stat
  // follows links.
  struct stat info {};
  return !ref.isEmpty() && ::stat(ref.getFullPathAsUtf8().c_str(), &info) == 0;
}

int fildel(const filref& ref) {
  if (ref.isEmpty()) return kFilErrBadName;
  const std::string& path = ref.getFullPathAsUtf8();
  // A file of an open output set's folder goes when the set commits.
  if (bool removed = false; WithdrawFromOutputSet(path, removed)) {
    return removed ? kFilErrNone : kFilErrNotFound;
  }
  if (::unlink(path.c_str()) == 0) {
    ForgetScratchFile(path);
    return kFilErrNone;
  }
  // IsFolder calls stat, which may overwrite errno, so the error from unlink is kept first.
  const int error = errno;
  if (IsFolder(path)) return kFilErrNotAFile;
  return PosixIo::CodeFromErrno(error, false);
}

// Returns seconds since 1970, limited to what 32 bits hold. Zero stands for an empty reference, a
// file that cannot be examined and a date at or before 1970 alike.
uint32_t filmoddat(const filref& ref) {
  struct stat info {};
  if (ref.isEmpty() || ::stat(ref.getFullPathAsUtf8().c_str(), &info) != 0) return 0;
  if (info.st_mtime <= 0) return 0;
  if (info.st_mtime > std::numeric_limits<uint32_t>::max()) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(info.st_mtime);
}

// Looks for the reference's file name in its own folder and then, level by level, in the folders
// below. Depth 0 searches just the starting folder, depth 1 its direct subfolders as well. The
// reference changes only on a hit.
bool filsea(filref* ref, int depth, int /*flag*/) {
  if (ref == nullptr || ref->isEmpty()) return false;
  const std::filesystem::path start(ref->getFullPathAsUtf8());
  const std::filesystem::path name = start.filename();
  if (name.empty()) return false;
  auto isHit = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  };
  std::vector<std::filesystem::path> level{start.parent_path()};
  // Shared by the whole search, not granted per folder: once this many entries have been read, the
  // next one ends the search without a result.
  long budget = kFilSeaMaxEntries;
  for (int d = 0; !level.empty(); ++d) {
    // The whole level is tested before any folder is opened for the next, so the hit nearest the
    // start wins.
    for (const auto& folder : level) {
      if (isHit(folder / name)) {
        ref->SetPath((folder / name).string());
        return true;
      }
    }
    if (d >= depth) break;
    std::vector<std::filesystem::path> next;
    for (const auto& folder : level) {
      std::vector<std::filesystem::path> below;
      std::error_code error;
      std::filesystem::directory_iterator it(
          folder, std::filesystem::directory_options::skip_permission_denied, error);
      // An error in one folder ends the listing of that folder only; the subfolders found so far
      // are kept and the search goes on.
      for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (--budget < 0) return false;
        std::error_code kindError;
        // Links to folders are not entered, which keeps a link to a folder above from sending the
        // search round in circles.
        if (it->is_directory(kindError) && !it->is_symlink(kindError)) below.push_back(it->path());
      }
      // The system lists entries in no fixed order; sorting makes the choice between equally deep
      // hits repeatable.
      std::sort(below.begin(), below.end());
      next.insert(next.end(), below.begin(), below.end());
    }
    level = std::move(next);
  }
  return false;
}

int filrename(const filref& from, const filref& to) {
  if (from.isEmpty() || to.isEmpty()) return kFilErrBadName;
  const char* source = from.getFullPathAsUtf8().c_str();
  const char* target = to.getFullPathAsUtf8().c_str();
  // The kernel tests for an existing target and renames in one step, so no file created in between
  // is overwritten.
  if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return kFilErrNone;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // The file system cannot rename without replacing: check first (racy, but
    // only such file systems take this way).
    struct stat info {};
    // lstat also sees a link without a target, which rename would replace.
    if (::lstat(target, &info) == 0) return kFilErrDuplicate;
    if (::rename(source, target) == 0) return kFilErrNone;
    error = errno;
  }
  // ENOENT can mean a missing source or a missing target folder; whether the source exists tells
  // them apart.
  if (error == ENOENT) return filexist(from) ? kFilErrFolderNotFound : kFilErrNotFound;
  return PosixIo::CodeFromErrno(error, false);
}

int filreplace(const filref& from, const filref& to) {
  if (from.isEmpty() || to.isEmpty()) return kFilErrBadName;
  const std::string& source = from.getFullPathAsUtf8();
  const std::string& target = to.getFullPathAsUtf8();
  struct stat info {};
  // lstat does not follow links, so a source that is itself a link is refused as not a regular
  // file.
  if (::lstat(source.c_str(), &info) != 0) return kFilErrNotFound;
  if (!S_ISREG(info.st_mode)) return kFilErrNotAFile;
  // An existing target must be a regular, unlocked file, and passes its permissions to the source
  // before the rename, so the new file does not appear with other ones. Without a target the
  // source keeps its own.
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return kFilErrNotAFile;
    if (FileSpec(std::filesystem::path(target)).IsLocked()) return kFilErrLocked;
    ::chmod(source.c_str(), info.st_mode & 07777);
  }
  if (const int error = RenameIntoPlace(source, target); error != 0) {
    if (error == ENOENT) return filexist(from) ? kFilErrFolderNotFound : kFilErrNotFound;
    return PosixIo::CodeFromErrno(error, true);
  }
  const std::string folder = std::filesystem::path(target).parent_path().string();
  // The rename changes the folder's entries, so the folder is synced after it. The file is in
  // place by then, and success is reported whatever happens here.
  PosixIo::SyncFolder(folder.empty() ? "." : folder);
  return kFilErrNone;
}

}  // namespace QorSys
