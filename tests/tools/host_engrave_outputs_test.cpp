// `engrave` writes one image beside each engraving ticket and updates the
// ticket. Over the images and tickets of an earlier run (at another
// resolution), a run that fails (a file size limit, a full disk, a read-only
// folder, an image's name taken by a folder) leaves every earlier image and
// ticket byte for byte as it was and names the file and the system's reason
// on standard error; a run killed, interrupted or terminated at any moment
// leaves either the earlier images and tickets or the new ones, whole, never
// a mix nor a truncated image, and nothing in TMPDIR; a run that succeeds
// replaces all of them.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The test files of the target are compiled as one: names of their own.
namespace engrave_outputs {

namespace fs = std::filesystem;
using HostProcess::Files;
using HostProcess::Hindrance;
using HostProcess::RunResult;

// The sample job's page is 254 by 254 mm; six separations, six tickets.
constexpr int kTickets = 6;
// The earlier run's resolution and the run's own (pixels per centimetre):
// images of about 18 and 49 KB, far larger than a ticket (7 KB).
constexpr const char* kEarlierResolution = "60";
constexpr const char* kResolution = "100";

uint32_t Get32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A ticket with the time of its last log record blanked (two runs a minute
// apart log different times); an image as it is.
std::string WithoutLogTime(const std::string& name, std::string bytes) {
  if (name.ends_with(".tif") || bytes.size() < 96) return bytes;
  const uint32_t directory = Get32(bytes, 92);
  if (std::size_t{directory} + 32 > bytes.size()) return bytes;
  const std::size_t log = Get32(bytes, directory + 24);
  const std::size_t length = Get32(bytes, directory + 28);
  // A record is the date (five numbers), the program (48 bytes), a kind and
  // 8 bytes.
  constexpr std::size_t kRecord = 20 + 48 + 4 + 8;
  if (length < kRecord || log + length > bytes.size()) return bytes;
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(log + length - kRecord), 20, '\0');
  return bytes;
}

std::map<std::string, std::string> WithoutLogTimes(std::map<std::string, std::string> files) {
  for (auto& [name, bytes] : files) bytes = WithoutLogTime(name, std::move(bytes));
  return files;
}

bool IsHidden(const std::string& relative) {
  return fs::path(relative).filename().string()[0] == '.';
}

using HostProcess::Told;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class HostEngraveOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mRoot =
        fs::temp_directory_path() / ("tivane_engrave_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(mRoot);
    for (const char* folder : {"IN", "T", "TMP"}) fs::create_directories(mRoot / folder);
    ASSERT_EQ(Run({"make-sample", (mRoot / "IN" / "s.job").string(), "--paths", "6"}, {}).status,
              0);
    for (int i = 1; i <= kTickets; ++i) {
      const RunResult made = Run({"make-ticket", (mRoot / "T" / ("T" + std::to_string(i))).string(),
                                  "--axial", "254", "--circumference", "254"},
                                 {});
      ASSERT_EQ(made.status, 0) << made.log;
    }
    mInput = HostProcess::ReadBytes(mRoot / "IN" / "s.job");
    // The earlier run: images and tickets updated once.
    const RunResult earlier = Run(Engrave(kEarlierResolution), {});
    ASSERT_EQ(earlier.status, 0) << Told(earlier);
    mEarlier = Files(mRoot / "T");
    ASSERT_EQ(mEarlier.size(), 2U * kTickets);
    fs::copy(mRoot / "T", mRoot / "OLD", fs::copy_options::recursive);
    // The run uninterrupted over it: the new images and tickets.
    const auto start = std::chrono::steady_clock::now();
    const RunResult reference = Run(Engrave(kResolution), {});
    mReferenceMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    ASSERT_EQ(reference.status, 0) << Told(reference);
    mNew = WithoutLogTimes(Files(mRoot / "T"));
    ASSERT_EQ(mNew.size(), mEarlier.size());
    for (const auto& [file, bytes] : mEarlier) {
      ASSERT_NE(WithoutLogTime(file, bytes), mNew[file]) << file << " is the same in both runs";
    }
    ExpectNoScratchFiles("the reference run");
  }
  void TearDown() override { fs::remove_all(mRoot); }

  std::vector<std::string> Engrave(const char* resolution) const {
    return {"engrave",
            (mRoot / "IN" / "s.job").string(),
            (mRoot / "T").string(),
            "--unit",
            "cm",
            "--resolution",
            resolution};
  }

  RunResult Run(const std::vector<std::string>& args, const Hindrance& how) {
    const RunResult run = HostProcess::RunHost(args, mRoot / "T", mRoot / "T", mRoot / "log.txt",
                                               how, {{"TMPDIR", (mRoot / "TMP").string()}});
    EXPECT_EQ(run.harnessError, "") << "the harness failed, not the host";
    return run;
  }

