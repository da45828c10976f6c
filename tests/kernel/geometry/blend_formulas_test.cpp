// The blend formulas at both full values against a floating-point form of
// the ISO 32000 blend, compositing and knockout formulas on additive values,
// and the byte family's own building blocks.

#include <gtest/gtest.h>
#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/geometry/blend_formulas_services.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace QorBlender;

// ---- The floating-point reference, on additive values 0..1 ----

double HardLightReference(double backdrop, double source) {
  if (source <= 0.5) return backdrop * 2 * source;
  const double screen = 2 * source - 1;
  return backdrop + screen - backdrop * screen;
}

// B(cb, cs) of ISO 32000, modes 0-11.
double BlendReference(int mode, double cb, double cs) {
  switch (mode) {
    case 1:
      return cb * cs;
    case 2:
      return cb + cs - cb * cs;
    case 3:
      return HardLightReference(cs, cb);
    case 4: {
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cs <= 0.5 ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
    }
    case 5:
      return HardLightReference(cb, cs);
    case 6:
      if (cb == 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.0, cb / (1 - cs));
    case 7:
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.0, (1 - cb) / cs);
    case 8:
      return std::min(cb, cs);
    case 9:
      return std::max(cb, cs);
    case 10:
      return std::fabs(cb - cs);
    case 11:
      return cb + cs - 2 * cb * cs;
    default:
      return cs;
  }
}

// The blend of ink values s over b, as ink.
double InkBlendReference(int mode, double full, double s, double b) {
  return full * (1 - BlendReference(mode, 1 - b / full, 1 - s / full));
}

// ---- One full value's formulas, called through a mode number ----

template <int32_t U>
struct Family {
  static constexpr int32_t kFull = U;
  using V = BlendInt<U>;
  template <template <class, int32_t> class C>
  using Calc = C<uint16_t, U>;

  template <class F>
  static auto WithCalculator(int mode, F&& f) {
    switch (mode) {
      case 1:
        return f(Calc<MultiplyCalculator>{});
      case 2:
        return f(Calc<ScreenCalculator>{});
      case 3:
        return f(Calc<OverlayCalculator>{});
      case 4:
        return f(Calc<SoftLightCalculator>{});
      case 5:
        return f(Calc<HardLightCalculator>{});
      case 6:
        return f(Calc<ColorDodgeCalculator>{});
      case 7:
        return f(Calc<ColorBurnCalculator>{});
      case 8:
        return f(Calc<DarkenCalculator>{});
      case 9:
        return f(Calc<LightenCalculator>{});
      case 10:
        return f(Calc<DifferenceCalculator>{});
      case 11:
        return f(Calc<ExclusionCalculator>{});
      default:
        return f(Calc<NormalCalculator>{});
    }
  }
  static V Calculate(int mode, V s, V b) {
    return WithCalculator(mode, [&](auto c) { return decltype(c)::Calculate(s, b); });
  }
  static V CompositeOf(int mode, V s, V b, V w, V ab) {
    return WithCalculator(mode, [&](auto c) { return Composite<decltype(c)>(s, b, w, ab); });
  }
  static V KnockoutOf(int mode, V s, V b, V c0, V as, V ab, V a, V a0, V f) {
    return WithCalculator(
        mode, [&](auto c) { return CompositeKnockout<decltype(c)>(s, b, c0, as, ab, a, a0, f); });
  }
  // What truncation costs at most beside the reference: one unit per
  // division; soft light in addition the table's steps of 1/255 of the
  // additive backdrop and the polynomial.
  static double Tolerance(int mode) { return mode == 4 ? 2 + U / 255.0 * 0.9 : 1; }
};

template <class F>
class BlendFormulas : public ::testing::Test {};
using Families = ::testing::Types<Family<255>, Family<25600>>;
class FamilyName {
 public:
  template <class F>
  static std::string GetName(int) {
    return "U" + std::to_string(F::kFull);
  }
};
TYPED_TEST_SUITE(BlendFormulas, Families, FamilyName);

constexpr int kSeparableModes = 12;

