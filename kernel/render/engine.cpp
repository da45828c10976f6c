/*
 * Composites the spans of one paint onto a scan line. Construction picks a loop by blend mode and
 * variant, so neither is tested again per pixel. Render passes a span to the getter, or to the
 * soft mask if there is one. Compose fetches colour values, alpha and shape into the buffers of
 * the scan data, applies the mask and runs the loop. There the variant's Run updates the line's
 * alpha and shape and fills a step, and the kernel then blends the colours from that step.
 */
#include "kernel/render/engine_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/scan_line.h>
#include <kernel/render/separation_table.h>

#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/soft_mask_p.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace SC {

namespace {

using QorBlender::mul255;
using QorBlender::union255;

// The alpha and shape step of each variant for one pixel x: false when the
// pixel is not composited (only the shape may grow).
struct OpaqueVariant {
  using Step = OpaqueStep;
  // Any source alpha other than zero counts as full coverage here, so the line's alpha and shape
  // both become 255.
  static bool Run(const Engine::SpanTarget& t, int x, uint8_t as, uint8_t fs, Step& step) {
    if (as == 0) {
      t.fg[x] = static_cast<uint8_t>(union255(t.fg[x], fs));
      return false;
    }
    // The backdrop alpha has to be taken before ag is overwritten, as the kernel can no longer
    // derive it afterwards.
    step.ab = static_cast<uint8_t>(union255(t.ag[x], t.a0[x]));
    t.ag[x] = 255;
    t.fg[x] = 255;
    return true;
  }
};

struct TransparentVariant {
  using Step = TransparentStep;
  static bool Run(const Engine::SpanTarget& t, int x, uint8_t as, uint8_t fs, Step& step) {
    if (as == 0) {
      t.fg[x] = static_cast<uint8_t>(union255(t.fg[x], fs));
      return false;
    }
    step.ab = static_cast<uint8_t>(union255(t.ag[x], t.a0[x]));
    t.ag[x] = static_cast<uint8_t>(union255(t.ag[x], as));
    const int a = union255(t.ag[x], t.a0[x]);
    // The source's share of the resulting alpha, rounded to nearest. With as = 128 over an empty
    // backdrop, a is 128 and r is 255, so the source alone sets the colour; over a full backdrop,
    // a is 255 and r is 128. The division is sound because as is not zero here.
    step.r = static_cast<uint8_t>((as * 255 + a / 2) / a);
    t.fg[x] = static_cast<uint8_t>(union255(t.fg[x], fs));
    return true;
  }
};

struct KnockoutVariant {
  using Step = KnockoutStep;
  static bool Run(const Engine::SpanTarget& t, int x, uint8_t as, uint8_t fs, Step& step) {
    // A pixel with shape but no alpha still goes on, since in a knockout its shape removes what
    // earlier elements left there.
    if (fs == 0 && as == 0) return false;
    step.fs = fs;
    step.a0 = t.a0[x];
    step.as = as;
    step.ab = static_cast<uint8_t>(union255(t.a0[x], t.ag[x]));
    t.fg[x] = static_cast<uint8_t>(union255(t.fg[x], fs));
    // Alpha never exceeds shape from the getters; the bound keeps a byte
    // if one ever did.
    t.ag[x] = static_cast<uint8_t>(std::min(255, ((255 - fs) * t.ag[x] + 127) / 255 + as));
    // Taken after ag has changed, whereas step.ab above holds the state before it.
    step.a = static_cast<uint8_t>(union255(t.a0[x], t.ag[x]));
    return true;
  }
};

template <class Kernel, class Variant>
void RunSpan(const KernelContext& kernelContext, int x0, int x1, bool constantSpan,
             const Engine::SpanSource& spanSource, const Engine::SpanTarget& spanTarget) {
  // Local copies: the byte stores of the loop cannot then be taken to change
  // them, and they stay in registers.
  const KernelContext context = kernelContext;
  const Engine::SpanSource source = spanSource;
  const Engine::SpanTarget target = spanTarget;
  const std::ptrdiff_t n = target.channels;
  typename Variant::Step step{};
  KernelPixel pixel{};
  if (!constantSpan) {
    for (int x = x0; x < x1; ++x) {
      // The source arrays start at the span, the target arrays at the line. Source entries are
      // therefore indexed by x - x0 and target entries by x.
      const int i = x - x0;
      if (!Variant::Run(target, x, source.alpha[i], source.shape[i], step)) continue;
      pixel = {target.C + x * n, target.C0 + x * n, source.values + std::ptrdiff_t{i} * n, x};
      Kernel::Apply(context, step, pixel);
    }
    return;
  }
  // In a constant span only the first alpha and shape are read. The colour values are still read
  // per pixel below, so the getter must fill them all.
  const uint8_t alpha = source.alpha[0];
  const uint8_t shape = source.shape[0];
  // Run changes the line, so it is called once, at x0, and its results are copied along the span.
  // This relies on ag, fg and a0 being uniform there, and on the span having at least one pixel.
  if (!Variant::Run(target, x0, alpha, shape, step)) {
    // Only the shape grew, and the line's alphas are uniform over the span.
    for (int x = x0 + 1; x < x1; ++x) target.fg[x] = target.fg[x0];
    return;
  }
  for (int x = x0; x < x1; ++x) {
    target.ag[x] = target.ag[x0];
    target.fg[x] = target.fg[x0];
    pixel = {target.C + x * n, target.C0 + x * n, source.values + std::ptrdiff_t{x - x0} * n, x};
    Kernel::Apply(context, step, pixel);
  }
}

template <template <class, int32_t> class Calc>
using Separable8 = Kernels::SeparableKernel<Calc<uint8_t, 255>>;
template <template <class, int32_t> class Calc>
using Process8 = Kernels::ProcessSeparableKernel<Calc<uint8_t, 255>>;
template <template <class, int32_t> class Calc>
using NonSeparable8 = Kernels::NonSeparableKernel<Calc<int32_t, 255>>;

template <class Kernel>
constexpr std::array<Engine::SpanLoop, 3> LoopsOf() {
  // The position is the variant number: 0 opaque, 1 transparent, 2 knockout. SelectLoop and the
  // test for variant 2 in Compose depend on this order.
  return {&RunSpan<Kernel, OpaqueVariant>, &RunSpan<Kernel, TransparentVariant>,
          &RunSpan<Kernel, KnockoutVariant>};
}

// The row is the blend mode number, so rows cannot be reordered freely. The last four, 12 to 15,
// are the modes RenderFlags marks as non-separable.
constexpr std::array<std::array<Engine::SpanLoop, 3>, 16> kLoops = {
    LoopsOf<Kernels::NormalKernel>(),
    LoopsOf<Separable8<QorBlender::MultiplyCalculator>>(),
    LoopsOf<Separable8<QorBlender::ScreenCalculator>>(),
    LoopsOf<Separable8<QorBlender::OverlayCalculator>>(),
    LoopsOf<Separable8<QorBlender::SoftLightCalculator>>(),
    LoopsOf<Separable8<QorBlender::HardLightCalculator>>(),
    LoopsOf<Separable8<QorBlender::ColorDodgeCalculator>>(),
    LoopsOf<Separable8<QorBlender::ColorBurnCalculator>>(),
    LoopsOf<Separable8<QorBlender::DarkenCalculator>>(),
    LoopsOf<Separable8<QorBlender::LightenCalculator>>(),
    LoopsOf<Process8<QorBlender::DifferenceCalculator>>(),
    LoopsOf<Process8<QorBlender::ExclusionCalculator>>(),
    LoopsOf<NonSeparable8<QorBlender::HueCalculator>>(),
    LoopsOf<NonSeparable8<QorBlender::SaturationCalculator>>(),
    LoopsOf<NonSeparable8<QorBlender::ColorCalculator>>(),
    LoopsOf<NonSeparable8<QorBlender::LuminosityCalculator>>(),
};

}  // namespace

