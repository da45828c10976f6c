// Scratch files: unnamed, read back through their handle, gone with the
// handle and with a killed process.
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::ScratchTmpDir;

// Both ways of making a scratch file: an unnamed file, and the named file
// removed at once of a file system without unnamed files.
struct ScratchWay : SysioTest::ScopedSwitch {
  explicit ScratchWay(bool unnamed) : ScopedSwitch(SetUnnamedScratchFiles, unnamed) {}
};

class ScratchFiles : public SysioTest::ScratchDir, public ::testing::WithParamInterface<bool> {
 protected:
  const ScratchWay mWay{GetParam()};
};

// Bytes of more than one buffer, so that part of them goes to the file.
Bytes Pattern(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST_P(ScratchFiles, ReadBackWhatWasWrittenAndLeaveNothing) {
  const ScratchTmpDir tmpDir(mDir.string());
  const Bytes data = Pattern(3 * fil::kBufferSize + 123);
  {
    fil file;
    filerrrec record;
    ASSERT_EQ(filscratch(&file, &record, kFileTypeContone), 0);
    EXPECT_EQ(file.GetMode(), FileMode::kWrite);
    EXPECT_EQ(file.GetFileType(), kFileTypeContone);
    EXPECT_TRUE(file.GetPathAsUtf8().empty());
    // No name to give: the empty reference.
    filref where;
    QorSys::filrefnew(&where, "/somewhere/else");
    EXPECT_EQ(filrefnew(&where, &file), 0);
    EXPECT_TRUE(where.isEmpty());
    ASSERT_EQ(filwri(&file, data.data(), static_cast<long>(data.size())), 0);
    FilWrite32(&file, 0x01020304);
    EXPECT_TRUE(Entries().empty()) << "while writing";
    // Read back through the same handle, from the start and from the middle.
    ASSERT_EQ(filpos(&file, 0), 0);
    Bytes back(data.size());
    ASSERT_EQ(filrea(&file, back.data(), static_cast<long>(back.size())), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(FilRead32(&file), 0x01020304);
    EXPECT_TRUE(fileofsub(&file));
    EXPECT_EQ(filgeteof(&file), static_cast<long>(data.size()) + 4);
    ASSERT_EQ(filpos(&file, fil::kBufferSize + 5), 0);
    EXPECT_EQ(FilRead8(&file), data[fil::kBufferSize + 5]);
    // Writing again after reading changes the bytes in place.
    ASSERT_EQ(filpos(&file, 10), 0);
    FilWrite8(&file, 0xEE);
    ASSERT_EQ(filpos(&file, 9), 0);
    EXPECT_EQ(FilRead16(&file), (data[9] << 8) | 0xEE);
    EXPECT_TRUE(Entries().empty()) << "while reading";
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_TRUE(Entries().empty()) << "after closing";
}

// Scratch files are independent of each other; discarding one, destroying
// one, or opening another file on the handle leaves nothing either.
TEST_P(ScratchFiles, EveryWayOfLettingGoLeavesNothing) {
  const ScratchTmpDir tmpDir(mDir.string());
  fil first;
  fil second;
  ASSERT_EQ(filscratch(&first, nullptr, kFileTypeTemporary), 0);
  ASSERT_EQ(filscratch(&second, nullptr, kFileTypeTemporary), 0);
  FilWrite8(&first, 1);
  FilWrite8(&second, 2);
  ASSERT_EQ(filpos(&first, 0), 0);
  ASSERT_EQ(filpos(&second, 0), 0);
  EXPECT_EQ(FilRead8(&first), 1);
  EXPECT_EQ(FilRead8(&second), 2);
  first.Discard();
  {
    fil moved(std::move(second));
    ASSERT_EQ(filpos(&moved, 0), 0);
    EXPECT_EQ(FilRead8(&moved), 2);
    // Reopening the handle lets the scratch file go.
    ASSERT_EQ(filscratch(&moved, nullptr, kFileTypeTemporary), 0);
    EXPECT_EQ(filgeteof(&moved), 0);
  }
  EXPECT_TRUE(Entries().empty());
}

// A process killed while its scratch file is open leaves nothing behind.
TEST_P(ScratchFiles, AKilledProcessLeavesNothing) {
  const ScratchTmpDir tmpDir(mDir.string());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    fil file;
    if (filscratch(&file, nullptr, kFileTypeTemporary) != 0) std::_Exit(1);
    const Bytes data = Pattern(200000);
    filwri(&file, data.data(), static_cast<long>(data.size()));
    if (filflu(&file) != 0) std::_Exit(1);
    const char byte = 'R';
    if (::write(ready[1], &byte, 1) != 1) std::_Exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool childReady = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  // The child holds 200000 written bytes, and the folder shows none of them.
  const std::vector<std::string> whileOpen = Entries();
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(childReady) << "the child could not make its scratch file";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(whileOpen.empty());
  EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ScratchFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Unnamed" : "NamedRemovedAtOnce");
                         });

class ScratchFileErrors : public SysioTest::ScratchDir {};

// A temporary folder that does not exist: the code, in the record too, and
// a closed handle.
TEST_F(ScratchFileErrors, AMissingTemporaryFolderIsRefused) {
  const ScratchTmpDir tmpDir((mDir / "missing").string());
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const ScratchWay way(unnamed);
    fil file;
    filerrrec record;
    const int code = filscratch(&file, &record, kFileTypeTemporary);
    EXPECT_EQ(code, kFilErrFolderNotFound);
    EXPECT_EQ(record.code, code);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(filscratch(nullptr, nullptr, kFileTypeTemporary), kFilErrParam);
}

// A failure on a scratch file says so instead of naming an empty path.
TEST_F(ScratchFileErrors, AFailureNamesTheScratchFile) {
  const ScratchTmpDir tmpDir(mDir.string());
  fil file;
  ASSERT_EQ(filscratch(&file, nullptr, kFileTypeTemporary), 0);
  FilWrite8(&file, 7);
  ASSERT_EQ(filpos(&file, 0), 0);
  EXPECT_EQ(FilRead16(&file), 0);  // one byte only
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  EXPECT_EQ(GetFileErrorMessage(&file),
            "Cannot use a scratch file: " + GetFileErrorMessage(kFilErrEOF) + " (-39)");
}

}  // namespace
