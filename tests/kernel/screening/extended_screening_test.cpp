// Extended screens in the job file: the item list that stores settings by
// name, the screening parameter block "8.1" and the older "8.0", and the
// screen log of every replaced value.
#include <kernel/output/devices.h>
#include <kernel/screening/extended_screening.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/test_paths.h"

#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <screeningdb/screens_db.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RecordingScreenLog : public ScreenLoggingInterface {
 public:
  void SetScreenName(const char* name, const char* version) override {
    names.push_back(std::string(name) + " " + version);
  }
  void AddString(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> names;
  std::vector<std::string> lines;
};

std::vector<uint8_t> Texts(const std::vector<std::string>& texts) {
  std::vector<uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  return bytes;
}

std::vector<std::string> SplitTexts(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> texts;
  std::string current;
  for (uint8_t b : bytes) {
    if (b == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  return texts;
}

class ExtendedScreeningTest : public ScreeningTest::JobFixture {
 protected:
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    SetScreeningDatabaseFolder(std::string(TestSupport::SourceDir()) +
                               "/platform/screeningdb/data");
    ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0) << ScreensDB::LastLoadError();
    AddSeparations(2);
    initSeperationMap(mJob);
    // The job's device resolution, for which the shipped screens are made (a
    // new job has 1200 dpi).
    SetDeviceResolution(mJob, 2400.0);
    SetScreenLoggingInterface(&mLog);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    SetScreenLoggingInterface(nullptr);
    SetScreeningDatabaseFolder("");
    sepmapnum = 0;
    ScreeningTest::JobFixture::TearDown();
  }
  static ExtVordoScreening Conventional() {
    ExtVordoScreening s;
    s.resolution = 2400.0;
    s.ruling = 3;  // 150
    s.angles[0] = 0;
    s.angles[1] = 3;
    s.fmSize = 1;
    return s;
  }
  int Mismatches() const {
    const auto texts = mMessages.Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), "SCREEN MISMATCH"));
  }
  // Reads texts as an item list for the separation list given.
  int ReadItems(const std::vector<std::string>& texts, ExtVordoScreening& s,
                const std::vector<signed char>& separations) {
    ScreeningTest::BytesFile bytes(Texts(texts), "items.bin");
    QorSys::fil file;
    EXPECT_TRUE(bytes.Open(file));
    UIScreensDB db;
    const int result = ReadExtVDScreeningItems(db, mJob, &file, s, separations.data(),
                                               static_cast<int>(separations.size()));
    QorSys::filclo(&file);
    return result;
  }
  std::vector<uint8_t> WriteBlock(const scrtyp& screen) {
    return ScreeningTest::WrittenBytes(
        [&](QorSys::fil* file) { WriteAdvancedScreening(mJob, screen, file); });
  }
  // The file's separations as the job writes them: output slot by position.
  std::vector<int8_t> OutputMap() {
    std::vector<int8_t> map;
    const int count = orderFreeJob(mJob);
    const int32_t* order = jobSeparationMap(mJob);
    for (int i = 0; i < count; ++i) map.push_back(static_cast<int8_t>(order ? order[i] : i));
    return map;
  }
  // The same with slot `from` read into slot `to` and every other unmapped.
  std::vector<int8_t> OnlyMap(int from, int to) {
    std::vector<int8_t> map = OutputMap();
    for (int8_t& slot : map) slot = slot == from ? static_cast<int8_t>(to) : -1;
    return map;
  }
  // Reads a block of `bytes` through the file's separations mapped to `map`.
  scrtyp ReadBlock(const std::vector<uint8_t>& bytes, std::vector<int8_t> map, bool older = false) {
    sepmapnum = static_cast<int>(map.size());
    for (size_t i = 0; i < map.size(); ++i) sepmap[i] = map[i];
    ScreeningTest::BytesFile in(bytes, "block.bin");
    QorSys::fil file;
    EXPECT_TRUE(in.Open(file));
    scrtyp screen;
    ReadAdvancedScreening(mJob, &file, screen, static_cast<long>(bytes.size()), older);
    QorSys::filclo(&file);
    return screen;
  }

  RecordingScreenLog mLog;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

