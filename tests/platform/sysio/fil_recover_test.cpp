// Writers that recover from an error: clear it, cut the file back and write a
// replacement, and the save still completes. Bytes the system failed to write
// are not forgiven by clearing.
#include <sysio/fil.h>

#include "tests/platform/sysio/sysio_test_util.h"
#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::BytesOf;
using SysioTest::ReadAll;
using SysioTest::WriteAll;

class FileRecovery : public SysioTest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    WriteAll(PathOf("job"), BytesOf("OLD"));
  }
};

// A record too long for its 16-bit length: the writer sees the overflow,
// goes back to the placeholder, cuts the file there and writes a small
// replacement; the file saves and reads back with the replacement.
TEST_F(FileRecovery, SixteenBitOverflowIsReplacedAndTheSaveCompletes) {
  for (bool withReturnPoint : {true, false}) {
    SCOPED_TRACE(withReturnPoint ? "return point" : "results only");
    fil file;
    filerrrec record;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
    FileErrorScope scope(&file, withReturnPoint ? &record : nullptr);
    filwri(&file, "HEAD", 4);
    const long token = filwripos16(&file);
    const Bytes big(70000, 0xAB);  // beyond the buffer: partly in the file already
    filwri(&file, big.data(), static_cast<long>(big.size()));
    int overflow = 0;
    try {
      overflow = filwrilen16(&file, token);
    } catch (const FileError& error) {
      overflow = error.code();
    }
    ASSERT_EQ(overflow, kFilErrParam);
    EXPECT_EQ(file.GetErrorCode(), kFilErrParam);

    ASSERT_EQ(filpos(&file, token), 0);
    ASSERT_EQ(SetFileEnd(&file, token), 0);
    EXPECT_EQ(ClearFileError(&file), kFilErrNone);
    EXPECT_EQ(file.GetErrorCode(), kFilErrNone);
    EXPECT_EQ(filgeteof(&file), token);

    const long replacement = filwripos16(&file);
    FilWrite8(&file, 'P');
    FilWrite8(&file, '0');
    ASSERT_EQ(filwrilen16(&file, replacement), 0);
    filwri(&file, "END", 3);
    ASSERT_EQ(file.Close(), 0);

    const Bytes expected = {'H', 'E', 'A', 'D', 0, 2, 'P', '0', 'E', 'N', 'D'};
    EXPECT_EQ(ReadAll(PathOf("job")), expected);
    EXPECT_EQ(Entries(), std::vector<std::string>{"job"});

    fil in;
    ASSERT_EQ(filope(&in, nullptr, RefOf("job")), 0);
    char head[5] = {};
    ASSERT_EQ(filrea(&in, head, 4), 0);
    EXPECT_STREQ(head, "HEAD");
    EXPECT_EQ(FilRead16(&in), 2);
    EXPECT_EQ(FilRead8(&in), 'P');
    EXPECT_EQ(FilRead8(&in), '0');
    WriteAll(PathOf("job"), BytesOf("OLD"));
  }
}

// Without clearing, the error still throws the save away.
TEST_F(FileRecovery, AnErrorNotClearedStillDiscardsTheSave) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
  const long token = filwripos16(&file);
  const Bytes big(70000, 1);
  filwri(&file, big.data(), static_cast<long>(big.size()));
  EXPECT_EQ(filwrilen16(&file, token), kFilErrParam);
  ASSERT_EQ(filpos(&file, token), 0);
  ASSERT_EQ(SetFileEnd(&file, token), 0);
  EXPECT_EQ(file.Close(), kFilErrParam);
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
}

// Bytes the system refused stay a failure until the file is cut before them.
TEST_F(FileRecovery, LostBytesAreForgivenOnlyWhenCutAway) {
  int closeResult = 1;
  int clearedTooEarly = 0;
  {
    TestSupport::FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.IsSet());
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
    const Bytes block(40000, 7);
    for (int i = 0; i < 4; ++i) filwri(&file, block.data(), static_cast<long>(block.size()));
    filflu(&file);
    // Clearing does not forgive the bytes beyond the limit of the system.
    clearedTooEarly = ClearFileError(&file);
    // The first failing flush lost the bytes from 65536 on.
    SetFileEnd(&file, 60000);
    filpos(&file, 60000);
    closeResult = ClearFileError(&file) == kFilErrNone ? file.Close() : -1;
  }

  EXPECT_EQ(clearedTooEarly, kFilErrTooLarge);
  EXPECT_EQ(closeResult, 0);
  EXPECT_EQ(ReadAll(PathOf("job")), Bytes(60000, 7));
}

// A file changed in place: cutting drops what was read ahead beyond the new
// end, extending adds zeros; the position stays where it was.
TEST_F(FileRecovery, SetFileEndCutsAndExtendsInPlace) {
  WriteAll(PathOf("data"), BytesOf("0123456789"));
  fil file;
  ASSERT_EQ(filsavmod(&file, nullptr, RefOf("data")), 0);
  EXPECT_EQ(FilRead8(&file), '0');  // the buffer holds the whole file now
  ASSERT_EQ(filpos(&file, 2), 0);
  ASSERT_EQ(SetFileEnd(&file, 4), 0);
  EXPECT_EQ(filpos(&file), 2);
  EXPECT_EQ(filgeteof(&file), 4);
  EXPECT_EQ(FilRead16(&file), ('2' << 8) | '3');
  EXPECT_EQ(FilRead8(&file), 0);
  EXPECT_EQ(file.GetErrorCode(), kFilErrEOF);
  ClearFileError(&file);
  ASSERT_EQ(SetFileEnd(&file, 6), 0);
  EXPECT_EQ(filpos(&file), 4);
  EXPECT_EQ(FilRead16(&file), 0);
  EXPECT_EQ(file.GetErrorCode(), kFilErrNone);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("data")), (Bytes{'0', '1', '2', '3', 0, 0}));
}

TEST_F(FileRecovery, SetFileEndRefusals) {
  fil reader;
  ASSERT_EQ(filope(&reader, nullptr, RefOf("job")), 0);
  EXPECT_EQ(SetFileEnd(&reader, 1), kFilErrWrongMode);
  fil writer;
  ASSERT_EQ(filsav(&writer, nullptr, RefOf("other"), kFileTypeJob), 0);
  EXPECT_EQ(SetFileEnd(&writer, -1), kFilErrPosition);
  fil closed;
  EXPECT_EQ(SetFileEnd(&closed, 0), kFilErrNotOpen);
  EXPECT_EQ(ClearFileError(&closed), kFilErrNone);
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
}

}  // namespace
