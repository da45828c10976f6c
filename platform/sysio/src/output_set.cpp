// Outputs put in place whole, alone or as a set, and the named files a
// signal removes.
#include <sysio/output_set.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <syslib/file_spec_url.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace QorSys {

using namespace SaveFiles;

namespace {

RenameFault gRenameFault = nullptr;

// The `QuietSignals` sections in progress (a set renaming, a named file
// being made and recorded), and a signal that came meanwhile in a thread
// that did not block it (`HoldSignalWhileRenaming`).
std::atomic<int> gRenaming{0};
std::atomic<int> gHeldSignal{0};

// Whether `path` is in one of the process's scratch folders.
bool InScratchFolder(const std::string& path);

std::string CannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// ---- Named files to remove on a signal -------------------------------------------------
//
// A list that only grows, of fixed records, so that a signal handler can
// walk it without taking a lock or allocating: a record is reused once its
// file is gone.

struct NamedFile {
  std::atomic<bool> live{false};
  char path[PATH_MAX] = {};
  // The folder that holds it, when held open (-1: none), and its name
  // there: removed through the folder, wherever the folder went.
  int folder = -1;
  char name[NAME_MAX + 1] = {};
  // The file layer's record of a scratch file or a save's temporary, which
  // it forgets by path (`ForgetScratchFile`); an output set's and a
  // `ReplacingOutput`'s records are forgotten by their owners alone.
  bool scratch = false;
  NamedFile* next = nullptr;
};

std::atomic<NamedFile*> gNamedFiles{nullptr};
std::mutex gNamedFilesMutex;

NamedFile* RememberNamed(const std::string& path, int folder = -1, const std::string& name = {},
                         bool scratch = false) {
  if (path.empty() || path.size() >= PATH_MAX || name.size() > NAME_MAX) return nullptr;
  const std::lock_guard lock(gNamedFilesMutex);
  NamedFile* record = gNamedFiles.load();
  while (record != nullptr && record->live.load()) record = record->next;
  if (record == nullptr) {
    record = new NamedFile;  // kept for the process: the list only grows
    record->next = gNamedFiles.load();
    gNamedFiles.store(record);
  }
  std::memcpy(record->path, path.c_str(), path.size() + 1);
  record->folder = name.empty() ? -1 : folder;
  std::memcpy(record->name, name.c_str(), name.size() + 1);
  record->scratch = scratch;
  record->live.store(true);
  return record;
}

void ForgetNamed(NamedFile* record) {
  if (record != nullptr) record->live.store(false);
}

// ---- The open set --------------------------------------------------------------------

struct Staged {
  int fd = -1;            // the written file while unnamed
  std::string temporary;  // its temporary name once it has one (as a path, for messages)
  int dir = -1;           // the held folder it is named in (not owned), -1: by `temporary`
  std::string tempName;   // its name in `dir`
  std::string path;       // the file it replaces, its folder resolved when it was staged
  std::string shown;      // that file as the writer named it, when it differs
  std::string key;        // that file's full path (`FileKey`), found when it was staged
  std::string asNamed;    // the output's name (`NormalizePath`), a link there not followed
  int folder = -1;        // the set folder it was staged into, -1: none
  NamedFile* named = nullptr;
  std::string backup;  // the earlier file's link while the set renames
  bool placed = false;
  int error = 0;        // why it could not be named when it was staged
  bool remove = false;  // the earlier file goes at the commit, no new one comes
};

// The staged file as its writer named it, for messages.
const std::string& Shown(const Staged& file) { return file.shown.empty() ? file.path : file.shown; }

// How many staged files a set keeps unnamed, each on its descriptor: half
// the descriptors the process may open, the other half left to the work.
// A file beyond them gets its temporary name at once (which a killed run
// leaves behind), so the soft limit is first raised as far as the hard
// limit allows.
std::size_t UnnamedRoom(std::size_t held) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const auto room = [](rlim_t allowed) -> std::size_t {
    if (allowed == RLIM_INFINITY) return SIZE_MAX;
    return allowed / 2 > 32 ? static_cast<std::size_t>(allowed / 2) : 0;
  };
  if (held < room(limit.rlim_cur) || limit.rlim_cur == limit.rlim_max) {
    return room(limit.rlim_cur);
  }
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return held;
  return room(limit.rlim_cur);
}

// A file the command reads, which no output of the set may be.
struct Input {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // as given
  std::string name;  // `NormalizePath` of a file read, which an output of that name may replace
  // Of a file a job places (`NotePlaced`): the job file that places it, as
  // read, when it goes with that job; empty when it never goes.
  std::string placedBy;
};

// A folder the set stages into, held open while the set is.
struct HeldFolder {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
};

