// The preference registry and the preferences block: pinned bytes with two
// test sections, skipping, damaged layouts, registration rules and the
// job hooks.
#include <appcore/preferences.h>

#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/appcore/job_file_test_util.h"

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;
using JobFileTest::ReadFromBytes;
using JobFileTest::WriteToBytes;
using TivaneCore::prfpartyp;

// What the test callbacks were given.
struct Call {
  // The callbacks are not told an id, so each records its own constant. A section handed to the
  // wrong callback therefore shows as a wrong id.
  int id;
  int reading;
  // The length stored in the file, not the number of bytes the callback took.
  int length;
  jobstr* job;
  bool interactive;
  std::string content;
};
// The table rows hold plain function pointers, which cannot carry a test's own state, so the
// callbacks report here. Only reading adds entries, and SetUp empties the list for each test.
std::vector<Call> gCalls;

// The job is only passed around; any distinct address will do.
jobstr* TestJob() {
  static int storage;
  return reinterpret_cast<jobstr*>(&storage);
}

// Section 11: one int32, 0x11111111, and 1 when interactive. Reading takes
// just the first int32, whatever the length says.
int NumberSection(QorSys::fil* file, int reading, int length, prfpartyp& context) {
  // The section's id is not written here: WriteAllPreferences puts it before what the callback
  // writes. The callback adds the 0xFFFF marker, the length and the data.
  if (reading == 0) {
    QorSys::FilWrite16(file, 0xFFFF);
    // filwripos keeps the place of the length, and filwrilen fills it in once the data is written,
    // here with 8 for two int32.
    const long token = QorSys::filwripos(file);
    QorSys::FilWrite32(file, 0x11111111);
    QorSys::FilWrite32(file, context.interactive ? 1 : 0);
    QorSys::filwrilen(file, token);
  } else {
    const int32_t value = QorSys::FilRead32(file);
    gCalls.push_back(
        {11, reading, length, context.job, context.interactive, std::to_string(value)});
  }
  return 0;
}

// Section 12: the text "guides" with its NUL. Reading takes a text up to its
// NUL, whatever the length says.
int TextSection(QorSys::fil* file, int reading, int length, prfpartyp& context) {
  if (reading == 0) {
    QorSys::FilWrite16(file, 0xFFFF);
    // Written by hand, so it must match the text: six letters and the NUL.
    QorSys::FilWrite32(file, 7);
    QorSys::filwristrnul(file, "guides");
  } else {
    char text[64] = {};
    QorSys::filreastrnul(file, text, sizeof text);
    gCalls.push_back({12, reading, length, context.job, context.interactive, text});
  }
  return 0;
}

// Section 13 writes nothing at all.
int SilentSection(QorSys::fil*, int reading, int length, prfpartyp& context) {
  // Writing leaves out even the marker and length, so the block writer has to add them itself.
  // Interactive is recorded as false whatever the context says.
  if (reading != 0) gCalls.push_back({13, reading, length, context.job, false, ""});
  return 0;
}

// The row with id 0 closes the table. Tests register it with a count of 5 although only two rows
// precede the closing one, so the registration has to stop there and not run past the array.
const QorGen::PreferenceEntry kTable[] = {
    {11, 1025, &NumberSection, nullptr},
    {12, 0, &TextSection, nullptr},
    {0, 5, nullptr, nullptr},
};
const QorGen::PreferenceEntry kNoCallbackTable[] = {
    {14, 0, nullptr, nullptr},
    {0, 0, nullptr, nullptr},
};
const QorGen::PreferenceEntry kSilentTable[] = {
    {13, 0, &SilentSection, nullptr},
    {0, 0, nullptr, nullptr},
};
// No closing row: only a count keeps a registration inside it.
const QorGen::PreferenceEntry kUnclosedTable[] = {
    {21, 0, &NumberSection, nullptr},
};

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls.clear(); }
  void TearDown() override {
    // The registry outlives a test. Tables the test did not register are removed too, which is
    // ignored, and the count of 0 then shows that no other table was left behind.
    for (const QorGen::PreferenceEntry* table :
         {kTable, kNoCallbackTable, kSilentTable, kUnclosedTable}) {
      TivaneCore::RemovePreferenceTable(table);
    }
    EXPECT_EQ(TivaneCore::GetPreferenceTableCount(), 0);
  }

  static Bytes WriteBlock(const std::vector<int>& setIds) {
    return WriteToBytes([&](QorSys::fil* f) {
      // Interactive is true on writing, hence the closing 1 in NumberBytes, and false on reading.
      TivaneCore::WriteAllPreferences(f, prfpartyp{TestJob(), true}, setIds);
    });
  }

  // Reads `content` as the block content (the container read tag and length).
  static JobFileTest::ReadOutcome ReadContent(const Bytes& content) {
    return ReadFromBytes(content, [](QorSys::fil* f) {
      prfpartyp context{TestJob(), false};
      TivaneCore::ReadAllPreferences(f, context);
    });
  }

  static ByteBuilder NumberBytes() {
    return ByteBuilder().I32(11).U16(0xFFFF).I32(8).I32(0x11111111).I32(1);
  }
  static ByteBuilder TextBytes() { return ByteBuilder().I32(12).U16(0xFFFF).I32(7).Text("guides"); }
};

