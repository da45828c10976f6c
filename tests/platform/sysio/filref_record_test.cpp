// File-reference records: their byte layout, resolution after files moved,
// preference between relative and absolute paths, and damaged records.
#include <sysio/filref.h>

#include "tests/platform/sysio/sysio_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QorSys;
using SysioTest::Bytes;
using SysioTest::BytesOf;
using SysioTest::ReadAll;
using SysioTest::WriteAll;

// Makes a reference from a path alone; nearly all paths given to it here name files that the tests
// never create.
filref Ref(const std::string& path) {
  filref ref;
  filrefnew(&ref, path.c_str());
  return ref;
}

// Joins the pieces of a record, so the cases can be written field by field.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A text as the record stores it, with its NUL. Cases that need a text cut off use BytesOf
// instead, which adds none.
Bytes Text(const std::string& text) {
  Bytes bytes = BytesOf(text);
  bytes.push_back(0);
  return bytes;
}

class ReferenceRecords : public SysioTest::ScratchDir {};

TEST_F(ReferenceRecords, WriterProducesTheRecordLayout) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("records"), kFileTypeJob), 0);
    // A record is a 16-bit 1, the 16-bit preference flag, the relative path and the absolute path,
    // both NUL-terminated. The relative path starts at the folder of the base file: from
    // /jobs/A/job.tvn, /jobs/A/pics/x.tif becomes pics/x.tif, and /jobs/B/c.tif becomes
    // ../B/c.tif.
    ASSERT_EQ(filwrirefrel(&file, Ref("/jobs/A/job.tvn"), Ref("/jobs/A/pics/x.tif"), 1), 0);
    ASSERT_EQ(filwrirefrel(&file, Ref("/jobs/A/job.tvn"), Ref("/jobs/B/c.tif"), 0), 0);
    // The plain writer uses the same layout with flag 0 and an empty relative path.
    ASSERT_EQ(filwriref(&file, Ref("/x/y")), 0);
    // An empty reference still takes a full record: the flag is kept and both texts are just their
    // NULs.
    ASSERT_EQ(filwrirefrel(&file, Ref("/jobs/A/job.tvn"), filref(), 1), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  const Bytes expected = Cat({
      {0x00, 0x01, 0x00, 0x01},
      Text("pics/x.tif"),
      Text("/jobs/A/pics/x.tif"),
      {0x00, 0x01, 0x00, 0x00},
      Text("../B/c.tif"),
      Text("/jobs/B/c.tif"),
      {0x00, 0x01, 0x00, 0x00},
      Text(""),
      Text("/x/y"),
      {0x00, 0x01, 0x00, 0x01},
      Text(""),
      Text(""),
  });
  EXPECT_EQ(ReadAll(PathOf("records")), expected);
}

TEST_F(ReferenceRecords, HandMadeRecordReads) {
  WriteAll(PathOf("hand"), Cat({{0x00, 0x01, 0x00, 0x01},
                                Text("pics/x.tif"),
                                Text("/elsewhere/x.tif"),
                                {0x00, 0x01, 0x00, 0x00},
                                Text(""),
                                Text("")}));
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("hand")), 0);
  filref out;
  filref absolute;
  ASSERT_EQ(filrearefrel(&file, Ref("/jobs/A/job.tvn"), &out, &absolute), 0);
  // Neither exists: the preferred (relative) location is reported.
  EXPECT_EQ(out, Ref("/jobs/A/pics/x.tif"));
  EXPECT_EQ(absolute, Ref("/elsewhere/x.tif"));
  // Two empty texts give empty references and result 0, so a caller must test isEmpty() to notice
  // that nothing was stored.
  ASSERT_EQ(filrearefrel(&file, Ref("/jobs/A/job.tvn"), &out, &absolute), 0);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(absolute.isEmpty());
  EXPECT_TRUE(fileofsub(&file));
}

