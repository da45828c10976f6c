// The host's output files: written whole or not at all, with the system's
// reason when not.
#include "tools/host_files.h"

#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string WrittenText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_host_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }

  // The names in the folder.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(mFolder),
                                                  std::filesystem::directory_iterator()));
  }

  std::filesystem::path mFolder;
};

TEST_F(HostFilesTest, WritesTheBytesAndReplacesAnEarlierFile) {
  const auto path = mFolder / "out.xmp";
  std::ofstream(path) << "earlier";
  std::ostringstream errors;
  const std::string bytes(100000, 'x');
  ASSERT_TRUE(TivaneHost::WriteHostFile(path, bytes, errors));
  EXPECT_EQ(WrittenText(path), bytes);
  EXPECT_TRUE(errors.str().empty());
  EXPECT_EQ(Entries(), 1U);
}

// A write that fails part way (the file size limit stands in for a full
// disk) or cannot start (no such folder) names the file and the system's
// reason, leaves no partial file and an earlier file as it was.
TEST_F(HostFilesTest, AFailedWriteLeavesNothingPartialAndSaysWhy) {
  const auto path = mFolder / "out.xmp";
  std::ofstream(path) << "earlier";
  {
    TestSupport::FileSizeLimit limit(8192);
    ASSERT_TRUE(limit.IsSet());
    std::ostringstream errors;
    EXPECT_FALSE(TivaneHost::WriteHostFile(path, std::string(100000, 'x'), errors));
    EXPECT_EQ(errors.str(), "tivane_host: cannot write " + path.string() + ": File too large\n");
  }
  EXPECT_EQ(WrittenText(path), "earlier");
  EXPECT_EQ(Entries(), 1U);

  std::ostringstream errors;
  const auto missing = mFolder / "no-such-folder" / "out.xmp";
  EXPECT_FALSE(TivaneHost::WriteHostFile(missing, "packet", errors));
  EXPECT_EQ(errors.str(),
            "tivane_host: cannot write " + missing.string() + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

}  // namespace
