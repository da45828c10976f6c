// Output sets: the files of a set replace their earlier files all together
// or not at all, whatever step fails; nothing is left beside them; a
// killed process leaves no file; a signal handler removes scratch files.
#include <sysio/output_set.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <syslib/file_spec_url.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using SysioTest::ScratchDir;

class OutputSetTest : public ScratchDir {
 protected:
  void TearDown() override {
    QorSys::SetRenameFault(nullptr);
    ScratchDir::TearDown();
  }

  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Entries()) {
      if (!std::filesystem::is_regular_file(mDir / name)) continue;
      std::ifstream in(mDir / name, std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // Writes `bytes` as the new file `name`, committed into the open set (or
  // in place).
  bool Write(const std::string& name, const std::string& bytes, std::string* error = nullptr) {
    std::string reason;
    const bool written = QorSys::WriteWholeFile(PathOf(name), bytes, reason);
    if (error != nullptr) *error = reason;
    return written;
  }
  // A safe save of the file layer.
  int Save(const std::string& name, const std::string& bytes) {
    QorSys::fil file;
    if (const int code = QorSys::filsav(&file, nullptr, RefOf(name), 0); code != 0) return code;
    QorSys::filwri(&file, bytes.data(), static_cast<long>(bytes.size()));
    return file.Close();
  }

  const std::map<std::string, std::string> kEarlier = {{"01-Cyan.tif", "old cyan"},
                                                       {"02-Magenta.tif", "old magenta"},
                                                       {"03-Yellow.tif", "old yellow"}};
  const std::map<std::string, std::string> kNew = {{"01-Cyan.tif", "new cyan!"},
                                                   {"02-Magenta.tif", "new magenta!"},
                                                   {"03-Yellow.tif", "new yellow!"}};
};

std::string gFailingName;
int gFailures = 0;
int FailRenameOf(const std::string&, const std::string& to) {
  if (to.ends_with(gFailingName)) {
    ++gFailures;
    return EIO;
  }
  return 0;
}

TEST_F(OutputSetTest, ASetReplacesEveryEarlierFileOrNone) {
  struct Case {
    const char* what;
    bool ok;
    const char* reason;  // in the failure, after the file's name
  };
  // Each set writes the three files, the last through a safe save of the
  // file layer; one step fails in each failing case.
  const Case cases[] = {
      {"every rename succeeds", true, ""},
      {"the third rename fails with EIO", false, "Input/output error"},
      {"the first rename fails with EIO", false, "Input/output error"},
      {"the third name is taken by a folder", false, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
    for (const auto& [name, bytes] : kEarlier) Put(name, bytes);
    std::map<std::string, std::string> earlier = kEarlier;
    gFailures = 0;
    if (std::string(c.what).find("third rename") != std::string::npos) {
      gFailingName = "03-Yellow.tif";
      QorSys::SetRenameFault(FailRenameOf);
    } else if (std::string(c.what).find("first rename") != std::string::npos) {
      gFailingName = "01-Cyan.tif";
      QorSys::SetRenameFault(FailRenameOf);
    }
    const bool folder = std::string(c.what).find("folder") != std::string::npos;
    QorSys::OutputSet set(mDir.string());
    EXPECT_TRUE(Write("01-Cyan.tif", kNew.at("01-Cyan.tif")));
    EXPECT_TRUE(Write("02-Magenta.tif", kNew.at("02-Magenta.tif")));
    EXPECT_EQ(Save("03-Yellow.tif", kNew.at("03-Yellow.tif")), 0);
    if (folder) {
      // Taken after the file was written (a name taken before is refused
      // when the file is opened).
      std::filesystem::remove(PathOf("03-Yellow.tif"));
      std::filesystem::create_directory(PathOf("03-Yellow.tif"));
      earlier.erase("03-Yellow.tif");
    }
    // Nothing is in place before the commit.
    EXPECT_TRUE(QorSys::OutputSet::Holds(PathOf("01-Cyan.tif")));
    auto before = Contents();
    before.erase("03-Yellow.tif");  // a folder in the last case
    for (const auto& [name, bytes] : before) EXPECT_EQ(bytes, earlier.at(name)) << name;
    EXPECT_EQ(set.Commit(), c.ok) << set.Error();
    QorSys::SetRenameFault(nullptr);
    if (c.ok) {
      EXPECT_EQ(Contents(), kNew);
    } else {
      const std::string failing =
          std::string(c.what).find("first") != std::string::npos ? "01-Cyan.tif" : "03-Yellow.tif";
      EXPECT_NE(set.Error().find("cannot write " + PathOf(failing) + ": " + c.reason),
                std::string::npos)
          << set.Error();
      auto after = Contents();
      after.erase("03-Yellow.tif");
      auto expected = earlier;
      expected.erase("03-Yellow.tif");
      EXPECT_EQ(after, expected) << "the earlier set is exactly as it was";
      if (earlier.contains("03-Yellow.tif")) {
        EXPECT_EQ(Contents().at("03-Yellow.tif"), earlier.at("03-Yellow.tif"));
      } else {
        EXPECT_TRUE(std::filesystem::is_directory(PathOf("03-Yellow.tif")));
      }
    }
    EXPECT_FALSE(QorSys::OutputSet::IsOpen());
  }
}

// Outputs of other folders, and those written while no set is open, go in
// place at once; a set opened inside another joins it. The set's folder,
// named by a relative path, is made after the set was opened.
TEST_F(OutputSetTest, OnlyTheSetsFoldersWait) {
  std::filesystem::create_directories(mDir / "work");
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(mDir);
  {
    QorSys::OutputSet set("out");
    std::filesystem::create_directories(mDir / "out");
    {
      QorSys::OutputSet inner((mDir / "out2").string());
      EXPECT_TRUE(Write("out/a.txt", "a"));
      EXPECT_TRUE(inner.Commit());
    }
    EXPECT_TRUE(Write("work/b.txt", "b"));
    EXPECT_EQ(Save("work/c.job", "c"), 0);
    EXPECT_TRUE(std::filesystem::exists(PathOf("work/b.txt")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("work/c.job")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("out/a.txt"))) << "the inner set does not commit";
    EXPECT_EQ(set.StagedCount(), 1u);
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
  std::filesystem::current_path(current);
  EXPECT_TRUE(std::filesystem::exists(PathOf("out/a.txt")));
  // A set that is dropped leaves nothing of its files.
  {
    QorSys::OutputSet set((mDir / "out").string());
    EXPECT_TRUE(Write("out/d.txt", "d"));
    EXPECT_TRUE(Write("out/a.txt", "changed"));
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("out/d.txt")));
  std::ifstream in(PathOf("out/a.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(mDir / "out")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"a.txt"}) << "no temporary file is left";
}

// A set that takes every folder holds the files saved into any folder,
// by either way of saving, until it commits, and drops them all when it is
// dropped; scratch files of the process are no outputs. The next set
// takes only its own folders again.
TEST_F(OutputSetTest, ASetTakingEveryFolderHoldsEveryOutput) {
  std::filesystem::create_directories(mDir / "work");
  std::filesystem::create_directories(mDir / "other");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    {
      QorSys::OutputSet set((mDir / "out").string());
      QorSys::OutputSet::TakeEveryFolder();
      EXPECT_TRUE(Write("work/b.txt", "b"));
      EXPECT_EQ(Save("other/c.job", "c"), 0);
      std::string reason;
      const std::string scratch = QorSys::ScratchFolder(reason) + "/scratch.bin";
      ASSERT_TRUE(QorSys::WriteWholeFile(scratch, "s", reason)) << reason;
      EXPECT_TRUE(std::filesystem::exists(scratch)) << "a scratch file waits";
      std::filesystem::remove(scratch);
      EXPECT_FALSE(std::filesystem::exists(PathOf("work/b.txt")));
      EXPECT_FALSE(std::filesystem::exists(PathOf("other/c.job")));
      EXPECT_EQ(set.StagedCount(), 2u);
      if (commit) {
        EXPECT_TRUE(set.Commit()) << set.Error();
      }
    }
    EXPECT_EQ(std::filesystem::exists(PathOf("work/b.txt")), commit);
    EXPECT_EQ(std::filesystem::exists(PathOf("other/c.job")), commit);
  }
  {
    QorSys::OutputSet set((mDir / "out").string());
    EXPECT_TRUE(Write("work/d.txt", "d"));
    EXPECT_TRUE(std::filesystem::exists(PathOf("work/d.txt"))) << "only the set's folders wait";
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
}

// A file written twice in one set is the second one; the earlier file's
// permissions are kept.
TEST_F(OutputSetTest, AFileWrittenTwiceIsTheLastOneWithTheEarlierPermissions) {
  Put("a.txt", "earlier");
  ::chmod(PathOf("a.txt").c_str(), 0640);
  QorSys::OutputSet set(mDir.string());
  EXPECT_TRUE(Write("a.txt", "first"));
  EXPECT_TRUE(Write("a.txt", "second"));
  EXPECT_EQ(set.StagedCount(), 1u);
  EXPECT_TRUE(set.Commit()) << set.Error();
  EXPECT_EQ(Contents(), (std::map<std::string, std::string>{{"a.txt", "second"}}));
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// An output named by a symbolic link replaces the file the link points to
// and keeps the link, whether it is written whole or saved by the file
// layer, alone or in a set: every writer treats a link as a job save does.
TEST_F(OutputSetTest, AnOutputNamedByALinkReplacesTheFileItPointsTo) {
  for (const bool inASet : {false, true}) {
    for (const bool safeSave : {false, true}) {
      SCOPED_TRACE(std::string(inASet ? "in a set, " : "alone, ") +
                   (safeSave ? "saved by the file layer" : "written whole"));
      for (const std::string& name : Entries()) std::filesystem::remove(mDir / name);
      Put("target.txt", "earlier");
      ::chmod(PathOf("target.txt").c_str(), 0640);
      std::filesystem::create_symlink("target.txt", mDir / "link.txt");
      {
        std::optional<QorSys::OutputSet> set;
        if (inASet) set.emplace(mDir.string());
        if (safeSave) {
          EXPECT_EQ(Save("link.txt", "new"), 0);
        } else {
          std::string error;
          EXPECT_TRUE(Write("link.txt", "new", &error)) << error;
        }
        if (set) {
          EXPECT_TRUE(set->Commit()) << set->Error();
        }
      }
      EXPECT_TRUE(std::filesystem::is_symlink(mDir / "link.txt"));
      EXPECT_EQ(std::filesystem::read_symlink(mDir / "link.txt"), "target.txt");
      EXPECT_EQ(Contents(), (std::map<std::string, std::string>{{"link.txt", "new"},
                                                                {"target.txt", "new"}}));
      struct stat info {};
      ASSERT_EQ(::stat(PathOf("target.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
  }
}

// A process killed while its set waits leaves nothing beside the outputs:
// the new files have no name yet; its scratch folder goes with the next
// process's sweep. One ended by SIGTERM whose handler removes scratch files
// leaves no scratch file or folder either.
TEST_F(OutputSetTest, AKilledProcessLeavesNothing) {
  for (const auto& [name, bytes] : kEarlier) Put(name, bytes);
  std::filesystem::create_directories(mDir / "tmp");
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ::setenv("TMPDIR", (mDir / "tmp").c_str(), 1);
      std::signal(SIGTERM, [](int s) {
        QorSys::RemoveScratchFilesOnSignal();
        std::signal(s, SIG_DFL);
        std::raise(s);
      });
      QorSys::fil scratch;
      QorSys::filsavtem(&scratch, nullptr, nullptr, 0, "rows.tmp");
      scratch.Close();
      QorSys::OutputSet set(mDir.string());
      for (const auto& [name, bytes] : kNew) Write(name, bytes);
      [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
      ::pause();
      std::_Exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    auto left = Contents();
    left.erase("tmp");
    EXPECT_EQ(left, kEarlier);
    if (signal == SIGTERM) {
      EXPECT_TRUE(std::filesystem::is_empty(mDir / "tmp"))
          << "the handler removed the scratch folder";
    } else {
      // The killed process's scratch folder goes with the next process's
      // sweep; the folder of a live process stays.
      EXPECT_FALSE(std::filesystem::is_empty(mDir / "tmp"));
      const SysioTest::ScratchTmpDir tmpDir((mDir / "tmp").string());
      std::string error;
      const std::string mine = QorSys::ScratchFolder(error);
      ASSERT_FALSE(mine.empty()) << error;
      QorSys::RemoveDeadScratchFolders();
      std::vector<std::filesystem::path> left;
      for (const auto& entry : std::filesystem::directory_iterator(mDir / "tmp")) {
        left.push_back(entry.path());
      }
      EXPECT_EQ(left, std::vector<std::filesystem::path>{mine});
      QorSys::RemoveScratchFilesOnSignal();
      EXPECT_TRUE(std::filesystem::is_empty(mDir / "tmp"));
    }
    std::filesystem::remove_all(mDir / "tmp");
    std::filesystem::create_directories(mDir / "tmp");
  }
}

// Processes that share a temporary folder: one making its scratch folder
// while another sweeps away the folders of ended processes. The sweep must
// never take the new folder for a dead one, whatever moment it comes.
TEST_F(OutputSetTest, AScratchFolderBeingMadeIsNeverSweptAway) {
  const std::filesystem::path tmp = mDir / "tmp";
  std::filesystem::create_directories(tmp);
  const SysioTest::ScratchTmpDir tmpDir(tmp.string());
  std::vector<pid_t> sweepers;
  for (int i = 0; i < 3; ++i) {
    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) {
      // Ends with the test, even one that stops at a failed assertion.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) QorSys::RemoveDeadScratchFolders();
    }
    sweepers.push_back(sweeper);
  }
  // Each maker holds its folder and writes a file into it; it ends without
  // removing the folder, which the sweepers then remove.
  int failed = 0;
  std::string firstError;
  for (int batch = 0; batch < 60 && failed == 0; ++batch) {
    std::vector<std::pair<pid_t, int>> makers;
    for (int i = 0; i < 8; ++i) {
      int told[2];
      ASSERT_EQ(::pipe(told), 0);
      const pid_t maker = ::fork();
      ASSERT_GE(maker, 0);
      if (maker == 0) {
        ::close(told[0]);
        std::string error;
        const std::string folder = QorSys::ScratchFolder(error);
        if (!folder.empty()) {
          const std::string file = folder + "/rows.tmp";
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          if (fd < 0) error = "cannot make " + file + ": " + std::strerror(errno);
        }
        [[maybe_unused]] const ssize_t wrote = ::write(told[1], error.data(), error.size());
        std::_Exit(error.empty() ? 0 : 1);
      }
      ::close(told[1]);
      makers.emplace_back(maker, told[0]);
    }
    for (const auto& [maker, told] : makers) {
      char buffer[512];
      const ssize_t got = ::read(told, buffer, sizeof buffer);
      ::close(told);
      int status = 0;
      ASSERT_EQ(::waitpid(maker, &status, 0), maker);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (++failed == 1 && got > 0) firstError.assign(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  for (const pid_t sweeper : sweepers) {
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
  }
  EXPECT_EQ(failed, 0) << firstError;
}

// A hidden folder left by a process killed while it made its scratch folder
// goes with the next sweep; hidden folders of other names stay.
TEST_F(OutputSetTest, AnAbandonedHiddenScratchFolderIsSwept) {
  const std::filesystem::path tmp = mDir / "tmp";
  std::filesystem::create_directories(tmp / ".tivane-scratch-Abc123");
  std::filesystem::create_directories(tmp / ".tivane-other-Abc123");
  const SysioTest::ScratchTmpDir tmpDir(tmp.string());
  QorSys::RemoveDeadScratchFolders();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{".tivane-other-Abc123"});
}

// A folder refusing new files: the reason is the system's, and nothing
// waits in the set.
TEST_F(OutputSetTest, AFolderThatIsMissingIsNamedWithTheReason) {
  QorSys::OutputSet set(mDir.string());
  std::string error;
  EXPECT_FALSE(Write("missing/a.txt", "a", &error));
  EXPECT_EQ(error, "cannot write " + PathOf("missing/a.txt") + ": No such file or directory");
  EXPECT_EQ(set.StagedCount(), 0u);
  std::filesystem::create_directory(PathOf("taken"));
  EXPECT_FALSE(Write("taken", "a", &error));
  EXPECT_EQ(error, "cannot write " + PathOf("taken") + ": Is a directory");
  EXPECT_EQ(set.StagedCount(), 0u);
  EXPECT_TRUE(set.Commit());
}

}  // namespace

namespace {

// A command reads back what it wrote and deletes what it finds it need
// not keep: both go through the set, so that a set that fails afterwards
// still leaves the earlier files as they were.
TEST_F(OutputSetTest, ReadsAndDeletesWaitForTheCommit) {
  for (const auto& [name, bytes] : kEarlier) Put(name, bytes);
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "the set commits" : "the set is dropped");
    QorSys::OutputSet set(mDir.string());
    ASSERT_TRUE(Write("01-Cyan.tif", "read me back"));
    QorSys::fil file;
    ASSERT_EQ(QorSys::filope(&file, nullptr, RefOf("01-Cyan.tif")), 0);
    char bytes[12] = {};
    EXPECT_EQ(QorSys::filrea(&file, bytes, sizeof bytes), 0);
    EXPECT_EQ(std::string(bytes, sizeof bytes), "read me back");
    EXPECT_EQ(file.GetPathAsUtf8(), PathOf("01-Cyan.tif")) << "the handle keeps the path it opened";
    file.Close();
    // A new file deleted, and an earlier one deleted through both ways.
    ASSERT_TRUE(Write("02-Magenta.tif", "new magenta"));
    EXPECT_TRUE(
        QorSys::FileSpecFunctions::DeleteFile(QorSys::FileSpec(PathOf("02-Magenta.tif")), false));
    EXPECT_EQ(QorSys::fildel(RefOf("03-Yellow.tif")), 0);
    EXPECT_NE(QorSys::fildel(RefOf("04-missing.tif")), 0);
    EXPECT_EQ(Contents(), kEarlier) << "nothing changes before the commit";
    if (!commits) continue;
    ASSERT_TRUE(set.Commit()) << set.Error();
    EXPECT_EQ(Contents(), (std::map<std::string, std::string>{{"01-Cyan.tif", "read me back"}}));
  }
}

// A removal is undone with the rest of the set when a rename fails.
TEST_F(OutputSetTest, ARemovalIsUndoneWhenTheSetFails) {
  for (const auto& [name, bytes] : kEarlier) Put(name, bytes);
  QorSys::OutputSet set(mDir.string());
  EXPECT_EQ(QorSys::fildel(RefOf("01-Cyan.tif")), 0);
  ASSERT_TRUE(Write("03-Yellow.tif", "new yellow"));
  gFailingName = "03-Yellow.tif";
  QorSys::SetRenameFault(FailRenameOf);
  EXPECT_FALSE(set.Commit());
  EXPECT_EQ(Contents(), kEarlier);
}

// A command asks the set about its outputs by the paths it was given,
// spelt as the user typed them, while the file layer stages its saves by
// full paths: every spelling of a file finds, reads, replaces and deletes
// what the set holds for it, however it was written.
TEST_F(OutputSetTest, EverySpellingOfAPathNamesTheStagedFile) {
  std::filesystem::create_directories(mDir / "out" / "sub");
  std::filesystem::create_directory_symlink(mDir / "out", mDir / "link");
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(mDir);
  const std::vector<std::string> spellings = {
      "out/a.txt",         "./out/./a.txt",
      "out/sub/../a.txt",  "out//a.txt",
      PathOf("out/a.txt"), PathOf("out/sub/../a.txt"),
      "link/a.txt",        PathOf("link/sub/../a.txt"),
  };
  // Written whole by the path as given, or saved through the file layer
  // (which keeps the full path).
  const auto write = [](const std::string& path, const std::string& bytes, bool save) {
    if (!save) {
      std::string error;
      return QorSys::WriteWholeFile(path, bytes, error);
    }
    QorSys::filref ref;
    QorSys::fil file;
    if (QorSys::filrefnew(&ref, path.c_str()) != 0) return false;
    if (QorSys::filsav(&file, nullptr, ref, 0) != 0) return false;
    QorSys::filwri(&file, bytes.data(), static_cast<long>(bytes.size()));
    return file.Close() == 0;
  };
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::size_t count = spellings.size();
  for (const bool save : {false, true}) {
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(save ? "saved" : "written") + " as " + spellings[i]);
      std::filesystem::remove(mDir / "out" / "a.txt");
      {
        QorSys::OutputSet set("out");
        ASSERT_TRUE(write(spellings[i], "first", save));
        for (const std::string& asked : spellings) {
          EXPECT_TRUE(QorSys::OutputSet::Holds(asked)) << asked;
          EXPECT_TRUE(QorSys::OutputSet::Written(asked)) << asked;
          const std::string staged = QorSys::OutputSet::StagedReadPath(asked);
          EXPECT_EQ(read(staged), "first") << asked << " read at " << staged;
        }
        EXPECT_FALSE(QorSys::OutputSet::Holds("out/b.txt"));
        EXPECT_FALSE(QorSys::OutputSet::Holds("a.txt")) << "another folder's file";
        // Written again by another spelling: one file, the second.
        ASSERT_TRUE(write(spellings[(i + 1) % count], "second", !save));
        EXPECT_EQ(set.StagedCount(), 1u);
        EXPECT_TRUE(set.Commit()) << set.Error();
      }
      EXPECT_EQ(read(PathOf("out/a.txt")), "second");
      EXPECT_TRUE(std::filesystem::is_symlink(mDir / "link")) << "the linked folder stays";
      {
        // Written, then deleted by a third spelling: the earlier file goes
        // with the commit, and the new one never comes.
        QorSys::OutputSet set("out");
        ASSERT_TRUE(write(spellings[i], "third", save));
        QorSys::filref ref;
        ASSERT_EQ(QorSys::filrefnew(&ref, spellings[(i + 2) % count].c_str()), 0);
        EXPECT_EQ(QorSys::fildel(ref), 0);
        EXPECT_FALSE(QorSys::OutputSet::Holds(spellings[i]));
        EXPECT_FALSE(QorSys::OutputSet::Written(spellings[(i + 3) % count]));
        EXPECT_EQ(read(PathOf("out/a.txt")), "second") << "nothing changes before the commit";
        EXPECT_TRUE(set.Commit()) << set.Error();
      }
      EXPECT_FALSE(std::filesystem::exists(mDir / "out" / "a.txt"));
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(mDir / "out")) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{"sub"}) << "nothing is left beside the outputs";
    }
  }
  std::filesystem::current_path(current);
}

// What a command lists as written: a file the set holds for the path, or
// one put in place at once outside the set's folders; not an earlier file
// of the set's folder that the command did not write, nor one it deleted.
TEST_F(OutputSetTest, WrittenNamesOnlyWhatTheProcessWrote) {
  std::filesystem::create_directories(mDir / "out");
  std::filesystem::create_directories(mDir / "work");
  Put("out/earlier.txt", "earlier");
  Put("out/deleted.txt", "earlier");
  Put("out/rewritten.txt", "earlier");
  EXPECT_TRUE(QorSys::OutputSet::Written(PathOf("out/earlier.txt"))) << "no set is open";
  EXPECT_FALSE(QorSys::OutputSet::Written(PathOf("out/missing.txt")));
  QorSys::OutputSet set((mDir / "out").string());
  ASSERT_TRUE(Write("out/new.txt", "new"));
  ASSERT_TRUE(Write("out/rewritten.txt", "new"));
  ASSERT_TRUE(Write("out/gone.txt", "new"));
  ASSERT_TRUE(Write("work/beside.txt", "new"));
  EXPECT_EQ(QorSys::fildel(RefOf("out/gone.txt")), 0);
  EXPECT_EQ(QorSys::fildel(RefOf("out/deleted.txt")), 0);
  const std::map<std::string, bool> expected = {
      {"out/new.txt", true},      {"out/rewritten.txt", true}, {"work/beside.txt", true},
      {"out/earlier.txt", false}, {"out/gone.txt", false},     {"out/deleted.txt", false},
      {"out/missing.txt", false}, {"work/missing.txt", false},
  };
  for (const auto& [name, written] : expected) {
    EXPECT_EQ(QorSys::OutputSet::Written(PathOf(name)), written) << name;
  }
  EXPECT_TRUE(set.Commit()) << set.Error();
}

}  // namespace

namespace {

volatile std::sig_atomic_t gRaised = 0;
bool gHeldDuringRename = false;
int HoldAtRename(const std::string&, const std::string&) {
  // A signal another thread took while the set renames waits for the end.
  gHeldDuringRename = QorSys::HoldSignalWhileRenaming(SIGUSR1);
  if (gRaised != 0) gHeldDuringRename = false;
  return 0;
}

TEST_F(OutputSetTest, ASignalTakenWhileTheSetRenamesComesAfterIt) {
  std::signal(SIGUSR1, [](int) { gRaised = 1; });
  EXPECT_FALSE(QorSys::HoldSignalWhileRenaming(SIGUSR1)) << "nothing is being renamed";
  QorSys::OutputSet set(mDir.string());
  ASSERT_TRUE(Write("a.txt", "a"));
  QorSys::SetRenameFault(HoldAtRename);
  ASSERT_TRUE(set.Commit()) << set.Error();
  EXPECT_TRUE(gHeldDuringRename);
  EXPECT_EQ(gRaised, 1) << "raised again once the renames were done";
  std::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
