// File references: normal form, comparison, Windows paths, references made
// from others, and the calls that act on files by reference.
#include <sysio/filref.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace QorSys;
using SysioTest::BytesOf;
using SysioTest::WriteAll;

filref Ref(const char* path) {
  filref ref;
  filrefnew(&ref, path);
  return ref;
}

TEST(FileReference, PathsAreNormalisedSoEqualLocationsCompareEqual) {
  EXPECT_EQ(Ref("/a/./b/../c/"), Ref("/a/c"));
  EXPECT_EQ(Ref("/a//c").getFullPathAsUtf8(), "/a/c");
  EXPECT_EQ(Ref("/").getFullPathAsUtf8(), "/");
  EXPECT_NE(Ref("/a/c"), Ref("/a/C"));
  EXPECT_LT(Ref("/a/b"), Ref("/a/c"));
  const std::set<filref> sorted = {Ref("/z"), Ref("/a"), Ref("/m"), Ref("/a/.")};
  EXPECT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted.begin()->getFullPathAsUtf8(), "/a");
  // A relative path is taken from the current folder.
  EXPECT_EQ(Ref("x.job").getFullPathAsUtf8(), (std::filesystem::current_path() / "x.job").string());
}

TEST(FileReference, NameEmptinessAndClear) {
  filref ref = Ref("/jobs/Front page.job");
  EXPECT_EQ(ref.getNameAsUtf8(), "Front page.job");
  EXPECT_FALSE(ref.isEmpty());
  ref.clear();
  EXPECT_TRUE(ref.isEmpty());
  EXPECT_EQ(ref.getNameAsUtf8(), "");
  EXPECT_EQ(ref, filref());
  filref out = Ref("/keep");
  EXPECT_EQ(filrefnew(&out, ""), kFilErrBadName);
  EXPECT_EQ(out, Ref("/keep"));
}

TEST(FileReference, FileSpecRoundTrip) {
  filref ref;
  ASSERT_EQ(ref.convertFromFileSpec(FileSpec(std::filesystem::path("/a/b/../c.tif"))), 0);
  EXPECT_EQ(ref.getFullPathAsUtf8(), "/a/c.tif");
  EXPECT_EQ(ref.convertToFileSpec().GetPath(), std::filesystem::path("/a/c.tif"));
  EXPECT_TRUE(filref().convertToFileSpec().IsEmpty());
  EXPECT_EQ(filrefToGeneric(ref), "/a/c.tif");
}

struct WindowsCase {
  const char* windows;
  const char* local;
};

class WindowsPaths : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsPaths, MapToLocalPaths) {
  filref ref;
  ASSERT_EQ(ref.ConvertFromWindowsSpec(GetParam().windows), 0);
  EXPECT_EQ(ref.getFullPathAsUtf8(), GetParam().local);
  EXPECT_EQ(ref.ResolveNetworkDriveLetter(), ref);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPaths,
    ::testing::Values(WindowsCase{"C:\\Jobs\\a.job", "/C:/Jobs/a.job"},
                      WindowsCase{"d:\\x\\..\\y.icc", "/d:/y.icc"},
                      WindowsCase{"\\\\server\\share\\cal.txt", "/server/share/cal.txt"},
                      WindowsCase{"/already/local.job", "/already/local.job"},
                      WindowsCase{"/home/u/job.tvn.notes", "/home/u/job.tvn.notes"}));

TEST(FileReference, EmptyWindowsPathIsRefused) {
  filref ref = Ref("/keep");
  EXPECT_EQ(ref.ConvertFromWindowsSpec(""), kFilErrBadName);
}

TEST(FileReference, PlatformCharacterSetConversions) {
  const filref utf8 = Ref("/jobs/caf\xc3\xa9.job");
  const filref platform = utf8FilRefToPlatform(utf8);
  EXPECT_EQ(platform.getFullPathAsUtf8(), "/jobs/caf\xe9.job");
  EXPECT_EQ(platformFilRefToUTF8(platform), utf8);
}

class ReferencesOnDisk : public SysioTest::ScratchDir {};

TEST_F(ReferencesOnDisk, NameBesideABaseFileOrInsideABaseFolder) {
  std::filesystem::create_directory(mDir / "pics");
  WriteAll(PathOf("job"), BytesOf("J"));
  filref out;
  for (int flag : {0, 1}) {
    ASSERT_EQ(filrefnew(&out, RefOf("job"), "a.tif", flag), 0);
    EXPECT_EQ(out, RefOf("a.tif"));
    ASSERT_EQ(filrefnew(&out, RefOf("pics"), "a.tif", flag), 0);
    EXPECT_EQ(out, RefOf("pics/a.tif"));
    // A base that does not exist is taken as a file.
    ASSERT_EQ(filrefnew(&out, RefOf("missing/x.job"), "a.tif", flag), 0);
    EXPECT_EQ(out, RefOf("missing/a.tif"));
  }
  out = RefOf("unchanged");
  for (const char* bad : {"", ".", "..", "../etc/passwd", "a/b"}) {
    EXPECT_EQ(filrefnew(&out, RefOf("job"), bad, 1), kFilErrBadName) << bad;
  }
  EXPECT_EQ(filrefnew(&out, RefOf("job"), nullptr, 1), kFilErrBadName);
  EXPECT_EQ(filrefnew(&out, filref(), "a.tif", 1), kFilErrParam);
  EXPECT_EQ(out, RefOf("unchanged"));
}

