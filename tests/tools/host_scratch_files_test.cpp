// The scratch files of a rip (and of a render), run as the user runs it
// with TMPDIR set to a folder of its own: killed with SIGKILL while it holds
// scratch files, or left to finish, the run leaves nothing in that folder
// but the files that must have a name while it runs (listed in `NeedsAName`).
#include "tests/tools/host_process.h"
#include "tests/tools/host_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using HostWatch::Entries;
using HostWatch::OpenFilesIn;
using HostWatch::StartHost;
using HostWatch::WaitFor;

bool Matches(const std::string& name, const std::string& start, const std::string& end) {
  return name.size() > start.size() + end.size() && name.starts_with(start) && name.ends_with(end);
}

// The scratch files of a rip that need a name while it runs, so that a
// SIGKILL leaves them behind (the next run of the host removes them):
//  - "tivane-<random>.ct": the contone tile files of the job's maps (its
//    working copy and the tile file of reduced tiles), closed and reopened
//    by name through the asynchronous file layer, the working copy moved
//    into place when the job is saved;
//  - "tivane-<random>.tmp": the pictures the flattener makes of transparent
//    objects for the rip, placed in the job and read back by path;
//  - "QorW<ticks><random> Temp": the render's swap file and the cache files
//    of ripped placed jobs, named until their readers have them open;
//  - the per-process folder "tivane-scratch-<random>" such files lie in,
//    or, killed while it made that folder, the folder still empty under its
//    hidden name ".tivane-scratch-<random>".
// Every other scratch file of a rip (the row files of ripped pictures, the
// gradation rasters) has no name, so a killed rip cannot leave it.
bool NeedsAName(const std::string& entry) {
  const fs::path path(entry);
  const std::string name = path.filename().string();
  const std::string top = path.begin()->string();
  const bool inScratchFolder = top.starts_with("tivane-scratch-");
  if (entry == top) {
    return inScratchFolder || top.starts_with(".tivane-scratch-") ||
           Matches(name, "tivane-", ".ct") || Matches(name, "tivane-", ".tmp");
  }
  // In the scratch folder also the render's swap and placed-job cache files
  // ("QorW<ticks><random> Temp"), named until they are open.
  return inScratchFolder && (Matches(name, "tivane-", ".ct") || Matches(name, "tivane-", ".tmp") ||
                             Matches(name, "QorW", " Temp"));
}

class HostScratchFilesTest : public ::testing::Test {
 protected:
  // The sample jobs, made once: both rip mapped pictures (external and
  // internal maps) and a placed job file, which the ripper rips into row
  // files; "transparent.job" is flattened for the rip first.
  static void SetUpTestSuite() {
    sRoot = fs::temp_directory_path() / ("tivane_scratch_files_" + std::to_string(::getpid()));
    fs::remove_all(sRoot);
    fs::create_directories(sRoot / "tmp");
    const std::vector<std::vector<std::string>> steps = {
        {"make-sample", Job("inner.job"), "--paths", "20", "--separations", "4"},
        {"make-sample", Job("opaque.job"), "--mapped", "6", "--separations", "4"},
        {"place", Job("opaque.job"), Job("inner.job"), "--at", "20,20"},
        {"make-sample", Job("transparent.job"), "--paint", "transparent", "--mapped", "4",
         "--separations", "4"},
        {"place", Job("transparent.job"), Job("inner.job"), "--at", "20,20"},
    };
    for (const auto& step : steps) {
      const int status = WaitFor(StartHost(step, sRoot / "tmp", sRoot / "make.log"));
      if (status != 0) {
        sSetupError = step[0] + " " + step[1] + " exited " + std::to_string(status) + ": " +
                      HostProcess::ReadBytes(sRoot / "make.log");
        return;
      }
    }
  }
  static void TearDownTestSuite() { fs::remove_all(sRoot); }

