// Dot-gain curves: the job-file list and its older form, comparison and
// merging, the transfer table and the text and XML dot-gain files.

#include <kernel/screening/dotgain.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/byte_builder.h"

#include <kernel/job/run_mode.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>

#include <string>
#include <vector>

namespace {

using ScreeningTest::BytesFile;
using ScreeningTest::JobFixture;
using TestSupport::Bytes;

// Film and printed values are in thousandths, so 500 and 600 mean 0.5 and 0.6. Neither index is
// checked; the caller must stay within the arrays.
void SetPoint(dotjob* set, int curve, int point, int film, int printed) {
  set->film[curve][point] = film;
  set->printed[curve][point] = printed;
}

class DotgainList : public JobFixture {
 protected:
  // Runs the bytes through a real file and the chosen reader. The position reached is kept in
  // mPosition, so that a test can tell whether skipped entries were consumed as well. The caller
  // owns the returned set.
  std::unique_ptr<dotjob> Read(const Bytes& bytes, bool old = false) {
    BytesFile file(bytes.data());
    QorSys::fil handle;
    EXPECT_TRUE(file.Open(handle));
    auto set = CreateDotJob();
    if (old) {
      DotgainReadOld(set.get(), &handle);
    } else {
      DotgainRead(set.get(), &handle);
    }
    mPosition = QorSys::filpos(static_cast<const QorSys::fil*>(&handle));
    return set;
  }
  long mPosition = 0;
};

TEST_F(DotgainList, CommonAndEmptySetsWriteTheirBytes) {
  AddSeparations(3);
  initSeperationMap(mJob);
  auto set = CreateDotJob();
  // A set without points writes nothing but the end byte FE.
  EXPECT_EQ(ScreeningTest::WrittenBytes([&](QorSys::fil* f) { DotgainWrite(mJob, set.get(), f); }),
            std::vector<uint8_t>{0xFE});
  // Points 3 and 7 leave gaps in the curve. The writer closes them up and stores a count of 2
  // followed by the two pairs.
  SetPoint(set.get(), 0, 3, 500, 600);
  SetPoint(set.get(), 0, 7, 1000, 1000);
  set->keepZero[0] = 1;
  const auto bytes =
      ScreeningTest::WrittenBytes([&](QorSys::fil* f) { DotgainWrite(mJob, set.get(), f); });
  // An entry is the position (FF for a common set), the point count, keep zero, keep hundred and
  // then film and printed for each point.
  EXPECT_EQ(
      bytes,
      Bytes().u8(0xFF).u8(2).u8(1).u8(0).u16(500).u16(600).u16(1000).u16(1000).u8(0xFE).data());
  // A separate set writes one entry per output position with points.
  set->common = false;
  CleanDotJob(set.get());
  set->common = false;
  // The file holds the output position, 1, while the points are kept under the slot that the map
  // gives for it.
  const int slot = jobSeparationMap(mJob)[1];
  SetPoint(set.get(), slot, 0, 100, 150);
  set->keepHundred[slot] = 1;
  EXPECT_EQ(ScreeningTest::WrittenBytes([&](QorSys::fil* f) { DotgainWrite(mJob, set.get(), f); }),
            Bytes().u8(1).u8(1).u8(0).u8(1).u16(100).u16(150).u8(0xFE).data());
}

TEST_F(DotgainList, PositionsGoThroughTheSeparationMap) {
  // Three positions are valid: 0 goes to slot 5, 1 to no slot and 2 to slot 2.
  sepmapnum = 3;
  sepmap[0] = 5;
  sepmap[1] = -1;
  sepmap[2] = 2;
  sepmap[3] = 9;  // beyond the file's positions: never used
  Bytes bytes;
  bytes.u8(0).u8(1).u8(1).u8(0).u16(100).u16(200);
  bytes.u8(1).u8(1).u8(0).u8(0).u16(300).u16(300);    // maps to no slot
  bytes.u8(3).u8(1).u8(0).u8(0).u16(400).u16(400);    // beyond sepmapnum
  bytes.u8(200).u8(1).u8(0).u8(0).u16(400).u16(400);  // beyond the map
  // The first 20 of the 25 points are kept, so the last one has p = 19 and printed 19 * 20 = 380.
  // The other five pairs must still be read, or they would be taken for the next entry.
  bytes.u8(2).u8(25).u8(0).u8(1);                     // more points than a curve holds
  for (int p = 0; p < 25; ++p) bytes.u16(p * 10).u16(p * 20);
  bytes.u8(0xFE);
  const auto set = Read(bytes);
  // Reaching the end shows that the entries without a usable slot were consumed in full.
  EXPECT_EQ(mPosition, bytes.size());
  EXPECT_FALSE(set->common);
  EXPECT_EQ(set->film[5][0], 100);
  EXPECT_EQ(set->keepZero[5], 1);
  EXPECT_EQ(DotgainPointCount(set.get(), 2), 20);
  EXPECT_EQ(set->printed[2][19], 380);
  EXPECT_EQ(set->keepHundred[2], 1);
  EXPECT_EQ(DotgainPointCount(set.get(), 9), 0);
  EXPECT_EQ(DotgainPointCount(set.get(), 0), 0);
}

TEST_F(DotgainList, TheOlderFormTurnsTheValuesAround) {
  // Odd length: byte pairs, 1000 - 10 v.
  auto set = Read(Bytes().i32(5).u8(1).u8(10).u8(20).u8(50).u8(40), true);
  EXPECT_TRUE(set->common);
  EXPECT_EQ(set->keepZero[0], 1);
  // The odd form has no byte for keep hundred, so the flag stays 0.
  EXPECT_EQ(set->keepHundred[0], 0);
  EXPECT_EQ(set->film[0][0], 900);
  EXPECT_EQ(set->printed[0][1], 600);
  // Even length: keep hundred, then u16 pairs, 1000 - v.
  set = Read(Bytes().i32(6).u8(0).u8(1).u16(100).u16(250), true);
  EXPECT_EQ(set->keepHundred[0], 1);
  EXPECT_EQ(set->film[0][0], 900);
  EXPECT_EQ(set->printed[0][0], 750);
  EXPECT_EQ(DotgainPointCount(set.get(), 0), 1);
}

TEST_F(DotgainList, DamagedListsEndTheReadAndLeaveTheSetClean) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool old;
  };
  // The first case holds a complete point and lacks only the end byte, yet that point must not
  // survive either. The others give a count or a length that the file cannot satisfy, or a length
  // of zero.
  const std::vector<Case> cases = {
      {"no end byte", Bytes().u8(255).u8(1).u8(0).u8(0).u16(1).u16(2), false},
      {"points past the end", Bytes().u8(255).u8(200).u8(0).u8(0).u16(1).u16(2), false},
      {"older length past the end", Bytes().i32(0x7FFFFFFF).u8(1), true},
      {"older length zero", Bytes().i32(0), true},
  };
  for (const Case& c : cases) {
    BytesFile file(c.bytes.data());
    QorSys::fil handle;
    ASSERT_TRUE(file.Open(handle));
    auto set = CreateDotJob();
    // No case names curve 3, so its point disappears only if the whole set is cleaned when the
    // read fails.
    SetPoint(set.get(), 3, 0, 1, 2);
    EXPECT_THROW(c.old ? DotgainReadOld(set.get(), &handle) : DotgainRead(set.get(), &handle),
                 QorSys::FileError)
        << c.what;
    for (int k = 0; k < kDotCurves; ++k) EXPECT_EQ(DotgainPointCount(set.get(), k), 0) << c.what;
  }
}