TEST_F(PreferencesTest, BlockWithTwoSectionsPinnedBytes) {
  TivaneCore::prfset(kTable, 5, {}, 0);
  // The block's length counts the sections and the closing id, but not itself: 18 + 17 + 4 = 39,
  // in a block of 43 bytes.
  const Bytes sections = ByteBuilder().Raw(NumberBytes().Build()).Raw(TextBytes().Build()).Build();
  const Bytes expected =
      ByteBuilder().I32(static_cast<int64_t>(sections.size()) + 4).Raw(sections).I32(0).Build();
  EXPECT_EQ(WriteBlock({TivaneCore::kJobPreferenceSet}), expected);
}

TEST_F(PreferencesTest, ReadingHandsEachSectionToItsCallback) {
  TivaneCore::prfset(kTable, 5, {}, 0);
  const Bytes block = WriteBlock({TivaneCore::kJobPreferenceSet});
  // ReadAllPreferences starts at the first section, so the 4 bytes of block length come off.
  const Bytes content(block.begin() + 4, block.end());
  const auto outcome = ReadContent(content);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.position, static_cast<long>(content.size()));
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].id, 11);
  EXPECT_EQ(gCalls[0].reading, 1);
  EXPECT_EQ(gCalls[0].length, 8);
  EXPECT_EQ(gCalls[0].job, TestJob());
  EXPECT_EQ(gCalls[0].content, std::to_string(0x11111111));
  EXPECT_EQ(gCalls[1].id, 12);
  EXPECT_EQ(gCalls[1].length, 7);
  EXPECT_EQ(gCalls[1].content, "guides");
}

TEST_F(PreferencesTest, UnknownSectionsAreSkippedAndEachSectionEndsAtItsLength) {
  TivaneCore::prfset(kTable, 5, {}, 0);
  TivaneCore::prfset(kNoCallbackTable, 0, {}, 0);
  // clang-format off
  const Bytes content = ByteBuilder()
                            .I32(99).U16(0xFFFF).I32(3).Raw("xyz")        // nobody's
                            .I32(14).U16(0xFFFF).I32(2).Raw("zz")         // row without callback
                            .Raw(NumberBytes().Build())                    // callback reads 4 of 8
                            .I32(12).U16(0xFFFF).I32(2).Raw("gu")         // callback reads past it
                            .I32(0)
                            .I32(0x5A5A5A5A)                               // the next block
                            .Build();
  // clang-format on
  const auto outcome = ReadContent(content);
  EXPECT_EQ(outcome.code, 0);
  // Reading ends right behind the closing id. Getting there means going on from data start plus
  // length after each section, not from where the callback stopped: NumberSection leaves 4 of its
  // 8 bytes unread, and the text "gu" has no NUL of its own, so TextSection reads on toward the
  // closing id.
  EXPECT_EQ(outcome.position, static_cast<long>(content.size()) - 4);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].id, 11);
  EXPECT_EQ(gCalls[1].id, 12);
  EXPECT_EQ(gCalls[1].length, 2);
}

