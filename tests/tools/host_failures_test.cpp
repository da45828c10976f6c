// How the host fails, run as a script runs it: every failing command gives
// its reason on standard error (whatever its report on standard output
// says) and exits non-zero; a command whose output is not a job refuses an
// output that is one of the files it reads, by any path or link, and leaves
// that file as it was.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

class HostFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot =
        fs::temp_directory_path() / ("tivane_failures_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "OUT");
    std::ofstream(mRoot / "empty.job").close();
    std::ofstream(mRoot / "note.txt") << "a line of text, no job\n";
    const HostRun made = Host({"make-sample", "JOB"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // Runs the host in the test's folder with `args`, the names below put in
  // place, standard output and standard error apart.
  HostRun Host(std::vector<std::string> args) {
    for (std::string& arg : args) {
      for (const auto& [name, file] : {std::pair<std::string, std::string>{"JOB", "s.job"},
                                       {"EMPTY", "empty.job"},
                                       {"TEXT", "note.txt"},
                                       {"MISSING", "missing.job"}}) {
        if (arg == name) arg = (mRoot / file).string();
      }
      if (arg.starts_with("OUT/")) arg = (mRoot / arg).string();
    }
    args.insert(args.begin(), HostProcess::HostPath().string());
    const fs::path out = mRoot / "stdout.txt";
    const fs::path err = mRoot / "stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (outFile < 0 || errFile < 0 || ::dup2(outFile, 1) < 0 || ::dup2(errFile, 2) < 0 ||
          ::chdir(mRoot.c_str()) != 0) {
        std::_Exit(120);
      }
      ::execv(argv[0], argv.data());
      std::_Exit(121);
    }
    HostRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.out = HostProcess::ReadBytes(out);
    run.err = HostProcess::ReadBytes(err);
    return run;
  }

  fs::path mRoot;
};

// Commands that once gave their reason on standard output only, with
// standard error empty: a missing, a folder, an empty, an unknown or a
// text file for a job, a folder that is not there, profiles of the wrong
// kind, a job without images.
TEST_F(HostFailuresTest, EveryFailingCommandGivesItsReasonOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;  // a part of standard error
    int status;
  };
  const std::string damaged = "Damaged job file";
  const Case cases[] = {
      {{"header", "MISSING"}, "File not found", 1},
      {{"header", "OUT"}, "Not a file", 1},
      {{"fileinfo", "MISSING"}, "missing.job: the file does not exist", 1},
      {{"fileinfo", "EMPTY"}, "empty.job: not recognised", 1},
      {{"fileinfo", "JOB", "--bogus"}, "fileinfo: unknown option '--bogus'", 2},
      {{"pixels", "EMPTY"}, "not a raster picture", 1},
      {{"colour-book", "TEXT"}, "neither a colour book nor an ink table", 1},
      {{"layout", "new", "OUT/l.job", "--generate", "2,2", "--files", "MISSING"},
       "COULD NOT FIND OR OPEN FILE",
       1},
      {{"outline", "TEXT"}, "outline failed: not a job file", 1},
      {{"vectorise", "TEXT", "OUT/v.job"}, "vectorise failed: ", 1},
      {{"tree", "EMPTY"}, damaged.c_str(), 1},
      {{"notes", "EMPTY"}, damaged.c_str(), 1},
      {{"paints", "EMPTY"}, damaged.c_str(), 1},
      {{"blend", "EMPTY", "OUT", "1"}, damaged.c_str(), 1},
      {{"colour-spaces", "EMPTY"}, damaged.c_str(), 1},
      {{"screens", "EMPTY"}, damaged.c_str(), 1},
      {{"params", "EMPTY", "OUT/p.xml"}, damaged.c_str(), 1},
      {{"device", "EMPTY"}, damaged.c_str(), 1},
      {{"stroke-info", "EMPTY", "OUT/s.ps"}, damaged.c_str(), 1},
      {{"mounting", "EMPTY", "OUT/m.job", "--macro", "OUT/m.dhm"}, damaged.c_str(), 1},
      {{"screen-set", "EMPTY", "OUT/ss.job", "--family", "1"}, damaged.c_str(), 1},
      {{"fill", "EMPTY", "TEXT", "0", "OUT/f.job"}, damaged.c_str(), 1},
      {{"stroke-info", "JOB", "OUT/no-folder/s.ps"}, "cannot be written", 1},
      {{"convert-colours", "JOB", "OUT/c.job", "--from", "/usr/share/color/icc/colord/sRGB.icc",
        "--to", "/usr/share/color/icc/colord/AdobeRGB1998.icc"},
       "not CMYK",
       1},
      {{"contone", "JOB", "OUT/contone"}, "no images", 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const HostRun run = Host(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos)
        << "standard error: [" << run.err << "]\nstandard output: [" << run.out << "]";
    EXPECT_TRUE(run.err.starts_with("tivane_host: ")) << run.err;
  }
}

// A command that succeeds says nothing on standard error, and a failure
// already explained there is not explained twice.
TEST_F(HostFailuresTest, ASucceedingCommandLeavesStandardErrorEmpty) {
  const HostRun tree = Host({"tree", "JOB"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.err, "");
  EXPECT_NE(tree.out.find("tree of "), std::string::npos) << tree.out;
  const HostRun folder = Host({"blend", "JOB", "TEXT", "1"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err.find("failed"), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("is no folder"), std::string::npos) << folder.err;
}

// Every command whose output is not a job, its output named as its input
// by the same path, another path, a symbolic and a hard link: refused with
// status 2 and a reason, the input untouched.
TEST_F(HostFailuresTest, AnOutputThatIsNotAJobNeverReplacesItsInput) {
  const fs::path job = mRoot / "s.job";
  const std::string bytes = HostProcess::ReadBytes(job);
  fs::create_symlink("s.job", mRoot / "link.job");
  fs::create_hard_link(job, mRoot / "hard.job");
  const std::vector<std::vector<std::string>> commands = {
      {"xmp", "JOB", "@"},
      {"params", "JOB", "@"},
      {"ticket", "JOB", "@"},
      {"cip3", "JOB", "@"},
      {"picture-list", "JOB", "@"},
      {"thumbnail", "JOB", "@"},
      {"stroke-info", "JOB", "@"},
      {"header", "JOB", "--preview", "@"},
      {"inkcov", "JOB", "--pdf", "@"},
      {"mounting", "JOB", "OUT/m.job", "--macro", "@"},
      {"render", "JOB", "@"},
      {"contone", "JOB", "@"},
      {"compare", "OUT/other.job", "JOB", "@"},
  };
  for (const auto& command : commands) {
    for (const std::string& same :
         std::vector<std::string>{job.string(), "./s.job", "link.job", "hard.job"}) {
      std::vector<std::string> args = command;
      for (std::string& arg : args) {
        if (arg == "@") arg = same;
      }
      SCOPED_TRACE(command[0] + " over " + same);
      const HostRun run = Host(args);
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_NE(run.err.find("is the file it reads"), std::string::npos) << run.err;
      EXPECT_EQ(HostProcess::ReadBytes(job), bytes) << "the input changed";
      EXPECT_TRUE(fs::is_symlink(mRoot / "link.job"));
    }
  }
  // Another file of the same bytes is no input: written.
  fs::copy_file(job, mRoot / "copy.job");
  const HostRun run = Host({"xmp", "JOB", (mRoot / "copy.job").string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(HostProcess::ReadBytes(mRoot / "copy.job"), bytes);
}

}  // namespace