  // The ticket folder as the earlier run left it, TMPDIR empty.
  void ResetToEarlier() {
    fs::remove_all(mRoot / "T");
    fs::copy(mRoot / "OLD", mRoot / "T", fs::copy_options::recursive);
    fs::remove_all(mRoot / "TMP");
    fs::create_directories(mRoot / "TMP");
  }

  // Whether the ticket folder holds exactly the earlier files (byte for
  // byte) or exactly the new ones, hidden temporaries passed over only with
  // `temporariesMayStay`; what it holds otherwise, for the failure message.
  std::string Held(bool earlierOnly, bool temporariesMayStay = false) const {
    std::map<std::string, std::string> held;
    std::vector<std::string> temporaries;
    for (auto& [name, bytes] : Files(mRoot / "T")) {
      if (IsHidden(name)) {
        temporaries.push_back(name);
      } else {
        held[name] = bytes;
      }
    }
    std::string told;
    if (!temporaries.empty() && !temporariesMayStay) {
      for (const std::string& name : temporaries) told += " temporary " + name + ";";
    }
    if (held == mEarlier) return told;
    if (!earlierOnly && WithoutLogTimes(held) == mNew) return told;
    for (const auto& [name, bytes] : held) {
      const auto earlier = mEarlier.find(name);
      const auto fresh = mNew.find(name);
      if (earlier != mEarlier.end() && earlier->second == bytes) {
        told += " " + name + " earlier;";
      } else if (fresh != mNew.end() && fresh->second == WithoutLogTime(name, bytes)) {
        told += " " + name + " new;";
      } else {
        told += " " + name + " other (" + std::to_string(bytes.size()) + " bytes);";
      }
    }
    for (const auto& [name, bytes] : mEarlier) {
      if (!held.contains(name)) told += " " + name + " missing;";
    }
    return told.empty() ? " (an odd mix)" : told;
  }

  void ExpectNoScratchFiles(const std::string& after) {
    std::vector<std::string> left;
    std::error_code error;
    for (fs::recursive_directory_iterator it(mRoot / "TMP", error), end; !error && it != end;
         it.increment(error)) {
      left.push_back(fs::relative(it->path(), mRoot / "TMP").string());
    }
    EXPECT_TRUE(left.empty()) << "TMPDIR holds " << left.size() << " entries after " << after
                              << (left.empty() ? "" : ", first " + left[0]);
    EXPECT_EQ(HostProcess::ReadBytes(mRoot / "IN" / "s.job"), mInput) << "the job changed";
  }

  // Some line of standard error names a file of the ticket folder (or
  // `name`) with one of `reasons`.
  void ExpectNamedOnStderr(const RunResult& run, const std::string& name,
                           const std::vector<std::string>& reasons) {
    std::istringstream lines(run.error);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(name) == std::string::npos) continue;
      for (const std::string& reason : reasons) {
        if (Lower(line).find(Lower(reason)) != std::string::npos) return;
      }
    }
    ADD_FAILURE() << "no line of stderr names " << name << " with its reason\n" << Told(run);
  }

  std::size_t LargestImage() const {
    std::size_t largest = 0;
    for (const auto& [name, bytes] : mNew) {
      if (name.ends_with(".tif")) largest = std::max(largest, bytes.size());
    }
    return largest;
  }
  std::size_t AllNew() const {
    std::size_t all = 0;
    for (const auto& [name, bytes] : mNew) all += bytes.size();
    return all;
  }

  fs::path mRoot;
  std::string mInput;
  std::map<std::string, std::string> mEarlier;  // byte for byte
  std::map<std::string, std::string> mNew;      // tickets without their log time
  int mReferenceMs = 0;
};

// Run again over the earlier images and tickets, it replaces all of them,
// and leaves nothing beside them.
TEST_F(HostEngraveOutputsTest, ASuccessfulRunReplacesEveryImageAndTicket) {
  ResetToEarlier();
  const RunResult run = Run(Engrave(kResolution), {});
  EXPECT_EQ(run.status, 0) << Told(run);
  EXPECT_EQ(WithoutLogTimes(Files(mRoot / "T")), mNew) << Held(false);
  ExpectNoScratchFiles("a successful run");
}

