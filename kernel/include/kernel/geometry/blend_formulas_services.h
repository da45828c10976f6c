// The transparency blend arithmetic of ISO 32000-1 section 11 on ink values,
// written once over the full value U. Two families use it: the paint blender
// on 16-bit ink values (U = 25600, percent times 256) and the render engine's
// blend-mode kernels on ink bytes (U = 255).
//
// Ink values are not additive: 0 is no ink, U is full ink. Every ISO function
// is evaluated on the complemented (additive) values and complemented back,
// so the formulas below read differently from the ISO text but compute the
// same functions. Divisions truncate toward zero; the order of the
// multiplications and divisions is part of the result and must not be
// rearranged. H = U / 2 and Q = 3U / 4 are integer quotients (127 and 191
// for U = 255).
//
// The arithmetic type is 32-bit for the byte family, where every product is
// small, and 64-bit for the wider family: in-range values give the same
// results in both widths, and a value out of range (an unpainted marker
// handed to a mode that does not expect it) then costs a wrong value instead
// of an overflow.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

namespace QorBlender {

template <int32_t U>
using BlendInt = std::conditional_t<(U <= 255), int32_t, int64_t>;

template <int32_t U>
struct FullValue {
  static_assert(U > 0 && U <= 32767, "ink values are at most 16 bits");
  static constexpr int32_t kHalf = U / 2;
  static constexpr int32_t kThreeQuarters = 3 * U / 4;
};

// a / U, truncated toward zero. The compiler turns the division by the
// constant into a multiply-high and shifts with its own sign correction.
// A hand-written sign-and-magnitude form (multiply-high of |a| by
// 0x80808081, shift by 39, sign put back) is exact too, but g++ 12 at -O2
// and above miscompiled it once inlined into the render engine's span loops:
// HardLight in knockout groups and Lighten at partial opacity came out wrong.
template <int32_t U>
constexpr BlendInt<U> DivideByFull(BlendInt<U> a) {
  return a / U;
}

// ---- The soft-light table ----

// The integer nearest to 65536 * sqrt(j / 255), at most 65535: the largest n
// with (n - 1/2)^2 <= 2^32 * j / 255, found in integers (no tie is possible:
// the left side times 4 * 255 is odd, the right side even).
constexpr uint16_t SoftLightRoot(uint32_t j) {
  if (j == 0) return 0;
  const uint64_t target = uint64_t{j} << 34;
  uint64_t low = 1;  // (2 * 1 - 1)^2 * 255 <= 2^34 always
  uint64_t high = 65536;
  while (low < high) {
    const uint64_t mid = (low + high + 1) / 2;
    const uint64_t odd = 2 * mid - 1;
    if (odd * odd * 255 <= target) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return static_cast<uint16_t>(std::min<uint64_t>(low, 65535));
}

constexpr std::array<uint16_t, 256> MakeSoftLightRootTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t j = 0; j < 256; ++j) table[j] = SoftLightRoot(j);
  return table;
}

// The square root of the additive backdrop in steps of 1/255, scaled by 65536
// and clamped (T[1] = 4104, T[254] = 65407, T[255] = 65535). Both families
// index it with 255 - (255 * c) / U.
inline constexpr std::array<uint16_t, 256> SoftLightRootTable = MakeSoftLightRootTable();

// h(s, c): the additive result (U - ink) of soft light for source s over c.
// Below H the table stands in for the square root while the additive backdrop
// is at least a quarter; under a quarter the ISO polynomial
// ((16x - 12)x + 4)x is used on the additive backdrop.
template <int32_t U>
constexpr BlendInt<U> SoftLightAdditive(BlendInt<U> s, BlendInt<U> c) {
  using V = BlendInt<U>;
  const V backdropAdditive = U - c;
  if (s >= FullValue<U>::kHalf) {
    return DivideByFull<U>((c - DivideByFull<U>(2 * s * c) + U) * backdropAdditive);
  }
  V d = 0;
  if (c <= FullValue<U>::kThreeQuarters) {
    const V root = SoftLightRootTable[static_cast<size_t>(255 - DivideByFull<U>(255 * c))];
    d = (root * (U - 2 * s)) / 65535;
  } else {
    const V q1 = DivideByFull<U>((16 * backdropAdditive - 12 * U) * backdropAdditive);
    const V q2 = DivideByFull<U>((q1 + 4 * U) * backdropAdditive);
    d = DivideByFull<U>(q2 * (U - 2 * s));
  }
  return DivideByFull<U>(2 * s * backdropAdditive) + d;
}

