// The separation table of the job file: writing for every target, the read
// modes and the map from file separations to job slots, and damaged tables.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/separation/separation_test_util.h"
#include "tests/support/byte_builder.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>

#include <objectdb/objectdb.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using SeparationTest::ExpectTableInvariants;
using SeparationTest::JobFixture;
using SeparationTest::NamesInOrder;
using SeparationBytes = TestSupport::Bytes;

namespace {

int32_t Fixed(double value) { return static_cast<int32_t>(std::lround(value * 65536.0)); }

class SeparationFileTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_sepfile_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    std::filesystem::remove_all(mFolder);
    JobFixture::TearDown();
  }

  std::vector<uint8_t> Write(jobstr* job, bool old = false, int version = 20) {
    const auto path = mFolder / "table.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    sepwri(job, &file, old, version, false);
    EXPECT_EQ(file.Close(), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Reads `bytes` as a table of `version` in `mode`; the answer, or the
  // error code raised (negative).
  int Read(jobstr* job, const std::vector<uint8_t>& bytes, int mode, int version = 20,
           long dotGainPosition = -1, long dotGainEnd = -1) {
    const auto path = mFolder / "read.bin";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    int result = 0;
    try {
      result = seprea(job, &file, mode, version, dotGainPosition, dotGainEnd,
                      static_cast<long>(bytes.size()), false, false, false);
      mEnd = QorSys::filpos(&file);
    } catch (const QorSys::FileError& error) {
      result = error.code();
    }
    file.Close();
    return result;
  }

  jobstr* NewJob() {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    return job;
  }

  static int AddTo(jobstr* job, const std::string& name, int c = 0, int m = 0, int y = 0,
                   int k = 100) {
    return TivaneLib::AddSeparation(job, name, -360.0F, c, m, y, k);
  }

  std::filesystem::path mFolder;
  long mEnd = -1;
};

// A table of version 20 by hand: header, `records`, process section.
SeparationBytes TableBytes(int count, const SeparationBytes& records,
                 const std::vector<int>& process = {255, 255, 255, 255}, int inkResolution = 75) {
  SeparationBytes b;
  b.u16(8).i32(0).i32(0);  // dot shape and ruling of a job without screens
  b.i32(count).append(records.data());
  b.u16(8);
  for (int p : process) b.u8(p);
  b.i32(inkResolution);
  return b;
}

// One record of version 18 or 19 (framed, parameter id, nothing more).
SeparationBytes Record19(const std::string& name, int position, int c = 0, int m = 0, int y = 0,
               int k = 100) {
  SeparationBytes body;
  body.text(name).i32(Fixed(-1)).u8(c).u8(m).u8(y).u8(k).u8(0).u8(0).u8(0).u8(0).u8(position).i32(
      0);
  return SeparationBytes().u16(static_cast<int>(body.size())).append(body.data());
}

TEST_F(SeparationFileTest, SixtyFourSeparationsReadInPlaceGiveTheIdentityMap) {
  for (int i = 0; i < 64; ++i) ASSERT_EQ(Add("Ink " + std::to_string(i)), i);
  const std::vector<uint8_t> bytes = Write(mJob);
  std::fill(std::begin(sepmap), std::end(sepmap), int8_t{5});

  jobstr* read = NewJob();
  EXPECT_EQ(Read(read, bytes, kSeparationReadReplace), 64);
  EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
  EXPECT_EQ(sepmapnum, 64);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(sepmap[i], i);
    EXPECT_EQ(GetSeparationName(read, i), "Ink " + std::to_string(i));
  }
  ExpectTableInvariants(read, "after the read");
}

