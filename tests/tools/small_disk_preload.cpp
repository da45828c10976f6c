// A disk of a given room for a process that cannot mount one of its own (a
// chroot, a container without mount rights): loaded into the host with
// LD_PRELOAD, it lets the writes into regular files under one folder add up
// to TIVANE_SMALL_DISK_ROOM bytes in all and fails the rest as a full disk
// does (a short write, then ENOSPC). TIVANE_SMALL_DISK_FOLDER names the
// folder by its canonical path. Every byte written counts, also over bytes
// written before, and removing a file frees nothing: the room only shrinks,
// as on a disk that something else fills at the same time.
//
// TIVANE_READ_ONLY_FOLDER (a canonical path) makes a folder read-only as a
// read-only mount is, also for root (whom a folder's permissions do not
// stop): opening a file in it (or below it) for writing, creating one there
// (O_CREAT, O_TMPFILE, mkstemp), linking, renaming into or out of it,
// unlinking and making folders in it fail with EROFS. Reading works.
//
// TIVANE_NO_UNNAMED_FOLDER (a canonical path) makes a folder one of a file
// system without unnamed files (a network share, a FUSE folder): an open
// with O_TMPFILE there (or below it) fails with EOPNOTSUPP, so that the
// host writes its outputs under hidden names. With TIVANE_SIGNAL_AT_CREATE
// ("SIGNAL,N") the N-th file the host makes there (an open with O_CREAT
// that succeeds) sends SIGNAL to the process as the open returns: a writer
// of one file after another has put the files made before it in its output
// set by then.
// TIVANE_REFUSED_FILE (a canonical path) makes every open of that one file
// fail with the errno TIVANE_REFUSED_ERROR (a number: 13 is EACCES, 24
// EMFILE), as a file the user may not read or a process out of descriptors
// meets, also for root (whom a file's permissions do not stop).
// TIVANE_REFUSED_AFTER (default 0) lets that many opens of it through first.
// The library defines the C library's own functions: no inline wrappers of them.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdarg>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Settings in fixed storage: the library allocates nothing that outlives a
// call, so that a leak check of the host at its end finds nothing of it.
std::atomic<long long> gRoom{-1};  // bytes left, < 0: no limit
char gFolder[4096];                // with a trailing '/'
char gReadOnlyFolder[4096];        // with a trailing '/', empty: none
char gNoUnnamedFolder[4096];       // with a trailing '/', empty: none
int gCreateSignal = 0;             // sent at the file made numbered gCreateSignalAt, 0: none
int gCreateSignalAt = 0;
std::atomic<int> gCreates{0};
char gRefusedFile[4096];           // empty: none
int gRefusedError = 0;
std::atomic<long long> gRefusedAfter{0};  // opens of the file still let through

// Copies `folder` with a trailing '/' into `into`; false when it does not fit.
bool KeepFolder(const char* folder, char (&into)[4096]) {
  if (folder == nullptr || *folder == '\0') return false;
  const std::size_t length = std::strlen(folder);
  if (length + 2 > sizeof(into)) return false;
  std::memcpy(into, folder, length);
  if (folder[length - 1] != '/') into[length] = '/';
  return true;
}

__attribute__((constructor)) void ReadSettings() {
  KeepFolder(std::getenv("TIVANE_READ_ONLY_FOLDER"), gReadOnlyFolder);
  KeepFolder(std::getenv("TIVANE_NO_UNNAMED_FOLDER"), gNoUnnamedFolder);
  if (const char* signal = std::getenv("TIVANE_SIGNAL_AT_CREATE")) {
    if (std::sscanf(signal, "%d,%d", &gCreateSignal, &gCreateSignalAt) != 2) gCreateSignal = 0;
  }
  const char* refused = std::getenv("TIVANE_REFUSED_FILE");
  const char* error = std::getenv("TIVANE_REFUSED_ERROR");
  if (refused != nullptr && error != nullptr && std::strlen(refused) < sizeof(gRefusedFile)) {
    std::strcpy(gRefusedFile, refused);
    gRefusedError = std::atoi(error);
    const char* after = std::getenv("TIVANE_REFUSED_AFTER");
    gRefusedAfter = after != nullptr ? std::atoll(after) : 0;
  }
  const char* room = std::getenv("TIVANE_SMALL_DISK_ROOM");
  if (room == nullptr || !KeepFolder(std::getenv("TIVANE_SMALL_DISK_FOLDER"), gFolder)) return;
  gRoom = std::atoll(room);
}