struct OpenSet {
  std::mutex mutex;
  int depth = 0;
  std::vector<std::string> folders;  // as given
  std::vector<std::string> spelled;  // each folder full, its links not followed
  std::vector<std::string> made;     // folders missing when the set opened
  std::vector<Input> inputs;
  std::vector<Input> reads;   // the files opened for reading (`NoteRead`)
  std::vector<Input> placed;  // the files a job the command reads places (`NotePlaced`)
  // Each of them once, with its name and the job placing it: a job read
  // again (an edited job read back) notes its files again.
  std::set<std::tuple<dev_t, ino_t, std::string, std::string>> placedKeys;
  // Each file read, with each name it was read by: a file read by its own
  // name is another read than the same file read through a link.
  std::set<std::tuple<dev_t, ino_t, std::string>> readKeys;
  // The files the command line names (`NameArgument`), kept for the
  // process: those named directly, and those named by a symbolic link, with
  // the link's name (`NormalizePath`).
  std::set<std::pair<dev_t, ino_t>> arguments;
  std::set<std::tuple<dev_t, ino_t, std::string>> linkedArguments;
  std::string refusal;      // why an output was refused, empty: none was
  std::string kindRefusal;  // an output not of the command's kind (`RefuseForKind`)
  std::string kindName;     // its name (`NormalizePath`)
  // Every folder a file is saved into joins the set (`TakeEveryFolder`).
  bool everyFolder = false;
  std::vector<Staged> staged;
  std::vector<HeldFolder> held;
};

OpenSet& TheSet() {
  static OpenSet set;
  return set;
}

std::string Resolved(const std::string& folder) {
  char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (resolved == nullptr) return folder;
  std::string path = resolved;
  std::free(resolved);
  return path;
}

// The full path of the file `path` names, by which the set finds what it
// holds: a relative path, one through "." or "..", or one through a linked
// folder names the file by the same key as the full path the file layer
// keeps. A path that is a link names the file it points to, which a save
// through it replaces. Folders are resolved now, as `InSetFolder` does.
std::string FileKey(const std::string& path) {
  const std::string full = NormalizePath(path);
  if (full.empty()) return full;
  struct stat info {};
  if (::lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* target = ::realpath(full.c_str(), nullptr)) {
      std::string resolved = target;
      std::free(target);
      return resolved;
    }
  }
  return JoinPath(Resolved(FolderOf(full)), NameOf(full));
}

// The set folder `path` goes into, -1 when none. Folders are compared by
// their real paths, found now: an output folder may be made after its set
// was opened.
int SetFolderOf(const OpenSet& set, const std::string& path) {
  const std::string folder = Resolved(FolderOf(path));
  for (std::size_t i = 0; i < set.folders.size(); ++i) {
    if (Resolved(set.folders[i]) == folder) return static_cast<int>(i);
  }
  return -1;
}

bool InSetFolder(const OpenSet& set, const std::string& path) {
  return SetFolderOf(set, path) >= 0;
}

// `path` full as spelled: "." and repeated slashes go, ".." and links stay,
// so that two spellings are the same only when they name the file alike.
std::string Spelled(const std::string& path) {
  std::string full = path.empty() ? std::string(".") : path;
  if (full.front() != '/') {
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    if (!error) full = working.string() + "/" + full;
  }
  std::string spelled;
  for (std::size_t start = 0; start <= full.size();) {
    std::size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string_view part(full.data() + start, slash - start);
    if (!part.empty() && part != ".") spelled.append("/").append(part);
    start = slash + 1;
  }
  return spelled.empty() ? std::string("/") : spelled;
}

// Whether `file` is the staged file `path` names: by the key the file had
// when it was staged, or by its name in the set folder the path spells (a
// linked folder re-pointed since then still names what was staged through
// it). Called with the set's mutex held.
bool Names(const OpenSet& set, const Staged& file, const std::string& path,
           const std::string& key) {
  if (file.key == key) return true;
  if (file.folder < 0 || static_cast<std::size_t>(file.folder) >= set.spelled.size()) return false;
  const std::string spelled = Spelled(path);
  return FolderOf(spelled) == set.spelled[static_cast<std::size_t>(file.folder)] &&
         NameOf(spelled) == NameOf(file.asNamed);
}

// A deletion of a file of an open set's folder waits for the commit.
bool DeferDelete(const std::string& path, bool& removed) {
  return WithdrawFromOutputSet(path, removed);
}

[[maybe_unused]] const bool gDeleteHookInstalled =
    (FileSpecFunctions::SetDeleteHook(DeferDelete), true);

// Holds `folder` open for the set, one descriptor per folder, through
// which its temporary files are named, renamed and removed: -1 when it
// cannot be opened (they then go by their paths). Called with the set's
// mutex held.
int HoldFolder(OpenSet& set, const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return -1;
  }
  for (const HeldFolder& held : set.held) {
    if (held.device == info.st_dev && held.inode == info.st_ino) {
      ::close(fd);
      return held.fd;
    }
  }
  set.held.push_back({info.st_dev, info.st_ino, fd});
  return fd;
}

void ReleaseFolders(std::vector<HeldFolder>& held) {
  for (const HeldFolder& folder : held) ::close(folder.fd);
  held.clear();
}

// Where the named file open on `fd`, made as `made`, is now: its folder may
// have been renamed since.
std::string CurrentPath(int fd, const std::string& made) {
  char buffer[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), buffer, sizeof buffer);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') {
    return made;
  }
  const std::string path(buffer, static_cast<std::size_t>(length));
  return path.ends_with(" (deleted)") ? made : path;
}

