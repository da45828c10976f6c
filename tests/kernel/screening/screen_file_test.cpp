// Screens in files: references and records, the screen section in its two
// forms, block 9's list and the screening file.

#include <kernel/screening/screen_file.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/byte_builder.h"

#include <kernel/job/job_file.h>
#include <kernel/output/devices.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <screeningdb/screens_db.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using ScreeningTest::BytesFile;
using ScreeningTest::JobFixture;
using ScreeningTest::WrittenBytes;
using TestSupport::Bytes;

// Rulings and angles are stored as 16.16 fixed point: 150 becomes 9830400 and -360 becomes
// -23592960. The cast cuts off towards zero, which does not matter for the whole numbers used
// here.
int32_t Fixed(double v) { return static_cast<int32_t>(v * 65536.0); }

// The vector is 64 long however short the list is, and the slots not given hold kNoScreenAngle.
// The list must not exceed 64 values, as std::copy does not grow its target.
std::vector<float> Angles(std::initializer_list<float> set) {
  std::vector<float> angles(64, kNoScreenAngle);
  std::copy(set.begin(), set.end(), angles.begin());
  return angles;
}

// Puts a recording sink in place of the current one for its lifetime and then restores the former
// sink. Instances must end in the reverse order of their creation, which local scopes ensure.
class MessageCapture {
 public:
  MessageCapture() : mPrevious(QorGen::SetMessageSink(&mSink)) {}
  ~MessageCapture() { QorGen::SetMessageSink(mPrevious); }
  std::vector<std::string> Texts() const { return mSink.Texts(); }
  bool Has(const std::string& start) const {
    const auto texts = Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.rfind(start, 0) == 0; });
  }

 private:
  // mSink must stay declared before mPrevious: members are initialised in this order, and the
  // initialiser of mPrevious already hands out the address of mSink.
  QorGen::RecordingMessageSink mSink;
  QorGen::MessageSink* mPrevious;
};

// mJob writes and mOther reads, so what a test finds in mOther has come through the bytes. The
// global sepmap and sepmapnum join the two: they say which slot of the reading job a position in
// the file goes to.
class ScreenFile : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    AddSeparations(3);
    initSeperationMap(mJob);
    mOther = jobnew(false);
    ASSERT_NE(mOther, nullptr);
    for (int i = 0; i < 3; ++i) {
      TivaneLib::AddSeparation(mOther, "Other " + std::to_string(i), -360.0F, 0, 0, 0, 100);
    }
    // The file's positions 0, 1 and 2 go to the slots 0, 1 and 2.
    MapFile({0, 1, 2});
  }
  static void MapFile(const std::vector<int>& slots) {
    // Positions without a slot are -1. The map is global, so a shorter map must also clear what a
    // longer one left behind.
    std::fill(std::begin(sepmap), std::end(sepmap), static_cast<int8_t>(-1));
    for (size_t i = 0; i < slots.size(); ++i) sepmap[i] = static_cast<int8_t>(slots[i]);
    sepmapnum = static_cast<int>(slots.size());
  }
  // Runs `read` on a file of the bytes; answers the position it ends at.
  long ReadBytes(const std::vector<uint8_t>& bytes, const std::function<void(QorSys::fil*)>& read) {
    // The readers work on a QorSys::fil, so the bytes go through a real file. An exception from
    // read passes on to the caller, which the damage tests need; otherwise the position shows how
    // much was consumed.
    BytesFile file(bytes);
    QorSys::fil handle;
    EXPECT_TRUE(file.Open(handle));
    read(&handle);
    return QorSys::filpos(static_cast<const QorSys::fil*>(&handle));
  }
  uint16_t AddPostScript(const char* name, int dotCode, float ruling,
                         std::initializer_list<float> angles, const char* spot = nullptr) {
    const auto a = Angles(angles);
    return scrnew(mJob, name, dotCode, ruling, a.data(), nullptr, spot, false);
  }
  const scrtyp& OtherScreen(uint16_t n) { return *scrpoi(mOther, n); }

  jobstr* mOther = nullptr;
};

// ---- Writing ---------------------------------------------------------------------------

TEST_F(ScreenFile, ARecordIsWrittenOnceThenItsIndex) {
  const uint16_t n = AddPostScript("Dots", 2, 150.0F, {15.0F});
  // No scrwriini runs here, so the counter that numbers the written records is set by hand. The
  // record gets file index 0, and the second write puts out that index instead of the record.
  Table().nextFileIndex = 0;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) {
    scrwri(mJob, f, n, true, false, 20);
    scrwri(mJob, f, n, true, false, 20);
  });
  Bytes record;
  // After the kind byte 0 come name, dot code, ruling and one angle for each of the three
  // separations; the two without an angle are stored as -360. 0xFE ends the dot-gain list, which
  // is empty here.
  record.u8(0).text("Dots").i32(2).i32(Fixed(150));
  record.i32(Fixed(15)).i32(Fixed(-360)).i32(Fixed(-360));
  record.u8(0xFE).text("Dots");
  Bytes expected;
  // 0xFFFF announces a record where an index would stand, and the length after it does not count
  // these four bytes. The last 0 is the second reference.
  expected.u16(0xFFFF).u16(static_cast<int>(record.size())).append(record.data()).u16(0);
  EXPECT_EQ(bytes, expected.data());
}

TEST_F(ScreenFile, TheDefaultScreenIsLeftOutOnceWritten) {
  EnsureDefaultScreen(mJob);
  Table().nextFileIndex = 0;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) {
    // The fourth argument allows screen 0 to be left out. The first write still puts out its
    // record, the second adds no byte, and the third, with false, writes index 0 as the two zero
    // bytes at the end.
    scrwri(mJob, f, 0, true, false, 20);
    const long after = QorSys::filpos(static_cast<const QorSys::fil*>(f));
    scrwri(mJob, f, 0, true, false, 20);
    EXPECT_EQ(QorSys::filpos(static_cast<const QorSys::fil*>(f)), after);
    scrwri(mJob, f, 0, false, false, 20);
  });
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