TEST_F(ExtendedScreeningTest, ItemsAreWrittenByName) {
  ExtVordoScreening s = Conventional();
  s.dotShape = 1;  // "Euclidean", written under its older name
  s.plateCell->entries[kScreeningDefaultSlot] = {1, 1, 1, 0, 0, 0, 0, 0};
  const int separations[] = {0, -1, 1};
  UIScreensDB db;
  bool valid = false;
  const auto bytes = ScreeningTest::WrittenBytes([&](QorSys::fil* file) {
    valid = WriteExtVDScreeningItems(db, mJob, file, s, separations, 3);
  });
  EXPECT_TRUE(valid);
  EXPECT_EQ(SplitTexts(bytes),
            (std::vector<std::string>{"Conventional", "25", "Euclid", "150", "Cell_4", "150",
                                      "None", "15.0", "Undefined", "Undefined", "Undefined",
                                      "Undefined", "Undefined", "45.0", "Undefined", "Undefined"}));
  EXPECT_EQ(Table().settingsStoreSuspend, 0);
  EXPECT_EQ(Table().parameterUpdateSuspend, 0);

  // An FM dot: ruling and hybrid undefined; an index outside its list:
  // "Invalid".
  ExtVordoScreening fm = Conventional();
  fm.family = 1;
  fm.angles[0] = 5;
  const int one[] = {0};
  const auto fmBytes = ScreeningTest::WrittenBytes(
      [&](QorSys::fil* file) { valid = WriteExtVDScreeningItems(db, mJob, file, fm, one, 1); });
  EXPECT_FALSE(valid);
  const auto texts = SplitTexts(fmBytes);
  ASSERT_EQ(texts.size(), 10U);
  EXPECT_EQ(texts[3], "Undefined");
  EXPECT_EQ(texts[6], "Undefined");
  EXPECT_EQ(texts[7], "Invalid");
}