// The staged file's temporary as a path the system opens now, through the
// folder it is in, wherever that went.
std::string TemporaryPath(const Staged& file) {
  if (file.dir >= 0 && !file.tempName.empty()) {
    return "/proc/self/fd/" + std::to_string(file.dir) + "/" + file.tempName;
  }
  return file.temporary;
}

void DropStaged(Staged& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (file.dir >= 0 && !file.tempName.empty()) {
    ::unlinkat(file.dir, file.tempName.c_str(), 0);
  } else if (!file.temporary.empty()) {
    ::unlink(file.temporary.c_str());
  }
  file.temporary.clear();
  file.tempName.clear();
  ForgetNamed(file.named);
  file.named = nullptr;
}

// Gives an unnamed staged file its temporary name and closes it. 0 or errno.
int NameStaged(Staged& file) {
  if (file.error != 0) return file.error;
  if (file.fd < 0) return 0;
  // Named and recorded as one step for a signal.
  const QuietSignals quiet;
  int error = 0;
  if (file.temporary.empty() && file.dir >= 0) {
    error = LinkUnnamedAt(file.fd, file.dir, file.path, file.tempName);
    if (error == 0) {
      file.temporary = JoinPath(FolderOf(file.path), file.tempName);
      file.named = RememberNamed(file.temporary, file.dir, file.tempName);
    }
  } else if (file.temporary.empty()) {
    error = LinkUnnamed(file.fd, file.path, file.temporary);
    if (error == 0) file.named = RememberNamed(file.temporary);
  }
  if (::close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  return error;
}

// Renames the temporary file `name` of the folder open on `folder` (shown
// as `from`) onto `to`, as `RenameIntoPlace` does. 0 or errno.
int RenameIntoPlaceAt(int folder, const std::string& name, const std::string& from,
                      const std::string& to) {
  CallRenameHook(from, to);
  if (gRenameFault != nullptr) {
    if (const int error = gRenameFault(from, to); error != 0) return error;
  }
  return ::renameat(folder, name.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : errno;
}

// Puts every staged file in place or none. Empty, or the failure.
std::string PlaceAll(std::vector<Staged>& files, int* systemError = nullptr) {
  const QuietSignals quiet;
  std::string failure;
  // Names for the new files, and links keeping the earlier ones.
  for (Staged& file : files) {
    if (file.remove) {
      // Kept under a backup link until the set is in place.
      int error = EEXIST;
      for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        file.backup = SaveTemporaryPath(file.path);
        error = ::link(file.path.c_str(), file.backup.c_str()) == 0 ? 0 : errno;
      }
      if (error == ENOENT) {
        file.backup.clear();
        continue;
      }
      if (error != 0) {
        file.backup.clear();
        failure = "cannot remove " + Shown(file) + ": " + std::strerror(error);
        if (systemError != nullptr) *systemError = error;
        break;
      }
      continue;
    }
    if (const int error = NameStaged(file); error != 0) {
      failure = CannotWrite(Shown(file), error);
      if (systemError != nullptr) *systemError = error;
      break;
    }
    struct stat info {};
    if (::lstat(file.path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      failure = CannotWrite(Shown(file), EISDIR);
      if (systemError != nullptr) *systemError = EISDIR;
      break;
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      failure = "cannot write " + Shown(file) + ": not a regular file";
      break;
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      file.backup = SaveTemporaryPath(file.path);
      error = ::link(file.path.c_str(), file.backup.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) {
      file.backup.clear();
      failure = "cannot keep the earlier " + Shown(file) + ": " + std::strerror(error);
      break;
    }
  }
  if (failure.empty()) {
    for (Staged& file : files) {
      if (file.remove) {
        if (!file.backup.empty() && ::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
          const int error = errno;
          failure = "cannot remove " + Shown(file) + ": " + std::strerror(error);
          if (systemError != nullptr) *systemError = error;
          break;
        }
        file.placed = true;
        continue;
      }
      const int error = file.dir >= 0 && !file.tempName.empty()
                            ? RenameIntoPlaceAt(file.dir, file.tempName, file.temporary, file.path)
                            : RenameIntoPlace(file.temporary, file.path);
      if (error != 0) {
        failure = CannotWrite(Shown(file), error);
        if (systemError != nullptr) *systemError = error;
        break;
      }
      file.placed = true;
      ForgetNamed(file.named);
      file.named = nullptr;
      file.temporary.clear();
      file.tempName.clear();
    }
  }
  std::set<std::string> folders;
  for (Staged& file : files) {
    if (!failure.empty() && file.placed) {
      // Back to the earlier file, or to none.
      if (file.backup.empty() && file.remove) {
        // There was no earlier file.
      } else if (file.backup.empty()) {
        ::unlink(file.path.c_str());
      } else if (::rename(file.backup.c_str(), file.path.c_str()) == 0) {
        file.backup.clear();
      }
    }
    if (!file.backup.empty()) ::unlink(file.backup.c_str());
    DropStaged(file);
    folders.insert(FolderOf(file.path));
  }
  for (const std::string& folder : folders) PosixIo::SyncFolder(folder);
  if (failure.empty()) {
    for (const Staged& file : files) {
      if (!file.remove) RemoveStaleSaveTemporaries(file.path);
    }
  }
  files.clear();
  return failure;
}

}  // namespace

QuietSignals::QuietSignals() {
  sigset_t quiet;
  sigemptyset(&quiet);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&quiet, signal);
  pthread_sigmask(SIG_BLOCK, &quiet, &mBefore);
  gRenaming.fetch_add(1);
}

QuietSignals::~QuietSignals() {
  const bool last = gRenaming.fetch_sub(1) == 1;
  pthread_sigmask(SIG_SETMASK, &mBefore, nullptr);
  if (const int held = last ? gHeldSignal.exchange(0) : 0; held != 0) ::raise(held);
}

int RenameIntoPlace(const std::string& from, const std::string& to) {
  CallRenameHook(from, to);
  if (gRenameFault != nullptr) {
    if (const int error = gRenameFault(from, to); error != 0) return error;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

RenameFault SetRenameFault(RenameFault fault) { return std::exchange(gRenameFault, fault); }

// ---- ReplacingOutput -----------------------------------------------------------------

ReplacingOutput::~ReplacingOutput() { Discard(); }

bool ReplacingOutput::Fail(int error) {
  mError = CannotWrite(mPath, error);
  mSystemError = error;
  Discard();
  return false;
}

bool ReplacingOutput::Open(const std::string& path) {
  Discard();
  mPath = path;
  mError.clear();
  mSystemError = 0;
  if (path.empty()) {
    mError = "cannot write a file without a name";
    return false;
  }
  // A symbolic link is written through, as a job is saved: the file it
  // points to is replaced, the link stays.
  mTarget = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      mTarget = resolved;
      std::free(resolved);
    }
  }
  if (RefuseOutput(path, mTarget, mError)) return false;
  const bool exists = ::stat(mTarget.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(EISDIR);
  const std::string folder = FolderOf(mTarget);
  mFd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (mFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a hidden named one, made and
    // recorded among the files a signal removes as one step.
    const QuietSignals quiet;
    int error = 0;
    for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt) {
      mTemporary = SaveTemporaryPath(mTarget);
      mFd = ::open(mTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      error = errno;
      if (mFd < 0 && error != EEXIST) break;
    }
    if (mFd < 0) {
      mTemporary.clear();
      return Fail(error);
    }
    mNamed = RememberNamed(mTemporary);
  }
  if (mFd < 0) return Fail(errno);
  // The new file keeps the permissions of the one it replaces.
  if (exists && S_ISREG(info.st_mode)) ::fchmod(mFd, info.st_mode & 07777);
  return true;
}

bool ReplacingOutput::Commit() {
  if (mFd < 0) {
    if (mError.empty()) mError = CannotWrite(mPath, EBADF);
    return false;
  }
  if (::fsync(mFd) != 0) return Fail(errno);
  if (const int staged = StageOutput(mFd, mTemporary, mTarget, mPath); staged != 0) {
    mFd = -1;
    mTemporary.clear();
    ForgetNamed(static_cast<NamedFile*>(mNamed));
    mNamed = nullptr;
    if (staged < 0) mError = OutputSet::Refusal();
    return staged > 0;
  }
  Staged file;
  file.fd = mFd;
  file.temporary = mTemporary;
  file.path = mTarget;
  file.named = static_cast<NamedFile*>(mNamed);
  mFd = -1;
  mTemporary.clear();
  mNamed = nullptr;
  std::vector<Staged> files;
  files.push_back(std::move(file));
  mError = PlaceAll(files, &mSystemError);
  return mError.empty();
}

void ReplacingOutput::Discard() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (!mTemporary.empty()) ::unlink(mTemporary.c_str());
  mTemporary.clear();
  ForgetNamed(static_cast<NamedFile*>(mNamed));
  mNamed = nullptr;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error,
                    int* systemError) {
  ReplacingOutput output;
  const auto fail = [&](int code) {
    error = code != 0 ? CannotWrite(path, code) : output.Error();
    if (systemError != nullptr) *systemError = code != 0 ? code : output.SystemError();
    return false;
  };
  if (!output.Open(path)) return fail(0);
  while (!bytes.empty()) {
    const ssize_t written = ::write(output.Descriptor(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return output.Commit() || fail(0);
}

// ---- OutputSet -----------------------------------------------------------------------

namespace {

// Forgets what the set held once it is done. Called with its mutex held.
void CloseSet(OpenSet& set) {
  set.staged.clear();
  set.folders.clear();
  set.spelled.clear();
  set.made.clear();
  set.inputs.clear();
  set.reads.clear();
  set.placed.clear();
  set.placedKeys.clear();
  set.readKeys.clear();
  set.refusal.clear();
  set.kindRefusal.clear();
  set.kindName.clear();
  set.everyFolder = false;
  ReleaseFolders(set.held);
}

// Removes the folders a run made that hold nothing, deepest first.
void RemoveMadeFolders(const std::vector<std::string>& made) {
  for (const std::string& folder : made) {
    if (::rmdir(folder.c_str()) != 0) break;
  }
}

// Whether the set holds a new file for the file `path` names. Called with
// the set's mutex held.
bool HoldsNewFile(const OpenSet& set, const std::string& path) {
  if (set.staged.empty()) return false;
  const std::string key = FileKey(path);
  return std::any_of(set.staged.begin(), set.staged.end(), [&](const Staged& file) {
    return !file.remove && (file.fd >= 0 || !file.temporary.empty()) &&
           Names(set, file, path, key);
  });
}

// Why the open set refuses an output named `named`: the file that name
// reaches now is one the command reads, named on the command line
// (`ProtectInput`) or opened for reading (`NoteRead`), or a file a job it
// reads places, by that file's own name (`NotePlaced`). `settled`: the
// run's outputs are all staged (`Refusal(true)`, `Commit`), so that a placed file
// that goes only with the job placing it is refused once that job is known
// to stay. Empty when it is none. Called with the set's mutex held.
std::string InputRefusal(const OpenSet& set, const std::string& named, bool settled) {
  struct stat info {};
  if ((set.inputs.empty() && set.reads.empty() && set.placed.empty()) ||
      ::stat(named.c_str(), &info) != 0) {
    return {};
  }
  // A file a job places, by its own name: the job saved there would place
  // itself, and a job that stays would place the output; either way the
  // placed artwork would be lost. One that goes with the job placing it
  // (the pictures of an earlier output the run replaces) is no loss.
  for (const Input& placed : set.placed) {
    if (placed.device != info.st_dev || placed.inode != info.st_ino || placed.name != named) {
      continue;
    }
    if (!placed.placedBy.empty() && (!settled || HoldsNewFile(set, placed.placedBy))) continue;
    return "the output " + named + " is a file the job places; it is left alone";
  }
  for (const std::vector<Input>* inputs : {&set.inputs, &set.reads}) {
    for (const Input& input : *inputs) {
      if (input.device == info.st_dev && input.inode == info.st_ino && input.name != named) {
        return "the output " + named + " is the file it reads (" + input.path +
               "); it is left alone";
      }
    }
  }
  return {};
}

// The refusal of an output already staged whose name reaches a file the
// command has read since (a picture read after the output was written),
// and, `settled`, of one named as a placed file that goes without its job:
// empty when there is none. Called with the set's mutex held.
std::string StagedRefusal(const OpenSet& set, bool settled) {
  for (const Staged& file : set.staged) {
    if (file.remove || file.asNamed.empty()) continue;
    if (std::string reason = InputRefusal(set, file.asNamed, settled); !reason.empty()) {
      return reason;
    }
  }
  return {};
}

// Why the open set refuses an output named `named` (as `NormalizePath`
// gives it) that replaces the file `target`: it is a file the command
// reads, by any name or link, or another output of the set names the same
// file through a link. Empty when it takes it. Called with the set's mutex
// held.
std::string RefusalOf(const OpenSet& set, const std::string& named, const std::string& target) {
  if (std::string reason = InputRefusal(set, named, false); !reason.empty()) return reason;
  const std::string key = FileKey(target);
  for (const Staged& earlier : set.staged) {
    if (earlier.remove || earlier.key != key || earlier.asNamed == named) continue;
    return "two outputs name one file: " + earlier.asNamed + " and " + named + " are both " + key;
  }
  return {};
}

// Whether an output named `named` that replaces `target` is one of the
// set's files. A set that takes every folder takes the folder of `named`
// now, but a scratch folder's.
bool ForTheSet(OpenSet& set, const std::string& named, const std::string& target) {
  if (set.depth == 0) return false;
  if (InSetFolder(set, named) || InSetFolder(set, target)) return true;
  if (!set.everyFolder || InScratchFolder(named) || InScratchFolder(target)) return false;
  set.folders.push_back(FolderOf(named));
  set.spelled.push_back(Spelled(set.folders.back()));
  return true;
}

}  // namespace

bool RefuseOutput(const std::string& named, const std::string& target, std::string& reason) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0) return false;
  const std::string asNamed = NormalizePath(named);
  if (!ForTheSet(set, asNamed, target)) return false;
  reason = RefusalOf(set, asNamed, target);
  if (reason.empty()) return false;
  if (set.refusal.empty()) set.refusal = reason;
  return true;
}

int StageOutput(int fd, const std::string& temporary, const std::string& path,
                const std::string& named) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0) return 0;
  const std::string asNamed = NormalizePath(named.empty() ? path : named);
  if (!ForTheSet(set, asNamed, path)) return 0;
  if (std::string reason = RefusalOf(set, asNamed, path); !reason.empty()) {
    if (set.refusal.empty()) set.refusal = std::move(reason);
    Staged refused;
    refused.fd = fd;
    refused.temporary = temporary;
    DropStaged(refused);
    return -1;
  }
  // The key is found once, now: the report and the commit go by what was
  // staged, whatever the links become meanwhile.
  const std::string key = FileKey(path);
  // A file written again, by this or another name, replaces what was
  // staged for it.
  for (Staged& earlier : set.staged) {
    if (earlier.key == key) {
      DropStaged(earlier);
      earlier.remove = false;
    }
  }
  std::erase_if(set.staged, [](const Staged& file) {
    return !file.remove && file.fd < 0 && file.temporary.empty();
  });
  Staged file;
  file.fd = fd;
  file.temporary = temporary;
  // It goes where the path leads now, whatever a linked folder on the way
  // points to by the commit.
  const std::string full = NormalizePath(path);
  file.path = JoinPath(Resolved(FolderOf(full)), NameOf(full));
  if (file.path != path) file.shown = path;
  file.key = key;
  file.asNamed = asNamed;
  file.folder = SetFolderOf(set, asNamed);
  // The folder it is named in is held open: renamed away meanwhile, it
  // keeps none of the temporary files.
  if (!temporary.empty()) {
    const std::string now = CurrentPath(fd, temporary);
    file.dir = HoldFolder(set, FolderOf(now));
    struct stat there {};
    struct stat written {};
    if (file.dir >= 0 &&
        ::fstatat(file.dir, NameOf(now).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(fd, &written) == 0 && there.st_dev == written.st_dev &&
        there.st_ino == written.st_ino) {
      file.tempName = NameOf(now);
    } else {
      file.dir = -1;
    }
  } else {
    file.dir = HoldFolder(set, FolderOf(file.path));
  }
  file.named = RememberNamed(temporary, file.dir, file.tempName);
  // The commit reports a file that could not be named now.
  const auto held = static_cast<std::size_t>(std::count_if(
      set.staged.begin(), set.staged.end(), [](const Staged& other) { return other.fd >= 0; }));
  if (fd >= 0 && held >= UnnamedRoom(held)) file.error = NameStaged(file);
  set.staged.push_back(std::move(file));
  return 1;
}

bool StageInOutputSet(int fd, const std::string& temporary, const std::string& path) {
  return StageOutput(fd, temporary, path, path) != 0;
}

OutputSet::OutputSet(const std::string& folder) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  mOuter = set.depth == 0;
  ++set.depth;
  set.folders.push_back(folder.empty() ? "." : folder);
  set.spelled.push_back(Spelled(set.folders.back()));
  // The folders the command will make for it, deepest first: a run that
  // keeps nothing takes them away again.
  std::string missing = NormalizePath(set.spelled.back());
  struct stat info {};
  while (missing != "/" && ::lstat(missing.c_str(), &info) != 0 && errno == ENOENT) {
    set.made.push_back(missing);
    missing = FolderOf(missing);
  }
}

