// The compositing engine's span loops (alpha and shape arithmetic of the
// three variants) and its blend-mode kernels on ink bytes.
#include "kernel/render/engine_p.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using SC::Engine;
using SC::KernelContext;
using SC::KernelPixel;
using SC::KnockoutStep;
using SC::OpaqueStep;
using SC::TransparentStep;

// The first four inks are the process inks. That split is also written out as the literal 4 in
// Nodes and in both KernelContext setups, so a change of the ink layout has to touch all of them
// together.
constexpr int kChannels = 6;  // cyan, magenta, yellow, black, two spots
using Pixel = std::array<uint8_t, kChannels>;

// Four process channels (the last one a placeholder when `absentBlack`) and
// two spot channels.
std::vector<SC::SeparationTable::ColorNode> Nodes(bool absentBlack = false) {
  std::vector<SC::SeparationTable::ColorNode> nodes(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    nodes[static_cast<std::size_t>(i)].index = i;
    // Process inks carry their slot 0..3, spots carry -1.
    nodes[static_cast<std::size_t>(i)].process = i < 4 ? i : -1;
    nodes[static_cast<std::size_t>(i)].separation = i;
  }
  nodes[3].absent = absentBlack;
  return nodes;
}

// One pixel through a kernel.
struct KernelCase {
  Pixel source{};
  Pixel colour{};
  Pixel backdrop{};
  std::array<int, kChannels> unpainted{};
  uint8_t ag = 0;
  uint8_t a0 = 0;
  bool absentBlack = false;

  // Works on a copy of `colour`, so one case can be run through several kernels without one result
  // leaking into the next. The step is handed in ready-made; the alpha and shape arithmetic that
  // normally produces it is tested separately through SpanRun.
  template <class Kernel, class Step>
  Pixel Run(const Step& step) const {
    // Must stay a named local: the context keeps raw pointers into this vector until Apply
    // returns.
    const auto nodes = Nodes(absentBlack);
    const KernelContext context{
        nodes.data(), nodes.data() + 4, nodes.data() + kChannels, unpainted.data(), &ag, &a0};
    Pixel out = colour;
    KernelPixel pixel{out.data(), backdrop.data(), source.data(), 0};
    Kernel::Apply(context, step, pixel);
    return out;
  }
};

template <template <class, int32_t> class Calc>
using Separable = SC::Kernels::SeparableKernel<Calc<uint8_t, 255>>;
// Unlike Separable, this kernel applies the mode to the process inks only; spots and an absent
// process ink get Normal, as the difference rows below show.
template <template <class, int32_t> class Calc>
using Process = SC::Kernels::ProcessSeparableKernel<Calc<uint8_t, 255>>;
template <template <class, int32_t> class Calc>
using NonSeparable = SC::Kernels::NonSeparableKernel<Calc<int32_t, 255>>;

