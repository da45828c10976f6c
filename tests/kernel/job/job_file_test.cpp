/*
 * Tests the job file reader and writer from both sides. Files built by hand with Bytes and Header
 * go through ReadBytesInto to check how the reader treats each header, block or damaged length,
 * while files saved with WriteJob are checked as raw bytes, as a list of block tags, or by reading
 * them into a second job. JobFileTest supplies the helpers, and its subclasses add a table of
 * versions or a fixed clock and OS version. Block readers and savers, the progress listener, the
 * clock and artque live outside the job, so a test that changes them sets them back at its end.
 */
#include <kernel/job/job_file.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/system_info.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <appcore/job_file_units.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

using namespace TestJobFile;

namespace {

class JobFileTest : public JobFixture {
 protected:
  // Goes through a real file under a fixed name, so the messages can be checked for the path they
  // name. The result is that of ReadInto: 0 for a finished or cancelled read, something else for a
  // refused or damaged file.
  int ReadBytesInto(jobstr* job, const Bytes& bytes, const ReadOptions& options = PlainOpen(),
                    TivaneReadInfo* info = nullptr) {
    const auto path = Path("hand.job");
    WriteBytes(path, bytes.data());
    return ReadInto(job, path, options, info);
  }

  // Leaves insertMode at its default, so the size in the file's header becomes the border of the
  // job; tests of an inserting read build their own options.
  static ReadOptions PlainOpen() {
    ReadOptions options;
    options.readBoxes = 1;
    options.readPreferences = 1;
    return options;
  }

  // Saves mJob and returns the block tags in file order. The outline must have ended and be
  // undamaged, or a list cut short could pass for a correct shorter one. The checks are EXPECT
  // because the ASSERT macros return without a value and cannot be used in a function that returns
  // a vector.
  std::vector<int> WrittenTags(const SaveTivaneFileOptions& options, int older = 0,
                               int withPreferences = 0, int target = 0) {
    const auto path = Path("tags.job");
    EXPECT_EQ(WriteJob(mJob, path, options, older, withPreferences, target), 0);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    const TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
    EXPECT_TRUE(outline.ended);
    EXPECT_FALSE(outline.damaged);
    std::vector<int> tags;
    for (const auto& block : outline.blocks) tags.push_back(block.tag);
    return tags;
  }
};

// ---- Parameter updates during a read ---------------------------------------

// The sizes of the boxes a file's box block sets do not queue artwork
// updates: the reader holds immediate updates off while it reads that block
// (and the preferences). The border comes from the header and does.
TEST_F(JobFileTest, BoxesAndPreferencesQueueNoArtworkUpdates) {
  borset(mJob, 20000, 30000);
  // The box has the size of the border, 5010000 - 4990000 = 20000 high and 5015000 - 4985000 =
  // 30000 wide, in the order top, left, bottom, right.
  setbox(mJob, 2, {4990000, 4985000, 5010000, 5015000}, true, true, true);
  SaveTivaneFileOptions options;
  ASSERT_EQ(WriteJob(mJob, Path("boxes.job"), options, 0, 1), 0);
  jobstr* reader = jobnew(false);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(reader->parameters, nullptr);
  // From here to parupdnow the ids queued by the read are looked up in pendingIds. The list is
  // cleared so that ids queued before the read do not count as the reader's.
  parupdwai(reader);
  reader->parameters->pendingIds.clear();
  // This switch is not part of the job, so a reader that left it changed would affect updates of
  // other jobs as well.
  const int before = parupdimm;
  ASSERT_EQ(ReadInto(reader, Path("boxes.job"), PlainOpen()), 0);
  EXPECT_EQ(parupdimm, before) << "put back after the read";
  bool border = false;
  for (const int id : reader->parameters->pendingIds) {
    // The ids are told apart by range: 0x1030000 to 0x103FFFF belong to the border, 0x1040000 to
    // 0x107FFFF to the boxes.
    border = border || (id >= 0x1030000 && id < 0x1040000);
    EXPECT_FALSE(id >= 0x1040000 && id < 0x1080000) << std::hex << "box parameter " << id;
  }
  EXPECT_TRUE(border) << "the header's border size is queued";
  parupdnow(reader);
}

// ---- Header ----------------------------------------------------------------

TEST_F(JobFileTest, HeaderBytesOfAnEmptyJob) {
  borset(mJob, 1000, 3000);
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  ASSERT_EQ(WriteJob(mJob, Path("empty.job"), options), 0);
  const std::vector<uint8_t> bytes = ReadBytes(Path("empty.job"));
  // The fixed part is 36 bytes: 4 of magic, 4 that end in the two version digits, and seven 32-bit
  // numbers. For a border of 1000 by 3000 around 5,000,000 the centre lies 500 and 1500 from the
  // corner, and the visible area is stored as both vertical values, then both horizontal ones.
  ASSERT_GE(bytes.size(), 36u);
  const int ppi = QorDB::getppi();
  const Bytes expected = Bytes()
                             .text("QorW", false)
                             .u8(0x20)
                             .u8(0xA0)
                             .u8('2')
                             .u8('0')
                             .i32(ppi)
                             .i32(1000 * 127)
                             .i32(3000 * 127)
                             // An empty job's visible area is the centre point,
                             // relative to the border corner (4,999,500, 4,998,500).
                             .i32(500)
                             .i32(500)
                             .i32(1500)
                             .i32(1500);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 36), expected.data());
  // The file ends with the end tag.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), Bytes().i32(5).data());
}

// The version is tens times ten plus units, each less the code of the digit 0, with a space in the
// tens place counting as zero: 0x20 and 0x39 give 9, 0x32 and 0x30 give 20.
TEST(JobFileVersion, DecodesDigits) {
  using TivaneLib::JobFile::DecodeFileVersion;
  EXPECT_EQ(DecodeFileVersion(0x20, 0x39), 9);
  EXPECT_EQ(DecodeFileVersion(0x32, 0x30), 20);
  EXPECT_EQ(DecodeFileVersion(0x32, 0x31), 21);
  EXPECT_EQ(DecodeFileVersion(0x31, 0x34), 14);
}

