// The blend services on 16-bit ink values (full value 25600).
#include <kernel/geometry/blend_formulas_services.h>
#include <kernel/geometry/blend_services_p.h>

#include <gtest/gtest.h>
#include <kernel/geometry/blend_classes_p.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using namespace QorBlender;

// Checks fixed-point blending of ink amounts against worked numbers, where 0 is no ink and 25600
// is full ink, so multiply adds ink and screen takes it away. The tests call kBlendSeparation for
// one separation at a time and kBlendHSL for four inks together. With kBlendHSL, BlendColors first
// makes the blended colour, and Blend then composites one of its values with the alphas. Further
// tests reach the generator classes through their base classes and check the helpers Union and
// SoftLightRootTable. No state is shared, so the tests may run in any order.
constexpr unsigned short kFull = 25600;
// Lies above kFull, 65280 against 25600, so it cannot be mistaken for an amount of ink.
constexpr unsigned short kUnpainted = 0xFF00;

// One call of Blend without knockout. The three group arguments are passed as 0, so the expected
// value depends on these fields alone.
struct SeparationCase {
  const char* what;
  int mode;
  unsigned short source, backdrop, sourceAlpha, backdropAlpha, resultAlpha;
  bool spot;
  unsigned short expected;
};

// Multiply on inks is s + b - s * b / 25600: 12800 + 12801 - 6400.5 = 19200.5, rounded to 19201.
// Screen is s * b / 25600, so 12800 twice gives 6400. In the unpainted row of weight 12800, half
// of the full backdrop stays and the other half gets no ink, which leaves 12800.
TEST(BlendSeparation, ValuesOfTheModes) {
  const SeparationCase cases[] = {
      {"multiply, both opaque", 1, 12800, 12801, kFull, kFull, kFull, false, 19201},
      {"multiply, backdrop alpha 25599 (the X form rounds the other way)", 1, 12800, 12801, kFull,
       25599, kFull, false, 19199},
      {"screen", 2, 12800, 12800, kFull, kFull, kFull, false, 6400},
      {"overlay at the half", 3, 12800, 12800, kFull, kFull, kFull, false, 12800},
      {"overlay above the half", 3, 12800, 12801, kFull, kFull, kFull, false, 12801},
      {"soft light, polynomial branch", 4, 12799, 19201, kFull, kFull, kFull, false, 19202},
      {"soft light, first branch", 4, 12800, 19201, kFull, kFull, kFull, false, 19201},
      {"soft light, 0 over 0", 4, 0, 0, kFull, kFull, kFull, false, 0},
      {"soft light, full over 0", 4, kFull, 0, kFull, kFull, kFull, false, 0},
      {"colour dodge, 0 over full", 6, 0, kFull, kFull, kFull, kFull, false, kFull},
      {"colour dodge, 0 over less", 6, 0, 25599, kFull, kFull, kFull, false, 0},
      {"colour burn, full over 0", 7, kFull, 0, kFull, kFull, kFull, false, 0},
      {"colour burn, full over some", 7, kFull, 1, kFull, kFull, kFull, false, kFull},
      {"normal, full weight, no backdrop alpha", 0, 5000, 20000, kFull, 0, kFull, false, 5000},
      {"normal, weight 0", 0, 5000, 20000, 0, kFull, kFull, false, 20000},
      {"unpainted, both weights full", 0, kUnpainted, 7000, kFull, kFull, kFull, false, 7000},
      {"unpainted, compatible code", 19, kUnpainted, 7000, kFull, kFull, kFull, false, 7000},
      {"unpainted, weight 12800 over no backdrop alpha", 0, kUnpainted, kFull, 12800, 0, kFull,
       false, 12800},
      {"result alpha 0 leaves the backdrop", 1, 12800, 3000, 12800, 0, 0, false, 3000},
  };
  for (const SeparationCase& c : cases) {
    EXPECT_EQ(kBlendSeparation.Blend(c.mode, c.source, c.backdrop, c.sourceAlpha, c.backdropAlpha,
                                     c.resultAlpha, c.spot, 0, 0, 0, false),
              c.expected)
        << c.what;
  }
}