// The function of that name that the preload hides.
template <typename Function>
Function Next(const char* name) {
  void* symbol = ::dlsym(RTLD_NEXT, name);
  Function function = nullptr;
  static_assert(sizeof(function) == sizeof(symbol));
  std::memcpy(&function, &symbol, sizeof(function));
  return function;
}

// Whether writes to `fd` take room: a regular file under the folder.
bool OnTheDisk(int fd) {
  if (gRoom.load() < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = ::readlink(link, path, sizeof(path) - 1);
  if (length <= 0) return false;
  return std::string_view(path, static_cast<std::size_t>(length)).starts_with(gFolder);
}

// Takes up to `wanted` bytes of the room; how many it took.
std::size_t Take(std::size_t wanted) {
  long long left = gRoom.load();
  long long taken = 0;
  do {
    if (left <= 0) return 0;
    taken = std::min(left, static_cast<long long>(wanted));
  } while (!gRoom.compare_exchange_weak(left, left - taken));
  return static_cast<std::size_t>(taken);
}

void GiveBack(std::size_t bytes) { gRoom += static_cast<long long>(bytes); }

// Runs `write` (a write of up to the bytes it is given) for `count` bytes to
// `fd` within the room left.
template <typename Write>
ssize_t Within(int fd, std::size_t count, Write write) {
  if (count == 0 || !OnTheDisk(fd)) return write(count);
  const std::size_t taken = Take(count);
  if (taken == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t written = write(taken);
  GiveBack(written < 0 ? taken : taken - static_cast<std::size_t>(written));
  return written;
}

// The first `count` bytes of the buffers `iov`.
std::vector<iovec> Prefix(const iovec* iov, int parts, std::size_t count) {
  std::vector<iovec> prefix;
  for (int part = 0; part < parts && count > 0; ++part) {
    iovec piece = iov[part];
    piece.iov_len = std::min(piece.iov_len, count);
    count -= piece.iov_len;
    prefix.push_back(piece);
  }
  return prefix;
}

std::size_t Total(const iovec* iov, int parts) {
  std::size_t total = 0;
  for (int part = 0; part < parts; ++part) total += iov[part].iov_len;
  return total;
}

// Whether the entry `path` (relative to the folder `at`, as the *at calls
// take it) lies in `within` (with a trailing '/', empty: none): its parent
// folder, made canonical, is that folder or one below it.
bool InFolder(const char* within, int at, const char* path) {
  if (within[0] == '\0' || path == nullptr) return false;
  char full[PATH_MAX * 2];
  if (path[0] == '/') {
    std::snprintf(full, sizeof(full), "%s", path);
  } else {
    char base[PATH_MAX];
    if (at == AT_FDCWD) {
      if (::getcwd(base, sizeof(base)) == nullptr) return false;
    } else {
      char link[64];
      std::snprintf(link, sizeof(link), "/proc/self/fd/%d", at);
      const ssize_t length = ::readlink(link, base, sizeof(base) - 1);
      if (length <= 0) return false;
      base[length] = '\0';
    }
    // A path too long for the buffer is none the preload is set for.
    if (std::snprintf(full, sizeof(full), "%s/%s", base, path) >= int(sizeof(full))) return false;
  }
  // The entry's folder: the path up to its last name (trailing '/' off).
  std::size_t length = std::strlen(full);
  while (length > 1 && full[length - 1] == '/') full[--length] = '\0';
  char* slash = std::strrchr(full, '/');
  if (slash == nullptr) return false;
  if (slash == full) {
    slash[1] = '\0';
  } else {
    *slash = '\0';
  }
  char folder[PATH_MAX + 2];
  if (::realpath(full, folder) == nullptr) return false;
  std::strcat(folder, "/");
  return std::string_view(folder).starts_with(within);
}

bool InReadOnlyFolder(int at, const char* path) { return InFolder(gReadOnlyFolder, at, path); }

// Whether an open of `path` with `flags` asks for an unnamed file in the
// folder without them.
bool RefusesUnnamed(int at, const char* path, int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || path == nullptr) return false;
  char entry[PATH_MAX + 3];
  std::snprintf(entry, sizeof(entry), "%s/.", path);
  return InFolder(gNoUnnamedFolder, at, entry);
}

// Counts a file that an open with `flags` made in the folder without
// unnamed files (`fd` its result) and sends the signal at its number.
int AfterOpen(int at, const char* path, int flags, int fd) {
  if (fd >= 0 && gCreateSignal != 0 && (flags & O_CREAT) != 0 &&
      InFolder(gNoUnnamedFolder, at, path) && gCreates.fetch_add(1) + 1 == gCreateSignalAt) {
    ::kill(::getpid(), gCreateSignal);
  }
  return fd;
}

// Fails the call as a file system without unnamed files does.
int NoUnnamedFiles() {
  errno = EOPNOTSUPP;
  return -1;
}

// Whether opening `path` (relative to the folder `at`) opens the refused
// file, past the opens still let through: fails the open with its error.
bool RefusesFile(int at, const char* path) {
  if (gRefusedFile[0] == '\0' || path == nullptr) return false;
  char full[PATH_MAX * 2];
  if (path[0] == '/' || at == AT_FDCWD) {
    std::snprintf(full, sizeof(full), "%s", path);
  } else {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", at);
    char base[PATH_MAX];
    const ssize_t length = ::readlink(link, base, sizeof(base) - 1);
    if (length <= 0) return false;
    base[length] = '\0';
    std::snprintf(full, sizeof(full), "%s/%s", base, path);
  }
  char file[PATH_MAX];
  if (::realpath(full, file) == nullptr || std::strcmp(file, gRefusedFile) != 0) return false;
  if (gRefusedAfter.fetch_sub(1) > 0) return false;
  errno = gRefusedError;
  return true;
}

// Whether opening with `flags` changes the folder or a file in it.
bool Writes(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
         (flags & O_TMPFILE) == O_TMPFILE;
}

// Whether an open of `path` with `flags` changes the read-only folder: a
// file written or made in it. With O_TMPFILE the path is the folder the
// unnamed file is made in, not an entry of a folder.
bool RefusesOpen(int at, const char* path, int flags) {
  if (!Writes(flags) || path == nullptr) return false;
  if ((flags & O_TMPFILE) != O_TMPFILE) return InReadOnlyFolder(at, path);
  char entry[PATH_MAX + 3];
  std::snprintf(entry, sizeof(entry), "%s/.", path);
  return InReadOnlyFolder(at, entry);
}

// Fails the call as a read-only file system does.
int ReadOnly() {
  errno = EROFS;
  return -1;
}

// The mode argument of an open that creates.
mode_t ModeOf(int flags, va_list arguments) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(arguments, int));
}