TYPED_TEST(BlendFormulas, BlendFunctionsFollowTheReference) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  const int32_t step = U > 255 ? 97 : 1;
  for (int mode = 0; mode < kSeparableModes; ++mode) {
    double worst = 0;
    double worstDifference = 0;
    for (int32_t s = 0; s <= U; s += step) {
      for (int32_t b = 0; b <= U; b += step) {
        const double reference = InkBlendReference(mode, U, s, b);
        worst = std::max(worst, std::fabs(double(F::Calculate(mode, s, b)) - reference));
        // X is the blend result minus the source in a form of its own.
        const double x =
            F::WithCalculator(mode, [&](auto c) { return double(decltype(c)::Difference(s, b)); });
        worstDifference = std::max(worstDifference, std::fabs(s + x - reference));
      }
    }
    EXPECT_LE(worst, F::Tolerance(mode)) << "mode " << mode;
    EXPECT_LE(worstDifference, F::Tolerance(mode) + 1) << "mode " << mode;
  }
}

TYPED_TEST(BlendFormulas, CompositeFollowsTheReference) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> value(0, U);
  for (int mode = 0; mode < kSeparableModes; ++mode) {
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
      const int32_t s = value(random), b = value(random), w = value(random), ab = value(random);
      const double blended = InkBlendReference(mode, U, s, b);
      const double reference = b + double(w) / U * (double(ab) / U * (blended - s) + s - b);
      const auto result = F::CompositeOf(mode, s, b, w, ab);
      ASSERT_GE(result, 0) << "mode " << mode;
      ASSERT_LE(result, U) << "mode " << mode;
      worst = std::max(worst, std::fabs(double(result) - reference));
    }
    EXPECT_LE(worst, F::Tolerance(mode) + 2) << "mode " << mode;
  }
}

// Knockout groups with consistent alphas: the group's own alpha g over its
// initial backdrop alpha a0; the backdrop alpha is their union, the result
// alpha the union of a0 with g after the source knocked out its shape.
TYPED_TEST(BlendFormulas, KnockoutFollowsTheReference) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  std::mt19937 random(23);
  std::uniform_int_distribution<int32_t> value(0, U);
  for (int mode = 0; mode < kSeparableModes; ++mode) {
    double worst = 0;
    int cases = 0;
    while (cases < 20000) {
      const int32_t s = value(random), b = value(random), c = value(random);
      const int32_t f = value(random), g = value(random), a0 = value(random);
      const int32_t as = std::uniform_int_distribution<int32_t>(0, f)(random);
      const double fa = double(f) / U, asa = double(as) / U, ga = double(g) / U,
                   a0a = double(a0) / U;
      const double previous = a0a + ga - a0a * ga;
      const double groupAfter = (1 - fa) * ga + asa;
      const double resultAlpha = a0a + groupAfter - a0a * groupAfter;
      if (resultAlpha < 0.25) continue;
      ++cases;
      const auto ab = static_cast<int32_t>(std::lround(previous * U));
      const auto a = static_cast<int32_t>(std::lround(resultAlpha * U));
      // Additive values: C_(i-1), C_0, C_k.
      const double cb = 1 - double(b) / U, c0 = 1 - double(c) / U, ck = 1 - double(s) / U;
      const double sum = (1 - fa) * (double(ab) / U) * cb + (fa - asa) * a0a * c0 +
                         asa * ((1 - a0a) * ck + a0a * BlendReference(mode, c0, ck));
      const double reference = U * (1 - sum / (double(a) / U));
      const auto result = F::KnockoutOf(mode, s, b, c, as, ab, a, a0, f);
      EXPECT_GE(result, 0) << "mode " << mode;
      EXPECT_LE(result, U) << "mode " << mode;
      // The truncations of the weighted sum are scaled by U / a.
      worst = std::max(worst, std::fabs(double(result) - reference) * a / U);
    }
    // Five truncated products and the rounded alphas.
    EXPECT_LE(worst, F::Tolerance(mode) + 5) << "mode " << mode;
  }
}

// ---- Non-separable modes ----

struct RgbReference {
  double r, g, b;
};