// Every field of a record comes back from a version-20 table; the angle
// -30 is stored as 330, no angle as -1.
TEST_F(SeparationFileTest, RecordRoundTrip) {
  const int spot = Add("Spot Blue", 80, 40, 0, 5);
  const int varnish = Add("Gloss", 0, 0, 0, 0);
  scrdefsetang(mJob, spot, -30.0F);
  SeparationRecord& record = Table().records[spot];
  record.inkCoverage = 2500000.0F;
  record.coverageBox = {bortop(mJob) + 100, borlef(mJob) + 200, bortop(mJob) + 300,
                        borlef(mJob) + 400};
  record.usage = 5;
  record.labL = 40.5F;
  record.labA = -12.25F;
  record.labB = 7.0F;
  record.printingMethod = "flexo";
  markSeparationAsVarnish(mJob, varnish, true);
  const std::vector<uint8_t> bytes = Write(mJob);

  // The angle of the spot record: after the length and the name.
  const size_t angleAt = 8 + 2 + 4 + 2 + std::string("Spot Blue").size() + 1;
  ASSERT_GT(bytes.size(), angleAt + 4);
  const int32_t angle = (bytes[angleAt] << 24) | (bytes[angleAt + 1] << 16) |
                        (bytes[angleAt + 2] << 8) | bytes[angleAt + 3];
  EXPECT_EQ(angle, Fixed(330));

  jobstr* read = NewJob();
  ASSERT_EQ(Read(read, bytes, kSeparationReadReplace), 2);
  const SeparationRecord& back = read->separations->records[spot];
  EXPECT_EQ(back.name, "Spot Blue");
  EXPECT_EQ(back.c, 80);
  EXPECT_EQ(back.m, 40);
  EXPECT_EQ(back.k, 5);
  EXPECT_FLOAT_EQ(scrang(read, 0, spot), -30.0F);
  EXPECT_EQ(scrang(read, 0, varnish), kNoScreenAngle);
  EXPECT_FLOAT_EQ(back.inkCoverage, 2500000.0F);
  EXPECT_EQ(back.coverageBox.top - bortop(read), 100);
  EXPECT_EQ(back.coverageBox.right - borlef(read), 400);
  EXPECT_EQ(back.usage, 5);
  EXPECT_NEAR(back.labA, -12.25F, 1e-6);
  EXPECT_EQ(back.printingMethod, "flexo");
  EXPECT_TRUE(separationIsVarnish(read, varnish));
  EXPECT_FALSE(separationIsVarnish(read, spot));
}

// A UTF-8 name longer than the 255 bytes a slot keeps is cut between
// characters; a record of version 18 read as version 20 lacks the fields of
// 20, which take their defaults.
TEST_F(SeparationFileTest, LongNamesAreCutBetweenCharacters) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes
  jobstr* read = NewJob();
  ASSERT_EQ(Read(read, TableBytes(1, Record19(name, 0)).data(), kSeparationReadReplace), 1);
  EXPECT_EQ(mEnd, TableBytes(1, Record19(name, 0)).size());
  const SeparationRecord& record = read->separations->records[0];
  EXPECT_EQ(record.name, name.substr(0, 254));
  EXPECT_EQ(record.inkCoverage, -1.0F);
  EXPECT_EQ(record.printingMethod, "unknown");
}

// Version 11 has no process section: the first four are the process inks.
TEST_F(SeparationFileTest, VersionElevenMakesTheFirstFourProcess) {
  SeparationBytes b;
  b.i32(0).i32(Fixed(150)).i32(5);
  int position = 0;
  for (const char* name : {"C", "M", "Y", "K", "Pantone 300"}) {
    b.text(name).i32(Fixed(45)).u8(0).u8(0).u8(0).u8(100).u8(0).u8(0).u8(0);
    b.u8(0).u8(position++);  // opaque, position
  }
  jobstr* read = NewJob();
  ASSERT_EQ(Read(read, b.data(), kSeparationReadReplace, 11), 5);
  EXPECT_EQ(mEnd, b.size());
  for (int index = 0; index < 4; ++index) EXPECT_EQ(sepgetcmyk(read, index), index);
  EXPECT_EQ(sepmapnum, 5);
}