// One row of the version table. The fileVersion is expected in TivaneReadInfo even when the read
// is refused, and stays 0 when the magic is wrong. A null message means that nothing at all may be
// reported.
struct VersionCase {
  const char* name;
  const char* magic;
  uint8_t tens, units;
  int result;
  int fileVersion;
  const char* message;  // the one message expected, or null for none
};

class VersionTable : public JobFileTest, public ::testing::WithParamInterface<VersionCase> {};

// googletest finds this by argument-dependent lookup; without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

TEST_P(VersionTable, ReadsOrRefuses) {
  const VersionCase& c = GetParam();
  // Decoded with the reader's own function so that the file gets the layout of its version. The
  // bytes 0x00 and 0x01 decode to -527, which makes both comparisons below false, so that row is
  // just a header and the end tag.
  const int version = TivaneLib::JobFile::DecodeFileVersion(c.tens, c.units);
  Bytes bytes = Header(c.tens, c.units, QorDB::getppi(), 1270, 2540, version >= 5, c.magic);
  // Every writer of version 11 and later writes the artwork block, an empty
  // list too; a file without one is damaged.
  if (version >= 11) bytes.block(4, Bytes().i32(0));
  bytes.i32(5);
  TivaneReadInfo info;
  EXPECT_EQ(ReadBytesInto(mJob, bytes, PlainOpen(), &info), c.result);
  EXPECT_EQ(info.fileVersion, c.fileVersion);
  if (c.message) {
    // One message, naming the file and saying in words what is wrong.
    ASSERT_EQ(mMessages.Records().size(), 1u);
    const std::string text = mMessages.Texts()[0];
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + Path("hand.job").string() + "\""), std::string::npos) << text;
    // This holds for the Alpha row too, which is reported as an error although the read goes on
    // and returns 0.
    EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityError);
  } else {
    EXPECT_TRUE(mMessages.Records().empty());
  }
}