OutputSet::~OutputSet() {
  if (!mDone) Discard();
}

std::size_t OutputSet::StagedCount() const {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  return set.staged.size();
}

bool OutputSet::Commit() {
  if (mDone) return mError.empty();
  mDone = true;
  OpenSet& set = TheSet();
  std::vector<Staged> files;
  std::vector<std::string> made;
  std::vector<HeldFolder> held;
  {
    const std::lock_guard lock(set.mutex);
    --set.depth;
    if (!mOuter) return true;
    // A set that refused an output keeps none of its files, nor one whose
    // name reaches a file read since it was staged, nor one refused for
    // what the file at an output's name is.
    std::string refused = set.refusal.empty() ? StagedRefusal(set, true) : set.refusal;
    if (refused.empty()) refused = set.kindRefusal;
    if (!refused.empty()) {
      mError = std::move(refused);
      for (Staged& file : set.staged) DropStaged(file);
      RemoveMadeFolders(set.made);
      CloseSet(set);
      return false;
    }
    files = std::move(set.staged);
    made = std::move(set.made);
    held = std::move(set.held);
    set.held.clear();
    CloseSet(set);
  }
  mError = PlaceAll(files);
  ReleaseFolders(held);
  if (!mError.empty()) RemoveMadeFolders(made);
  return mError.empty();
}

