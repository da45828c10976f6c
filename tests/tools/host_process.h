// Runs the sample host as the user does, in a process of its own, for the
// host tests that look at what it leaves behind: hindered by a file size
// limit (SIGXFSZ ignored, so writes fail as on a full disk), by a small disk
// of its own (a tmpfs in a mount namespace of the run's own, or, where no
// mount can be made, the room the preload library small_disk_preload keeps)
// or by a signal (SIGKILL, SIGINT, SIGTERM) at a given moment. Its standard
// output and error are kept apart and, merged in the order they came, in a log.
// A run the harness itself could not set up is told apart from the host's
// failing: it carries the harness's reason.
#pragma once

#include <fcntl.h>
#include <link.h>
#include <poll.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace HostProcess {

namespace fs = std::filesystem;

// The host, built beside the test executables.
inline fs::path HostPath() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "tivane_host";
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (!error) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  // What the file grew by since its size was taken.
  bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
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
  int killAfterMs = -1;           // `signal` after this many milliseconds, < 0: never
  // The room of `diskSize` is kept by the preload library in the output
  // folder itself instead of a tmpfs (no mount namespace needed).
  bool preloadedDisk = false;
  int signal = SIGKILL;  // what the host is sent after `killAfterMs`
  // The output folder refuses every change as a read-only mount does, also
  // for root: kept by the preload library.
  bool readOnlyFolder = false;
  // What a tmpfs of `diskSize` holds when the host starts (copied from this
  // folder), empty: nothing.
  std::string tmpfsHolds{};
  // The descriptors the host may have open at once (as `ulimit -n`), 0: no
  // limit.
  int openFiles = 0;
  // One file whose opens fail with `refusedError` (EACCES, EMFILE...), also
  // for root, past the first `refusedAfter` opens: kept by the preload
  // library. Empty: none.
  fs::path refusedFile{};
  int refusedError = 0;
  int refusedAfter = 0;
};

// The exit of a run: its code, or 128 + the signal that ended it.
struct RunResult {
  int status = -1;
  bool killed = false;
  // The signal that ended the host (death by it), 0 when it exited.
  int signal = 0;
  std::string log;     // standard output and error merged as they came
  std::string output;  // standard output alone
  std::string error;   // standard error alone
  // Why the harness could not run the host as asked; empty when it ran it.
  std::string harnessError;
};

// How a run ended, for failure messages.
inline std::string Told(const RunResult& run) {
  std::ostringstream told;
  told << "status " << run.status;
  if (run.signal != 0) told << " (died of signal " << run.signal << ")";
  told << "\n--- stderr:\n" << run.error << "\n--- stdout:\n" << run.output;
  return told.str();
}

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

// What LD_PRELOAD names to load `preload` into the host. g++'s
// AddressSanitizer is a shared run-time that must come first among a
// sanitized host's libraries, or the host refuses to start: where this test
// has it loaded, it goes first. clang links its run-time into the executable.
inline std::string PreloadList(const fs::path& preload) {
  std::string runtime;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("/libasan.so") == std::string_view::npos) return 0;
        *static_cast<std::string*>(found) = name;
        return 1;
      },
      &runtime);
  return runtime.empty() ? preload.string() : runtime + ":" + preload.string();
}

// Reads the host's standard output and error from their pipes until both
// end, into `result` and, merged, into its log.
inline void ReadOutputs(int output, int error, RunResult& result) {
  pollfd ends[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.error};
  int open = 2;
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& end : ends) {
      if (end.fd < 0 || end.revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(end.fd, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(end.fd);
        end.fd = -1;
        --open;
        continue;
      }
      into[&end - ends]->append(buffer, static_cast<std::size_t>(got));
      result.log.append(buffer, static_cast<std::size_t>(got));
    }
  }
  for (const pollfd& end : ends) {
    if (end.fd >= 0) ::close(end.fd);
  }
}