// A version-19 table carries parameter ids but no ink coverage: every
// coverage is -1 and the resolution 75.
TEST_F(SeparationFileTest, VersionNineteenHasNoInkCoverage) {
  const int spot = Add("Spot");
  Table().records[spot].inkCoverage = 1000.0F;
  Table().inkResolution = 300;
  const std::vector<uint8_t> bytes = Write(mJob, true, 19);
  // The table, then the screens section, whose u16 length covers the rest.
  const std::vector<uint8_t> table =
      TableBytes(1, Record19("Spot", 0), {255, 255, 255, 255}, 300).data();
  ASSERT_GE(bytes.size(), table.size() + 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(table.size())),
            table);
  EXPECT_EQ(table.size() + 2 + (size_t{bytes[table.size()]} << 8 | bytes[table.size() + 1]),
            bytes.size());

  jobstr* read = NewJob();
  read->separations->inkResolution = 150;
  read->separations->records[0].inkCoverage = 5.0F;
  ASSERT_EQ(Read(read, bytes, kSeparationReadReplace, 19), 1);
  EXPECT_EQ(read->separations->records[0].inkCoverage, -1.0F);
  EXPECT_EQ(read->separations->inkResolution, 75);
}

// Merging cyan: into a job with cyan it maps to the job's cyan; into a job
// without, it is added and becomes the job's process cyan.
TEST_F(SeparationFileTest, MergingCyan) {
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  const int spot = Add("Orange", 0, 60, 100, 0);
  // Inserting brings the inks the artwork uses (usage 1); unused ones stay out.
  for (int slot = 0; slot < 5; ++slot) Table().records[slot].usage = 1;
  const std::vector<uint8_t> bytes = Write(mJob);
  const int fileCyan = DisplayPositionOfSlot(mJob, sepgetcmyk(mJob, 0));
  ASSERT_GE(fileCyan, 0);

  jobstr* withCyan = NewJob();
  SeparationsController::Instance().AddCMYKSeparations(withCyan);
  const int before = withCyan->separations->count;
  ASSERT_EQ(Read(withCyan, bytes, kSeparationReadMerge), 5);
  EXPECT_EQ(sepmap[fileCyan], sepgetcmyk(withCyan, 0));
  EXPECT_EQ(withCyan->separations->count, before + 1);  // only the orange
  EXPECT_EQ(GetSeparationName(withCyan, sepmap[DisplayPositionOfSlot(mJob, spot)]), "Orange");
  ExpectTableInvariants(withCyan, "merged into a job with cyan");

  jobstr* withoutCyan = NewJob();
  AddTo(withoutCyan, "Green", 100, 0, 100, 0);
  ASSERT_EQ(sepgetcmyk(withoutCyan, 0), -1);
  ASSERT_EQ(Read(withoutCyan, bytes, kSeparationReadMerge), 5);
  const int added = sepmap[fileCyan];
  ASSERT_GE(added, 0);
  EXPECT_EQ(GetSeparationName(withoutCyan, added), "Cyan");
  EXPECT_EQ(sepgetcmyk(withoutCyan, 0), added);
  EXPECT_EQ(getSeparationMapping()[fileCyan], added);
  ExpectTableInvariants(withoutCyan, "merged into a job without cyan");
}

