// The 48 span loops of the compositing engine (16 blend modes x opaque,
// transparent and knockout) against the blend formulas written out plainly
// here, on seeded random spans: each loop of the Release build must give the
// formulas' bytes for every channel, alpha and shape.
#include "kernel/render/engine_p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Named: the unity batches of the test executable share one translation unit.
namespace engine_blend_property {
namespace {

using SC::Engine;

constexpr int kChannels = 6;  // cyan, magenta, yellow, black, two spots
constexpr int kProcess = 4;
constexpr int kWidth = 8;

// ---- The formulas, plainly -----------------------------------------------------------
// Ink bytes (0 no ink, 255 full ink); C++ integer division truncates toward
// zero as the formulas require.

int Mul(int a, int b) { return (a * b + 127) / 255; }
// Coverage of two overlapping layers, a + b - ab, with the product rounded by Mul. 0 leaves the
// other operand as it is and 255 gives 255. Two layers of 128 give 256 - 64 = 192.
int Union(int a, int b) { return a + b - Mul(a, b); }

// The soft-light table: the integer nearest to 65536 * sqrt(j / 255), at most 65535.
int SoftLightRoot(int j) {
  // For j = 255 the rounded value would be 65536, so the cap brings it to 65535, the divisor used
  // in SoftLightH.
  const long v = std::lround(65536.0 * std::sqrt(j / 255.0));
  return static_cast<int>(std::min(v, 65535L));
}

// h(s, c): soft light's additive result.
int SoftLightH(int s, int c) {
  const int bb = 255 - c;
  // At the switch point s = 127 the backdrop comes through unchanged: c = 128 gives ((128 - 127 +
  // 255) * 127) / 255 = 127, which is 255 - 128.
  if (s >= 127) return ((c - (2 * s * c) / 255 + 255) * bb) / 255;
  int d = 0;
  // Lighter backdrops use the square root, darker ones a cubic. The two meet closely at the
  // switch: with s = 0, c = 191 gives 127 by the root and c = 192 gives 126 by the cubic.
  if (c <= 191) {
    d = (SoftLightRoot(255 - (255 * c) / 255) * (255 - 2 * s)) / 65535;
  } else {
    // The cubic ((16x - 12)x + 4)x scaled to bytes, with 3060 = 12 * 255 and 1020 = 4 * 255. Each
    // step is truncated by itself, so merging the divisions would change bytes.
    const int q1 = ((16 * bb - 3060) * bb) / 255;
    const int q2 = ((q1 + 1020) * bb) / 255;
    d = (q2 * (255 - 2 * s)) / 255;
  }
  return (2 * s * bb) / 255 + d;
}

// B(s, b) of the separable modes 1..11.
int Blend(int mode, int s, int b) {
  // The operands are ink, so the formulas are mirrored against those for light: mode 1 multiplies
  // the complements and darkens, and the maximum in mode 8 darkens too.
  switch (mode) {
    case 1:
      return 255 - ((255 - s) * (255 - b)) / 255;
    case 2:
      return (s * b) / 255;
    case 3:
      // Mode 5 below is the same formula with the switch on s. The upper branch adds a negative
      // quotient that truncates toward zero: s = 200, b = 150 gives 255 - 45 = 210.
      return b > 127 ? 255 + (2 * (s - 255) * (255 - b)) / 255 : (2 * s * b) / 255;
    case 4:
      return 255 - SoftLightH(s, b);
    case 5:
      return s > 127 ? 255 + (2 * (s - 255) * (255 - b)) / 255 : (2 * s * b) / 255;
    case 6:
      // With s = 0 the condition can't hold, as 255 - b is at least 0, so the division has a
      // nonzero divisor.
      if (255 - b < s) return 255 - ((255 - b) * 255) / s;
      return b == 255 ? 255 : 0;
    case 7:
      // The condition implies that 255 - s is above 0. For s = 255 control falls to the next line,
      // which gives 255 for any ink in the backdrop and 0 for none.
      if (b < 255 - s) return (b * 255) / (255 - s);
      return b > 0 ? 255 : 0;
    case 8:
      return std::max(s, b);
    case 9:
      return std::min(s, b);
    case 10:
      return 255 - std::abs(s - b);
    case 11:
      return 255 - s - b + (2 * s * b) / 255;
    default:
      return s;
  }
}

// X(s, c) of the separable modes, in the compositing formula or the knockout one.
int Difference(int mode, int s, int c, bool knockout) {
  // X stands for B(s, c) - s, but in an integer form of its own, so it can differ from that by a
  // level. Mode 1 with s = 100, c = 3 gives X = 1, while Blend gives 102, a difference of 2. Don't
  // replace one by the other.
  switch (mode) {
    case 1:
      return ((255 - s) * c) / 255;
    case 2:
      return (s * (c - 255)) / 255;
    case 3:
      return c > 127 ? ((255 - s) * (2 * c - 255)) / 255 : (s * (2 * c - 255)) / 255;
    case 4:
      return 255 - s - SoftLightH(s, c);
    case 5:
      if (s <= 127) return (s * (2 * c - 255)) / 255;
      // The two forms are equal on paper but truncate differently. For s = 175, c = 92 the
      // knockout form gives -22 and the compositing form -80 + 57 = -23.
      return knockout ? ((255 - s) * (2 * c - 255)) / 255 : (s - 255) + (2 * c * (255 - s)) / 255;
    case 6: {
      int g = 0;
      if (s > 0) {
        // g is the blended colour as light, 255 - B, capped at 255. The case s = 0 is split off
        // because s is the divisor.
        g = std::min(255, ((255 - c) * 255) / s);
      } else {
        g = c == 255 ? 0 : 255;
      }
      return 255 - s - g;
    }
    case 7: {
      int k = 0;
      // Split off because 255 - s would be a zero divisor. Only a backdrop without ink then gives
      // 255, which matches Blend returning 0.
      if (s == 255) {
        k = c == 0 ? 255 : 0;
      } else {
        const int e = (c * 255) / (255 - s);
        k = e < 255 ? 255 - e : 0;
      }
      return (255 - s) - k;
    }
    case 8:
      return std::max(s, c) - s;
    case 9:
      return std::min(s, c) - s;
    case 10:
      return 255 - std::abs(s - c) - s;
    case 11:
      return (2 * s * (c - 255)) / 255 - c + 255;
    default:
      return 0;
  }
}

// The compositing formula with weight w and backdrop alpha ab.
int Composite(int mode, int s, int b, int w, int ab) {
  // Full weight on a full backdrop takes B directly and not through X, which can be a level away.
  if (w == 255 && ab == 255) return Blend(mode, s, b);
  // The backdrop wins the comparison here, so the source counts only where the backdrop has no
  // coverage. For s = 213, b = 79, w = 101, ab = 106 in mode 9: (149 * 101) / 255 = 59, (134 * 59)
  // / 255 = 31, and the result is 110.
  if ((mode == 8 && s < b) || (mode == 9 && s > b)) {
    return b + ((s - b) * (((255 - ab) * w) / 255)) / 255;
  }
  if (mode == 8 || mode == 9) return b + (w * (s - b)) / 255;
  return b + (w * ((ab * Difference(mode, s, b, false)) / 255 + s - b)) / 255;
}

// The knockout-group formula for a known X and B(s, c).
int Knockout(int s, int b, int c, int as, int ab, int a, int a0, int f, int x, int blended) {
  // With source, shape and initial backdrop all full, the blended value is returned as it is,
  // avoiding the truncations below.
  if (as == 255 && a0 == 255 && f == 255) return blended;
  // m is the blended source as light, and p is m weighted by the source alpha. For s = 175, x =
  // -22, a0 = 21, as = 151: m = 255 + 1 - 175 = 81 and p = 47.
  const int m = 255 - (x * a0) / 255 - s;
  const int p = (m * as) / 255;
  int sum = 0;
  // With alpha equal to shape the initial backdrop has no share and its term drops out. The
  // remaining product is also nested in another order, so it can truncate differently from the
  // general branch.
  if (as == f) {
    sum = p + (ab * (((255 - b) * (255 - as)) / 255)) / 255;
  } else {
    // Three shares of light: the source by as, the initial backdrop c by f - as, and the earlier
    // result b by 255 - f.
    sum = p + ((((f - as) * a0) / 255) * (255 - c)) / 255 +
          ((((255 - f) * ab) / 255) * (255 - b)) / 255;
  }
  // Divides the weighted sum by the new total alpha to get a plain colour again. A sum of 52 with
  // a = 160 gives 82, so 173 of ink. A zero sum skips the division and gives full ink.
  if (sum > 0) {
    if (a == 0) return 0;
    sum = (sum * 255) / a;
  }
  return 255 - sum;
}

// ---- Non-separable colours (additive R, G, B = 255 - C, M, Y) ----

using Rgb = std::array<int, 3>;

// Each term is truncated separately, so white gives 76 + 150 + 28 = 254 and not 255.
int Lum(const Rgb& c) { return (30 * c[0]) / 100 + (59 * c[1]) / 100 + (11 * c[2]) / 100; }
int Sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
Rgb ClipColor(Rgb c) {
  const int l = (59 * c[1]) / 100 + (11 * c[2]) / 100 + (3 * c[0]) / 10;
  // n and x are both measured before any scaling, and the second step still uses the old x. {300,
  // 100, 100} has l = 160 and becomes {255, 120, 120}.
  const int n = std::min({c[0], c[1], c[2]});
  const int x = std::max({c[0], c[1], c[2]});
  if (n < 0) {
    for (int& v : c) v = l + (l * (v - l)) / (l - n);
  }
  if (x > 255) {
    for (int& v : c) v = l + ((v - l) * (255 - l)) / (x - l);
  }
  return c;
}
Rgb SetLum(Rgb c, int l) {
  // Shifting all three components equally can push them out of 0 to 255, which ClipColor then
  // pulls back toward the luminosity.
  const int d = l - Lum(c);
  for (int& v : c) v += d;
  return ClipColor(c);
}
Rgb SetSat(Rgb c, int t) {
  // hi takes the first maximum and lo the last minimum, so they differ even for equal components,
  // and mid is the index left over. {10, 50, 30} with t = 80 becomes {0, 80, 40}.
  int hi = 0;
  int lo = 0;
  for (int i = 1; i < 3; ++i) {
    if (c[static_cast<std::size_t>(i)] > c[static_cast<std::size_t>(hi)]) hi = i;
    if (c[static_cast<std::size_t>(i)] <= c[static_cast<std::size_t>(lo)]) lo = i;
  }
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  // A grey has no spread to scale, and the division below would have a zero divisor.
  if (c[at(hi)] == c[at(lo)]) return {0, 0, 0};
  const int mid = 3 - hi - lo;
  Rgb r{};
  r[at(mid)] = ((c[at(mid)] - c[at(lo)]) * t) / (c[at(hi)] - c[at(lo)]);
  r[at(hi)] = t;
  r[at(lo)] = 0;
  return r;
}

// The blended CMYK colour of source S over backdrop K for modes 12..15.
std::array<int, 4> BlendColours(int mode, const std::array<int, 4>& source,
                                const std::array<int, 4>& backdrop) {
  const Rgb s{255 - source[0], 255 - source[1], 255 - source[2]};
  const Rgb k{255 - backdrop[0], 255 - backdrop[1], 255 - backdrop[2]};
  Rgb r{};
  switch (mode) {
    case 12:
      // Mode 12 takes the hue of the source, 13 its saturation, 14 both of these and 15 its
      // luminosity. The rest comes from the backdrop.
      r = SetLum(SetSat(s, Sat(k)), Lum(k));
      break;
    case 13:
      r = SetLum(SetSat(k, Sat(s)), Lum(k));
      break;
    case 14:
      r = SetLum(s, Lum(k));
      break;
    default:
      r = SetLum(k, Lum(s));
      break;
  }
  // Black takes no part in the colour arithmetic. It is the source's in mode 15 and the backdrop's
  // in the other three.
  return {255 - r[0], 255 - r[1], 255 - r[2], mode == 15 ? source[3] : backdrop[3]};
}

// ---- One line, one span -------------------------------------------------------------

struct Line {
  // C and C0 hold six bytes per pixel, the other three one. C, ag and fg are updated by the
  // compositing, while C0 and a0 are only read.
  std::vector<uint8_t> C, C0, ag, fg, a0;
};

// Covers pixels x0 up to but not including x1. Its vectors begin at x0, unlike those of Line,
// which begin at pixel 0.
struct Span {
  int x0 = 0;
  int x1 = 0;
  std::vector<uint8_t> values, alpha, shape;
};

struct Table {
  std::array<int, kChannels> unpainted{};
  std::array<bool, kChannels> absent{};
};

bool IsProcess(int channel) { return channel < kProcess; }

// The Normal formula of one channel; `sent` when another mode sends it here.
int NormalChannel(int variant, bool sent, int s, int c, int c0, bool unpainted, int ab, int r,
                  int fs, int as, int a, int a0) {
  switch (variant) {
    case 0:
      // An ink that isn't painted keeps the backdrop's value, weighted by the backdrop's alpha.
      return unpainted ? Mul(c, ab) : s;
    case 1: {
      // An unpainted ink that another mode sends here takes the weighted backdrop at once, without
      // the mix by r that plain Normal applies.
      if (unpainted && sent) return Mul(ab, c);
      const int sp = unpainted ? Mul(ab, c) : s;
      return r == 255 ? sp : c + ((sp - c) * r) / 255;
    }
    default:
      if (unpainted) {
        // Inside a full shape the earlier result is knocked out, so an unpainted ink shows the
        // initial backdrop C0. A partial shape mixes the two.
        if (fs == 255) return Mul(c0, ab);
        return ((255 - fs) * c + (fs * c0 * ab) / 255 + 127) / 255;
      }
      // In Normal the blended colour is the source itself, so X is 0 and B is s.
      return Knockout(s, c, c0, as, ab, a, a0, fs, 0, s);
  }
}

// The separable formula of one channel (modes 1..11).
int SeparableChannel(int mode, int variant, int s, int c, int c0, bool unpainted, int ab, int r,
                     int fs, int as, int a, int a0) {
  switch (variant) {
    case 0: {
      // Truncated here, while the other two variants round with Mul: c = 50, ab = 100 gives 19
      // here and 20 there.
      const int sp = unpainted ? (c * ab) / 255 : s;
      return (Blend(mode, sp, c) * ab + (255 - ab) * sp + 127) / 255;
    }
    case 1:
      return Composite(mode, unpainted ? Mul(c, ab) : s, c, r, ab);
    default: {
      // In a knockout group the blend partner is C0, not the result C that earlier elements left
      // behind.
      const int sp = unpainted ? Mul(c0, ab) : s;
      return Knockout(sp, c, c0, as, ab, a, a0, fs, Difference(mode, sp, c0, true),
                      Blend(mode, sp, c0));
    }
  }
}

// Composites the span into the line with the formulas.
void Expected(int mode, int variant, const Table& table, const Span& span, Line& line) {
  for (int x = span.x0; x < span.x1; ++x) {
    // Two indexes run side by side: i into the span's vectors and px into the line's.
    const auto i = static_cast<std::size_t>(x - span.x0);
    const auto px = static_cast<std::size_t>(x);
    const int as = span.alpha[i];
    const int fs = span.shape[i];
    int ab = 0;
    int r = 0;
    int a = 0;
    const int a0 = line.a0[px];
    if (variant == 0 || variant == 1) {
      // Without alpha the colours and ag stay as they are, but the shape still adds to fg.
      if (as == 0) {
        line.fg[px] = static_cast<uint8_t>(Union(line.fg[px], fs));
        continue;
      }
      // The backdrop alpha has to be taken before ag is updated below, as it must not include this
      // source.
      ab = Union(line.ag[px], a0);
      if (variant == 0) {
        line.ag[px] = 255;
        line.fg[px] = 255;
      } else {
        line.ag[px] = static_cast<uint8_t>(Union(line.ag[px], as));
        a = Union(line.ag[px], a0);
        // The source's share of the new total alpha, rounded. a can't be 0 here, because as is
        // above 0. For as = 128 an empty backdrop gives r = 255, and a full one gives 128.
        r = (as * 255 + a / 2) / a;
        line.fg[px] = static_cast<uint8_t>(Union(line.fg[px], fs));
      }
    } else {
      // A pixel with shape but no alpha still goes on, since its shape knocks out what earlier
      // elements painted.
      if (fs == 0 && as == 0) continue;
      ab = Union(a0, line.ag[px]);
      line.fg[px] = static_cast<uint8_t>(Union(line.fg[px], fs));
      // The earlier alpha survives only outside the shape, and the new alpha is added to it. The
      // sum stays within a byte only if alpha is not above shape, which RandomCase ensures.
      line.ag[px] = static_cast<uint8_t>(((255 - fs) * line.ag[px] + 127) / 255 + as);
      a = Union(a0, line.ag[px]);
    }
    uint8_t* C = &line.C[px * kChannels];
    const uint8_t* C0 = &line.C0[px * kChannels];
    const uint8_t* S = &span.values[i * kChannels];
    const auto normal = [&](int ch, bool sent) {
      const auto k = static_cast<std::size_t>(ch);
      return NormalChannel(variant, sent, S[k], C[k], C0[k], table.unpainted[k] != 0, ab, r, fs, as,
                           a, a0);
    };
    std::array<int, kChannels> out{};
    if (mode >= 12 && mode <= 15) {
      std::array<int, 4> source{};
      std::array<int, 4> backdrop{};
      for (int ch = 0; ch < kProcess; ++ch) {
        const auto k = static_cast<std::size_t>(ch);
        backdrop[k] = variant == 2 ? C0[k] : C[k];
        if (table.unpainted[k] == 0) {
          source[k] = S[k];
        } else {
          // An unpainted ink takes part with its weighted backdrop. line.ag has already been
          // updated at this point, so in the opaque variant it is 255 and C comes through whole.
          source[k] = variant == 2 ? Mul(a0, C0[k]) : Mul(line.ag[px], C[k]);
        }
      }
      const std::array<int, 4> blended = BlendColours(mode, source, backdrop);
      for (int ch = 0; ch < kProcess; ++ch) {
        const auto k = static_cast<std::size_t>(ch);
        const int b = blended[k];
        const int s = source[k];
        const int c = C[k];
        if (variant == 0) {
          out[k] = ab == 255 ? b : s + (ab * (b - s)) / 255;
        } else if (variant == 1) {
          out[k] = ab == 255 && r == 255 ? b : c + (((ab * (b - s)) / 255 + s - c) * r) / 255;
        } else {
          // Here X is exactly b - s, as the non-separable modes have no separate integer form for
          // it.
          out[k] = Knockout(s, c, C0[k], as, ab, a, a0, fs, b - s, b);
        }
      }
      for (int ch = kProcess; ch < kChannels; ++ch) {
        // Spots have no place in the RGB arithmetic, so they go through Normal, marked as sent
        // from another mode.
        out[static_cast<std::size_t>(ch)] = normal(ch, true);
      }
    } else {
      for (int ch = 0; ch < kChannels; ++ch) {
        const auto k = static_cast<std::size_t>(ch);
        // Modes 10 and 11 blend only process channels that are present. Spots and absent process
        // channels take Normal instead.
        const bool toNormal = mode <= 0 || mode > 15 ||
                              ((mode == 10 || mode == 11) && (!IsProcess(ch) || table.absent[k]));
        if (toNormal) {
          out[k] = normal(ch, mode == 10 || mode == 11);
        } else {
          out[k] = SeparableChannel(mode, variant, S[k], C[k], C0[k], table.unpainted[k] != 0, ab,
                                    r, fs, as, a, a0);
        }
      }
    }
    // Stored only after all six values are computed from the unchanged C.
    for (int ch = 0; ch < kChannels; ++ch) {
      C[ch] = static_cast<uint8_t>(out[static_cast<std::size_t>(ch)]);
    }
  }
}

// Runs the engine's loop of the mode and variant over the span.
void Actual(int mode, int variant, const Table& table, const Span& span, Line& line) {
  // Builds the engine's channel list for the same table, process channels first. The context below
  // marks their end and the end of the spots by pointer, so this order matters.
  std::vector<SC::SeparationTable::ColorNode> nodes(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    auto& node = nodes[static_cast<std::size_t>(i)];
    node.index = i;
    node.process = IsProcess(i) ? i : -1;
    node.separation = i;
    node.absent = table.absent[static_cast<std::size_t>(i)];
  }
  const SC::KernelContext context{
      nodes.data(),           nodes.data() + kProcess, nodes.data() + kChannels,
      table.unpainted.data(), line.ag.data(),          line.a0.data()};
  // The span pointers start at x0 and the line pointers at pixel 0, the same layout that Expected
  // uses.
  Engine::SelectLoop(mode, variant)(
      context, span.x0, span.x1, false, {span.values.data(), span.alpha.data(), span.shape.data()},
      {line.C.data(), line.C0.data(), line.ag.data(), line.fg.data(), line.a0.data(), kChannels});
}

// Prints every input of a case, so a failure can be replayed by hand. The bytes are cast to int
// because streams would print them as characters.
std::string Describe(const Table& table, const Span& span, const Line& line) {
  std::ostringstream out;
  const auto bytes = [&out](const char* name, const auto& v) {
    out << name << " {";
    for (const auto b : v) out << ' ' << static_cast<int>(b);
    out << " } ";
  };
  out << "span " << span.x0 << ".." << span.x1 << ' ';
  bytes("values", span.values);
  bytes("alpha", span.alpha);
  bytes("shape", span.shape);
  bytes("C", line.C);
  bytes("C0", line.C0);
  bytes("ag", line.ag);
  bytes("fg", line.fg);
  bytes("a0", line.a0);
  bytes("unpainted", table.unpainted);
  bytes("absent", table.absent);
  return out.str();
}

// A byte that is often one of the edges and switch points of the formulas.
uint8_t RandomByte(std::mt19937& random) {
  // 127 and 128 straddle the halfway switches, 191 and 192 the one in soft light, and the outer
  // values reach the shortcuts for 0 and 255.
  static constexpr std::array<uint8_t, 8> kEdges = {0, 1, 127, 128, 191, 192, 254, 255};
  if (random() % 4 == 0) return kEdges[random() % kEdges.size()];
  return static_cast<uint8_t>(random() % 256);
}

struct Case {
  Table table;
  Span span;
  Line line;
};

Case RandomCase(std::mt19937& random) {
  Case c;
  for (int ch = 0; ch < kChannels; ++ch) {
    c.table.unpainted[static_cast<std::size_t>(ch)] = random() % 5 == 0 ? 1 : 0;
    // Only process channels can be absent. For spots the condition stops early and draws no random
    // number.
    c.table.absent[static_cast<std::size_t>(ch)] = IsProcess(ch) && random() % 6 == 0;
  }
  c.span.x0 = static_cast<int>(random() % kWidth);
  // Adds 1 to 8 - x0 pixels, so the span has at least one pixel and ends within the line. x0 = 7
  // always gives x1 = 8.
  c.span.x1 =
      c.span.x0 + 1 + static_cast<int>(random() % static_cast<unsigned>(kWidth - c.span.x0));
  const auto pixels = static_cast<std::size_t>(c.span.x1 - c.span.x0);
  for (std::size_t i = 0; i < pixels * kChannels; ++i) c.span.values.push_back(RandomByte(random));
  for (std::size_t i = 0; i < pixels; ++i) {
    // The getters never give more alpha than shape.
    const uint8_t shape = RandomByte(random);
    // Alpha is set equal to shape in a third of the draws, because Knockout has a branch of its
    // own for that. Otherwise it is drawn from 0 to shape.
    const uint8_t alpha = random() % 3 == 0 ? shape : static_cast<uint8_t>(random() % (shape + 1));
    c.span.shape.push_back(shape);
    c.span.alpha.push_back(alpha);
  }
  for (int i = 0; i < kWidth * kChannels; ++i) {
    c.line.C.push_back(RandomByte(random));
    c.line.C0.push_back(RandomByte(random));
  }
  for (int i = 0; i < kWidth; ++i) {
    c.line.ag.push_back(RandomByte(random));
    c.line.fg.push_back(RandomByte(random));
    c.line.a0.push_back(RandomByte(random));
  }
  return c;
}

class EngineBlendPropertyTest : public ::testing::TestWithParam<int> {};

TEST_P(EngineBlendPropertyTest, EveryLoopGivesTheFormulasBytes) {
  const int mode = GetParam();
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    // A fixed seed for each mode and variant, so that a reported case number leads to the same
    // data in every run. Mode 5, variant 2 uses 5063.
    std::mt19937 random(static_cast<unsigned>(1000 * mode + variant + 61));
    int mismatches = 0;
    for (int n = 0; n < 1000; ++n) {
      const Case c = RandomCase(random);
      Line expected = c.line;
      Line actual = c.line;
      Expected(mode, variant, c.table, c.span, expected);
      Actual(mode, variant, c.table, c.span, actual);
      // Whole lines are compared, so writing outside the span also counts as a mismatch. C0 and a0
      // are checked against the input, as the loop may only read them.
      const bool same = expected.C == actual.C && expected.ag == actual.ag &&
                        expected.fg == actual.fg && expected.C0 == c.line.C0 &&
                        actual.C0 == c.line.C0 && actual.a0 == c.line.a0;
      // Every mismatch is counted, but only the first three are printed in full.
      if (!same && ++mismatches <= 3) {
        ADD_FAILURE() << "case " << n << ": " << Describe(c.table, c.span, c.line);
      }
    }
    EXPECT_EQ(mismatches, 0) << "of 1000 cases";
  }
}

// Two pixels the optimised build once got wrong, with the formulas' bytes:
// HardLight in a knockout group (160 instead of 173) and Lighten at partial
// opacity (one level low).
TEST(EngineBlendPropertyTest, TwoPixelsOnceComputedWrong) {
  struct Row {
    int mode, variant, s, c, c0, ag, a0, as, fs, expected;
  };
  const Row rows[] = {
      {5, 2, 175, 103, 92, 146, 21, 151, 255, 173},
      {9, 1, 213, 79, 61, 45, 74, 54, 99, 110},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    Case c;
    // One pixel with the same value in every channel, and a table with nothing unpainted or
    // absent, so all six channels must give the same byte.
    c.span = {0,
              1,
              std::vector<uint8_t>(kChannels, static_cast<uint8_t>(row.s)),
              {static_cast<uint8_t>(row.as)},
              {static_cast<uint8_t>(row.fs)}};
    c.line.C.assign(kWidth * kChannels, static_cast<uint8_t>(row.c));
    c.line.C0.assign(kWidth * kChannels, static_cast<uint8_t>(row.c0));
    c.line.ag.assign(kWidth, static_cast<uint8_t>(row.ag));
    c.line.fg.assign(kWidth, 0);
    c.line.a0.assign(kWidth, static_cast<uint8_t>(row.a0));
    // Copied before Actual runs, because that call changes c.line in place.
    Line expected = c.line;
    Expected(row.mode, row.variant, c.table, c.span, expected);
    EXPECT_EQ(expected.C[0], row.expected);  // the plain formulas agree with the row
    Actual(row.mode, row.variant, c.table, c.span, c.line);
    for (int ch = 0; ch < kChannels; ++ch)
      EXPECT_EQ(c.line.C[static_cast<std::size_t>(ch)], row.expected) << ch;
  }
}

// The range excludes 16, so modes 0 to 15 run, each with three variants, which makes the 48 loops.
INSTANTIATE_TEST_SUITE_P(AllModes, EngineBlendPropertyTest, ::testing::Range(0, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace engine_blend_property