// Runs the host with `args`, writing into `out`, with `environment` set
// besides the test's own. With a disk size, `out` is a fresh tmpfs while the
// host runs; what it holds at the end is copied to `snapshot` (otherwise
// `snapshot` is `out` itself). The merged log is also written to `logFile`.
inline RunResult RunHost(const std::vector<std::string>& args, const fs::path& out,
                         const fs::path& snapshot, const fs::path& logFile, const Hindrance& how,
                         const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  const std::string host = HostPath().string();
  std::vector<std::string> all{host};
  all.insert(all.end(), args.begin(), args.end());
  RunResult result;
  // What the harness could not do goes to the test through a pipe that the
  // host does not inherit.
  // The watcher tells the host's wait status through `ended`; the host's
  // standard output and error come through `output` and `error`.
  int report[2], ended[2], output[2], error[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(ended, O_CLOEXEC) != 0 ||
      ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
    result.harnessError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  std::error_code canonical;
  const std::string disk = how.preloadedDisk ? fs::canonical(out, canonical).string() : "";
  std::error_code refusedFound;
  const std::string refused =
      how.refusedFile.empty() ? "" : fs::canonical(how.refusedFile, refusedFound).string();
  const fs::path preload = SmallDiskPreloadPath();
  const std::string preloadList = PreloadList(preload);
  const pid_t watcher = ::fork();
  if (watcher < 0) {
    result.harnessError = std::string("cannot fork: ") + std::strerror(errno);
    for (const int* pipe : {report, ended, output, error}) {
      ::close(pipe[0]);
      ::close(pipe[1]);
    }
    return result;
  }
  if (watcher == 0) {
    for (const int* pipe : {report, ended, output, error}) ::close(pipe[0]);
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
      if (!how.tmpfsHolds.empty()) {
        std::error_code copied;
        fs::copy(how.tmpfsHolds, out, fs::copy_options::recursive, copied);
        errno = copied.value();
        if (copied) fail("cannot copy the earlier files onto the tmpfs", 200);
      }
    }
    if (refusedFound) {
      errno = refusedFound.value();
      fail("cannot find " + how.refusedFile.string(), 200);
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
      ::dup2(output[1], 1);
      ::dup2(error[1], 2);
      // The host meets the signals as a user's shell leaves them: a test
      // runner may have blocked or ignored them.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        std::signal(number, SIG_DFL);
      }
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      if (how.fileSizeLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = how.fileSizeLimit;
        limit.rlim_max = how.fileSizeLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("cannot limit the file size", 202);
      }
      if (how.openFiles > 0) {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(how.openFiles);
        limit.rlim_max = static_cast<rlim_t>(how.openFiles);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("cannot limit the open files", 202);
      }
      if (how.diskSize > 0 && how.preloadedDisk) {
        ::setenv("LD_PRELOAD", preloadList.c_str(), 1);
        ::setenv("TIVANE_SMALL_DISK_ROOM", std::to_string(how.diskSize).c_str(), 1);
        ::setenv("TIVANE_SMALL_DISK_FOLDER", disk.c_str(), 1);
      }
      if (how.readOnlyFolder) {
        std::error_code found;
        ::setenv("LD_PRELOAD", preloadList.c_str(), 1);
        ::setenv("TIVANE_READ_ONLY_FOLDER", fs::canonical(out, found).c_str(), 1);
      }
      if (!refused.empty()) {
        ::setenv("LD_PRELOAD", preloadList.c_str(), 1);
        ::setenv("TIVANE_REFUSED_FILE", refused.c_str(), 1);
        ::setenv("TIVANE_REFUSED_ERROR", std::to_string(how.refusedError).c_str(), 1);
        ::setenv("TIVANE_REFUSED_AFTER", std::to_string(how.refusedAfter).c_str(), 1);
      }
      ::execv(argv[0], argv.data());
      fail("cannot run " + std::string(argv[0]), 203);
    }
    ::close(output[1]);
    ::close(error[1]);
    if (how.killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(how.killAfterMs));
      ::kill(child, how.signal);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) fail("cannot wait for the host", 204);
    [[maybe_unused]] const ssize_t told = ::write(ended[1], &status, sizeof(status));
    if (how.diskSize > 0 && !how.preloadedDisk) {
      std::error_code error;
      fs::copy(out, snapshot, fs::copy_options::recursive, error);
      errno = error.value();
      if (error) fail("cannot copy what the tmpfs holds", 205);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  for (const int* pipe : {report, ended, output, error}) ::close(pipe[1]);
  ReadOutputs(output[0], error[0], result);
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof(buffer))) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    result.harnessError.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int hostStatus = 0;
  ssize_t got = 0;
  while ((got = ::read(ended[0], &hostStatus, sizeof(hostStatus))) < 0 && errno == EINTR) {
  }
  ::close(ended[0]);
  {
    std::ofstream log(logFile, std::ios::binary | std::ios::trunc);
    log << result.log;
  }
  int status = 0;
  if (::waitpid(watcher, &status, 0) != watcher || !WIFEXITED(status)) {
    if (result.harnessError.empty()) result.harnessError = "the harness's watcher process died";
    return result;
  }
  result.status = WEXITSTATUS(status);
  result.killed = result.status == 128 + SIGKILL;
  if (got == static_cast<ssize_t>(sizeof(hostStatus)) && WIFSIGNALED(hostStatus)) {
    result.signal = WTERMSIG(hostStatus);
  }
  return result;
}

}  // namespace HostProcess
