/*
 * Checks how parameter values are stored as token streams and how those streams are read back as
 * numbers, distances and texts. Small builders append tokens to a byte vector; the tests compare
 * that vector with what a node's setters stored, or hand it to a node or a bare value and check
 * the type, text or number that comes out. Other tests cover unit conversion through a job's
 * parameters and the parsing of number texts. Infinity is the recurring answer for "no number
 * here". The fixture initializes the library before each test and gives it a fresh node.
 */
#include <kernel/parameters/parameters.h>

#include "kernel/parameters/parameter_numbers_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Stream = std::vector<unsigned char>;

// Stream builders in memory form (machine byte order).
void Add32(Stream& s, int32_t v) {
  // Copying the integer's own bytes keeps the machine's byte order, so the expected streams match
  // the stored ones on either kind of machine.
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  s.insert(s.end(), b, b + 4);
}
// Nine bytes: the code, the whole part and a fraction in billionths that is added to it, so 3 and
// -300000000 stand for 2.7.
Stream& Number(Stream& s, int32_t whole, int32_t fraction) {
  s.push_back(kTokenNumber);
  Add32(s, whole);
  Add32(s, fraction);
  return s;
}
Stream& Distance(Stream& s, int32_t d) {
  s.push_back(kTokenDistance);
  Add32(s, d);
  return s;
}
// The closing NUL is the text's only end mark, so `t` must not contain one. "abc" takes five
// bytes, six with the end code.
Stream& Text(Stream& s, const std::string& t) {
  s.push_back(kTokenText);
  s.insert(s.end(), t.begin(), t.end());
  s.push_back(0);
  return s;
}
// An id has no code in front of it and is written highest byte first whatever the machine:
// 0x03010000 becomes 03 01 00 00.
Stream& Reference(Stream& s, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<unsigned char>(id >> shift));
  return s;
}
Stream& End(Stream& s) {
  s.push_back(kTokenEnd);
  return s;
}

// Evaluates a copy of exactly the stream's bytes, so that the sanitizer
// build sees any read past them.
Value Evaluated(const Stream& s, bool multi) {
  // The heap block has no spare capacity, unlike a vector, so one byte too far is already outside
  // it. It is freed on return; the callers ask the value for nothing but its type.
  auto exact = std::make_unique<unsigned char[]>(s.size());
  if (!s.empty()) std::memcpy(exact.get(), s.data(), s.size());
  Value value;
  value.evaluate(exact.get(), s.size(), multi);
  return value;
}

class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override { TivaneLibInitialize(); }
  partyp mNode{"Node"};
};

// 2.7 rounds up to 3, which leaves -0.3 as the fraction. The length is asserted first because the
// comparison reads ten bytes from the node.
TEST_F(ValueTest, SetDoubleStoresARoundedWholeAndASignedFraction) {
  mNode.SetDouble(2.7);
  Stream expected;
  End(Number(expected, 3, -300000000));
  ASSERT_EQ(mNode.GetTokenLength(), 10u);
  EXPECT_EQ(Stream(mNode.GetTokens(), mNode.GetTokens() + 10), expected);
  EXPECT_EQ(mNode.GetValue().GetType(), Value::kNumber);
  EXPECT_NEAR(mNode.GetDouble(), 2.7, 1e-9);
  EXPECT_STREQ(mNode.GetValue().getString(), "2.7");
}

// Each setter replaces the whole stream, so no distance is left in front of the text.
TEST_F(ValueTest, SettersStoreOneTokenAndTheEndCode) {
  mNode.SetDistance(-1234);
  Stream distance;
  End(Distance(distance, -1234));
  EXPECT_EQ(Stream(mNode.GetTokens(), mNode.GetTokens() + mNode.GetTokenLength()), distance);
  EXPECT_DOUBLE_EQ(mNode.GetDistance(), -1234.0);

  mNode.SetStringValue("abc");
  Stream text;
  End(Text(text, "abc"));
  EXPECT_EQ(Stream(mNode.GetTokens(), mNode.GetTokens() + mNode.GetTokenLength()), text);
  EXPECT_EQ(mNode.GetStringValue(), "abc");
  mNode.Tokenize("a b");  // not split into tokens
  EXPECT_EQ(mNode.GetTokenLength(), 6u);
  EXPECT_EQ(mNode.Detokenize(true), "a b");
}