TEST_F(ExtendedScreeningTest, ItemsReadBackAndReplaceWhatTheDatabaseLacks) {
  struct Case {
    const char* label;
    std::vector<std::string> texts;
    std::vector<signed char> separations;
    int result;
    size_t lines;
    void (*check)(const ExtVordoScreening&);
  };
  const Case cases[] = {
      {"a negative entry: three texts, no slot",
       {"Conventional", "25", "Round", "150", "Undefined", "Undefined", "None", "x", "y", "z",
        "45.0", "Undefined", "Undefined"},
       {-1, 1},
       0,
       0,
       [](const ExtVordoScreening& s) {
         EXPECT_EQ(s.angles[1], 3);
         EXPECT_EQ(s.ruling, 3);
       }},
      {"45.0-x matches 45.0",
       {"Conventional", "25", "Round", "150", "Undefined", "Undefined", "None", "45.0-x",
        "Undefined", "Undefined"},
       {0},
       0,
       0,
       [](const ExtVordoScreening& s) { EXPECT_EQ(s.angles[0], 3); }},
      {"an unknown family reads as family 0",
       {"Gone", "25", "Round", "150", "Undefined", "Undefined", "None", "15.0", "Undefined",
        "Undefined"},
       {0},
       1,
       1,
       [](const ExtVordoScreening& s) { EXPECT_EQ(s.family, 0); }},
      {"an FM dot leaves ruling and hybrid",
       {"FM", "36", "FM Round", "Undefined", "Undefined", "Undefined", "Undefined", "0.0",
        "Undefined", "Undefined"},
       {0},
       0,
       0,
       [](const ExtVordoScreening& s) {
         EXPECT_EQ(s.family, 1);
         EXPECT_EQ(s.ruling, 7) << "unchanged";
         EXPECT_EQ(s.fmSize, 2);
       }},
      {"a plate-cell size 133 among 100, 150, 175 takes 150",
       {"Conventional", "25", "Round", "150", "Cell_4", "133", "None", "15.0", "Undefined",
        "Undefined"},
       {0},
       1,
       1,
       [](const ExtVordoScreening& s) {
         EXPECT_EQ(s.plateCell->entries[kScreeningDefaultSlot].pattern, 1);
         EXPECT_EQ(s.plateCell->entries[kScreeningDefaultSlot].size, 1);
       }},
      {"an unknown ruling takes the nearest",
       {"Conventional", "25", "Round", "140", "Undefined", "Undefined", "None", "Invalid",
        "Undefined", "Undefined"},
       {0},
       1,
       2,
       [](const ExtVordoScreening& s) {
         EXPECT_EQ(s.ruling, 2);
         EXPECT_EQ(s.angles[0], 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mLog.lines.clear();
    ExtVordoScreening s;
    s.ruling = 7;
    s.plateCell->entries[kScreeningDefaultSlot].on = 1;
    EXPECT_EQ(ReadItems(c.texts, s, c.separations), c.result);
    EXPECT_EQ(mLog.lines.size(), c.lines);
    c.check(s);
    EXPECT_EQ(Table().settingsStoreSuspend, 0);
  }
  EXPECT_NE(std::find(mLog.lines.begin(), mLog.lines.end(),
                      "Replaced unmatched ruling 140 with ruling 133"),
            mLog.lines.end());
}

// Values checked before the names: too large and negative ones alike.
TEST_F(ExtendedScreeningTest, OutOfRangeCodesAreReplacedAndLogged) {
  const std::vector<std::string> texts{"Conventional", "25",   "Round", "150",       "Undefined",
                                       "Undefined",    "None", "15.0",  "Undefined", "Undefined"};
  for (int value : {-1, 12}) {
    mLog.lines.clear();
    ExtVordoScreening s;
    s.noise = value;
    s.rosettes = value;
    s.hybrid->measuredOn = value;
    EXPECT_EQ(ReadItems(texts, s, {0}), 1);
    EXPECT_EQ(s.noise, 0);
    EXPECT_EQ(s.rosettes, 1);
    EXPECT_EQ(s.hybrid->measuredOn, 1);
    EXPECT_EQ(mLog.lines.size(), 3U) << value;
  }
}

TEST_F(ExtendedScreeningTest, BlockRoundTripIsByteIdentical) {
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "Extended";
  screen.extended = Conventional();
  ExtVordoScreening& s = screen.extended;
  s.noise = 0;
  s.rosettes = 1;
  s.plateCell->enabled = 1;
  s.plateCell->cellCentred = 1;
  s.plateCell->entries[kScreeningDefaultSlot] = {1, 1, 2, 10.5, 90.0, 100.0, 1.75, 1.75};
  s.plateCell->entries[1] = {1, 2, 1, 1.0, 2.0, 3.0, 4.0, 5.0};
  s.hybrid->measuredOn = 2;
  s.hybrid->entries[0] = {1, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5};
  s.dravel->endAdjust = 2;
  s.dravel->measuredOn = 1;
  s.dravel->entries[1] = {1, 4, 2, 1, 60, 20, 1};
  s.concentricRing = 2;
  const auto first = WriteBlock(screen);
  ASSERT_FALSE(first.empty());
  const scrtyp read = ReadBlock(first, OutputMap());
  EXPECT_EQ(read.kind, kScreenExtendedVordo);
  EXPECT_EQ(read.name, "Extended");
  EXPECT_EQ(read.extended.ruling, 3);
  EXPECT_EQ(read.extended.angles[1], 3);
  EXPECT_EQ(read.extended.plateCell->entries[1], s.plateCell->entries[1]);
  EXPECT_EQ(read.extended.dravel->entries[1], s.dravel->entries[1]);
  EXPECT_EQ(read.extended.hybrid->entries[0], s.hybrid->entries[0]);
  EXPECT_EQ(Mismatches(), 0);
  EXPECT_EQ(mLog.names, (std::vector<std::string>{"Extended 8.1"}));
  EXPECT_TRUE(mLog.lines.empty());
  EXPECT_EQ(WriteBlock(read), first);
}

// A file separation mapped to no slot consumes its fields; the other one
// lands in its slot.
TEST_F(ExtendedScreeningTest, AnUnmappedSeparationConsumesItsFields) {
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "E";
  screen.extended = Conventional();
  screen.extended.dravel->entries[1] = {1, 4, 2, 1, 60, 20, 1};
  screen.extended.plateCell->entries[1].maxSize = 7.0;
  const auto bytes = WriteBlock(screen);
  const scrtyp read = ReadBlock(bytes, OnlyMap(1, 0));
  EXPECT_EQ(read.extended.dravel->entries[0], screen.extended.dravel->entries[1]);
  EXPECT_DOUBLE_EQ(read.extended.plateCell->entries[0].maxSize, 7.0);
  EXPECT_EQ(read.extended.angles[0], 3);
  EXPECT_EQ(read.name, "E");
  EXPECT_EQ(Mismatches(), 0);
}

TEST_F(ExtendedScreeningTest, DamagedAndOutOfRangeBlocks) {
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "E";
  screen.extended = Conventional();
  screen.extended.plateCell->enabled = 0;
  screen.extended.plateCell->cellCentred = 1;
  screen.extended.plateCell->entries[kScreeningDefaultSlot] = {1, 1, 0, 0, 0, 0, 0, 0};
  screen.extended.dravel->entries[kScreeningDefaultSlot].minDotValue = 99;  // "Unknown"
  screen.extended.dravel->entries[kScreeningDefaultSlot].maxDotValue = 3;
  screen.extended.concentricRing = -1;
  // A device number past the device list is written as "Invalid".
  screen.extended.deviceNumber = static_cast<int32_t>(gDeviceInfoList.size());
  const auto bytes = WriteBlock(screen);
  const auto texts = SplitTexts(bytes);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Invalid"), 2) << "device and ring";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Unknown"), 1);
  const scrtyp read = ReadBlock(bytes, OutputMap());
  // "Enabled" 0 clears the flags and the default entry.
  EXPECT_EQ(read.extended.plateCell->cellCentred, 0);
  EXPECT_EQ(read.extended.plateCell->entries[kScreeningDefaultSlot].on, 0);
  // "Unknown" reads as the entry nearest to 0.
  EXPECT_EQ(read.extended.dravel->entries[kScreeningDefaultSlot].minDotValue, 0);
  EXPECT_EQ(read.extended.concentricRing, 0);
  EXPECT_EQ(read.extended.concentricSpace, 0);
  EXPECT_EQ(Mismatches(), 1) << "once per screen";
  EXPECT_EQ(mLog.lines.size(), 2U);

  // A block ending after field 12: no range, "SCREEN MISMATCH".
  mMessages.Clear();
  scrtyp plain;
  plain.kind = kScreenExtendedVordo;
  plain.name = "P";
  plain.extended = Conventional();
  const auto whole = WriteBlock(plain);
  // Name, length, resolution, 4 codes, n cutbacks (-1 and a name), 5 flags,
  // 1 + n plate-cell entries, measured on, 1 + n hybrid entries.
  const size_t n = OutputMap().size();
  size_t end = 2 + 4 + 8 + 16;
  for (size_t i = 0; i < n; ++i) {
    end += 4;
    while (whole[end] != 0) ++end;
    ++end;
  }
  end += 20 + (1 + n) * 36 + 4 + (1 + n) * 52;
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(end));
  const scrtyp partial = ReadBlock(cut, OutputMap());
  EXPECT_EQ(partial.extended.dravel->endAdjust, 3) << "as initialised";
  EXPECT_EQ(Mismatches(), 1);
}

