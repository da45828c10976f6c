#include <syslib/file_spec.h>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <syslib/file_io.h>
#include <syslib/file_spec_url.h>
#include <syslib/file_support.h>

namespace QorSys {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "syslib-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mFolder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    fs::permissions(mFolder, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(mFolder, error);
  }
  fs::path MakeFile(const std::string& name) {
    const fs::path path = mFolder / fs::path(name);
    std::ofstream(path) << "content";
    return path;
  }
  fs::path mFolder;
};

TEST_F(FileTest, ExistenceAndLocking) {
  const FileSpec file(MakeFile("job.qor"));
  const FileSpec missing(mFolder / "missing.qor");
  const FileSpec folder(mFolder);

  EXPECT_TRUE(file.DoesExist());
  EXPECT_FALSE(file.IsLocked());
  EXPECT_FALSE(file.IsFolder());

  EXPECT_FALSE(missing.DoesExist());
  EXPECT_FALSE(missing.IsLocked());  // nothing there to lock

  EXPECT_TRUE(folder.DoesExist());
  EXPECT_TRUE(folder.IsFolder());
  EXPECT_FALSE(folder.IsLocked());

  const FileSpec empty;
  EXPECT_FALSE(empty.DoesExist());
  EXPECT_FALSE(empty.IsLocked());
  EXPECT_FALSE(empty.IsValid());
}

// Dates and size as the file system keeps them: the modification time set
// with utimensat comes back as local broken-down time.
TEST_F(FileTest, DatesAndSize) {
  const fs::path path = MakeFile("dated.qor");  // "content": 7 bytes
  EXPECT_EQ(FileSpecFunctions::GetFileSize(FileSpec(path)), 7u);
  const time_t when = 1236434709;  // 2009-03-07 14:05:09 UTC
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::tm expected{};
  ASSERT_NE(localtime_r(&when, &expected), nullptr);
  const std::optional<std::tm> modified =
      FileSpecFunctions::GetFileLastModificationDate(FileSpec(path));
  ASSERT_TRUE(modified.has_value());
  std::tm local = *modified;
  EXPECT_EQ(std::mktime(&local), when);
  const std::optional<std::tm> created = FileSpecFunctions::GetFileCreationDate(FileSpec(path));
  ASSERT_TRUE(created.has_value());
  local = *created;
  EXPECT_LE(std::mktime(&local), std::time(nullptr));

  const FileSpec missing(mFolder / "missing.qor");
  EXPECT_EQ(FileSpecFunctions::GetFileSize(missing), 0u);
  EXPECT_FALSE(FileSpecFunctions::GetFileLastModificationDate(missing).has_value());
  EXPECT_FALSE(FileSpecFunctions::GetFileCreationDate(missing).has_value());
}

TEST_F(FileTest, ReadOnlyFileIsLocked) {
  const fs::path path = MakeFile("read-only.qor");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Locked for every user, also one whose privileges would let the open succeed.
  EXPECT_TRUE(FileSpec(path).IsLocked());
  EXPECT_TRUE(FileSpec(path).DoesExist());
}

// Answers the write-access question as the system does for an unprivileged
// owner of the file: its owner write bit decides. Installed for its lifetime.
class AsUnprivilegedOwner : public WriteAccessQuestion {
 public:
  AsUnprivilegedOwner() : mPrevious(SetWriteAccessQuestion(this)) {}
  ~AsUnprivilegedOwner() override { SetWriteAccessQuestion(mPrevious); }
  bool MayWrite(const fs::path& path) const override {
    asked.push_back(path);
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0;
  }
  mutable std::vector<fs::path> asked;

 private:
  const WriteAccessQuestion* mPrevious;
};

// Permission bits do not bind a privileged user (and tests may run as one):
// the system's answer comes through the injectable question.
TEST_F(FileTest, FileWithoutWriteAccessForUsIsLocked) {
  const fs::path path = MakeFile("group-writable.qor");
  const fs::path writable = MakeFile("writable.qor");
  // Writable by the group and others but not by the owner (us).
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write);
  AsUnprivilegedOwner question;
  EXPECT_TRUE(FileSpec(path).IsLocked());
  EXPECT_FALSE(FileSpec(writable).IsLocked());
  EXPECT_EQ(question.asked, (std::vector<fs::path>{path, writable}));
  EXPECT_FALSE(MayWriteEntry(path));
}