// A merge takes the stored usage: an ink the artwork does not use (0) is
// left out and maps to none; one used only through soft masks (2) is added.
// The preview merge (mode 2) leaves the map of the last file read alone.
TEST_F(SeparationFileTest, MergesFollowTheStoredUsage) {
  const int used = Add("Used");
  const int unused = Add("Unused");
  const int masks = Add("Masks only");
  Table().records[used].usage = 1;
  Table().records[unused].usage = 0;
  Table().records[masks].usage = 2;
  const std::vector<uint8_t> bytes = Write(mJob);

  jobstr* merged = NewJob();
  AddTo(merged, "Existing");
  ASSERT_EQ(Read(merged, bytes, kSeparationReadMerge), 3);
  EXPECT_EQ(NamesInOrder(merged), (std::vector<std::string>{"Existing", "Used", "Masks only"}));
  EXPECT_EQ(sepmap[unused], -1);
  EXPECT_EQ(getSeparationMapping()[unused], -1);
  EXPECT_EQ(getSeparationUsage()[unused], 0);
  EXPECT_EQ(getSeparationUsage()[masks], 2);
  EXPECT_EQ(GetSeparationName(merged, sepmap[masks]), "Masks only");
  ExpectTableInvariants(merged, "merged");

  std::fill(std::begin(sepmap), std::end(sepmap), int8_t{9});
  sepmapnum = 2;
  jobstr* preview = NewJob();
  ASSERT_EQ(Read(preview, bytes, kSeparationReadPreview), 3);
  EXPECT_EQ(NamesInOrder(preview), (std::vector<std::string>{"Used", "Masks only"}));
  EXPECT_EQ(sepmap[0], 9);
  EXPECT_EQ(sepmapnum, 2);
  EXPECT_GE(getSeparationMapping()[masks], 0);
  ExpectTableInvariants(preview, "preview");
}

// The dot-gain curves are read by the file's positions and land in the
// slots the file's separations were given: here file separation 0 becomes
// slot 1 of a job that has a separation already.
TEST_F(SeparationFileTest, DotGainCurvesFollowTheMap) {
  SeparationBytes table;  // version 15: nothing framed
  table.i32(1).i32(Fixed(100)).i32(1);
  table.text("Gold").i32(Fixed(45)).u8(0).u8(20).u8(80).u8(0).u8(200).u8(160).u8(0).u8(0).u8(0);
  table.u8(255).u8(255).u8(255).u8(255);
  const long dotGainAt = table.size();
  table.u8(0).u8(2).u8(0).u8(1).u16(500).u16(600).u16(1000).u16(1000).u8(254);

  jobstr* job = NewJob();
  ASSERT_EQ(AddTo(job, "Existing"), 0);
  sepmapnum = 0;  // the map of an earlier file must not matter
  ASSERT_EQ(Read(job, table.data(), kSeparationReadWithInkCoverage, 15, dotGainAt, table.size()),
            1);
  ASSERT_EQ(sepmap[0], 1);
  const scrtyp* screen = scrpoi(job, 0);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->ps.dotgain, nullptr);
  EXPECT_FALSE(screen->ps.dotgain->common);
  EXPECT_EQ(screen->ps.dotgain->film[1][0], 500);
  EXPECT_EQ(screen->ps.dotgain->printed[1][0], 600);
  EXPECT_EQ(DotgainPointCount(screen->ps.dotgain.get(), 0), 0);
  EXPECT_FLOAT_EQ(scrang(job, 0, 1), 45.0F);
}

// Mode 4 changes nothing but the map: file separation i goes to the job
// separation at its display position, when that one is named and enabled.
TEST_F(SeparationFileTest, MapOnlyFollowsTheDisplayPosition) {
  const std::vector<uint8_t> records = [] {
    SeparationBytes b;
    for (int p : {1, 0, 2, 9}) b.append(Record19("Any", p).data());
    return b.data();
  }();
  SeparationBytes file;
  file.u16(8).i32(0).i32(Fixed(60)).i32(4).append(records).u16(4).u8(255).u8(255).u8(255).u8(255);

  jobstr* job = NewJob();
  const int a = AddTo(job, "A");
  const int b = AddTo(job, "B");
  const int c = AddTo(job, "C");
  sepDisable(job, DisplayPositionOfSlot(job, c));
  const std::vector<std::string> names = NamesInOrder(job);
  ASSERT_EQ(Read(job, file.data(), kSeparationReadMapOnly, 19), 0);
  EXPECT_EQ(sepmapnum, 4);
  EXPECT_EQ(sepmap[0], job->separations->displayOrder[1]);
  EXPECT_EQ(sepmap[0], b);
  EXPECT_EQ(sepmap[1], a);
  EXPECT_EQ(sepmap[2], -1);  // disabled
  EXPECT_EQ(sepmap[3], -1);  // beyond the count
  EXPECT_EQ(NamesInOrder(job), names);
}

