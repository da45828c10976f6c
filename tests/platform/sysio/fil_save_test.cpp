// Safe saving, temporary files and files changed in place.
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>

#include "tests/platform/sysio/sysio_test_util.h"
#include "tests/support/file_size_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::BytesOf;
using SysioTest::ReadAll;
using SysioTest::WriteAll;

class SafeSave : public SysioTest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    WriteAll(PathOf("job"), BytesOf("OLD"));
  }
};

// Both ways of writing a save: an unnamed file, and the hidden named file of
// a file system without unnamed files.
struct UnnamedOrNamed : SysioTest::ScopedSwitch {
  explicit UnnamedOrNamed(bool unnamed) : ScopedSwitch(SetUnnamedSaveFiles, unnamed) {}
};

TEST_F(SafeSave, SuccessfulCloseReplacesTheFile) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const UnnamedOrNamed way(unnamed);
    WriteAll(PathOf("job"), BytesOf("OLD"));
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
    filwristrnul(&file, "NEW DATA");
    ASSERT_EQ(filflu(&file), 0);
    // Until Close the original stays as it was, alone or beside the named
    // file being written.
    EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
    EXPECT_EQ(Entries().size(), unnamed ? 1u : 2u);
    EXPECT_EQ(file.GetFileSpec().GetPath(), mDir / "job");
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadAll(PathOf("job")), BytesOf(std::string("NEW DATA", 9)));
    EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
    EXPECT_EQ(file.Close(), 0) << "closing twice";
  }
}

// A save killed before its Close: an unnamed file leaves nothing; a named
// one stays until the next save of the same name removes it (named files of
// other saves stay).
TEST_F(SafeSave, AKilledSaveLeavesNothingOnceTheNameIsSavedAgain) {
  const std::string other = ".other.abcd1234.tmp";
  WriteAll(PathOf(other), BytesOf("another save's"));
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const UnnamedOrNamed way(unnamed);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      fil file;
      if (filsav(&file, nullptr, RefOf("job"), kFileTypeJob) != 0) std::_Exit(1);
      const Bytes data(200000, 0x42);
      filwri(&file, data.data(), static_cast<long>(data.size()));
      if (filflu(&file) != 0) std::_Exit(1);
      ::raise(SIGKILL);
      std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
    std::vector<std::string> left = Entries();
    EXPECT_EQ(left.size(), unnamed ? 2u : 3u);
    // The left-over file was written a while before the next save.
    for (const std::string& name : left) {
      if (IsSaveTemporaryName(name, "job")) {
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(name).c_str(), past, 0), 0);
      }
    }
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
    filwristrnul(&file, "NEW");
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{other, "job"}));
    WriteAll(PathOf("job"), BytesOf("OLD"));
  }
}

enum class Failure {
  kDiscard,
  kCloseAfterError,
  kDestroyAfterError,
  kDestroyWhileUnwinding,
  kFilini
};

class SafeSaveFailure : public SafeSave,
                        public ::testing::WithParamInterface<std::tuple<Failure, bool>> {
 protected:
  const UnnamedOrNamed mWay{std::get<1>(GetParam())};
};