// A refusal by version or magic gives -2, which is a different check from the damage code used
// further down. EndsZeroOne shows that bytes which are no digits are still computed: (0 - 48) * 10
// + (1 - 48) = -527, which counts as too old. The lambda turns the row's name into the test's
// suffix, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionTable,
    ::testing::Values(VersionCase{"Current", "QorW", '2', '0', 0, 20, nullptr},
                      VersionCase{"Older", "deno", '1', '5', 0, 15, nullptr},
                      VersionCase{"OneDigit", "QorW", 0x20, '9', 0, 9, nullptr},
                      VersionCase{"Future", "QorW", '2', '1', -2, 21,
                                  "Cannot read job file version 21 (versions 4 to 20 are read)"},
                      VersionCase{"Alpha", "QorW", '1', '0', 0, 10,
                                  "File created by an early Tivane 3.0 alpha, this may not work!"},
                      VersionCase{"Version1", "QorW", 0x20, '1', -2, 1, "File too old"},
                      VersionCase{"Version3", "QorW", 0x20, '3', -2, 3, "File too old"},
                      VersionCase{"EndsZeroOne", "QorW", 0x00, 0x01, -2, -527, "File too old"},
                      VersionCase{"Version4", "QorW", 0x20, '4', 0, 4, nullptr},
                      VersionCase{"NotAJobFile", "XorW", '2', '0', -2, 0, "Not a job file"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(JobFileTest, AlphaWarningIsVolatileAndReadGoesOn) {
  Bytes bytes = Header('1', '0', QorDB::getppi(), 1270, 2540);
  bytes.i32(5);
  EXPECT_EQ(ReadBytesInto(mJob, bytes), 0);
  ASSERT_EQ(mMessages.Records().size(), 1u);
  EXPECT_EQ(mMessages.Records()[0].volatility, QorGen::kVolatilityVolatile);
}

// The same two numbers are read under both versions. From version 11 they are divided by 127, so
// 1270 and 2540 become 10 and 20; version 10 takes them as they are. The info and the border of
// the job have to agree.
TEST_F(JobFileTest, SizeIsStoredTimes127FromVersion11) {
  const int ppi = QorDB::getppi();
  TivaneReadInfo info;
  ASSERT_EQ(ReadBytesInto(mJob, Header('1', '1', ppi, 1270, 2540).i32(5), PlainOpen(), &info), 0);
  EXPECT_EQ(info.height, 10);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(borbot(mJob) - bortop(mJob), 10);

  ASSERT_EQ(ReadBytesInto(mJob, Header('1', '0', ppi, 1270, 2540).i32(5), PlainOpen(), &info), 0);
  EXPECT_EQ(info.height, 1270);
  EXPECT_EQ(borbot(mJob) - bortop(mJob), 1270);
  EXPECT_EQ(borrit(mJob) - borlef(mJob), 2540);
}

TEST_F(JobFileTest, SizeIsScaledFromTheFileResolution) {
  // A file at half the database resolution holds half the units.
  const int ppi = QorDB::getppi();
  TivaneReadInfo info;
  // The stored sizes are first divided by 127, giving 500 and 250, and then scaled by database
  // resolution over file resolution, here 2, giving 1000 and 500.
  ASSERT_EQ(ReadBytesInto(mJob, Header('2', '0', ppi / 2, 500 * 127, 250 * 127).i32(5), PlainOpen(),
                          &info),
            0);
  EXPECT_EQ(info.height, 1000);
  EXPECT_EQ(info.width, 500);
}

TEST_F(JobFileTest, Version4ReadsOnlyTheSize) {
  TivaneReadInfo info;
  // Nothing after the size is read: garbage there does not matter.
  Bytes bytes = Header(0x20, '4', QorDB::getppi(), 4000, 6000, false);
  // Taken as a block these would be a tag with a negative length, which the tests of damaged files
  // below expect to be refused. A result of 0 shows that the reader stopped at the size.
  bytes.i32(-1).i32(-1);
  ASSERT_EQ(ReadBytesInto(mJob, bytes, PlainOpen(), &info), 0);
  EXPECT_EQ(info.height, 4000);
  EXPECT_EQ(borrit(mJob) - borlef(mJob), 6000);
}

// The file's border would be 5000 units high after the division by 127, so a height still at 100
// shows that the size in the header was not applied.
TEST_F(JobFileTest, InsertingReadLeavesTheBorder) {
  borset(mJob, 100, 200);
  ReadOptions options;
  options.insertMode = 1;
  ASSERT_EQ(ReadBytesInto(mJob, Header('2', '0', QorDB::getppi(), 5000 * 127, 5000 * 127).i32(5),
                          options),
            0);
  EXPECT_EQ(borbot(mJob) - bortop(mJob), 100);
}

// ---- Blocks ----------------------------------------------------------------

TEST_F(JobFileTest, UnknownTagIsSkippedAndTheNextBlockRead) {
  Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
  // Skipping relies on the stored length, 12 bytes here and none for tag 77. One byte too many or
  // too few would put the reader off the next tag, and the settings of block 42 would not arrive.
  bytes.block(45, Bytes().i32(1).i32(2).i32(3));
  bytes.block(42, Bytes().text("CMYK+OG", false));
  bytes.block(77, Bytes());
  bytes.i32(5);
  ASSERT_EQ(ReadBytesInto(mJob, bytes), 0);
  EXPECT_TRUE(mJob->HasBrisardSettings());
  EXPECT_EQ(mJob->GetBrisardSettings()->settings, "CMYK+OG");
}

TEST_F(JobFileTest, EndTagEndsTheBlocks) {
  Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
  bytes.i32(5);
  // A well-formed block that the reader would accept anywhere before the end tag, so its absence
  // from the job can only come from the end tag.
  bytes.block(42, Bytes().text("after the end", false));
  ASSERT_EQ(ReadBytesInto(mJob, bytes), 0);
  EXPECT_FALSE(mJob->HasBrisardSettings());
}

// Asks for a cancel once the given number of polls has been answered with no. With 2 the counter
// goes to 1, 0 and -1, so the third poll is the first to cancel.
class CancelAfter : public QorSys::ProgressListener {
 public:
  explicit CancelAfter(int polls) : mPolls(polls) {}
  bool WantsCancel() override { return --mPolls < 0; }

 private:
  int mPolls;
};

TEST_F(JobFileTest, CancelReturnsZeroWithTheBlocksReadSoFar) {
  Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
  bytes.block(42, Bytes().text("first", false));
  bytes.block(45, Bytes());
  bytes.block(42, Bytes().text("second", false));
  bytes.i32(5);
  CancelAfter listener(2);  // two blocks are read
  // The listener is a local object, so the previous one must be back before the test returns. The
  // cancel state is kept apart from the listener and is cleared as well, and both happen before
  // the checks so that a failed one cannot skip them.
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&listener);
  const int result = ReadBytesInto(mJob, bytes);
  QorSys::SetProgressListener(previous);
  QorSys::cancelset(false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mJob->GetBrisardSettings()->settings, "first");
}

// Records what the reader hands to a registered block reader. With readOne it takes a single
// 32-bit number, which allows a block to be left partly unread.
struct RecordingReader : TivaneReadBlockCallBack {
  void Read(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap* map, int version) override {
    versions.push_back(version);
    maps.push_back(map);
    if (readOne) values.push_back(QorSys::FilRead32(file));
  }
  bool readOne = false;
  std::vector<int> versions;
  std::vector<TivaneCore::ObjectFileIDMap*> maps;
  std::vector<int> values;
};

// Valid slots are 0 to 99. Registering outside that range has to be a no-op, because the slot
// number indexes a table.
TEST_F(JobFileTest, RegistrySlotsOutsideTheTableAreIgnored) {
  RecordingReader reader;
  registerTivaneBlockReader(100, &reader);
  registerTivaneBlockReader(-1, &reader);
  EXPECT_EQ(TivaneLib::GetTivaneBlockReader(100), nullptr);
  EXPECT_EQ(TivaneLib::GetTivaneBlockReader(-1), nullptr);
  // Slot 99 is looked at before it is used, to show that the registration at 100 was dropped and
  // not moved to the last slot.
  EXPECT_EQ(TivaneLib::GetTivaneBlockReader(99), nullptr);
  registerTivaneBlockReader(99, &reader);
  EXPECT_EQ(TivaneLib::GetTivaneBlockReader(99), &reader);
  // Registering null frees the slot. The table keeps the bare pointer, so a local reader has to be
  // taken out before it goes out of scope.
  registerTivaneBlockReader(99, nullptr);
  EXPECT_EQ(TivaneLib::GetTivaneBlockReader(99), nullptr);
}

TEST_F(JobFileTest, RegisteredReadersAndEmptyBlocks) {
  RecordingReader archive, certified, host29;
  host29.readOne = true;
  registerTivaneBlockReader(24, &archive);
  registerTivaneBlockReader(28, &certified);
  registerTivaneBlockReader(29, &host29);
  Bytes bytes = Header('1', '9', QorDB::getppi(), 127, 127);
  bytes.block(24, Bytes());                    // read even when empty
  bytes.block(28, Bytes());                    // not read when empty
  bytes.block(29, Bytes().i32(4711).i32(99));  // reader reads less than the block
  bytes.block(42, Bytes().text("next", false));
  bytes.i32(5);
  ReadOptions options = PlainOpen();
  // With the option set, the empty content is the one reason left for block 28 not to reach its
  // reader.
  options.readCertifiedSession = 1;
  ASSERT_EQ(ReadBytesInto(mJob, bytes, options), 0);
  EXPECT_EQ(archive.versions, std::vector<int>{19});
  EXPECT_TRUE(certified.versions.empty());
  // The block holds 8 bytes and the reader takes 4, so 99 is left over. The reader continues from
  // the block's stored end and not from where the callback stopped, or 99 would be taken for the
  // next tag.
  EXPECT_EQ(host29.values, std::vector<int>{4711});
  EXPECT_NE(host29.maps.at(0), nullptr);
  EXPECT_EQ(mJob->GetBrisardSettings()->settings, "next");  // went on at the block end
  registerTivaneBlockReader(24, nullptr);
  registerTivaneBlockReader(28, nullptr);
  registerTivaneBlockReader(29, nullptr);
}

TEST_F(JobFileTest, HostBlock16IsReadAfterAllOthers) {
  // The value starts at 0 and the file holds 42, so a value still 0 after the first read shows
  // that the reader was not called without readHostBlock.
  struct Order : TivaneReadBlockCallBack {
    void Read(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap*, int) override {
      value = QorSys::FilRead32(file);
      settingsSeen = job->HasBrisardSettings();
    }
    int value = 0;
    bool settingsSeen = false;
  } reader;
  registerTivaneBlockReader(16, &reader);
  Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
  bytes.block(16, Bytes().i32(42));
  bytes.block(42, Bytes().text("x", false));
  bytes.i32(5);
  ReadOptions options = PlainOpen();
  ASSERT_EQ(ReadBytesInto(mJob, bytes, options), 0);
  EXPECT_EQ(reader.value, 0);  // not asked for
  options.readHostBlock = 1;
  ASSERT_EQ(ReadBytesInto(mJob, bytes, options), 0);
  EXPECT_EQ(reader.value, 42);
  EXPECT_TRUE(reader.settingsSeen);
  registerTivaneBlockReader(16, nullptr);
}

// ---- Writer: which blocks, in which order -----------------------------------

struct Saver : TivaneSaveBlockCallBack {
  // The answer of HasData is fixed for each saver, so a test can give one no data and still see
  // whether its block is written. Save stores the version it is given, both in the file and in the
  // list.
  explicit Saver(bool hasData) : mHasData(hasData) {}
  bool HasData(jobstr*) override { return mHasData; }
  void Save(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int version) override {
    QorSys::FilWrite32(file, version);
    versions.push_back(version);
  }
  bool mHasData;
  std::vector<int> versions;
};

TEST_F(JobFileTest, WrittenTagsFollowTheOptions) {
  SaveTivaneFileOptions silent;
  silent.applicationName = "ZODudu";
  SaveTivaneFileOptions named;
  // Block 22 has room for six characters of the name. Block 31 appears when the name is not
  // exactly what those six hold: ZODudu needs none, while the longer ZODuduX and the padded ZO do.
  named.applicationName = "ZODuduX";  // longer, same six first characters
  SaveTivaneFileOptions shortName;
  shortName.applicationName = "ZO";

  // Blocks 23 (job information), 0 (separations), 4 (objects), 24 (the
  // archive every job has), 25 (station numbers) and 8 (notes) are always
  // written, block 21 (stroke parents) unless an older version is written,
  // block 27 (colour management) last of the blocks without a host writer.
  // Block 39 (the XMP packet) comes first.
  const std::vector<int> base{39, 23, 22, 9, 17, 0, 20, 37, 4, 21, 41, 19};
  // The same list without block 21, which is left out when an older version is written.
  const std::vector<int> olderBase{39, 23, 22, 9, 17, 0, 20, 37, 4, 41, 19};
  // With preferences block 3 comes before the archive, 18 after the notes.
  auto with = [&](std::vector<int> tags, std::initializer_list<int> more) {
    tags.insert(tags.end(), more);
    return tags;
  };
  EXPECT_EQ(WrittenTags(silent), with(base, {24, 25, 8, 27}));
  EXPECT_EQ(WrittenTags(named), with(base, {24, 25, 8, 31, 27}));
  EXPECT_EQ(WrittenTags(shortName), with(base, {24, 25, 8, 31, 27}));
  EXPECT_EQ(WrittenTags(silent, 0, 1), with(base, {3, 24, 25, 8, 18, 27}));
  EXPECT_EQ(WrittenTags(named, 1, 1, 17), with(olderBase, {3, 24, 25, 8, 18, 31, 27}));

  // Block 42 depends on the job having such settings, which is why the lists above lack it. It
  // goes between 41 and 19, not at the end.
  mJob->GetBrisardSettings()->settings = "CMYK+OG";
  EXPECT_EQ(WrittenTags(silent),
            (std::vector<int>{39, 23, 22, 9, 17, 0, 20, 37, 4, 21, 41, 42, 19, 24, 25, 8, 27}));
}

TEST_F(JobFileTest, RegisteredWritersFollowTheirConditions) {
  // The values are picked against the expectation: 16 and 32 have no data and are written all the
  // same, 38 has none and is left out, and 28 has data but waits for its option.
  Saver host46(true), archive(true), host16(false), gridWarp(false), certified(true), host29(true),
      host32(false);
  registerTivaneBlockSaver(46, &host46);
  registerTivaneBlockSaver(24, &archive);
  registerTivaneBlockSaver(16, &host16);     // HasData is not asked
  registerTivaneBlockSaver(38, &gridWarp);   // no data: not written
  registerTivaneBlockSaver(28, &certified);  // only with writeCertifiedSession
  registerTivaneBlockSaver(29, &host29);
  registerTivaneBlockSaver(32, &host32);  // HasData is not asked; interactive only

  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  // Host blocks have fixed places whatever the order of registration: 46 before the archive, 16
  // after the notes, and 29 and 32 after block 27. Block 28 is missing because
  // writeCertifiedSession is not set yet.
  EXPECT_EQ(WrittenTags(options), (std::vector<int>{39, 23, 22, 9,  17, 0, 20, 37, 4,  21,
                                                    41, 19, 46, 24, 25, 8, 16, 27, 29, 32}));
  EXPECT_EQ(host46.versions, std::vector<int>{20});

  options.writeCertifiedSession = 1;
  // For the older target 18 both 21 and 46 drop out although a saver for 46 is registered. Block
  // 28 now appears, between 27 and 29.
  EXPECT_EQ(WrittenTags(options, 1, 0, 18), (std::vector<int>{39, 23, 22, 9, 17, 0, 20, 37, 4, 41,
                                                              19, 24, 25, 8, 16, 27, 28, 29, 32}));
  // A saver is given the target version and not the current one, so it can choose the layout of
  // its block.
  EXPECT_EQ(archive.versions.back(), 18);

  // A nonzero artque stands for a run that is not interactive, which removes block 32 alone. It is
  // a global, so it goes back to 0 before the test ends.
  artque = 1;
  EXPECT_EQ(WrittenTags(options), (std::vector<int>{39, 23, 22, 9,  17, 0, 20, 37, 4,  21,
                                                    41, 19, 46, 24, 25, 8, 16, 27, 28, 29}));
  artque = 0;

  for (int tag : {46, 24, 16, 38, 28, 29, 32}) registerTivaneBlockSaver(tag, nullptr);
}

TEST_F(JobFileTest, OlderTargetIsWrittenInTheHeader) {
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  ASSERT_EQ(WriteJob(mJob, Path("old.job"), options, 1, 0, 17), 0);
  const auto bytes = ReadBytes(Path("old.job"));
  // Bytes 6 and 7 of the header hold the version as two digit characters.
  EXPECT_EQ(bytes[6], '1');
  EXPECT_EQ(bytes[7], '7');
  // A target of 13 is refused before the file is created, so a failed call leaves nothing on disk.
  EXPECT_EQ(WriteJob(mJob, Path("bad.job"), options, 1, 0, 13), QorSys::kFilErrParam);
  EXPECT_FALSE(std::filesystem::exists(Path("bad.job")));
}

// ---- Values ------------------------------------------------------------------

TEST_F(JobFileTest, RealNumbersAreTwoIntegers) {
  const auto path = Path("double.bin");
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    filwridou(&file, 2.7);
    filwridou(&file, -0.25);
    filwri16(&file, 0x1234);
    ASSERT_EQ(file.Close(), 0);
  }
  // A real number is stored as the nearest integer and the signed rest in billionths: 2.7 is 3 and
  // -300000000, -0.25 is 0 and -250000000. The 16-bit value follows at once, with no padding
  // between the fields.
  const auto expected = Bytes().i32(3).i32(-300000000).i32(0).i32(-250000000).u16(0x1234);
  EXPECT_EQ(ReadBytes(path), expected.data());
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  EXPECT_DOUBLE_EQ(filreadou(&file), 2.7);
  EXPECT_DOUBLE_EQ(filreadou(&file), -0.25);
}