using ScreeningTest::DeviceListScope;

// The device names of the list below, as UTF-8.
const char kMueller[] = "M\xC3\xBCller Setter";
const char kCafe[] = "Caf\xC3\xA9 \xE2\x80\x93 Plate \xE2\x82\xAC";
const char kBeyond[] = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE5\x87\xBA\xE5\x8A\x9B\xE6\xA9\x9F";

std::vector<DeviceInfo> EncodingDevices() {
  return {{"...", {}},
          {"Recorder A", {2400.0, 2540.0}},
          {kMueller, {2400.0, 2540.0}},
          {kCafe, {2400.0}},
          {kBeyond, {2400.0}}};
}

// A job's device chosen by name travels with an extended screen: the block
// names it in the platform code page (a name that code page cannot hold in
// UTF-8), and reading the block selects the same device again.
TEST_F(ExtendedScreeningTest, TheDeviceNameRoundTripsInEveryLetter) {
  const DeviceListScope devices(EncodingDevices());
  struct Case {
    const char* name;
    int index;
    std::string stored;  // the block's device text
  };
  const Case cases[] = {
      {"Recorder A", 1, "Recorder A"},
      {kMueller, 2, "M\xFCller Setter"},
      {kCafe, 3, "Caf\xE9 \x96 Plate \x80"},
      {kBeyond, 4, kBeyond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    ASSERT_EQ(UpdateDevice(mJob, c.name, 2400.0, false), c.index);
    scrtyp screen;
    screen.kind = kScreenExtendedVordo;
    screen.name = "E";
    screen.extended = Conventional();
    screen.extended.deviceNumber = c.index;
    const auto bytes = WriteBlock(screen);
    const auto texts = SplitTexts(bytes);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), c.stored), 1);
    // The job forgets its device; the block brings it back.
    UpdateDevice(mJob, "", 2400.0, false);
    ASSERT_EQ(GetDeviceIndex(mJob), 0);
    const scrtyp read = ReadBlock(bytes, OutputMap());
    EXPECT_EQ(read.extended.deviceNumber, c.index);
    EXPECT_EQ(GetDeviceIndex(mJob), c.index);
    EXPECT_EQ(GetDeviceName(mJob), c.name);
    EXPECT_EQ(Mismatches(), 0);
    // Saved again, the block names the device alike.
    const auto again = SplitTexts(WriteBlock(read));
    EXPECT_EQ(std::count(again.begin(), again.end(), c.stored), 1);
  }
}

