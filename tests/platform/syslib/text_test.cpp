/*
 * Covers conversion of texts between UTF-8, UTF-16, Windows-1252 and Mac Roman, then comparison,
 * wildcard matching and replacement. Most groups run a table through a parameterised test, with
 * awkward bytes printed as escapes. Conversions into buffers share one checker that tries a range
 * of capacities and inspects guard units, terminator and character boundaries. Text that the
 * target cannot hold turns into question marks, and the exact conversion also names the first
 * character lost. The case-insensitive comparison and the folded form are checked against each
 * other, because an index keyed by one must agree with the other.
 */
#include <syslib/text.h>
#include <syslib/utf8_cut.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace QorSys {
namespace {

// Test names show the case: ASCII as it is, other bytes as hex escapes.
std::string Printable(const char* text) {
  // Some tables hold null pointers, which must not be read as text.
  if (!text) return "(null)";
  std::string result;
  for (const char* p = text; *p != 0; ++p) {
    // Plain char may be signed; a negative value would give a negative index into kHex below.
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F) {
      result.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      result += "\\x";
      // The high four bits come first, so byte 0xE4 prints as \xE4.
      result.push_back(kHex[c >> 4]);
      result.push_back(kHex[c & 15]);
    }
  }
  // An empty text would otherwise leave the case without a visible name.
  return result.empty() ? "(empty)" : result;
}

// ---- Platform set round trips ------------------------------------------------

struct PlatformCase {
  const char* utf8;
  const char* platform;  // Windows-1252 bytes
};

void PrintTo(const PlatformCase& c, std::ostream* os) { *os << Printable(c.utf8); }

class PlatformRoundTrip : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformRoundTrip, ConvertsBothWays) {
  const PlatformCase& c = GetParam();
  // The CString and String forms have to agree in both directions.
  EXPECT_EQ(utf8ToPlatformCString(c.utf8), c.platform);
  EXPECT_EQ(utf8ToPlatformString(c.utf8), c.platform);
  EXPECT_EQ(platformCStringToUtf8(c.platform), c.utf8);
  EXPECT_EQ(platformStringToUtf8(c.platform), c.utf8);
  // And through wide texts, in both the string and the buffer forms.
  const Uni16String wide = UTF8ToUni16String(c.utf8);
  EXPECT_EQ(Uni16ToPlatformString(wide), c.platform);
  EXPECT_EQ(PlatformToUni16String(c.platform), wide);
  // 64 units hold the longest row with its terminator.
  char narrow[64];
  // The returned length leaves out the terminator. The capacity is in units of the target: bytes
  // here, but uni16char below, where sizeof would claim twice the room.
  EXPECT_EQ(Uni16CharToPlatformCString(wide.c_str(), narrow, sizeof narrow),
            std::string(c.platform).size());
  EXPECT_STREQ(narrow, c.platform);
  uni16char back[64];
  EXPECT_EQ(PlatformCStringToUni16Char(c.platform, back, 64), wide.size());
  EXPECT_EQ(Uni16String(back), wide);
}