TEST_P(SafeSaveFailure, LeavesTheOriginalUntouched) {
  auto writeSome = [&](fil& file) {
    ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
    const Bytes data(200000, 0x42);  // flushed in part before the failure
    filwri(&file, data.data(), static_cast<long>(data.size()));
  };
  switch (std::get<0>(GetParam())) {
    case Failure::kDiscard: {
      fil file;
      writeSome(file);
      file.Discard();
      EXPECT_FALSE(file.IsOpen());
      break;
    }
    case Failure::kCloseAfterError: {
      fil file;
      writeSome(file);
      RaiseFileError(&file, kFilErrDiskFull);  // no return point: only marks the handle
      EXPECT_EQ(file.Close(), kFilErrDiskFull);
      break;
    }
    case Failure::kDestroyAfterError: {
      filerrrec record;
      try {
        fil file;
        writeSome(file);
        FileErrorScope scope(&file, &record);
        RaiseFileError(&file, kFilErrIO);
      } catch (const FileError& e) {
        EXPECT_EQ(e.code(), kFilErrIO);
      }
      break;
    }
    case Failure::kDestroyWhileUnwinding: {
      try {
        fil file;
        writeSome(file);
        throw std::runtime_error("the writer gave up");
      } catch (const std::runtime_error&) {
      }
      break;
    }
    case Failure::kFilini: {
      fil file;
      writeSome(file);
      file.filini();
      break;
    }
  }
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SafeSaveFailure,
    ::testing::Combine(::testing::Values(Failure::kDiscard, Failure::kCloseAfterError,
                                         Failure::kDestroyAfterError,
                                         Failure::kDestroyWhileUnwinding, Failure::kFilini),
                       ::testing::Bool()));

// A real write failure: the process may not write files beyond 100000 bytes.
TEST_F(SafeSave, WriteFailureOfTheSystemKeepsTheOriginal) {
  filerrrec record;
  int result = 0;
  {
    TestSupport::FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.IsSet());
    fil file;
    ASSERT_EQ(filsav(&file, &record, RefOf("job"), kFileTypeJob), 0);
    try {
      for (int i = 0; i < 100000; ++i) FilWrite32(&file, i);
    } catch (const FileError& e) {
      result = e.code();
    }
    EXPECT_EQ(file.Close(), result);
  }

  // The system refuses the write as too large (EFBIG): the code and its
  // text say so, not a bare input/output error.
  EXPECT_EQ(result, kFilErrTooLarge);
  EXPECT_EQ(record.code, kFilErrTooLarge);
  EXPECT_EQ(GetFileErrorMessage(result), "The file is too large");
  // The system's own words for it.
  EXPECT_EQ(GetFileErrorReason(result), std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
}

// The system's reason behind a code that groups several: a missing folder
// says what the system said; a file whose permission bits lock it (the
// layer's own refusal, root included) and a code no system error came with
// keep the layer's words; a later failure of another code does not change
// the reason of the earlier one.
TEST_F(SafeSave, TheReasonIsTheSystemsWhereTheSystemGaveOne) {
  fil file;
  const int missing = filsav(&file, nullptr, RefOf("no-folder/job"), kFileTypeJob);
  EXPECT_EQ(missing, kFilErrFolderNotFound);
  EXPECT_EQ(GetFileErrorReason(missing), std::strerror(ENOENT));

  ASSERT_EQ(::chmod(PathOf("job").c_str(), 0444), 0);
  const int locked = filsav(&file, nullptr, RefOf("job"), kFileTypeJob);
  EXPECT_EQ(locked, kFilErrLocked);
  EXPECT_EQ(GetFileErrorReason(locked), GetFileErrorMessage(kFilErrLocked));
  EXPECT_EQ(GetFileErrorReason(missing), std::strerror(ENOENT));
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));

  EXPECT_EQ(GetFileErrorReason(kFilErrDamagedJob), GetFileErrorMessage(kFilErrDamagedJob));
  EXPECT_EQ(GetFileErrorReason(-9999), GetFileErrorMessage(-9999));
}

TEST_F(SafeSave, NewFileFailingLeavesNothing) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("new.job"), kFileTypeJob), 0);
    FilWrite32(&file, 1);
    file.Discard();
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
}

TEST_F(SafeSave, KeepsThePermissionsOfTheReplacedFile) {
  ASSERT_EQ(::chmod(PathOf("job").c_str(), 0640), 0);
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
  FilWrite8(&file, 1);
  ASSERT_EQ(file.Close(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("job").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SafeSave, SavingThroughALinkReplacesItsTarget) {
  std::filesystem::create_symlink(mDir / "job", mDir / "link");
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("link"), kFileTypeJob), 0);
  filwri(&file, "NEW", 3);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(mDir / "link"));
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("NEW"));
}

