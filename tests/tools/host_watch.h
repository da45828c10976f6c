// Watching the sample host run as the user runs it, for the host tests that
// end it at a chosen moment: started in a process of its own with TMPDIR
// set, its files open and the entries of a folder seen while it runs.
#pragma once

#include "tests/tools/host_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace HostWatch {

namespace fs = std::filesystem;

// Runs the host with `args` and TMPDIR set to `tmp`, its output into `log`.
inline pid_t StartHost(const std::vector<std::string>& args, const fs::path& tmp,
                       const fs::path& log) {
  std::vector<std::string> all{HostProcess::HostPath().string()};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  return child;
}

// The exit code, or 128 + the signal that ended the process.
inline int WaitFor(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The process's open files inside `folder`, named or not: an unnamed or
// removed file shows as "<folder>/... (deleted)" or "<folder>/#<inode> (deleted)".
inline int OpenFilesIn(pid_t process, const fs::path& folder) {
  const std::string prefix = folder.string() + "/";
  int count = 0;
  std::error_code error;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(process) / "fd", error), end;
       !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(it->path(), unreadable);
    if (!unreadable && target.string().starts_with(prefix)) ++count;
  }
  return count;
}

// Every entry under `folder`, by its path relative to it.
inline std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(fs::relative(it->path(), folder).string());
  }
  return entries;
}

}  // namespace HostWatch
