// What the benchmarks that compare with a public tool share: a folder for
// their inputs and outputs, a piece of work or a tool run in a child process
// with its wall time and peak resident set size, and the resident set of this
// process (now, and its peak since the last reset).
#pragma once

#include "bench/resident_size.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace BenchRun {

// $TMPDIR/<name> (or /tmp/<name>), made when missing.
inline std::filesystem::path Folder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path folder = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
  folder /= name;
  std::filesystem::create_directories(folder);
  return folder;
}

struct ChildResult {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long peakMegabytes = 0;
  bool ok = false;
};

inline ChildResult WaitFor(pid_t child, std::chrono::steady_clock::time_point start) {
  ChildResult result;
  int status = 0;
  rusage usage{};
  if (child <= 0 || wait4(child, &status, 0, &usage) != child) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMegabytes = usage.ru_maxrss / 1024;
  result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// Runs `work` in a forked child: its wall time and peak resident set size
// (which includes what the child shares with this process).
inline ChildResult InChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work());
  return WaitFor(child, start);
}

// Runs the tool `args[0]` (found on PATH) with its output to /dev/null
// unless `quiet` is false: its wall time and its own peak resident set size.
inline ChildResult RunTool(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  return WaitFor(child, start);
}

// Arguments for RunTool: the sample host of this build (beside the running
// benchmark) rendering `job` into the folder `out` at `ppi` without a
// preview, as `tivane_host render` does.
inline std::vector<std::string> HostRenderArgs(const std::filesystem::path& job,
                                               const std::filesystem::path& out, int ppi) {
  const std::filesystem::path host =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tivane_host";
  return {host.string(),       "render",      job.string(), out.string(), "--resolution",
          std::to_string(ppi), "--no-preview"};
}

// Arguments for RunTool: Ghostscript's `tiffsep` of `input` at `ppi`,
// uncompressed and without anti-aliasing, into `output` (the composite; the
// separations go beside it as NAME(SEPARATION).tif).
inline std::vector<std::string> TiffsepArgs(const std::filesystem::path& input,
                                            const std::filesystem::path& output, int ppi) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          "-sDEVICE=tiffsep",
          "-r" + std::to_string(ppi),
          "-dGraphicsAlphaBits=1",
          "-sCompression=none",
          "-sOutputFile=" + output.string(),
          input.string()};
}

// Times each iteration of `state` by the wall time of `run` (a child
// process or a tool); records whether the last run succeeded and its peak
// resident set size, and returns the last run.
inline ChildResult TimeRuns(benchmark::State& state, const std::function<ChildResult()>& run) {
  ChildResult result;
  for (auto _ : state) {
    result = run();
    state.SetIterationTime(result.seconds);
  }
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
  return result;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), 0 when missing.
inline long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Lowers the peak resident set size (VmHWM) to the present one, so that a
// later read shows the peak of what ran in between.
inline void ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace BenchRun