// A run that cannot write everything fails, names the file and the reason
// on standard error, and leaves every earlier image and ticket as it was.
TEST_F(HostEngraveOutputsTest, AFailedRunKeepsEveryEarlierImageAndTicket) {
  const std::string folder = (mRoot / "T").string();
  const std::vector<std::string> full = {std::strerror(ENOSPC), "disk full"};
  struct Case {
    const char* what;
    Hindrance how;
    std::string name;  // the path stderr names
    std::vector<std::string> reasons;
    bool folderInPlace = false;
  };
  Hindrance readOnly;
  readOnly.readOnlyFolder = true;
  const Case cases[] = {
      {"file size limit",
       {LargestImage() / 2, 0, -1, false},
       folder,
       {std::strerror(EFBIG), "file is too large"}},
      {"full disk kept by the preload library", {0, AllNew() / 2, -1, true}, folder, full},
      {"full disk while the tickets are copied", {0, 2 * 7300, -1, true}, folder, full},
      {"read-only folder", readOnly, folder, {std::strerror(EROFS)}},
      {"an image's name taken by a folder",
       {},
       (mRoot / "T" / "T3.tif").string(),
       {std::strerror(EISDIR)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetToEarlier();
    if (c.folderInPlace) {
      fs::remove(mRoot / "T" / "T3.tif");
      fs::create_directories(mRoot / "T" / "T3.tif");
    }
    const RunResult run = Run(Engrave(kResolution), c.how);
    EXPECT_EQ(run.status, 1) << Told(run);
    ExpectNamedOnStderr(run, c.name, c.reasons);
    if (c.folderInPlace) {
      EXPECT_TRUE(fs::is_directory(mRoot / "T" / "T3.tif"));
      fs::remove(mRoot / "T" / "T3.tif");
      fs::copy(mRoot / "OLD" / "T3.tif", mRoot / "T" / "T3.tif");
    }
    EXPECT_EQ(Held(true), "") << "the ticket folder is not as the earlier run left it";
    ExpectNoScratchFiles("a failed run");
  }
}

// A ticket that is there but that the system will not open (the user may
// not read it, the process is out of descriptors) is no missing ticket: the
// run fails naming it with the system's reason, never engraves the other
// separations alone, and leaves every earlier image and ticket as it was.
TEST_F(HostEngraveOutputsTest, ATicketThatCannotBeOpenedFailsTheRun) {
  const std::string missing = "no job ticket file";
  const std::string ticket = (mRoot / "T" / "T4").string();
  struct Case {
    const char* what;
    int error;
    int after;  // opens of the ticket let through first
  };
  for (const Case c : {Case{"refused when looked up", EACCES, 0},
                       Case{"refused when the host opens it", EACCES, 1},
                       Case{"no descriptor left when looked up", EMFILE, 0}}) {
    SCOPED_TRACE(c.what);
    ResetToEarlier();
    Hindrance how;
    how.refusedFile = ticket;
    how.refusedError = c.error;
    how.refusedAfter = c.after;
    const RunResult run = Run(Engrave(kResolution), how);
    EXPECT_EQ(run.status, 1) << Told(run);
    const std::string named = "cannot open " + ticket + ": " + std::strerror(c.error);
    EXPECT_NE(run.error.find(named), std::string::npos) << named << "\n" << Told(run);
    EXPECT_EQ(Lower(run.log).find(missing), std::string::npos) << Told(run);
    EXPECT_EQ(Held(true), "") << "the ticket folder is not as the earlier run left it";
    ExpectNoScratchFiles("a refused ticket");
  }
  // Under real limits of descriptors: each run succeeds whole or fails
  // naming a file of the folder with the system's reason; some limit meets
  // the open of a ticket.
  bool ticketNamed = false;
  for (int limit = 8; limit <= 30; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    ResetToEarlier();
    Hindrance how;
    how.openFiles = limit;
    const RunResult run = Run(Engrave(kResolution), how);
    EXPECT_EQ(Lower(run.log).find(missing), std::string::npos) << Told(run);
    if (run.status == 0) {
      EXPECT_EQ(WithoutLogTimes(Files(mRoot / "T")), mNew) << Held(false);
      continue;
    }
    EXPECT_EQ(run.status, 1) << Told(run);
    ExpectNamedOnStderr(run, (mRoot / "T").string(), {std::strerror(EMFILE)});
    EXPECT_EQ(Held(true), "") << "the ticket folder is not as the earlier run left it";
    ticketNamed = ticketNamed || run.error.find("cannot open " + (mRoot / "T" / "T").string()) !=
                                     std::string::npos;
  }
  EXPECT_TRUE(ticketNamed) << "no limit met the open of a ticket";
}

// What `engrave` says of a failure or a refusal begins as every command's
// does, "tivane_host:": out of descriptors under a shell's `ulimit -n 12`
// it fails (exit 1) naming the file and the reason; an image name that is a
// symbolic link to the ticket it reads is refused (exit 2) naming both. The
// folder keeps its earlier files either way.
TEST_F(HostEngraveOutputsTest, FailuresAndRefusalsAreSaidAsEveryCommandSaysThem) {
  const auto everyLineIsTheHosts = [](const std::string& error) {
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("tivane_host: ")) return false;
    }
    return !error.empty();
  };
  {
    SCOPED_TRACE("ulimit -n 12");
    ResetToEarlier();
    // A real shell sets the limit and runs the host in its stead, with no
    // descriptor of the test's but its output and error.
    const fs::path script = mRoot / "engrave.sh";
    {
      std::ofstream text(script);
      text << "exec >'" << (mRoot / "out.txt").string() << "' 2>'" << (mRoot / "err.txt").string()
           << "'\nulimit -n 12 || exit 99\nexec '" << HostProcess::HostPath().string() << "'";
      for (const std::string& arg : Engrave(kResolution)) text << " '" << arg << "'";
      text << "\n";
    }
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      ::close_range(3, ~0U, 0);
      ::setenv("TMPDIR", (mRoot / "TMP").c_str(), 1);
      if (::chdir((mRoot / "T").c_str()) == 0) ::execl("/bin/sh", "sh", script.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string error = HostProcess::ReadBytes(mRoot / "err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 1) << error;
    EXPECT_TRUE(everyLineIsTheHosts(error)) << error;
    EXPECT_NE(error.find(std::strerror(EMFILE)), std::string::npos) << error;
    EXPECT_EQ(Held(true), "") << "the ticket folder is not as the earlier run left it";
    fs::remove(mRoot / "out.txt");
    fs::remove(mRoot / "err.txt");
  }
  {
    SCOPED_TRACE("an image linked to its ticket");
    ResetToEarlier();
    const fs::path image = mRoot / "T" / "T1.tif";
    const fs::path ticket = mRoot / "T" / "T1";
    fs::remove(image);
    fs::create_symlink("T1", image);
    const std::string bytes = HostProcess::ReadBytes(ticket);
    const RunResult run = Run(Engrave(kResolution), {});
    EXPECT_EQ(run.status, 2) << Told(run);
    const std::string refusal = "tivane_host: engrave: the output " + image.string() +
                                " is the file it reads (" + ticket.string() + "); it is left alone";
    EXPECT_NE(run.error.find(refusal), std::string::npos) << refusal << "\n" << Told(run);
    EXPECT_TRUE(everyLineIsTheHosts(run.error)) << Told(run);
    EXPECT_EQ(HostProcess::ReadBytes(ticket), bytes) << "the ticket changed";
    EXPECT_TRUE(fs::is_symlink(image));
    for (const auto& [name, earlier] : mEarlier) {
      if (name == "T1.tif") continue;
      EXPECT_EQ(HostProcess::ReadBytes(mRoot / "T" / name), earlier) << name << " changed";
    }
    ExpectNoScratchFiles("a refused image");
  }
}

// SIGKILL at several moments, SIGINT and SIGTERM at a few: the folder holds
// the earlier images and tickets or the new ones, whole; after SIGINT and
// SIGTERM the run ended with the signal (or finished) and left nothing. The
// next run after a SIGKILL succeeds and leaves no temporary of it.
TEST_F(HostEngraveOutputsTest, AKillOrAnInterruptLeavesTheEarlierOrTheNewFilesWhole) {
  constexpr int kMoments = 8;
  for (int moment = 0; moment < kMoments; ++moment) {
    const int after = mReferenceMs * moment / kMoments;
    SCOPED_TRACE("SIGKILL after " + std::to_string(after) + " ms");
    ResetToEarlier();
    const RunResult run = Run(Engrave(kResolution), {0, 0, after});
    EXPECT_TRUE(run.killed || run.status == 0) << Told(run);
    EXPECT_EQ(Held(false, true), "") << "the ticket folder holds a mix";
    const RunResult next = Run(Engrave(kResolution), {});
    EXPECT_EQ(next.status, 0) << "the next run: " << Told(next);
    for (const auto& [name, bytes] : Files(mRoot / "T")) {
      EXPECT_FALSE(IsHidden(name)) << name << " is left after the next run";
    }
    ExpectNoScratchFiles("the run after a killed one");
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    for (int moment = 0; moment < 3; ++moment) {
      const int after = mReferenceMs * (2 * moment + 1) / 6;
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(after) + " ms");
      ResetToEarlier();
      Hindrance how;
      how.killAfterMs = after;
      how.signal = signal;
      const RunResult run = Run(Engrave(kResolution), how);
      EXPECT_TRUE((run.status == 0 && run.signal == 0) ||
                  (run.signal == signal && run.status == 128 + signal))
          << Told(run);
      EXPECT_EQ(Held(false), "") << "the ticket folder holds a mix";
      ExpectNoScratchFiles("an interrupted run");
    }
  }
}

}  // namespace engrave_outputs
}  // namespace