// Most rows use bytes 0x80 to 0x9F, where Windows-1252 has printable characters and Latin-1 has
// controls. Sharp s and e acute have the same value in both.
INSTANTIATE_TEST_SUITE_P(
    Windows1252, PlatformRoundTrip,
    ::testing::Values(PlatformCase{"", ""}, PlatformCase{"Cyan 100%", "Cyan 100%"},
                      PlatformCase{"\xE2\x82\xAC", "\x80"},  // euro sign
                      PlatformCase{"\xE2\x80\xB0", "\x89"},  // per mille
                      PlatformCase{"Stra\xC3\x9F"
                                   "e",
                                   "Stra\xDF"
                                   "e"},                                   // sharp s
                      PlatformCase{"\xC5\x92uvre", "\x8Cuvre"},            // OE ligature
                      PlatformCase{"Pantone\xE2\x84\xA2", "Pantone\x99"},  // trade mark
                      PlatformCase{"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},      // e acute
                      PlatformCase{"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"}));

struct LossCase {
  const char* utf8;
  const char* platform;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << Printable(c.utf8); }

class PlatformLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(PlatformLoss, UnmappableCharactersBecomeQuestionMarks) {
  // One character gives one question mark, however many bytes it had, and its neighbours stay.
  EXPECT_EQ(utf8ToPlatformCString(GetParam().utf8), GetParam().platform);
}

INSTANTIATE_TEST_SUITE_P(OutsideTheSet, PlatformLoss,
                         ::testing::Values(LossCase{"\xE4\xB8\xAD", "?"},  // CJK
                                           LossCase{"a\xE4\xB8\xAD"
                                                    "b",
                                                    "a?b"},
                                           LossCase{"\xC4\x80", "?"},  // A macron, no look-alike
                                           LossCase{"\xF0\x9F\x98\x80",
                                                    "?"},                // outside the BMP: one '?'
                                           LossCase{"x\xFFy", "x?y"},    // ill-formed UTF-8
                                           LossCase{"\xCE\xA9", "?"}));  // Greek omega

// Every character of the platform set converts exactly to its own byte.
TEST(ExactPlatformConversion, EveryCharacterOfTheSetKeepsItsByte) {
  int characters = 0;
  // The loop starts at the blank, leaving out the ASCII controls.
  for (int code = 0x20; code <= 0xFF; ++code) {
    const std::string byte(1, static_cast<char>(code));
    const std::string utf8 = platformCStringToUtf8(byte);
    // The bytes the set leaves undefined come back as C1 controls.
    const bool undefined =
        code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
    std::string platform;
    // Starting at 1 shows that success really writes a 0 and does not leave the variable alone.
    char32_t lost = 1;
    const bool exact = utf8ToPlatformStringExact(utf8, platform, &lost);
    // This also holds for the undefined bytes: they travel back unchanged although the conversion
    // is reported as not exact.
    EXPECT_EQ(platform, byte) << std::hex << code;
    if (undefined) {
      EXPECT_FALSE(exact) << std::hex << code;
      // An undefined byte such as 0x81 was read as U+0081, and that is the character named.
      EXPECT_EQ(lost, static_cast<char32_t>(code));
      continue;
    }
    EXPECT_TRUE(exact) << std::hex << code;
    EXPECT_EQ(lost, 0U);
    ++characters;
  }
  // 0x20 to 0xFF are 224 codes, of which five are undefined.
  EXPECT_EQ(characters, 224 - 5);
  std::string platform;
  // The pointer for the lost character may be left out.
  ASSERT_TRUE(utf8ToPlatformStringExact("\xC3\x9C\xE2\x80\x93\xE2\x82\xAC\xE2\x80\x99", platform));
  EXPECT_EQ(platform, "\xDC\x96\x80\x92");  // the Windows-1252 bytes of "Ü–€’"
  ASSERT_TRUE(utf8ToPlatformStringExact("", platform));
  EXPECT_EQ(platform, "");
}

TEST(ExactPlatformConversion, NamesTheFirstCharacterTheSetCannotHold) {
  struct Case {
    const char* utf8;
    char32_t lost;
    const char* platform;
  };
  // A lost value of 0 means that the conversion is exact, which tells a question mark in the
  // source from a replacement. Ill-formed input is reported as U+FFFD, since it names no character
  // of its own.
  const Case cases[] = {
      {"a?b", 0, "a?b"},                                  // a question mark of its own
      {"\xE6\x97\xA5\xE6\x9C\xAC", 0x65E5, "??"},         // Japanese: the first one
      {"Gr\xC3\xBCn \xE4\xB8\xAD", 0x4E2D, "Gr\xFCn ?"},  // after characters it holds
      {"\xF0\x9F\x98\x80!", 0x1F600, "?!"},               // outside the BMP
      {"\xC4\x80", 0x100, "?"},                           // A macron: no look-alike
      {"\xC2\x81", 0x81, "\x81"},                         // a C1 control
      {"\xC2\x80", 0x80, "?"},                            // U+0080 is not the euro sign
      {"x\xFFy", 0xFFFD, "x?y"},                          // ill-formed UTF-8
      {"\xE2\x82", 0xFFFD, "?"},                          // cut off
      {"\xED\xA0\x80", 0xFFFD, nullptr},                  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.utf8));
    std::string platform;
    char32_t lost = 0;
    EXPECT_EQ(utf8ToPlatformStringExact(c.utf8, platform, &lost), c.lost == 0);
    EXPECT_EQ(lost, c.lost);
    // The null row leaves the number of question marks open and relies on the comparison below.
    if (c.platform) {
      EXPECT_EQ(platform, c.platform);
    }
    // Exact and plain conversion must write the same bytes, also when characters are lost.
    EXPECT_EQ(platform, utf8ToPlatformString(c.utf8));
  }
}