TEST(BlendSeparation, CodesWithoutAClassGiveZero) {
  // Codes 12 to 15, 17 and 18 belong to kBlendHSL; the others here have no blend at all. Source,
  // backdrop and group backdrop are all 12800, so falling back to normal blending would show as
  // 12800 instead of 0.
  for (const int mode : {12, 13, 14, 15, 17, 18, 20, -1, 1000, INT_MIN, INT_MAX}) {
    for (const bool knockout : {false, true}) {
      EXPECT_EQ(kBlendSeparation.Blend(mode, 12800, 12800, kFull, kFull, kFull, false, 12800, kFull,
                                       kFull, knockout),
                0)
          << mode;
    }
  }
}

TEST(BlendSeparation, NonSeparableCodes) {
  // The range runs past both ends of the codes, and 16 in the middle must answer false: backdrop
  // removal works on one separation at a time.
  for (int mode = -2; mode < 22; ++mode) {
    const bool expected = (mode >= 12 && mode <= 15) || mode == 17 || mode == 18;
    EXPECT_EQ(BlendSeparation::IsNonSeparable(mode), expected) << mode;
  }
}

TEST(BlendSeparation, DifferenceAndExclusionAreNormalOutsideTheProcessColour) {
  std::mt19937 random(5);
  // The bounds are inclusive, so full ink and full alpha can be drawn, but kUnpainted cannot.
  std::uniform_int_distribution<int> value(0, kFull);
  for (int i = 0; i < 2000; ++i) {
    const auto s = static_cast<unsigned short>(value(random));
    const auto b = static_cast<unsigned short>(value(random));
    const auto as = static_cast<unsigned short>(value(random));
    const auto ab = static_cast<unsigned short>(value(random));
    // The result alpha has to fit the two drawn alphas, as it would in a real composite, because
    // Blend takes it as an argument and does not derive it here.
    const auto ar = Union(as, ab);
    const auto normal = kBlendSeparation.Blend(0, s, b, as, ab, ar, true, 0, 0, 0, false);
    EXPECT_EQ(kBlendSeparation.Blend(10, s, b, as, ab, ar, true, 0, 0, 0, false), normal);
    EXPECT_EQ(kBlendSeparation.Blend(11, s, b, as, ab, ar, true, 0, 0, 0, false), normal);
  }
  // In a process separation they are their own modes.
  EXPECT_EQ(kBlendSeparation.Blend(10, 20000, 5000, kFull, kFull, kFull, false, 0, 0, 0, false),
            kFull - 15000);
  // The same numbers as a spot colour give the source, 20000. As a process colour the lights
  // differ by 15000, and 25600 - 15000 leaves 10600 of ink.
  EXPECT_EQ(kBlendSeparation.Blend(10, 20000, 5000, kFull, kFull, kFull, true, 0, 0, 0, false),
            20000);
}

TEST(BlendSeparation, BackdropRemoval) {
  struct Case {
    const char* what;
    unsigned short group, backdrop, groupAlpha, backdropAlpha, expected;
  };
  // The expected values follow g + (g - b) * (ab / ag - ab), with alphas as fractions. For the
  // small group alpha, 256 is 1 %, the factor is 100 - 1 = 99, and 12801 + 1 * 99 = 12900. With a
  // quarter alpha over full ink the sum is 12800 - 3 * 12800, which is held at 0.
  const Case cases[] = {
      {"clamped to full ink", 12800, 0, 12800, kFull, kFull},
      {"clamped to no ink", 12800, kFull, 6400, kFull, 0},
      // 1 % group alpha over an opaque backdrop: the product passes 32 bits.
      {"small group alpha", 12801, 12800, 256, kFull, 12900},
      {"no group alpha leaves the group value", 12345, 25000, 0, kFull, 12345},
      {"no backdrop alpha", 12345, 25000, 12800, 0, 12345},
  };
  for (const Case& c : cases) {
    // Removal gives the same value with and without knockout, and the result alpha of 0 passed
    // here does not make it return the backdrop.
    for (const bool knockout : {false, true}) {
      EXPECT_EQ(kBlendSeparation.Blend(16, c.group, c.backdrop, c.groupAlpha, c.backdropAlpha, 0,
                                       true, 0, 0, 0, knockout),
                c.expected)
          << c.what;
    }
  }
}