// The device text of blocks written elsewhere: the maker's name in Mac Roman
// is read as that maker's, and a name in UTF-8 (as an earlier build wrote
// every device name) still finds its device; a name the list lacks selects
// none.
TEST_F(ExtendedScreeningTest, StoredDeviceTextsOfOtherWritersFindTheirDevice) {
  const DeviceListScope devices(EncodingDevices());
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "E";
  screen.extended = Conventional();
  screen.extended.deviceNumber = 1;
  const auto written = WriteBlock(screen);
  const std::string marker = "Recorder A";
  const auto at = std::search(written.begin(), written.end(), marker.begin(), marker.end());
  ASSERT_NE(at, written.end());
  const size_t offset = static_cast<size_t>(at - written.begin());
  struct Case {
    std::string stored;
    int index;
  };
  const Case cases[] = {
      {"M\x9F" "ller Setter", 2},          // the maker's name in Mac Roman
      {"M\x9F" "ller setter", 2},          // ... the rest compared without case
      {"M\xFC" "ller Setter", 2},          // Windows-1252
      {kMueller, 2},                       // UTF-8
      {"m\xC3\xBC" "LLER setter", 2},      // UTF-8, ASCII letters without case
      {"Caf\xE9 \x96 Plate \x80", 3},
      {kCafe, 3},
      {kBeyond, 4},
      {"recorder a", 1},
      {"M\x9F" "ller", 0},                 // the maker alone names no device
      {"?\xF3" "d? ???", 0},               // what a lossy conversion would leave
      {"Nobody", 0},
      {"Invalid", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> bytes(written.begin(), written.begin() + static_cast<long>(offset));
    bytes.insert(bytes.end(), c.stored.begin(), c.stored.end());
    bytes.insert(bytes.end(), written.begin() + static_cast<long>(offset + marker.size()),
                 written.end());
    UpdateDevice(mJob, "", 2400.0, false);
    mMessages.Clear();
    const scrtyp read = ReadBlock(bytes, OutputMap());
    EXPECT_EQ(read.extended.deviceNumber, c.index);
    EXPECT_EQ(GetDeviceIndex(mJob), c.index);
    EXPECT_EQ(GetDeviceName(mJob), c.index > 0 ? gDeviceInfoList[static_cast<size_t>(c.index)].name
                                                : std::string());
    EXPECT_EQ(Mismatches(), 0);
  }
}

TEST_F(ExtendedScreeningTest, CutbacksTravelByName) {
  const size_t before = gCutbackNames.size();
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "C";
  screen.extended = Conventional();
  gCutbackNames.push_back("Corrand_X");
  screen.extended.cutbacks[0] = static_cast<int32_t>(gCutbackNames.size()) - 1;
  screen.extended.cutbackParameters[0] = 42;
  const auto bytes = WriteBlock(screen);
  gCutbackNames.pop_back();
  const scrtyp read = ReadBlock(bytes, OutputMap());
  ASSERT_EQ(gCutbackNames.size(), before + 1) << "a missing name joins the list";
  EXPECT_EQ(gCutbackNames.back(), "Corrand_X") << "the name ends one character after the prefix";
  EXPECT_EQ(read.extended.cutbacks[0], static_cast<int32_t>(before));
  EXPECT_EQ(read.extended.cutbackParameters[0], 42);
  gCutbackNames.resize(before);
}

// Stored indices below -1 and names past the list's bound: index 0.
TEST_F(ExtendedScreeningTest, CutbackIndicesAndNamesAreBounded) {
  const size_t before = gCutbackNames.size();
  scrtyp screen;
  screen.kind = kScreenExtendedVordo;
  screen.name = "C";
  screen.extended = Conventional();
  auto bytes = WriteBlock(screen);
  // The first cutback follows name, length, resolution and four codes:
  // make it the index -5.
  const size_t at = 2 + 4 + 8 + 16;
  ASSERT_EQ(bytes[at], 0xFF);
  size_t end = at + 4;
  while (bytes[end] != 0) ++end;
  std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + static_cast<long>(at));
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFB}) changed.push_back(b);
  changed.insert(changed.end(), bytes.begin() + static_cast<long>(end + 1), bytes.end());
  const scrtyp read = ReadBlock(changed, OutputMap());
  EXPECT_EQ(read.extended.cutbacks[OutputMap()[0]], 0);

  // A full list takes no more names from files.
  gCutbackNames.resize(1023, "Filler");
  gCutbackNames.push_back("Corrand_Z");
  screen.extended.cutbacks[0] = 1023;
  bytes = WriteBlock(screen);
  gCutbackNames.resize(1023);
  const scrtyp full = ReadBlock(bytes, OutputMap());
  EXPECT_EQ(gCutbackNames.size(), 1023U);
  EXPECT_EQ(full.extended.cutbacks[0], 0);
  gCutbackNames.resize(before);
}