void OutputSet::Discard() {
  if (mDone) return;
  mDone = true;
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  --set.depth;
  if (!mOuter) return;
  for (Staged& file : set.staged) DropStaged(file);
  RemoveMadeFolders(set.made);
  CloseSet(set);
}

bool OutputSet::Holds(const std::string& path) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  return HoldsNewFile(set, path);
}

bool OutputSet::Written(const std::string& path) {
  {
    OpenSet& set = TheSet();
    const std::lock_guard lock(set.mutex);
    if (set.depth > 0) {
      // A set that refused an output keeps none of its files.
      if (!set.refusal.empty()) return false;
      // A file of the set's folders, or one staged through a link there.
      if (HoldsNewFile(set, path)) return true;
      if (InSetFolder(set, path)) return false;
    }
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string OutputSet::StagedReadPath(const std::string& path) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.staged.empty()) return {};
  const std::string key = FileKey(path);
  for (const Staged& file : set.staged) {
    if (file.remove || !Names(set, file, path, key)) continue;
    if (file.fd >= 0) return "/proc/self/fd/" + std::to_string(file.fd);
    return TemporaryPath(file);
  }
  return {};
}

bool WithdrawFromOutputSet(const std::string& path, bool& removed) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0 || !InSetFolder(set, path)) return false;
  const std::string key = FileKey(path);
  bool staged = false;
  for (Staged& earlier : set.staged) {
    if (earlier.key != key) continue;
    staged = staged || !earlier.remove;
    DropStaged(earlier);
    earlier.remove = false;
  }
  std::erase_if(set.staged, [](const Staged& file) {
    return !file.remove && file.fd < 0 && file.temporary.empty();
  });
  struct stat info {};
  const bool earlier = ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  if (earlier) {
    Staged removal;
    removal.path = path;
    removal.key = key;
    removal.remove = true;
    set.staged.push_back(std::move(removal));
  }
  removed = staged || earlier;
  return true;
}