// A job and the picture it refers to, in folder A; the job stores the picture
// relative to itself with the given flag.
class MovedFiles : public SysioTest::ScratchDir, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // The base class goes first, since mDir is used right after it.
    ScratchDir::SetUp();
    std::filesystem::create_directories(mDir / "A" / "pics");
    WriteAll(PathOf("A/pics/pic.tif"), BytesOf("II*"));
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("A/job"), kFileTypeJob), 0);
    // These four bytes put the record at offset 4, which ReadFrom and the seek in
    // ResolveInTheNewFolder rely on.
    FilWrite32(&file, 0x51);  // something before the record
    if (GetParam() != 0) {
      // The short form: relative to the file being written, relative path preferred.
      ASSERT_EQ(filwrirefrel(&file, RefOf("A/pics/pic.tif")), 0);
    } else {
      ASSERT_EQ(filwrirefrel(&file, RefOf("A/job"), RefOf("A/pics/pic.tif"), 0), 0);
    }
    ASSERT_EQ(file.Close(), 0);
  }

  // Takes the base from the opened file itself, so a job that moved resolves from its new folder.
  // The checks are EXPECT because ASSERT can't be used in a function that returns a value.
  // absolute may stay null when the stored absolute path is of no interest.
  filref ReadFrom(const std::string& job, filref* absolute = nullptr) {
    fil file;
    EXPECT_EQ(filope(&file, nullptr, RefOf(job)), 0);
    EXPECT_EQ(FilRead32(&file), 0x51);
    filref out;
    filref base;
    filrefnew(&base, &file);
    EXPECT_EQ(filrearefrel(&file, base, &out, absolute), 0);
    return out;
  }
};

TEST_P(MovedFiles, ResolveInTheNewFolder) {
  // After the rename nothing is left at the absolute path, so the relative location is chosen for
  // both flag values. The absolute output still reports the stored path although no file is there.
  std::filesystem::rename(mDir / "A", mDir / "B");
  filref absolute;
  EXPECT_EQ(ReadFrom("B/job", &absolute), RefOf("B/pics/pic.tif"));
  EXPECT_EQ(absolute, RefOf("A/pics/pic.tif"));
  // The short form resolves against the file being read as well.
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("B/job")), 0);
  filpos(&file, 4);
  filref out;
  ASSERT_EQ(filrearefrel(&file, &out), 0);
  EXPECT_EQ(out, RefOf("B/pics/pic.tif"));
}

TEST_P(MovedFiles, CopiedFilesFollowTheStoredPreference) {
  // Now the picture exists in both folders, and only the stored flag decides which one is
  // returned.
  std::filesystem::copy(mDir / "A", mDir / "B", std::filesystem::copy_options::recursive);
  const bool relativePreferred = GetParam() != 0;
  EXPECT_EQ(ReadFrom("B/job"), RefOf(relativePreferred ? "B/pics/pic.tif" : "A/pics/pic.tif"));
}

TEST_P(MovedFiles, MissingPictureReportsThePreferredLocation) {
  std::filesystem::rename(mDir / "A", mDir / "B");
  std::filesystem::remove(mDir / "B" / "pics" / "pic.tif");
  const bool relativePreferred = GetParam() != 0;
  EXPECT_EQ(ReadFrom("B/job"), RefOf(relativePreferred ? "B/pics/pic.tif" : "A/pics/pic.tif"));
}

INSTANTIATE_TEST_SUITE_P(RelativeFlag, MovedFiles, ::testing::Values(0, 1));

TEST_F(ReferenceRecords, PlainReferenceRoundTrip) {
  {
    fil file;
    ASSERT_EQ(filsav(&file, nullptr, RefOf("plain"), kFileTypeJob), 0);
    ASSERT_EQ(filwriref(&file, Ref("/lib/marks.job")), 0);
    ASSERT_EQ(filwriref(&file, filref()), 0);
    ASSERT_EQ(file.Close(), 0);
  }
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("plain")), 0);
  filref out;
  ASSERT_EQ(filrearef(&file, &out), 0);
  EXPECT_EQ(out, Ref("/lib/marks.job"));
  ASSERT_EQ(filrearef(&file, &out), 0);
  EXPECT_TRUE(out.isEmpty());
}

TEST_F(ReferenceRecords, LongestRelativePathFits) {
  // Together with its NUL the text fills the limit exactly. The limit applies to the stored text
  // and not to the result, which is longer by "/base/".
  const std::string longest(kFilRefMaxPathBytes - 1, 'r');
  WriteAll(PathOf("longest"), Cat({{0, 1, 0, 1}, Text(longest), Text("/x")}));
  fil file;
  ASSERT_EQ(filope(&file, nullptr, RefOf("longest")), 0);
  filref out;
  filref absolute;
  ASSERT_EQ(filrearefrel(&file, Ref("/base/job"), &out, &absolute), 0);
  EXPECT_EQ(out.getFullPathAsUtf8(), "/base/" + longest);
}