double LumReference(const RgbReference& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

RgbReference SetLumReference(RgbReference c, double l) {
  const double d = l - LumReference(c);
  c = {c.r + d, c.g + d, c.b + d};
  const double lum = LumReference(c);
  const double n = std::min({c.r, c.g, c.b});
  const double x = std::max({c.r, c.g, c.b});
  auto scale = [&](double k, double factor) { return lum + (k - lum) * factor; };
  if (n < 0)
    c = {scale(c.r, lum / (lum - n)), scale(c.g, lum / (lum - n)), scale(c.b, lum / (lum - n))};
  if (x > 1) {
    c = {scale(c.r, (1 - lum) / (x - lum)), scale(c.g, (1 - lum) / (x - lum)),
         scale(c.b, (1 - lum) / (x - lum))};
  }
  return c;
}

RgbReference SetSatReference(RgbReference c, double t) {
  double* k[3] = {&c.r, &c.g, &c.b};
  std::sort(k, k + 3, [](double* a, double* b) { return *a > *b; });
  if (*k[0] > *k[2]) {
    *k[1] = (*k[1] - *k[2]) * t / (*k[0] - *k[2]);
    *k[0] = t;
  } else {
    *k[1] = *k[0] = 0;
  }
  *k[2] = 0;
  return c;
}

double SatReference(const RgbReference& c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

TYPED_TEST(BlendFormulas, ColourBlendsFollowTheReference) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> value(0, U);
  for (int mode = 12; mode <= 15; ++mode) {
    double worst = 0;
    std::vector<double> errors;
    for (int i = 0; i < 20000; ++i) {
      const uint16_t source[4] = {uint16_t(value(random)), uint16_t(value(random)),
                                  uint16_t(value(random)), uint16_t(value(random))};
      const uint16_t backdrop[4] = {uint16_t(value(random)), uint16_t(value(random)),
                                    uint16_t(value(random)), uint16_t(value(random))};
      uint16_t result[4] = {};
      const RgbReference s{1 - source[0] / double(U), 1 - source[1] / double(U),
                           1 - source[2] / double(U)};
      const RgbReference k{1 - backdrop[0] / double(U), 1 - backdrop[1] / double(U),
                           1 - backdrop[2] / double(U)};
      RgbReference reference{};
      switch (mode) {
        case 12:
          HueCalculator<uint16_t, U>::BlendColors(source, backdrop, result);
          reference = SetLumReference(SetSatReference(s, SatReference(k)), LumReference(k));
          break;
        case 13:
          SaturationCalculator<uint16_t, U>::BlendColors(source, backdrop, result);
          reference = SetLumReference(SetSatReference(k, SatReference(s)), LumReference(k));
          break;
        case 14:
          ColorCalculator<uint16_t, U>::BlendColors(source, backdrop, result);
          reference = SetLumReference(s, LumReference(k));
          break;
        default:
          LuminosityCalculator<uint16_t, U>::BlendColors(source, backdrop, result);
          reference = SetLumReference(k, LumReference(s));
          break;
      }
      const double error = std::max({std::fabs(result[0] - U * (1 - reference.r)),
                                     std::fabs(result[1] - U * (1 - reference.g)),
                                     std::fabs(result[2] - U * (1 - reference.b))});
      worst = std::max(worst, error);
      errors.push_back(error);
      EXPECT_EQ(result[3], mode == 15 ? source[3] : backdrop[3]);
    }
    // Three truncated terms of the luminosity, the saturation's quotient and
    // the clipping's. The clipping scales a colour about its luminosity by
    // (U - l) / (x - l); near a luminosity of 0 or U at U = 255 that
    // magnifies the truncations, but only for a few colours.
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() * 99 / 100], 5) << "mode " << mode;
    EXPECT_LE(worst, 24) << "mode " << mode;
  }
}

TYPED_TEST(BlendFormulas, ClipColorClampsWhereItCannotDivide) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  // A grey far below 0 has l - n = 0, one far above U has x - l = 0.
  EXPECT_EQ(ClipColor<U>({-100, -100, -100}), (Rgb<U>{0, 0, 0}));
  EXPECT_EQ(ClipColor<U>({U + 300, U + 300, U + 300}), (Rgb<U>{U, U, U}));
  // A colour in range is left as it is.
  EXPECT_EQ(ClipColor<U>({0, U / 2, U}), (Rgb<U>{0, U / 2, U}));
}