TEST_F(ScreenFile, NoScreenByTargetVersion) {
  struct Case {
    bool target;
    int version;
    bool withTable;
    size_t bytes;
  };
  // With a screen table the two bytes begin at target version 15, without one at 18, and the cases
  // stand on both sides of these limits. When there is no target, the version has no effect: 0
  // still gives two bytes.
  const std::vector<Case> cases = {
      {true, 14, true, 0},  {true, 15, true, 2},  {false, 0, true, 2},
      {true, 17, false, 0}, {true, 18, false, 2}, {false, 0, false, 2},
  };
  for (const Case& c : cases) {
    jobstr* job = c.withTable ? mJob : nullptr;
    const auto bytes =
        WrittenBytes([&](QorSys::fil* f) { scrwri(job, f, kNoScreen, true, c.target, c.version); });
    EXPECT_EQ(bytes.size(), c.bytes) << c.version << " table " << c.withTable;
    if (!bytes.empty()) {
      EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFE}));
    }
  }
  // A suppressed screen is written as none.
  const uint16_t n = AddPostScript("Dots", 2, 150.0F, {});
  ScopedScreenSuppression suppressed(mJob);
  EXPECT_EQ(WrittenBytes([&](QorSys::fil* f) { scrwri(mJob, f, n, false, false, 20); }),
            (std::vector<uint8_t>{0xFF, 0xFE}));
}

TEST_F(ScreenFile, OlderTargetsGetAPostScriptDefaultForAnExtendedScreen0) {
  EnsureDefaultScreen(mJob);
  // Screen 0 is made an extended screen in place, so the writer has to supply a PostScript screen
  // as the default for a version 19 target.
  Table().screens[0]->kind = kScreenExtendedVordo;
  scrtyp extended;
  extended.kind = kScreenExtendedVordo;
  extended.extended.family = 1;
  const auto none = Angles({});
  const uint16_t second = scrnew(mJob, "Extended", extended, none.data(), false);
  const uint16_t plain = AddPostScript("Plain", 3, 100.0F, {45.0F});
  const size_t before = Table().screens.size();
  mEvents.mCodes.clear();

  std::vector<uint16_t> read;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) {
    // For this target the call adds a temporary "Default" record to the job's table. scrwriexi
    // must follow after the last reference: it removes the record again and raises the change
    // event.
    scrwriini(mJob, f, true, 19, false, 0);
    scrwri(mJob, f, second, true, true, 19);
    scrwri(mJob, f, plain, true, true, 19);
    scrwri(mJob, f, plain, true, true, 19);
  });
  // The section held the added "Default" record and screen 0's stand-in.
  EXPECT_EQ(Table().screens.size(), before + 1);
  EXPECT_EQ(Table().defaultRecord, before);
  EXPECT_EQ(Table().screens[second]->fileIndex, -1);
  EXPECT_EQ(Table().screens[plain]->fileIndex, 2);
  scrwriexi(mJob);
  EXPECT_EQ(Table().screens.size(), before);
  EXPECT_EQ(mEvents.Count(kScreensChanged), 1);

  MessageCapture messages;
  ReadBytes(bytes, [&](QorSys::fil* f) {
    EXPECT_EQ(scrreaini(mOther, f, 19, QorSys::filgeteof(f), false), 1);
    for (int i = 0; i < 3; ++i) read.push_back(scrrea(mOther, f));
  });
  // The reader skips the file's first record, so later file indices are lowered by one: the
  // reference 2 leads to entry 1, which is "Plain".
  EXPECT_TRUE(mOther->screens->shifted);
  const uint16_t first = GetDefaultScreenFromFile(mOther);
  ASSERT_NE(first, kNoScreen);
  EXPECT_EQ(OtherScreen(first).name, GetDefaultScreenName());
  EXPECT_EQ(OtherScreen(first).kind, kScreenPostScript);
  EXPECT_EQ(read[0], kNoScreen);  // the other extended screen
  ASSERT_NE(read[1], kNoScreen);
  EXPECT_EQ(read[2], read[1]);  // its file index 2 reads as the second record
  EXPECT_EQ(OtherScreen(read[1]).name, "Plain");
  EXPECT_EQ(OtherScreen(read[1]).ps.angles[0], 45.0F);
  // File index 0 names the skipped "Default" record: missing, never index -1.
  uint16_t missing = 0;
  // Index 0 lowered by one is -1. It has to be caught before it is used as a position in the list;
  // the reader reports it and answers none.
  ReadBytes(Bytes().u16(0).data(), [&](QorSys::fil* f) { missing = scrrea(mOther, f); });
  EXPECT_EQ(missing, kNoScreen);
  EXPECT_TRUE(messages.Has("Could not find screening index -1."));
}

