// The blend-mode kernels of the compositing engine: one per blend mode and
// engine variant (opaque, transparent, knockout). A kernel composites the
// source bytes of one pixel into the line's colour bytes; the arithmetic is
// the byte family of the blend formulas.
#pragma once

#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/geometry/blend_formulas_services.h>
#include <kernel/render/separation_table.h>

#include <cstdint>
#include <type_traits>

namespace SC {

struct OpaqueStep {
  uint8_t ab;  // backdrop alpha
};
struct TransparentStep {
  uint8_t ab;
  uint8_t r;  // source weight, 255 * as / a rounded
};
struct KnockoutStep {
  uint8_t fs;  // source shape
  uint8_t a0;  // group backdrop alpha
  uint8_t as;  // source alpha
  uint8_t ab;  // backdrop alpha
  uint8_t a;   // result alpha
};

// What a kernel sees of its span: the channels (the process ones first),
// the paint's unpainted flags and the line's alphas.
struct KernelContext {
  const SeparationTable::ColorNode* first;
  const SeparationTable::ColorNode* processEnd;
  const SeparationTable::ColorNode* end;
  const int* unpainted;
  const uint8_t* ag;
  const uint8_t* a0;
};

// One pixel: C and C0 at the pixel, the source bytes of the pixel.
struct KernelPixel {
  uint8_t* C;
  const uint8_t* C0;
  const uint8_t* source;
  int x;
};

namespace Kernels {

using QorBlender::mul255;
constexpr int32_t Div255(int32_t v) { return QorBlender::DivideByFull<255>(v); }

// Normal on one channel. `Sent`: a channel another mode sends to Normal (an
// unpainted one then takes the backdrop's share whatever the weight).
template <bool Sent>
inline uint8_t Normal(const OpaqueStep& step, int s, int c, int, bool unpainted) {
  return static_cast<uint8_t>(unpainted ? mul255(c, step.ab) : s);
}
template <bool Sent>
inline uint8_t Normal(const TransparentStep& step, int s, int c, int, bool unpainted) {
  if (unpainted) {
    const int t = mul255(step.ab, c);
    if (Sent || step.r == 255) return static_cast<uint8_t>(t);
    return static_cast<uint8_t>(c + Div255((t - c) * step.r));
  }
  if (step.r == 255) return static_cast<uint8_t>(s);
  return static_cast<uint8_t>(c + Div255((s - c) * step.r));
}
template <bool Sent>
inline uint8_t Normal(const KnockoutStep& step, int s, int c, int c0, bool unpainted) {
  if (unpainted) {
    if (step.fs == 255) return static_cast<uint8_t>(mul255(c0, step.ab));
    return static_cast<uint8_t>(Div255((255 - step.fs) * c + Div255(step.fs * c0 * step.ab) + 127));
  }
  return static_cast<uint8_t>(
      QorBlender::CompositeKnockout<QorBlender::NormalCalculator<uint8_t, 255>>(
          s, c, c0, step.as, step.ab, step.a, step.a0, step.fs));
}

// A separable mode on one channel.
template <class Calc>
inline uint8_t Separable(const OpaqueStep& step, int s, int c, int, bool unpainted) {
  if (unpainted) s = Div255(c * step.ab);
  return static_cast<uint8_t>(QorBlender::MixOpaque(Calc::Calculate(s, c), s, step.ab));
}
template <class Calc>
inline uint8_t Separable(const TransparentStep& step, int s, int c, int, bool unpainted) {
  if (unpainted) s = mul255(c, step.ab);
  return static_cast<uint8_t>(QorBlender::Composite<Calc>(s, c, step.r, step.ab));
}
template <class Calc>
inline uint8_t Separable(const KnockoutStep& step, int s, int c, int c0, bool unpainted) {
  if (unpainted) s = mul255(c0, step.ab);
  return static_cast<uint8_t>(
      QorBlender::CompositeKnockout<Calc>(s, c, c0, step.as, step.ab, step.a, step.a0, step.fs));
}

template <class Step>
inline int BackdropOf(const Step&, const KernelPixel& p, int index) {
  if constexpr (std::is_same_v<Step, KnockoutStep>) {
    return p.C0[index];
  } else {
    return 0;
  }
}

// Modes 0 (and every code without a kernel of its own).
struct NormalKernel {
  template <class Step>
  static void Apply(const KernelContext& k, const Step& step, KernelPixel& p) {
    for (const auto* n = k.first; n != k.end; ++n) {
      const int i = n->index;
      p.C[i] =
          Normal<false>(step, p.source[i], p.C[i], BackdropOf(step, p, i), k.unpainted[i] != 0);
    }
  }
};

// Multiply to Lighten on every channel.
template <class Calc>
struct SeparableKernel {
  template <class Step>
  static void Apply(const KernelContext& k, const Step& step, KernelPixel& p) {
    for (const auto* n = k.first; n != k.end; ++n) {
      const int i = n->index;
      p.C[i] =
          Separable<Calc>(step, p.source[i], p.C[i], BackdropOf(step, p, i), k.unpainted[i] != 0);
    }
  }
};

// The channels past the process ones take Normal.
template <class Step>
inline void NormalAfterProcess(const KernelContext& k, const Step& step, KernelPixel& p) {
  for (const auto* n = k.processEnd; n != k.end; ++n) {
    const int i = n->index;
    p.C[i] = Normal<true>(step, p.source[i], p.C[i], BackdropOf(step, p, i), k.unpainted[i] != 0);
  }
}

// Difference and Exclusion: the mode on the present process inks, Normal
// on placeholders and every other channel.
template <class Calc>
struct ProcessSeparableKernel {
  template <class Step>
  static void Apply(const KernelContext& k, const Step& step, KernelPixel& p) {
    for (const auto* n = k.first; n != k.processEnd; ++n) {
      const int i = n->index;
      const bool unpainted = k.unpainted[i] != 0;
      p.C[i] = n->absent
                   ? Normal<true>(step, p.source[i], p.C[i], BackdropOf(step, p, i), unpainted)
                   : Separable<Calc>(step, p.source[i], p.C[i], BackdropOf(step, p, i), unpainted);
    }
    NormalAfterProcess(k, step, p);
  }
};

// Hue, Saturation, Color and Luminosity on the CMYK colour of the process
// channels; the other channels take Normal.
template <class Calc>
struct NonSeparableKernel {
  static int Substitute(const KernelContext& k, const OpaqueStep&, const KernelPixel& p, int i) {
    return mul255(k.ag[p.x], p.C[i]);
  }
  static int Substitute(const KernelContext& k, const TransparentStep&, const KernelPixel& p,
                        int i) {
    return mul255(k.ag[p.x], p.C[i]);
  }
  static int Substitute(const KernelContext& k, const KnockoutStep&, const KernelPixel& p, int i) {
    return mul255(k.a0[p.x], p.C0[i]);
  }
  static uint8_t Mix(const OpaqueStep& step, int blended, int s, int, int) {
    return static_cast<uint8_t>(QorBlender::MixOpaqueBlended(blended, s, step.ab));
  }
  static uint8_t Mix(const TransparentStep& step, int blended, int s, int c, int) {
    return static_cast<uint8_t>(QorBlender::CompositeBlended<255>(s, c, blended, step.r, step.ab));
  }
  static uint8_t Mix(const KnockoutStep& step, int blended, int s, int c, int c0) {
    return static_cast<uint8_t>(QorBlender::CompositeKnockoutBlended<255>(
        s, c, blended, c0, step.as, step.ab, step.a, step.a0, step.fs));
  }

  template <class Step>
  static void Apply(const KernelContext& k, const Step& step, KernelPixel& p) {
    constexpr bool kKnockout = std::is_same_v<Step, KnockoutStep>;
    int32_t source[4] = {0, 0, 0, 0};
    int32_t backdrop[4] = {0, 0, 0, 0};
    int32_t blended[4] = {0, 0, 0, 0};
    for (const auto* n = k.first; n != k.processEnd; ++n) {
      if (n->process < 0 || n->process > 3) continue;
      const int i = n->index;
      backdrop[n->process] = kKnockout ? p.C0[i] : p.C[i];
      source[n->process] = k.unpainted[i] != 0 ? Substitute(k, step, p, i) : p.source[i];
    }
    Calc::BlendColors(source, backdrop, blended);
    for (const auto* n = k.first; n != k.processEnd; ++n) {
      if (n->process < 0 || n->process > 3) continue;
      const int i = n->index;
      p.C[i] = Mix(step, blended[n->process], source[n->process], p.C[i], BackdropOf(step, p, i));
    }
    NormalAfterProcess(k, step, p);
  }
};

}  // namespace Kernels
}  // namespace SC
