// Outputs written where the file system has no unnamed files (a network
// share, a FUSE folder), run as the user runs the host: the preload library
// fails open(O_TMPFILE) in the output folder with EOPNOTSUPP, so that every
// file the host writes there waits under a hidden ".NAME.RANDOM.tmp" name
// until its set goes in place. SIGINT or SIGTERM, sent as the host makes
// one of its files there (those written before it are in the set by then),
// ends the host by that signal after it has removed every hidden file: the
// folder holds the earlier outputs as they were and nothing else, and the
// run's temporary folder is empty.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::RunResult;
using HostProcess::Told;

using Args = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

// A root, the working folder of the test and of the host, with the inputs
// in IN, the outputs in OUT and the runs' temporary folder TMP.
class HostNamedTemporariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = fs::temp_directory_path() /
            ("tivane_named_temporaries_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "OUT", "TMP"}) fs::create_directories(mRoot / folder);
    mWorking = fs::current_path();
    fs::current_path(mRoot);
  }
  void TearDown() override {
    fs::current_path(mWorking);
    fs::remove_all(mRoot);
  }

  RunResult Host(const Args& args, Environment environment = {}) {
    environment.emplace_back("TMPDIR", (mRoot / "TMP").string());
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {}, environment);
  }
  // The host where OUT has no unnamed files; with a signal, sent as the
  // host makes its `made`-th file in OUT.
  RunResult HostWithoutUnnamedFiles(const Args& args, int signal = 0, int made = 0) {
    Environment environment = {
        {"LD_PRELOAD", HostProcess::PreloadList(HostProcess::SmallDiskPreloadPath())},
        {"TIVANE_NO_UNNAMED_FOLDER", fs::canonical(mRoot / "OUT").string()},
    };
    if (signal != 0) {
      environment.emplace_back("TIVANE_SIGNAL_AT_CREATE",
                               std::to_string(signal) + "," + std::to_string(made));
    }
    return Host(args, std::move(environment));
  }

  fs::path mRoot;
  fs::path mWorking;
};

// Every entry of `folder`, hidden ones too, by its path relative to it.
std::vector<std::string> AllEntries(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(HostNamedTemporariesTest, ASignalOnceFilesAreStagedLeavesNoHiddenFile) {
  struct Case {
    const char* name;
    std::vector<Args> prepare;
    Args earlier;  // the earlier output in OUT
    Args command;  // the run that is ended, over it
    int made;      // the file made in OUT at which the signal comes
  };
  const Args sample = {"make-sample", "IN/s.job", "--paths", "6"};
  const Case cases[] = {
      {"flatten",
       {{"make-sample", "IN/soft.job", "--paths", "40", "--paint", "softmask"},
        {"make-sample", "IN/few.job", "--paths", "8", "--paint", "softmask"}},
       {"flatten", "IN/few.job", "OUT/OUT.job"},
       {"flatten", "IN/soft.job", "OUT/OUT.job"},
       12},
      {"rip",
       {sample},
       {"rip", "IN/s.job", "OUT", "--resolution", "40"},
       {"rip", "IN/s.job", "OUT", "--resolution", "60"},
       4},
      {"contone",
       {{"make-sample", "IN/m.job", "--mapped", "6"}},
       {"contone", "IN/m.job", "OUT", "--all", "--resolution", "100", "--downsample"},
       {"contone", "IN/m.job", "OUT", "--all"},
       3},
      {"mounting",
       {sample,
        {"make-sample", "IN/s2.job", "--paths", "3"},
        {"marks", "IN/s.job", "IN/mk.job", "--no-text"},
        {"marks", "IN/s2.job", "IN/mk2.job", "--no-text"}},
       {"mounting", "IN/mk2.job", "OUT/m.job", "--macro", "OUT/m.dhm"},
       {"mounting", "IN/mk.job", "OUT/m.job", "--macro", "OUT/m.dhm"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Args& step : c.prepare) {
      const RunResult made = Host(step);
      ASSERT_EQ(made.harnessError, "");
      ASSERT_EQ(made.status, 0) << Told(made);
    }
    // Without a signal the run writes its files under hidden names and
    // puts them in place.
    fs::remove_all("OUT");
    fs::create_directories("OUT");
    const RunResult whole = HostWithoutUnnamedFiles(c.command);
    ASSERT_EQ(whole.harnessError, "");
    ASSERT_EQ(whole.status, 0) << Told(whole);
    for (const std::string& entry : AllEntries("OUT")) {
      EXPECT_FALSE(fs::path(entry).filename().string().starts_with(".")) << entry << " is left";
    }
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(strsignal(signal));
      fs::remove_all("OUT");
      fs::create_directories("OUT");
      const RunResult earlier = Host(c.earlier);
      ASSERT_EQ(earlier.status, 0) << Told(earlier);
      const auto before = Files("OUT");
      const std::vector<std::string> entries = AllEntries("OUT");
      const RunResult run = HostWithoutUnnamedFiles(c.command, signal, c.made);
      ASSERT_EQ(run.harnessError, "");
      EXPECT_EQ(run.signal, signal) << "the host did not end of the signal\n" << Told(run);
      EXPECT_EQ(run.status, 128 + signal) << Told(run);
      EXPECT_EQ(AllEntries("OUT"), entries) << "a hidden file or a new output is left";
      EXPECT_TRUE(Files("OUT") == before) << "an earlier output changed";
      EXPECT_EQ(AllEntries("TMP"), std::vector<std::string>{}) << "a scratch file is left";
    }
  }
}

}  // namespace