// ---- Separable calculators ----
//
// Each has Calculate(s, b), the blend function B, and Difference(s, c), the
// X of the compositing formula: the blend result minus the source, computed
// in a form of its own (so B(s, b) and s + X(s, b) may differ by one).
// Optional members: KnockoutDifference when the knockout formula takes
// another X, Composite when the mode has its own compositing form, and
// kIgnoresSource when the source counts as 0.

template <class T, int32_t U>
struct CalculatorBase {
  using Value = T;
  using Int = BlendInt<U>;
  static constexpr int32_t kFull = U;
  static constexpr Int kHalf = FullValue<U>::kHalf;
};

template <class T, int32_t U>
struct NormalCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int) { return s; }
  static constexpr Int Difference(Int, Int) { return 0; }
};

// Normal where the source leaves the separation unpainted: the backdrop shows.
template <class T, int32_t U>
struct CompatibleCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr bool kIgnoresSource = true;
  static constexpr Int Calculate(Int, Int b) { return b; }
  static constexpr Int Difference(Int, Int c) { return c; }
};

template <class T, int32_t U>
struct MultiplyCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return U - DivideByFull<U>((U - s) * (U - b)); }
  static constexpr Int Difference(Int s, Int c) { return DivideByFull<U>((U - s) * c); }
};

template <class T, int32_t U>
struct ScreenCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return DivideByFull<U>(s * b); }
  static constexpr Int Difference(Int s, Int c) { return DivideByFull<U>(s * (c - U)); }
};

// Overlay(s, b) is HardLight(b, s): it switches on the backdrop.
template <class T, int32_t U>
struct OverlayCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) {
    if (b > FullValue<U>::kHalf) return U + DivideByFull<U>(2 * (s - U) * (U - b));
    return DivideByFull<U>(2 * s * b);
  }
  static constexpr Int Difference(Int s, Int c) {
    if (c > FullValue<U>::kHalf) return DivideByFull<U>((U - s) * (2 * c - U));
    return DivideByFull<U>(s * (2 * c - U));
  }
};

template <class T, int32_t U>
struct SoftLightCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return U - SoftLightAdditive<U>(s, b); }
  static constexpr Int Difference(Int s, Int c) { return U - s - SoftLightAdditive<U>(s, c); }
};

template <class T, int32_t U>
struct HardLightCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) {
    if (s > FullValue<U>::kHalf) return U + DivideByFull<U>(2 * (s - U) * (U - b));
    return DivideByFull<U>(2 * s * b);
  }
  static constexpr Int Difference(Int s, Int c) {
    if (s <= FullValue<U>::kHalf) return DivideByFull<U>(s * (2 * c - U));
    return (s - U) + DivideByFull<U>(2 * c * (U - s));
  }
  static constexpr Int KnockoutDifference(Int s, Int c) {
    if (s <= FullValue<U>::kHalf) return DivideByFull<U>(s * (2 * c - U));
    return DivideByFull<U>((U - s) * (2 * c - U));
  }
};

template <class T, int32_t U>
struct ColorDodgeCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) {
    if (U - b < s) return U - (U - b) * U / s;
    return b == U ? U : 0;
  }
  static constexpr Int Difference(Int s, Int c) {
    Int g = 0;
    if (s > 0) {
      g = std::min<Int>(U, (U - c) * U / s);
    } else {
      g = c == U ? 0 : U;
    }
    return U - s - g;
  }
};

