// The open output set and the files the command reads besides its
// arguments (a placed picture, a map's picture file, a placed job): an
// output name in the set's folder that reaches one of them by a link is
// refused when it is staged, or at the commit when the file was read after
// the output was staged, and nothing of the run is kept; an output read by
// its own name before it is written again is not refused. And the set's
// folder renamed away while a command runs (`mv out out.old; mkdir out`):
// the outputs go in place by their names and the moved folder keeps none
// of the hidden temporary files, whether the set commits, fails or is
// discarded, or a signal ends the process. An output the command line
// names by a symbolic link to a file the job places is refused though the
// command read it by its own name first; a hard link there is replaced as
// a name. A file a job places is refused by its own name too, unless the
// run replaces the job that places it as well. A signal
// removes the named temporaries of saves the set holds.
#include <sysio/output_set.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SysioTest::ScratchDir;

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// A safe save of the file layer by `path`: 0 or the code.
int Save(const std::string& path, const std::string& bytes) {
  QorSys::filref ref;
  QorSys::fil file;
  if (const int made = QorSys::filrefnew(&ref, path.c_str()); made != 0) return made;
  if (const int opened = QorSys::filsav(&file, nullptr, ref, 0); opened != 0) return opened;
  QorSys::filwri(&file, bytes.data(), static_cast<long>(bytes.size()));
  return file.Close();
}
// Opens `path` for reading through the file layer, as a reader of a placed
// job does, and closes it again: 0 or the code.
int OpenToRead(const std::string& path) {
  QorSys::filref ref;
  QorSys::fil file;
  if (const int made = QorSys::filrefnew(&ref, path.c_str()); made != 0) return made;
  const int opened = QorSys::filope(&file, nullptr, ref);
  file.Close();
  return opened;
}
// The entries of `folder`, links and hidden files included, by name.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputSetReadsTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    mWorking = fs::current_path();
    fs::current_path(mDir);
  }
  void TearDown() override {
    fs::current_path(mWorking);
    QorSys::SetRenameHook(nullptr);
    QorSys::SetRenameFault(nullptr);
    ScratchDir::TearDown();
  }

  fs::path mWorking;
};

// Ways a file read by the command is reached from the output name
// out/01-Cyan.tif.
struct Link {
  const char* name;
  void (*make)(const char* input);
};
const Link kLinks[] = {
    {"symbolic link",
     [](const char* input) { fs::create_symlink(fs::absolute(input), "out/01-Cyan.tif"); }},
    {"relative symbolic link",
     [](const char* input) { fs::create_symlink(fs::path("..") / input, "out/01-Cyan.tif"); }},
    {"hard link", [](const char* input) { fs::create_hard_link(input, "out/01-Cyan.tif"); }},
};

// How the command reads the input: through the file layer (a placed job, a
// PDF), or by a reader of its own that names it to the set (a picture).
struct Reader {
  const char* name;
  void (*read)(const char* input);
};
const Reader kReaders[] = {
    {"file layer", [](const char* input) { EXPECT_EQ(OpenToRead(input), 0); }},
    {"own reader",
     [](const char* input) {
       const int fd = ::open(input, O_RDONLY | O_CLOEXEC);
       ASSERT_GE(fd, 0);
       QorSys::OutputSet::NoteRead(input, fd);
       ::close(fd);
     }},
};

