// The two services through which the paint blender composites 16-bit ink
// values: BlendSeparation for one separation value, BlendHSL for a whole CMYK
// colour and the per-separation step after it; and the union of two alphas.
#pragma once

#include <cstdint>

namespace QorBlender {

// Blend-mode codes as the paints carry them: 0 Normal, 1-11 the separable
// modes, 12-15 Hue, Saturation, Color, Luminosity; 16-19 are put on the
// paints the blender builds: 16 removes a group's backdrop, 17 and 18 apply a
// soft mask (inverted for 18), 19 composites like 0.
class BlendSeparation {
 public:
  constexpr BlendSeparation() = default;
  virtual ~BlendSeparation() = default;

  // The value of one separation after compositing source over backdrop. The
  // spot flag marks a separation outside the process colour (Difference and
  // Exclusion composite as Normal there); the knockout flag selects the
  // knockout-group formula, the only one that reads the group backdrop, its
  // alpha and the shape. A code without a blend class (12-15, 17, 18, and
  // anything outside 0..19) gives 0.
  unsigned short Blend(int mode, unsigned short source, unsigned short backdrop,
                       unsigned short sourceAlpha, unsigned short backdropAlpha,
                       unsigned short resultAlpha, bool spot, unsigned short groupBackdrop,
                       unsigned short groupBackdropAlpha, unsigned short shape,
                       bool knockout) const;

  // True for the codes that go through BlendHSL: 12-15, 17, 18.
  static bool IsNonSeparable(int mode);

 private:
  // A source of this value leaves the separation unpainted.
  uint32_t mUnpainted = 0xFF00;
};

class BlendHSL {
 public:
  constexpr BlendHSL() = default;
  virtual ~BlendHSL() = default;

  // Codes 12-15: writes the blended CMYK colour of source over backdrop
  // (four values each) and answers false. Codes 17, 18: writes the soft-mask
  // value of the source to result[0] only and answers false. Any other code
  // answers true and writes nothing. The caller replaces unpainted source
  // values by 0.
  bool BlendColors(int mode, const unsigned short* source, const unsigned short* backdrop,
                   unsigned short* result) const;

  // Composites one separation whose value in the colour of BlendColors is
  // `blended` (the caller passes the source value itself outside the process
  // colour). Codes other than 12-15 give 0.
  unsigned short Blend(int mode, unsigned short source, unsigned short backdrop,
                       unsigned short blended, unsigned short sourceAlpha,
                       unsigned short backdropAlpha, unsigned short resultAlpha,
                       unsigned short groupBackdrop, unsigned short groupBackdropAlpha,
                       unsigned short shape, bool knockout) const;
};

// The process-wide service objects, constant-initialised.
extern const BlendSeparation kBlendSeparation;
extern const BlendHSL kBlendHSL;

// a + b - (a * b) / 25600: the alpha (or shape) of a source and a backdrop
// together.
unsigned short Union(unsigned short a, unsigned short b);

}  // namespace QorBlender
