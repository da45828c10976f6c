// Runs the sample host as the user does, in a process of its own, for the
// host tests that look at what it leaves behind: hindered by a file size
// limit (SIGXFSZ ignored, so writes fail as on a full disk), by a small disk
// of its own (a tmpfs in a mount namespace of the run's own, or, where no
// mount can be made, the room the preload library small_disk_preload keeps)
// or by a kill. A run the harness itself could not set up is told apart
// from the host's failing: it carries the harness's reason.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace HostProcess {

namespace fs = std::filesystem;

// The host, built beside the test executables.
inline fs::path HostPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "tivane_host";
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file under `folder`, by its path relative to it, with its
// bytes.
inline std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = ReadBytes(*it);
  }
  return files;
}

// How a run is hindered.
struct Hindrance {
  std::size_t fileSizeLimit = 0;  // bytes a file may grow to, 0: no limit
  std::size_t diskSize = 0;       // the output folder is a tmpfs of this size, 0: not
  int killAfterMs = -1;           // SIGKILL after this many milliseconds, < 0: never
  // The room of `diskSize` is kept by the preload library in the output
  // folder itself instead of a tmpfs (no mount namespace needed).
  bool preloadedDisk = false;
  // The output folder refuses every change as a read-only mount does, also
  // for root: kept by the preload library.
  bool readOnlyFolder = false;
};

// The exit of a run: its code, or 128 + the signal that ended it.
struct RunResult {
  int status = -1;
  bool killed = false;
  std::string log;
  // Why the harness could not run the host as asked; empty when it ran it.
  std::string harnessError;
};

// A mount namespace of the process's own, so that its tmpfs is its alone
// and goes with it: as root directly, else inside a user namespace. Fails
// in a chroot ("/" is no mount point there to make private, and a user
// namespace is refused) and in a container without mount rights.
inline bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether a run can have a tmpfs of its own: tried once in a child process.
inline bool CanMountOwnDisk() {
  static const bool can = [] {
    std::error_code error;
    const fs::path probe =
        fs::temp_directory_path() / ("tivane_mount_probe_" + std::to_string(::getpid()));
    fs::create_directories(probe, error);
    const pid_t child = ::fork();
    if (child == 0) {
      std::_Exit(
          OwnMountNamespace() && ::mount("tmpfs", probe.c_str(), "tmpfs", 0, "size=4096") == 0 ? 0
                                                                                               : 1);
    }
    int status = 0;
    const bool mounted = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
    fs::remove_all(probe, error);
    return mounted;
  }();
  return can;
}

// The preload library that keeps a small disk's room, built beside the host.
inline fs::path SmallDiskPreloadPath() {
  return HostPath().parent_path().parent_path() / "lib" / "libtivane_small_disk_preload.so";
}

// Runs the host with `args`, writing into `out`. With a disk size, `out` is
// a fresh tmpfs while the host runs; what it holds at the end is copied to
// `snapshot` (otherwise `snapshot` is `out` itself).
inline RunResult RunHost(const std::vector<std::string>& args, const fs::path& out,
                         const fs::path& snapshot, const fs::path& logFile, const Hindrance& how) {
  const std::string host = HostPath().string();
  std::vector<std::string> all{host};
  all.insert(all.end(), args.begin(), args.end());
  RunResult result;
  // What the harness could not do goes to the test through a pipe that the
  // host does not inherit.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.harnessError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  std::error_code canonical;
  const std::string disk = how.preloadedDisk ? fs::canonical(out, canonical).string() : "";
  const fs::path preload = SmallDiskPreloadPath();
  const pid_t watcher = ::fork();
  if (watcher < 0) {
    result.harnessError = std::string("cannot fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return result;
  }
  if (watcher == 0) {
    ::close(report[0]);
    const auto fail = [&](const std::string& what, int code) {
      const std::string reason = what + ": " + std::strerror(errno);
      [[maybe_unused]] const ssize_t told = ::write(report[1], reason.data(), reason.size());
      std::_Exit(code);
    };
    if (how.diskSize > 0 && !how.preloadedDisk) {
      const std::string options = "size=" + std::to_string(how.diskSize);
      if (!OwnMountNamespace()) fail("cannot make a private mount namespace", 200);
      if (::mount("tmpfs", out.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        fail("cannot mount a tmpfs on " + out.string(), 200);
      }
    }
    if (how.diskSize > 0 && how.preloadedDisk) {
      if (canonical) {
        errno = canonical.value();
        fail("cannot find " + out.string(), 200);
      }
      if (!fs::is_regular_file(preload)) {
        errno = ENOENT;
        fail("cannot find " + preload.string(), 200);
      }
    }
    const pid_t child = ::fork();
    if (child < 0) fail("cannot fork the host", 201);
    if (child == 0) {
      std::vector<char*> argv;
      for (std::string& arg : all) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      if (how.fileSizeLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = how.fileSizeLimit;
        limit.rlim_max = how.fileSizeLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("cannot limit the file size", 202);
      }
      if (how.diskSize > 0 && how.preloadedDisk) {
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("TIVANE_SMALL_DISK_ROOM", std::to_string(how.diskSize).c_str(), 1);
        ::setenv("TIVANE_SMALL_DISK_FOLDER", disk.c_str(), 1);
      }
      if (how.readOnlyFolder) {
        std::error_code found;
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("TIVANE_READ_ONLY_FOLDER", fs::canonical(out, found).c_str(), 1);
      }
      ::execv(argv[0], argv.data());
      fail("cannot run " + std::string(argv[0]), 203);
    }
    if (how.killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(how.killAfterMs));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) fail("cannot wait for the host", 204);
    if (how.diskSize > 0 && !how.preloadedDisk) {
      std::error_code error;
      fs::copy(out, snapshot, fs::copy_options::recursive, error);
      errno = error.value();
      if (error) fail("cannot copy what the tmpfs holds", 205);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::close(report[1]);
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof(buffer))) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    result.harnessError.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  if (::waitpid(watcher, &status, 0) != watcher || !WIFEXITED(status)) {
    if (result.harnessError.empty()) result.harnessError = "the harness's watcher process died";
    return result;
  }
  result.status = WEXITSTATUS(status);
  result.killed = result.status == 128 + SIGKILL;
  result.log = ReadBytes(logFile);
  return result;
}

}  // namespace HostProcess