TEST(TextConversion, IllFormedWideTextBecomesQuestionMarks) {
  // 0xD800 opens a surrogate pair, but the b after it cannot complete one, so this single unit is
  // ill-formed.
  const uni16char loneSurrogate[] = {u'a', 0xD800, u'b', 0};
  char out[16];
  EXPECT_EQ(Uni16CharToUTF8(loneSurrogate, out, sizeof out), 3u);
  EXPECT_STREQ(out, "a?b");
  EXPECT_EQ(Uni16CharToPlatformCString(loneSurrogate, out, sizeof out), 3u);
  EXPECT_STREQ(out, "a?b");
}

TEST(TextConversion, MacRomanHasItsOwnTable) {
  const Uni16String text = UTF8ToUni16String("\xC3\xA9\xE2\x82\xAC");  // e acute, euro
  char out[8];
  ASSERT_EQ(Uni16CharToMacRomanCString(text.c_str(), out, sizeof out), 2u);
  // The cast is needed because a plain char may be negative and then differ from 0x8E.
  // Windows-1252 has E9 for the same letter.
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x8E);
  // The euro sign is DB here and 80 in Windows-1252.
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xDB);
  uni16char back[8];
  ASSERT_EQ(MacRomanCStringToUni16Char(out, back, 8), 2u);
  EXPECT_EQ(Uni16String(back), text);
}