void OutputSet::ProtectInput(const std::string& path) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  struct stat info {};
  if (set.depth == 0 || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  set.inputs.push_back({info.st_dev, info.st_ino, path, {}, {}});
}

std::string OutputSet::Refusal(bool finished) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.refusal.empty() && set.depth > 0) set.refusal = StagedRefusal(set, finished);
  // An output refused for its kind is refused as a file the command reads
  // when it is one, saved or not.
  if (set.refusal.empty() && set.depth > 0 && !set.kindName.empty()) {
    set.refusal = InputRefusal(set, set.kindName, finished);
  }
  return set.refusal;
}

void OutputSet::NoteRead(const std::string& path, int fd) {
  // What the set reads back of its own staged files is no input.
  if (path.starts_with("/proc/")) return;
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0) return;
  struct stat info {};
  const int found = fd >= 0 ? ::fstat(fd, &info) : ::stat(path.c_str(), &info);
  if (found != 0 || !S_ISREG(info.st_mode)) return;
  if (set.arguments.contains({info.st_dev, info.st_ino})) return;
  // A file the command line names through a symbolic link is an argument
  // only when it is read by that name: read by another (a picture the job
  // places, which an output name links to), it is a file no output may be.
  std::string name = NormalizePath(path);
  if (set.linkedArguments.contains({info.st_dev, info.st_ino, name})) return;
  // Each name once: the same file read by another name is recorded again,
  // so that a read by an output's own name hides no read of its file by
  // another.
  if (set.readKeys.contains({info.st_dev, info.st_ino, name})) return;
  // Nor is a scratch file, whose number a later file may get once it goes.
  if (InScratchFolder(path)) return;
  set.readKeys.emplace(info.st_dev, info.st_ino, name);
  set.reads.push_back({info.st_dev, info.st_ino, path, std::move(name), {}});
}