  void SetUp() override {
    ASSERT_TRUE(sSetupError.empty()) << sSetupError;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRun = sRoot / name;
    fs::remove_all(mRun);
    fs::create_directories(mRun);
  }

  static std::string Job(const std::string& name) { return (sRoot / name).string(); }

  static inline fs::path sRoot;
  static inline std::string sSetupError;
  fs::path mRun;
};

struct KillCase {
  const char* command;  // rip, or render (whose tile handler has a swap file)
  const char* job;
  const char* resolution;
  int afterMs;  // how long after the run was first seen holding scratch files
};

TEST_F(HostScratchFilesTest, AKilledRipOrRenderLeavesOnlyFilesThatNeedAName) {
  const KillCase cases[] = {
      {"rip", "opaque.job", "1200", 0},        {"rip", "opaque.job", "1200", 200},
      {"rip", "opaque.job", "1200", 800},      {"rip", "transparent.job", "1200", 0},
      {"rip", "transparent.job", "1200", 200}, {"rip", "transparent.job", "1200", 800},
      {"render", "opaque.job", "600", 0},      {"render", "opaque.job", "600", 800},
  };
  int index = 0;
  for (const KillCase& c : cases) {
    const std::string label =
        std::string(c.command) + " " + c.job + " killed " + std::to_string(c.afterMs) + " ms in";
    SCOPED_TRACE(label);
    const fs::path run = mRun / std::to_string(index++);
    const fs::path tmp = run / "tmp";
    fs::create_directories(tmp);
    fs::create_directories(run / "out");
    const pid_t rip =
        StartHost({c.command, Job(c.job), (run / "out").string(), "--resolution", c.resolution},
                  tmp, run / "rip.log");
    ASSERT_GT(rip, 0);
    // Polled until the rip holds a scratch file open, then killed after the
    // case's delay. A name in the folder alone does not count: the scratch
    // folder, or a named picture already closed, appears before the first
    // open file, and a kill at that moment would test no open file at all.
    std::optional<Clock::time_point> seen;
    int most = 0;
    bool ended = false;
    while (!ended) {
      int status = 0;
      if (::waitpid(rip, &status, WNOHANG) == rip) {
        ended = true;
        break;
      }
      const int open = OpenFilesIn(rip, tmp);
      most = std::max(most, open);
      if (!seen && open > 0) seen = Clock::now();
      if (seen && Clock::now() - *seen >= std::chrono::milliseconds(c.afterMs)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(ended) << "the rip ended before it was killed: "
                        << HostProcess::ReadBytes(run / "rip.log");
    ::kill(rip, SIGKILL);
    ASSERT_EQ(WaitFor(rip), 128 + SIGKILL);
    EXPECT_GT(most, 0) << "the rip was never seen holding a scratch file";
    for (const std::string& entry : Entries(tmp)) {
      EXPECT_TRUE(NeedsAName(entry)) << "left behind: " << entry;
    }
  }
}

TEST_F(HostScratchFilesTest, AnUninterruptedRipOrRenderLeavesTheTemporaryFolderEmpty) {
  for (const char* command : {"rip", "render"}) {
    for (const char* job : {"opaque.job", "transparent.job"}) {
      SCOPED_TRACE(std::string(command) + " " + job);
      const fs::path run = mRun / (std::string(command) + "-" + job);
      fs::create_directories(run / "tmp");
      fs::create_directories(run / "out");
      const int status =
          WaitFor(StartHost({command, Job(job), (run / "out").string(), "--resolution", "300"},
                            run / "tmp", run / "run.log"));
      ASSERT_EQ(status, 0) << HostProcess::ReadBytes(run / "run.log");
      EXPECT_EQ(Entries(run / "tmp"), std::vector<std::string>{});
      // Four separations, and the render's preview.
      EXPECT_EQ(Entries(run / "out").size(), std::string(command) == "rip" ? 4u : 5u);
    }
  }
}

}  // namespace