// With "sl" a link to "d1/d2", the system reads "sl/.." as "d1": a
// reference names that file, never the one the text "sl/.." shortens to,
// where a decoy waits.
TEST_F(ReferencesOnDisk, PathsThroughALinkedFolderNameTheFileTheSystemOpens) {
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(mDir);
  std::filesystem::create_directories("d1/d2/d3");
  std::filesystem::create_directory_symlink("d1/d2", "sl");
  std::filesystem::create_symlink("d1/d2/d3", "d1/d2/inner");
  WriteAll(PathOf("d1/in.job"), BytesOf("the file"));
  WriteAll(PathOf("in.job"), BytesOf("the decoy"));
  const std::string root = std::filesystem::canonical(mDir).string();
  const struct {
    const char* given;
    std::string names;
  } cases[] = {
      {"sl/../in.job", root + "/d1/in.job"},
      {"./sl/./../in.job", root + "/d1/in.job"},
      {"sl/..", root + "/d1"},
      {"sl/../", root + "/d1"},
      {"sl/inner/../../in.job", root + "/d1/in.job"},
      {"sl/d3/../x.ppf", root + "/d1/d2/x.ppf"},
      // Past the part that exists, ".." goes as text, as the system would
      // find nothing there either.
      {"sl/new/../x.ppf", root + "/d1/d2/x.ppf"},
      {"missing/../in.job", root + "/in.job"},
      // The last name stays as given: a link there is the link.
      {"sl", root + "/sl"},
      {"sl/inner", root + "/d1/d2/inner"},
      {"d1/./d2/../in.job", root + "/d1/in.job"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(Ref(c.given).getFullPathAsUtf8(), c.names);
  }
  // Read through the reference: the file, not the decoy.
  fil file;
  ASSERT_EQ(filope(&file, nullptr, Ref("sl/../in.job")), 0);
  char bytes[16] = {};
  filrea(&file, bytes, 8);
  file.Close();
  EXPECT_EQ(std::string(bytes, 8), "the file");
  // A reference made beside another through the link lands beside it.
  filref beside;
  ASSERT_EQ(filrefnew(&beside, Ref("sl/../in.job"), "x.ppf", 0), 0);
  EXPECT_EQ(beside.getFullPathAsUtf8(), root + "/d1/x.ppf");
  std::filesystem::current_path(working);
}

TEST_F(ReferencesOnDisk, ExistDeleteDateRename) {
  WriteAll(PathOf("a"), BytesOf("A"));
  WriteAll(PathOf("b"), BytesOf("B"));
  std::filesystem::create_directory(mDir / "folder");
  struct utimbuf times {
    1000000000, 1234567890
  };
  ASSERT_EQ(::utime(PathOf("a").c_str(), &times), 0);

  EXPECT_TRUE(filexist(RefOf("a")));
  EXPECT_TRUE(filexist(RefOf("folder")));
  EXPECT_FALSE(filexist(RefOf("none")));
  EXPECT_FALSE(filexist(filref()));
  EXPECT_EQ(filmoddat(RefOf("a")), 1234567890u);
  EXPECT_EQ(filmoddat(RefOf("none")), 0u);

  EXPECT_EQ(filrename(RefOf("a"), RefOf("b")), kFilErrDuplicate);
  EXPECT_EQ(SysioTest::ReadAll(PathOf("b")), BytesOf("B"));
  EXPECT_EQ(filrename(RefOf("none"), RefOf("c")), kFilErrNotFound);
  EXPECT_EQ(filrename(RefOf("a"), RefOf("none/c")), kFilErrFolderNotFound);
  EXPECT_EQ(filrename(RefOf("a"), RefOf("c")), 0);
  EXPECT_FALSE(filexist(RefOf("a")));
  EXPECT_EQ(SysioTest::ReadAll(PathOf("c")), BytesOf("A"));

  EXPECT_EQ(fildel(RefOf("c")), 0);
  EXPECT_EQ(fildel(RefOf("c")), kFilErrNotFound);
  EXPECT_EQ(fildel(RefOf("folder")), kFilErrNotAFile);
  EXPECT_TRUE(filexist(RefOf("folder")));
}

// Refuses to change one file name only.
class OneFileLocked : public WriteAccessQuestion {
 public:
  explicit OneFileLocked(std::string name) : mName(std::move(name)) {}
  bool MayWrite(const std::filesystem::path& path) const override {
    return path.filename() != mName;
  }

 private:
  std::string mName;
};

TEST_F(ReferencesOnDisk, ReplacingMovesOneFileOntoAnother) {
  WriteAll(PathOf("new"), BytesOf("N"));
  WriteAll(PathOf("old"), BytesOf("O"));
  ::chmod(PathOf("old").c_str(), 0640);
  std::filesystem::create_directory(mDir / "folder");

  EXPECT_EQ(filreplace(RefOf("none"), RefOf("old")), kFilErrNotFound);
  EXPECT_EQ(filreplace(RefOf("folder"), RefOf("old")), kFilErrNotAFile);
  EXPECT_EQ(filreplace(RefOf("new"), RefOf("folder")), kFilErrNotAFile);
  EXPECT_EQ(filreplace(RefOf("new"), RefOf("none/old")), kFilErrFolderNotFound);
  {
    OneFileLocked locked("old");
    const WriteAccessQuestion* previous = SetWriteAccessQuestion(&locked);
    EXPECT_EQ(filreplace(RefOf("new"), RefOf("old")), kFilErrLocked);
    SetWriteAccessQuestion(previous);
  }
  EXPECT_EQ(SysioTest::ReadAll(PathOf("old")), BytesOf("O"));
  EXPECT_EQ(SysioTest::ReadAll(PathOf("new")), BytesOf("N"));

  // Over an existing file: its content and name go, its permissions stay.
  EXPECT_EQ(filreplace(RefOf("new"), RefOf("old")), 0);
  EXPECT_FALSE(filexist(RefOf("new")));
  EXPECT_EQ(SysioTest::ReadAll(PathOf("old")), BytesOf("N"));
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("old").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Onto a free name it is a plain rename.
  EXPECT_EQ(filreplace(RefOf("old"), RefOf("fresh")), 0);
  EXPECT_EQ(SysioTest::ReadAll(PathOf("fresh")), BytesOf("N"));
  EXPECT_FALSE(filexist(RefOf("old")));
}

TEST_F(ReferencesOnDisk, ReferenceOfAnOpenHandle) {
  WriteAll(PathOf("open"), BytesOf("x"));
  fil file;
  filref out = RefOf("unchanged");
  EXPECT_EQ(filrefnew(&out, &file), kFilErrNotOpen);
  EXPECT_EQ(out, RefOf("unchanged"));
  ASSERT_EQ(filope(&file, nullptr, RefOf("open")), 0);
  ASSERT_EQ(filrefnew(&out, &file), 0);
  EXPECT_EQ(out, RefOf("open"));
}

// The search looks in the folder of the reference first, then level by level
// below it, folders in name order; links to folders are not followed and the
// reference stays as it was on a miss.
TEST_F(ReferencesOnDisk, SearchFindsTheNearestFileOfTheName) {
  namespace fs = std::filesystem;
  fs::create_directories(mDir / "b" / "deep");
  fs::create_directories(mDir / "a");
  fs::create_directories(mDir / "c" / "x.tif");  // a folder of that name is no hit
  WriteAll(PathOf("b/deep/x.tif"), BytesOf("deep"));
  WriteAll(PathOf("b/x.tif"), BytesOf("b"));
  WriteAll(PathOf("a/x.tif"), BytesOf("a"));
  fs::create_directory_symlink(mDir, mDir / "a" / "loop");

  struct Case {
    int depth;
    bool found;
    const char* where;
  };
  for (const Case& c : {Case{0, false, ""}, Case{1, true, "a/x.tif"}, Case{5, true, "a/x.tif"}}) {
    SCOPED_TRACE(c.depth);
    filref ref = RefOf("x.tif");
    EXPECT_EQ(filsea(&ref, c.depth, 1), c.found);
    EXPECT_EQ(ref, c.found ? RefOf(c.where) : RefOf("x.tif"));
  }
  // Within the first folder the file there wins; deeper levels come after.
  filref inB = RefOf("b/x.tif");
  EXPECT_TRUE(filsea(&inB, 0, 0));
  EXPECT_EQ(inB, RefOf("b/x.tif"));
  fs::remove(mDir / "b" / "x.tif");
  fs::remove(mDir / "a" / "x.tif");
  filref deep = RefOf("missing.tif");
  EXPECT_FALSE(filsea(&deep, 10, 0));  // the loop through the link ends
  deep = RefOf("x.tif");
  EXPECT_FALSE(filsea(&deep, 1, 0));
  EXPECT_TRUE(filsea(&deep, 2, 0));
  EXPECT_EQ(deep, RefOf("b/deep/x.tif"));
  filref empty;
  EXPECT_FALSE(filsea(&empty, 3, 0));
  EXPECT_FALSE(filsea(nullptr, 3, 0));
}

}  // namespace