TYPED_TEST(BlendFormulas, KnockoutWithoutResultAlphaGivesNoInk) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  // A half-opaque white source over nothing: the weighted sum is positive,
  // the result alpha (inconsistently) 0.
  EXPECT_EQ(F::KnockoutOf(0, 0, 0, 0, U / 2, 0, 0, 0, U), 0);
  EXPECT_EQ(F::KnockoutOf(1, 0, U / 3, 0, U / 2, U / 2, 0, 0, U / 2), 0);
  // A sum of 0 needs no division: full ink stays full ink.
  EXPECT_EQ(F::KnockoutOf(0, U, U / 5, 0, U, 0, 0, 0, U), U);
}

TYPED_TEST(BlendFormulas, SoftMaskIsTheAdditiveLuminosity) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  const uint16_t empty[4] = {0, 0, 0, 0};
  const uint16_t cyanAndBlack[4] = {uint16_t(U), 0, 0, uint16_t(U * 25 / 32)};
  uint16_t mask[4] = {7, 7, 7, 7};
  SoftMaskCalculator<uint16_t, U>::BlendColors(empty, empty, mask);
  EXPECT_EQ(mask[0], U);
  EXPECT_EQ(mask[1], 7);  // only the first value is written
  SoftMaskCalculator<uint16_t, U>::BlendColors(cyanAndBlack, empty, mask);
  EXPECT_EQ(mask[0], 0);
  SoftMaskInverseCalculator<uint16_t, U>::BlendColors(cyanAndBlack, empty, mask);
  EXPECT_EQ(mask[0], U);
  SoftMaskInverseCalculator<uint16_t, U>::BlendColors(empty, empty, mask);
  EXPECT_EQ(mask[0], 0);
}

// Hue, saturation and brightness, which no blend path calls: a chromatic
// colour goes round through both forms and back to itself.
TYPED_TEST(BlendFormulas, HsbFormsGoRound) {
  using F = TypeParam;
  constexpr int32_t U = F::kFull;
  std::mt19937 random(31);
  std::uniform_int_distribution<int32_t> value(0, U);
  for (int i = 0; i < 5000; ++i) {
    // CMYK with full black generation: one of C, M, Y is 0, and C + K <= U.
    uint16_t cmyk[4] = {uint16_t(value(random)), uint16_t(value(random)), 0, 0};
    std::shuffle(cmyk, cmyk + 3, random);
    const int32_t maxInk = std::max({cmyk[0], cmyk[1], cmyk[2]});
    cmyk[3] = uint16_t(std::uniform_int_distribution<int32_t>(0, U - maxInk)(random));
    const uint16_t white[4] = {0, 0, 0, 0};
    uint16_t hsb[3], whiteHsb[3], rgb[3], whiteRgb[3], back[4];
    const int mask = ClassifyHSB<U>(cmyk, white, hsb, whiteHsb, rgb, whiteRgb);
    EXPECT_EQ(mask & 2, 2);
    EXPECT_EQ(whiteRgb[0], U);
    if (mask & 1) {
      EXPECT_EQ(hsb[0], 0);
      EXPECT_EQ(hsb[1], 0);
      continue;
    }
    ComposeFromHSB<U>(hsb, rgb, back);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(back[k], cmyk[k], 8) << "channel " << k;
    }
  }
  const uint16_t black[4] = {0, 0, 0, uint16_t(U)};
  const uint16_t red[4] = {0, uint16_t(U), uint16_t(U), 0};
  uint16_t hsb[3], redHsb[3], rgb[3], redRgb[3];
  EXPECT_EQ(ClassifyHSB<U>(black, red, hsb, redHsb, rgb, redRgb), 1);
  EXPECT_EQ(redHsb[0], 0);
  EXPECT_EQ(redHsb[1], U);
  EXPECT_EQ(redHsb[2], U);
}

// ---- The byte family ----

TEST(BlendBytes, DivisionByFullIsExactForEverySignedValue) {
  for (int32_t a = -(1 << 21); a <= (1 << 21); ++a) {
    ASSERT_EQ(DivideByFull<255>(a), a / 255) << a;
  }
  std::mt19937 random(37);
  std::uniform_int_distribution<int32_t> any(INT_MIN + 1, INT_MAX);
  for (int i = 0; i < 1000000; ++i) {
    const int32_t a = any(random);
    ASSERT_EQ(DivideByFull<255>(a), a / 255) << a;
  }
  for (const int32_t a : {INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX - 1}) {
    EXPECT_EQ(DivideByFull<255>(a), a / 255) << a;
  }
}