TEST(TextConversion, NullAndEmptyInputsGiveEmptyOutput) {
  // The x fillers make it visible that a terminator was written even when there is no text.
  char narrow[4] = {'x', 'x', 'x', 'x'};
  uni16char wide[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(UTF8ToUni16Char(nullptr, wide, 4), 0u);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(Uni16CharToUTF8(nullptr, narrow, 4), 0u);
  EXPECT_EQ(narrow[0], 0);
  // The call above already put a 0 here, so the filler is restored before the next check.
  narrow[0] = 'x';
  EXPECT_EQ(Uni16CharToPlatformCString(u"", narrow, 4), 0u);
  EXPECT_EQ(narrow[0], 0);
  // A null target writes nothing and reports 0, even with a capacity above zero.
  EXPECT_EQ(PlatformCStringToUni16Char("abc", nullptr, 4), 0u);
  EXPECT_EQ(Uni16CharLength(nullptr), 0u);
}

// ---- Capacity: never past the end, never half a character -----------------------

constexpr unsigned char kGuard = 0xA5;

// True for a unit that continues a character (UTF-8 trail byte or UTF-16 low
// surrogate); single-byte sets have none.
template <class Unit>
bool ContinuesCharacter(Unit unit, bool singleByteSet) {
  // In a single-byte set 0x80 is a whole character, yet its bits look like a UTF-8 trail byte.
  if (singleByteSet) return false;
  // The mask keeps the top two bits, which are 10 in a trail byte. Units of two bytes go on to the
  // surrogate test.
  if constexpr (sizeof(Unit) == 1) return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Checks a buffer conversion at each capacity from 0 to two units beyond the full length. Unit is
// named by the caller and the other types are deduced; full is the complete result that shorter
// ones must be a prefix of.
template <class Unit, class Source, class Convert>
void CheckEveryCapacity(const Source* source, const std::basic_string<Unit>& full, Convert convert,
                        bool singleByteSet = false) {
  // size + 1 is the exact fit with the terminator, and one more leaves a unit to spare.
  for (size_t capacity = 0; capacity <= full.size() + 2; ++capacity) {
    SCOPED_TRACE(capacity);
    // Eight guard units follow the capacity, so a write past the end lands inside the vector and
    // is noticed.
    std::vector<Unit> buffer(capacity + 8, static_cast<Unit>(kGuard));
    const size_t written = convert(source, buffer.data(), capacity);
    for (size_t i = capacity; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], static_cast<Unit>(kGuard)) << "overwrote unit " << i;
    }
    if (capacity == 0) {
      // Without room for even a terminator, nothing may be written.
      EXPECT_EQ(written, 0u);
      continue;
    }
    // Strictly less, because one unit is kept for the terminator.
    ASSERT_LT(written, capacity);
    EXPECT_EQ(buffer[written], Unit(0));
    // What was written is a prefix of the full conversion ...
    EXPECT_EQ(std::basic_string<Unit>(buffer.data(), written), full.substr(0, written));
    // ... ending on a character boundary ...
    if (written < full.size()) {
      // full[written] is the first unit left out. If it continued a character, that character
      // would have been split.
      EXPECT_FALSE(ContinuesCharacter(full[written], singleByteSet));
      // ... and the next character would not have fitted with the NUL.
      size_t next = written + 1;
      while (next < full.size() && ContinuesCharacter(full[next], singleByteSet)) ++next;
      // Guards against stopping too early. With "a" written and a two-byte letter next, next ends
      // at 3 and the terminator makes 4, so capacity 3 may stop here but capacity 4 may not.
      EXPECT_GT(next + 1, capacity) << "a character that fits was left out";
    }
  }
}

TEST(TextCapacity, Utf8ToWideNeverSplitsASurrogatePair) {
  const char* source =
      "ab\xF0\x9F\x98\x80"
      "c\xC3\xA9";
  // The emoji takes two units. At capacity 4 one of them would fit after "ab", but the conversion
  // has to stop at "ab".
  const std::u16string full = u"ab\U0001F600c\u00E9";
  CheckEveryCapacity<char16_t>(source, full, UTF8ToUni16Char);
}

TEST(TextCapacity, WideToUtf8NeverSplitsASequence) {
  // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, so cuts fall inside each length of
  // sequence.
  const char16_t* source = u"a\u00E9\u20AC\U0001F600z";
  const std::string full = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  CheckEveryCapacity<char>(source, full, Uni16CharToUTF8);
}

TEST(TextCapacity, WideToPlatformCutsAtTheCapacity) {
  // The emoji is two units in the source but one question mark in the result. The flag is set
  // because the euro byte 0x80 would pass for a trail byte.
  const char16_t* source = u"\u20ACuro \U0001F600!";
  const std::string full = "\x80uro ?!";
  CheckEveryCapacity<char>(source, full, Uni16CharToPlatformCString, true);
}

TEST(TextCapacity, CutUtf8KeepsWholeCharacters) {
  // "a", then e-acute (2 bytes), then the euro sign (3 bytes): 6 bytes.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";
  // A limit inside a character drops it whole: 2 bytes end within the e acute and leave "a". A
  // limit beyond the end returns the text unchanged.
  const struct {
    size_t bytes;
    std::string cut;
  } cases[] = {
      {0, ""},          {1, "a"},         {2, "a"},  {3, "a\xC3\xA9"},
      {4, "a\xC3\xA9"}, {5, "a\xC3\xA9"}, {6, text}, {99, text},
  };
  for (const auto& c : cases) EXPECT_EQ(QorSys::CutUtf8(text, c.bytes), c.cut) << c.bytes;
}