TEST(BlendSeparation, Knockout) {
  // Source, shape and group backdrop alpha all full: the blend of the source
  // with the group backdrop, whatever the immediate backdrop.
  EXPECT_EQ(
      kBlendSeparation.Blend(1, 12800, 999, kFull, 0, kFull, false, 12801, kFull, kFull, true),
      19201);
  // Result alpha 0 under a positive weighted sum: no ink rather than a
  // division by zero.
  EXPECT_EQ(kBlendSeparation.Blend(0, 0, 0, 12800, 0, 0, false, 0, 0, kFull, true), 0);
  // A weighted sum of 0 keeps U - C without dividing.
  EXPECT_EQ(kBlendSeparation.Blend(0, kFull, 5000, kFull, 0, 0, false, 0, 0, kFull, true), kFull);
  // An unpainted source knocks out to the group backdrop: shape full, no
  // source alpha, group backdrop opaque.
  EXPECT_EQ(
      kBlendSeparation.Blend(0, kUnpainted, 3000, 0, kFull, kFull, false, 9000, kFull, kFull, true),
      9000);
}

// Codes 12 and 15 take the fourth ink from different sides: 12 keeps the backdrop's 5000, 15 takes
// the source's 777. A false return means that the code was handled and the result written.
TEST(BlendHSL, ColourBlends) {
  const unsigned short cyan[4] = {kFull, 0, 0, 0};
  const unsigned short whiteWithBlack[4] = {0, 0, 0, 5000};
  // Starts at 1 so that the zeros expected below must have been written by the call.
  unsigned short result[4] = {1, 1, 1, 1};
  EXPECT_FALSE(kBlendHSL.BlendColors(12, cyan, whiteWithBlack, result));
  EXPECT_EQ((std::array<unsigned short, 4>{result[0], result[1], result[2], result[3]}),
            (std::array<unsigned short, 4>{0, 0, 0, 5000}));

  // Cyan ink takes away the red light, which has a weight of 0.30 in the luminosity, so over white
  // it becomes an even 0.30 * 25600 = 7680 in the three colour inks.
  const unsigned short cyanWithBlack[4] = {kFull, 0, 0, 777};
  const unsigned short white[4] = {0, 0, 0, 0};
  EXPECT_FALSE(kBlendHSL.BlendColors(15, cyanWithBlack, white, result));
  EXPECT_EQ((std::array<unsigned short, 4>{result[0], result[1], result[2], result[3]}),
            (std::array<unsigned short, 4>{7680, 7680, 7680, 777}));

  const unsigned short inked[4] = {kFull, 0, 0, 20000};
  // Codes 17 and 18 are read from the first value only. The same heavy ink gives 0 under 17 and
  // full under 18.
  EXPECT_FALSE(kBlendHSL.BlendColors(17, white, white, result));
  EXPECT_EQ(result[0], kFull);
  EXPECT_FALSE(kBlendHSL.BlendColors(17, inked, white, result));
  EXPECT_EQ(result[0], 0);
  EXPECT_FALSE(kBlendHSL.BlendColors(18, inked, white, result));
  EXPECT_EQ(result[0], kFull);

  // A true return means that the code is not one of these blends, and the caller's array must then
  // be left as it was.
  for (const int mode : {0, 11, 16, 19, 20, -1, INT_MAX}) {
    unsigned short untouched[4] = {1, 2, 3, 4};
    EXPECT_TRUE(kBlendHSL.BlendColors(mode, cyan, white, untouched)) << mode;
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
  }
}

