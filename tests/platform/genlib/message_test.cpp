/*
 * Checks the route of a message from the reporting functions to the installed sink: plain,
 * printf-style, numbered and wide texts go in, and a recording sink shows the resulting text,
 * number, severity and volatility. Further tests cover the fallback to the debug output when no
 * sink is set, the nesting of message blocks, and answers stored per kind and question. The sink,
 * the localisation tables and the stored answers are shared state, which the fixture resets after
 * its tests.
 */
#include <genlib/message.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <syslib/debug.h>
#include <syslib/localization.h>
#include <syslib/text.h>

namespace QorGen {
namespace {

using QorSys::UTF8ToUni16String;

class MessageTest : public ::testing::Test {
 protected:
  // SetMessageSink hands back the sink it replaces; TearDown reinstalls that one before mSink is
  // destroyed, so no later message goes to a dead object.
  void SetUp() override { mPrevious = SetMessageSink(&mSink); }
  void TearDown() override {
    SetMessageSink(mPrevious);
    QorSys::Localization::Clear();
    MessageBlocks::Instance().Clear();
  }
  RecordingMessageSink mSink;
  MessageSink* mPrevious = nullptr;
};

TEST_F(MessageTest, TextMessagesKeepSeverityAndVolatility) {
  message(kSeverityError, kVolatilityVolatile, "Cannot acquire more memory for tilepool.");
  // Without arguments the text is not used as a format, so the percent sign survives.
  message(kSeverityWarning, kVolatilityPersistent, "100% as it is");
  // A null text is dropped without a record, hence two records from three calls.
  message(kSeverityInformation, kVolatilityVolatile, static_cast<const char*>(nullptr));
  ASSERT_EQ(mSink.Records().size(), 2u);
  const MessageRecord& first = mSink.Records()[0];
  EXPECT_EQ(first.number, 0);
  EXPECT_EQ(first.severity, kSeverityError);
  EXPECT_EQ(first.volatility, kVolatilityVolatile);
  EXPECT_EQ(mSink.Records()[1].severity, kSeverityWarning);
  EXPECT_EQ(mSink.Records()[1].volatility, kVolatilityPersistent);
  EXPECT_EQ(mSink.Texts(), (std::vector<std::string>{"Cannot acquire more memory for tilepool.",
                                                     "100% as it is"}));
}

TEST_F(MessageTest, FormattedMessagesFillTheirArguments) {
  message(4, 1, "Couldn't create cip3 file (%d)", -5);
  message(4, 1, "pix nullptr for sep %d of %s", 3, "job");
  // Localised formats spell the conversion "%D".
  const std::string localised = "PREVIEW IS TOO LARGE. SWITCHING TO %D PPI (100%%D)";
  // %D takes 57 as %d would, while %%D collapses to the literal %D and takes no argument.
  message(2, 1, localised.c_str(), 57);
  EXPECT_EQ(mSink.Texts(), (std::vector<std::string>{
                               "Couldn't create cip3 file (-5)", "pix nullptr for sep 3 of job",
                               "PREVIEW IS TOO LARGE. SWITCHING TO 57 PPI (100%D)"}));
}

TEST_F(MessageTest, NumberedMessagesUseTheMessageTable) {
  // The table has no entry for 99, so the text falls back to the word MESSAGE and the number; the
  // entry added for 101 replaces that fallback.
  message(3, 1, 99);
  QorSys::Localization::AddString(kMessageTable, "101", "Not enough memory");
  message(3, 1, 101);
  ASSERT_EQ(mSink.Records().size(), 2u);
  EXPECT_EQ(mSink.Records()[0].number, 99);
  EXPECT_EQ(mSink.Records()[1].number, 101);
  EXPECT_EQ(mSink.Texts(), (std::vector<std::string>{"MESSAGE 99", "Not enough memory"}));
}

TEST_F(MessageTest, NumberedMessagesOfTheKernelSayWhatFailedWithoutATable) {
  // 103 ends a list of objects of a job file: without a translation the user
  // still reads what happened, never a bare "MESSAGE 103".
  message(4, 1, 103);
  ASSERT_EQ(mSink.Records().size(), 1u);
  EXPECT_EQ(mSink.Records()[0].number, 103);
  EXPECT_NE(mSink.Texts()[0].find("unknown kind"), std::string::npos) << mSink.Texts()[0];
  // A translation, when loaded, still wins.
  QorSys::Localization::AddString(kMessageTable, "103", "Objet inconnu");
  message(4, 1, 103);
  EXPECT_EQ(mSink.Texts()[1], "Objet inconnu");
}

struct PlaceholderCase {
  const char* text;
  MessagePlaceholders placeholders;
  const char* expected;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.text; }

class Placeholders : public MessageTest, public ::testing::WithParamInterface<PlaceholderCase> {};

TEST_P(Placeholders, AreReplacedAndRecorded) {
  const PlaceholderCase& c = GetParam();
  ShowInfoMessage(UTF8ToUni16String(c.text), kSeverityInformation, kVolatilityVolatile,
                  c.placeholders);
  ASSERT_EQ(mSink.Records().size(), 1u);
  const MessageRecord& record = mSink.Records()[0];
  EXPECT_EQ(QorSys::Uni16ToUTF8String(record.text), c.expected);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(record.rawText), c.text);
  EXPECT_EQ(record.placeholders, c.placeholders);
  EXPECT_EQ(record.severity, kSeverityInformation);
  EXPECT_EQ(record.volatility, kVolatilityVolatile);
}

// Names match only with two underscores on both sides and in the same case, and an empty value
// just removes its placeholder. In the chained case __FIRST__ becomes __SECOND__, which the second
// pass turns into done; with the pairs swapped it would stop at __SECOND__. An empty name replaces
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Placeholders,
    ::testing::Values(
        PlaceholderCase{"ATTEMPT TO CREATE SEPARATION __SEPARATION__, BUT IT ALREADY EXISTS",
                        {{"SEPARATION", UTF8ToUni16String("Cyan")}},
                        "ATTEMPT TO CREATE SEPARATION Cyan, BUT IT ALREADY EXISTS"},
        PlaceholderCase{"__A__ and __A__ and __B__",
                        {{"A", UTF8ToUni16String("\xE2\x82\xAC")}, {"B", UTF8ToUni16String("")}},
                        "\xE2\x82\xAC and \xE2\x82\xAC and "},
        PlaceholderCase{"no placeholder", {{"X", UTF8ToUni16String("y")}}, "no placeholder"},
        PlaceholderCase{
            "_X_ and __x__ stay", {{"X", UTF8ToUni16String("y")}}, "_X_ and __x__ stay"},
        // Replacement runs placeholder by placeholder, in the order given.
        PlaceholderCase{
            "__FIRST__",
            {{"FIRST", UTF8ToUni16String("__SECOND__")}, {"SECOND", UTF8ToUni16String("done")}},
            "done"},
        PlaceholderCase{"__EMPTY__", {{"", UTF8ToUni16String("x")}}, "__EMPTY__"}));

