// The open output set's guard and bookkeeping where links meet its folders:
// an output that is a file the command reads (through a link left in the
// output folder, a hard link, a linked folder) is refused and nothing of it
// is written; two output names linked to one file are refused; a folder
// link re-pointed during a run still names what was staged through it; a
// folder the run made goes again when the run keeps nothing in it.
#include <sysio/output_set.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SysioTest::ScratchDir;

class OutputSetGuardTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    mWorking = fs::current_path();
    fs::current_path(mDir);
  }
  void TearDown() override {
    fs::current_path(mWorking);
    QorSys::SetRenameFault(nullptr);
    ScratchDir::TearDown();
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A safe save of the file layer by `path`: 0 or the code.
  static int Save(const std::string& path, const std::string& bytes) {
    QorSys::filref ref;
    QorSys::fil file;
    if (const int made = QorSys::filrefnew(&ref, path.c_str()); made != 0) return made;
    if (const int opened = QorSys::filsav(&file, nullptr, ref, 0); opened != 0) return opened;
    QorSys::filwri(&file, bytes.data(), static_cast<long>(bytes.size()));
    return file.Close();
  }
  // A whole file written by `path`: true when the set took it.
  static bool Write(const std::string& path, const std::string& bytes, std::string* error = nullptr) {
    std::string reason;
    const bool written = QorSys::WriteWholeFile(path, bytes, reason);
    if (error != nullptr) *error = reason;
    return written;
  }
  // The entries of `folder`, links included, by name.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path mWorking;
};

TEST_F(OutputSetGuardTest, AnOutputThatIsAnInputIsRefusedByEveryLinkAndWay) {
  struct Case {
    const char* name;
    // Makes out/01-Cyan.tif reach in/job.job.
    void (*link)();
  };
  const Case cases[] = {
      {"symbolic link", [] { fs::create_symlink(fs::absolute("in/job.job"), "out/01-Cyan.tif"); }},
      {"relative symbolic link", [] { fs::create_symlink("../in/job.job", "out/01-Cyan.tif"); }},
      {"hard link", [] { fs::create_hard_link("in/job.job", "out/01-Cyan.tif"); }},
      {"link to a link", [] {
         fs::create_symlink(fs::absolute("in/job.job"), "in/alias.job");
         fs::create_symlink(fs::absolute("in/alias.job"), "out/01-Cyan.tif");
       }},
  };
  for (const Case& c : cases) {
    for (const bool save : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (save ? ", saved" : ", written"));
      fs::remove_all("in");
      fs::remove_all("out");
      fs::create_directories("in");
      fs::create_directories("out");
      Put("in/job.job", "the job");
      c.link();
      QorSys::OutputSet set("out");
      QorSys::OutputSet::ProtectInput("in/job.job");
      EXPECT_TRUE(Write("out/00-Black.tif", "black"));
      std::string error;
      if (save) {
        EXPECT_EQ(Save("out/01-Cyan.tif", "cyan"), QorSys::kFilErrLocked);
      } else {
        EXPECT_FALSE(Write("out/01-Cyan.tif", "cyan", &error));
        EXPECT_NE(error.find("in/job.job"), std::string::npos) << error;
      }
      const std::string refusal = QorSys::OutputSet::Refusal();
      EXPECT_NE(refusal.find("01-Cyan.tif"), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("in/job.job"), std::string::npos) << refusal;
      set.Discard();
      EXPECT_EQ(Read("in/job.job"), "the job");
      EXPECT_EQ(Names("out"), std::vector<std::string>{"01-Cyan.tif"}) << "nothing written";
      EXPECT_EQ(QorSys::OutputSet::Refusal(), "") << "a closed set forgets its refusal";
    }
  }
  // The guard is the set's: without a set, or for a file nobody reads, the
  // link is saved through as before.
  fs::remove("out/01-Cyan.tif");
  Put("in/other.tif", "other");
  fs::create_symlink(fs::absolute("in/other.tif"), "out/01-Cyan.tif");
  {
    QorSys::OutputSet set("out");
    QorSys::OutputSet::ProtectInput("in/job.job");
    QorSys::OutputSet::ProtectInput("in/missing.job");
    QorSys::OutputSet::ProtectInput("in");
    EXPECT_EQ(Save("out/01-Cyan.tif", "cyan"), 0);
    EXPECT_TRUE(QorSys::OutputSet::Written("out/01-Cyan.tif"));
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
  EXPECT_EQ(Read("in/other.tif"), "cyan") << "the file the link points to is replaced";
  EXPECT_TRUE(fs::is_symlink("out/01-Cyan.tif"));
}