// A read that fails in the middle of the item list leaves the counters as
// they were.
TEST_F(ExtendedScreeningTest, AFailedReadLowersTheCounters) {
  ExtVordoScreening s;
  EXPECT_THROW(ReadItems({"Conventional", "25"}, s, {0}), QorSys::FileError);
  EXPECT_EQ(Table().settingsStoreSuspend, 0);
  EXPECT_EQ(Table().parameterUpdateSuspend, 0);
}

TEST_F(ExtendedScreeningTest, OlderSettingsAreTranslatedThroughTheOlderDatabase) {
  // In "Screen8.db": family 1 "Conventional", shape 1 "Round", ruling 4
  // (150 of 85, 100, ...), angle 3 "75.0" of 0, 15, 45, 75, 7.5.
  ExtVordoScreening s;
  s.family = 1;
  s.dotShape = 1;
  s.ruling = 4;
  s.fmSize = 0;
  s.angles[0] = 3;
  const signed char separations[] = {0};
  UIScreensDB db;
  EXPECT_TRUE(RecalculateOldScreeningIndices(db, mJob, s, separations, 1));
  EXPECT_EQ(s.family, 0);
  EXPECT_EQ(s.dotShape, 0);
  EXPECT_EQ(s.ruling, 3);
  EXPECT_EQ(s.angles[0], 1);
  EXPECT_TRUE(ScreensDB::IsAvailable());
  EXPECT_EQ(Table().settingsStoreSuspend, 0);

  // An index outside the older lists stops phase one; the current database
  // is loaded again.
  s.family = 9;
  mLog.lines.clear();
  EXPECT_FALSE(RecalculateOldScreeningIndices(db, mJob, s, separations, 1));
  ASSERT_EQ(mLog.lines.size(), 1U);
  EXPECT_EQ(mLog.lines[0], "Replaced invalid family (index: 9) with default family FM");
  EXPECT_TRUE(ScreensDB::IsAvailable());
  TNScreensDB current;
  EXPECT_EQ(current.findFamily("Tolbrin"), 5);
}

}  // namespace
