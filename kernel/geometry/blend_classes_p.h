// The blend classes of the paint blender on 16-bit ink values: one small
// stateless class per blend function, generated from the calculators of
// blend_formulas_services.h. The services in blend_services_p.h pick one per
// blend-mode code.
#pragma once

#include <kernel/geometry/blend_formulas_services.h>
#include <cstdint>

namespace QorBlender {

// One separation: the compositing and knockout-group formulas of a blend
// function.
template <class T, int32_t U>
class Blend {
 public:
  virtual T Composite(T source, T backdrop, T weight, T backdropAlpha) const = 0;
  virtual T CompositeKnockout(T source, T backdrop, T groupBackdrop, T sourceAlpha, T backdropAlpha,
                              T resultAlpha, T groupBackdropAlpha, T shape) const = 0;
  virtual ~Blend() = default;
};

template <class Calculator, class T, int32_t U>
class BlendGenerator : public Blend<T, U> {
 public:
  T Composite(T source, T backdrop, T weight, T backdropAlpha) const override {
    return static_cast<T>(
        QorBlender::Composite<Calculator>(source, backdrop, weight, backdropAlpha));
  }
  T CompositeKnockout(T source, T backdrop, T groupBackdrop, T sourceAlpha, T backdropAlpha,
                      T resultAlpha, T groupBackdropAlpha, T shape) const override {
    return static_cast<T>(QorBlender::CompositeKnockout<Calculator>(
        source, backdrop, groupBackdrop, sourceAlpha, backdropAlpha, resultAlpha,
        groupBackdropAlpha, shape));
  }
  // The blend function B(source, backdrop).
  virtual T Calculate(T source, T backdrop) const {
    return static_cast<T>(Calculator::Calculate(source, backdrop));
  }
};

using InkValue = unsigned short;
inline constexpr int32_t kInkFull = 25600;

template <template <class, int32_t> class Calculator>
using InkBlend = BlendGenerator<Calculator<InkValue, kInkFull>, InkValue, kInkFull>;

class BlendNormal final : public InkBlend<NormalCalculator> {};
class BlendCompatible final : public InkBlend<CompatibleCalculator> {};
class BlendMultiply final : public InkBlend<MultiplyCalculator> {};
class BlendScreen final : public InkBlend<ScreenCalculator> {};
class BlendOverlay final : public InkBlend<OverlayCalculator> {};
class BlendSoftLight final : public InkBlend<SoftLightCalculator> {};
class BlendHardLight final : public InkBlend<HardLightCalculator> {};
class BlendColorDodge final : public InkBlend<ColorDodgeCalculator> {};
class BlendColorBurn final : public InkBlend<ColorBurnCalculator> {};
class BlendDarken final : public InkBlend<DarkenCalculator> {};
class BlendLighten final : public InkBlend<LightenCalculator> {};
class BlendDifference final : public InkBlend<DifferenceCalculator> {};
class BlendExclusion final : public InkBlend<ExclusionCalculator> {};

// Whole colours: the colour blend of a non-separable mode (or the mask value
// of a soft-mask code), then the per-separation step that composites the
// blended value.
template <class T, int32_t U>
class BlendNonSeparable {
 public:
  // source, backdrop and result are CMYK colours of four values.
  virtual void BlendColors(const T* source, const T* backdrop, T* result) const = 0;
  virtual T Composite(T source, T backdrop, T blended, T weight, T backdropAlpha) const = 0;
  virtual T CompositeKnockout(T source, T backdrop, T blended, T groupBackdrop, T sourceAlpha,
                              T backdropAlpha, T resultAlpha, T groupBackdropAlpha,
                              T shape) const = 0;
  virtual ~BlendNonSeparable() = default;
  // Three-value arrays for the hue, saturation, brightness and RGB forms.
  virtual int ClassifyHSB(const T* source, const T* backdrop, T* sourceHsb, T* backdropHsb,
                          T* sourceRgb, T* backdropRgb) const = 0;
  // result is a CMYK colour of four values.
  virtual void ComposeFromHSB(const T* hsb, const T* referenceRgb, T* result) const = 0;
};

template <class Calculator, class T, int32_t U>
class NonSeparableGenerator : public virtual BlendNonSeparable<T, U> {
 public:
  void BlendColors(const T* source, const T* backdrop, T* result) const override {
    Calculator::BlendColors(source, backdrop, result);
  }
  T Composite(T source, T backdrop, T blended, T weight, T backdropAlpha) const override {
    return static_cast<T>(
        QorBlender::CompositeBlended<U>(source, backdrop, blended, weight, backdropAlpha));
  }
  T CompositeKnockout(T source, T backdrop, T blended, T groupBackdrop, T sourceAlpha,
                      T backdropAlpha, T resultAlpha, T groupBackdropAlpha,
                      T shape) const override {
    return static_cast<T>(QorBlender::CompositeKnockoutBlended<U>(
        source, backdrop, blended, groupBackdrop, sourceAlpha, backdropAlpha, resultAlpha,
        groupBackdropAlpha, shape));
  }
  int ClassifyHSB(const T* source, const T* backdrop, T* sourceHsb, T* backdropHsb, T* sourceRgb,
                  T* backdropRgb) const override {
    return QorBlender::ClassifyHSB<U>(source, backdrop, sourceHsb, backdropHsb, sourceRgb,
                                      backdropRgb);
  }
  void ComposeFromHSB(const T* hsb, const T* referenceRgb, T* result) const override {
    QorBlender::ComposeFromHSB<U>(hsb, referenceRgb, result);
  }
};

template <template <class, int32_t> class Calculator>
using InkNonSeparable = NonSeparableGenerator<Calculator<InkValue, kInkFull>, InkValue, kInkFull>;

class BlendHue final : public InkNonSeparable<HueCalculator> {};
class BlendSaturation final : public InkNonSeparable<SaturationCalculator> {};
class BlendColor final : public InkNonSeparable<ColorCalculator> {};
class BlendLuminosity final : public InkNonSeparable<LuminosityCalculator> {};
class BlendSoftMask final : public InkNonSeparable<SoftMaskCalculator> {};
class BlendSoftMaskInverse final : public InkNonSeparable<SoftMaskInverseCalculator> {};

}  // namespace QorBlender
