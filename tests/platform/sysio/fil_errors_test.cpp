// Error return points and failures: what a failed call reports, where control
// goes, and that the previous return point comes back.
#include <sysio/fil.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::WriteAll;

// Opens a two-byte file with no error record, so each test starts without a return point and can
// force an end-of-file error by reading four bytes.
class FileErrors : public SysioTest::ScratchDir {
 protected:
  void SetUp() override {
    // Has to come first, as the base class sets up the scratch folder that PathOf points into.
    ScratchDir::SetUp();
    WriteAll(PathOf("short"), Bytes{0x00, 0x01});  // two bytes only
    ASSERT_EQ(filope(&mFile, nullptr, RefOf("short")), 0);
  }

  fil mFile;
};

TEST_F(FileErrors, ShortReadReachesTheReturnPointWithItsCode) {
  filerrrec record;
  int result = 0;
  {
    // The inner block ends the scope before the checks below, so the last of them sees what its
    // destructor restored.
    FileErrorScope scope(&mFile, &record);
    try {
      FilRead32(&mFile);
      ADD_FAILURE() << "read past the end returned";
    } catch (const FileError& e) {
      result = e.code();
      // The offset is where the data ran out, not 0 where the read began.
      EXPECT_EQ(e.offset(), 2);
      EXPECT_EQ(e.path(), PathOf("short"));
      EXPECT_NE(std::string(e.what()).find("Unexpected end of file"), std::string::npos);
    }
  }
  EXPECT_EQ(result, kFilErrEOF);
  EXPECT_EQ(record.code, kFilErrEOF);
  EXPECT_EQ(record.offset, 2);
  // filerr with null only asks for the current point, so this check does not itself clear it.
  EXPECT_EQ(filerr(&mFile, nullptr), nullptr) << "the scope did not restore 'none'";
}

TEST_F(FileErrors, NestedScopesRestoreThePreviousPoint) {
  filerrrec outer;
  filerrrec inner;
  FileErrorScope outerScope(&mFile, &outer);
  {
    FileErrorScope innerScope(&mFile, &inner);
    // Scopes form a stack through the handle: each remembers the point it replaced and puts it
    // back when it ends.
    EXPECT_EQ(innerScope.previous(), &outer);
    EXPECT_THROW(FilRead32(&mFile), FileError);
    EXPECT_EQ(inner.code, kFilErrEOF);
  }
  EXPECT_EQ(filerr(&mFile, nullptr), &outer);
  EXPECT_EQ(outer.code, 0) << "the outer point saw the inner failure";
  // The outer point takes the next failure...
  EXPECT_THROW(FilRead8(&mFile), FileError);
  EXPECT_EQ(outer.code, kFilErrEOF);
  // ...and a result handed on to it after the inner work.
  try {
    // With a point installed this throws, and the given code arrives unchanged in both the
    // exception and the record, replacing the code of the read before.
    RaiseFileError(&mFile, -2);
    ADD_FAILURE() << "RaiseFileError returned with a point installed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), -2);
    EXPECT_EQ(outer.code, -2);
  }
}