TEST_F(OutputSetReadsTest, AnOutputLinkedToAFileTheCommandReadIsRefused) {
  for (const Link& link : kLinks) {
    for (const Reader& reader : kReaders) {
      for (const bool readFirst : {true, false}) {
        for (const bool save : {true, false}) {
          SCOPED_TRACE(std::string(link.name) + ", read by the " + reader.name +
                       (readFirst ? " before" : " after") + " the output is " +
                       (save ? "saved" : "written"));
          fs::remove_all("in");
          fs::remove_all("out");
          fs::create_directories("in");
          fs::create_directories("out");
          Put("in/placed.tif", "the placed picture");
          link.make("in/placed.tif");
          QorSys::OutputSet set("out");
          if (readFirst) reader.read("in/placed.tif");
          std::string error;
          const bool taken = save ? Save("out/01-Cyan.tif", "cyan") == 0
                                  : QorSys::WriteWholeFile("out/01-Cyan.tif", "cyan", error);
          EXPECT_EQ(taken, !readFirst) << error;
          if (!readFirst) reader.read("in/placed.tif");
          EXPECT_TRUE(QorSys::WriteWholeFile("out/02-Magenta.tif", "magenta", error) || readFirst)
              << error;
          // Asked after the run, as the host asks before it commits.
          const std::string refusal = QorSys::OutputSet::Refusal();
          EXPECT_NE(refusal.find("out/01-Cyan.tif is the file it reads"), std::string::npos)
              << refusal;
          EXPECT_NE(refusal.find("in/placed.tif"), std::string::npos) << refusal;
          // The commit refuses it too, for a caller that does not ask.
          EXPECT_FALSE(set.Commit());
          EXPECT_NE(set.Error().find("in/placed.tif"), std::string::npos) << set.Error();
          EXPECT_EQ(Read("in/placed.tif"), "the placed picture");
          EXPECT_EQ(Names("out"), std::vector<std::string>{"01-Cyan.tif"}) << "nothing kept";
          EXPECT_EQ(Names("in"), std::vector<std::string>{"placed.tif"});
        }
      }
    }
  }
}

