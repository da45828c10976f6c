#include <genlib/colour.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace QorGen {
namespace {

using Cmyk = std::array<int, 4>;
using Rgb = std::array<int, 3>;

struct CmykCase {
  Cmyk cmyk;
  Rgb rgb;
};

TEST(ColourTest, CmykPercentToDisplayRgb) {
  const CmykCase cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},     // paper
      {{100, 0, 0, 0}, {0, 255, 255}},     // full cyan takes all red
      {{0, 100, 0, 0}, {255, 0, 255}},     //
      {{0, 0, 100, 0}, {255, 255, 0}},     //
      {{0, 0, 0, 100}, {0, 0, 0}},         // full black takes everything
      {{50, 0, 0, 0}, {128, 255, 255}},    // 127.5 rounds up
      {{0, 50, 0, 50}, {128, 64, 128}},    // black and magenta multiply
      {{20, 40, 60, 10}, {184, 138, 92}},  // 183.6, 137.7, 91.8
      {{100, 100, 100, 100}, {0, 0, 0}},   //
      {{-5, 120, 0, 0}, {255, 0, 255}},    // outside 0..100: nearest end
      {{0, 0, 0, -30}, {255, 255, 255}},   //
  };
  for (const CmykCase& test : cases) {
    Rgb rgb{-1, -1, -1};
    cmykrgb(test.cmyk[0], test.cmyk[1], test.cmyk[2], test.cmyk[3], rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(rgb, test.rgb) << test.cmyk[0] << " " << test.cmyk[1] << " " << test.cmyk[2] << " "
                             << test.cmyk[3];
  }
}

TEST(ColourTest, CmykBytesToScreenRgb) {
  const CmykCase cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},     //
      {{255, 0, 0, 0}, {0, 255, 255}},     //
      {{0, 0, 0, 255}, {0, 0, 0}},         //
      {{128, 0, 0, 0}, {127, 255, 255}},   // 127 * 255 / 255
      {{0, 64, 128, 64}, {191, 143, 95}},  // 191, 143.06, 95.13
      {{255, 255, 255, 0}, {0, 0, 0}},     //
      {{300, -1, 0, 0}, {0, 255, 255}},    // outside 0..255: nearest end
  };
  for (const CmykCase& test : cases) {
    Rgb rgb{-1, -1, -1};
    cmykrgbscr(test.cmyk[0], test.cmyk[1], test.cmyk[2], test.cmyk[3], rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(rgb, test.rgb) << test.cmyk[0] << " " << test.cmyk[1] << " " << test.cmyk[2] << " "
                             << test.cmyk[3];
  }
}

TEST(ColourTest, RgbToCmykWithBlackGenerationAndRemoval) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Rgb rgb;
    double generation;
    double removal;
    Cmyk cmyk;
  };
  const Case cases[] = {
      {{255, 255, 255}, 1, 1, {0, 0, 0, 0}},           // white needs no ink
      {{0, 0, 0}, 1, 1, {0, 0, 0, 255}},               // all grey goes to black
      {{0, 0, 0}, 0, 1, {255, 255, 255, 0}},           // no black at all
      {{0, 0, 0}, 0.5, 1, {127, 127, 127, 128}},       // half the grey, 127.5 rounds up
      {{255, 0, 0}, 1, 1, {0, 255, 255, 0}},           // a pure colour has no grey
      {{100, 150, 200}, 1, 1, {100, 50, 0, 55}},       //
      {{100, 150, 200}, 1, 0, {155, 105, 55, 55}},     // black added, nothing removed
      {{100, 150, 200}, 0.5, 0.5, {141, 91, 41, 28}},  // K 27.5 -> 28, removed 14
      {{0, 0, 0}, nan, 1, {255, 255, 255, 0}},         // NaN counts as 0
      {{0, 0, 0}, 2, 7, {0, 0, 0, 255}},               // factors above 1 count as 1
      {{-20, 300, 0}, 1, 1, {255, 0, 255, 0}},         // bytes outside 0..255: nearest end
  };
  for (const Case& test : cases) {
    Cmyk cmyk{-1, -1, -1, -1};
    rgbcmyk(test.rgb[0], test.rgb[1], test.rgb[2], cmyk[0], cmyk[1], cmyk[2], cmyk[3],
            test.generation, test.removal);
    EXPECT_EQ(cmyk, test.cmyk) << test.rgb[0] << " " << test.rgb[1] << " " << test.rgb[2] << " "
                               << test.generation << " " << test.removal;
  }
}

TEST(ColourTest, InksWithoutBlackComeBackToTheSameScreenColour) {
  // Without black generation the inks are the complements, and the screen
  // conversion of the complements gives the colour back exactly.
  for (int r = 0; r <= 255; r += 15) {
    for (int g = 0; g <= 255; g += 17) {
      for (int b = 0; b <= 255; b += 51) {
        int c, m, y, k;
        rgbcmyk(r, g, b, c, m, y, k, 0.0, 1.0);
        ASSERT_EQ(k, 0);
        Rgb back{};
        cmykrgbscr(c, m, y, k, back[0], back[1], back[2]);
        ASSERT_EQ(back, (Rgb{r, g, b}));
      }
    }
  }
}

TEST(ColourTest, FullBlackGenerationKeepsEveryInkInRange) {
  for (int r = 0; r <= 255; r += 5) {
    for (int g = 0; g <= 255; g += 5) {
      for (int b = 0; b <= 255; b += 85) {
        int c, m, y, k;
        rgbcmyk(r, g, b, c, m, y, k, 1.0, 1.0);
        ASSERT_EQ(std::min({c, m, y}), 0) << r << " " << g << " " << b;  // the grey is gone
        for (int ink : {c, m, y, k}) ASSERT_TRUE(ink >= 0 && ink <= 255);
        ASSERT_EQ(k, 255 - std::max({r, g, b}));
      }
    }
  }
}

}  // namespace
}  // namespace QorGen
