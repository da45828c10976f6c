/*
 * Composites 16-bit ink values by turning a run-time blend-mode code into a compile-time choice of
 * blend class. Both services pack their arguments into one SeparationStep, and a switch hands it
 * to a small template that takes either the knockout or the ordinary formula. Separable modes need
 * one call of BlendSeparation::Blend per separation. For codes 12-15, BlendHSL::BlendColors first
 * blends the whole colour, and BlendHSL::Blend then composites each separation with its value from
 * that result. No call changes any stored state, so calls for different separations do not depend
 * on each other.
 */
#include <kernel/geometry/blend_services_p.h>

#include <kernel/geometry/blend_classes_p.h>

namespace QorBlender {

// The constexpr constructors let constinit hold, so both objects are ready before any dynamic
// initialisation runs. The extern declarations in the included header give them external linkage,
// which a const at namespace scope would otherwise lack.
constinit const BlendSeparation kBlendSeparation;
constinit const BlendHSL kBlendHSL;

namespace {

constexpr int kBackdropRemoval = 16;

// The arguments of one separation's compositing.
struct SeparationStep {
  // Both services fill this struct by position, and eight fields share one type. A changed order
  // here would still compile and silently swap values.
  InkValue source, backdrop, sourceAlpha, backdropAlpha, resultAlpha;
  InkValue groupBackdrop, groupBackdropAlpha, shape;
  bool knockout;
};

// The source weight alpha_s / alpha_r, kept to 16 bits; 0 without result
// alpha, which leaves the backdrop.
InkValue SourceWeight(const SeparationStep& step) {
  if (step.resultAlpha == 0) return 0;
  // The product is formed in 32 bits: 65535 * 25600 still fits. The division truncates: source
  // alpha 12800 and result alpha 19200 give 17066. The weight stays within 25600 as long as the
  // source alpha does not exceed the result alpha.
  return static_cast<InkValue>(uint32_t{step.sourceAlpha} * kInkFull / step.resultAlpha);
}

template <class Klass>
InkValue Run(const SeparationStep& step) {
  const Klass blend;
  const QorBlender::Blend<InkValue, kInkFull>& separation = blend;
  // The knockout formula takes the three alphas as they are; only the ordinary one needs their
  // quotient as a weight.
  if (step.knockout) {
    return separation.CompositeKnockout(step.source, step.backdrop, step.groupBackdrop,
                                        step.sourceAlpha, step.backdropAlpha, step.resultAlpha,
                                        step.groupBackdropAlpha, step.shape);
  }
  return separation.Composite(step.source, step.backdrop, SourceWeight(step), step.backdropAlpha);
}

template <class Klass>
InkValue RunBlended(const SeparationStep& step, InkValue blended) {
  const Klass blend;
  const BlendNonSeparable<InkValue, kInkFull>& colour = blend;
  if (step.knockout) {
    return colour.CompositeKnockout(step.source, step.backdrop, blended, step.groupBackdrop,
                                    step.sourceAlpha, step.backdropAlpha, step.resultAlpha,
                                    step.groupBackdropAlpha, step.shape);
  }
  return colour.Composite(step.source, step.backdrop, blended, SourceWeight(step),
                          step.backdropAlpha);
}

// The false returned here is the service's answer for a handled code, so BlendColors can pass it
// straight on.
template <class Klass>
bool RunColors(const InkValue* source, const InkValue* backdrop, InkValue* result) {
  const Klass blend;
  const BlendNonSeparable<InkValue, kInkFull>& colour = blend;
  colour.BlendColors(source, backdrop, result);
  return false;
}

}  // namespace

unsigned short BlendSeparation::Blend(int mode, unsigned short source, unsigned short backdrop,
                                      unsigned short sourceAlpha, unsigned short backdropAlpha,
                                      unsigned short resultAlpha, bool spot,
                                      unsigned short groupBackdrop,
                                      unsigned short groupBackdropAlpha, unsigned short shape,
                                      bool knockout) const {
  const SeparationStep step{source,      backdrop,      sourceAlpha,        backdropAlpha,
                            resultAlpha, groupBackdrop, groupBackdropAlpha, shape,
                            knockout};
  switch (mode) {
    case 0:
    case 19:
      // The unpainted mark, 65280, lies above the full ink value 25600 and so cannot be mistaken
      // for an amount of ink. Only codes 0 and 19 test for it; the other modes pass the source on
      // unchanged.
      if (source == mUnpainted) return Run<BlendCompatible>(step);
      return Run<BlendNormal>(step);
    case 1:
      return Run<BlendMultiply>(step);
    case 2:
      return Run<BlendScreen>(step);
    case 3:
      return Run<BlendOverlay>(step);
    case 4:
      return Run<BlendSoftLight>(step);
    case 5:
      return Run<BlendHardLight>(step);
    case 6:
      return Run<BlendColorDodge>(step);
    case 7:
      return Run<BlendColorBurn>(step);
    case 8:
      return Run<BlendDarken>(step);
    case 9:
      return Run<BlendLighten>(step);
    case 10:
      return spot ? Run<BlendNormal>(step) : Run<BlendDifference>(step);
    case 11:
      return spot ? Run<BlendNormal>(step) : Run<BlendExclusion>(step);
    // Bypasses Run, so the result alpha, the group values, the shape and the knockout flag have no
    // effect for this code.
    case kBackdropRemoval:
      // The source alpha is the group's alpha, the backdrop alpha that of the
      // group's backdrop.
      return static_cast<InkValue>(
          RemoveBackdrop<kInkFull>(source, backdrop, sourceAlpha, backdropAlpha));
    default:
      return 0;
  }
}

// Callers need this test first, since BlendSeparation::Blend answers 0 for these codes, which
// looks like a valid ink value. Code 16 is left out because Blend handles it itself.
bool BlendSeparation::IsNonSeparable(int mode) {
  return (mode >= 12 && mode <= 15) || mode == 17 || mode == 18;
}

bool BlendHSL::BlendColors(int mode, const unsigned short* source, const unsigned short* backdrop,
                           unsigned short* result) const {
  switch (mode) {
    case 12:
      return RunColors<BlendHue>(source, backdrop, result);
    case 13:
      return RunColors<BlendSaturation>(source, backdrop, result);
    case 14:
      return RunColors<BlendColor>(source, backdrop, result);
    case 15:
      return RunColors<BlendLuminosity>(source, backdrop, result);
    case 17:
      return RunColors<BlendSoftMask>(source, backdrop, result);
    case 18:
      return RunColors<BlendSoftMaskInverse>(source, backdrop, result);
    default:
      return true;
  }
}

unsigned short BlendHSL::Blend(int mode, unsigned short source, unsigned short backdrop,
                               unsigned short blended, unsigned short sourceAlpha,
                               unsigned short backdropAlpha, unsigned short resultAlpha,
                               unsigned short groupBackdrop, unsigned short groupBackdropAlpha,
                               unsigned short shape, bool knockout) const {
  const SeparationStep step{source,      backdrop,      sourceAlpha,        backdropAlpha,
                            resultAlpha, groupBackdrop, groupBackdropAlpha, shape,
                            knockout};
  switch (mode) {
    case 12:
      return RunBlended<BlendHue>(step, blended);
    case 13:
      return RunBlended<BlendSaturation>(step, blended);
    case 14:
      return RunBlended<BlendColor>(step, blended);
    case 15:
      return RunBlended<BlendLuminosity>(step, blended);
    // Codes 17 and 18 also end here: their outcome is the single mask value from BlendColors, with
    // no compositing step per separation.
    default:
      return 0;
  }
}

// Two half alphas of 12800 give 12800 + 12800 - 6400 = 19200. With inputs up to 25600 the union is
// never below either one, which suits it as the result alpha in SourceWeight.
unsigned short Union(unsigned short a, unsigned short b) {
  return static_cast<unsigned short>(AlphaUnion<kInkFull>(a, b));
}

}  // namespace QorBlender