TEST(TextCapacity, PlatformToWideCutsAtTheCapacity) {
  // Split before "abc", whose letters are hex digits and would join the escape.
  const char* source =
      "\x80\x89\xDF"
      "abc";
  const std::u16string full = u"\u20AC\u2030\u00DFabc";
  // Each byte becomes one wide unit, so there is no character to split and the flag is set.
  CheckEveryCapacity<char16_t>(source, full, PlatformCStringToUni16Char, true);
}

// ---- Comparison ---------------------------------------------------------------

struct CompareCase {
  const char* a;
  const char* b;
  int expected;  // sign
};

void PrintTo(const CompareCase& c, std::ostream* os) {
  *os << Printable(c.a) << " vs " << Printable(c.b);
}

class Utf8NoCase : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Utf8NoCase, ComparesCaseFolded) {
  const CompareCase& c = GetParam();
  // The result is exactly -1, 0 or 1, not just some value of that sign.
  EXPECT_EQ(utf8CompareNoCase(c.a, c.b), c.expected);
  // Swapping the arguments must flip the sign, or sorting by this comparison would be
  // inconsistent.
  EXPECT_EQ(utf8CompareNoCase(c.b, c.a), -c.expected);
}

// Folding can change the length, as sharp s against SS shows, so texts of different byte lengths
// may be equal. In the last row code point order decides: the emoji U+1F600 is above U+FFFD, while
// its first UTF-16 unit, 0xD83D, is below it.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8NoCase,
    ::testing::Values(CompareCase{"Cyan", "CYAN", 0}, CompareCase{"", "", 0},
                      CompareCase{"", "a", -1}, CompareCase{"a", "B", -1},
                      CompareCase{"Cyan", "Cyan 2", -1},
                      CompareCase{"\xC3\x84rger", "\xC3\xA4RGER", 0},  // A/a umlaut
                      CompareCase{"Stra\xC3\x9F"
                                  "e",
                                  "STRASSE", 0},  // sharp s folds to ss
                      CompareCase{"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", 0},
                      CompareCase{"Magenta", "Black", 1},
                      // Folded before ordering: '_' (0x5F) sorts before 'a', not after 'A'.
                      CompareCase{"_", "A", -1},
                      // An equal ASCII start, then non-ASCII rests.
                      CompareCase{"ab\xC3\xA4", "AB\xC3\x84", 0},
                      CompareCase{"ab\xC3\xA4", "AB", 1},
                      CompareCase{"ab\xC3\xA4", "AB\xC3\xA5", -1},
                      // Code point order: U+FB01 (ligature fi folds to "fi") ...
                      CompareCase{"\xEF\xAC\x81", "FI", 0},
                      // ... and a supplementary character sorts after U+FFFD.
                      CompareCase{"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", 1}));

