/*
 * Checks the way from a font's name to placed, outlined glyphs. A FontCaching gives each name a
 * number of its own, GetFontIndex resolves that number to an entry of the global gFontList, and
 * the cache fetches the face and its outlines through that entry. The list is shared by the whole
 * process, so the tests that need fonts choose the font set first, then empty and reload the list,
 * and empty it again when done. The layout tests build character streams by hand and walk them
 * with TextLayoutCursor. The one-byte code and text scale tests work without the list.
 */
#include <appcore/font_caching.h>
#include <appcore/text_layout.h>

#include <genlib/message.h>
#include <objectdb/text.h>
#include <objectdb/units.h>

#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Gathers the contours of glyphs as lists of points.
class FontsTestOutlines : public TivaneCore::FontOutlineInterface {
 public:
  // Opens the list that Add appends to, so it has to come before the first point of a contour.
  void StartContour() override { contours.emplace_back(); }
  void LineTo(int v, int h) override { Add(v, h); }
  // The two control points count as well as the end point, so the extremes cover the control
  // polygon, which can reach beyond the curve itself.
  void CurveTo(int v1, int h1, int v2, int h2, int v3, int h3) override {
    Add(v1, h1);
    Add(v2, h2);
    Add(v3, h3);
  }
  void CloseContour() override { ++closed; }
  // Means something only once a point has arrived; before that the reversed start values give a
  // negative height.
  int Height() const { return maxV - minV; }
  int Width() const { return maxH - minH; }
  std::vector<std::vector<std::pair<int, int>>> contours;
  int closed = 0;
  // The extremes start reversed, minimum high and maximum low, so that the first point sets both.
  int minV = 1 << 30, maxV = -(1 << 30), minH = 1 << 30, maxH = -(1 << 30);

 private:
  void Add(int v, int h) {
    contours.back().emplace_back(v, h);
    minV = std::min(minV, v);
    maxV = std::max(maxV, v);
    minH = std::min(minH, h);
    maxH = std::max(maxH, h);
  }
};

class FontsTest : public testing::Test {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneCore::ResetFontList();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a filled
    // list.
    ASSERT_GT(TivaneCore::LoadAllFonts(20), 0);
  }
  void TearDown() override { TivaneCore::ResetFontList(); }
};

TEST_F(FontsTest, FontNumbersResolveThroughNamesFamiliesAndSubstitutes) {
  FontCaching cache;
  const int dejaVu = cache.AddFont("DejaVuSans");
  const int family = cache.AddFont("DejaVu Serif");
  const int helvetica = cache.AddFont("Helvetica");
  const int unknown = cache.AddFont("");
  EXPECT_EQ(gFontList.GetFont(TivaneCore::GetFontIndex(dejaVu, &cache))->name, "DejaVuSans");
  EXPECT_EQ(gFontList.GetFont(TivaneCore::GetFontIndex(family, &cache))->name, "DejaVuSerif");
  EXPECT_EQ(gFontList.GetFont(TivaneCore::GetFontIndex(helvetica, &cache))->family, "Nimbus Sans");
  EXPECT_EQ(TivaneCore::GetFontIndex(unknown, &cache), -1);
  // This cache has handed out only the numbers 0 to 3, so 99 has no name to resolve.
  EXPECT_EQ(TivaneCore::GetFontIndex(99, &cache), -1);
  EXPECT_EQ(TivaneCore::GetFontIndex(dejaVu, nullptr), -1);
  // The family of a substituted font is read from its cached name.
  EXPECT_EQ(TivaneCore::GetFontFamilyNameFromFont(helvetica, &cache), "Helvetica");
  EXPECT_EQ(TivaneCore::GetFontFamilyNameFromFont(dejaVu, &cache), "DejaVu Sans");
  EXPECT_GT(TivaneCore::GetNumberOfFontFamilies(), 10);
}