TEST_F(PreferencesTest, DamagedLayoutsAreReportedAfterTheSectionsBefore) {
  TivaneCore::prfset(kTable, 5, {}, 0);
  struct Case {
    std::string name;
    Bytes content;
    size_t callsBeforeTheDamage;
  };
  // Whole and valid, so section 11 has been handed over before the damage is met, and that call is
  // not taken back. Even a value cut off by the end gives kFilErrDamagedJob here, where path
  // records give kFilErrEOF.
  const Bytes first = NumberBytes().Build();
  // clang-format off
  const std::vector<Case> cases = {
      {"bad marker", ByteBuilder().Raw(first).I32(12).U16(0xFFFE).I32(7).Text("guides").I32(0)
           .Build(), 1},
      {"length past the end", ByteBuilder().Raw(first).I32(12).U16(0xFFFF).I32(8).Text("guides")
           .Build(), 1},
      {"huge length", ByteBuilder().Raw(first).I32(12).U16(0xFFFF).I32(-1).Text("guides").Build(),
       1},
      {"no closing id", ByteBuilder().Raw(first).Build(), 1},
      {"id cut off", ByteBuilder().Raw(first).U16(0).Build(), 1},
      {"marker cut off", ByteBuilder().Raw(first).I32(12).U8(0xFF).Build(), 1},
      {"length cut off", ByteBuilder().Raw(first).I32(12).U16(0xFFFF).U16(0).Build(), 1},
      {"empty", {}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the test, not for each case.
    gCalls.clear();
    const auto outcome = ReadContent(c.content);
    EXPECT_EQ(outcome.code, QorSys::kFilErrDamagedJob);
    EXPECT_EQ(gCalls.size(), c.callsBeforeTheDamage);
  }
}

TEST_F(PreferencesTest, OnlyTheJobSetHasSections) {
  TivaneCore::prfset(kTable, 5, {}, 0);
  // Nothing but the closing id, with its 4 bytes as the length. Naming the job set twice must not
  // write its sections twice.
  const Bytes empty = ByteBuilder().I32(4).I32(0).Build();
  EXPECT_EQ(WriteBlock({}), empty);
  EXPECT_EQ(WriteBlock({7}), empty);
  EXPECT_EQ(WriteBlock({TivaneCore::kJobPreferenceSet, TivaneCore::kJobPreferenceSet}),
            WriteBlock({TivaneCore::kJobPreferenceSet}));
}

TEST_F(PreferencesTest, RegistrationRules) {
  const Bytes both = WriteBlock({});  // nothing registered yet
  EXPECT_EQ(both, ByteBuilder().I32(4).I32(0).Build());

  // The same table again replaces its registration; a count of 1 takes one row.
  TivaneCore::prfset(kTable, 5, {}, 0);
  TivaneCore::prfset(kTable, 1, {}, 0);
  // Had the second call added a registration, the count would be 2 and section 11 would stand in
  // the block twice.
  EXPECT_EQ(TivaneCore::GetPreferenceTableCount(), 1);
  const Bytes numberOnly = NumberBytes().Build();
  EXPECT_EQ(WriteBlock({TivaneCore::kJobPreferenceSet}),
            ByteBuilder()
                .I32(static_cast<int64_t>(numberOnly.size()) + 4)
                .Raw(numberOnly)
                .I32(0)
                .Build());

  // A table without closing row is bounded by its count.
  TivaneCore::prfset(kUnclosedTable, 1, {}, 0);
  // A null table is not registered: the count stays at 2, for kTable and kUnclosedTable.
  TivaneCore::prfset(nullptr, 5, {}, 0);
  EXPECT_EQ(TivaneCore::GetPreferenceTableCount(), 2);

  TivaneCore::RemovePreferenceTable(kTable);
  TivaneCore::RemovePreferenceTable(kTable);  // unknown now: ignored
  EXPECT_EQ(TivaneCore::GetPreferenceTableCount(), 1);
}

TEST_F(PreferencesTest, ACallbackThatWritesNothingGetsAnEmptySection) {
  // Registered first, so section 13 comes before 11 and 12 though its id is higher. Its 10 bytes
  // are id, marker and a length of 0, and reading still calls the callback for it.
  TivaneCore::prfset(kSilentTable, 0, {}, 0);
  TivaneCore::prfset(kTable, 5, {}, 0);
  const Bytes block = WriteBlock({TivaneCore::kJobPreferenceSet});
  // clang-format off
  const Bytes sections = ByteBuilder()
                             .I32(13).U16(0xFFFF).I32(0)
                             .Raw(NumberBytes().Build())
                             .Raw(TextBytes().Build())
                             .Build();
  // clang-format on
  EXPECT_EQ(
      block,
      ByteBuilder().I32(static_cast<int64_t>(sections.size()) + 4).Raw(sections).I32(0).Build());

  const auto outcome = ReadContent(Bytes(block.begin() + 4, block.end()));
  EXPECT_EQ(outcome.code, 0);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].id, 13);
  EXPECT_EQ(gCalls[0].length, 0);
}

TEST_F(PreferencesTest, JobHooksCallTheJobFunctionsInRegistrationOrder) {
  // The registered functions hold a reference to this local, so the hooks must not run once the
  // test body has ended; TearDown just removes the tables.
  std::vector<std::string> calls;
  TivaneCore::prfset(
      kTable, 5,
      [&calls](jobstr* job) {
        calls.push_back(job == TestJob() ? "table" : "table with another job");
      },
      0);
  TivaneCore::prfset(kNoCallbackTable, 0, {}, 0);  // no job function
  TivaneCore::prfset(
      kSilentTable, 0, [&calls](jobstr*) { calls.push_back("silent"); }, 0);

  TivaneCore::Legacy::Preferences& preferences = TivaneCore::Legacy::Preferences::Instance();
  EXPECT_EQ(&preferences, &TivaneCore::Legacy::Preferences::Instance());
  preferences.BeforeSave(TestJob());
  EXPECT_EQ(calls, (std::vector<std::string>{"table", "silent"}));
  // Without this the entries of BeforeSave would stay in front of those AfterLoad adds.
  calls.clear();
  preferences.AfterLoad(TestJob());
  EXPECT_EQ(calls, (std::vector<std::string>{"table", "silent"}));
}

}  // namespace
