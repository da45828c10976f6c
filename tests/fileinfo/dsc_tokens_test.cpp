// The token readers of the comment scan, as tables of values and what is
// left of them.

#include <sysio/dsc_tokens.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace {

using namespace QorSys::DscTokens;

TEST(DscTokens, ConvertEncodedChars) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"plain", "plain"},
      {R"(a\(b\)c)", "a(b)c"},
      {R"(x\\y)", R"(x\y)"},
      {R"(\101BC)", "ABC"},
      {R"(Spot\051Two)", "Spot)Two"},
      {R"(\1x2Z)", std::string("\x01", 1) + "Z"},  // octal digits up to the first other one
      {R"(\zzzQ)", std::string("\0", 1) + "Q"},    // no octal digit gives byte 0
      {R"(\777)", "\xFF"},
      // Escapes cut off by the end of the text end the conversion cleanly.
      {"ab\\", "ab"},
      {"ab\\1", "ab\x01"},
      {"ab\\12", "ab\n"},
      {"\\", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(ConvertEncodedChars(row.in), row.out) << row.in;
}

TEST(DscTokens, GetNextFloat) {
  struct Row {
    std::string in;
    bool ok;
    float value;
    std::string rest;
  };
  const Row rows[] = {
      {" 612 792", true, 612.0f, "792"},
      {"612]", true, 612.0f, ""},
      {"792] >> setpagedevice", true, 792.0f, ">> setpagedevice"},
      {"\t5\t6", true, 5.0f, "6"},
      {"7", true, 7.0f, "7"},  // no end character: the text stays
      {"0.5 1", true, 0.5f, "1"},
      {"abc 1", false, -1.0f, "1"},
      {"", true, -1.0f, ""},  // an empty token counts as read and changes nothing
      {"   ", true, -1.0f, ""},
  };
  for (const Row& row : rows) {
    std::string_view rest(row.in);
    float value = -1.0f;
    EXPECT_EQ(GetNextFloat(rest, value), row.ok) << row.in;
    EXPECT_EQ(value, row.value) << row.in;
    EXPECT_EQ(rest, row.rest) << row.in;
  }
}

TEST(DscTokens, GetNextRawString) {
  struct Row {
    std::string in;
    bool more;
    std::string token;
    std::string rest;
  };
  const Row rows[] = {
      {"one two", true, "one", "two"},
      {"one", false, "one", ""},
      {"\tone\ttwo", true, "one", "two"},
      {R"( (a\)b) rest)", true, R"(a\)b)", " rest"},
      {"(PANTONE 185 C)", false, "PANTONE 185 C", ""},
      {"(open", false, "open", ""},
      {R"((ends with \))", false, R"(ends with \))", ""},
      {"", false, "", ""},
  };
  for (const Row& row : rows) {
    std::string_view rest(row.in);
    std::string token;
    EXPECT_EQ(GetNextRawString(rest, token), row.more) << row.in;
    EXPECT_EQ(token, row.token) << row.in;
    EXPECT_EQ(rest, row.rest) << row.in;
  }

  std::string_view rest = R"((Spot\051Two) next)";
  QorSys::Uni16String wide;
  EXPECT_TRUE(GetNextString(rest, wide));
  EXPECT_EQ(wide, u"Spot)Two");
  rest = "\xE9t\xE9";  // the platform code page
  EXPECT_FALSE(GetNextString(rest, wide));
  EXPECT_EQ(wide, u"\u00E9t\u00E9");
}

TEST(DscTokens, ReadIntReadsAsPercentD) {
  int value = -7;
  EXPECT_TRUE(ReadInt(" 12x", value));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(ReadInt("-3", value));
  EXPECT_EQ(value, -3);
  EXPECT_TRUE(ReadInt("99999999999999999999", value));
  EXPECT_EQ(value, INT_MAX);
  EXPECT_TRUE(ReadInt("-99999999999999999999", value));
  EXPECT_EQ(value, INT_MIN);
  value = 5;
  EXPECT_FALSE(ReadInt(" (atend)", value));
  EXPECT_FALSE(ReadInt("", value));
  EXPECT_EQ(value, 5);
}

}  // namespace