template <class T, int32_t U>
struct ColorBurnCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) {
    if (b < U - s) return b * U / (U - s);
    return b > 0 ? U : 0;
  }
  static constexpr Int Difference(Int s, Int c) {
    Int k = 0;
    if (s == U) {
      k = c == 0 ? U : 0;
    } else {
      const Int e = c * U / (U - s);
      k = e < U ? U - e : 0;
    }
    return (U - s) - k;
  }
};

template <class T, int32_t U>
struct DarkenCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return std::max(s, b); }
  static constexpr Int Difference(Int s, Int c) { return std::max(s, c) - s; }
  static constexpr Int Composite(Int s, Int b, Int w, Int backdropAlpha) {
    if (s < b) return b + DivideByFull<U>((s - b) * DivideByFull<U>((U - backdropAlpha) * w));
    return b + DivideByFull<U>(w * (s - b));
  }
};

template <class T, int32_t U>
struct LightenCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return std::min(s, b); }
  static constexpr Int Difference(Int s, Int c) { return std::min(s, c) - s; }
  static constexpr Int Composite(Int s, Int b, Int w, Int backdropAlpha) {
    if (s > b) return b + DivideByFull<U>((s - b) * DivideByFull<U>((U - backdropAlpha) * w));
    return b + DivideByFull<U>(w * (s - b));
  }
};

template <class T, int32_t U>
struct DifferenceCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return U - (s > b ? s - b : b - s); }
  static constexpr Int Difference(Int s, Int c) { return U - (s > c ? s - c : c - s) - s; }
};

template <class T, int32_t U>
struct ExclusionCalculator : CalculatorBase<T, U> {
  using Int = BlendInt<U>;
  static constexpr Int Calculate(Int s, Int b) { return U - s - b + DivideByFull<U>(2 * s * b); }
  static constexpr Int Difference(Int s, Int c) { return DivideByFull<U>(2 * s * (c - U)) - c + U; }
};

// ---- Compositing ----

// b + (w * ((alpha_b * X) / U + s - b)) / U: the source's blend result mixed
// into the backdrop with the source weight w = alpha_s / alpha_r.
template <int32_t U>
constexpr BlendInt<U> CompositeMix(BlendInt<U> s, BlendInt<U> b, BlendInt<U> x, BlendInt<U> w,
                                   BlendInt<U> backdropAlpha) {
  return b + DivideByFull<U>(w * (DivideByFull<U>(backdropAlpha * x) + s - b));
}

// The compositing formula of a separable mode.
template <class Calculator>
constexpr BlendInt<Calculator::kFull> Composite(BlendInt<Calculator::kFull> s,
                                                BlendInt<Calculator::kFull> b,
                                                BlendInt<Calculator::kFull> w,
                                                BlendInt<Calculator::kFull> backdropAlpha) {
  constexpr int32_t U = Calculator::kFull;
  if constexpr (requires { Calculator::kIgnoresSource; }) s = 0;
  if (w == U && backdropAlpha == U) return Calculator::Calculate(s, b);
  if constexpr (requires { Calculator::Composite(s, b, w, backdropAlpha); }) {
    return Calculator::Composite(s, b, w, backdropAlpha);
  } else {
    return CompositeMix<U>(s, b, Calculator::Difference(s, b), w, backdropAlpha);
  }
}

// The compositing formula of a non-separable mode, the blended value of the
// separation known: X = blended - s.
template <int32_t U>
constexpr BlendInt<U> CompositeBlended(BlendInt<U> s, BlendInt<U> b, BlendInt<U> blended,
                                       BlendInt<U> w, BlendInt<U> backdropAlpha) {
  if (w == U && backdropAlpha == U) return blended;
  return CompositeMix<U>(s, b, blended - s, w, backdropAlpha);
}