TEST(Dotgain, EqualityAndMixingWithOneCommonSet) {
  auto common = CreateDotJob();
  auto separate = CreateDotJob();
  separate->common = false;
  // Two sets without points are equal even though one is common and the other separate.
  EXPECT_TRUE(DotgainEqual(common.get(), separate.get(), 4));
  SetPoint(separate.get(), 2, 0, 500, 550);
  // The common set is still empty, and points in the separate set alone do not count as a
  // difference.
  EXPECT_TRUE(DotgainEqual(common.get(), separate.get(), 4));
  SetPoint(common.get(), 0, 0, 500, 600);
  EXPECT_FALSE(DotgainEqual(common.get(), separate.get(), 4));
  auto same = CreateDotJob();
  SetPoint(same.get(), 0, 0, 500, 600);
  EXPECT_TRUE(DotgainEqual(common.get(), same.get(), 4));
  // The points still agree here; the flag alone makes the sets differ.
  same->keepZero[0] = 1;
  EXPECT_FALSE(DotgainEqual(common.get(), same.get(), 4));

  // A target with a point in curve 0 keeps its curves; a common target
  // mixed with a separate source becomes separate.
  DotgainMix(common.get(), separate.get(), 4);
  EXPECT_FALSE(common->common);
  EXPECT_EQ(common->printed[0][0], 600);
  // The common curve was spread to curve 2 as well, so its 600 stands and not the 550 of the
  // source.
  EXPECT_EQ(common->printed[2][0], 600);
  auto empty = CreateDotJob();
  empty->common = false;
  // This target has no point in curve 0 and therefore takes the curves of the source.
  DotgainMix(empty.get(), separate.get(), 4);
  EXPECT_EQ(empty->printed[2][0], 550);
}

