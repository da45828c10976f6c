// Where the host's outputs land when paths go through links, run as an
// unlucky or hostile user runs it: a path through a linked folder and ".."
// names the file the system names (never the decoy its text shortens to); a
// link inside an output folder that points at an input is refused with
// nothing written; two output names linked to one file are refused; a
// failed run into a folder it made leaves no folder; a shell's file-size
// limit fails a write with "File too large" instead of killing the host.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::ReadBytes;
using HostProcess::RunResult;
using HostProcess::Told;

using Args = std::vector<std::string>;

// A root, the working folder of the test and of the host, with jobs in IN:
// s.job and s2.job (differing samples) and pv.job (s.job with a composite
// and separated previews).
class HostOutputLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    mRoot = fs::temp_directory_path() /
            ("tivane_output_links_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "TMP"}) fs::create_directories(mRoot / folder);
    mWorking = fs::current_path();
    fs::current_path(mRoot);
    const Args inputs[] = {
        {"make-sample", "IN/s.job", "--paths", "6"},
        {"make-sample", "IN/s2.job", "--paths", "3"},
        {"open-save", "IN/s.job", "IN/pv.job", "--preview", "20", "--separated"},
    };
    for (const Args& input : inputs) {
      const RunResult made = Host(input);
      ASSERT_EQ(made.harnessError, "");
      ASSERT_EQ(made.status, 0) << Told(made);
    }
  }
  void TearDown() override {
    fs::current_path(mWorking);
    fs::remove_all(mRoot);
  }

  RunResult Host(const Args& args) {
    return HostProcess::RunHost(args, mRoot, mRoot, mRoot / "log.txt", {},
                                {{"TMPDIR", (mRoot / "TMP").string()}});
  }

  fs::path mRoot;
  fs::path mWorking;
};

// The regular files under `folder` with their bytes, by path relative to
// the root; links are not followed.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_symlink()) continue;
    if (it->is_regular_file()) files[it->path().lexically_normal().string()] = ReadBytes(*it);
  }
  return files;
}

// With "sl" a link to "d1/d2", the system reads "sl/.." as "d1": each
// command reads and writes there, and the decoy at "./" (what the text
// "sl/.." shortens to) keeps its bytes, as do the inputs.
TEST_F(HostOutputLinksTest, APathThroughALinkedFolderAndDotDotNamesTheSystemsFile) {
  struct Case {
    const char* name;
    Args command;      // "sl/../" names d1; the jobs are copied into d1
    const char* made;  // what it writes, below d1: a file or a folder with files
    bool folder;
    const char* told;  // how its report names what it read or wrote: as typed
  };
  const Case cases[] = {
      {"header", {"header", "sl/../s.job"}, nullptr, false, ""},
      {"cip3",
       {"cip3", "sl/../s.job", "sl/../x.ppf", "--resolution", "20"},
       "x.ppf",
       false,
       "cip3 sl/../x.ppf, "},
      {"picture-list",
       {"picture-list", "sl/../s.job", "sl/../p.txt"},
       "p.txt",
       false,
       "picture list sl/../p.txt: "},
      {"rip",
       {"rip", "sl/../s.job", "sl/../out", "--resolution", "30"},
       "out",
       true,
       "rip sl/../s.job "},
      {"gravure",
       {"gravure", "sl/../s.job", "sl/../out", "--resolution", "30"},
       "out",
       true,
       "  sl/../out/01-Cyan.tif\n"},
      {"compare",
       {"compare", "sl/../s.job", "sl/../s2.job", "sl/../out", "--resolution", "30", "--no-job"},
       "out",
       true,
       "wrote sl/../out/01-Cyan-dif.tif\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("d1");
    fs::create_directories("d1/d2");
    fs::create_directories("d1/out");
    fs::remove("sl");
    fs::create_directory_symlink("d1/d2", "sl");
    fs::copy_file("IN/s.job", "d1/s.job");
    fs::copy_file("IN/s2.job", "d1/s2.job");
    // The decoys where the text shortens to: not jobs, and an output
    // folder with a file of its own.
    for (const char* decoy : {"s.job", "s2.job", "x.ppf", "p.txt"}) {
      std::ofstream(decoy) << "decoy " << decoy;
    }
    fs::create_directories("out");
    std::ofstream("out/decoy.txt") << "decoy";
    const auto decoys = FilesBelow(".");
    const RunResult run = Host(c.command);
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.status, 0) << Told(run);
    const auto after = FilesBelow(".");
    for (const auto& [path, bytes] : decoys) {
      if (path.starts_with("d1/") || path.starts_with("TMP") || path == "log.txt") continue;
      ASSERT_TRUE(after.contains(path)) << path;
      EXPECT_EQ(after.at(path), bytes) << path << " changed";
    }
    for (const auto& [path, bytes] : after) {
      EXPECT_TRUE(decoys.contains(path) || path.starts_with("d1/") || path.starts_with("TMP") ||
                  path == "log.txt")
          << path << " written beside the decoys";
    }
    EXPECT_EQ(ReadBytes("d1/s.job"), ReadBytes("IN/s.job")) << "the input keeps its bytes";
    if (c.made == nullptr) continue;
    if (c.folder) {
      EXPECT_FALSE(Files("d1/out").empty()) << "nothing written into d1/out\n" << Told(run);
    } else {
      EXPECT_GT(fs::file_size(fs::path("d1") / c.made), 0u);
    }
    // The paths are told as typed.
    EXPECT_NE(run.output.find(c.told), std::string::npos) << Told(run);
  }
}