// The knockout-group formula of ISO 32000 on additive values, from its
// weighted sum on: C_i = ((1 - f) a_(i-1) C_(i-1) + (f - a_k) a_0 C_0
// + a_k ((1 - a_0) C_k + a_0 B(C_0, C_k))) / a_i, with b = C_(i-1),
// c = C_0, x = X(s, c). A result alpha of 0 under a positive sum (which
// consistent alphas never give) is taken as no ink instead of a division by
// zero.
template <int32_t U>
constexpr BlendInt<U> KnockoutMix(BlendInt<U> s, BlendInt<U> b, BlendInt<U> c,
                                  BlendInt<U> sourceAlpha, BlendInt<U> backdropAlpha,
                                  BlendInt<U> resultAlpha, BlendInt<U> groupBackdropAlpha,
                                  BlendInt<U> shape, BlendInt<U> x) {
  using V = BlendInt<U>;
  const V m = U - DivideByFull<U>(x * groupBackdropAlpha) - s;
  const V p = DivideByFull<U>(m * sourceAlpha);
  V sum = 0;
  if (sourceAlpha == shape) {
    sum = p + DivideByFull<U>(backdropAlpha * DivideByFull<U>((U - b) * (U - sourceAlpha)));
  } else {
    sum = p +
          DivideByFull<U>(DivideByFull<U>((shape - sourceAlpha) * groupBackdropAlpha) * (U - c)) +
          DivideByFull<U>(DivideByFull<U>((U - shape) * backdropAlpha) * (U - b));
  }
  if (sum > 0) {
    if (resultAlpha == 0) return 0;
    sum = sum * U / resultAlpha;
  }
  return U - sum;
}

// The knockout-group formula of a separable mode: s over the immediate
// backdrop b inside a knockout group whose initial backdrop is c.
template <class Calculator>
constexpr BlendInt<Calculator::kFull> CompositeKnockout(
    BlendInt<Calculator::kFull> s, BlendInt<Calculator::kFull> b, BlendInt<Calculator::kFull> c,
    BlendInt<Calculator::kFull> sourceAlpha, BlendInt<Calculator::kFull> backdropAlpha,
    BlendInt<Calculator::kFull> resultAlpha, BlendInt<Calculator::kFull> groupBackdropAlpha,
    BlendInt<Calculator::kFull> shape) {
  constexpr int32_t U = Calculator::kFull;
  if constexpr (requires { Calculator::kIgnoresSource; }) s = 0;
  if (sourceAlpha == U && groupBackdropAlpha == U && shape == U) {
    return Calculator::Calculate(s, c);
  }
  BlendInt<U> x = 0;
  if constexpr (requires { Calculator::KnockoutDifference(s, c); }) {
    x = Calculator::KnockoutDifference(s, c);
  } else {
    x = Calculator::Difference(s, c);
  }
  return KnockoutMix<U>(s, b, c, sourceAlpha, backdropAlpha, resultAlpha, groupBackdropAlpha, shape,
                        x);
}

// The knockout-group formula of a non-separable mode, the blended value of
// the separation known.
template <int32_t U>
constexpr BlendInt<U> CompositeKnockoutBlended(BlendInt<U> s, BlendInt<U> b, BlendInt<U> blended,
                                               BlendInt<U> c, BlendInt<U> sourceAlpha,
                                               BlendInt<U> backdropAlpha, BlendInt<U> resultAlpha,
                                               BlendInt<U> groupBackdropAlpha, BlendInt<U> shape) {
  if (sourceAlpha == U && groupBackdropAlpha == U && shape == U) return blended;
  return KnockoutMix<U>(s, b, c, sourceAlpha, backdropAlpha, resultAlpha, groupBackdropAlpha, shape,
                        blended - s);
}

// The alpha (or shape) of a source and a backdrop together.
template <int32_t U>
constexpr BlendInt<U> AlphaUnion(BlendInt<U> a, BlendInt<U> b) {
  return a + b - DivideByFull<U>(a * b);
}