// A temporary-name template for mkstemp and its kin.
bool TemplateInReadOnlyFolder(const char* name) { return InReadOnlyFolder(AT_FDCWD, name); }

}  // namespace

extern "C" {

#define TIVANE_OPEN(name)                                                             \
  __attribute__((visibility("default"))) int name(const char* path, int flags, ...) { \
    static const auto next = Next<int (*)(const char*, int, ...)>(#name);             \
    va_list arguments;                                                                \
    va_start(arguments, flags);                                                       \
    const mode_t mode = ModeOf(flags, arguments);                                     \
    va_end(arguments);                                                                \
    if (RefusesFile(AT_FDCWD, path)) return -1;                                       \
    if (RefusesOpen(AT_FDCWD, path, flags)) return ReadOnly();                        \
    if (RefusesUnnamed(AT_FDCWD, path, flags)) return NoUnnamedFiles();               \
    return AfterOpen(AT_FDCWD, path, flags, next(path, flags, mode));                 \
  }
TIVANE_OPEN(open)
TIVANE_OPEN(open64)
#undef TIVANE_OPEN

#define TIVANE_OPENAT(name)                                                                   \
  __attribute__((visibility("default"))) int name(int at, const char* path, int flags, ...) { \
    static const auto next = Next<int (*)(int, const char*, int, ...)>(#name);                \
    va_list arguments;                                                                        \
    va_start(arguments, flags);                                                               \
    const mode_t mode = ModeOf(flags, arguments);                                             \
    va_end(arguments);                                                                        \
    if (RefusesFile(at, path)) return -1;                                                     \
    if (RefusesOpen(at, path, flags)) return ReadOnly();                                      \
    if (RefusesUnnamed(at, path, flags)) return NoUnnamedFiles();                             \
    return AfterOpen(at, path, flags, next(at, path, flags, mode));                           \
  }
TIVANE_OPENAT(openat)
TIVANE_OPENAT(openat64)
#undef TIVANE_OPENAT

// The checked opens a fortified build calls (they take no mode).
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open_2");
  if (RefusesFile(AT_FDCWD, path)) return -1;
  if (RefusesOpen(AT_FDCWD, path, flags)) return ReadOnly();
  return next(path, flags);
}
__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open64_2");
  if (RefusesFile(AT_FDCWD, path)) return -1;
  if (RefusesOpen(AT_FDCWD, path, flags)) return ReadOnly();
  return next(path, flags);
}
__attribute__((visibility("default"))) int __openat_2(int at, const char* path, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("__openat_2");
  if (RefusesFile(at, path)) return -1;
  if (RefusesOpen(at, path, flags)) return ReadOnly();
  return next(at, path, flags);
}
__attribute__((visibility("default"))) int __openat64_2(int at, const char* path, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("__openat64_2");
  if (RefusesFile(at, path)) return -1;
  if (RefusesOpen(at, path, flags)) return ReadOnly();
  return next(at, path, flags);
}

__attribute__((visibility("default"))) int creat(const char* path, mode_t mode) {
  static const auto next = Next<int (*)(const char*, mode_t)>("creat");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path, mode);
}