// A name in the output folder that is a link to an input: the run is
// refused (exit 2, both files named), the input keeps its bytes and the
// folder holds nothing new.
TEST_F(HostOutputLinksTest, ALinkInTheOutputFolderToAnInputIsRefused) {
  struct Case {
    const char* name;
    Args command;        // writes into OUT
    const char* linked;  // the output name of OUT linked to the input
    const char* input;
  };
  const Case cases[] = {
      {"rip", {"rip", "IN/s.job", "OUT", "--resolution", "30"}, "01-Cyan.tif", "IN/s.job"},
      {"gravure", {"gravure", "IN/s.job", "OUT", "--resolution", "30"}, "01-Cyan.tif", "IN/s.job"},
      {"compare",
       {"compare", "IN/s.job", "IN/s2.job", "OUT", "--resolution", "30", "--no-job"},
       "01-Cyan-dif.tif",
       "IN/s.job"},
      {"render", {"render", "IN/s.job", "OUT", "--resolution", "30"}, "preview.png", "IN/s.job"},
      {"previews", {"previews", "IN/pv.job", "OUT"}, "preview.png", "IN/pv.job"},
  };
  for (const Case& c : cases) {
    for (const bool hard : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (hard ? ", hard link" : ", symbolic link"));
      fs::remove_all("OUT");
      fs::create_directories("OUT");
      const fs::path link = fs::path("OUT") / c.linked;
      if (hard) {
        fs::create_hard_link(c.input, link);
      } else {
        fs::create_symlink(fs::absolute(c.input), link);
      }
      const std::string input = ReadBytes(c.input);
      const RunResult run = Host(c.command);
      ASSERT_EQ(run.harnessError, "");
      EXPECT_EQ(run.status, 2) << Told(run);
      EXPECT_NE(run.error.find(std::string("OUT/") + c.linked), std::string::npos) << Told(run);
      EXPECT_NE(run.error.find(std::string("the file it reads (") + c.input + ")"),
                std::string::npos)
          << Told(run);
      EXPECT_EQ(ReadBytes(c.input), input) << "the input changed";
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator("OUT")) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{c.linked}) << "written\n" << Told(run);
      EXPECT_EQ(fs::is_symlink(link), !hard);
    }
  }
}

// Two output names linked to one file elsewhere: refused, that file keeps
// its bytes, and no output is told as written.
TEST_F(HostOutputLinksTest, TwoOutputNamesLinkedToOneFileAreRefused) {
  fs::create_directories("OUT");
  std::ofstream("elsewhere.bin") << "earlier";
  fs::create_symlink(fs::absolute("elsewhere.bin"), "OUT/preview.png");
  fs::create_symlink(fs::absolute("elsewhere.bin"), "OUT/01-Cyan.tif");
  const RunResult run = Host({"previews", "IN/pv.job", "OUT"});
  ASSERT_EQ(run.harnessError, "");
  EXPECT_EQ(run.status, 2) << Told(run);
  EXPECT_NE(run.error.find("two outputs name one file"), std::string::npos) << Told(run);
  EXPECT_EQ(run.output.find("OUT/"), std::string::npos) << "a file not kept is told\n"
                                                        << Told(run);
  EXPECT_EQ(ReadBytes("elsewhere.bin"), "earlier");
  EXPECT_TRUE(fs::is_symlink("OUT/preview.png"));
  EXPECT_TRUE(fs::is_symlink("OUT/01-Cyan.tif"));
}