// Frees a group result s from the group's backdrop b (ISO 32000:
// C = C_n + (C_n - C_0)(a_0 / a_g - a_0)), clamped to 0..U. The product is
// taken in 64 bits: a group alpha of 1 % over an opaque backdrop takes it
// past 32 bits. Without group alpha there is nothing to remove and the
// result is the source.
template <int32_t U>
constexpr int64_t RemoveBackdrop(int64_t s, int64_t b, int64_t groupAlpha, int64_t backdropAlpha) {
  if (groupAlpha == 0) return s;
  const int64_t r = s + ((backdropAlpha * U) / groupAlpha - backdropAlpha) * (s - b) / U;
  return std::clamp<int64_t>(r, 0, U);
}

// ---- Non-separable modes ----
//
// Colours are additive red, green, blue: R = U - C, G = U - M, B = U - Y.

template <int32_t U>
struct Rgb {
  BlendInt<U> r = 0, g = 0, b = 0;
  constexpr bool operator==(const Rgb&) const = default;
};

template <int32_t U>
constexpr BlendInt<U> Lum(const Rgb<U>& c) {
  return (30 * c.r) / 100 + (59 * c.g) / 100 + (11 * c.b) / 100;
}

template <int32_t U>
constexpr BlendInt<U> Sat(const Rgb<U>& c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// Pulls components below 0 or above U toward the luminosity. A colour whose
// divisor would be 0 or less (a grey far out of range, which the modes never
// produce) is clamped to 0..U instead.
template <int32_t U>
constexpr Rgb<U> ClipColor(Rgb<U> c) {
  using V = BlendInt<U>;
  const V l = (59 * c.g) / 100 + (11 * c.b) / 100 + (3 * c.r) / 10;
  const V n = std::min({c.r, c.g, c.b});
  const V x = std::max({c.r, c.g, c.b});
  const auto clampAll = [](Rgb<U> k) {
    return Rgb<U>{std::clamp<V>(k.r, 0, U), std::clamp<V>(k.g, 0, U), std::clamp<V>(k.b, 0, U)};
  };
  if (n < 0) {
    const V divisor = l - n;
    if (divisor <= 0) return clampAll(c);
    c = {l + (l * (c.r - l)) / divisor, l + (l * (c.g - l)) / divisor,
         l + (l * (c.b - l)) / divisor};
  }
  if (x > U) {
    const V divisor = x - l;
    if (divisor <= 0) return clampAll(c);
    c = {l + ((c.r - l) * (U - l)) / divisor, l + ((c.g - l) * (U - l)) / divisor,
         l + ((c.b - l) * (U - l)) / divisor};
  }
  return c;
}

template <int32_t U>
constexpr Rgb<U> SetLum(Rgb<U> c, BlendInt<U> l) {
  const BlendInt<U> d = l - Lum<U>(c);
  return ClipColor<U>({c.r + d, c.g + d, c.b + d});
}

template <int32_t U>
constexpr Rgb<U> SetSat(Rgb<U> c, BlendInt<U> t) {
  using V = BlendInt<U>;
  V* components[3] = {&c.r, &c.g, &c.b};
  // Largest first; equal components may come in either order.
  if (*components[0] < *components[1]) std::swap(components[0], components[1]);
  if (*components[1] < *components[2]) std::swap(components[1], components[2]);
  if (*components[0] < *components[1]) std::swap(components[0], components[1]);
  V& largest = *components[0];
  V& middle = *components[1];
  V& smallest = *components[2];
  if (largest > smallest) {
    middle = ((middle - smallest) * t) / (largest - smallest);
    largest = t;
  } else {
    middle = 0;
    largest = 0;
  }
  smallest = 0;
  return c;
}

template <int32_t U, class T>
constexpr Rgb<U> RgbOfCmyk(const T* cmyk) {
  return {U - BlendInt<U>{cmyk[0]}, U - BlendInt<U>{cmyk[1]}, U - BlendInt<U>{cmyk[2]}};
}

template <int32_t U, class T>
constexpr void StoreCmy(const Rgb<U>& c, T* cmyk) {
  cmyk[0] = static_cast<T>(U - c.r);
  cmyk[1] = static_cast<T>(U - c.g);
  cmyk[2] = static_cast<T>(U - c.b);
}

// The colour calculators: BlendColors(source, backdrop, result) on CMYK
// colours of four values. Black is the backdrop's, but the source's for
// Luminosity.
template <class T, int32_t U>
struct HueCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T* backdrop, T* result) {
    const Rgb<U> k = RgbOfCmyk<U>(backdrop);
    StoreCmy<U>(SetLum<U>(SetSat<U>(RgbOfCmyk<U>(source), Sat<U>(k)), Lum<U>(k)), result);
    result[3] = backdrop[3];
  }
};