// Twelve separations through whole job files of every target: opened, the
// table comes back; inserted into a job with the process inks, only the
// spots are added.
TEST_F(SeparationFileTest, JobFileRoundTripForEveryTarget) {
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  for (int i = 0; i < 8; ++i) Add("Spot " + std::to_string(i), 10 * i, 5, 0, 20);
  scrdefsetang(mJob, 5, -30.0F);
  markSeparationAsOpaque(mJob, 6, true);
  for (int slot = 0; slot < 12; ++slot) Table().records[slot].usage = 1;
  const std::vector<std::string> names = NamesInOrder(mJob);
  ASSERT_EQ(names.size(), 12u);
  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  for (const int target : {0, 19, 18, 17, 16, 15, 14}) {
    SCOPED_TRACE(target);
    const auto path = mFolder / "twelve.job";
    ASSERT_EQ(TestJobFile::WriteJob(mJob, path, save, target ? 1 : 0, 0, target), 0);

    jobstr* opened = NewJob();
    ASSERT_EQ(TestJobFile::ReadInto(opened, path, ReadOptions()), 0);
    EXPECT_EQ(NamesInOrder(opened), names);
    EXPECT_EQ(sepmapnum, 12);
    for (int index = 0; index < 4; ++index) {
      EXPECT_EQ(GetSeparationName(opened, sepgetcmyk(opened, index)),
                TivaneLib::ProcessSeparationName(index));
    }
    const SeparationRecord& spot = opened->separations->records[8];
    EXPECT_EQ(spot.name, "Spot 4");
    EXPECT_EQ(spot.c, 40);
    EXPECT_EQ(spot.k, 20);
    EXPECT_FLOAT_EQ(scrang(opened, 0, 5), -30.0F);
    EXPECT_TRUE(separationIsOpaque(opened, 6));
    ExpectTableInvariants(opened, "opened");

    jobstr* inserted = NewJob();
    SeparationsController::Instance().AddCMYKSeparations(inserted);
    ReadOptions insert;
    insert.insertMode = 1;
    ASSERT_EQ(TestJobFile::ReadInto(inserted, path, insert), 0);
    EXPECT_EQ(NamesInOrder(inserted), names);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(sepmap[i], inserted->separations->displayOrder[i]);
    ExpectTableInvariants(inserted, "inserted");
    jobClose(opened);
    jobClose(inserted);
  }
}

// The values of a flat paint by separation name (255: not painted).
std::map<std::string, int> InksOf(jobstr* job, uint16_t paint) {
  std::map<std::string, int> inks;
  const paityp* record = paipoi(job, paint);
  if (!record) return inks;
  const uint8_t* values = colsep(job, record->col);
  for (int slot = 0; values && slot < job->separations->count; ++slot) {
    const SeparationRecord& separation = job->separations->records[slot];
    if (!separation.IsFree() && values[slot] != 255) inks[separation.name] = values[slot];
  }
  return inks;
}

