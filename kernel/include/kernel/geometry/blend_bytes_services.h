// The blend arithmetic on ink bytes (full value 255) for the render engine's
// blend-mode kernels: the formulas of blend_formulas_services.h instantiated for
// U = 255 (H = 127, Q = 191), the rounding products of the compositing
// engine, and the final mixes of the opaque variant. The byte family keeps
// its own rounding: the opaque variant rounds its final mix to nearest for
// the separable modes and truncates for the non-separable ones; everything
// else truncates toward zero as the wider family does. Channel bytes are ink
// amounts, never premultiplied; alphas, shapes and weights are 0..255.
#pragma once

#include <kernel/geometry/blend_formulas_services.h>
#include <cstdint>

namespace QorBlender {

inline constexpr int32_t kByteFull = 255;

template <template <class, int32_t> class Calculator>
using ByteCalculator = Calculator<uint8_t, kByteFull>;

using ByteRgb = Rgb<kByteFull>;

// (a * b + 127) / 255: the rounding product of two bytes.
constexpr int32_t mul255(int32_t a, int32_t b) { return DivideByFull<kByteFull>(a * b + 127); }

// a + b - mul255(a, b): the union of two coverages.
constexpr int32_t union255(int32_t a, int32_t b) { return a + b - mul255(a, b); }

// The opaque variant's mix of a separable mode's blend result B = B(s, C)
// with the source: (B * ab + (255 - ab) * s + 127) / 255.
constexpr int32_t MixOpaque(int32_t blended, int32_t source, int32_t backdropAlpha) {
  return DivideByFull<kByteFull>(blended * backdropAlpha + (kByteFull - backdropAlpha) * source +
                                 127);
}

// The opaque variant's mix of a non-separable mode's blended value B of a
// channel: B under an opaque backdrop, else s + (ab * (B - s)) / 255,
// truncated.
constexpr int32_t MixOpaqueBlended(int32_t blended, int32_t source, int32_t backdropAlpha) {
  if (backdropAlpha == kByteFull) return blended;
  return source + DivideByFull<kByteFull>(backdropAlpha * (blended - source));
}

}  // namespace QorBlender