template <class T, int32_t U>
struct SaturationCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T* backdrop, T* result) {
    const Rgb<U> k = RgbOfCmyk<U>(backdrop);
    StoreCmy<U>(SetLum<U>(SetSat<U>(k, Sat<U>(RgbOfCmyk<U>(source))), Lum<U>(k)), result);
    result[3] = backdrop[3];
  }
};

template <class T, int32_t U>
struct ColorCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T* backdrop, T* result) {
    StoreCmy<U>(SetLum<U>(RgbOfCmyk<U>(source), Lum<U>(RgbOfCmyk<U>(backdrop))), result);
    result[3] = backdrop[3];
  }
};

template <class T, int32_t U>
struct LuminosityCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T* backdrop, T* result) {
    StoreCmy<U>(SetLum<U>(RgbOfCmyk<U>(backdrop), Lum<U>(RgbOfCmyk<U>(source))), result);
    result[3] = source[3];
  }
};

// The ink luminosity of a source colour, with one division.
template <int32_t U, class T>
constexpr BlendInt<U> InkLuminosity(const T* source) {
  return (30 * BlendInt<U>{source[0]} + 59 * BlendInt<U>{source[1]} + 11 * BlendInt<U>{source[2]}) /
         100;
}

// The soft-mask value of a colour: its additive luminosity, 0 when the black
// alone leaves less than the luminosity. Only the first value is written.
template <class T, int32_t U>
struct SoftMaskCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T*, T* result) {
    const BlendInt<U> l = InkLuminosity<U>(source);
    const BlendInt<U> black = source[3];
    result[0] = static_cast<T>(U - black < l ? 0 : U - l - black);
  }
};

template <class T, int32_t U>
struct SoftMaskInverseCalculator : CalculatorBase<T, U> {
  static constexpr void BlendColors(const T* source, const T*, T* result) {
    const BlendInt<U> l = InkLuminosity<U>(source);
    const BlendInt<U> black = source[3];
    result[0] = static_cast<T>(U - black < l ? U : l + black);
  }
};

// ---- Hue, saturation and brightness ----

// A CMYK colour as additive RGB: R = U - min(U, C + K), likewise G and B.
template <int32_t U, class T>
constexpr Rgb<U> RgbOfCmykWithBlack(const T* cmyk) {
  using V = BlendInt<U>;
  const V black = cmyk[3];
  return {U - std::min<V>(U, cmyk[0] + black), U - std::min<V>(U, cmyk[1] + black),
          U - std::min<V>(U, cmyk[2] + black)};
}

// Hue (U is a full turn), saturation ((largest - smallest) * U / largest)
// and brightness (the largest component) of an additive colour; false for an
// achromatic colour, whose hue and saturation are 0.
template <int32_t U, class T>
constexpr bool HsbOfRgb(const Rgb<U>& c, T* hsb) {
  using V = BlendInt<U>;
  const V largest = std::max({c.r, c.g, c.b});
  const V smallest = std::min({c.r, c.g, c.b});
  hsb[2] = static_cast<T>(largest);
  if (largest == 0 || largest == smallest) {
    hsb[0] = 0;
    hsb[1] = 0;
    return false;
  }
  const V delta = largest - smallest;
  // Sixths of a turn: red at 0, green at 2, blue at 4.
  V sixths = 0;
  if (largest == c.r) {
    sixths = c.g - c.b;
    if (sixths < 0) sixths += 6 * delta;
  } else if (largest == c.g) {
    sixths = 2 * delta + c.b - c.r;
  } else {
    sixths = 4 * delta + c.r - c.g;
  }
  hsb[0] = static_cast<T>(int64_t{sixths} * U / (6 * int64_t{delta}));
  hsb[1] = static_cast<T>(int64_t{delta} * U / largest);
  return true;
}