TEST_F(OutputSetGuardTest, TwoOutputNamesLinkedToOneFileAreRefused) {
  fs::create_directories("out");
  Put("elsewhere.bin", "earlier");
  fs::create_symlink(fs::absolute("elsewhere.bin"), "out/preview.png");
  fs::create_symlink(fs::absolute("elsewhere.bin"), "out/01-Cyan.tif");
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "both open at once" : "one after the other");
    QorSys::OutputSet set("out");
    if (!interleaved) {
      ASSERT_EQ(Save("out/preview.png", "png"), 0);
      EXPECT_EQ(Save("out/01-Cyan.tif", "tiff"), QorSys::kFilErrLocked);
    } else {
      QorSys::filref first;
      QorSys::filref second;
      QorSys::fil png;
      QorSys::fil tiff;
      ASSERT_EQ(QorSys::filrefnew(&first, "out/preview.png"), 0);
      ASSERT_EQ(QorSys::filrefnew(&second, "out/01-Cyan.tif"), 0);
      ASSERT_EQ(QorSys::filsav(&png, nullptr, first, 0), 0);
      ASSERT_EQ(QorSys::filsav(&tiff, nullptr, second, 0), 0);
      QorSys::filwri(&png, "png", 3);
      QorSys::filwri(&tiff, "tiff", 4);
      EXPECT_EQ(png.Close(), 0);
      EXPECT_EQ(tiff.Close(), QorSys::kFilErrLocked);
    }
    const std::string refusal = QorSys::OutputSet::Refusal();
    EXPECT_NE(refusal.find("two outputs name one file"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("preview.png"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("01-Cyan.tif"), std::string::npos) << refusal;
    set.Discard();
    EXPECT_EQ(Read("elsewhere.bin"), "earlier");
  }
  // Written again by one name, the same file is no second output.
  {
    QorSys::OutputSet set("out");
    ASSERT_EQ(Save("out/preview.png", "first"), 0);
    ASSERT_TRUE(Write("out/../out/preview.png", "second"));
    EXPECT_EQ(QorSys::OutputSet::Refusal(), "");
    EXPECT_EQ(set.StagedCount(), 1u);
    EXPECT_TRUE(set.Commit()) << set.Error();
  }
}

TEST_F(OutputSetGuardTest, AFolderLinkRepointedDuringARunNamesWhatWasStaged) {
  fs::create_directories("A");
  fs::create_directories("B");
  fs::create_directory_symlink(fs::absolute("A"), "OUT");
  QorSys::OutputSet set("OUT");
  ASSERT_EQ(Save("OUT/01-dif.tif", "one"), 0);
  ASSERT_TRUE(Write("OUT/02-dif.tif", "two"));
  // Re-pointed late in the run.
  fs::remove("OUT");
  fs::create_directory_symlink(fs::absolute("B"), "OUT");
  ASSERT_EQ(Save("OUT/03-dif.tif", "three"), 0);
  for (const char* name : {"OUT/01-dif.tif", "OUT/02-dif.tif", "OUT/03-dif.tif"}) {
    EXPECT_TRUE(QorSys::OutputSet::Written(name)) << name;
    EXPECT_TRUE(QorSys::OutputSet::Holds(name)) << name;
  }
  EXPECT_EQ(Read(QorSys::OutputSet::StagedReadPath("OUT/01-dif.tif")), "one");
  EXPECT_FALSE(QorSys::OutputSet::Written("OUT/04-dif.tif"));
  EXPECT_FALSE(QorSys::OutputSet::Holds("B/01-dif.tif")) << "nothing was staged there";
  EXPECT_EQ(set.StagedCount(), 3u);
  ASSERT_TRUE(set.Commit()) << set.Error();
  // Each file where it was staged, whole.
  EXPECT_EQ(Read("A/01-dif.tif"), "one");
  EXPECT_EQ(Read("A/02-dif.tif"), "two");
  EXPECT_EQ(Read("B/03-dif.tif"), "three");
}