void OutputSet::RefuseForKind(const std::string& path, const std::string& message) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0 || !set.kindRefusal.empty()) return;
  set.kindRefusal = message;
  set.kindName = NormalizePath(path);
}

std::string OutputSet::KindRefusal() {
  if (!Refusal().empty()) return {};
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  return set.kindRefusal;
}

void OutputSet::NotePlaced(const std::string& path, const std::string& placedBy) {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth == 0) return;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  Input placed{info.st_dev, info.st_ino, path, NormalizePath(path),
               placedBy.empty() ? std::string() : NormalizePath(placedBy)};
  if (set.placedKeys.emplace(placed.device, placed.inode, placed.name, placed.placedBy).second) {
    set.placed.push_back(std::move(placed));
  }
}

void OutputSet::NameArgument(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // A symbolic link names its file only by its own name: an output named
  // by a link to a picture the job places saves through the link onto that
  // picture, so the picture read by its own name stays protected.
  struct stat link {};
  const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::string name = linked ? NormalizePath(path) : std::string();
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (linked) {
    set.linkedArguments.emplace(info.st_dev, info.st_ino, std::move(name));
  } else {
    set.arguments.emplace(info.st_dev, info.st_ino);
  }
}

void OutputSet::TakeEveryFolder() {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  if (set.depth > 0) set.everyFolder = true;
}

bool OutputSet::IsOpen() {
  OpenSet& set = TheSet();
  const std::lock_guard lock(set.mutex);
  return set.depth > 0;
}

// ---- Scratch files ---------------------------------------------------------------------

void RememberScratchFile(const std::string& path) { RememberNamed(path, -1, {}, true); }

void ForgetScratchFile(const std::string& path) {
  const std::lock_guard lock(gNamedFilesMutex);
  for (NamedFile* record = gNamedFiles.load(); record != nullptr; record = record->next) {
    // An output set that took the file over keeps its own record of it.
    if (record->live.load() && record->scratch && path == record->path) {
      record->live.store(false);
    }
  }
}

namespace {

// ---- Scratch folders -----------------------------------------------------------------
//
// One folder per temporary folder the process made scratch files in (the
// temporary folder may change while it runs), held locked while the
// process lives. Fixed records, for the signal handler.

constexpr const char kScratchPrefix[] = "tivane-scratch-";
// A folder is made under this hidden name and given its scratch name only
// once it is locked, so that a sweep never sees it unlocked.
constexpr const char kMakingPrefix[] = ".tivane-scratch-";
constexpr int kScratchFolders = 8;

struct ScratchPlace {
  char base[PATH_MAX] = {};
  char path[PATH_MAX] = {};
  std::atomic<int> fd{-1};
};

ScratchPlace gScratchPlaces[kScratchFolders];
std::mutex gScratchMutex;

bool InScratchFolder(const std::string& path) {
  const std::lock_guard lock(gScratchMutex);
  for (const ScratchPlace& place : gScratchPlaces) {
    if (place.fd.load() < 0) continue;
    const std::string_view folder(place.path);
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

std::string TemporaryBase() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
}

// Empties the folder open on `fd` of its files, with calls a signal handler
// may make (the folder holds no folders).
void EmptyFolderOnSignal(int fd) noexcept {
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 64; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    bool removed = false;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        // struct linux_dirent64: inode (8 bytes), offset (8), record length
        // (2), type (1), then the name.
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        if (length == 0) return;
        const char* name = buffer + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            ::unlinkat(fd, name, 0) == 0) {
          removed = true;
        }
        at += length;
      }
    }
    if (!removed) return;
  }
}