TEST_F(JobFileTest, CoordinatesAreRelativeToTheBorderAndTheRulerOrigin) {
  borset(mJob, 1000, 2000);  // border corner (4,999,500, 4,999,000)
  const auto path = Path("coords.bin");
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    // The resolution used for scaling is state outside the file and the job. Setting it to the
    // database's own makes the scale 1, so the bytes show the coordinates unscaled.
    TivaneCore::SetJobFileResolution(QorDB::getppi());
    wriv(mJob, &file, 5000000);
    wrih(mJob, &file, 5000000);
    wridis(&file, 77);
    ASSERT_EQ(file.Close(), 0);
  }
  // Coordinates are stored as distances from the border corner: 5,000,000 - 4,999,500 = 500 and
  // 5,000,000 - 4,999,000 = 1000. The 77 is a plain distance and is stored as it is.
  EXPECT_EQ(ReadBytes(path), Bytes().i32(500).i32(1000).i32(77).data());

  rulset(mJob, 100, 200);  // an inserting read moves the ruler origin
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  // Reading adds the ruler origin where writing subtracted the border corner, so 500 + 100 = 600
  // and 1000 + 200 = 1200, while the distance stays 77.
  EXPECT_EQ(reav(mJob, &file), 600);
  EXPECT_EQ(reah(mJob, &file), 1200);
  EXPECT_EQ(readis(&file), 77);
}