TEST(Dotgain, ASinglePointGivesAFlatTable) {
  auto set = CreateDotJob();
  SetPoint(set.get(), 0, 4, 500, 600);
  double table[256];
  // Curve 7 is asked for, but the set is common, so the point in curve 0 answers. A single point
  // offers no slope, and 600 / 1000 = 0.6 fills all 256 entries.
  ASSERT_EQ(dotmake(set.get(), table, 7), 1);
  for (int j = 0; j < 256; ++j) EXPECT_NEAR(table[j], 0.6, 1e-12) << j;
  // The two flags pin only the ends of the table, entry 0 to 0 and entry 255 to 1; the middle
  // stays at 0.6.
  set->keepZero[0] = 1;
  set->keepHundred[0] = 1;
  ASSERT_EQ(dotmake(set.get(), table, 7), 1);
  EXPECT_EQ(table[0], 0.0);
  EXPECT_EQ(table[255], 1.0);
  EXPECT_NEAR(table[128], 0.6, 1e-12);
  double pdf[256];
  // The PDF table runs the other way round: 0.6 becomes 1 - 0.6 = 0.4, and its entry 0 corresponds
  // to 1 - table[255] = 0.
  ASSERT_TRUE(Dotgain2PDF(set.get(), 0, pdf));
  EXPECT_EQ(pdf[0], 0.0);
  EXPECT_NEAR(pdf[100], 0.4, 1e-12);
  // A set without points and a null set both return 0, which tells the caller that there is no
  // table to use.
  EXPECT_EQ(dotmake(CreateDotJob().get(), table, 0), 0);
  EXPECT_EQ(dotmake(nullptr, table, 0), 0);
  EXPECT_FALSE(Dotgain2PDF(set.get(), 0, nullptr));
}

TEST(Dotgain, ALineThroughTheCornersIsTheIdentity) {
  auto set = CreateDotJob();
  SetPoint(set.get(), 0, 0, 0, 0);
  SetPoint(set.get(), 0, 1, 1000, 1000);
  double table[256];
  ASSERT_EQ(dotmake(set.get(), table, 0), 1);
  EXPECT_NEAR(table[0], 0.0, 1e-9);
  // Entry j stands for j / 255, so entry 51 is 0.2 on both axes.
  EXPECT_NEAR(table[51], 51 / 255.0, 1e-9);
}

class DotgainFiles : public JobFixture {};

TEST_F(DotgainFiles, TheTextFormat) {
  // The second line holds keep zero and keep hundred, and each later line a point in percent. 10
  // and 12 are stored as 100 and 120, while 150 and -3 are limited to 1000 and 0.
  BytesFile file(std::string("tivane dot gain file v1.0\r\n1 0\r\n\r\n10 12\n150 -3\n"));
  QorSys::fil handle;
  ASSERT_TRUE(file.Open(handle));
  EXPECT_TRUE(IsDotGainFile(&handle));
  // The format check reads from the same handle, so the load is put back to the first byte.
  QorSys::filpos(&handle, 0L);
  auto set = CreateDotJob();
  int count = 0;
  ASSERT_EQ(dotLoadFile(&handle, &count, &set->keepZero[0], &set->keepHundred[0], set->film[0],
                        set->printed[0], &set->names[0], &set->changed[0]),
            0);
  // The blank line takes up a point of its own, marked kDotEmpty, which makes the count 3 with two
  // real points.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(set->film[0][0], kDotEmpty);
  EXPECT_EQ(set->film[0][1], 100);
  EXPECT_EQ(set->printed[0][1], 120);
  EXPECT_EQ(set->film[0][2], 1000);
  EXPECT_EQ(set->printed[0][2], 0);
  EXPECT_EQ(set->keepZero[0], 1);
  EXPECT_EQ(set->names[0], "curve.dgc");
}