// The C library opens the files of fopen (and of C++ file streams) inside
// itself, past the open above.
__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
  if (RefusesFile(AT_FDCWD, path)) return nullptr;
  if (std::strpbrk(mode, "wa+") != nullptr && InReadOnlyFolder(AT_FDCWD, path)) {
    errno = EROFS;
    return nullptr;
  }
  return next(path, mode);
}
__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
  if (RefusesFile(AT_FDCWD, path)) return nullptr;
  if (std::strpbrk(mode, "wa+") != nullptr && InReadOnlyFolder(AT_FDCWD, path)) {
    errno = EROFS;
    return nullptr;
  }
  return next(path, mode);
}

// mkstemp and its kin create their file inside the C library too.
#define TIVANE_MKSTEMP(name, parameters, arguments)            \
  __attribute__((visibility("default"))) int name parameters { \
    static const auto next = Next<int(*) parameters>(#name);   \
    if (TemplateInReadOnlyFolder(pattern)) return ReadOnly();  \
    return next arguments;                                     \
  }
TIVANE_MKSTEMP(mkstemp, (char* pattern), (pattern))
TIVANE_MKSTEMP(mkstemp64, (char* pattern), (pattern))
TIVANE_MKSTEMP(mkostemp, (char* pattern, int flags), (pattern, flags))
TIVANE_MKSTEMP(mkostemp64, (char* pattern, int flags), (pattern, flags))
TIVANE_MKSTEMP(mkstemps, (char* pattern, int suffix), (pattern, suffix))
TIVANE_MKSTEMP(mkstemps64, (char* pattern, int suffix), (pattern, suffix))
TIVANE_MKSTEMP(mkostemps, (char* pattern, int suffix, int flags), (pattern, suffix, flags))
TIVANE_MKSTEMP(mkostemps64, (char* pattern, int suffix, int flags), (pattern, suffix, flags))
#undef TIVANE_MKSTEMP

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  if (InReadOnlyFolder(AT_FDCWD, from) || InReadOnlyFolder(AT_FDCWD, to)) return ReadOnly();
  return next(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromAt, const char* from, int toAt,
                                                    const char* to) {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (InReadOnlyFolder(fromAt, from) || InReadOnlyFolder(toAt, to)) return ReadOnly();
  return next(fromAt, from, toAt, to);
}

__attribute__((visibility("default"))) int renameat2(int fromAt, const char* from, int toAt,
                                                     const char* to, unsigned int flags) {
  static const auto next =
      Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (InReadOnlyFolder(fromAt, from) || InReadOnlyFolder(toAt, to)) return ReadOnly();
  return next(fromAt, from, toAt, to, flags);
}

__attribute__((visibility("default"))) int link(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  if (InReadOnlyFolder(AT_FDCWD, to)) return ReadOnly();
  return next(from, to);
}

__attribute__((visibility("default"))) int linkat(int fromAt, const char* from, int toAt,
                                                  const char* to, int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (InReadOnlyFolder(toAt, to)) return ReadOnly();
  return next(fromAt, from, toAt, to, flags);
}

__attribute__((visibility("default"))) int symlink(const char* target, const char* path) {
  static const auto next = Next<int (*)(const char*, const char*)>("symlink");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(target, path);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  static const auto next = Next<int (*)(const char*)>("unlink");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path);
}