// The arguments after the mode are source 1000, backdrop 2000 and the already blended 3000. Half
// weight gives 2000 + (3000 - 2000) / 2 = 2500.
TEST(BlendHSL, CompositesTheBlendedValue) {
  for (int mode = 12; mode <= 15; ++mode) {
    // Opaque: the blended value itself.
    EXPECT_EQ(kBlendHSL.Blend(mode, 1000, 2000, 3000, kFull, kFull, kFull, 0, 0, 0, false), 3000);
    // No result alpha: the backdrop.
    EXPECT_EQ(kBlendHSL.Blend(mode, 1000, 2000, 3000, 0, kFull, 0, 0, 0, 0, false), 2000);
    // Half weight over an opaque backdrop: half way from the backdrop.
    EXPECT_EQ(kBlendHSL.Blend(mode, 1000, 2000, 3000, 12800, kFull, kFull, 0, 0, 0, false), 2500);
    // Knockout with everything opaque: the blended value.
    EXPECT_EQ(kBlendHSL.Blend(mode, 1000, 2000, 3000, kFull, 0, kFull, 4000, kFull, kFull, true),
              3000);
  }
  // Codes 17 and 18 do have a colour blend, but nothing to composite per separation, so they give
  // 0 here like the unknown codes.
  for (const int mode : {0, 16, 17, 18, 19, -3, INT_MIN}) {
    EXPECT_EQ(kBlendHSL.Blend(mode, 1000, 2000, 3000, kFull, kFull, kFull, 0, 0, 0, false), 0)
        << mode;
  }
}

TEST(BlendClasses, GeneratorsAnswerThroughTheirBases) {
  const BlendMultiply multiply;
  EXPECT_EQ(multiply.Calculate(12800, 12801), 19201);
  // Composite through the base takes no result alpha, yet must agree with the 25599 row of the
  // separation table.
  const Blend<unsigned short, 25600>& base = multiply;
  EXPECT_EQ(base.Composite(12800, 12801, kFull, 25599), 19199);
  const BlendLuminosity luminosity;
  const BlendNonSeparable<unsigned short, 25600>& colour = luminosity;
  const unsigned short cyan[4] = {kFull, 0, 0, 777};
  const unsigned short white[4] = {0, 0, 0, 0};
  unsigned short result[4] = {};
  colour.BlendColors(cyan, white, result);
  EXPECT_EQ(result[0], 7680);
  EXPECT_EQ(colour.Composite(1000, 2000, 3000, kFull, kFull), 3000);
}

// Union is a + b - a * b / 25600, so two halves give 12800 + 12800 - 6400 = 19200, and a full
// alpha stays full whatever it is joined with.
TEST(BlendArithmetic, UnionAndSoftLightTable) {
  EXPECT_EQ(Union(12800, 12800), 19200);
  EXPECT_EQ(Union(0, 0), 0);
  EXPECT_EQ(Union(kFull, 3), kFull);
  EXPECT_EQ(SoftLightRootTable[0], 0);
  EXPECT_EQ(SoftLightRootTable[1], 4104);
  EXPECT_EQ(SoftLightRootTable[254], 65407);
  EXPECT_EQ(SoftLightRootTable[255], 65535);
  // Entry j is 65536 times the square root of j / 255, rounded. The last entry would be 65536, one
  // more than 16 bits hold, so it is capped at 65535.
  for (int j = 0; j < 256; ++j) {
    const double root = std::round(65536.0 * std::sqrt(j / 255.0));
    EXPECT_EQ(SoftLightRootTable[static_cast<size_t>(j)], std::min(root, 65535.0)) << j;
  }
}

}  // namespace