// ---- Writer information ---------------------------------------------------------

class WriterInfoTest : public JobFileTest {
 protected:
  // Block 22 holds the date and the OS version, so both are fixed here to make its bytes the same
  // on every machine. Noon UTC falls on the same day in time zones less than twelve hours away.
  void SetUp() override {
    JobFileTest::SetUp();
    QorSys::SetNowProvider([] {
      return std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{12};
    });
    QorSys::SetOsVersionOverride(0x0601);
  }
  // Both overrides are global and would reach later tests. They are removed before the base
  // fixture is taken down, in the reverse order of SetUp.
  void TearDown() override {
    QorSys::SetNowProvider(nullptr);
    QorSys::SetOsVersionOverride(std::nullopt);
    JobFileTest::TearDown();
  }

  // Builds just the start of the block, the code and the date; the numbers are appended by the
  // caller. Without the NUL the date has no end inside the block.
  Bytes Block22(const std::string& code, const std::string& date, bool nul = true) {
    Bytes b;
    b.text(code, false).text(date, nul);
    return b;
  }
};

TEST_F(WriterInfoTest, BlockBytes) {
  // The code is six characters wide with no terminator: longer names are cut, shorter ones filled
  // with spaces, and an empty name gives six spaces.
  const std::pair<const char*, const char*> codes[] = {
      {"ZODudu", "ZODudu"}, {"ZO", "ZO    "}, {"Tivane Editor", "Tivane"}, {"", "      "}};
  for (auto [name, code] : codes) {
    SaveTivaneFileOptions options;
    options.applicationName = name;
    ASSERT_EQ(WriteJob(mJob, Path("info.job"), options), 0);
    const auto bytes = ReadBytes(Path("info.job"));
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("info.job"))), 0);
    const auto outline = TivaneLib::ReadJobFileOutline(&file);
    // The writer information follows the XMP packet (block 39) and the job
    // information (block 23).
    ASSERT_GE(outline.blocks.size(), 3U);
    ASSERT_EQ(outline.blocks[0].tag, 39);
    ASSERT_EQ(outline.blocks[1].tag, 23);
    ASSERT_EQ(outline.blocks[2].tag, 22);
    const auto begin = bytes.begin() + outline.blocks[2].contentPosition;
    // The content is compared as a whole, so a field added to the block or written in another
    // width shows up here.
    const std::vector<uint8_t> content(begin, begin + outline.blocks[2].length);
    const Bytes expected = Bytes()
                               .text(code, false)
                               .text("2026-12-12")
                               .i32(18)
                               .i32(0)
                               .i32(0)
                               .i32(47)
                               .u8(2)
                               .u8(0)
                               .u16(0x0601);
    EXPECT_EQ(content, expected.data()) << name;
  }
}