// A separation added at a display position whose free slot another display
// entry names takes that slot. File separations the job-file reader's map
// sent to the slot go to a spare free slot rather than paint with the new
// separation; and the job, saved and opened again, keeps every object's inks
// and the display order.
TEST_F(SeparationFileTest, ReslottedSeparationKeepsEveryObjectsInksThroughTheJobFile) {
  for (const char* name : {"X", "Y", "Z"}) ASSERT_GE(Add(name), 0);
  const int order[3] = {1, 0, 2};
  ASSERT_TRUE(setSeparationOrder(mJob, order, 3));
  ASSERT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"Y", "X", "Z"}));
  // Y deleted where it is shown, its display entry moved to the end: the
  // free slot 1 carries the position byte 2, so display position 1 has no
  // free slot of its own.
  DeleteSeparationAtPosition(mJob, 0);
  ASSERT_TRUE(Table().records[1].IsFree());
  ASSERT_EQ(Table().count, 3);
  ASSERT_EQ(Table().records[1].position, 2);
  ASSERT_EQ(NamesInOrder(mJob), (std::vector<std::string>{"X", "Z"}));

  // A map of the job-file reader that still sends a file separation to the
  // free slot 1.
  std::fill(std::begin(sepmap), std::end(sepmap), int8_t{-1});
  sepmap[0] = 0;
  sepmap[1] = 1;
  sepmap[2] = 2;
  sepmapnum = 3;
  const int added = AddSeparationAtPosition(mJob, "W", -360.0F, 0, 0, 0, 100, 0, 0, 0, false, 1, 1,
                                            false, false, false, true);
  ASSERT_EQ(added, 1);
  EXPECT_EQ(sepmap[0], 0);
  EXPECT_EQ(sepmap[2], 2);
  const int spare = sepmap[1];
  ASSERT_GE(spare, 0);
  EXPECT_NE(spare, 1);
  EXPECT_TRUE(Table().records[spare].IsFree());
  ExpectTableInvariants(mJob, "re-slotted");
  const std::vector<std::string> names = NamesInOrder(mJob);
  ASSERT_EQ(names, (std::vector<std::string>{"X", "W", "Z"}));

  const int x = TivaneLib::FindSeparation(mJob, "X");
  const int w = TivaneLib::FindSeparation(mJob, "W");
  const int z = TivaneLib::FindSeparation(mJob, "Z");
  const std::vector<std::vector<std::pair<int, int>>> paints = {
      {{x, 100}}, {{w, 40}}, {{z, 70}}, {{x, 10}, {w, 20}, {z, 30}}};
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  std::vector<std::map<std::string, int>> expected;
  for (const auto& values : paints) {
    uint8_t v[64];
    std::fill(std::begin(v), std::end(v), 255);
    for (const auto& [slot, percent] : values) v[slot] = static_cast<uint8_t>(percent);
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(painewflat(mJob, 0, v, kOpaque, Normal, kNoSoftMask, 0, false));
    QorDB::objins(layer, path);
    expected.push_back(InksOf(mJob, path->getPaint()));
  }
  ASSERT_EQ(expected[3], (std::map<std::string, int>{{"W", 20}, {"X", 10}, {"Z", 30}}));

  const auto path = mFolder / "reslotted.job";
  ASSERT_EQ(TestJobFile::WriteJob(mJob, path, SaveTivaneFileOptions()), 0);
  jobstr* opened = NewJob();
  ReadOptions options;
  options.keepLayers = 1;
  ASSERT_EQ(TestJobFile::ReadInto(opened, path, options), 0);
  EXPECT_EQ(NamesInOrder(opened), names);
  ExpectTableInvariants(opened, "opened");
  std::vector<std::map<std::string, int>> read;
  QorDB::ListScan scan(jobGetSpahan(opened), QorDB::kPropPath, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.next()) read.push_back(InksOf(opened, object->getPaint()));
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(read, expected);
  jobClose(opened);
}