TEST_F(FileErrors, ScopeRestoresWhenAnotherExceptionLeavesIt) {
  filerrrec record;
  try {
    // The scope lives inside the try block, so unwinding destroys it before the handler runs, even
    // for an exception that is not a FileError.
    FileErrorScope scope(&mFile, &record);
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(filerr(&mFile, nullptr), nullptr);
}

TEST_F(FileErrors, WithoutAPointReadsReturnZeroAndTheHandleKeepsTheError) {
  // The high byte comes first: 0x00 0x01 reads as 1, where the other order would give 256.
  EXPECT_EQ(FilRead16(&mFile), 1);
  // A 0 could also be real data, so without a return point the caller has to ask the handle for
  // its error code.
  EXPECT_EQ(FilRead32(&mFile), 0);
  EXPECT_EQ(mFile.GetErrorCode(), kFilErrEOF);
  // Filled with x so that a zero found afterwards must come from filrea.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(filrea(&mFile, buffer, 4), kFilErrEOF);
  EXPECT_EQ(buffer[0], 0) << "unread bytes are zero-filled";
  EXPECT_EQ(mFile.GetErrorCode(), kFilErrEOF);
  EXPECT_NE(GetFileErrorMessage(&mFile).find(PathOf("short")), std::string::npos);
}

TEST_F(FileErrors, FilerrWithNullOnlyReturnsTheCurrentPoint) {
  filerrrec first;
  EXPECT_EQ(filerr(&mFile, &first), nullptr);
  EXPECT_EQ(filerr(&mFile, nullptr), &first);
  // Asking twice shows that the first query did not remove the point.
  EXPECT_EQ(filerr(&mFile, nullptr), &first);
  // Switching the point off takes SetFileErrorPoint or a scope with null.
  {
    // Unlike filerr, a scope given null really switches the point off, so the failing read returns
    // 0 and leaves first untouched.
    FileErrorScope off(&mFile, nullptr);
    EXPECT_EQ(FilRead32(&mFile), 0);
    EXPECT_EQ(first.code, 0);
  }
  // This also clears the handle before first goes out of scope; mFile belongs to the fixture and
  // outlives that local record.
  EXPECT_EQ(SetFileErrorPoint(&mFile, nullptr), &first);
  EXPECT_EQ(filerr(&mFile, nullptr), nullptr);
}

TEST_F(FileErrors, EndOfLinesNeverThrows) {
  filerrrec record;
  FileErrorScope scope(&mFile, &record);
  char line[8];
  EXPECT_EQ(filreacrlf(&mFile, line, sizeof line), kFilErrEOF);  // partial "\0\1" line
  // The end is reported through the return value even with a point installed, so a loop over lines
  // can run to the end without a try block.
  EXPECT_EQ(filreacrlf(&mFile, line, sizeof line), kFilErrEOF);
  EXPECT_EQ(record.code, 0);
}

TEST_F(FileErrors, WritingToAReadHandleOrAClosedOneFails) {
  // No return point is set, so the failure shows only in the handle's error code.
  filwri8sub(&mFile, 1);
  EXPECT_EQ(mFile.GetErrorCode(), kFilErrWrongMode);
  EXPECT_EQ(filwristrnul(&mFile, "x"), kFilErrWrongMode);

  fil closed;
  EXPECT_EQ(FilRead8(&closed), 0);
  EXPECT_EQ(closed.GetErrorCode(), kFilErrNotOpen);
  FilWrite32(&closed, 1);
  EXPECT_EQ(filpos(&closed), 0);
  // The form with a position reports failure through its result, while the query above just gives
  // 0 for a closed handle.
  EXPECT_EQ(filpos(&closed, 0), kFilErrNotOpen);
  // A closed handle counts as being at the end, so a loop that reads until then stops.
  EXPECT_TRUE(fileofsub(&closed));
  EXPECT_EQ(closed.Close(), 0);
}

// ---- Opening ---------------------------------------------------------------------------------

struct OpenCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  const char* path;  // inside the scratch folder
  bool forSaving;
  int expected;
};

class OpenFailures : public SysioTest::ScratchDir,
                     public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailures, ReturnTheCodeAndFillTheRecord) {
  std::filesystem::create_directory(mDir / "folder");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  const OpenCase& c = GetParam();
  filerrrec record;
  fil file;
  const int result = c.forSaving ? filsav(&file, &record, RefOf(c.path), kFileTypeJob)
                                 : filope(&file, &record, RefOf(c.path));
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(record.code, c.expected);
  EXPECT_FALSE(file.IsOpen());
  // The record is a local, so a handle that kept it after a failed open would point at a dead
  // object.
  EXPECT_EQ(filerr(&file, nullptr), nullptr) << "a failed open installed its record";
}

// A missing folder gives kFilErrNotFound when opening but kFilErrFolderNotFound when saving, as a
// save may create the file but needs its folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(OpenCase{"Missing", "nothing", false, kFilErrNotFound},
                      OpenCase{"MissingFolder", "none/x", false, kFilErrNotFound},
                      OpenCase{"Folder", "folder", false, kFilErrNotAFile},
                      OpenCase{"Pipe", "pipe", false, kFilErrNotAFile},  // must not hang
                      OpenCase{"SaveIntoMissingFolder", "none/x", true, kFilErrFolderNotFound},
                      OpenCase{"SaveOverFolder", "folder", true, kFilErrNotAFile},
                      OpenCase{"SaveOverPipe", "pipe", true, kFilErrNotAFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileErrorMessages, EveryCodeHasEnglishText) {
  for (int code : {kFilErrDiskFull, kFilErrIO, kFilErrBadName, kFilErrNotOpen, kFilErrEOF,
                   kFilErrPosition, kFilErrTooManyOpen, kFilErrNotFound, kFilErrLocked,
                   kFilErrDuplicate, kFilErrParam, kFilErrPermission, kFilErrWrongMode,
                   kFilErrFolderNotFound, kFilErrNotAFile, kFilErrTooLarge, kFilErrBadRecord}) {
    // "File error" marks the fallback text for unknown codes, so finding it means the code has no
    // message of its own. A new code has to be added to this list by hand.
    EXPECT_EQ(GetFileErrorMessage(code).find("File error"), std::string::npos) << code;
  }
  EXPECT_EQ(GetFileErrorMessage(-12345), "File error -12345");
}

}  // namespace