TEST_F(ScreenFile, ARecordTooLongForItsLengthIsWrittenAsNone) {
  // The length of a record is stored in 16 bits, at most 65535, so a record with 70000 characters
  // cannot be described.
  const std::string spot(70000, 'x');
  const uint16_t huge = AddPostScript("Huge", 99, 100.0F, {}, spot.c_str());
  const uint16_t small = AddPostScript("Small", 2, 100.0F, {});
  Table().nextFileIndex = 0;
  MessageCapture messages;
  std::vector<uint16_t> read;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) {
    scrwri(mJob, f, huge, false, false, 20);
    scrwri(mJob, f, small, false, false, 20);
    scrwri(mJob, f, small, false, false, 20);
  });
  EXPECT_TRUE(messages.Has("The screen \"Huge\" is too large"));
  EXPECT_EQ(Table().screens[huge]->fileIndex, -1);
  // The refused record must not take a file index. The reader numbers the records it meets, so a
  // number spent by the writer alone would shift the later references by one.
  EXPECT_EQ(Table().screens[small]->fileIndex, 0);
  ReadBytes(bytes, [&](QorSys::fil* f) {
    for (int i = 0; i < 3; ++i) read.push_back(scrrea(mOther, f));
  });
  EXPECT_EQ(read[0], kNoScreen);
  EXPECT_EQ(OtherScreen(read[1]).name, "Small");
  EXPECT_EQ(read[2], read[1]);
}

// ---- Round trips -----------------------------------------------------------------------

TEST_F(ScreenFile, ScreensSurviveAWriteAndAReadWithSeparationsReordered) {
  EnsureDefaultScreen(mJob);
  const uint16_t custom = AddPostScript("Custom", 99, 133.0F, {15.0F, 75.0F}, "{dup mul}");
  // The list hands out this code at run time, so the record has to carry the shape's name. Both
  // jobs share gDotShapeList here, which is why the same code is expected back.
  const int code = gDotShapeList.addYelkDotShapeName("Chain (ch)", "ch");
  const uint16_t catalogue = AddPostScript("Catalogue", code, 175.0F, {0.0F, -360.0F, 30.0F});
  scrtyp qx;
  qx.kind = kScreenQX;
  qx.qx.dotShapeName = "Euclid";
  qx.qx.dotShapeQualifier = "fine";
  qx.qx.ruling = 200.0;
  // Angles, values and texts are set on different slots, so a list that is moved wrongly cannot be
  // hidden by a neighbour that happens to match.
  qx.qx.angles[0] = 22.5;
  qx.qx.angles[2] = 67.5;
  qx.qx.values[1] = 7;
  qx.qx.texts[2] = "third";
  qx.SetResolution(2400.0);
  const auto none = Angles({});
  const uint16_t qxScreen = scrnew(mJob, "QX", qx, none.data(), false);

  std::vector<uint16_t> order = {custom, catalogue, qxScreen};
  const auto bytes = WrittenBytes([&](QorSys::fil* f) {
    scrwriini(mJob, f, false, 20, false, 0);
    for (const uint16_t n : order) scrwri(mJob, f, n, true, false, 20);
  });

  // The reading job holds the file's separations in another order.
  MapFile({2, 0, 1});
  std::vector<uint16_t> read;
  ReadBytes(bytes, [&](QorSys::fil* f) {
    // The default screen's section was written first, so it must be read before the references; it
    // also starts the numbering that they count from.
    EXPECT_EQ(scrreaini(mOther, f, 20, QorSys::filgeteof(f), false), 1);
    for (size_t i = 0; i < order.size(); ++i) read.push_back(scrrea(mOther, f));
  });
  ASSERT_EQ(GetDefaultScreenFromFile(mOther), 0);
  const scrtyp& c = OtherScreen(read[0]);
  EXPECT_EQ(c.ps.dotCode, 99);
  EXPECT_EQ(c.ps.spotFunction, "{dup mul}");
  EXPECT_EQ(c.ps.ruling, 133.0F);
  EXPECT_EQ(c.ps.angles[2], 15.0F);  // file position 0 went to slot 2
  EXPECT_EQ(c.ps.angles[0], 75.0F);
  EXPECT_EQ(c.ps.angles[1], kNoScreenAngle);
  const scrtyp& k = OtherScreen(read[1]);
  EXPECT_EQ(k.ps.dotCode, code);
  // File position 2 goes to slot 1, so 30 lands there. The QX lists move the same way: 67.5 and
  // "third" go from 2 to 1, 7 goes from 1 to 0, and 22.5 goes from 0 to 2.
  EXPECT_EQ(k.ps.angles[1], 30.0F);
  const scrtyp& q = OtherScreen(read[2]);
  EXPECT_EQ(q.kind, kScreenQX);
  EXPECT_EQ(q.name, "QX");
  EXPECT_EQ(q.qx.dotShapeName, "Euclid");
  EXPECT_EQ(q.qx.dotShapeQualifier, "fine");
  EXPECT_EQ(q.qx.ruling, 200.0);
  EXPECT_EQ(q.qx.angles[2], 22.5);
  EXPECT_EQ(q.qx.angles[1], 67.5);
  EXPECT_EQ(q.qx.values[0], 7);
  EXPECT_EQ(q.qx.texts[1], "third");
  EXPECT_EQ(q.GetResolution(), 2400.0);
}