// The additive colour of a hue, saturation, brightness triple (six sectors).
template <int32_t U, class T>
constexpr Rgb<U> RgbOfHsb(const T* hsb) {
  using V = BlendInt<U>;
  const int64_t hue = std::clamp<int64_t>(hsb[0], 0, U);
  const int64_t saturation = std::clamp<int64_t>(hsb[1], 0, U);
  const int64_t brightness = std::clamp<int64_t>(hsb[2], 0, U);
  const int64_t turn = hue * 6;
  const int64_t sector = (turn / U) % 6;
  const int64_t f = turn - (turn / U) * U;
  const auto p = static_cast<V>(brightness * (U - saturation) / U);
  const auto q = static_cast<V>(brightness * (U - saturation * f / U) / U);
  const auto t = static_cast<V>(brightness * (U - saturation * (U - f) / U) / U);
  const auto v = static_cast<V>(brightness);
  switch (sector) {
    case 0:
      return {v, t, p};
    case 1:
      return {q, v, p};
    case 2:
      return {p, v, t};
    case 3:
      return {p, q, v};
    case 4:
      return {t, p, v};
    default:
      return {v, p, q};
  }
}

// Both CMYK colours as additive RGB and as hue, saturation and brightness.
// Bit 0 of the answer is set when the source is achromatic, bit 1 when the
// backdrop is.
template <int32_t U, class T>
constexpr int ClassifyHSB(const T* source, const T* backdrop, T* sourceHsb, T* backdropHsb,
                          T* sourceRgb, T* backdropRgb) {
  const Rgb<U> s = RgbOfCmykWithBlack<U>(source);
  const Rgb<U> k = RgbOfCmykWithBlack<U>(backdrop);
  sourceRgb[0] = static_cast<T>(s.r);
  sourceRgb[1] = static_cast<T>(s.g);
  sourceRgb[2] = static_cast<T>(s.b);
  backdropRgb[0] = static_cast<T>(k.r);
  backdropRgb[1] = static_cast<T>(k.g);
  backdropRgb[2] = static_cast<T>(k.b);
  int mask = 0;
  if (!HsbOfRgb<U>(s, sourceHsb)) mask |= 1;
  if (!HsbOfRgb<U>(k, backdropHsb)) mask |= 2;
  return mask;
}

// A hue, saturation, brightness triple as a CMYK colour with full black
// generation, shifted to the luminosity of a reference additive colour.
template <int32_t U, class T>
constexpr void ComposeFromHSB(const T* hsb, const T* referenceRgb, T* result) {
  using V = BlendInt<U>;
  const Rgb<U> reference{V{referenceRgb[0]}, V{referenceRgb[1]}, V{referenceRgb[2]}};
  const Rgb<U> c = RgbOfHsb<U>(hsb);
  const V d = Lum<U>(reference) - Lum<U>(c);
  const V r = std::clamp<V>(c.r + d, 0, U);
  const V g = std::clamp<V>(c.g + d, 0, U);
  const V b = std::clamp<V>(c.b + d, 0, U);
  const V black = std::min({U - r, U - g, U - b});
  result[0] = static_cast<T>(std::clamp<V>(U - r - black, 0, U));
  result[1] = static_cast<T>(std::clamp<V>(U - g - black, 0, U));
  result[2] = static_cast<T>(std::clamp<V>(U - b - black, 0, U));
  result[3] = static_cast<T>(black);
}

}  // namespace QorBlender