// The loop is chosen from mBlendMode, so that member must be declared before mLoop: members are
// initialised in order of declaration. The separation table is held by plain pointer and must
// outlive the engine.
Engine::Engine(const PaintDataRecord& record, std::shared_ptr<PaintGetter> getter,
               std::shared_ptr<SoftMask> softMask, int variant)
    : PaintData(record),
      mGetter(std::move(getter)),
      mSoftMask(std::move(softMask)),
      mSeparationTable(&record.scanData->GetSeparationTable()),
      mAlphaIsShape((record.paint->extfla & kPaintAlphaIsShape) != 0),
      mVariant(variant),
      mBlendMode(static_cast<int>(record.paint->blendmode)),
      mLoop(SelectLoop(mBlendMode, variant)) {}

Engine::SpanLoop Engine::SelectLoop(int blendMode, int variant) {
  const std::size_t mode =
      blendMode >= 1 && blendMode <= 15 ? static_cast<std::size_t>(blendMode) : 0;
  const std::size_t v = variant == 1 || variant == 2 ? static_cast<std::size_t>(variant) : 0;
  return kLoops[mode][v];
}

// Splits the channels into process channels and the rest by three pointers: with 6 channels and a
// process count of 4, the ranges are [0, 4) and [4, 6). The count is held between 0 and the number
// of channels so the middle pointer stays inside.
KernelContext Engine::MakeContext(const SeparationTable& table, const int* unpainted,
                                  const uint8_t* ag, const uint8_t* a0) {
  const auto channels = table.Channels();
  const std::size_t process = std::min(
      channels.size(), static_cast<std::size_t>(std::max(0, table.GetProcessChannelCount())));
  return {channels.data(),
          channels.data() + process,
          channels.data() + channels.size(),
          unpainted,
          ag,
          a0};
}