TEST_F(FileTest, WriteAccessQuestionIsRestored) {
  const fs::path writable = MakeFile("writable.qor");
  EXPECT_TRUE(MayWriteEntry(writable));  // the system's answer for our own file
  {
    AsUnprivilegedOwner question;
    fs::permissions(writable, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(MayWriteEntry(writable));
    fs::permissions(writable, fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_EQ(SetWriteAccessQuestion(nullptr), nullptr);
  EXPECT_TRUE(MayWriteEntry(writable));
  EXPECT_FALSE(MayWriteEntry(mFolder / "missing"));
}

TEST_F(FileTest, NamesAndNeighbours) {
  const FileSpec folder(mFolder);
  const FileSpec file = folder.ToFile(
      "K\xC3\xBC"
      "che.qor");  // UTF-8 name
  EXPECT_EQ(file.GetNameAsUtf8(),
            "K\xC3\xBC"
            "che.qor");
  EXPECT_EQ(file.GetPathAsUtf8(), (mFolder / "K\xC3\xBC"
                                             "che.qor")
                                      .string());
  EXPECT_EQ(file.GetParent(), folder);
  EXPECT_EQ(file.ToSibling("other.qor"), folder.ToFile("other.qor"));
  EXPECT_EQ(FileSpec::FromUtf8(file.GetPathAsUtf8()), file);

  std::ofstream(file.GetPath()) << "x";
  EXPECT_TRUE(file.DoesExist());

  EXPECT_FALSE(FileSpec::FromUtf8("/").GetParent().IsValid());
  EXPECT_FALSE(FileSpec().GetParent().IsValid());

  FileSpec invalid = file;
  invalid.MakeInvalid();
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_TRUE(invalid.IsEmpty());
  EXPECT_LT(FileSpec::FromUtf8("/a"), FileSpec::FromUtf8("/b"));
}

// ---- Application folders ------------------------------------------------------------------

TEST(FileSupport, ApplicationNameAndFolderCanBeSetByTheHost) {
  EXPECT_EQ(FileSupport::GetApplicationName(), "Tivane");
  FileSupport::SetApplicationName("ZODudu");
  EXPECT_EQ(FileSupport::GetApplicationName(), "ZODudu");

  unsetenv("TIVANE_APP_FOLDER");
  const FileSpec running = FileSupport::GetApplicationFolder();
  EXPECT_TRUE(running.IsFolder());  // the folder of this test program

  setenv("TIVANE_APP_FOLDER", "/opt/tivane", 1);
  EXPECT_EQ(FileSupport::GetApplicationFolder(), FileSpec::FromUtf8("/opt/tivane"));
  FileSupport::SetApplicationFolder(FileSpec::FromUtf8("/srv/app"));
  EXPECT_EQ(FileSupport::GetApplicationFolder(), FileSpec::FromUtf8("/srv/app"));
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kBinariesFolder),
            FileSpec::FromUtf8("/srv/app"));
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kResourcesFolder),
            FileSpec::FromUtf8("/srv/app/resources"));
  FileSupport::SetApplicationFolder(FileSpec());
  EXPECT_EQ(FileSupport::GetApplicationFolder(), FileSpec::FromUtf8("/opt/tivane"));
}

// Installed libraries find their resources in share/tivane of their own
// prefix; a library of a build folder has none there.
TEST(FileSupport, ResourceFolderOfAnInstalledLibrary) {
  const struct {
    const char* library;
    const char* folder;
  } cases[] = {
      {"/opt/t/lib/tivane/libsyslib.so.0.1", "/opt/t/share/tivane"},
      {"/usr/lib/x86_64-linux-gnu/tivane/libsyslib.so.0.1", "/usr/share/tivane"},
      {"/usr/local/lib64/tivane/libgenlib.so", "/usr/local/share/tivane"},
      {"/work/build/release/lib/libsyslib.so.0.1", ""},
      {"/work/build/release/bin/syslib_test", ""},
      {"/srv/tivane/libsyslib.so", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSupport::ResourceFolderOfInstalledLibrary(c.library),
              std::filesystem::path(c.folder))
        << c.library;
  }
}

// A resource folder named by TIVANE_RESOURCES is used as it is; when it is
// missing, that is said once, with the path looked in.
TEST(FileSupport, AMissingResourceFolderIsReportedOnceWithItsPath) {
  FileSupport::SetApplicationFolder(FileSpec());
  const std::string missing = ::testing::TempDir() + "/no-such-resources";
  setenv("TIVANE_RESOURCES", missing.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kResourcesFolder),
            FileSpec::FromUtf8(missing));
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kResourcesFolder),
            FileSpec::FromUtf8(missing));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(missing), std::string::npos) << said;
  EXPECT_EQ(said.find(missing), said.rfind(missing)) << said;

  // A folder that is there is not reported; the host's own folder comes first.
  const std::string present = ::testing::TempDir();
  setenv("TIVANE_RESOURCES", present.c_str(), 1);
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kResourcesFolder),
            FileSpec::FromUtf8(present));
  FileSupport::SetApplicationFolder(FileSpec::FromUtf8("/srv/app"));
  EXPECT_EQ(FileSupport::GetAppPackageFolder(FileSupport::kResourcesFolder),
            FileSpec::FromUtf8("/srv/app/resources"));
  FileSupport::SetApplicationFolder(FileSpec());
  unsetenv("TIVANE_RESOURCES");
}