TEST_F(FontsTest, DefaultFontIsHelveticasSubstituteUnlessNamed) {
  FontCaching cache;
  bool changed = false;
  // A blank name asks for the standard default. The changed flag reports whether this call altered
  // the default, so the same request repeated below succeeds with the flag false.
  ASSERT_TRUE(TivaneCore::SetupDefaultFonts(" ", &cache, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(TivaneCore::GetDefaultFontName(), "NimbusSans-Regular");
  EXPECT_TRUE(TivaneCore::SetupDefaultFonts(" ", &cache, changed));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(TivaneCore::SetupDefaultFonts("DejaVuSans", &cache, changed));
  EXPECT_TRUE(changed);
  // fondef answers with a number of the given cache, not an index of the font list, so the name is
  // read back through the cache.
  EXPECT_EQ(cache.GetFontName(TivaneCore::fondef(&cache)), "DejaVuSans");
  EXPECT_FALSE(TivaneCore::SetupDefaultFonts("No Such Font At All", &cache, changed));
  TivaneCore::ResetFontList();
  // With the list emptied there is nothing to choose from: the setup fails and fondef gives -1.
  EXPECT_FALSE(TivaneCore::SetupDefaultFonts(" ", &cache, changed));
  EXPECT_EQ(TivaneCore::fondef(&cache), -1);
}

// What fc-match answers for a pattern under the font configuration `conf`:
// "file:index" of the font it picks.
std::string FcMatchAnswer(const std::string& conf, const std::string& pattern) {
  // The variable is set for this one command only, so the test's own environment stays as it is.
  // Both strings stand in single quotes for the shell and therefore must not contain one; error
  // output is dropped.
  const std::string command = "FONTCONFIG_FILE='" + conf + "' fc-match --format='%{file}:%{index}' '" +
                              pattern + "' 2>/dev/null";
  std::string answer;
  // A pipe that cannot be opened leaves the answer empty, just as a silent fc-match does; the
  // caller asserts that it is not empty.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) answer += buffer;
    pclose(pipe);
  }
  return answer;
}

// With every URW face installed twice (Type 1 and OpenType), the font of a
// name is the one fontconfig matches for it, file and face index: not the
// first copy of the list nor, when the copy differs, the first font.
TEST(FontsMatching, FontsAreTheOnesFontconfigMatchesWhicheverCopiesAreInstalled) {
  // Stands outside the FontsTest fixture because it needs another font set, so it does the reset
  // and the loading itself, in the same order.
  TestSupport::UseTestFontsWithType1Copies();
  TivaneCore::ResetFontList();
  ASSERT_GT(TivaneCore::LoadAllFonts(20), 0);
  const std::string conf = TestSupport::Type1AndOpenTypeFontsFile();
  struct Case {
    const char* name;     // as a text names its font
    const char* pattern;  // what fc-match is asked
  };
  // Family names go to fc-match as they are. PostScript names need the postscriptname property,
  // since a bare word in a pattern is taken as a family.
  const Case cases[] = {
      {"Helvetica", "Helvetica"},
      {"Times", "Times"},
      {"Courier", "Courier"},
      {"Arial", "Arial"},
      {"Nimbus Sans", "Nimbus Sans"},
      {"No Such Font At All", "No Such Font At All"},
      {"NimbusSans-Regular", ":postscriptname=NimbusSans-Regular"},
      {"C059-Bold", ":postscriptname=C059-Bold"},
      {"DejaVuSans", ":postscriptname=DejaVuSans"},
  };
  FontCaching cache;
  for (const Case& c : cases) {
    const std::string expected = FcMatchAnswer(conf, c.pattern);
    ASSERT_FALSE(expected.empty()) << "fc-match answers nothing for " << c.pattern;
    const int index = TivaneCore::GetFontIndex(cache.AddFont(c.name), &cache);
    ASSERT_GE(index, 0) << c.name;
    const auto* font = gFontList.GetFont(index);
    // Joined in the same form as the format given to fc-match, so one comparison covers both the
    // file and the face within it.
    EXPECT_EQ(font->filePath + ":" + std::to_string(font->faceIndex), expected) << c.name;
  }
  // Each face is listed once, with its OpenType copy here.
  int nimbus = 0;
  for (int i = 0; i < gFontList.GetFontCount(); ++i) {
    if (gFontList.GetFont(i)->name == "NimbusSans-Regular") ++nimbus;
  }
  EXPECT_EQ(nimbus, 1);
  // The default font is Helvetica's match, not the first font of the list.
  bool changed = false;
  ASSERT_TRUE(TivaneCore::SetupDefaultFonts(" ", &cache, changed));
  EXPECT_EQ(TivaneCore::GetDefaultFontName(), "NimbusSans-Regular");
  TivaneCore::ResetFontList();
}

TEST(FontsMatching, OneByteCharactersAreLatin1WithWindows1252Above0x7F) {
  struct Case {
    char32_t character;
    int code;
  };
  // U+00E9 keeps its Latin-1 value 0xE9, while the euro sign U+20AC moves to 0x80 as in
  // Windows-1252. U+4E2D has no one-byte code, and 0x81 is unassigned in Windows-1252, so both
  // give -1.
  const Case cases[] = {{U'A', 0x41},   {U'\u00E9', 0xE9}, {U'\u00DF', 0xDF}, {U'\u20AC', 0x80},
                        {U'\u2014', 0x97}, {U'\u0178', 0x9F}, {U'\u4E2D', -1},   {0x81, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TivaneCore::OneByteCode(c.character), c.code) << static_cast<unsigned>(c.character);
    // Only characters that have a code can make the way back; -1 is no input for OneByteCharacter.
    if (c.code >= 0) {
      EXPECT_EQ(TivaneCore::OneByteCharacter(c.code), c.character);
    }
  }
  EXPECT_EQ(TivaneCore::OneByteCharacter(0x81), 0U);
}

TEST_F(FontsTest, GlyphOutlinesThroughTheMatrix) {
  FontCaching cache;
  const int font = cache.AddFont("DejaVuSans");
  // One unit per font unit, v downwards.
  const double unit[4] = {0, -1, 1, 0};
  FontsTestOutlines letterI;
  ASSERT_TRUE(cache.GenerateOutlinesForCharacter(font, 'I', unit, letterI));
  ASSERT_EQ(letterI.contours.size(), 1u);
  EXPECT_EQ(letterI.closed, 1);
  EXPECT_EQ(letterI.Height(), 1493);
  EXPECT_EQ(letterI.Width(), 202);
  EXPECT_EQ(letterI.maxV, 0);  // on the baseline, above it

  // Half size and a quarter turn: v takes x, h takes y.
  const double turned[4] = {0.5, 0, 0, 0.5};
  FontsTestOutlines turnedI;
  ASSERT_TRUE(cache.GenerateOutlinesForCharacter(font, 'I', turned, turnedI));
  EXPECT_EQ(turnedI.Height(), 101);
  EXPECT_EQ(turnedI.Width(), 747);

  FontsTestOutlines percent;
  ASSERT_TRUE(cache.GenerateOutlinesForCharacter(font, '%', unit, percent));
  // Two rings with an outer and an inner contour each, and the bar between them.
  EXPECT_EQ(percent.contours.size(), 5u);

  // A missing glyph and a font that is not installed draw nothing.
  FontsTestOutlines none;
  EXPECT_FALSE(cache.GenerateOutlinesForCharacter(font, 0x10FFFD, unit, none));
  EXPECT_FALSE(cache.GenerateOutlinesForCharacter(77, 'I', unit, none));
  EXPECT_TRUE(none.contours.empty());
}

// A reset of the font list frees the faces: the face a job's cache looked up
// last is looked up again, none while no font is installed, and its glyphs
// come from the face opened anew.
TEST_F(FontsTest, TheFaceACacheKeptIsLookedUpAgainAfterTheListIsReset) {
  FontCaching cache;
  const int font = cache.AddFont("DejaVuSans");
  // This lookup is what makes the cache remember a face; without it the reset below would have
  // nothing to outdate.
  ASSERT_NE(cache.GetFace(font), nullptr);
  TivaneCore::ResetFontList();
  EXPECT_EQ(cache.GetFace(font), nullptr);
  ASSERT_GT(TivaneCore::LoadAllFonts(20), 0);
  const double unit[4] = {0, -1, 1, 0};
  FontsTestOutlines outlines;
  // The font number is still good after the reset because the cache keeps its names, and the name
  // resolves again in the reloaded list.
  EXPECT_TRUE(cache.GenerateOutlinesForCharacter(font, 'I', unit, outlines));
  EXPECT_FALSE(outlines.contours.empty());
}

TEST_F(FontsTest, AFaceThatCannotOpenIsReportedOncePerFontWhileAsked) {
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  // Two ways to fail: a file that exists but is no font, and a path where no file exists.
  gFontList.AddFont(
      {"BrokenFont", TestSupport::SourceDir() + std::string("/README.md"), "Broken", "Regular", 0});
  gFontList.AddFont({"QuietBrokenFont", "/nonexistent/font.otf", "Quiet", "Regular", 0});
  FontCaching cache;
  const int broken = cache.AddFont("BrokenFont");
  const int quiet = cache.AddFont("QuietBrokenFont");
  const double unit[4] = {0, -1, 1, 0};
  FontsTestOutlines outlines;
  EXPECT_FALSE(cache.GenerateOutlinesForCharacter(broken, 'A', unit, outlines));
  // Dropping the remembered font forces a second attempt at opening it, which must fail again
  // without a second message.
  cache.ClearCachedFont();
  EXPECT_FALSE(cache.GenerateOutlinesForCharacter(broken, 'B', unit, outlines));
  EXPECT_FALSE(TivaneCore::fontHasOutlines(broken, &cache));
  // A static flag shared by every cache, so it is put back to true right after the one call that
  // has to stay silent.
  FontCaching::msShowFatalFontErrors = false;
  EXPECT_FALSE(cache.GenerateOutlinesForCharacter(quiet, 'A', unit, outlines));
  FontCaching::msShowFatalFontErrors = true;
  // The sink is a local object, so the previous one goes back before the assertions, which could
  // otherwise leave the test with a dead sink installed.
  QorGen::SetMessageSink(previous);
  ASSERT_EQ(sink.Texts().size(), 1u);
  EXPECT_EQ(sink.Texts()[0], "FONT CANNOT BE OPENED: BrokenFont");
  EXPECT_EQ(sink.Records()[0].severity, TivaneCore::kFontCannotBeOpenedSeverity);
  EXPECT_TRUE(outlines.contours.empty());
}

// Font and size come first because a parameter applies to the characters after it. The cast keeps
// characters from 0x80 up from turning negative where char is signed.
QorDB::textyp FontsTestStream(int font, int size, const std::string& characters) {
  QorDB::textyp stream;
  stream.AddParameterValue(TivaneCore::kTextFont, font);
  stream.AddParameterValue(TivaneCore::kTextSize, size);
  for (char c : characters) stream.AddChar(static_cast<uint8_t>(c));
  stream.AddEndMarker();
  return stream;
}

TEST_F(FontsTest, CursorPlacesCharactersAndWrapsWordsInTheBox) {
  FontCaching cache;
  const int font = cache.AddFont("DejaVuSans");
  // Size 2048: one unit per font unit. DejaVu Sans: "I" advances 604, a
  // space 651.
  QorDB::textyp stream = FontsTestStream(font, 2048, "II I");
  stream.header.originV = 100;
  stream.header.originH = 50;
  TivaneCore::TextLayoutCursor cursor(&cache, stream);
  // A parameter change comes back as the negated parameter number, which keeps it apart from
  // character codes.
  EXPECT_EQ(cursor.Next(), -TivaneCore::kTextFont);
  EXPECT_EQ(cursor.Next(), -TivaneCore::kTextSize);
  std::vector<std::pair<int, int>> positions;
  for (int code = cursor.Next(); code != TivaneCore::TextLayoutCursor::kEnd; code = cursor.Next()) {
    int v = 0;
    int h = 0;
    // Gives the place of the character that Next has just returned, so the two are called in turn.
    cursor.LetterPosition(v, h);
    positions.emplace_back(v, h);
  }
  EXPECT_EQ(cursor.Next(), TivaneCore::TextLayoutCursor::kEnd);
  // The index counts characters from 0 and leaves out the two parameter changes: the last of the
  // four characters is 3.
  EXPECT_EQ(cursor.CharacterIndex(), 3);
  // Each h is the one before plus the advance: 50 + 604 = 654, 654 + 604 = 1258, and 1258 + 651
  // for the space = 1909.
  const std::vector<std::pair<int, int>> expected = {
      {100, 50}, {100, 654}, {100, 1258}, {100, 1909}};
  EXPECT_EQ(positions, expected);

  // A box narrower than both words: the second word starts the next line.
  stream.header.boxWidth = 1500;
  TivaneCore::TextLayoutCursor wrapped(&cache, stream);
  // The loop overwrites both at every step, so they end up holding the position of the last
  // character, the wrapped "I".
  int v = 0;
  int h = 0;
  while (wrapped.Next() != TivaneCore::TextLayoutCursor::kEnd) wrapped.LetterPosition(v, h);
  // 2048 * 1.2 = 2457.6, rounded to 2458.
  EXPECT_EQ(v, 100 + 2458);  // 1.2 times the size further down
  EXPECT_EQ(h, 50);

  QorSys::tn_rectangle<int> box;
  ASSERT_TRUE(TivaneCore::CalculateTextBoundingBox(&cache, stream, nullptr, box));
  EXPECT_EQ(box.left, 50);
  // The first baseline is at v 100 and an "I" is 1493 high, so the box has to start above v -1393.
  EXPECT_LT(box.top, 100 - 1493);
  QorDB::textyp empty = FontsTestStream(font, 2048, "");
  // Parameters alone make no box: without a character the function returns false.
  EXPECT_FALSE(TivaneCore::CalculateTextBoundingBox(&cache, empty, nullptr, box));
}

TEST_F(FontsTest, CursorStopsAtTheBufferEndAndCountsTwoByteCharactersOnce) {
  FontCaching cache;
  const int font = cache.AddFont("DejaVuSans");
  // With this script the font reads 0x82 as the first byte of a two-byte character.
  cache.SetFontScript(font, 1);
  QorDB::textyp stream;
  stream.AddParameterValue(TivaneCore::kTextFont, font);
  for (uint8_t b : {0x41, 0x82, 0x42, 0x43, 0x90}) stream.AddChar(b);
  // No end marker, and a lead byte as the last byte.
  TivaneCore::TextLayoutCursor cursor(&cache, stream);
  std::vector<int> codes;
  for (int code = cursor.Next(); code != TivaneCore::TextLayoutCursor::kEnd; code = cursor.Next()) {
    codes.push_back(code);
  }
  // 0x82 and 0x42 join into 0x8242, while 0x90 has no byte after it and comes back alone. The
  // leading -3 is the font change, so there are four characters and the last index is 3.
  EXPECT_EQ(codes, (std::vector<int>{-3, 0x41, 0x8242, 0x43, 0x90}));
  EXPECT_EQ(cursor.CharacterIndex(), 3);

  // A parameter change cut off by the end of the buffer ends the walk.
  QorDB::textyp cut;
  cut.AddChar('A');
  cut.AddParameterValue(TivaneCore::kTextSize, 100);
  // Takes away the end of the size change, so its value is incomplete. The cursor must not apply
  // it, and the size stays at the default.
  cut.buffer.resize(cut.buffer.size() - 2);
  TivaneCore::TextLayoutCursor cutCursor(&cache, cut);
  EXPECT_EQ(cutCursor.Next(), 'A');
  EXPECT_EQ(cutCursor.Next(), TivaneCore::TextLayoutCursor::kEnd);
  EXPECT_EQ(cutCursor.Parameters()[TivaneCore::kTextSize], TivaneCore::DefaultTextSize());
}

TEST(TextScale, LengthsOfTheUnitOffsetsUnderTheHeaderMatrix) {
  struct Case {
    const char* name;
    double a, b, c, d;
    bool known;
    double vertical, horizontal;
  };
  // The vertical scale is the length of (a, c), the horizontal one that of (b, d). For "turned and
  // scaled" that is sqrt(0.36 + 0.64) = 1 and sqrt(1.44 + 2.56) = 2. In "flattened" (a, c) has
  // length 0, so no scale is known and both come back as 1.
  const Case cases[] = {
      {"unscaled", 1, 0, 0, 1, true, 1, 1},
      {"scaled", 2, 0, 0, 0.5, true, 2, 0.5},
      {"turned a quarter", 0, 1, -1, 0, true, 1, 1},
      {"turned and scaled", 0.6, -1.2, 0.8, 1.6, true, 1, 2},
      {"flattened", 0, 1, 0, 1, false, 1, 1},
  };
  for (const Case& c : cases) {
    QorDB::Text text;
    text.setStreamHeader({0, 0, 0, 0, c.a, c.b, c.c, c.d});
    // Starting from -1 shows that both results are written even when the function returns false.
    double vertical = -1, horizontal = -1;
    EXPECT_EQ(TivaneCore::getTextScale(&text, vertical, horizontal), c.known) << c.name;
    EXPECT_DOUBLE_EQ(vertical, c.vertical) << c.name;
    EXPECT_DOUBLE_EQ(horizontal, c.horizontal) << c.name;
  }
  double vertical = -1, horizontal = -1;
  EXPECT_FALSE(TivaneCore::getTextScale(nullptr, vertical, horizontal));
  EXPECT_EQ(vertical, 1.0);
  EXPECT_EQ(horizontal, 1.0);
}

}  // namespace
