/*
 * Checks how debug output is turned into lines and handed to a replaceable sink. The fixture
 * installs a sink that collects lines in a vector, and the tests compare that vector with what
 * they sent. The sink is shared by the process, so it is removed after each test.
 */
#include <syslib/debug.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QorSys {
namespace {

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The line is copied because a string_view does not own its text. The sink holds the fixture's
    // address, so it must be gone before the fixture is.
    SetDebugSink([this](std::string_view line) { mLines.emplace_back(line); });
  }
  void TearDown() override { SetDebugSink(nullptr); }
  std::vector<std::string> mLines;
};

TEST_F(DebugTest, FormatsOneLinePerCall) {
  debug("job: curjob not found ??");
  debug("chatilini %d\n", 3);  // the trailing newline is not part of the line
  debug("%s=%u", "tiles", 12u);
  debugstring("plain 100% text");
  // A null pointer produces no line: five calls, four expected entries.
  debugstring(nullptr);
  const std::vector<std::string> expected = {"job: curjob not found ??", "chatilini 3", "tiles=12",
                                             "plain 100% text"};
  EXPECT_EQ(mLines, expected);
}

TEST_F(DebugTest, LongLinesAreKeptUpToTheLimit) {
  const std::string medium(3000, 'm');
  debug("%s", medium.c_str());
  const std::string huge(100 * 1024, 'h');
  debug("%s!", huge.c_str());
  ASSERT_EQ(mLines.size(), 2u);
  EXPECT_EQ(mLines[0], medium);
  // The text has 102401 characters with its "!"; it is cut to 65536, not dropped or split.
  EXPECT_EQ(mLines[1].size(), 64u * 1024u);
}

TEST_F(DebugTest, SinkMayReplaceItselfWhileRunning) {
  std::vector<std::string> second;
  SetDebugSink([&](std::string_view line) {
    second.emplace_back(line);
    // Assigning a new sink from inside the running one must not destroy the function still
    // executing. "one" reaches the first sink, "two" its replacement.
    SetDebugSink([&](std::string_view) { second.emplace_back("replaced"); });
  });
  debug("one");
  debug("two");
  EXPECT_EQ(second, (std::vector<std::string>{"one", "replaced"}));
}

TEST(DebugSink, PreviousSinkIsReturned) {
  DebugSink first = [](std::string_view) {};
  EXPECT_FALSE(SetDebugSink(first));  // the default sink is the empty one
  EXPECT_TRUE(SetDebugSink(nullptr));
}

}  // namespace
}  // namespace QorSys
