// The RGB preview: mixing in colour and grey, fading, the screen tables and
// moire test, and whole renders through the factory (empty pixels, byte
// order, grey, fading and anti-aliasing).
#include <kernel/render/rgb_converter.h>

#include "kernel/render/rgb_converter_p.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using RgbNode = SC::SeparationTable::ColorNode;

// Checks the RGB preview first in its parts and then as a whole. The two plain tests hand MixRgb,
// MakeFadeTable and MoireFires small lists of entries from RgbEntry, with one byte per entry as
// the pixel. The fixture tests draw rectangles, and FirstLine renders the job and returns one line
// of four-byte pixels for At to pick from. In these tests byte 0 is 255 where nothing is painted
// and 0 elsewhere, and red, green and blue follow; LittleEndian turns the four around.
RgbNode RgbEntry(int index, SC::RgbBytes rgb, bool opaque) {
  RgbNode node;
  node.index = index;
  for (std::size_t c = 0; c < 3; ++c) node.rgb[c] = rgb[c];
  node.opaque = opaque;
  node.passes = true;
  return node;
}

TEST(RgbMixTest, ColourGreyAndFading) {
  // A transparent cyan entry (its display colour stored as 255 minus cyan).
  const std::vector<RgbNode> cyan{RgbEntry(0, {255, 0, 0}, false)};
  const uint8_t full[] = {255};
  const uint8_t none[] = {0};
  // A transparent entry takes its stored colour, scaled by the sample, away from white: red gives
  // 255 - 255 = 0 at a full sample, while green and blue have 0 stored and stay 255.
  EXPECT_EQ(SC::MixRgb(cyan, full, false), (SC::RgbBytes{0, 255, 255}));
  EXPECT_EQ(SC::MixRgb(cyan, none, false), (SC::RgbBytes{255, 255, 255}));
  EXPECT_EQ(SC::MixRgb(cyan, full, true), (SC::RgbBytes{0, 0, 0}));  // grey: black
  const uint8_t half[] = {128};
  EXPECT_EQ(SC::MixRgb(cyan, half, true), (SC::RgbBytes{127, 127, 127}));
  // An opaque entry replaces what lies below it: white at 255 over cyan.
  const std::vector<RgbNode> both{RgbEntry(0, {255, 0, 0}, false),
                                  RgbEntry(1, {255, 255, 255}, true)};
  const uint8_t covered[] = {255, 255};
  // The opaque entry's colour is stored as it shows. Were it taken away from white like the cyan,
  // the result would be black.
  EXPECT_EQ(SC::MixRgb(both, covered, false), (SC::RgbBytes{255, 255, 255}));

  const auto fade128 = SC::MakeFadeTable(128);
  // The fade pulls values towards white: at opacity 128 black rises to 255 - 128 = 127, and white
  // stays. Opacity 0 turns even black into 255.
  EXPECT_EQ(fade128[0], 127);
  EXPECT_EQ(fade128[255], 255);
  const auto fade255 = SC::MakeFadeTable(255 + 256);  // only the low byte counts
  for (int i = 0; i < 256; ++i) ASSERT_EQ(fade255[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(SC::MakeFadeTable(0)[0], 255);
}

TEST(RgbScreenTest, AnglesAndTheMoireTest) {
  SC::AngleTable angles;
  const int a15 = angles.Intern(15.0);
  const int a75 = angles.Intern(75.0);
  const int a0 = angles.Intern(0.0);
  const int a45 = angles.Intern(45.0);
  EXPECT_EQ(angles.Intern(45.004), a45);  // hundredths of a degree
  const int aMinus15 = angles.Intern(-15.0);
  // Indices count up from 0 in the order of first use. The fifth call found 45.0 again and used up
  // no index, so the sixth gets 4.
  EXPECT_EQ(aMinus15, 4);
  EXPECT_EQ(angles.Count(), 5);
  EXPECT_TRUE(angles.Compatible(a15, a75));
  EXPECT_TRUE(angles.Compatible(a75, a15));
  EXPECT_FALSE(angles.Compatible(a15, a0));
  EXPECT_TRUE(angles.Compatible(a45, a45));
  EXPECT_TRUE(angles.Compatible(a15, aMinus15));  // 30 degrees apart

  // Two dark channels at 50 % whose screens have the angles given.
  const std::vector<RgbNode> entries{RgbEntry(0, {0, 0, 0}, false), RgbEntry(1, {0, 0, 0}, false)};
  const std::vector<int> dark{1, 1};
  const uint8_t pixel[] = {128, 128};
  // Runs the check on one pixel with fresh counters, so no call affects the next. Only the
  // parameters, the two angles and the second ruling vary; both samples stay at 128.
  const auto fires = [&](int first, int second, SC::ScreenCheckParameters parameters,
                         float ruling2 = 150.0F) {
    SC::MoireInfo one{150.0F, 0, {first, first}};
    SC::MoireInfo two{ruling2, 0, {second, second}};
    const std::vector<const SC::MoireInfo*> infos{&one, &two};
    std::vector<int> counters;
    return SC::MoireFires(parameters, angles, entries, pixel, dark, infos, counters);
  };
  SC::ScreenCheckParameters checkAngles;
  checkAngles.checkAngles = true;
  checkAngles.highestTint = 255;
  SC::ScreenCheckParameters checkRepeated = checkAngles;
  checkRepeated.checkAngles = false;
  checkRepeated.checkRepeatedAngles = true;
  EXPECT_FALSE(fires(a15, a75, checkAngles));
  EXPECT_TRUE(fires(a15, a0, checkAngles));
  EXPECT_FALSE(fires(a45, a45, checkAngles));   // the same angle is compatible
  EXPECT_TRUE(fires(a45, a45, checkRepeated));  // but repeated
  EXPECT_FALSE(fires(a15, a75, checkRepeated));
  SC::ScreenCheckParameters checkRulings = checkAngles;
  checkRulings.checkAngles = false;
  checkRulings.checkRulings = true;
  EXPECT_TRUE(fires(a15, a75, checkRulings, 133.0F));
  EXPECT_FALSE(fires(a15, a75, checkRulings));
  // The tint bounds are exclusive: 128 does not lie below a highest tint of 128.
  SC::ScreenCheckParameters bounded = checkAngles;
  bounded.highestTint = 128;
  EXPECT_FALSE(fires(a15, a0, bounded));
}

class RgbConverterTest : public ::testing::Test {
 protected:
  // The inks must exist before their slots can be looked up; index 0 is cyan and 3 is black, the
  // order in which ProcessInks hands them to setCMYKFlags.
  void SetUp() override {
    mBuilder.ProcessInks();
    mCyanSlot = sepgetcmyk(mBuilder.Job(), 0);
    mBlackSlot = sepgetcmyk(mBuilder.Job(), 3);
  }
  // The first line of a 20 x 10 preview of a 200 x 100 job window.
  std::vector<uint8_t> FirstLine(const std::map<const char*, int>& settings, int* width = nullptr,
                                 int* height = nullptr) {
    // Ten job units fall on one pixel in both directions, so an edge at 100 lies between pixels 9
    // and 10.
    RenderTest::Render render(mBuilder.Job(), {0, 0, 100, 200}, 20, 10);
    for (const auto& [key, value] : settings) render.options->Set(key, value);
    auto converter = SC::RgbConverterFactory(render.environment, render.table, render.window,
                                             mBuilder.Root(), render.options, render.cache);
    if (width != nullptr) *width = converter->GetWidth();
    if (height != nullptr) *height = converter->GetHeight();
    EXPECT_EQ(converter->GetPlanes(), 4);
    const uint8_t* line = converter->GetLine();
    // A missing line gives an empty vector, which the callers' size check catches. Otherwise the
    // bytes are copied, because the converter goes away on return.
    if (line == nullptr) return {};
    return {line, line + converter->GetPitch()};
  }
  static std::array<int, 4> At(const std::vector<uint8_t>& line, int x) {
    const auto p = static_cast<std::size_t>(4 * x);
    return {line[p], line[p + 1], line[p + 2], line[p + 3]};
  }

  RenderTest::JobBuilder mBuilder;
  int mCyanSlot = 0;
  int mBlackSlot = 0;
};

TEST_F(RgbConverterTest, EmptyPixelsInEveryByteOrder) {
  struct Case {
    int negate, littleEndian;
    std::array<int, 4> pixel;
  };
  // Nothing is drawn, so the options alone decide. Negating turns the colour bytes to 0 and leaves
  // byte 0 at 255, which makes the byte order visible; without it all four bytes are equal.
  const Case cases[] = {{0, 0, {255, 255, 255, 255}},
                        {1, 0, {255, 0, 0, 0}},
                        {1, 1, {0, 0, 0, 255}},
                        {0, 1, {255, 255, 255, 255}}};
  for (const Case& c : cases) {
    const auto line = FirstLine({{"NegateSeparations", c.negate}, {"LittleEndian", c.littleEndian}});
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(At(line, 0), c.pixel) << c.negate << c.littleEndian;
  }
}

TEST_F(RgbConverterTest, PaintedPixelsMixFadeAndTurnGrey) {
  mBuilder.Rectangle(0, 0, 100, 100, mBuilder.Flat({{mBlackSlot, 100}}));
  mBuilder.Rectangle(0, 100, 100, 200, mBuilder.Flat({{mCyanSlot, 100}}));
  struct Case {
    const char* name;
    std::map<const char*, int> settings;
    std::array<int, 4> black, cyan;
  };
  // BackGroundOpacity alone changes nothing. Once fading is forced or a highlight is on, 0 becomes
  // 127 and 255 stays, as in the fade table for 128. SingleSeparationInBlack has no effect because
  // the table holds four channels.
  const Case cases[] = {
      {"plain mixing", {{"BackGroundOpacity", 128}}, {0, 0, 0, 0}, {0, 0, 255, 255}},
      {"forced fading", {{"BackGroundOpacity", 128}, {"ForceBackGroundOpacity", 1}},
       {0, 127, 127, 127}, {0, 127, 255, 255}},
      {"a highlight fades", {{"BackGroundOpacity", 128}, {"HighlightTraps", 1}},
       {0, 127, 127, 127}, {0, 127, 255, 255}},
      {"all in black", {{"AllSeparationsInBlack", 1}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"single in black with several channels is colour", {{"SingleSeparationInBlack", 1}},
       {0, 0, 0, 0}, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    const auto line = FirstLine(c.settings);
    ASSERT_EQ(line.size(), 80u) << c.name;
    EXPECT_EQ(At(line, 5), c.black) << c.name;
    EXPECT_EQ(At(line, 15), c.cyan) << c.name;
  }
}

TEST_F(RgbConverterTest, AntiAliasingKeepsTheSizeAndAveragesEdges) {
  // The right edge at 105 cuts pixel 10, which spans 100 to 110, in half; an even average would be
  // about 127, the middle of the bounds below.
  mBuilder.Rectangle(0, 0, 100, 105, mBuilder.Flat({{mBlackSlot, 100}}));
  int width = 0;
  int height = 0;
  const auto line = FirstLine({{"UseAntiAliasing", 1}}, &width, &height);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 10);
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(At(line, 5)[1], 0);     // inside: black
  EXPECT_EQ(At(line, 15)[1], 255);  // outside: white
  const int edge = At(line, 10)[1];  // the edge pixel is half covered
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, 215);
}

}  // namespace