// A file nobody may write is locked for every user, the superuser included.
TEST_F(SafeSave, ReadOnlyFileIsLocked) {
  ASSERT_EQ(::chmod(PathOf("job").c_str(), 0444), 0);
  fil file;
  EXPECT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), kFilErrLocked);
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
}

// A file the system will not let us change (asked through the system layer,
// so that the refusal is reached whatever user runs the test) is not replaced.
TEST_F(SafeSave, FileWeMayNotWriteIsLocked) {
  ASSERT_EQ(::chmod(PathOf("job").c_str(), 0466), 0);  // others may, we may not
  SysioTest::AsUnprivilegedOwner question;
  fil file;
  EXPECT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), kFilErrLocked);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadAll(PathOf("job")), BytesOf("OLD"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
  // A file we may write saves as usual under the same question.
  WriteAll(PathOf("free"), BytesOf("OLD"));
  ASSERT_EQ(filsav(&file, nullptr, RefOf("free"), kFileTypeJob), 0);
  filwri(&file, "NEW", 3);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("free")), BytesOf("NEW"));
}

TEST_F(SafeSave, WriteHandleReadsBackWhatItWrote) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
  FilWrite32(&file, 0x0A0B0C0D);
  FilWrite32(&file, 0x01020304);
  ASSERT_EQ(filpos(&file, 4), 0);
  EXPECT_EQ(FilRead32(&file), 0x01020304);
  FilWrite8(&file, 0x77);  // appends after what was read
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("job")), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 0x77}));
}

// A save of some megabytes goes to the disk a slice at a time while it is
// written: whatever the mix of small values, writes larger than the buffer,
// and patches of bytes already handed on, the file is whole and as written.
TEST_F(SafeSave, LargeSavesComeOutWhole) {
  for (const bool unnamed : {true, false}) {
    for (const bool sync : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (sync ? ", synced" : ""));
      const UnnamedOrNamed way(unnamed);
      Bytes expected;
      fil file;
      ASSERT_EQ(filsav(&file, nullptr, RefOf("job"), kFileTypeJob), 0);
      file.SetSyncOnClose(sync);
      const long token = filwripos(&file);
      expected.resize(4);
      for (uint32_t i = 0; expected.size() < (3u << 20) + 12345; ++i) {
        if (i % 997 == 0) {
          // Larger than the buffer: written past it.
          Bytes big(static_cast<std::size_t>(fil::kBufferSize) + i % 4096);
          for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<uint8_t>(k * 7 + i);
          ASSERT_EQ(filwri(&file, big.data(), static_cast<long>(big.size())), 0);
          expected.insert(expected.end(), big.begin(), big.end());
        } else {
          FilWrite32(&file, static_cast<int32_t>(i * 2654435761u));
          for (int shift = 24; shift >= 0; shift -= 8) {
            expected.push_back(static_cast<uint8_t>((i * 2654435761u) >> shift));
          }
        }
      }
      ASSERT_EQ(filwrilen(&file, token), 0);
      const uint32_t length = static_cast<uint32_t>(expected.size() - 4);
      for (int k = 0; k < 4; ++k) expected[k] = static_cast<uint8_t>(length >> (24 - 8 * k));
      // A byte of the first slice changed after the slices were handed on.
      ASSERT_EQ(filpos(&file, 100), 0);
      FilWrite8(&file, 0xA5);
      expected[100] = 0xA5;
      ASSERT_EQ(file.Close(), 0);
      EXPECT_TRUE(ReadAll(PathOf("job")) == expected);
      EXPECT_EQ(Entries(), std::vector<std::string>{"job"});
    }
  }
}

// ---- Temporary files -------------------------------------------------------------------------

class TemporaryFiles : public SysioTest::ScratchDir {};