// The folded form keys an index of texts compared with utf8CompareNoCase:
// on every pair of a set of awkward texts, equal forms exactly when the
// comparison says equal.
TEST(Utf8FoldCase, EqualFormsExactlyWhenTheComparisonFindsEqual) {
  using namespace std::string_literals;
  // The s suffix keeps texts with an inner NUL whole; a plain literal converted to a string would
  // end at that NUL. Precomposed and decomposed accents are both listed because folding does not
  // make them equal.
  const std::vector<std::string> texts = {
      "", "a", "A", "Cyan", "CYAN", "cyan ", "_", "Stra\xC3\x9F" "e", "STRASSE", "strasse",
      "\xC3\x9F", "ss", "SS", "\xE1\xBA\x9E",              // sharp s, capital sharp s
      "\xEF\xAC\x81", "FI", "fi",                            // ligature fi
      "\xE2\x84\xAA", "k", "K",                              // Kelvin sign
      "\xC5\xBF", "s",                                        // long s
      "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83",
      "\xC3\xA9", "e\xCC\x81", "\xC3\x89",                     // no normalisation
      "\xC4\xB0", "i\xCC\x87", "i",                           // dotted capital I
      "ab\xC3\xA4", "AB\xC3\x84", "AB",
      "\xFF", "\xFE", "\xEF\xBF\xBD", "a\xFF", "a\xC3",         // bytes of no valid sequence
      "\xF0\x9F\x98\x80", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8",  // emoji, Deseret A / a
      "a\0b"s, "A\0B"s, "a"s + "\0"s};
  // Both orders of a pair and each text with itself are visited.
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(utf8FoldCase(a) == utf8FoldCase(b), utf8CompareNoCase(a, b) == 0)
          << Printable(a.c_str()) << " vs " << Printable(b.c_str());
    }
  }
  // ASCII letters become lower case; digits and the underscore stay.
  EXPECT_EQ(utf8FoldCase("Cyan_2"), "cyan_2");
  // The folded text can be longer in characters than its source: one sharp s gives two letters.
  EXPECT_EQ(utf8FoldCase("Stra\xC3\x9F" "e"), "strasse");
}

struct NarrowCompareCase {
  const char* a;
  const char* b;
  int exact;
  int ignoringCase;
};

void PrintTo(const NarrowCompareCase& c, std::ostream* os) {
  *os << Printable(c.a) << " vs " << Printable(c.b);
}

class NarrowCompare : public ::testing::TestWithParam<NarrowCompareCase> {};

TEST_P(NarrowCompare, ComparesBytes) {
  const NarrowCompareCase& c = GetParam();
  // Null is allowed on either side and compares like an empty text.
  EXPECT_EQ(strcom(c.a, c.b), c.exact);
  EXPECT_EQ(strcomign(c.a, c.b), c.ignoringCase);
}

// "black" is above "Blue" by bytes, since b is 0x62 and B is 0x42. Ignoring case, the third
// letters decide, and a is below u.
INSTANTIATE_TEST_SUITE_P(Table, NarrowCompare,
                         ::testing::Values(NarrowCompareCase{"Black", "Black", 0, 0},
                                           NarrowCompareCase{"Black", "BLACK", 1, 0},
                                           NarrowCompareCase{"black", "Blue", 1, -1},
                                           NarrowCompareCase{nullptr, "", 0, 0},
                                           NarrowCompareCase{nullptr, "a", -1, -1},
                                           // Only ASCII letters fold: E9 and C9 stay different.
                                           NarrowCompareCase{"\xE9", "\xC9", 1, 1},
                                           NarrowCompareCase{"ab", "abc", -1, -1}));

TEST(NarrowCompare, PrefixTestsAndSearch) {
  // The prefix tests answer like a comparison: 0 means that the text starts with the prefix, so
  // the result must not be used as a truth value.
  EXPECT_EQ(strcompre("TIVANE INK TABLE FILE V1.0 extra", "TIVANE INK TABLE FILE V1.0"), 0);
  EXPECT_NE(strcompre("tivane ink", "TIVANE"), 0);
  EXPECT_EQ(strcompreign("tivane ink table file v1.0", "TIVANE INK TABLE FILE V1.0"), 0);
  EXPECT_NE(strcompreign("TIV", "TIVANE"), 0);  // the text is shorter than the prefix
  EXPECT_EQ(strcompreign("anything", ""), 0);

  const char* path = "/Volumes/Server/Jobs/a.qor";
  // The result points into the searched text; "/Volumes/" has 9 characters.
  EXPECT_EQ(strseaign(path, "server/JOBS"), path + 9);
  EXPECT_EQ(strseaign(path, "missing"), nullptr);
  // An empty search text is found at the very start.
  EXPECT_EQ(strseaign(path, ""), path);
  EXPECT_EQ(strseaign(nullptr, "x"), nullptr);
}