__attribute__((visibility("default"))) int unlinkat(int at, const char* path, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  if (InReadOnlyFolder(at, path)) return ReadOnly();
  return next(at, path, flags);
}

__attribute__((visibility("default"))) int remove(const char* path) {
  static const auto next = Next<int (*)(const char*)>("remove");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path);
}

__attribute__((visibility("default"))) int rmdir(const char* path) {
  static const auto next = Next<int (*)(const char*)>("rmdir");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path);
}

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
  static const auto next = Next<int (*)(const char*, mode_t)>("mkdir");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path, mode);
}

__attribute__((visibility("default"))) int mkdirat(int at, const char* path, mode_t mode) {
  static const auto next = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (InReadOnlyFolder(at, path)) return ReadOnly();
  return next(at, path, mode);
}

__attribute__((visibility("default"))) int truncate(const char* path, off_t length) {
  static const auto next = Next<int (*)(const char*, off_t)>("truncate");
  if (InReadOnlyFolder(AT_FDCWD, path)) return ReadOnly();
  return next(path, length);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Within(fd, count, [&](std::size_t n) { return next(fd, bytes, n); });
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* bytes, size_t count,
                                                      off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Within(fd, count, [&](std::size_t n) { return next(fd, bytes, n, offset); });
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* bytes, size_t count,
                                                        off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return Within(fd, count, [&](std::size_t n) { return next(fd, bytes, n, offset); });
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec* iov, int parts) {
  static const auto next = Next<ssize_t (*)(int, const iovec*, int)>("writev");
  return Within(fd, Total(iov, parts), [&](std::size_t n) {
    const std::vector<iovec> prefix = Prefix(iov, parts, n);
    return next(fd, prefix.data(), static_cast<int>(prefix.size()));
  });
}

__attribute__((visibility("default"))) ssize_t pwritev(int fd, const iovec* iov, int parts,
                                                       off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
  return Within(fd, Total(iov, parts), [&](std::size_t n) {
    const std::vector<iovec> prefix = Prefix(iov, parts, n);
    return next(fd, prefix.data(), static_cast<int>(prefix.size()), offset);
  });
}

}  // extern "C"
