// Opening and closing file handles, safe saving and temporary files.
#include <sysio/fil.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <sysio/filref.h>
#include <sysio/output_set.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

namespace QorSys {

namespace SaveFiles {

namespace {

// Temporary names keep at most this much of the file name, so that the
// decorated name stays within the file system's limit on names.
constexpr size_t kMaxNameStem = 180;
// Attempts to find an unused temporary name before giving up.
constexpr int kCreateAttempts = 100;

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A fresh name for the temporary file of a save of `target`, beside it:
// ".<name>.<random>.tmp".
std::string SaveTemporaryPath(const std::string& target) {
  const std::string stem = NameOf(target).substr(0, kMaxNameStem);
  return JoinPath(FolderOf(target), "." + stem + "." + PosixIo::RandomSuffix() + ".tmp");
}

// Gives the unnamed file open on `fd` a temporary name beside `target`, set
// in `path`. Returns 0 or the errno.
int LinkUnnamed(int fd, const std::string& target, std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = SaveTemporaryPath(target);
    // Linking the descriptor itself needs a privilege; its entry in /proc
    // does not.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  path.clear();
  return EIO;
}

int LinkUnnamedAt(int fd, int folder, const std::string& target, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    name = NameOf(SaveTemporaryPath(target));
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  name.clear();
  return EIO;
}

// Removes the temporary files that killed saves of `target` left beside it,
// those last written before `target` was: a newer one may belong to a save
// still running.
void RemoveStaleSaveTemporaries(const std::string& target) {
  struct stat saved {};
  if (::stat(target.c_str(), &saved) != 0) return;
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsSaveTemporaryName(entry->d_name, name)) continue;
    const std::string path = JoinPath(folder, entry->d_name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool older = info.st_mtim.tv_sec < saved.st_mtim.tv_sec ||
                       (info.st_mtim.tv_sec == saved.st_mtim.tv_sec &&
                        info.st_mtim.tv_nsec < saved.st_mtim.tv_nsec);
    if (older) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

}  // namespace SaveFiles

namespace {

using namespace SaveFiles;

// Creates a new file that did not exist, trying fresh names from `makePath`.
// Returns the descriptor and sets `path`, or returns a negative code.
template <class MakePath>
int CreateUnique(MakePath makePath, std::string& path) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = makePath();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return PosixIo::CodeFromErrno(errno, true);
  }
  return kFilErrIO;
}

RenameHook gRenameHook = nullptr;
bool gUnnamedSaveFiles = true;

// The random part of temporary names (PosixIo::RandomSuffix).
constexpr size_t kRandomLength = 8;

bool IsRandomPart(std::string_view text) {
  if (text.size() != kRandomLength) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The start and the extension of a temporary file's name made from `name`.
void TemporaryNameParts(const char* name, std::string& base, std::string& extension) {
  base = (name != nullptr && *name != '\0') ? NameOf(name) : std::string();
  extension = ".tmp";
  if (base.empty()) {
    base = "tivane";
  } else {
    const size_t dot = base.rfind('.');
    extension = (dot == std::string::npos || dot == 0) ? std::string() : base.substr(dot);
    if (dot != std::string::npos && dot != 0) base.resize(dot);
  }
  base = base.substr(0, kMaxNameStem);
  extension = extension.substr(0, 32);
}

}  // namespace

bool SetUnnamedSaveFiles(bool allowed) { return std::exchange(gUnnamedSaveFiles, allowed); }

RenameHook SetRenameHook(RenameHook hook) { return std::exchange(gRenameHook, hook); }

void CallRenameHook(const std::string& from, const std::string& to) {
  if (gRenameHook) gRenameHook(from, to);
}

bool IsSaveTemporaryName(const std::string& name, const std::string& savedName) {
  const std::string savedStem = NameOf(savedName).substr(0, kMaxNameStem);
  const std::string stem = "." + savedStem + ".";
  const std::string_view view(name);
  if (savedName.empty() || view.size() != stem.size() + kRandomLength + 4) return false;
  return view.starts_with(stem) && view.ends_with(".tmp") &&
         IsRandomPart(view.substr(stem.size(), kRandomLength));
}

bool IsTemporaryNameFor(const std::string& name, const std::string& givenName) {
  std::string base;
  std::string extension;
  TemporaryNameParts(givenName.c_str(), base, extension);
  base += "-";
  const std::string_view view(name);
  if (view.size() != base.size() + kRandomLength + extension.size()) return false;
  return view.starts_with(base) && view.ends_with(extension) &&
         IsRandomPart(view.substr(base.size(), kRandomLength));
}

// ---- Closing ------------------------------------------------------------------------------

int fil::Close() {
  if (mMode == FileMode::kClosed) return kFilErrNone;
  const bool writable = mMode != FileMode::kRead;
  FilImpl::FinishAsync(this, true);
  if (writable) FilImpl::Flush(this, false);
  const bool safeSave = !mSavePath.empty();
  if (safeSave && mSyncOnClose && GetErrorCode() == kFilErrNone && ::fsync(mFd) != 0) {
    FilImpl::FailQuiet(this, PosixIo::CodeFromErrno(errno, false));
  }
  // While an output set is open, the whole file waits for the set's commit,
  // which puts it in place together with the set's other files.
  const int staged = safeSave && GetErrorCode() == kFilErrNone
                         ? StageOutput(mFd, mTempPath, mSavePath, mPath)
                         : 0;
  if (staged != 0) {
    // The set keeps the named temporary, if any, under a record of its own
    // among the files a signal removes: only the file layer's record goes.
    // A file it refused is gone.
    if (!mTempPath.empty()) ForgetScratchFile(mTempPath);
    mFd = -1;
    FilImpl::ResetClosed(this);
    return staged > 0 ? kFilErrNone : kFilErrLocked;
  }
  // An unnamed file gets its temporary name only now, whole: the rename
  // below puts it in place.
  if (safeSave && mTempPath.empty() && GetErrorCode() == kFilErrNone) {
    const QuietSignals quiet;
    if (const int error = LinkUnnamed(mFd, mSavePath, mTempPath); error != 0) {
      FilImpl::FailQuiet(this, PosixIo::CodeFromErrno(error, true));
    } else {
      RememberScratchFile(mTempPath);
    }
  }
  if (::close(mFd) != 0 && writable) {
    FilImpl::FailQuiet(this, PosixIo::CodeFromErrno(errno, false));
  }
  mFd = -1;
  if (safeSave) {
    if (GetErrorCode() == kFilErrNone) {
      if (const int error = RenameIntoPlace(mTempPath, mSavePath); error != 0) {
        FilImpl::FailQuiet(this, PosixIo::CodeFromErrno(error, true));
      } else {
        if (mSyncOnClose) PosixIo::SyncFolder(FolderOf(mSavePath));
        RemoveStaleSaveTemporaries(mSavePath);
      }
    }
    if (GetErrorCode() != kFilErrNone && !mTempPath.empty()) ::unlink(mTempPath.c_str());
    // Renamed or removed: no longer a temporary file.
    if (!mTempPath.empty()) ForgetScratchFile(mTempPath);
  }
  const int result = writable ? GetErrorCode() : kFilErrNone;
  FilImpl::ResetClosed(this);
  return result;
}

void fil::Discard() {
  if (mMode == FileMode::kClosed) return;
  FilImpl::FinishAsync(this, false);
  ::close(mFd);
  if (!mSavePath.empty()) {
    // An unnamed file goes with its descriptor.
    if (!mTempPath.empty()) {
      ::unlink(mTempPath.c_str());
      ForgetScratchFile(mTempPath);
    }
  } else if (mDeleteOnDiscard) {
    ::unlink(mPath.c_str());
    ForgetScratchFile(mPath);
  }
  FilImpl::ResetClosed(this);
}

void fil::ReleaseForDestruction() noexcept {
  if (mMode == FileMode::kClosed) return;
  const bool failed = GetErrorCode() != kFilErrNone || std::uncaught_exceptions() > mUncaughtAtOpen;
  if (mMode != FileMode::kRead && failed) {
    Discard();
  } else {
    Close();
  }
}

void FilImpl::ResetClosed(fil* file) {
  file->filptr = nullptr;
  file->filcnt = 0;
  file->filroom = 0;
  file->filout = false;
  file->mFd = -1;
  file->mMode = FileMode::kClosed;
  file->mDeleteOnDiscard = false;
  file->mSyncOnClose = true;
  file->mFileType = 0;
  file->mError = kFilErrNone;
  file->mLostAt = fil::kNothingLost;
  file->mLostCode = kFilErrNone;
  file->mUncaughtAtOpen = 0;
  file->mValid = 0;
  file->mBase = 0;
  file->mBuffer.reset();
  file->mPath.clear();
  file->mTempPath.clear();
  file->mSavePath.clear();
  file->mAsync.reset();
  // The error return point belongs to the caller's scope and stays.
}

// ---- Opening -------------------------------------------------------------------------------

void FilImpl::Adopt(fil* file, int fd, FileMode mode, std::string path, int fileType) {
  file->mBuffer = std::make_unique_for_overwrite<uint8_t[]>(fil::kBufferSize);
  file->mFd = fd;
  file->mMode = mode;
  file->mFileType = fileType;
  file->mError = kFilErrNone;
  file->mLostAt = fil::kNothingLost;
  file->mLostCode = kFilErrNone;
  file->mUncaughtAtOpen = std::uncaught_exceptions();
  file->mBase = 0;
  file->mValid = 0;
  file->mPath = std::move(path);
  file->filptr = file->mBuffer.get();
  file->filout = mode == FileMode::kWrite;
  file->filcnt = 0;
  file->filroom = file->filout ? fil::kBufferSize : 0;
}

int FilImpl::ReportOpen(filerrrec* record, int code) {
  if (record != nullptr) {
    record->code = code;
    record->offset = 0;
  }
  return code;
}

int FilImpl::OpenExisting(fil* file, const std::string& path, bool writable) {
  file->ReleaseForDestruction();
  if (path.empty()) return kFilErrBadName;
  // A file an open output set holds for the path is read where it waits.
  const std::string staged = writable ? std::string() : OutputSet::StagedReadPath(path);
  const std::string& opened = staged.empty() ? path : staged;
  // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below.
  const int fd =
      ::open(opened.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return PosixIo::CodeFromErrno(errno, false);
  struct stat info {};
  int code = kFilErrNone;
  if (::fstat(fd, &info) != 0) {
    code = PosixIo::CodeFromErrno(errno, false);
  } else if (!S_ISREG(info.st_mode)) {
    code = kFilErrNotAFile;  // folders, devices, pipes
  }
  if (code != kFilErrNone) {
    ::close(fd);
    return code;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A file read while an output set is open is one no output may replace:
  // the file at `path`, also where the set holds a new file for it (an
  // output whose name is a link to it).
  if (!writable) OutputSet::NoteRead(path, staged.empty() ? fd : -1);
  Adopt(file, fd, writable ? FileMode::kReadWrite : FileMode::kRead, path, 0);
  return kFilErrNone;
}

int FilImpl::OpenAsync(fil* file, const std::string& path, bool writable) {
  file->ReleaseForDestruction();
  if (path.empty()) return kFilErrBadName;
  const int flags = writable ? (O_RDWR | O_CREAT) : O_RDONLY;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return PosixIo::CodeFromErrno(errno, writable);
  struct stat info {};
  int code = kFilErrNone;
  if (::fstat(fd, &info) != 0) {
    code = PosixIo::CodeFromErrno(errno, false);
  } else if (!S_ISREG(info.st_mode)) {
    code = kFilErrNotAFile;
  }
  if (code != kFilErrNone) {
    ::close(fd);
    return code;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!writable) OutputSet::NoteRead(path, fd);
  Adopt(file, fd, writable ? FileMode::kReadWrite : FileMode::kRead, path, 0);
  return kFilErrNone;
}

int FilImpl::CreateForSave(fil* file, const std::string& path, int fileType) {
  file->ReleaseForDestruction();
  if (path.empty() || NameOf(path).empty()) return kFilErrBadName;
  // Saving through a symbolic link replaces the file it points to, not the link.
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // An output of the open set that is a file the command reads, or that
  // another output names through a link, is refused before it is written.
  if (std::string refused; RefuseOutput(path, target, refused)) return kFilErrLocked;
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return kFilErrNotAFile;
  // A locked file (read-only, or one the system will not let us change) is
  // not replaced, although the rename would be allowed by its folder.
  if (exists && FileSpec(std::filesystem::path(target)).IsLocked()) return kFilErrLocked;

  const std::string folder = FolderOf(target);
  // An unnamed file in the folder: a save that is killed leaves nothing
  // behind. Where the file system has no unnamed files, a hidden named one.
  std::string tempPath;
  int fd = gUnnamedSaveFiles ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
  if (fd < 0) {
    // A named temporary goes when the process is ended by a signal: it is
    // made and recorded as one step.
    const QuietSignals quiet;
    fd = CreateUnique([&] { return SaveTemporaryPath(target); }, tempPath);
    if (fd < 0) return fd;
    RememberScratchFile(tempPath);
  }
  // The saved file keeps the permissions of the one it replaces.
  if (exists) ::fchmod(fd, info.st_mode & 07777);
  Adopt(file, fd, FileMode::kWrite, path, fileType);
  file->mTempPath = std::move(tempPath);
  file->mSavePath = std::move(target);
  return kFilErrNone;
}

int FilImpl::CreateTemporary(fil* file, const std::string& folder, const char* name, int fileType) {
  file->ReleaseForDestruction();
  std::string where = folder;
  const bool scratch = where.empty();
  if (where.empty()) {
    // The process's scratch folder, which goes with the process; the
    // temporary folder itself where it cannot be made.
    std::string ignored;
    where = ScratchFolder(ignored);
  }
  if (where.empty()) where = TemporaryFolder();
  std::string base;
  std::string extension;
  TemporaryNameParts(name, base, extension);
  std::string path;
  int fd = -1;
  {
    // A scratch file goes when the process is ended by a signal: it is made
    // and recorded as one step.
    const QuietSignals quiet;
    fd = CreateUnique(
        [&] { return JoinPath(where, base + "-" + PosixIo::RandomSuffix() + extension); }, path);
    if (fd < 0) return fd;
    if (scratch) RememberScratchFile(path);
  }
  Adopt(file, fd, FileMode::kWrite, std::move(path), fileType);
  file->mDeleteOnDiscard = true;
  return kFilErrNone;
}

// ---- Public entry points ----------------------------------------------------------------------

namespace {

int Finish(fil* file, filerrrec* record, int code) {
  if (code == kFilErrNone && record != nullptr) filerr(file, record);
  return FilImpl::ReportOpen(record, code);
}

filref RefFromSpec(const FileSpec& fileSpec) {
  filref ref;
  ref.convertFromFileSpec(fileSpec);
  return ref;
}

}  // namespace

int filope(fil* file, filerrrec* record, const filref& ref) {
  if (file == nullptr) return FilImpl::ReportOpen(record, kFilErrParam);
  return Finish(file, record, FilImpl::OpenExisting(file, ref.getFullPathAsUtf8(), false));
}

int openFile(fil* file, filerrrec* record, const FileSpec& fileSpec) {
  return filope(file, record, RefFromSpec(fileSpec));
}

int filsav(fil* file, filerrrec* record, const filref& ref, int fileType) {
  if (file == nullptr) return FilImpl::ReportOpen(record, kFilErrParam);
  return Finish(file, record, FilImpl::CreateForSave(file, ref.getFullPathAsUtf8(), fileType));
}

int saveFile(fil* file, filerrrec* record, const FileSpec& fileSpec, int fileType) {
  return filsav(file, record, RefFromSpec(fileSpec), fileType);
}

int filsavtem(fil* file, filerrrec* record, const filref* nearRef, int fileType, const char* name) {
  if (file == nullptr) return FilImpl::ReportOpen(record, kFilErrParam);
  std::string folder;
  if (nearRef != nullptr && !nearRef->isEmpty()) {
    const std::string& nearPath = nearRef->getFullPathAsUtf8();
    struct stat info {};
    const bool isFolder = ::stat(nearPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    folder = isFolder ? nearPath : FolderOf(nearPath);
  }
  return Finish(file, record, FilImpl::CreateTemporary(file, folder, name, fileType));
}

int filsavmod(fil* file, filerrrec* record, const filref& ref) {
  if (file == nullptr) return FilImpl::ReportOpen(record, kFilErrParam);
  return Finish(file, record, FilImpl::OpenExisting(file, ref.getFullPathAsUtf8(), true));
}

int filclo(fil* file) { return file != nullptr ? file->Close() : kFilErrParam; }

int filflu(fil* file) {
  if (!file->IsOpen()) return FilImpl::Fail(file, kFilErrNotOpen);
  return FilImpl::Flush(file, true);
}

}  // namespace QorSys