struct WideCompareCase {
  const char* a;
  const char* b;
  // A sum of bits, as the table shows: 1 ignores case, 4 ignores blanks at both ends, and 8 treats
  // a run of white space as one blank.
  int options;
  int expected;
};

void PrintTo(const WideCompareCase& c, std::ostream* os) {
  *os << Printable(c.a) << " vs " << Printable(c.b) << " options " << c.options;
}

class WideCompare : public ::testing::TestWithParam<WideCompareCase> {};

TEST_P(WideCompare, AppliesTheOptions) {
  const WideCompareCase& c = GetParam();
  const Uni16String a = UTF8ToUni16String(c.a);
  const Uni16String b = UTF8ToUni16String(c.b);
  // The string and the pointer overloads must give the same answer.
  EXPECT_EQ(Uni16CharCompareWithOptions(a, b, c.options), c.expected);
  EXPECT_EQ(Uni16CharCompareWithOptions(a.c_str(), b.c_str(), c.options), c.expected);
}

// " Arial " equals "ARIAL" with 5 (1 + 4), but with 1 its leading blank sorts first. The doubled
// blank and the tab match single blanks only once 8 is added, giving 13.
INSTANTIATE_TEST_SUITE_P(
    Table, WideCompare,
    ::testing::Values(WideCompareCase{"Arial", "arial", 0, -1},
                      WideCompareCase{"Arial", "arial", 1, 0},
                      WideCompareCase{" Arial ", "ARIAL", 5, 0},
                      WideCompareCase{" Arial ", "ARIAL", 1, -1},
                      WideCompareCase{"PANTONE  185\tC", "pantone 185 c", 13, 0},
                      WideCompareCase{"PANTONE  185 C", "pantone 185 c", 5, -1},
                      WideCompareCase{"\xC3\x89"
                                      "cru",
                                      "\xC3\xA9"
                                      "CRU",
                                      1, 0},
                      WideCompareCase{"b", "a", 13, 1}));

TEST(WideCompare, FindsSubStrings) {
  const Uni16String text = UTF8ToUni16String(
      "Separation \xC3\x89"
      "cru 2");
  const Uni16String sub = UTF8ToUni16String(
      "\xC3\xA9"
      "CRU");
  // The accented letter differs in case, so an exact search finds nothing.
  EXPECT_EQ(Uni16CharFindSubStringWithOptions(text.c_str(), sub.c_str(), 0), nullptr);
  // "Separation " has 11 characters, and the offset counts UTF-16 units.
  EXPECT_EQ(Uni16CharFindSubStringWithOptions(text.c_str(), sub.c_str(), 1), text.c_str() + 11);
  EXPECT_EQ(Uni16CharFindSubStringWithOptions(text.c_str(), u"", 0), text.c_str());
  // A search text longer than the text cannot be found.
  EXPECT_EQ(Uni16CharFindSubStringWithOptions(u"ab", u"abc", 1), nullptr);
}

// ---- Patterns -------------------------------------------------------------------

struct MatchCase {
  const char* text;
  const char* pattern;
  // 1 ignores case, beyond ASCII too; 0 compares exactly.
  int flags;
  bool expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << Printable(c.text) << " on " << Printable(c.pattern) << " flags " << c.flags;
}

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, FollowsTheWildcards) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(match(c.text, c.pattern, c.flags), c.expected)
      << "text \"" << (c.text ? c.text : "(null)") << "\" pattern \"" << c.pattern << "\"";
}