TEST_F(MessageTest, WideTextsAreShownAsTheyAre) {
  ShowInfoMessage(UTF8ToUni16String("CAD LINK INFORMATION REMOVED __X__"), 2, 1);
  ASSERT_EQ(mSink.Records().size(), 1u);
  EXPECT_TRUE(mSink.Records()[0].placeholders.empty());
  EXPECT_EQ(mSink.Texts()[0], "CAD LINK INFORMATION REMOVED __X__");
}

TEST(MessageWithoutSink, GoesToTheDebugOutput) {
  std::vector<std::string> lines;
  // The view is copied into a string because its characters need not outlive the call. lines is a
  // local held by reference, so the debug sink is unset before the test ends.
  QorSys::SetDebugSink([&](std::string_view line) { lines.emplace_back(line); });
  SetMessageSink(nullptr);
  message(3, 1, "SEPARATION LIST FULL");
  ShowInfoMessage(UTF8ToUni16String("LAYER IS HIDDEN"), 2, 1);
  // 101 has no table entry here, since the fixture clears the tables after the test that adds one,
  // so the bare number is shown behind the severity.
  message(4, 1, 101);
  QorSys::SetDebugSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"[3] SEPARATION LIST FULL", "[2] LAYER IS HIDDEN",
                                             "[4] MESSAGE 101"}));
}

// ---- Message blocks and stored answers ---------------------------------------------------------

class BlockSink : public RecordingMessageSink {
 public:
  void BeginBlock(int kind) override { mEvents.push_back("begin " + std::to_string(kind)); }
  void EndBlock(int kind) override { mEvents.push_back("end " + std::to_string(kind)); }
  std::vector<std::string> mEvents;
};

TEST(MessageBlockDelimiter, OnlyTheOutermostBlockIsReported) {
  BlockSink sink;
  // Without the fixture the previous sink has to be put back by hand, and only after the inner
  // scope ends, as the closing of the outer block must still reach this sink.
  MessageSink* previous = SetMessageSink(&sink);
  EXPECT_EQ(MessageBlockDelimiter::GetOpenKind(), 0);
  {
    MessageBlockDelimiter outer(15);
    {
      // The inner block neither changes the open kind nor reports a begin or end, so kind 7 never
      // reaches the sink.
      MessageBlockDelimiter inner(7);
      EXPECT_EQ(MessageBlockDelimiter::GetOpenKind(), 15);
    }
    message(2, 1, "grouped");
  }
  EXPECT_EQ(MessageBlockDelimiter::GetOpenKind(), 0);
  SetMessageSink(previous);
  EXPECT_EQ(sink.mEvents, (std::vector<std::string>{"begin 15", "end 15"}));
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"grouped"}));
}

TEST_F(MessageTest, StoredAnswersAreKeptPerKindAndText) {
  MessageBlocks& blocks = MessageBlocks::Instance();
  const auto question = UTF8ToUni16String("TIVANE FILE CONTAINS UNMAPPED PICTURES. MAP?");
  // -1 means that nothing is stored, unless the caller passes its own default, as with 7 below. 0
  // is a real answer and must not be mistaken for a missing one.
  EXPECT_EQ(blocks.GetMessageAnswer(0, question), -1);
  EXPECT_EQ(blocks.GetMessageAnswer(0, question, 7), 7);
  blocks.SetMessageAnswer(0, question, 0);
  EXPECT_EQ(blocks.GetMessageAnswer(0, question), 0);
  EXPECT_EQ(blocks.GetMessageAnswer(1, question), -1);
  EXPECT_EQ(blocks.GetMessageAnswer(0, UTF8ToUni16String("OTHER?")), -1);
  blocks.SetMessageAnswer(0, question, 2);
  EXPECT_EQ(blocks.GetMessageAnswer(0, question), 2);
  blocks.Clear();
  EXPECT_EQ(blocks.GetMessageAnswer(0, question), -1);
}

}  // namespace
}  // namespace QorGen