// Runs `command` in a plain shell with `ulimit -f blocks`, with the signals
// as a login shell has them (SIGXFSZ not ignored, nothing blocked).
RunResult RunUnderFileSizeLimit(const Args& command, int blocks, const fs::path& root) {
  std::string line = "ulimit -f " + std::to_string(blocks) + " && exec '" +
                     HostProcess::HostPath().string() + "'";
  for (const std::string& arg : command) line += " '" + arg + "'";
  RunResult result;
  int output[2];
  int error[2];
  if (::pipe(output) != 0 || ::pipe(error) != 0) {
    result.harnessError = "cannot make a pipe";
    return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], 1);
    ::dup2(error[1], 2);
    for (const int* pipe : {output, error}) {
      ::close(pipe[0]);
      ::close(pipe[1]);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
      std::signal(number, SIG_DFL);
    }
    ::setenv("TMPDIR", (root / "TMP").c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(output[1]);
  ::close(error[1]);
  HostProcess::ReadOutputs(output[0], error[0], result);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    result.harnessError = "cannot run the shell";
    return result;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

// Under a shell's file-size limit a write fails: exit 1 and "File too
// large" naming the file; the earlier output stays whole, and a folder the
// run made is gone again.
TEST_F(HostOutputLinksTest, AFileSizeLimitFailsTheWriteAndKeepsTheEarlierOutput) {
  struct Case {
    const char* name;
    Args earlier;  // the earlier output, written without a limit
    Args command;  // the same output, larger
    const char* out;
    const char* told;  // the file the failure names
  };
  const Case cases[] = {
      {"render over an earlier render",
       {"render", "IN/s.job", "OUT", "--resolution", "10", "--no-preview"},
       {"render", "IN/s.job", "OUT", "--resolution", "600", "--no-preview"},
       "OUT",
       "OUT/"},
      {"render into a new folder",
       {},
       {"render", "IN/s.job", "NEW/sub", "--resolution", "600", "--no-preview"},
       "NEW",
       "NEW/sub/"},
      {"repeat over an earlier job",
       {"repeat", "IN/s.job", "OUT.job", "--rows", "1", "--columns", "1"},
       {"repeat", "IN/s.job", "OUT.job", "--rows", "9", "--columns", "9"},
       "OUT.job",
       "OUT.job"},
      {"cip3 into a new file",
       {},
       {"cip3", "IN/s.job", "OUT.ppf", "--resolution", "200"},
       "OUT.ppf",
       "OUT.ppf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.earlier.empty()) {
      const RunResult earlier = Host(c.earlier);
      ASSERT_EQ(earlier.status, 0) << Told(earlier);
    }
    const bool existed = fs::exists(c.out);
    const auto before = fs::is_directory(c.out) ? Files(c.out)
                        : existed ? std::map<std::string, std::string>{{"", ReadBytes(c.out)}}
                                  : std::map<std::string, std::string>{};
    // 4 blocks (2 or 4 KiB, as the shell counts them): far below the new
    // output's size.
    const RunResult run = RunUnderFileSizeLimit(c.command, 4, mRoot);
    ASSERT_EQ(run.harnessError, "");
    EXPECT_EQ(run.signal, 0) << Told(run);
    EXPECT_EQ(run.status, 1) << Told(run);
    // One line names the file and the system's reason.
    const std::regex reason(std::string("[^\n]*") + c.told + "[^\n]*: File too large");
    EXPECT_TRUE(std::regex_search(run.error, reason)) << Told(run);
    EXPECT_EQ(fs::exists(c.out), existed) << "a new output or folder is left\n" << Told(run);
    if (fs::is_directory(c.out)) {
      EXPECT_EQ(Files(c.out), before) << "the earlier output changed";
    } else if (existed) {
      EXPECT_EQ(ReadBytes(c.out), before.at("")) << "the earlier output changed";
    }
    const std::vector<std::string> left = [] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
      }
      return names;
    }();
    EXPECT_TRUE(left.empty()) << "a temporary file is left: " << left.front();
  }
}

// A failed previews run into a folder it made takes the folder away again,
// with the folders it made above it; a folder that was there stays.
TEST_F(HostOutputLinksTest, AFailedPreviewsRunLeavesNoFolderItMade) {
  fs::create_directories("NEW");
  const RunResult run = RunUnderFileSizeLimit({"previews", "IN/pv.job", "NEW/a/b"}, 1, mRoot);
  ASSERT_EQ(run.harnessError, "");
  EXPECT_EQ(run.status, 1) << Told(run);
  EXPECT_NE(run.error.find("File too large"), std::string::npos) << Told(run);
  EXPECT_FALSE(fs::exists("NEW/a")) << Told(run);
  EXPECT_TRUE(fs::is_directory("NEW")) << "a folder that was there stays";
}

}  // namespace
