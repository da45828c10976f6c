// Every output the host writes is whole or absent. Each writer runs once
// uninterrupted (the reference), then on a disk too small for its outputs (a
// tmpfs of its own where the run can mount one, and everywhere a room kept by
// a preload library, which needs no mount rights), under a file size limit (SIGXFSZ ignored, so
// writes fail as on a full disk) and killed at a dozen moments: every file it leaves must be byte
// for byte the reference's file of that name, nothing else may be left in the folder, a failed run
// must not exit 0, and its inputs stay as they were.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::Hindrance;
using HostProcess::RunResult;

// What one writer needs: the commands that make its inputs in IN and its
// own command writing into OUT.
struct Writer {
  const char* name;
  std::vector<std::vector<std::string>> prepare;
  std::vector<std::string> command;
  // Runs may find a complete earlier output in OUT (its names are fixed and
  // it replaces them).
  bool namesFixed = true;
};

std::ostream& operator<<(std::ostream& out, const Writer& writer) { return out << writer.name; }

const Writer kWriters[] = {
    {"contone",
     {{"make-sample", "IN/m.job", "--mapped", "6"}},
     {"contone", "IN/m.job", "OUT", "--all"}},
    {"gravure",
     {{"make-sample", "IN/s.job", "--paths", "6"}},
     {"gravure", "IN/s.job", "OUT", "--resolution", "50", "--blank-rows", "1"}},
    {"flatten",
     {{"make-sample", "IN/soft.job", "--paths", "6", "--paint", "transparent"}},
     {"flatten", "IN/soft.job", "OUT/flat.job"},
     false},
    {"repeat",
     {{"make-sample", "IN/s.job", "--paths", "6"}},
     {"repeat", "IN/s.job", "OUT/r.job", "--rows", "3", "--columns", "3"}},
    {"layout",
     {{"make-sample", "IN/s.job", "--paths", "6"}},
     {"layout", "new", "OUT/l.job", "--generate", "2,2", "--files", "IN/s.job"}},
    // The host leaves a file that is no job alone: a thumbnail or a CIP3
    // file is not written over.
    {"thumbnail",
     {{"make-sample", "IN/s.job", "--paths", "6"}},
     {"thumbnail", "IN/s.job", "OUT/t.tif", "--resolution", "100"},
     false},
    {"cip3",
     {{"make-sample", "IN/s.job", "--paths", "6"}},
     {"cip3", "IN/s.job", "OUT/c.ppf"},
     false},
};

// Lines holding one of these texts are compared up to it: the times of a
// CIP3 file and of a job's metadata differ from run to run.
constexpr const char* kRunTimes[] = {"CIP3AdmCreationTime", "Date>"};

std::string Masked(const std::string& bytes) {
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(at, end - at);
    for (const char* time : kRunTimes) {
      const std::size_t mark = line.find(time);
      if (mark != std::string::npos) line.resize(mark);
    }
    out += line;
    at = end;
  }
  return out;
}

class HostOutputsTest : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    mRoot =
        fs::temp_directory_path() / ("tivane_outputs_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "OUT", "REFERENCE", "SNAPSHOT"}) {
      fs::create_directories(mRoot / folder);
    }
    for (const auto& command : GetParam().prepare) {
      const RunResult made = Run(command, mRoot / "OUT", {});
      ASSERT_EQ(made.harnessError, "");
      ASSERT_EQ(made.status, 0) << made.log;
    }
    mInputs = Files(mRoot / "IN");
    const auto start = std::chrono::steady_clock::now();
    const RunResult reference = Run(GetParam().command, mRoot / "REFERENCE", {});
    mReferenceTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reference.harnessError, "");
    ASSERT_EQ(reference.status, 0) << reference.log;
    mReference = Files(mRoot / "REFERENCE");
    ASSERT_FALSE(mReference.empty());
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // The writer's command with IN and OUT put in place, OUT at `out`.
  RunResult Run(const std::vector<std::string>& command, const fs::path& out,
                const Hindrance& how) {
    std::vector<std::string> args;
    for (std::string arg : command) {
      for (const auto& [from, to] : {std::pair<std::string, fs::path>{"IN", mRoot / "IN"},
                                     std::pair<std::string, fs::path>{"OUT", out}}) {
        if (arg == from || arg.starts_with(from + "/")) arg = to.string() + arg.substr(from.size());
      }
      args.push_back(arg);
    }
    const fs::path snapshot = Snapshot(how, out);
    if (snapshot != out) {
      fs::remove_all(snapshot);
      fs::create_directories(snapshot);
    }
    return HostProcess::RunHost(args, out, snapshot, mRoot / "log.txt", how);
  }

  // Where a run hindered by `how` leaves what OUT holds at its end.
  fs::path Snapshot(const Hindrance& how, const fs::path& out) const {
    return how.diskSize > 0 && !how.preloadedDisk ? mRoot / "SNAPSHOT" : out;
  }

  // Every file of `folder` is the reference's file of its name; the inputs
  // are as they were.
  void ExpectOnlyWholeOutputs(const fs::path& folder) {
    for (const auto& [name, bytes] : Files(folder)) {
      const auto reference = mReference.find(name);
      if (reference == mReference.end()) {
        ADD_FAILURE() << name << " is left, " << bytes.size() << " bytes";
      } else {
        EXPECT_TRUE(Masked(bytes) == Masked(reference->second))
            << name << " differs from the uninterrupted run's (" << bytes.size() << " bytes, not "
            << reference->second.size() << ")";
      }
    }
    EXPECT_TRUE(Files(mRoot / "IN") == mInputs) << "an input changed";
  }

  // Empties OUT, or fills it with the reference's files.
  void ResetOut(bool filled) {
    fs::remove_all(mRoot / "OUT");
    if (filled) {
      fs::copy(mRoot / "REFERENCE", mRoot / "OUT", fs::copy_options::recursive);
    } else {
      fs::create_directories(mRoot / "OUT");
    }
  }

  std::size_t LargestOutput() const {
    std::size_t largest = 0;
    for (const auto& [name, bytes] : mReference) largest = std::max(largest, bytes.size());
    return largest;
  }
  std::size_t AllOutputs() const {
    std::size_t all = 0;
    for (const auto& [name, bytes] : mReference) all += bytes.size();
    return all;
  }

  fs::path mRoot;
  std::map<std::string, std::string> mInputs;
  std::map<std::string, std::string> mReference;
  std::chrono::steady_clock::duration mReferenceTime{};
};