TEST(FileSupport, PredefinedFolders) {
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(FileSupport::GetPredefinedFolder(FileSupport::kPreferencesFolder),
            FileSpec::FromUtf8("/home/u/.cfg"));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(FileSupport::GetPredefinedFolder(FileSupport::kPreferencesFolder),
            FileSpec::FromUtf8("/home/u/.config"));
  EXPECT_TRUE(FileSupport::GetPredefinedFolder(FileSupport::kTemporaryFolder).IsFolder());
  EXPECT_FALSE(FileSupport::GetPredefinedFolder(0x78787878).IsValid());
  EXPECT_FALSE(FileSupport::GetAppPackageFolder(0).IsValid());
}

TEST(CacheUnreachableServers, ScopesNest) {
  EXPECT_EQ(CacheUnreachableServers::GetDepth(), 0);
  {
    CacheUnreachableServers outer;
    CacheUnreachableServers inner;
    EXPECT_EQ(CacheUnreachableServers::GetDepth(), 2);
  }
  EXPECT_EQ(CacheUnreachableServers::GetDepth(), 0);
}

// ---- FileIO and file creation ------------------------------------------------

// Bytes written far beyond 4 GiB come back from the same 64-bit offset,
// counted from the start and from the end; a read past the end is short.
TEST_F(FileTest, FileIOReadsAndWritesAt64BitOffsets) {
  const FileSpec file(mFolder / "big");
  FileIO io(file);
  ASSERT_TRUE(io.Open(FileIO::kReadWriteAccess, 33, 0, FileIO::kDefaultThreadMode));
  const int64_t far = (int64_t{5} << 30) + 7;
  ASSERT_TRUE(io.SetPosition(far));
  const char text[] = "tile";
  ASSERT_TRUE(io.WriteExactly(text, 4));
  EXPECT_EQ(io.GetPosition(), far + 4);
  EXPECT_EQ(io.GetLength(), far + 4);
  char back[8] = {};
  ASSERT_TRUE(io.SetPosition(-4, FileIO::kFromEnd));
  EXPECT_EQ(io.GetPosition(), far);
  EXPECT_EQ(io.Read(back, sizeof back), 4);
  EXPECT_EQ(std::string(back, 4), "tile");
  EXPECT_TRUE(io.IsAtEndOfFile());
  ASSERT_TRUE(io.SetPosition(100));
  EXPECT_TRUE(io.ReadExactly(back, 4));  // the hole reads as zeros
  EXPECT_EQ(back[0], 0);
  EXPECT_FALSE(io.SetPosition(-1));
  EXPECT_FALSE(io.SetPosition(-far - 5, FileIO::kFromEnd));
  EXPECT_TRUE(io.Close());
  EXPECT_FALSE(io.Close());
}

TEST_F(FileTest, FileIOModesAndFailures) {
  const fs::path path = MakeFile("data");
  FileIO reader{FileSpec(path)};
  ASSERT_TRUE(reader.Open(FileIO::kReadAccess));
  EXPECT_FALSE(reader.Open(FileIO::kReadAccess));  // open already
  EXPECT_EQ(reader.Write("x", 1), -1);
  char buffer[16] = {};
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "content");
  FileIO writer{FileSpec(path)};
  ASSERT_TRUE(writer.Open(FileIO::kWriteAccess));  // truncates
  EXPECT_EQ(writer.GetLength(), 0);
  FileIO missing{FileSpec(mFolder / "no" / "file")};
  EXPECT_FALSE(missing.Open(FileIO::kReadAccess));
  EXPECT_NE(missing.GetLastError(), 0);
  EXPECT_EQ(missing.Read(buffer, 1), -1);
  EXPECT_FALSE(missing.SetPosition(0));
}