// A pattern has to cover the whole text: "PANTONE*C?" fails because nothing is left after the C
// for the question mark. For "*bc" on "abcbc" the star must move on from the first bc, which
// leaves text over, to the last one. A null text counts as empty, while a null pattern matches
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Match,
    ::testing::Values(MatchCase{"Cyan", "Cyan", 0, true}, MatchCase{"Cyan", "cyan", 0, false},
                      MatchCase{"Cyan", "cyan", 1, true}, MatchCase{"Cyan", "C*", 0, true},
                      MatchCase{"Cyan", "*", 0, true}, MatchCase{"", "*", 0, true},
                      MatchCase{"", "", 0, true}, MatchCase{"", "?", 0, false},
                      MatchCase{nullptr, "*", 0, true},
                      MatchCase{"PANTONE 185 C", "pantone*c", 1, true},
                      MatchCase{"PANTONE 185 C", "PANTONE*C?", 0, false},
                      MatchCase{"PANTONE 185 C", "*185*", 0, true},
                      MatchCase{"PANTONE 185 C", "PANTONE ??? C", 0, true},
                      MatchCase{"PANTONE 185 C", "PANTONE ?? C", 0, false},
                      MatchCase{"aXbXc", "a*b*c", 0, true}, MatchCase{"abcbc", "*bc", 0, true},
                      MatchCase{"abcbd", "*bc", 0, false}, MatchCase{"a*b", "a*b", 0, true},
                      // One '?' takes one character, also when it has several bytes.
                      MatchCase{"\xC3\x89"
                                "cru",
                                "?cru", 0, true},
                      MatchCase{"\xC3\x89"
                                "CRU",
                                "\xC3\xA9"
                                "cru",
                                1, true},
                      MatchCase{"\xC3\x89"
                                "CRU",
                                "\xC3\xA9"
                                "cru",
                                0, false},
                      MatchCase{"x\xFFy", "x?y", 0, true},
                      MatchCase{"anything", nullptr, 0, false}));

TEST(MatchCost, ManyStarsOnALongTextFinishQuickly) {
  // A pattern that takes exponential time with naive backtracking.
  const std::string text(4000, 'a');
  // The text holds no b, so a matcher that retried each way of placing the stars would have to go
  // through them all before failing.
  const std::string pattern = std::string(50, '*') + "a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(match(text.c_str(), pattern.c_str(), 0));
  // With a final b the same pattern matches; flag 1 makes the case-insensitive comparison handle
  // the long text as well.
  EXPECT_TRUE(match((text + "b").c_str(), pattern.c_str(), 1));
}

// ---- Replacement ----------------------------------------------------------------

TEST(Replace, ReplacesEveryOccurrenceOnce) {
  std::string text = "CONTONE FILE %s NOT FOUND (%s)";
  // The replacement contains the search text, so a search that resumed inside it would find a new
  // occurrence each time and not end.
  EXPECT_EQ(ReplaceAllSubstrings(text, "%s", "a%sb"), 2u);
  EXPECT_EQ(text, "CONTONE FILE a%sb NOT FOUND (a%sb)");  // replaced text is not rescanned

  std::string unchanged = "abc";
  // An empty search text would match at each position; it counts as no occurrence.
  EXPECT_EQ(ReplaceAllSubstrings(unchanged, "", "x"), 0u);
  EXPECT_EQ(ReplaceAllSubstrings(unchanged, "abcd", "x"), 0u);
  EXPECT_EQ(unchanged, "abc");

  // The wide form shrinks the text, eight units to one, so the second occurrence must still be
  // found after the first has moved it.
  Uni16String wide = UTF8ToUni16String("__NAME__ and __NAME__");
  EXPECT_EQ(
      ReplaceAllSubstrings(wide, UTF8ToUni16String("__NAME__"), UTF8ToUni16String("\xE2\x82\xAC")),
      2u);
  EXPECT_EQ(Uni16ToUTF8String(wide), "\xE2\x82\xAC and \xE2\x82\xAC");
}

}  // namespace
}  // namespace QorSys
