// A disk of a given room for a process that cannot mount one of its own (a
// chroot, a container without mount rights): loaded into the host with
// LD_PRELOAD, it lets the writes into regular files under one folder add up
// to TIVANE_SMALL_DISK_ROOM bytes in all and fails the rest as a full disk
// does (a short write, then ENOSPC). TIVANE_SMALL_DISK_FOLDER names the
// folder by its canonical path. Every byte written counts, also over bytes
// written before, and removing a file frees nothing: the room only shrinks,
// as on a disk that something else fills at the same time.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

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

__attribute__((constructor)) void ReadSettings() {
  const char* room = std::getenv("TIVANE_SMALL_DISK_ROOM");
  const char* folder = std::getenv("TIVANE_SMALL_DISK_FOLDER");
  if (room == nullptr || folder == nullptr || *folder == '\0') return;
  const std::size_t length = std::strlen(folder);
  if (length + 2 > sizeof(gFolder)) return;
  std::memcpy(gFolder, folder, length);
  if (folder[length - 1] != '/') gFolder[length] = '/';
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

}  // namespace

extern "C" {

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