TEST_F(ScreenFile, VordoScreensTravelByName) {
  ScreeningDBContent content;
  content.families.push_back({"Round", {{"Dot", {100.0, 150.0}, {15.0, 75.0, 0.0, 45.0}, 4}}, {}});
  content.families.push_back(
      {"Fine", {{"Ellipse", {120.0, 175.0, 200.0}, {0.0, 15.0}, 2}}, {10, 20, 30}});
  content.hybrids = {"None", "Hybrid A"};
  content.plateCellPatterns = {"None", "Cells"};
  content.plateCellValues = {{}, {1.0, 2.5, 4.0}};
  content.plateCellValueTexts = {{}, {"4", "2.5"}};
  content.strevinPoints = {0.5, 1.5};
  SetScreeningDatabaseContent("Screens.db", content);
  ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0);
  // Turns a position among the value texts into an index of the values: text 0 is "4", equal to
  // 4.0 at index 2, and text 1 is "2.5" at index 1. Position 7 is outside the texts and gives 0.
  EXPECT_EQ(findPlateCellValueIndex(1, 0), 2);
  EXPECT_EQ(findPlateCellValueIndex(1, 1), 1);
  EXPECT_EQ(findPlateCellValueIndex(1, 7), 0);

  scrtyp record;
  record.kind = kScreenVordo;
  // The indices are other than 0, so a lookup that fell back to 0 would be noticed. With the
  // content above they select the family "Fine", the ruling 200, the pattern "Cells", "Hybrid A"
  // and the Strevin point 1.5.
  record.familyIndex = 1;
  record.rulingIndex = 2;
  record.plateCellPatternIndex = 1;
  record.plateCellValueIndex = 1;
  record.hybridIndex = 1;
  record.strevinPointIndex = 1;
  record.scaleIndex = 1;
  record.noise = 3;
  record.fullAngleList = true;
  record.calibration[1] = {1, "C:\\Curves\\ct.cal"};
  record.angleIndex[0] = 1;
  record.angleIndex[1] = 0;
  record.angleIndex[2] = 1;
  record.SetResolution(2540.0);
  const auto none = Angles({});
  const uint16_t n = scrnew(mJob, "Vordo", record, none.data(), false);
  Table().nextFileIndex = 0;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) { scrwri(mJob, f, n, false, false, 20); });

  MessageCapture messages;
  uint16_t read = kNoScreen;
  ReadBytes(bytes, [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  EXPECT_TRUE(messages.Texts().empty());
  ASSERT_NE(read, kNoScreen);
  const scrtyp& v = OtherScreen(read);
  EXPECT_EQ(v.kind, kScreenVordo);
  EXPECT_EQ(v.familyIndex, 1);
  EXPECT_EQ(v.rulingIndex, 2);
  EXPECT_EQ(v.plateCellPatternIndex, 1);
  EXPECT_EQ(v.plateCellValueIndex, 1);
  EXPECT_EQ(v.hybridIndex, 1);
  EXPECT_EQ(v.strevinPointIndex, 1);
  EXPECT_EQ(v.scaleIndex, 1);
  EXPECT_EQ(v.noise, 3);
  EXPECT_TRUE(v.fullAngleList);
  EXPECT_EQ(v.calibration[1].used, 1);
  // The path comes back in another form than it was set: the backslashes are slashes and a slash
  // stands before the drive letter.
  EXPECT_EQ(v.calibration[1].path, "/C:/Curves/ct.cal");
  EXPECT_EQ(v.angleIndex[0], 1);
  EXPECT_EQ(v.angleIndex[1], 0);
  EXPECT_EQ(v.GetResolution(), 2540.0);
  ResetScreeningDatabase();
}

TEST_F(ScreenFile, AnOlderVordoRecordDerivesItsAngleIndices) {
  // Name, family, shape, resolution, ruling, first angle index, pattern,
  // value, hybrid, Strevin point, scale, three calibration files, and no
  // trailing fields.
  const auto body = [](int firstAngle) {
    // The kind byte 1 marks a Vordo record. A single first angle index is stored here, from which
    // the reader has to work out one index per separation.
    Bytes b;
    b.u8(1).text("Old").text("Round").text("Dot").i32(0).i32(0).i32(150).i32(firstAngle);
    b.text("None").i32(0).i32(0).text("None").i32(0).i32(0).i32(0);
    for (int i = 0; i < 3; ++i) b.u8(0).u16(1).u16(0).u8(0).u8(0);
    return Bytes().u16(0xFFFF).u16(static_cast<int>(b.size())).append(b.data());
  };
  MapFile({1, 2, 3});
  uint16_t read = kNoScreen;
  MessageCapture messages;
  ReadBytes(body(2).data(), [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  ASSERT_NE(read, kNoScreen);
  const scrtyp& v = OtherScreen(read);
  // Base sepmap[2] = 3: slot sepmap[p] gets (3 + p) mod 4.
  EXPECT_EQ(v.angleIndex[1], 3);
  // Position 1 goes to slot 2 with (3 + 1) mod 4 = 0, and position 2 to slot 3 with (3 + 2) mod 4
  // = 1. Slots and positions differ by one on purpose, so that mixing them up shows.
  EXPECT_EQ(v.angleIndex[2], 0);
  EXPECT_EQ(v.angleIndex[3], 1);
  EXPECT_EQ(v.noise, 0);
  EXPECT_TRUE(v.fullAngleList);  // no writer information: an old file
  // A first angle index outside the file's positions gives base 0.
  ReadBytes(body(4000).data(), [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  // Here the positions 0, 1 and 2 count up from 0, so slot 1 gets 0 and slot 3 gets 2. The value
  // 4000 must not be used as a position in sepmap.
  EXPECT_EQ(OtherScreen(read).angleIndex[1], 0);
  EXPECT_EQ(OtherScreen(read).angleIndex[3], 2);
}

// ---- Reading: codes and damage ----------------------------------------------------------

Bytes PostScriptRecord(const Bytes& body) {
  // The length also counts the kind byte, hence the + 1.
  return Bytes().u16(0xFFFF).u16(static_cast<int>(body.size()) + 1).u8(0).append(body.data());
}

TEST_F(ScreenFile, DotCodesAreCheckedOnReading) {
  // With no mapped positions the reader expects no angles, so the body goes from the ruling
  // straight to the 0xFE that ends the dot-gain list.
  MapFile({});
  const auto body = [](int code) {
    return Bytes().text(std::to_string(code)).i32(code).i32(0).u8(0xFE);
  };
  struct Case {
    int code;
    int expected;
  };
  for (const Case c : std::vector<Case>{{57, 0}, {-3, 0}, {13, 13}, {117, 0}, {130, 130}}) {
    uint16_t read = kNoScreen;
    ReadBytes(PostScriptRecord(body(c.code)).data(),
              [&](QorSys::fil* f) { read = scrrea(mOther, f); });
    EXPECT_EQ(scrdot(mOther, read), c.expected) << c.code;
  }
  MessageCapture messages;
  uint16_t read = kNoScreen;
  ReadBytes(PostScriptRecord(body(250)).data(), [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  // For 250 the reader needs the name of the shape after the dot-gain list. This record ends
  // without one, so code 1 is used and a single message reports it.
  EXPECT_EQ(scrdot(mOther, read), 1);
  EXPECT_EQ(messages.Texts().size(), 1U);
  ReadBytes(PostScriptRecord(body(250).text("Star (st)").text("st")).data(),
            [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  // The 250 of the file is not expected back: the named shape has the code that gDotShapeList
  // gives it, so the test compares names, not codes.
  std::string name;
  EXPECT_TRUE(gDotShapeList.getNameFromMappedIndex(scrdot(mOther, read), &name));
  EXPECT_EQ(name, "Star (st)");
}

TEST_F(ScreenFile, DamagedRecordsAreSkippedByTheirLength) {
  MapFile({0});
  struct Case {
    const char* what;
    Bytes record;
  };
  // The lengths in the headers are right and the damage lies inside: a spot function claiming
  // 0x7FFFFFF0 bytes, a name that runs to the record's end, a dot-gain list cut off. The last
  // record has length 0, without even a kind byte.
  const std::vector<Case> cases = {
      {"spot function longer than the record",
       PostScriptRecord(Bytes().text("S").i32(99).i32(0).i32(0).u8(0xFE).i32(0x7FFFFFF0))},
      {"name without its end", PostScriptRecord(Bytes().u8('S').u8('S'))},
      {"dot-gain list past the record",
       PostScriptRecord(Bytes().text("S").i32(1).i32(0).i32(0).u8(255).u8(9).u8(0).u8(0))},
      {"empty record", Bytes().u16(0xFFFF).u16(0)},
  };
  for (const Case& c : cases) {
    MessageCapture messages;
    std::vector<uint16_t> read;
    Bytes bytes = c.record;
    bytes.append(PostScriptRecord(Bytes().text("Next").i32(2).i32(0).i32(0).u8(0xFE)).data());
    // The damaged record still takes file index 0, so "Next" is index 1 and this reference must
    // find it.
    bytes.u16(1);
    const long end = ReadBytes(bytes.data(), [&](QorSys::fil* f) {
      // No scrreaini runs here, so the list from file index to screen is emptied by hand; entries
      // of the previous case would shift the numbering.
      mOther->screens->fileToJob.clear();
      for (int i = 0; i < 3; ++i) read.push_back(scrrea(mOther, f));
    });
    EXPECT_EQ(end, bytes.size()) << c.what;
    EXPECT_EQ(read[0], kNoScreen) << c.what;
    ASSERT_NE(read[1], kNoScreen) << c.what;
    EXPECT_EQ(OtherScreen(read[1]).name, "Next") << c.what;
    EXPECT_EQ(read[2], read[1]) << c.what;
    if (std::string(c.what) != "empty record") {
      EXPECT_FALSE(messages.Texts().empty()) << c.what;
    }
  }
  // An unknown kind byte gives screen 0.
  EnsureDefaultScreen(mOther);
  uint16_t read = kNoScreen;
  // The length 3 covers the kind byte 7 and two more bytes, so the record is properly bounded and
  // just its kind is foreign. Screen 0 has to exist beforehand, since it is the answer.
  ReadBytes(Bytes().u16(0xFFFF).u16(3).u8(7).u16(0).data(),
            [&](QorSys::fil* f) { read = scrrea(mOther, f); });
  EXPECT_EQ(read, 0);
  // A record longer than what is left is a damaged file.
  EXPECT_THROW(ReadBytes(Bytes().u16(0xFFFF).u16(40).u8(0).data(),
                         [&](QorSys::fil* f) { scrrea(mOther, f); }),
               QorSys::FileError);
}

TEST_F(ScreenFile, SectionsAreBoundedByTheirBlock) {
  // A section length beyond the block end.
  EXPECT_THROW(ReadBytes(Bytes().u16(100).u16(0xFFFE).data(),
                         [&](QorSys::fil* f) { scrreaini(mOther, f, 20, 4, false); }),
               QorSys::FileError);
  // A section holding none, and one of a file without screens.
  int found = -1;
  // The block has four bytes, two for the length and two for the reference 0xFFFE. The answer is 1
  // because a section is there, although it holds no screen.
  ReadBytes(Bytes().u16(2).u16(0xFFFE).data(),
            [&](QorSys::fil* f) { found = scrreaini(mOther, f, 20, 4, false); });
  EXPECT_EQ(found, 1);
  EXPECT_EQ(GetDefaultScreenFromFile(mOther), kNoScreen);
  // This block ends right after its first two bytes, with no room for a reference. The answer is 0
  // and the default is screen 0, not kNoScreen.
  ReadBytes(Bytes().u16(2).data(),
            [&](QorSys::fil* f) { found = scrreaini(mOther, f, 16, 2, false); });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(GetDefaultScreenFromFile(mOther), 0);
}

// ---- Block 9 and the screening file ------------------------------------------------------

TEST_F(ScreenFile, Block9CarriesTheCurvesOfScreen0) {
  EnsureDefaultScreen(mJob);
  dotjob& curves = *Table().screens[0]->ps.dotgain;
  curves.film[0][0] = 500;
  curves.printed[0][0] = 600;
  const auto bytes = WrittenBytes([&](QorSys::fil* f) { scrdotwri(mJob, f); });
  // 255 opens a curve and 0xFE closes the list; the film value 500 and the printed value 600 are
  // 16-bit numbers. The bytes name no screen, so the reading job must have its screen 0 before
  // they are read.
  EXPECT_EQ(bytes, Bytes().u8(255).u8(1).u8(0).u8(0).u16(500).u16(600).u8(0xFE).data());
  EnsureDefaultScreen(mOther);
  ReadBytes(bytes, [&](QorSys::fil* f) { scrdotrea(mOther, f); });
  EXPECT_EQ(OtherScreen(0).ps.dotgain->printed[0][0], 600);
}

TEST_F(ScreenFile, TheScreeningFileCarriesScreensAndTheDevice) {
  EnsureDefaultScreen(mJob);
  const uint16_t dots = AddPostScript("Dots", 2, 150.0F, {15.0F, 45.0F});
  BytesFile holder(std::vector<uint8_t>{}, "screens.scr");
  ASSERT_EQ(TivaneLib::SaveAllScreens(mJob, QorSys::FileSpec(holder.Path())), 0);
  std::ifstream in(holder.Path(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4U);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{'A', 'S', 'c', 'r'}));

  mEvents.mCodes.clear();
  ASSERT_EQ(loadScreenings(mJob, QorSys::FileSpec(holder.Path())), 0);
  EXPECT_EQ(getCurrentScreen(mJob), kNoScreen);
  EXPECT_GE(mEvents.Count(kScreenSettingsChanged), 1);
  EXPECT_GE(mEvents.Count(kScreensChanged), 1);
  ASSERT_EQ(loadScreenings(mOther, QorSys::FileSpec(holder.Path())), 0);
  const int found = findScreenWithName(mOther, "Dots");
  // A failed lookup is a negative number, so it must be ruled out before the cast to uint16_t,
  // which would turn -1 into 65535.
  ASSERT_GE(found, 0);
  EXPECT_EQ(OtherScreen(static_cast<uint16_t>(found)).ps.ruling, 150.0F);
  // The file's inks join the other job's, and the screen's angles follow
  // them there.
  const int spot1 = TivaneLib::FindSeparation(mOther, "Spot 1");
  // The other job came with three inks of its own, so the slot is looked up by name. The 45 that
  // mJob had on slot 1 must have moved along with the ink.
  ASSERT_GE(spot1, 0);
  EXPECT_EQ(OtherScreen(static_cast<uint16_t>(found)).ps.angles[spot1], 45.0F);
  EXPECT_GE(TivaneLib::FindSeparation(mOther, "Other 1"), 0);
  (void)dots;

  MessageCapture messages;
  BytesFile wrong(std::string("Not a screening file"), "wrong.scr");
  EXPECT_EQ(loadScreenings(mJob, QorSys::FileSpec(wrong.Path())), 1);
  EXPECT_EQ(messages.Texts().size(), 1U);
  EXPECT_EQ(loadScreenings(nullptr, QorSys::FileSpec(wrong.Path())), 1);
}

// A screening file brings the job's inks: a spot of the file that the
// other job lacks is added there with the angle the file gives it.
class ScreeningFileInks : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    // The numbers after the angle are the cyan, magenta, yellow and black parts; the 95 and 100 of
    // the second ink are checked after the load as m and y.
    TivaneLib::AddSeparation(mJob, "Cyan", 15.0F, 100, 0, 0, 0);
    TivaneLib::AddSeparation(mJob, "Pantone 485", 15.0F, 0, 95, 100, 0);
    TivaneLib::AddSeparation(mJob, "Varnish Plate", 75.0F, 0, 0, 0, 30);
    EnsureDefaultScreen(mJob);
    mOther = jobnew(false);
    ASSERT_NE(mOther, nullptr);
    TivaneLib::AddSeparation(mOther, "Black", 45.0F, 0, 0, 0, 100);
    EnsureDefaultScreen(mOther);
  }
  std::vector<uint8_t> SavedBytes() {
    BytesFile holder(std::vector<uint8_t>{}, "inks.scr");
    EXPECT_EQ(TivaneLib::SaveAllScreens(mJob, QorSys::FileSpec(holder.Path())), 0);
    std::ifstream in(holder.Path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The angle the other job's default screen gives the named ink.
  float AngleIn(jobstr* job, const std::string& name) {
    const int slot = TivaneLib::FindSeparation(job, name);
    // -1000 is far from the angles used, so an ink that is missing fails the comparison instead of
    // passing as an angle.
    return slot < 0 ? -1000.0F : scrang(job, 0, slot);
  }
  jobstr* mOther = nullptr;
};

TEST_F(ScreeningFileInks, SpotsArriveByNameWithTheirAngles) {
  BytesFile file(SavedBytes(), "inks.scr");
  ASSERT_EQ(loadScreenings(mOther, QorSys::FileSpec(file.Path())), 0);
  for (const char* name : {"Cyan", "Pantone 485", "Varnish Plate", "Black"}) {
    EXPECT_GE(TivaneLib::FindSeparation(mOther, name), 0) << name;
  }
  EXPECT_EQ(mOther->separations->count, 4);
  EXPECT_FLOAT_EQ(AngleIn(mOther, "Pantone 485"), 15.0F);
  EXPECT_FLOAT_EQ(AngleIn(mOther, "Varnish Plate"), 75.0F);
  // The ink the job had keeps its own angle.
  EXPECT_FLOAT_EQ(AngleIn(mOther, "Black"), 45.0F);
  const SeparationRecord& spot =
      mOther->separations->records[TivaneLib::FindSeparation(mOther, "Pantone 485")];
  EXPECT_EQ(spot.m, 95);
  EXPECT_EQ(spot.y, 100);
  // Loading it once more adds nothing.
  ASSERT_EQ(loadScreenings(mOther, QorSys::FileSpec(file.Path())), 0);
  EXPECT_EQ(mOther->separations->count, 4);
}

TEST_F(ScreeningFileInks, ADamagedSeparationPartIsRefusedAndTheJobKeepsItsInks) {
  const std::vector<uint8_t> good = SavedBytes();
  ASSERT_GT(good.size(), 16U);
  // The dot-gain part's length, then the separation part's.
  const auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    // The bytes are widened before shifting: they would otherwise be promoted to int, and a value
    // from 128 up shifted by 24 would reach the sign bit. The caller must make sure that at + 3 is
    // inside the vector.
    return static_cast<size_t>(b[at]) << 24 | static_cast<size_t>(b[at + 1]) << 16 |
           static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
  };
  // Four bytes of tag and four of length precede the dot-gain part, and the length of the
  // separation part stands right behind it. With a dot-gain part of 20 bytes partAt would be 28,
  // and the separation content would begin at 32.
  const size_t partAt = 8 + u32(good, 4);
  const size_t partLength = u32(good, partAt);
  // The cases rely on the separation part being the last one. If the layout changes, the test
  // stops here instead of damaging other bytes than intended.
  ASSERT_EQ(partAt + 4 + partLength, good.size());
  const auto withPartLength = [&](size_t length) {
    std::vector<uint8_t> bytes = good;
    bytes[partAt] = static_cast<uint8_t>(length >> 24);
    bytes[partAt + 1] = static_cast<uint8_t>(length >> 16);
    bytes[partAt + 2] = static_cast<uint8_t>(length >> 8);
    bytes[partAt + 3] = static_cast<uint8_t>(length);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // In the first case the length claims one byte too many. In the second the file ends 36 bytes
  // into the content, behind the 4 length bytes. The last two shorten the length, to 30 and by 6,
  // and leave the file whole.
  const std::vector<Case> cases = {
      {"longer than the file", withPartLength(partLength + 1)},
      {"the file cut inside the part",
       std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(partAt + 40))},
      {"the part cut inside its separations", withPartLength(30)},
      {"the part cut inside its screens", withPartLength(partLength - 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BytesFile file(c.bytes, "damaged.scr");
    // The job is shared by the cases, so a refused load must leave its inks, screens and angles as
    // they were; a reader that adds inks while it reads has to hold them back until the part has
    // proved complete.
    const int countBefore = mOther->separations->count;
    const size_t screensBefore = mOther->screens->screens.size();
    MessageCapture messages;
    EXPECT_NE(loadScreenings(mOther, QorSys::FileSpec(file.Path())), 0);
    EXPECT_EQ(mOther->separations->count, countBefore);
    EXPECT_LT(TivaneLib::FindSeparation(mOther, "Pantone 485"), 0);
    EXPECT_EQ(mOther->screens->screens.size(), screensBefore);
    EXPECT_FLOAT_EQ(AngleIn(mOther, "Black"), 45.0F);
    ASSERT_EQ(messages.Texts().size(), 1U);
    EXPECT_NE(messages.Texts()[0].find("damaged.scr"), std::string::npos);
  }
}

// The big-endian 32-bit value at `at`.
size_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<size_t>(bytes[at]) << 24 | static_cast<size_t>(bytes[at + 1]) << 16 |
         static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Where the device part of a screening file begins (its tag 28): the last
// part of the separation part, which runs to the end of the file; 0 when
// there is none.
size_t DevicePartAt(const std::vector<uint8_t>& bytes) {
  // The smallest device part has 17 bytes: tag 4, length 4, the end byte of an empty text and 8
  // bytes of resolution. The search runs backwards from there to just behind the file's first 8
  // bytes; shorter files start at 0 and find nothing.
  for (size_t at = bytes.size() >= 17 ? bytes.size() - 17 : 0; at > 8; --at) {
    // The tag could occur by chance, so the length must also reach exactly to the end. For
    // "Recorder A" the content is 10 + 1 + 8 = 19 bytes; the part begins 27 bytes before the end,
    // and 27 - 8 = 19 matches.
    if (BigEndian32(bytes, at) == 28 && BigEndian32(bytes, at + 4) == bytes.size() - at - 8) {
      return at;
    }
  }
  return 0;
}

// The device text the screening file stores.
std::string StoredDeviceText(const std::vector<uint8_t>& bytes) {
  const size_t at = DevicePartAt(bytes);
  if (at == 0) return "(no device part)";
  // Skips tag and length in front and drops 9 bytes at the back, the text's end byte and the
  // resolution. Of the 27 bytes for "Recorder A" the 10 of the name remain.
  return std::string(bytes.begin() + static_cast<long>(at + 8), bytes.end() - 9);
}

// The screening file with `text` as its device text, as another writer
// stores it: the separation part's length follows.
std::vector<uint8_t> WithDeviceText(const std::vector<uint8_t>& bytes, const std::string& text) {
  // The file must have a device part: with 0 here, nothing in front of the new part would be kept.
  const size_t at = DevicePartAt(bytes);
  const std::vector<uint8_t> resolution(bytes.end() - 8, bytes.end());
  std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + static_cast<long>(at));
  const auto part = Bytes().block(28, Bytes().text(text).append(resolution)).data();
  changed.insert(changed.end(), part.begin(), part.end());
  const size_t partAt = 8 + BigEndian32(bytes, 4);
  // The stored length does not count its own 4 bytes. It must follow the new text, or the
  // separation part would no longer end where the file does.
  const size_t length = changed.size() - partAt - 4;
  for (int i = 0; i < 4; ++i) {
    changed[partAt + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
  }
  return changed;
}

const char kDeviceMueller[] = "M\xC3\xBCller";
const char kDeviceGreek[] = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";  // Ελλάδα
const char kDeviceCafe[] = "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC";
const char kDeviceJapanese[] = "\xE5\x87\xBA\xE5\x8A\x9B\xE6\xA9\x9F";

// The cases expect the position in this list as the device index, so the order matters. Entry 0 is
// what a job gets when it is given an empty name.
std::vector<DeviceInfo> NamedDevices() {
  return {{"...", {}},
          {"Recorder A", {2400.0}},
          {kDeviceMueller, {2400.0}},
          {kDeviceGreek, {2400.0}},
          {kDeviceCafe, {2400.0}},
          {kDeviceJapanese, {2400.0}}};
}

// The job's device travels with a screening file by its name in every
// letter: stored in the platform code page where that holds the name, else
// in UTF-8, and read back by the same rule.
TEST_F(ScreeningFileInks, TheDeviceNameRoundTripsInEveryLetter) {
  const ScreeningTest::DeviceListScope devices(NamedDevices());
  struct Case {
    const char* name;
    int index;
    std::string stored;
  };
  // Plain ASCII is the same in both encodings. The second and fourth names fit the code page and
  // shrink to one byte per letter; the other two do not fit and are stored as their UTF-8 bytes.
  const Case cases[] = {
      {"Recorder A", 1, "Recorder A"},       {kDeviceMueller, 2, "M\xFCller"},
      {kDeviceGreek, 3, kDeviceGreek},       {kDeviceCafe, 4, "Caf\xE9 \x96 \x80"},
      {kDeviceJapanese, 5, kDeviceJapanese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(UpdateDevice(mJob, c.name, 2400.0, false), c.index);
    const std::vector<uint8_t> bytes = SavedBytes();
    EXPECT_EQ(StoredDeviceText(bytes), c.stored);
    // Puts the other job back to device 0, so a device left from the previous case cannot pass for
    // a successful read.
    UpdateDevice(mOther, "", 2400.0, false);
    ASSERT_EQ(GetDeviceIndex(mOther), 0);
    BytesFile file(bytes, "device.scr");
    ASSERT_EQ(loadScreenings(mOther, QorSys::FileSpec(file.Path())), 0);
    EXPECT_EQ(GetDeviceIndex(mOther), c.index);
    EXPECT_EQ(GetDeviceName(mOther), c.name);
  }
}

// Screening files of earlier builds (the name in the platform code page)
// and of other writers (the name in UTF-8, the maker's name in Mac Roman)
// still select their device.
TEST_F(ScreeningFileInks, DeviceTextsOfEarlierFilesFindTheirDevice) {
  const ScreeningTest::DeviceListScope devices(NamedDevices());
  // One saved file is the base for the cases. No device was chosen for mJob in this test, yet the
  // device part must be there, because WithDeviceText replaces it.
  const std::vector<uint8_t> saved = SavedBytes();
  ASSERT_NE(DevicePartAt(saved), 0U);
  struct Case {
    std::string stored;
    const char* name;
    int index;
  };
  // One name in three spellings, with FC, with 9F and with the UTF-8 pair, has to lead to device
  // 2. Neither FC nor 9F can follow an "M" in valid UTF-8, so a reader can tell these forms from
  // the third.
  const Case cases[] = {
      {"Recorder A", "Recorder A", 1},
      {"M\xFCller", kDeviceMueller, 2},
      {"M\x9F"
       "ller",
       kDeviceMueller, 2},
      {kDeviceMueller, kDeviceMueller, 2},
      {"Caf\xE9 \x96 \x80", kDeviceCafe, 4},
      {kDeviceCafe, kDeviceCafe, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateDevice(mOther, "", 2400.0, false);
    BytesFile file(WithDeviceText(saved, c.stored), "earlier.scr");
    ASSERT_EQ(loadScreenings(mOther, QorSys::FileSpec(file.Path())), 0);
    EXPECT_EQ(GetDeviceIndex(mOther), c.index);
    EXPECT_EQ(GetDeviceName(mOther), c.name);
  }
}

TEST(DotgainListWithoutReturnPoint, ADamagedListEndsTheRead) {
  // Without an error return point the reads only note their failure; the
  // reader must still stop.
  const std::vector<std::vector<uint8_t>> inputs = {
      {255, 1, 0, 0},
      {255, 0, 0, 0},
  };
  // Both inputs open a curve with 255, as in block 9, but neither holds the closing 0xFE, so the
  // read has to end on the error.
  for (const auto& input : inputs) {
    BytesFile file(input);
    QorSys::fil handle;
    ASSERT_EQ(QorSys::openFile(&handle, nullptr, QorSys::FileSpec(file.Path())), 0);
    // With no return point a failed read comes back to its caller instead of leaving by an
    // exception, so the loops of the reader have to look for the failure themselves.
    QorSys::SetFileErrorPoint(&handle, nullptr);
    auto set = CreateDotJob();
    DotgainRead(set.get(), &handle);
    // Getting here at all is part of the test, since a reader that ignored the failure might not
    // return. The error must also still be there for the caller to see.
    EXPECT_NE(handle.GetErrorCode(), 0);
  }
  // The first four bytes form the big-endian number 2147483647, with a single byte after them. A
  // reader that took this as an amount to read and ignored the error would go on almost without
  // end.
  BytesFile old(std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 1});
  QorSys::fil handle;
  ASSERT_EQ(QorSys::openFile(&handle, nullptr, QorSys::FileSpec(old.Path())), 0);
  QorSys::SetFileErrorPoint(&handle, nullptr);
  auto set = CreateDotJob();
  DotgainReadOld(set.get(), &handle);
  EXPECT_NE(handle.GetErrorCode(), 0);
}

}  // namespace