// A text ends at its first NUL: bytes after it never become tokens.
TEST_F(ValueTest, TextSettersCutAtAnEmbeddedNul) {
  // The literal is split before "cd" because a hex escape takes every hex digit that follows it.
  // The explicit length of 8 carries the NUL into the string.
  const std::string withNul("ab\0\x01\x02\x03" "cd", 8);
  Stream expected;
  End(Text(expected, "ab"));
  mNode.multiToken = 1;
  mNode.SetStringValue(withNul);
  EXPECT_EQ(Stream(mNode.GetTokens(), mNode.GetTokens() + mNode.GetTokenLength()), expected);
  EXPECT_EQ(mNode.GetStringValue(), "ab");
  // A leading NUL leaves an empty text, which is still a text token and not a missing value.
  mNode.Tokenize(std::string("\0tail", 5));
  Stream empty;
  End(Text(empty, ""));
  EXPECT_EQ(Stream(mNode.GetTokens(), mNode.GetTokens() + mNode.GetTokenLength()), empty);
  EXPECT_EQ(mNode.GetValue().GetType(), Value::kText);
}

// With multi false the first value token decides the type. With multi true reading goes on to the
// end, and a trailing reference resets the type to none. Detokenize keeps the latest value text:
// "after" replaces the distance and a reference leaves "before" standing, but code 220 ends it at
// "a" although evaluation goes on to the number 5.
TEST_F(ValueTest, EvaluationFollowsTheLastTokenReadAndDetokenizeStopsAtACode) {
  struct Case {
    const char* what;
    Stream stream;
    int single;        // type with multi false
    int multi;         // type with multi true
    std::string text;  // Detokenize(true)
  };
  std::vector<Case> cases;
  {
    Stream s;
    cases.push_back({"only the end", End(s), Value::kNone, Value::kNone, ""});
  }
  {
    Stream s;
    Distance(s, 1000);
    cases.push_back(
        {"distance, text", End(Text(s, "after")), Value::kDistance, Value::kText, "after"});
  }
  {
    Stream s;
    Text(s, "before");
    cases.push_back(
        {"text, reference", End(Reference(s, 0x03010000)), Value::kText, Value::kNone, "before"});
  }
  {
    Stream s;
    Text(s, "a");
    s.push_back(220);  // a single-byte code
    cases.push_back(
        {"text, code, number", End(Number(s, 5, 0)), Value::kText, Value::kNumber, "a"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluated(c.stream, false).GetType(), c.single) << c.what;
    EXPECT_EQ(Evaluated(c.stream, true).GetType(), c.multi) << c.what;
    partyp node("N");
    node.multiToken = 1;
    node.SetTokens(c.stream.data(), c.stream.size());
    EXPECT_EQ(node.Detokenize(true), c.text) << c.what;
  }
  // This stream has no end code, so its length alone bounds the reading. Disabling the node
  // empties its value but not its screen text.
  partyp node("N");
  Stream s;
  Text(s, "x");
  node.SetTokens(s.data(), s.size());
  node.SetEnabled(false);
  EXPECT_EQ(node.GetStringValue(), "");
  EXPECT_EQ(node.GetScreenString(), "x");
  partyp none("N");
  Stream onlyEnd{kTokenEnd};
  none.SetTokens(onlyEnd.data(), 1);
  EXPECT_FALSE(none.Exists());
  EXPECT_EQ(none.GetStringValue(), "");
  EXPECT_TRUE(std::isinf(none.GetDouble()));
}

// A reference is skipped as one token: its id bytes are never read as codes,
// so id bytes 235, 236 or 246 do not pull operands from beyond the stream.
TEST_F(ValueTest, AReferenceIsSkippedAsAWholeToken) {
  for (const unsigned char inner : {kTokenNumber, kTokenDistance, kTokenText}) {
    Stream s;
    // For the id byte 235 the id is 0x01EBEBEB. Read as a number code, its last byte would take
    // the next eight bytes as operands, which are exactly the text token and the end code.
    Reference(s, (0x01u << 24) | (uint32_t{inner} << 16) | (uint32_t{inner} << 8) | inner);
    Text(s, "after");
    End(s);
    EXPECT_EQ(Evaluated(s, true).GetType(), Value::kText) << int(inner);
    partyp node("N");
    node.multiToken = 1;
    node.SetTokens(s.data(), s.size());
    EXPECT_EQ(node.GetStringValue(), "after");
  }
}

// Every cut of a stream stays inside it (the sanitizer build checks reads).
TEST_F(ValueTest, CutStreamsAreReadOnlyUpToTheirEnd) {
  // 25 bytes in all, so the 26 cuts fall between tokens, inside operands, inside the reference and
  // before the text's NUL. Nothing is compared: the reads themselves are the test.
  Stream s;
  Number(s, 1, 5);
  Distance(s, 7);
  Reference(s, 0x02EB0000);
  Text(s, "tail");
  End(s);
  for (size_t length = 0; length <= s.size(); ++length) {
    const Stream cut(s.begin(), s.begin() + static_cast<long>(length));
    Evaluated(cut, true);
    Evaluated(cut, false);
    partyp node("N");
    node.SetTokens(cut.data(), cut.size());
    node.Detokenize(true);
    node.GetStringValue();
  }
}

TEST_F(ValueTest, FreeFunctionsConvertUnits) {
  TivaneLibInitialize();
  jobstr job;
  const int id = parkey(&job, 0, "Angle", "", 0);
  partyp* node = parpoi(&job, id);
  node->SetDouble(180);
  // Degrees become radians with pi taken to eight decimals, hence the exact comparison. Below, a
  // percentage becomes a factor and a distance text is read in millimetres.
  EXPECT_EQ(parvalang(&job, id), 3.14159265);
  node->SetDouble(50);
  EXPECT_DOUBLE_EQ(parvalsca(&job, id), 0.5);
  node->SetStringValue("10 mm");
  EXPECT_DOUBLE_EQ(parvaldis(&job, id), TivaneLib::Parameters::NumberToDistance(10));
  node->SetStringValue("not a number");
  EXPECT_TRUE(std::isinf(parvaldou(&job, id)));
  // A missing job gives 0, not the infinity of an unreadable text.
  EXPECT_EQ(parvaldou(nullptr, id), 0.0);
}

// Number texts: the value's text is unpadded with up to 4 decimals; the
// screen text and the detokenized stream pad it to 5 characters.
TEST_F(ValueTest, NumberTextsArePaddedToFiveOnScreenOnly) {
  struct Case {
    double value;
    const char* text;    // getString, GetStringValue
    const char* screen;  // getScreenString, Detokenize
  };
  // Rounding to four decimals comes before padding: -0.00001 becomes "0" without a sign, and
  // 1.2346 is already longer than five characters and stays as it is.
  const Case cases[] = {
      {2.7, "2.7", "  2.7"},         {100, "100", "  100"},          {12, "12", "   12"},
      {-2.5, "-2.5", " -2.5"},       {-0.00001, "0", "    0"},       {1.23456, "1.2346", "1.2346"},
      {12345.5, "12345.5", "12345.5"}, {99999, "99999", "99999"},
  };
  for (const Case& c : cases) {
    mNode.SetDouble(c.value);
    EXPECT_STREQ(mNode.GetValue().getString(), c.text) << c.value;
    EXPECT_EQ(mNode.GetStringValue(), c.text) << c.value;
    EXPECT_EQ(mNode.GetScreenString(), c.screen) << c.value;
    EXPECT_EQ(mNode.Detokenize(false), c.screen) << c.value;
  }
  // A stream whose last value token before a reference is a number.
  Stream s;
  // The number replaces "first", the reference adds nothing, and the result is padded like a
  // screen text.
  Text(s, "first");
  Number(s, 7, 0);
  Reference(s, 0x03010000);
  End(s);
  partyp node("N");
  node.multiToken = 1;
  node.SetTokens(s.data(), s.size());
  EXPECT_EQ(node.Detokenize(true), "    7");
}

TEST(ParameterNumbers, TextsAreLocaleIndependent) {
  using namespace TivaneLib::Parameters;
  EXPECT_DOUBLE_EQ(ParseNumber(" 2,5 "), 2.5);
  EXPECT_TRUE(std::isinf(ParseNumber("2.5x")));
  EXPECT_TRUE(std::isinf(ParseNumber("")));
  // A distance without a unit is in millimetres, so 1 in equals 25.4. A unit without a number is
  // no distance.
  EXPECT_DOUBLE_EQ(ParseDistance("1 in"), ParseDistance("25.4"));
  EXPECT_DOUBLE_EQ(ParseDistance("1cm"), ParseDistance("10 mm"));
  EXPECT_TRUE(std::isinf(ParseDistance("mm")));
}

}  // namespace