// Text lines read after the file was closed and opened again start at its
// first line: nothing read ahead before the close is handed out again.
TEST_F(FileTest, FileIOReadsTextFromTheStartAfterItIsOpenedAgain) {
  const fs::path path = mFolder / "lines.txt";
  std::ofstream(path, std::ios::binary) << "first\nsecond\n";
  FileIO reader{FileSpec(path)};
  std::string line;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(reader.Open(FileIO::kReadAccess));
    ASSERT_EQ(reader.Read8BitTextLine(line, 100), FileIO::kLine);
    EXPECT_EQ(line, "first");
    if (round == 0) {
      // Read to the end: the text is over until the file is opened again.
      ASSERT_EQ(reader.Read8BitTextLine(line, 100), FileIO::kLine);
      EXPECT_EQ(reader.Read8BitTextLine(line, 100), FileIO::kNoLine);
      EXPECT_TRUE(reader.IsAtEndOfText());
    }
    EXPECT_TRUE(reader.Close());
  }
}

// A FileIO adopting an open descriptor writes into that file through a
// duplicate of its own: the caller's descriptor stays open and sees every
// byte after the FileIO closed (as an unnamed file's owner needs, to put it
// in place afterwards); the access mode of the descriptor holds, and a
// descriptor that is not open is refused.
TEST_F(FileTest, FileIOWritesThroughAnAdoptedDescriptor) {
  // An unnamed file where the file system has them, else a named one.
  int fd = ::open(mFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open((mFolder / "adopted").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const FileSpec named(mFolder / "image.tif");
  {
    FileIO io(named);
    ASSERT_TRUE(io.OpenDescriptor(fd));
    EXPECT_FALSE(io.OpenDescriptor(fd));  // open already
    EXPECT_EQ(io.GetLastError(), EBUSY);
    EXPECT_EQ(io.GetFileSpec().GetPath(), named.GetPath());
    ASSERT_TRUE(io.WriteExactly("header", 6));
    ASSERT_TRUE(io.SetPosition(2));
    ASSERT_TRUE(io.WriteExactly("AD", 2));
    EXPECT_EQ(io.GetLength(), 6);
    EXPECT_TRUE(io.Close());
  }
  // The caller's descriptor is open and holds the bytes, whatever its own
  // position: the FileIO wrote at explicit positions.
  char back[8] = {};
  ASSERT_EQ(::pread(fd, back, sizeof back, 0), 6);
  EXPECT_EQ(std::string(back, 6), "heADer");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  // A second FileIO on the same descriptor begins at 0 again.
  FileIO again(named);
  ASSERT_TRUE(again.OpenDescriptor(fd));
  ASSERT_TRUE(again.ReadExactly(back, 6));
  EXPECT_EQ(std::string(back, 6), "heADer");
  EXPECT_TRUE(again.Close());
  ::close(fd);

  // A descriptor open for reading only refuses writes; -1 and a closed
  // descriptor are no files.
  const fs::path path = MakeFile("data");
  const int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  FileIO reader{FileSpec(path)};
  ASSERT_TRUE(reader.OpenDescriptor(reading));
  ::close(reading);  // the duplicate stays open
  EXPECT_EQ(reader.Write("x", 1), -1);
  EXPECT_EQ(reader.GetLastError(), EBADF);
  EXPECT_EQ(reader.Read(back, 7), 7);
  EXPECT_EQ(std::string(back, 7), "content");
  for (const int bad : {-1, reading}) {
    FileIO none{FileSpec(path)};
    EXPECT_FALSE(none.OpenDescriptor(bad));
    EXPECT_EQ(none.GetLastError(), EBADF);
    EXPECT_FALSE(none.IsOpen());
  }
}

TEST_F(FileTest, CreateFileIsExclusiveAndDeleteFileRemoves) {
  const FileSpec file(mFolder / "made");
  ASSERT_TRUE(FileSpecFunctions::CreateFile(file, 0));
  EXPECT_TRUE(file.DoesExist());
  EXPECT_EQ(fs::file_size(file.GetPath()), 0U);
  EXPECT_FALSE(FileSpecFunctions::CreateFile(file, 0));
  EXPECT_EQ(FileSpecFunctions::GetLastError(), EEXIST);
  EXPECT_FALSE(FileSpecFunctions::CreateFile(FileSpec(mFolder / "no" / "made"), 0));
  ASSERT_TRUE(FileSpecFunctions::DeleteFile(file, false));
  EXPECT_FALSE(file.DoesExist());
  EXPECT_FALSE(FileSpecFunctions::DeleteFile(file, false));
  const fs::path folder = mFolder / "folder";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "f") << "x";
  EXPECT_FALSE(FileSpecFunctions::DeleteFile(FileSpec(folder), false));
  EXPECT_TRUE(FileSpecFunctions::DeleteFile(FileSpec(folder), true));
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace QorSys