TEST_F(DotgainFiles, TheXmlFormatChoosesCurvesByName) {
  AddSeparations(3);
  const std::string xml =
      "<root><kvs.dotgain>"
      "<Curve Name=\"Default\"><Point OnFilm=\"10\" Printed=\"11\"/></Curve>"
      "<Curve Name=\"spot 1\" KeepZero=\"true\"><Point OnFilm=\"120\" Printed=\"x\"/></Curve>"
      "<Curve Name=\"DEFAULT\"><Point OnFilm=\"20\" Printed=\"22\"/></Curve>"
      "</kvs.dotgain></root>";
  BytesFile file(xml, "gain.xml");
  QorSys::fil handle;
  ASSERT_TRUE(file.Open(handle));
  EXPECT_TRUE(IsDotGainFile(&handle));
  auto set = CreateDotJob();
  set->common = false;
  // The -1 loads every curve of the set, where the test below passes 0 for a single one.
  ASSERT_EQ(loadAllCurves(&handle, mJob, set.get(), -1), 0);
  const int spot0 = 0, spot1 = 1;
  // The value 120 is limited to 1000, and the unreadable "x" counts as 0.
  EXPECT_EQ(set->film[spot1][0], 1000);
  EXPECT_EQ(set->printed[spot1][0], 0);
  EXPECT_EQ(set->keepZero[spot1], 1);
  // No curve carries this separation's name, so it takes the default one. That name matches
  // without case and the later entry wins, giving 200 and not 100.
  EXPECT_EQ(set->film[spot0][0], 200);
  EXPECT_EQ(set->names[spot0], "gain.xml");
}

TEST_F(DotgainFiles, AMissingCurveIsReported) {
  AddSeparations(1);
  BytesFile file(std::string("<kvs.dotgain><Curve Name=\"Other\"/></kvs.dotgain>"), "gain.xml");
  struct Case {
    int mode;
    int severity;
  };
  // The run mode decides only the severity of the message. The load still returns 0, and the point
  // set beforehand is kept.
  for (const Case& c : std::vector<Case>{{0, 2}, {1, 4}}) {
    QorSys::fil handle;
    ASSERT_TRUE(file.Open(handle));
    artque = c.mode;
    QorGen::RecordingMessageSink sink;
    QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
    auto set = CreateDotJob();
    SetPoint(set.get(), 0, 0, 1, 2);
    EXPECT_EQ(loadAllCurves(&handle, mJob, set.get(), 0), 0);
    QorGen::SetMessageSink(previous);
    // The mode is global, so it is reset before an assertion can end the test early.
    artque = 0;
    ASSERT_EQ(sink.Records().size(), 1U);
    EXPECT_EQ(static_cast<int>(sink.Records()[0].severity), c.severity);
    EXPECT_EQ(set->film[0][0], 1);
  }
}

TEST_F(DotgainFiles, NeitherFormatFails) {
  BytesFile file(std::string("not a curve\n"));
  auto set = CreateDotJob();
  SetPoint(set.get(), 5, 0, 1, 2);
  QorSys::filref ref;
  ASSERT_EQ(QorSys::filrefnew(&ref, file.Path().c_str()), 0);
  EXPECT_EQ(dotgainLoadFile(mJob, set.get(), ref, -1), 1);
  // A file in neither format leaves the existing points as they were.
  EXPECT_EQ(set->film[5][0], 1);
  QorSys::filref missing;
  QorSys::filrefnew(&missing, (file.Path().string() + ".none").c_str());
  EXPECT_EQ(dotgainLoadFile(mJob, set.get(), missing, -1), 1);
}

}  // namespace