// All six channels start with the same values, so a row's result depends only on its kernel, its
// step and the state of its channel (painted, unpainted, spot or placeholder).
TEST(BlendKernelTest, ChannelResultsOfTheModesAndVariants) {
  KernelCase k;
  k.source = {100, 100, 100, 100, 100, 100};
  k.colour = {200, 200, 200, 200, 200, 200};
  k.backdrop = {150, 150, 150, 150, 150, 150};
  struct Row {
    std::string name;
    int channel;
    int got;
    int expected;
  };
  KernelCase unpaintedCyan = k;
  // Only channel 0 is marked, which leaves channel 1 as the painted control within the same pixel.
  unpaintedCyan.unpainted[0] = 1;
  KernelCase overlayEdge = k;
  // Puts the last value of one overlay branch and the first of the other side by side in channels
  // 0 and 1.
  overlayEdge.colour = {127, 128, 0, 0, 0, 0};
  KernelCase placeholder = k;
  // Source and colour are swapped against the base case, so Normal at weight 128 gives 150 while
  // |200 - 100| gives 100, and the two modes can be told apart.
  placeholder.absentBlack = true;
  placeholder.source = {200, 200, 200, 200, 200, 200};
  placeholder.colour = {100, 100, 100, 100, 100, 100};
  // In the Normal rows, an unpainted ink takes the colour already there, scaled by the alpha: (200
  // * 100) / 255 = 78. With knockout and full shape it is taken from the group backdrop instead,
  // 150 * 100 / 255 = 58.8, rounded to 59; with shape 0 the 200 stays untouched.
  const std::vector<Row> rows = {
      // 255 - (155 * 55) / 255
      {"multiply opaque ab 255", 0,
       k.Run<Separable<QorBlender::MultiplyCalculator>>(OpaqueStep{255})[0], 222},
      {"multiply opaque ab 0", 0,
       k.Run<Separable<QorBlender::MultiplyCalculator>>(OpaqueStep{0})[0], 100},
      // s = (200 * 128) / 255 = 100, B = 78, (78 * 128 + 127 * 100 + 127) / 255
      {"screen opaque unpainted", 0,
       unpaintedCyan.Run<Separable<QorBlender::ScreenCalculator>>(OpaqueStep{128})[0], 89},
      {"screen opaque painted beside it", 1,
       unpaintedCyan.Run<Separable<QorBlender::ScreenCalculator>>(OpaqueStep{255})[1], 78},
      {"normal opaque unpainted", 0,
       unpaintedCyan.Run<SC::Kernels::NormalKernel>(OpaqueStep{100})[0], 78},
      {"normal transparent r 255", 1,
       unpaintedCyan.Run<SC::Kernels::NormalKernel>(TransparentStep{100, 255})[1], 100},
      {"normal transparent unpainted r 255", 0,
       unpaintedCyan.Run<SC::Kernels::NormalKernel>(TransparentStep{100, 255})[0], 78},
      {"normal knockout unpainted fs 255", 0,
       unpaintedCyan.Run<SC::Kernels::NormalKernel>(KnockoutStep{255, 0, 0, 100, 100})[0], 59},
      {"normal knockout unpainted fs 0", 0,
       unpaintedCyan.Run<SC::Kernels::NormalKernel>(KnockoutStep{0, 0, 0, 100, 100})[0], 200},
      // (2 * 100 * 127) / 255 below the switch, the screen side from 128 on.
      {"overlay at 127", 0,
       overlayEdge.Run<Separable<QorBlender::OverlayCalculator>>(OpaqueStep{255})[0], 99},
      {"overlay at 128", 1,
       overlayEdge.Run<Separable<QorBlender::OverlayCalculator>>(OpaqueStep{255})[1], 101},
      // 100 + (100 * 128) / 255: Normal on a spot and on a placeholder.
      {"difference on a spot", 4,
       placeholder.Run<Process<QorBlender::DifferenceCalculator>>(TransparentStep{255, 128})[4],
       150},
      {"difference on a placeholder", 3,
       placeholder.Run<Process<QorBlender::DifferenceCalculator>>(TransparentStep{255, 128})[3],
       150},
      // |200 - 100| on a present process ink, mixed half way.
      {"difference on cyan", 0,
       placeholder.Run<Process<QorBlender::DifferenceCalculator>>(TransparentStep{255, 128})[0],
       QorBlender::Composite<QorBlender::DifferenceCalculator<uint8_t, 255>>(200, 100, 128, 255)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
  // Relies on the cyan difference row being the last in the table, so new rows belong above it.
  EXPECT_NE(rows.back().expected, 150);  // the mode itself differs from Normal there
}

// Hue, magenta and yellow are blended together, while black is picked whole from one side. The two
// blacks (40 and 160) and the spot values (90 and 30) differ, so each expectation names the side
// its value came from.
TEST(BlendKernelTest, NonSeparableModesKeepTheRightBlackAndSendSpotsToNormal) {
  KernelCase k;
  k.source = {255, 0, 0, 40, 90, 90};   // cyan with its own black
  k.colour = {0, 255, 0, 160, 30, 30};  // magenta with another black
  const Pixel hue = k.Run<NonSeparable<QorBlender::HueCalculator>>(OpaqueStep{255});
  const Pixel luminosity = k.Run<NonSeparable<QorBlender::LuminosityCalculator>>(OpaqueStep{255});
  EXPECT_EQ(hue[3], 160);        // the backdrop's black
  EXPECT_EQ(luminosity[3], 40);  // the source's black
  EXPECT_EQ(hue[4], 90);         // spots take Normal
  EXPECT_EQ(luminosity[5], 90);
  // Calls the calculator directly for comparison. At backdrop alpha 255 nothing of the plain
  // source is mixed in, so the kernel has to return exactly these three values; black was checked
  // above.
  int32_t source[4] = {255, 0, 0, 40};
  int32_t backdrop[4] = {0, 255, 0, 160};
  int32_t blended[4] = {};
  QorBlender::HueCalculator<int32_t, 255>::BlendColors(source, backdrop, blended);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hue[static_cast<std::size_t>(i)], blended[i]) << i;
}

// ---- Span loops ---------------------------------------------------------------------

struct LineBuffers {
  // C and C0 hold six bytes a pixel, the alpha and shape arrays one. C0 and the group shape start
  // at zero, and tests overwrite them before the run where they matter.
  explicit LineBuffers(int width, uint8_t agValue, uint8_t a0Value, uint8_t colour = 0)
      : C(static_cast<std::size_t>(width * kChannels), colour),
        C0(static_cast<std::size_t>(width * kChannels), 0),
        ag(static_cast<std::size_t>(width), agValue),
        fg(static_cast<std::size_t>(width), 0),
        a0(static_cast<std::size_t>(width), a0Value) {}
  // Hands out raw pointers into the vectors, so they must not be resized while a loop uses the
  // target.
  Engine::SpanTarget Target() {
    return {C.data(), C0.data(), ag.data(), fg.data(), a0.data(), kChannels};
  }
  std::vector<uint8_t> C, C0, ag, fg, a0;
};

// The source side of a span: `values` has six bytes a pixel, while `alpha` and `shape` have one
// entry a pixel, or a single entry when the span is run as constant.
struct SpanRun {
  std::vector<uint8_t> values;
  std::vector<uint8_t> alpha;
  std::vector<uint8_t> shape;
  void Run(int mode, int variant, LineBuffers& line, int x0, int x1, bool constantSpan) {
    const auto nodes = Nodes();
    // All zero: every ink counts as painted in the loop tests.
    const std::array<int, kChannels> unpainted{};
    // The context and the target share the line's ag and a0 arrays.
    const KernelContext context{nodes.data(),     nodes.data() + 4, nodes.data() + kChannels,
                                unpainted.data(), line.ag.data(),   line.a0.data()};
    // Mode 0 is Normal and 1 Multiply; variant 0 is opaque, 1 transparent, 2 knockout.
    Engine::SelectLoop(mode, variant)(context, x0, x1, constantSpan,
                                      {values.data(), alpha.data(), shape.data()}, line.Target());
  }
};

// The weight r is the source alpha relative to the resulting alpha. Over an empty line both are
// 128, so r is 255; over an opaque line the result is 255 and r falls to 128.
TEST(EngineLoopTest, TransparentWeightFollowsTheLineAlpha) {
  SpanRun run{std::vector<uint8_t>(kChannels, 200), {128}, {255}};
  LineBuffers empty(1, 0, 0);
  run.Run(0, 1, empty, 0, 1, false);
  EXPECT_EQ(empty.C[0], 200);  // r = 255: the source colour, alpha carries the rest
  EXPECT_EQ(empty.ag[0], 128);
  LineBuffers opaque(1, 255, 0);
  run.Run(0, 1, opaque, 0, 1, false);
  EXPECT_EQ(opaque.C[0], 100);  // r = 128: 0 + (200 * 128) / 255
  EXPECT_EQ(opaque.ag[0], 255);
  // The parent alpha a0 counts towards the weight but is not folded into the line's own alpha,
  // which ends at 128 and not 255.
  LineBuffers parent(1, 0, 255);
  run.Run(0, 1, parent, 0, 1, false);
  EXPECT_EQ(parent.ag[0], 128);
  EXPECT_EQ(parent.C[0], 100);  // ab 255, a 255, r 128
}

TEST(EngineLoopTest, ShapeWithoutAlphaOnlyKnocksOutInTheKnockoutVariant) {
  for (int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    SpanRun run{std::vector<uint8_t>(kChannels, 50), {0}, {200}};
    LineBuffers line(1, 100, 0, 180);
    line.fg[0] = 10;
    run.Run(0, variant, line, 0, 1, false);
    EXPECT_EQ(line.fg[0], QorBlender::union255(10, 200));
    if (variant < 2) {
      EXPECT_EQ(line.ag[0], 100);
      EXPECT_EQ(line.C[0], 180);
    } else {
      // Full knockout arithmetic with nothing added: shape 200 leaves 55 of the old alpha, (5500 +
      // 127) / 255 = 22.
      EXPECT_EQ(line.ag[0], (55 * 100 + 127) / 255);
      EXPECT_NE(line.C[0], 180);
    }
  }
}

TEST(EngineLoopTest, KnockoutStepRecordAndAlphas) {
  SpanRun run{std::vector<uint8_t>(kChannels, 60), {128}, {255}};
  LineBuffers line(1, 200, 100, 180);
  line.C0.assign(line.C0.size(), 40);
  run.Run(0, 2, line, 0, 1, false);
  EXPECT_EQ(line.ag[0], 128);
  EXPECT_EQ(line.fg[0], 255);
  // The record {fs 255, a0 100, as 128, ab 222, a 178}.
  EXPECT_EQ(line.C[0], (QorBlender::CompositeKnockout<QorBlender::NormalCalculator<uint8_t, 255>>(
                           60, 180, 40, 128, 222, 178, 100, 255)));
  SpanRun half{std::vector<uint8_t>(kChannels, 60), {64}, {128}};
  LineBuffers second(1, 200, 100, 180);
  half.Run(0, 2, second, 0, 1, false);
  // Shape 128 keeps 127/255 of the old alpha 200, about 100, and the source adds its 64.
  EXPECT_EQ(second.ag[0], 164);
  EXPECT_EQ(QorBlender::union255(100, second.ag[0]), 200);
}

// Alpha and shape come from one entry for the whole span, yet the colours still vary from pixel to
// pixel.
TEST(EngineLoopTest, AConstantSpanStepsAlphaOnceAndComposesEveryPixel) {
  constexpr int kWidth = 100;
  SpanRun run;
  for (int x = 0; x < kWidth; ++x) {
    for (int c = 0; c < kChannels; ++c) run.values.push_back(static_cast<uint8_t>(x + c));
  }
  run.alpha = {128};
  run.shape = {255};
  LineBuffers line(kWidth, 0, 0);
  // The constant flag has to be true here, since `alpha` and `shape` hold one entry for 100
  // pixels.
  run.Run(1, 1, line, 0, kWidth, true);  // Multiply, transparent
  for (int x = 0; x < kWidth; ++x) {
    ASSERT_EQ(line.ag[static_cast<std::size_t>(x)], 128) << x;
    ASSERT_EQ(line.fg[static_cast<std::size_t>(x)], 255) << x;
    // ab 0 and r 255: the source of the pixel itself.
    ASSERT_EQ(line.C[static_cast<std::size_t>(x * kChannels + 2)], x + 2) << x;
  }
}

TEST(EngineLoopTest, UnknownModesAndVariantsCompositeAsNormalAndOpaque) {
  EXPECT_EQ(Engine::SelectLoop(16, 0), Engine::SelectLoop(0, 0));
  EXPECT_EQ(Engine::SelectLoop(19, 1), Engine::SelectLoop(0, 1));
  EXPECT_EQ(Engine::SelectLoop(-5, 2), Engine::SelectLoop(0, 2));
  EXPECT_EQ(Engine::SelectLoop(1 << 30, 2), Engine::SelectLoop(0, 2));
  EXPECT_EQ(Engine::SelectLoop(3, 7), Engine::SelectLoop(3, 0));
  // Guards the equalities above: they would also hold if the selector returned one loop for
  // everything.
  EXPECT_NE(Engine::SelectLoop(1, 0), Engine::SelectLoop(0, 0));
}

}  // namespace