TEST_F(WriterInfoTest, SaveMakesTheJobCountAsWrittenByThisProgram) {
  mJob->systemInfo =
      new TnLib::SystemInfo("1.1.2001", 11, 2, 3, 100, 7, TnLib::Application::kNonInteractive);
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  ASSERT_EQ(WriteJob(mJob, Path("reset.job"), options), 0);
  EXPECT_EQ(mJob->systemInfo->GetMajorVersion(), 18);
  EXPECT_EQ(mJob->systemInfo->GetBuildNumber(), 47);
  // The save updates the version, build and OS version held by the job but not its date. The date
  // of the save goes to the file only, which is why the new job below has an empty one until it is
  // read back.
  EXPECT_EQ(mJob->systemInfo->GetDateTime(), "1.1.2001");
  EXPECT_EQ(mJob->systemInfo->GetOsVersion(), 0x0601);

  jobstr* fresh = jobnew(false);
  ASSERT_EQ(WriteJob(fresh, Path("new.job"), options), 0);
  ASSERT_NE(fresh->systemInfo, nullptr);
  EXPECT_EQ(fresh->systemInfo->GetDateTime(), "");

  // Reading gives the date as written.
  jobstr* reader = jobnew(false);
  ASSERT_EQ(ReadInto(reader, Path("new.job"), PlainOpen()), 0);
  ASSERT_NE(reader->systemInfo, nullptr);
  EXPECT_EQ(reader->systemInfo->GetDateTime(), "2026-12-12");
  EXPECT_EQ(reader->systemInfo->GetApplication(), TnLib::Application::kInteractive);
}

// When replaces is false the record already in the job must survive, and osVersion and date are
// not looked at. A null date stands for the cut one, 255 times the letter d.
struct Block22Case {
  const char* name;
  std::vector<uint8_t> content;
  bool replaces;
  int osVersion;
  const char* date;
};