TEST(BlendBytes, RoundingProducts) {
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t b = 0; b < 256; ++b) {
      const int32_t product = (a * b + 127) / 255;
      ASSERT_EQ(mul255(a, b), product);
      ASSERT_EQ(union255(a, b), a + b - product);
    }
  }
}

TEST(BlendBytes, ColourHelpersAtFullValue255) {
  EXPECT_EQ(Lum<kByteFull>({255, 255, 255}), 254);
  EXPECT_EQ(Lum<kByteFull>({10, 10, 10}), 9);
  EXPECT_EQ(SetSat<kByteFull>({10, 200, 50}, 100), (ByteRgb{0, 100, 21}));
  EXPECT_EQ(SetSat<kByteFull>({90, 90, 90}, 200), (ByteRgb{0, 0, 0}));
  EXPECT_EQ(SetLum<kByteFull>({255, 0, 0}, 200), (ByteRgb{255, 176, 176}));
  EXPECT_EQ(SetLum<kByteFull>({0, 0, 255}, 10), (ByteRgb{0, 0, 96}));
  EXPECT_EQ(SetLum<kByteFull>({250, 250, 250}, 254), (ByteRgb{255, 255, 255}));
}

TEST(BlendBytes, SeparableValuesAtFullValue255) {
  using Overlay = ByteCalculator<OverlayCalculator>;
  using Multiply = ByteCalculator<MultiplyCalculator>;
  using Screen = ByteCalculator<ScreenCalculator>;
  using SoftLight = ByteCalculator<SoftLightCalculator>;
  // Overlay switches on bit 7 of the backdrop: 127 still takes 2sb / 255.
  EXPECT_EQ(Overlay::Calculate(200, 127), 2 * 200 * 127 / 255);
  EXPECT_EQ(Overlay::Calculate(200, 128), 201);
  // The opaque variant: Multiply with an opaque backdrop is B(s, C), over no
  // backdrop alpha the source.
  EXPECT_EQ(MixOpaque(Multiply::Calculate(100, 200), 100, 255), 255 - (155 * 55) / 255);
  EXPECT_EQ(MixOpaque(Multiply::Calculate(100, 200), 100, 0), 100);
  // An unpainted channel of Screen: s = (C * ab) / 255 truncated, then the
  // rounded mix.
  const int32_t unpainted = DivideByFull<kByteFull>(200 * 128);
  EXPECT_EQ(unpainted, 100);
  EXPECT_EQ(Screen::Calculate(unpainted, 200), 78);
  EXPECT_EQ(MixOpaque(Screen::Calculate(unpainted, 200), unpainted, 128), 89);
  // Soft light takes its first branch from s = 127 on, the table up to
  // c = 191 and the polynomial above.
  EXPECT_EQ(SoftLight::Calculate(127, 100),
            255 - (((100 - (2 * 127 * 100) / 255 + 255) * 155) / 255));
  EXPECT_EQ(SoftLight::Calculate(126, 191),
            255 - ((2 * 126 * 64) / 255 + (SoftLightRootTable[64] * 3) / 65535));
  const int32_t additive = 255 - 192;
  const int32_t q1 = ((16 * additive - 3060) * additive) / 255;
  const int32_t q2 = ((q1 + 1020) * additive) / 255;
  EXPECT_EQ(SoftLight::Calculate(126, 192), 255 - ((2 * 126 * additive) / 255 + (q2 * 3) / 255));
  // The non-separable final mix of the opaque variant truncates.
  EXPECT_EQ(MixOpaqueBlended(100, 0, 128), (128 * 100) / 255);
  EXPECT_EQ(MixOpaqueBlended(0, 100, 128), 100 - (128 * 100) / 255);
  EXPECT_EQ(MixOpaqueBlended(37, 200, 255), 37);
}

TEST(BlendBytes, TransparentNormalWithFullWeightWritesTheSource) {
  using Normal = ByteCalculator<NormalCalculator>;
  for (int32_t ab : {0, 1, 128, 255}) {
    EXPECT_EQ(Composite<Normal>(77, 200, 255, ab), 77);
    EXPECT_EQ(Composite<Normal>(77, 200, 0, ab), 200);
  }
}

}  // namespace