// Damaged tables leave the job and the map as they were.
TEST_F(SeparationFileTest, DamagedTablesChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int version;
  };
  SeparationBytes tooMany;
  tooMany.u16(8).i32(0).i32(Fixed(60)).i32(65);
  for (int i = 0; i < 65; ++i)
    tooMany.append(Record19(std::string(1, static_cast<char>(0x40 + i)), i).data());
  SeparationBytes negative;
  negative.u16(8).i32(0).i32(Fixed(60)).i32(-1);
  const SeparationBytes processAtCount = TableBytes(1, Record19("One", 0), {1, 255, 255, 255});
  SeparationBytes longRecord;
  longRecord.u16(8).i32(0).i32(Fixed(60)).i32(1).u16(500).text("Cut");
  SeparationBytes cutField;  // the frame ends two bytes into the parameter id
  cutField.u16(8).i32(0).i32(Fixed(60)).i32(1);
  {
    SeparationBytes body;  // name, angle, seven colours, opaque, position
    body.text("Cut").i32(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    cutField.u16(static_cast<int>(body.size()) + 2).append(body.data()).i32(0);
  }
  cutField.u16(4).u8(255).u8(255).u8(255).u8(255);
  const Case cases[] = {
      {"65 separations", tooMany.data(), 20},
      {"a negative count", negative.data(), 20},
      {"a process byte at the count", processAtCount.data(), 20},
      {"a record past the end", longRecord.data(), 20},
      {"a field cut by its frame", cutField.data(), 19},
  };
  AddTo(mJob, "Kept");
  for (const int mode : {kSeparationReadReplace, kSeparationReadMerge, kSeparationReadMapOnly}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
      std::fill(std::begin(sepmap), std::end(sepmap), int8_t{7});
      sepmapnum = 3;
      // Cut fields are the end-of-file error of the frame, which the job
      // reader reports as damage; the rest are damage at once.
      const int result = Read(mJob, c.bytes, mode, c.version);
      EXPECT_TRUE(result == QorSys::kFilErrDamagedJob || result == QorSys::kFilErrEOF) << result;
      EXPECT_EQ(NamesInOrder(mJob), std::vector<std::string>{"Kept"});
      EXPECT_EQ(sepmapnum, 3);
      EXPECT_EQ(sepmap[0], 7);
    }
  }
}

// The older form of the table ends with one screen record: screen 0 when the
// artwork uses it or no other screen, else the last other screen it uses.
// Paints of another screen that no shown object uses leave screen 0.
TEST_F(SeparationFileTest, TheOlderFormEndsWithTheScreenTheArtworkUsesLast) {
  Add("Cyan", 100, 0, 0, 0);
  ASSERT_NE(scrpoi(mJob, 0), nullptr) << "a job has its screen 0";
  const std::string first = scrpoi(mJob, 0)->name;
  std::vector<float> angles(64, kNoScreenAngle);
  const uint16_t beta = scrnew(mJob, "ScreenBeta", 1, 133.0F, angles.data(), nullptr, nullptr, false);
  const uint16_t gamma =
      scrnew(mJob, "ScreenGamma", 1, 175.0F, angles.data(), nullptr, nullptr, false);
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  const auto paint = [&](uint16_t screen) {
    std::array<uint8_t, 64> values{};
    values.fill(255);  // not painted
    values[0] = 50;
    return painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, screen, false);
  };
  struct Case {
    const char* scene;
    std::vector<std::pair<uint16_t, bool>> objects;  // screen, hidden
    std::vector<uint16_t> unusedPaints;               // screens of paints no object has
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no screen at all", {{kNoScreen, false}}, {}, first},
      {"one other screen", {{beta, false}}, {}, "ScreenBeta"},
      {"the last other screen", {{beta, false}, {gamma, false}}, {}, "ScreenGamma"},
      {"screen 0 used as well", {{beta, false}, {0, false}}, {}, first},
      {"a paint of a screen no object has", {{kNoScreen, false}}, {gamma}, first},
      {"a hidden object's screen", {{0, false}, {beta, true}}, {}, first},
  };
  for (const Case& test : cases) {
    for (const uint16_t screen : test.unusedPaints) paint(screen);
    std::vector<QorDB::Path*> added;
    for (const auto& [screen, hidden] : test.objects) {
      QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
      path->setPaint(paint(screen));
      if (hidden) path->setProperties(QorDB::kPropDeleted, true);
      QorDB::objins(layer, path);
      added.push_back(path);
    }
    const std::vector<uint8_t> bytes = Write(mJob, true, 18);
    const std::string text(bytes.begin(), bytes.end());
    for (const std::string& name : {first, std::string("ScreenBeta"), std::string("ScreenGamma")}) {
      EXPECT_EQ(text.find(name) != std::string::npos, name == test.expected)
          << test.scene << ": " << name;
    }
    for (QorDB::Path* path : added) delete path;
  }
}

}  // namespace