TEST_F(OutputSetReadsTest, WhatTheCommandMayReadAndStillReplace) {
  fs::create_directories("in");
  fs::create_directories("out");
  // A file read by the very name an output replaces: the earlier output
  // (the contone file beside a job saved over itself).
  Put("out/job.job.ct", "earlier");
  // A file the command line names: its own guards decide.
  Put("in/named.job", "named");
  QorSys::OutputSet::NameArgument("in/named.job");
  fs::create_symlink(fs::absolute("in/named.job"), "out/OUT.job");
  // A file nobody read: a link to it is saved through, as without a set.
  Put("in/unread.tif", "unread");
  fs::create_symlink(fs::absolute("in/unread.tif"), "out/01-Cyan.tif");
  {
    QorSys::OutputSet set("out");
    ASSERT_EQ(OpenToRead("out/job.job.ct"), 0);
    ASSERT_EQ(OpenToRead("in/named.job"), 0);
    EXPECT_EQ(Save("out/job.job.ct", "new"), 0);
    EXPECT_EQ(Save("out/OUT.job", "saved over the named job"), 0);
    EXPECT_EQ(Save("out/01-Cyan.tif", "cyan"), 0);
    // Reading back what was staged reads no input.
    ASSERT_EQ(OpenToRead("out/job.job.ct"), 0);
    EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
  EXPECT_EQ(Read("out/job.job.ct"), "new");
  EXPECT_EQ(Read("in/named.job"), "saved over the named job");
  EXPECT_EQ(Read("in/unread.tif"), "cyan");
  // Without a set nothing is recorded: a later set does not refuse it.
  ASSERT_EQ(OpenToRead("in/unread.tif"), 0);
  {
    QorSys::OutputSet set("out");
    EXPECT_EQ(Save("out/01-Cyan.tif", "cyan again"), 0);
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
  EXPECT_EQ(Read("in/unread.tif"), "cyan again");
}

// The set's folder is renamed away and made again while the command runs,
// at `when`: before the commit, or as the commit renames its first file.
// The set holds more files than it keeps open (those beyond are named at
// once) and named temporaries of saves made where the file system has no
// unnamed files.
TEST_F(OutputSetReadsTest, AFolderRenamedAwayDuringTheRunKeepsNoTemporaryFile) {
  enum class End { kCommit, kFailedCommit, kDiscard, kSignal };
  struct Case {
    const char* name;
    End end;
    bool duringCommit;
  };
  const Case cases[] = {
      {"moved before the commit", End::kCommit, false},
      {"moved as the commit renames", End::kCommit, true},
      {"moved, then the commit fails", End::kFailedCommit, false},
      {"moved, then discarded", End::kDiscard, false},
      {"moved, then a signal", End::kSignal, false},
  };
  constexpr int kFiles = 80;
  static bool moved = false;
  static int renames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("out");
    fs::remove_all("out.old");
    fs::create_directories("out");
    moved = false;
    renames = 0;
    std::vector<std::string> names;
    {
      QorSys::OutputSet set("out");
      for (int i = 0; i < kFiles; ++i) {
        names.push_back("p" + std::to_string(100 + i) + ".tif");
        std::string error;
        ASSERT_TRUE(QorSys::WriteWholeFile("out/" + names.back(), names.back(), error)) << error;
      }
      {
        const SysioTest::ScopedSwitch named(QorSys::SetUnnamedSaveFiles, false);
        for (const char* name : {"job.job", "job.job.ct"}) {
          names.push_back(name);
          ASSERT_EQ(Save(std::string("out/") + name, name), 0);
        }
      }
      std::sort(names.begin(), names.end());
      const auto move = [] {
        fs::rename("out", "out.old");
        fs::create_directories("out");
        moved = true;
      };
      if (c.duringCommit) {
        QorSys::SetRenameHook([](const std::string&, const std::string&) {
          if (renames++ == 0) {
            fs::rename("out", "out.old");
            fs::create_directories("out");
            moved = true;
          }
        });
      } else {
        move();
        // The set reads back what it holds, wherever its folder went.
        EXPECT_EQ(OpenToRead("out/job.job"), 0);
        EXPECT_EQ(OpenToRead("out/p100.tif"), 0);
      }
      switch (c.end) {
        case End::kCommit:
          EXPECT_TRUE(set.Commit()) << set.Error();
          break;
        case End::kFailedCommit:
          QorSys::SetRenameFault(
              [](const std::string&, const std::string&) { return ++renames == 3 ? EIO : 0; });
          EXPECT_FALSE(set.Commit());
          EXPECT_NE(set.Error().find(std::strerror(EIO)), std::string::npos) << set.Error();
          break;
        case End::kDiscard:
          set.Discard();
          break;
        case End::kSignal:
          QorSys::RemoveScratchFilesOnSignal();
          set.Discard();
          break;
      }
      QorSys::SetRenameHook(nullptr);
      QorSys::SetRenameFault(nullptr);
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(Names("out.old"), std::vector<std::string>{}) << "a temporary file was stranded";
    if (c.end == End::kCommit) {
      EXPECT_EQ(Names("out"), names);
      for (const std::string& name : names) EXPECT_EQ(Read("out/" + name), name) << name;
    } else {
      EXPECT_EQ(Names("out"), std::vector<std::string>{}) << "a failed set keeps nothing";
    }
  }
}

// The output named on the command line is a link to a file the job places
// (out/OUT.job -> in/placed.job): the command reads OUT by its own name
// (whether it may replace it) and later the placed file by the job's path.
// Saving through the symbolic link is refused, naming both files, in any
// order of the reads; a hard link is only a name, replaced while the
// placed file keeps its bytes.
TEST_F(OutputSetReadsTest, AnOutputArgumentLinkedToAPlacedFileIsRefused) {
  enum class Kind { kSymbolic, kRelative, kHard };
  struct Case {
    const char* name;
    Kind kind;
    bool ownNameFirst;  // OUT read by its own name before the placed file
  };
  const Case cases[] = {
      {"symbolic link, OUT read first", Kind::kSymbolic, true},
      {"symbolic link, the placed file read first", Kind::kSymbolic, false},
      {"relative symbolic link, OUT read first", Kind::kRelative, true},
      {"hard link, OUT read first", Kind::kHard, true},
      {"hard link, the placed file read first", Kind::kHard, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a folder of its own, nothing removed: the files the
    // command line names stay named for the life of the process, and a file
    // made after a removal may get a removed file's number.
    const fs::path folder = mDir / ("case" + std::to_string(&c - cases));
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    fs::current_path(folder);
    Put("in/job.job", "the job");
    Put("in/placed.job", "the placed job");
    switch (c.kind) {
      case Kind::kSymbolic:
        fs::create_symlink(fs::absolute("in/placed.job"), "out/OUT.job");
        break;
      case Kind::kRelative:
        fs::create_symlink("../in/placed.job", "out/OUT.job");
        break;
      case Kind::kHard:
        fs::create_hard_link("in/placed.job", "out/OUT.job");
        break;
    }
    // As the host names its command line before the set opens.
    QorSys::OutputSet::NameArgument("in/job.job");
    QorSys::OutputSet::NameArgument("out/OUT.job");
    QorSys::OutputSet set("out");
    ASSERT_EQ(OpenToRead("in/job.job"), 0);
    if (c.ownNameFirst) {
      ASSERT_EQ(OpenToRead("out/OUT.job"), 0);
    }
    ASSERT_EQ(OpenToRead("in/placed.job"), 0);
    if (!c.ownNameFirst) {
      ASSERT_EQ(OpenToRead("out/OUT.job"), 0);
    }
    const int saved = Save("out/OUT.job", "the new job");
    if (c.kind == Kind::kHard) {
      EXPECT_EQ(saved, 0);
      EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
      EXPECT_TRUE(set.Commit()) << set.Error();
      EXPECT_EQ(Read("out/OUT.job"), "the new job");
      EXPECT_EQ(Read("in/placed.job"), "the placed job") << "the placed file was replaced";
      continue;
    }
    EXPECT_NE(saved, 0) << "saved through the link";
    const std::string refusal = QorSys::OutputSet::Refusal();
    EXPECT_NE(refusal.find("out/OUT.job is the file it reads"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("in/placed.job)"), std::string::npos) << refusal;
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(Read("in/placed.job"), "the placed job") << "the placed file was replaced";
    EXPECT_TRUE(fs::is_symlink("out/OUT.job"));
    EXPECT_EQ(Names("out"), std::vector<std::string>{"OUT.job"}) << "nothing kept";
  }
}

// A file a job places is no output by its own name either, named on the
// command line or not, whether it was placed before or after the output
// was staged: the job saved there would place itself. A hard link to it
// elsewhere is a name of its own, which the output replaces.
TEST_F(OutputSetReadsTest, AFileAJobPlacesIsNoOutputByItsOwnName) {
  for (const bool placedFirst : {true, false}) {
    SCOPED_TRACE(placedFirst ? "placed before the save" : "placed after the save");
    const fs::path folder = mDir / (placedFirst ? "first" : "after");
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    fs::current_path(folder);
    Put("in/job.job", "the job");
    Put("in/placed.job", "the placed job");
    fs::create_hard_link("in/placed.job", "out/OUT.job");
    QorSys::OutputSet::NameArgument("in/job.job");
    QorSys::OutputSet::NameArgument("in/placed.job");
    QorSys::OutputSet set("in");
    ASSERT_EQ(OpenToRead("in/job.job"), 0);
    ASSERT_EQ(OpenToRead("in/placed.job"), 0);
    if (placedFirst) QorSys::OutputSet::NotePlaced("in/placed.job");
    const int saved = Save("in/placed.job", "the job placing itself");
    EXPECT_EQ(saved != 0, placedFirst);
    if (!placedFirst) QorSys::OutputSet::NotePlaced("in/placed.job");
    const std::string refusal = QorSys::OutputSet::Refusal();
    EXPECT_NE(refusal.find("in/placed.job is a file the job places; it is left alone"),
              std::string::npos)
        << refusal;
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(Read("in/placed.job"), "the placed job") << "the placed file was replaced";
  }
  // The hard link, and the job itself, are outputs it may replace.
  fs::current_path(mDir / "first");
  QorSys::OutputSet set("out");
  QorSys::OutputSet::NotePlaced("in/placed.job");
  EXPECT_EQ(Save("out/OUT.job", "the new job"), 0);
  EXPECT_EQ(Save("in/job.job", "the job saved over itself"), 0);
  EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
  EXPECT_TRUE(set.Commit()) << set.Error();
  EXPECT_EQ(Read("out/OUT.job"), "the new job");
  EXPECT_EQ(Read("in/job.job"), "the job saved over itself");
  EXPECT_EQ(Read("in/placed.job"), "the placed job");
}

// A file placed by a job the command read (not one it saves) goes only
// with that job: written by its own name while the job stays, the run is
// refused once its outputs are known, and nothing is kept; written with a
// new file for the job that places it (a run over an earlier output and
// its pictures), it is replaced. A run that fails is not refused for it.
TEST_F(OutputSetReadsTest, AFilePlacedByAJobReadGoesOnlyWithThatJob) {
  struct Case {
    const char* what;
    bool jobSaved;
  };
  for (const Case c : {Case{"the job stays", false}, Case{"the job is saved too", true}}) {
    SCOPED_TRACE(c.what);
    const fs::path folder = mDir / (c.jobSaved ? "saved" : "stays");
    fs::create_directories(folder);
    fs::current_path(folder);
    Put("job.job", "the job");
    Put("placed.tif", "the placed picture");
    QorSys::OutputSet::NameArgument("placed.tif");
    QorSys::OutputSet set(".");
    ASSERT_EQ(OpenToRead("job.job"), 0);
    QorSys::OutputSet::NotePlaced("placed.tif", "job.job");
    // The job's turn may come after its pictures'.
    EXPECT_EQ(Save("placed.tif", "a new picture"), 0);
    if (c.jobSaved) {
      EXPECT_EQ(Save("job.job", "the new job"), 0);
    }
    // Until the work is done the job may still be saved: a run that fails
    // is not refused for it.
    EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
    const std::string refusal = QorSys::OutputSet::Refusal(true);
    if (c.jobSaved) {
      EXPECT_EQ(refusal, "");
      EXPECT_TRUE(set.Commit()) << set.Error();
      EXPECT_EQ(Read("placed.tif"), "a new picture");
      EXPECT_EQ(Read("job.job"), "the new job");
      continue;
    }
    EXPECT_NE(refusal.find("placed.tif is a file the job places; it is left alone"),
              std::string::npos)
        << refusal;
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(Read("placed.tif"), "the placed picture") << "the placed file was replaced";
    EXPECT_EQ(Names("."), (std::vector<std::string>{"job.job", "placed.tif"}));
  }
}

// A command line that names OUT by a link to a file the command reads by
// that name only (an earlier output kept elsewhere) saves through it, as
// without a set: reading OUT by its own name protects nothing.
TEST_F(OutputSetReadsTest, AnOutputArgumentLinkedToAFileReadOnlyByItsNameIsSavedThrough) {
  fs::create_directories("in");
  fs::create_directories("out");
  Put("in/earlier.job", "the earlier output");
  fs::create_symlink(fs::absolute("in/earlier.job"), "out/OUT.job");
  QorSys::OutputSet::NameArgument("out/OUT.job");
  QorSys::OutputSet set("out");
  ASSERT_EQ(OpenToRead("out/OUT.job"), 0);
  EXPECT_EQ(Save("out/OUT.job", "the new job"), 0);
  EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
  EXPECT_TRUE(set.Commit()) << set.Error();
  EXPECT_EQ(Read("in/earlier.job"), "the new job");
  EXPECT_TRUE(fs::is_symlink("out/OUT.job"));
}

// Where the file system has no unnamed files a save is written under a
// hidden name, which the set takes over when the save closes: a signal
// that ends the process then still removes it, as the save would have.
TEST_F(OutputSetReadsTest, ASignalRemovesTheHiddenFilesOfSavesTheSetHolds) {
  fs::create_directories("out");
  Put("out/earlier.job", "earlier");
  const SysioTest::ScopedSwitch named(QorSys::SetUnnamedSaveFiles, false);
  QorSys::OutputSet set("out");
  for (const char* name : {"out/earlier.job", "out/new.job", "out/new.job.ct"}) {
    ASSERT_EQ(Save(name, name), 0) << name;
  }
  EXPECT_EQ(set.StagedCount(), 3u);
  std::vector<std::string> hidden;
  for (const std::string& name : Names("out")) {
    if (name.starts_with(".")) hidden.push_back(name);
  }
  ASSERT_EQ(hidden.size(), 3u) << "the saves were not written under hidden names";
  // What the handler of SIGINT or SIGTERM calls before the process ends.
  QorSys::RemoveScratchFilesOnSignal();
  EXPECT_EQ(Names("out"), std::vector<std::string>{"earlier.job"}) << "a hidden file is left";
  EXPECT_EQ(Read("out/earlier.job"), "earlier");
}

}  // namespace