TEST_F(TemporaryFiles, CreatedBesideTheNearFileAndKeptAfterClose) {
  WriteAll(PathOf("job"), BytesOf("J"));
  const filref nearRef = RefOf("job");
  fil file;
  ASSERT_EQ(filsavtem(&file, nullptr, &nearRef, kFileTypeContone, "job.ct"), 0);
  filref where;
  ASSERT_EQ(filrefnew(&where, &file), 0);
  const std::string name = where.getNameAsUtf8();
  EXPECT_EQ(name.rfind("job-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 3), ".ct") << name;
  EXPECT_EQ(std::filesystem::path(where.getFullPathAsUtf8()).parent_path(), mDir);
  EXPECT_EQ(file.GetFileType(), kFileTypeContone);
  FilWrite16(&file, 0x0102);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(where.getFullPathAsUtf8()), (Bytes{1, 2}));
}

TEST_F(TemporaryFiles, NamesAreUniqueAndDiscardDeletes) {
  const filref folder = RefOf("");  // the scratch folder itself
  fil first;
  fil second;
  ASSERT_EQ(filsavtem(&first, nullptr, &folder, kFileTypeTemporary, nullptr), 0);
  ASSERT_EQ(filsavtem(&second, nullptr, &folder, kFileTypeTemporary, nullptr), 0);
  EXPECT_NE(first.GetPathAsUtf8(), second.GetPathAsUtf8());
  EXPECT_EQ(Entries().size(), 2u);
  first.Discard();
  second.Discard();
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TemporaryFiles, WithoutANearFileInTheSystemTemporaryFolder) {
  // Points $TMPDIR at the scratch folder for this test only.
  struct TmpDirOverride {
    explicit TmpDirOverride(const char* dir) {
      if (const char* old = std::getenv("TMPDIR")) mOld = old;
      ::setenv("TMPDIR", dir, 1);
    }
    ~TmpDirOverride() { mOld ? ::setenv("TMPDIR", mOld->c_str(), 1) : ::unsetenv("TMPDIR"); }
    std::optional<std::string> mOld;
  } tmpDir(mDir.c_str());
  fil file;
  ASSERT_EQ(filsavtem(&file, nullptr, nullptr, kFileTypeJob, nullptr), 0);
  // In the process's scratch folder there, kept after the close.
  const std::filesystem::path path = file.GetPathAsUtf8();
  EXPECT_EQ(path.parent_path().parent_path(), mDir);
  EXPECT_TRUE(path.parent_path().filename().string().starts_with("tivane-scratch-")) << path;
  EXPECT_EQ(path.extension(), ".tmp");
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Entries().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// ---- Changing a file in place -----------------------------------------------------------------

TEST_F(TemporaryFiles, ModifiedInPlaceReadsAndWritesInTurn) {
  WriteAll(PathOf("ticket"), Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  fil file;
  ASSERT_EQ(filsavmod(&file, nullptr, RefOf("ticket")), 0);
  EXPECT_EQ(file.GetMode(), FileMode::kReadWrite);
  EXPECT_EQ(FilRead16(&file), 0x0001);
  EXPECT_EQ(file.filroom, 0);  // reading: no room for inline writes
  FilWrite16(&file, 0xAABB);   // replaces bytes 2 and 3
  EXPECT_EQ(file.filcnt, 0);   // writing: nothing for inline reads
  EXPECT_EQ(FilRead8(&file), 4);
  ASSERT_EQ(filpos(&file, 2), 0);
  EXPECT_EQ(FilRead16(&file), 0xAABB);
  ASSERT_EQ(filpos(&file, 10), 0);
  const long token = filwripos(&file);
  FilWrite8(&file, 0xEE);
  ASSERT_EQ(filwrilen(&file, token), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadAll(PathOf("ticket")),
            (Bytes{0, 1, 0xAA, 0xBB, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 0xEE}));
}

}  // namespace