TEST_F(WriterInfoTest, ReaderThresholds) {
  // Major version 12, two zeros and build 158. The cases append this with or without the bytes
  // that follow, to find the shortest content the reader accepts.
  const auto fields = Bytes().i32(12).i32(0).i32(0).i32(158);
  const std::string longDate(300, 'd');
  // The two bytes after the numbers are required; TooShort has one of them and
  // DateTooLongForFields none, so both leave the old record. The OS version after them is
  // optional: if it is missing, the second byte decides, 1 giving 0x1000 and 0 giving 0.
  const std::vector<Block22Case> cases{
      {"TooShort", Bytes().text("ZODudu", false).text("").i32(12).i32(0).i32(0).i32(1).u8(2).data(),
       false, 0, ""},
      {"EndsAfterPlatformByteSet", Block22("ZODudu", "d").append(fields.data()).u8(2).u8(1).data(),
       true, 0x1000, "d"},
      {"EndsAfterPlatformByteClear",
       Block22("ZODudu", "d").append(fields.data()).u8(2).u8(0).data(), true, 0, "d"},
      {"WithOsVersion", Block22("ZODudu", "d").append(fields.data()).u8(1).u8(1).u16(0x0A00).data(),
       true, 0x0A00, "d"},
      {"DateLongerThanTheBlock", Block22("ZODudu", std::string(40, 'x'), false).data(), false, 0,
       ""},
      {"DateTooLongForFields", Block22("ZODudu", "abcdef").append(fields.data()).data(), false, 0,
       ""},
      {"DateOf300Characters", Block22("ZODudu", longDate).append(fields.data()).u8(2).u8(0).data(),
       true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The job holds a plain pointer, so the record of the previous round is deleted before a new
    // one takes its place. Each round starts from the same record, which makes an unwanted
    // replacement visible.
    delete mJob->systemInfo;
    mJob->systemInfo =
        new TnLib::SystemInfo("keep", 1, 2, 3, 4, 5, TnLib::Application::kInteractive);
    Bytes content;
    content.append(c.content);
    Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
    // Block 42 follows in each case, so a rejected or oddly sized block 22 must still leave the
    // reader at the right place for the next tag.
    bytes.block(22, content).block(42, Bytes().text("after", false)).i32(5);
    ASSERT_EQ(ReadBytesInto(mJob, bytes), 0);
    EXPECT_EQ(mJob->GetBrisardSettings()->settings, "after");
    if (!c.replaces) {
      EXPECT_EQ(mJob->systemInfo->GetDateTime(), "keep");
      continue;
    }
    EXPECT_EQ(mJob->systemInfo->GetBuildNumber(), 158);
    EXPECT_EQ(mJob->systemInfo->GetOsVersion(), c.osVersion);
    if (c.date) {
      EXPECT_EQ(mJob->systemInfo->GetDateTime(), c.date);
    } else {
      // The kept text is cut to 255 characters, but all 300 are consumed: the build number read
      // after the date is still 158.
      EXPECT_EQ(mJob->systemInfo->GetDateTime(), std::string(255, 'd'));
    }
  }
}

TEST(SystemInfo, VersionTests) {
  using TnLib::SystemInfo;
  auto info = [](int major, int minor, int build) {
    return SystemInfo("", major, minor, 0, build, 0, TnLib::Application::kInteractive);
  };
  struct Case {
    int major, minor, build;  // the record
    int askMajor, askMinor, askBuild;
    bool older, madeIn;
  };
  // Major, minor and build are compared in that order, so 11.9.500 is older than 12.0.158 and
  // 12.1.1 is not. A build of -1 asks about the version alone, while 0 is an ordinary build
  // number: 8.5.20 is not made in 8.5.0.
  const Case cases[] = {
      {12, 0, 157, 12, 0, 158, true, false}, {12, 0, 158, 12, 0, 158, false, true},
      {11, 9, 500, 12, 0, 158, true, false}, {12, 0, 1, 12, 0, -1, false, true},
      {12, 1, 1, 12, 0, 158, false, false},  {8, 5, 20, 8, 5, 21, true, false},
      {8, 5, 20, 8, 5, 0, false, false},     {16, 0, 110, 16, 0, 111, true, false},
      {18, 0, 47, 18, 0, 47, false, true},   {7, 9, 0, 8, 0, -1, true, false},
  };
  for (const Case& c : cases) {
    const SystemInfo record = info(c.major, c.minor, c.build);
    EXPECT_EQ(record.IsOlderThan(c.askMajor, c.askMinor, c.askBuild), c.older)
        << c.major << "." << c.minor << "." << c.build << " vs " << c.askMajor << "." << c.askMinor
        << "." << c.askBuild;
    EXPECT_EQ(record.IsMadeIn(c.askMajor, c.askMinor, c.askBuild), c.madeIn)
        << c.major << "." << c.minor << "." << c.build;
  }
  std::string text;
  // The text holds major and minor only, without the build.
  info(18, 0, 47).GetVersionString(text);
  EXPECT_EQ(text, "18.0");
}

// ---- Damaged files ---------------------------------------------------------------

TEST_F(JobFileTest, DamagedBlockLengthsEndTheRead) {
  struct Case {
    const char* name;
    Bytes tail;
  };
  // Each tail follows two good blocks. A negative length would move the reader backwards, and
  // 0x7FFFFFFF added to a position in the file no longer fits a 32-bit int, so lengths have to be
  // checked before they are used.
  const Case cases[] = {
      {"Negative", Bytes().i32(42).i32(-8).text("abcdefgh", false).i32(5)},
      {"PastTheEnd", Bytes().i32(42).i32(1000).text("abc", false)},
      {"Huge", Bytes().i32(42).i32(0x7FFFFFFF)},
      {"TruncatedLength", Bytes().i32(42).u8(0)},
      {"TruncatedTag", Bytes().u8(0).u8(0)},
      // The file ends after a whole block without the end tag: cut short.
      {"NoEndTag", Bytes().block(42, Bytes().text("after", false))},
  };
  // A good file, read into the same job after each damaged one.
  Bytes good = Header('2', '0', QorDB::getppi(), 254, 254);
  // Its size of 254 gives a height of 2 against the 1 of the damaged files, so the border tells
  // which file was read last.
  good.block(42, Bytes().text("good", false)).i32(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    // A box and a layer that no block in these files mentions, there to show that a failed read
    // does not touch them.
    const QorSys::tn_rectangle<int> bleed{4990000, 4990000, 5010000, 5010000};
    setbox(job, 2, bleed, true, true, true);
    auto* layer = QorDB::laynew();
    layer->SetName("Artwork");
    QorDB::objins(jobGetSpahan(job), layer);

    Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
    bytes.block(42, Bytes().text("before", false)).block(45, Bytes().i32(1)).append(c.tail.data());
    EXPECT_EQ(ReadBytesInto(job, bytes), QorSys::kFilErrDamagedJob);
    EXPECT_EQ(QorSys::GetFileErrorMessage(QorSys::kFilErrDamagedJob), "Damaged job file");

    // What was read before the damage stays, and the job stays usable: the
    // border has the file's size, the other boxes and the layers are as they
    // were, and the next read of a good file works.
    EXPECT_EQ(job->GetBrisardSettings()->settings,
              std::string(c.name) == "NoEndTag" ? "after" : "before");
    EXPECT_EQ(borbot(job) - bortop(job), 1);
    QorSys::tn_rectangle<int> box{};
    ASSERT_TRUE(getboxconst(job, 2, box));
    EXPECT_EQ(box, bleed);
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    ASSERT_EQ(tree->getCount(), 1);
    // The pointer is compared, not just the name: the layer must be the same object and not one
    // made anew.
    EXPECT_EQ(tree->getHeader(), layer);
    EXPECT_EQ(layer->getName(), "Artwork");

    EXPECT_EQ(ReadBytesInto(job, good), 0);
    EXPECT_EQ(job->GetBrisardSettings()->settings, "good");
    EXPECT_EQ(borbot(job) - bortop(job), 2);
    EXPECT_EQ(tree->getCount(), 1);
    jobClose(job);
  }
}

TEST_F(JobFileTest, OlderFileWithABlockThatCannotBeSkippedEndsCleanly) {
  Bytes bytes = Header(0x20, '9', QorDB::getppi(), 127, 127);
  // In a file this old, tag 17 comes without a way to skip it. The reader stops there and returns
  // 0, keeping what it has, and the numbers 1, 2 and 3 are not taken for blocks.
  bytes.i32(1).i32(4).i32(0).i32(17).i32(1).i32(2).i32(3);  // preview skipped, then tag 17
  TivaneReadInfo info;
  EXPECT_EQ(ReadBytesInto(mJob, bytes, PlainOpen(), &info), 0);
  EXPECT_EQ(info.fileVersion, 9);

  Bytes negative = Header(0x20, '9', QorDB::getppi(), 127, 127);
  // The preview block of the older layout has a length as well, and a negative one is damage just
  // as in the current layout.
  negative.i32(1).i32(-4);
  EXPECT_EQ(ReadBytesInto(mJob, negative), QorSys::kFilErrDamagedJob);

  // An older file that ends without the end tag was cut short.
  Bytes cut = Header(0x20, '9', QorDB::getppi(), 127, 127);
  cut.i32(1).i32(4).i32(0);
  EXPECT_EQ(ReadBytesInto(mJob, cut), QorSys::kFilErrDamagedJob);
}

TEST_F(JobFileTest, ZeroResolutionIsDamage) {
  // Sizes are scaled by database resolution over file resolution, so a zero has to be caught
  // before the division.
  EXPECT_EQ(ReadBytesInto(mJob, Header('2', '0', 0, 127, 127).i32(5)), QorSys::kFilErrDamagedJob);
}

TEST_F(JobFileTest, EmptyAndTinyFiles) {
  // The header takes 36 bytes, so 35 is one short of it. The other sizes stop inside or right
  // after the magic, before the last version digit, after the digits and among the numbers. Only a
  // nonzero result is asked for, not a certain code.
  for (std::size_t size : {0u, 1u, 4u, 7u, 8u, 20u, 35u}) {
    Bytes bytes = Header('2', '0', QorDB::getppi(), 127, 127);
    Bytes cut;
    cut.append(std::vector<uint8_t>(bytes.data().begin(), bytes.data().begin() + size));
    EXPECT_NE(ReadBytesInto(mJob, cut), 0) << size;
  }
}

}  // namespace