int Engine::RenderFlags() const {
  int flags = AnyUnpainted() ? kSpanUnpainted : 0;
  // Mode 19 is treated like mode 0, which agrees with SelectLoop giving it the normal kernel. Mode
  // 13 gets both the blended and the non-separable flag.
  if (mBlendMode != 0 && mBlendMode != 19) flags |= kSpanBlended;
  if (mBlendMode >= 12 && mBlendMode <= 15) flags |= kSpanNonSeparable;
  return flags;
}

int Engine::Render(const LineContext& context, int start, int end) {
  const int flags = RenderFlags();
  if (mSoftMask) return mSoftMask->RenderMasked(*mGetter, context, start, end, *this, flags, true);
  return mGetter->Render(context, start, end, *this, flags, true);
}

void Engine::Compose(int x0, int x1, ScanConverterData& scanData, ScanLineImpl& line,
                     bool constantSpan) {
  const int n = line.GetChannels();
  // The kernels get one unpainted entry per channel, so a line with another channel count is left
  // alone. An empty span must stop here, because the constant path writes at x0 unconditionally.
  if (x0 >= x1 || n != static_cast<int>(Unpainted().size())) return;
  uint8_t* values = scanData.GetValuesBuffer();
  uint8_t* alpha = scanData.GetAlphaBuffer();
  uint8_t* shape = scanData.GetShapeBuffer();
  const ScanLineImpl::ColourBuffers colours = line.GetColourBuffers(0);
  const ScanLineImpl::AlphaBuffers alphas = line.GetAlphaBuffers(0);
  if (values == nullptr || alpha == nullptr || shape == nullptr || colours.C == nullptr ||
      colours.C0 == nullptr || alphas.ag == nullptr || alphas.fg == nullptr ||
      alphas.a0 == nullptr) {
    return;
  }
  const std::size_t at = static_cast<std::size_t>(x0) * static_cast<std::size_t>(n);
  // The colours handed to the getter as those already on the line: knockout uses the initial
  // backdrop C0, the other variants what has accumulated in C.
  const uint8_t* own = mVariant == 2 ? colours.C0 + at : colours.C + at;
  mGetter->GetValues(scanData, x0, x1, values, alpha, shape, own, alphas.a0 + x0, alphas.ag + x0,
                     constantSpan);
  // The mask comes after GetValues, which fills alpha and shape, and before the loop, which
  // consumes them. An alpha of 200 under a mask of 128 becomes 100. Shape is scaled only when the
  // paint's alpha counts as shape.
  if (mSoftMask) {
    const uint8_t* mask = mSoftMask->MaskAt(x0);
    // A constant span uses just the first alpha and shape, so one mask value is enough. A null
    // mask leaves the span unmasked.
    const int count = mask == nullptr ? 0 : constantSpan ? 1 : x1 - x0;
    for (int i = 0; i < count; ++i) {
      alpha[i] = static_cast<uint8_t>(mul255(alpha[i], mask[i]));
      if (mAlphaIsShape) shape[i] = static_cast<uint8_t>(mul255(shape[i], mask[i]));
    }
  }
  // The alpha arrays are passed from the start of the line, without the offset of x0, because each
  // KernelPixel carries its absolute x.
  const KernelContext context =
      MakeContext(*mSeparationTable, Unpainted().data(), alphas.ag, alphas.a0);
  mLoop(context, x0, x1, constantSpan, {values, alpha, shape},
        {colours.C, colours.C0, alphas.ag, alphas.fg, alphas.a0, n});
}

}  // namespace SC