TEST_F(OutputSetGuardTest, AFolderThroughALinkAndDotDotIsTheSystemsFolder) {
  // "sl/../out" is d1/out to the system; "out" beside the link is a decoy
  // its text shortens to.
  fs::create_directories("d1/d2");
  fs::create_directories("d1/out");
  fs::create_directories("out");
  fs::create_directory_symlink(fs::absolute("d1/d2"), "sl");
  QorSys::OutputSet set("sl/../out");
  ASSERT_EQ(Save("sl/../out/a.tif", "saved"), 0);
  ASSERT_TRUE(Write("sl/../out/b.tif", "written"));
  for (const char* name : {"sl/../out/a.tif", "d1/out/a.tif", "sl/../out/b.tif"}) {
    EXPECT_TRUE(QorSys::OutputSet::Written(name)) << name;
  }
  for (const char* name : {"out/a.tif", "out/b.tif"}) {
    EXPECT_FALSE(QorSys::OutputSet::Written(name)) << name;
    EXPECT_FALSE(QorSys::OutputSet::Holds(name)) << name;
  }
  ASSERT_TRUE(set.Commit()) << set.Error();
  EXPECT_EQ(Read("d1/out/a.tif"), "saved");
  EXPECT_EQ(Read("d1/out/b.tif"), "written");
  EXPECT_TRUE(Names("out").empty()) << "the decoy folder stays empty";
}

TEST_F(OutputSetGuardTest, AFolderTheRunMadeGoesWhenItKeepsNothing) {
  enum class End { kDiscard, kFailedCommit, kCommit, kNothingWritten };
  struct Case {
    const char* name;
    const char* folder;  // the set's folder, made by the run below "made"
    End end;
    bool kept;  // whether "made" is there after the run
  };
  const Case cases[] = {
      {"discarded", "made", End::kDiscard, false},
      {"discarded, two levels made", "made/sub", End::kDiscard, false},
      {"a commit that fails", "made/sub", End::kFailedCommit, false},
      {"committed", "made", End::kCommit, true},
      {"committed without files", "made", End::kNothingWritten, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("made");
    fs::create_directories("there");
    {
      QorSys::OutputSet set(c.folder);
      QorSys::OutputSet inner("there");
      fs::create_directories(c.folder);
      if (c.end != End::kNothingWritten) {
        ASSERT_TRUE(Write(std::string(c.folder) + "/a.tif", "a"));
        ASSERT_TRUE(Write("there/b.tif", "b"));
      }
      QorSys::SetRenameFault(
          c.end == End::kFailedCommit
              ? QorSys::RenameFault([](const std::string&, const std::string&) { return EIO; })
              : nullptr);
      EXPECT_TRUE(inner.Commit());
      if (c.end == End::kDiscard) {
        set.Discard();
      } else {
        EXPECT_EQ(set.Commit(), c.end != End::kFailedCommit) << set.Error();
      }
      QorSys::SetRenameFault(nullptr);
    }
    EXPECT_EQ(fs::exists("made"), c.kept);
    EXPECT_TRUE(fs::is_directory("there")) << "a folder that was there stays";
    fs::remove_all("there");
  }
  // A folder the run made and someone else filled meanwhile stays.
  fs::remove_all("made");
  {
    QorSys::OutputSet set("made");
    fs::create_directories("made");
    Put("made/theirs.txt", "theirs");
  }
  EXPECT_EQ(Read("made/theirs.txt"), "theirs");
}

}  // namespace