namespace {

// ---- A whole job ------------------------------------------------------------------

TEST_F(JobFileTest, BorderBoxesAndGuidesRoundTrip) {
  borset(mJob, 200000, 300000);
  // The border runs from 4,900,000 to 5,100,000 and from 4,850,000 to 5,150,000. One box lies
  // 10,000 outside it and the other 10,000 inside, so mixing up any of the three shows in the
  // comparison.
  const QorSys::tn_rectangle<int> bleed{4890000, 4840000, 5110000, 5160000};
  const QorSys::tn_rectangle<int> trim{4910000, 4860000, 5090000, 5140000};
  setbox(mJob, 2, bleed, true, true, true);
  setbox(mJob, 4, trim, true, true, true);
  usebox(mJob, 4, true);  // the trim box is the border when the job is saved
  mJob->guides[0] = {1, 4900000, 0};
  mJob->guides[1] = {0, 5050000, 0};
  mJob->guides[2] = {1, 5120000, 0};
  mJob->GetBrisardSettings()->settings = "CMYK+OG";
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Editor";
  ASSERT_EQ(WriteJob(mJob, Path("whole.job"), options, 0, 1, 0), 0);

  jobstr* copy = jobnew(false);
  TivaneReadInfo info;
  ASSERT_EQ(ReadInto(copy, Path("whole.job"), PlainOpen(), &info), 0);
  EXPECT_EQ(info.fileVersion, 20);
  EXPECT_EQ(getcurrentboxtype(copy), 4);
  // Goes over every index, not just the two boxes set here, so a box that the read adds or loses
  // is found as well.
  for (int index = 0; index < kBoxCount; ++index) {
    QorSys::tn_rectangle<int> original{}, read{};
    const bool had = getboxconst(mJob, index, original);
    EXPECT_EQ(getboxconst(copy, index, read), had) << index;
    if (had) {
      EXPECT_EQ(read, original) << index;
    }
  }
  EXPECT_EQ(rulv(copy), rulv(mJob));
  EXPECT_EQ(rulh(copy), rulh(mJob));
  for (int i = 0; i < kJobGuideCount; ++i) {
    // The stored kind byte becomes the flags (2 for a vertical guide); the
    // direction, bit 0, is what the flags mean.
    EXPECT_EQ(GetGuideFlags(copy, i) & 1, GetGuideFlags(mJob, i) & 1) << i;
    EXPECT_EQ(GetGuidePosition(copy, i), GetGuidePosition(mJob, i)) << i;
  }
  EXPECT_EQ(copy->GetBrisardSettings()->settings, "CMYK+OG");
  ASSERT_NE(copy->systemInfo, nullptr);
  EXPECT_EQ(copy->systemInfo->GetMajorVersion(), 18);
}

TEST_F(JobFileTest, InsertingReadPlacesBoxesAtTheRulerOrigin) {
  borset(mJob, 100000, 100000);  // corner (4,950,000, 4,950,000)
  setbox(mJob, 2, {4960000, 4970000, 5000000, 5010000}, true, true, true);
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  ASSERT_EQ(WriteJob(mJob, Path("insert.job"), options), 0);

  jobstr* target = jobnew(false);
  rulset(target, 1000000, 2000000);  // where the file's border corner lands
  ReadOptions insert;
  insert.insertMode = 1;
  insert.readBoxes = 1;
  ASSERT_EQ(ReadInto(target, Path("insert.job"), insert), 0);
  QorSys::tn_rectangle<int> box{};
  ASSERT_TRUE(getboxconst(target, 2, box));
  // Each edge is taken relative to the file's border corner and then moved to the ruler origin:
  // 4,960,000 - 4,950,000 + 1,000,000 = 1,010,000 for the top, 4,970,000 - 4,950,000 + 2,000,000 =
  // 2,020,000 for the left. The size of the box does not change.
  EXPECT_EQ(box, (QorSys::tn_rectangle<int>{1010000, 2020000, 1050000, 2060000}));
}

}  // namespace

namespace {

// Each call has one null argument. The file object is never opened, so the calls with a null job
// must be refused before the file is used.
TEST_F(JobFileTest, MissingJobOrFileIsRefused) {
  TivaneReadInfo info;
  SaveTivaneFileOptions save;
  QorSys::fil file;
  EXPECT_EQ(ReadTivaneFile(nullptr, &file, info, PlainOpen(), nullptr), QorSys::kFilErrParam);
  EXPECT_EQ(ReadTivaneFile(mJob, nullptr, info, PlainOpen(), nullptr), QorSys::kFilErrParam);
  EXPECT_EQ(artwrite(nullptr, &file, 0, 0, 0, save), QorSys::kFilErrParam);
  EXPECT_EQ(artwrite(mJob, nullptr, 0, 0, 0, save), QorSys::kFilErrParam);
}

}  // namespace

namespace {

TEST_F(JobFileTest, ExtremeSizesInTheHeaderDoNotOverflow) {
  // The preferences are read with the media box made of the file's size; a
  // file of a tiny resolution scales its size up to the ends of the int
  // range. Negative sizes are damage; sizes beyond the job square are cut to
  // it and reported.
  struct Case {
    int64_t height;
    int64_t width;
    int result;
  };
  const int damaged = QorSys::kFilErrDamagedJob;
  // One negative side is enough for damage, whatever the other one holds. In the last row -127 is
  // just -1 after the division by 127, the smallest negative size.
  const Case cases[] = {{INT32_MIN, INT32_MIN, damaged},
                        {INT32_MAX, INT32_MAX, 0},
                        {INT32_MIN, INT32_MAX, damaged},
                        {0, -127, damaged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.width);
    // The rounds share one job and one message recorder; without this a message from an earlier
    // round could satisfy the check for the row that is cut.
    mMessages.Clear();
    // A file resolution of 1 scales by the whole database resolution, the largest factor a
    // whole-number resolution allows.
    Bytes bytes = Header('2', '0', 1, c.height, c.width);
    bytes.block(3, Bytes().i32(0)).i32(5);
    TivaneReadInfo info;
    EXPECT_EQ(ReadBytesInto(mJob, bytes, PlainOpen(), &info), c.result);
    if (c.result == 0) {
      EXPECT_EQ(info.height, kJobSquare);
      EXPECT_EQ(info.width, kJobSquare);
      // A side of kJobSquare leaves no room to spare around the centre, so the border has to run
      // exactly from 0 to kJobSquare.
      EXPECT_EQ(bortop(mJob), 0);
      EXPECT_EQ(borbot(mJob), kJobSquare);
      EXPECT_FALSE(mMessages.Records().empty());
    }
  }
}

}  // namespace