void RemoveScratchFoldersAtExit() {
  const std::lock_guard lock(gScratchMutex);
  // A signal that comes meanwhile waits: its handler would find the folder
  // taken off the list but not yet removed.
  const QuietSignals quiet;
  for (ScratchPlace& place : gScratchPlaces) {
    const int fd = place.fd.exchange(-1);
    if (fd < 0) continue;
    std::error_code ignored;
    std::filesystem::remove_all(place.path, ignored);
    ::close(fd);
  }
}

}  // namespace

void RemoveDeadScratchFolders() {
  const std::string base = TemporaryBase();
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> dead;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(dir)) {
    const bool scratch =
        std::strncmp(entry->d_name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0;
    const bool making = std::strncmp(entry->d_name, kMakingPrefix, sizeof kMakingPrefix - 1) == 0;
    if (!scratch && !making) continue;
    const std::string path = JoinPath(base, entry->d_name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    // A live process holds the lock of its folder; a folder that can be
    // locked belongs to a process that ended without removing it. A hidden
    // folder that can be locked was left by a process killed while it made
    // it, or is being made right now: its maker then finds it gone and
    // makes another.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) (scratch ? dead : abandoned).push_back(path);
    ::close(fd);
  }
  ::closedir(dir);
  for (const std::string& path : dead) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Files are made only once a folder has its scratch name: a folder still
  // hidden is empty.
  for (const std::string& path : abandoned) ::rmdir(path.c_str());
}

std::string ScratchFolder(std::string& error) {
  const std::string base = TemporaryBase();
  const std::lock_guard lock(gScratchMutex);
  ScratchPlace* free = nullptr;
  for (ScratchPlace& place : gScratchPlaces) {
    if (place.fd.load() >= 0 && base == place.base) return place.path;
    if (free == nullptr && place.fd.load() < 0) free = &place;
  }
  // A signal waits while the folder is made and recorded, so that the
  // handler finds every folder there is.
  const QuietSignals quiet;
  if (free == nullptr || base.size() >= PATH_MAX) {
    error = "too many temporary folders";
    return {};
  }
  RemoveDeadScratchFolders();
  // Made hidden, locked, then renamed to its scratch name: another
  // process's sweep takes an unlocked scratch folder for a dead one. The
  // sweep also removes a hidden folder it can lock (one a killed process
  // left), so a folder swept before it was locked is made again.
  std::string pattern;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    std::string making = JoinPath(base, std::string(kMakingPrefix) + "XXXXXX");
    if (making.size() >= PATH_MAX || ::mkdtemp(making.data()) == nullptr) {
      error = "cannot make a scratch folder in " + base + ": " + std::strerror(errno);
      return {};
    }
    pattern = JoinPath(base, kScratchPrefix + making.substr(making.size() - 6));
    const int held = ::open(making.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int reason = errno;
    if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0) {
      int renamed =
          ::renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, pattern.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: a plain rename replaces
        // only an empty folder of the same random name.
        renamed = ::rename(making.c_str(), pattern.c_str());
      }
      if (renamed == 0) {
        fd = held;
        break;
      }
    }
    reason = held >= 0 ? errno : reason;
    if (held >= 0) ::close(held);
    ::rmdir(making.c_str());
    // Swept meanwhile (gone, or locked by the sweep), or a name taken by
    // another folder: another random name.
    const bool again =
        reason == ENOENT || reason == EWOULDBLOCK || reason == EEXIST || reason == ENOTEMPTY;
    if (!again || attempt == 16) {
      error = "cannot make the scratch folder " + pattern + ": " + std::strerror(reason);
      return {};
    }
  }
  std::memcpy(free->base, base.c_str(), base.size() + 1);
  std::memcpy(free->path, pattern.c_str(), pattern.size() + 1);
  free->fd.store(fd);
  static const bool removedAtExit = std::atexit(RemoveScratchFoldersAtExit) == 0;
  (void)removedAtExit;
  return pattern;
}

bool HoldSignalWhileRenaming(int signal) noexcept {
  if (gRenaming.load() == 0) return false;
  gHeldSignal.store(signal);
  return true;
}

void RemoveScratchFilesOnSignal() noexcept {
  for (NamedFile* record = gNamedFiles.load(); record != nullptr; record = record->next) {
    if (!record->live.load()) continue;
    if (record->folder >= 0) {
      ::unlinkat(record->folder, record->name, 0);
    } else {
      ::unlink(record->path);
    }
  }
  for (ScratchPlace& place : gScratchPlaces) {
    const int fd = place.fd.exchange(-1);
    if (fd < 0) continue;
    // Other threads may still be making files there: emptied again until
    // it goes.
    for (int attempt = 0; attempt < 16; ++attempt) {
      EmptyFolderOnSignal(fd);
      if (::rmdir(place.path) == 0 || errno != ENOTEMPTY) break;
    }
    ::close(fd);
  }
}

}  // namespace QorSys