// A file size limit below the largest output and a disk of half the room
// all outputs need: the run fails, and leaves only whole files. The disk is a
// tmpfs where the test may mount one (not in a chroot, nor in a container
// without mount rights) and, everywhere, a room the preload library keeps in
// OUT itself.
TEST_P(HostOutputsTest, AFullDiskOrAFileSizeLimitFailsAndLeavesOnlyWholeFiles) {
  const Writer& writer = GetParam();
  struct Case {
    const char* what;
    Hindrance how;
  };
  const std::size_t room = std::max<std::size_t>(AllOutputs() / 2, 4096);
  std::vector<Case> cases = {
      {"file size limit", {LargestOutput() / 2, 0, -1, false}},
      {"full disk kept by the preload library", {0, room, -1, true}},
  };
  const bool tmpfs = HostProcess::CanMountOwnDisk();
  RecordProperty("tmpfs", tmpfs ? "mounted" : "no mount rights here");
  if (tmpfs) cases.push_back({"full disk (tmpfs)", {0, room, -1, false}});
  for (const Case& c : cases) {
    // A tmpfs hides what the folder held before.
    for (const bool filled : {false, true}) {
      if (filled && (!writer.namesFixed || Snapshot(c.how, mRoot / "OUT") != mRoot / "OUT")) {
        continue;
      }
      SCOPED_TRACE(std::string(c.what) + (filled ? ", over a complete earlier run" : ""));
      ResetOut(filled);
      const RunResult run = Run(writer.command, mRoot / "OUT", c.how);
      ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
      EXPECT_NE(run.status, 0) << run.log;
      EXPECT_LT(run.status, 128) << "the host died: " << run.log;
      ExpectOnlyWholeOutputs(Snapshot(c.how, mRoot / "OUT"));
    }
  }
}

// Killed at a dozen moments of its run, from an empty folder and from one
// holding a complete earlier run: only whole files are left.
TEST_P(HostOutputsTest, AKillLeavesOnlyWholeFiles) {
  const Writer& writer = GetParam();
  const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(mReferenceTime).count();
  constexpr int kMoments = 12;
  for (int moment = 0; moment < kMoments; ++moment) {
    const bool filled = writer.namesFixed && moment % 2 == 1;
    const int after = static_cast<int>(total * moment / kMoments);
    SCOPED_TRACE("killed after " + std::to_string(after) + " ms" +
                 (filled ? ", over a complete earlier run" : ""));
    ResetOut(filled);
    const RunResult run = Run(writer.command, mRoot / "OUT", {0, 0, after});
    ASSERT_EQ(run.harnessError, "") << "the harness failed, not the host";
    EXPECT_TRUE(run.killed || run.status == 0) << run.status << ": " << run.log;
    ExpectOnlyWholeOutputs(mRoot / "OUT");
  }
}

// A run the harness cannot set up (here a tmpfs on a folder that is not
// there, which no machine can mount) reports the harness's reason and never
// a status of the host's.
TEST(HostProcessTest, AHarnessFailureIsToldApartFromTheHosts) {
  const fs::path root =
      fs::temp_directory_path() / ("tivane_harness_" + std::to_string(::getpid()));
  fs::create_directories(root);
  struct Case {
    const char* what;
    Hindrance how;
    const char* reason;
  };
  const Case cases[] = {
      {"tmpfs", {0, 4096, -1, false}, "cannot m"},
      {"preload", {0, 4096, -1, true}, "cannot find"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = HostProcess::RunHost({"--help"}, root / "missing", root / "snapshot",
                                               root / "log.txt", c.how);
    EXPECT_NE(run.harnessError.find(c.reason), std::string::npos) << run.harnessError;
    EXPECT_EQ(run.log, "") << "the host ran";
  }
  const RunResult ran = HostProcess::RunHost({"--help"}, root, root, root / "log.txt", {});
  EXPECT_EQ(ran.harnessError, "");
  EXPECT_EQ(ran.status, 0) << ran.log;
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Writers, HostOutputsTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
