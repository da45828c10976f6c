// File URLs of shared folders: an "smb" URL names the local place where its
// server's share is mounted.
#include <syslib/file_spec.h>
#include <syslib/file_spec_url.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class FileSpecURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side from overwriting each other's
    // table.
    mTable = std::filesystem::temp_directory_path() /
             ("file_spec_url_mounts_" + std::to_string(getpid()));
    // Rows follow the layout of /proc/mounts: source, mount point, type, options. The nested share
    // and the ext4 row with a share-like source are there to mislead a plain prefix search.
    std::ofstream(mTable) << "proc /proc proc rw 0 0\n"
                          << "//server/share /mnt/share cifs rw 0 0\n"
                          << "//server/share/deep /mnt/deep cifs rw 0 0\n"
                          << "nfshost:/export/art /mnt/art nfs4 rw 0 0\n"
                          << "//local/disk /mnt/disk ext4 rw 0 0\n";
    // The earlier table is kept and put back in TearDown, as the setting outlives the fixture.
    mPrevious = QorSys::SetMountTableForTesting(mTable.string());
  }
  void TearDown() override {
    QorSys::SetMountTableForTesting(mPrevious);
    std::filesystem::remove(mTable);
  }
  std::filesystem::path mTable;
  std::string mPrevious;
};

TEST_F(FileSpecURLTest, SmbUrlsNameTheMountedShare) {
  struct Case {
    const char* url;
    const char* local;  // nullptr: not convertible
  };
  const Case cases[] = {
      {"smb://server/share/dat/list.txt", "/mnt/share/dat/list.txt"},
      {"smb://SERVER/Share/dat", "/mnt/share/dat"},
      {"smb://server/share", "/mnt/share"},
      {"smb://server/share/deep/x", "/mnt/deep/x"},
      {"smb://nfshost/export/art/a.tif", "/mnt/art/a.tif"},
      {"smb://server/shared/x", nullptr},
      {"smb://other/share/x", nullptr},
      {"smb://local/disk/x", nullptr},
  };
  // Server and share match regardless of case, and the longest source wins, so "share/deep/x"
  // lands in /mnt/deep. Matching stops at whole path components: "shared" is not "share". A local
  // disk is never a share, whatever its source looks like.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    QorSys::FileSpec location;
    const bool converted = QorSys::FileSpecURL::FromText(c.url).ConvertToFileSpec(location, nullptr);
    EXPECT_EQ(converted, c.local != nullptr);
    // The location is compared only when a conversion is expected; its content after a failure is
    // left unchecked.
    if (c.local) {
      EXPECT_EQ(location.GetPath(), std::filesystem::path(c.local));
    }
  }
}

}  // namespace
