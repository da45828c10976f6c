// Runs the sample host as the user does, in a process of its own, for the
// host tests that look at what it leaves behind: hindered by a file size
// limit (SIGXFSZ ignored, so writes fail as on a full disk), by a small disk
// of its own (a tmpfs in a mount namespace of the run's own) or by a kill.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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
};

// The exit of a run: its code, or 128 + the signal that ended it.
struct RunResult {
  int status = -1;
  bool killed = false;
  std::string log;
};

// A mount namespace of the process's own, so that its tmpfs is its alone
// and goes with it: as root directly, else inside a user namespace.
inline bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs the host with `args`, writing into `out`. With a disk size, `out` is
// a fresh tmpfs while the host runs; what it holds at the end is copied to
// `snapshot` (otherwise `snapshot` is `out` itself).
inline RunResult RunHost(const std::vector<std::string>& args, const fs::path& out,
                         const fs::path& snapshot, const fs::path& logFile, const Hindrance& how) {
  const std::string host = HostPath().string();
  std::vector<std::string> all{host};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t watcher = ::fork();
  if (watcher < 0) return {};
  if (watcher == 0) {
    if (how.diskSize > 0) {
      const std::string options = "size=" + std::to_string(how.diskSize);
      if (!OwnMountNamespace() || ::mount("tmpfs", out.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        std::_Exit(200);
      }
    }
    const pid_t child = ::fork();
    if (child < 0) std::_Exit(201);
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
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(202);
      }
      ::execv(argv[0], argv.data());
      std::_Exit(203);
    }
    if (how.killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(how.killAfterMs));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) std::_Exit(204);
    if (how.diskSize > 0) {
      std::error_code error;
      fs::copy(out, snapshot, fs::copy_options::recursive, error);
      if (error) std::_Exit(205);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  int status = 0;
  RunResult result;
  if (::waitpid(watcher, &status, 0) != watcher || !WIFEXITED(status)) return result;
  result.status = WEXITSTATUS(status);
  result.killed = result.status == 128 + SIGKILL;
  result.log = ReadBytes(logFile);
  return result;
}

}  // namespace HostProcess