TEST_F(ReferenceRecords, TooLongAbsolutePathIsNotWritten) {
  fil file;
  ASSERT_EQ(filsav(&file, nullptr, RefOf("long"), kFileTypeJob), 0);
  // The slash makes the path one byte longer than kFilRefMaxPathBytes, even before its NUL.
  const filref tooLong = Ref("/" + std::string(kFilRefMaxPathBytes, 'a'));
  EXPECT_EQ(filwrirefrel(&file, RefOf("long"), tooLong, 1), kFilErrBadName);
}

struct DamagedCase {
  const char* name;
  Bytes bytes;
  int expected;
};

class DamagedRecords : public SysioTest::ScratchDir,
                       public ::testing::WithParamInterface<DamagedCase> {};

// Each damaged record is read twice, once with a return point, where the failure is thrown, and
// once without, where it is returned. Both ways must give the same code. The outputs may change
// only after the whole record was accepted: in AbsoluteMissing the relative path is readable, and
// out still has to keep its old value.
TEST_P(DamagedRecords, FailCleanlyAndKeepTheOutputs) {
  WriteAll(PathOf("damaged"), GetParam().bytes);
  const filref before = Ref("/before");
  for (bool withPoint : {true, false}) {
    // Opened anew for each pass, so the second one starts at offset 0 without the error of the
    // first.
    fil file;
    ASSERT_EQ(filope(&file, nullptr, RefOf("damaged")), 0);
    filref out = before;
    filref absolute = before;
    filerrrec record;
    int result = 0;
    if (withPoint) {
      // Installs the record on an already open handle, as an alternative to passing it to filope.
      FileErrorScope scope(&file, &record);
      try {
        filrearefrel(&file, Ref("/base/job"), &out, &absolute);
        // Not fatal, so the pass without a return point still runs.
        ADD_FAILURE() << "no FileError";
      } catch (const FileError& e) {
        result = e.code();
      }
      EXPECT_EQ(record.code, GetParam().expected);
    } else {
      result = filrearefrel(&file, Ref("/base/job"), &out, &absolute);
    }
    EXPECT_EQ(result, GetParam().expected) << (withPoint ? "with" : "without") << " point";
    EXPECT_EQ(out, before);
    EXPECT_EQ(absolute, before);
  }
}

// Data that ends too early gives kFilErrEOF, while data that is present but breaks a rule gives
// kFilErrBadRecord. AbsoluteWithoutNulWithinLimit has no NUL either, but it runs past the limit
// before the file ends and so counts as a bad record, unlike CutInAbsolute.
std::vector<DamagedCase> DamagedCases() {
  return {
      {"Empty", {}, kFilErrEOF},
      {"CutInHeader", {0x00, 0x01, 0x00}, kFilErrEOF},
      {"OtherVersion", Cat({{0x00, 0x02, 0x00, 0x00}, Text(""), Text("/x")}), kFilErrBadRecord},
      {"VersionZero", Cat({{0x00, 0x00, 0x00, 0x00}, Text(""), Text("/x")}), kFilErrBadRecord},
      {"CutInRelative", Cat({{0x00, 0x01, 0x00, 0x00}, BytesOf("pics/a")}), kFilErrEOF},
      {"AbsoluteMissing", Cat({{0x00, 0x01, 0x00, 0x00}, Text("a")}), kFilErrEOF},
      {"CutInAbsolute", Cat({{0x00, 0x01, 0x00, 0x00}, Text("a"), BytesOf("/x")}), kFilErrEOF},
      {"RelativeWithoutNulWithinLimit",
       Cat({{0x00, 0x01, 0x00, 0x00}, Text(std::string(kFilRefMaxPathBytes, 'a')), Text("/x")}),
       kFilErrBadRecord},
      {"AbsoluteWithoutNulWithinLimit",
       Cat({{0x00, 0x01, 0x00, 0x00},
            Text(""),
            BytesOf("/" + std::string(kFilRefMaxPathBytes + 10, 'a'))}),
       kFilErrBadRecord},
      {"RelativeIsAbsolute", Cat({{0x00, 0x01, 0x00, 0x01}, Text("/etc/x"), Text("/x")}),
       kFilErrBadRecord},
      {"AbsoluteIsRelative", Cat({{0x00, 0x01, 0x00, 0x00}, Text(""), Text("x")}),
       kFilErrBadRecord},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecords, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
