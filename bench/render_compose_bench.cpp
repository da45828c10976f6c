// The compositing engine's span loops: every (blend mode, variant) loop on
// random spans of 4,096 pixels of six channels, per-pixel sources, beside
// pixman compositing a8r8g8b8 with the same PDF operator over the same
// number of pixels. Each benchmark prints our time per channel byte, the
// time pixman needs per channel byte (four per pixel) and their ratio (the
// target: at most 1.0 for Normal and the separable modes, 2.0 for Hue to
// Luminosity).
#include <kernel/render/separation_table.h>

#include "kernel/render/engine_p.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 4096;
constexpr int kChannels = 6;

constexpr std::array<pixman_op_t, 16> kPixmanOps = {
    PIXMAN_OP_OVER,          PIXMAN_OP_MULTIPLY,       PIXMAN_OP_SCREEN,
    PIXMAN_OP_OVERLAY,       PIXMAN_OP_SOFT_LIGHT,     PIXMAN_OP_HARD_LIGHT,
    PIXMAN_OP_COLOR_DODGE,   PIXMAN_OP_COLOR_BURN,     PIXMAN_OP_DARKEN,
    PIXMAN_OP_LIGHTEN,       PIXMAN_OP_DIFFERENCE,     PIXMAN_OP_EXCLUSION,
    PIXMAN_OP_HSL_HUE,       PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_COLOR,
    PIXMAN_OP_HSL_LUMINOSITY};

std::vector<uint8_t> RandomBytes(std::size_t count, uint32_t seed, int low = 0) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(low, 255);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
  return bytes;
}

// Nanoseconds per channel byte of pixman's operator over one row.
double PixmanNsPerByte(pixman_op_t op) {
  std::vector<uint32_t> source(kWidth), destination(kWidth);
  const auto bytes = RandomBytes(kWidth * 8, 7);
  for (int x = 0; x < kWidth; ++x) {
    const uint32_t a = bytes[static_cast<std::size_t>(x)] | 1U;
    // Premultiplied: every colour byte at most alpha.
    const auto c = [&](int k) {
      return bytes[static_cast<std::size_t>(kWidth + x * 6 + k)] * a / 255;
    };
    source[static_cast<std::size_t>(x)] = a << 24 | c(0) << 16 | c(1) << 8 | c(2);
    destination[static_cast<std::size_t>(x)] = 0xFF000000U | c(3) << 16 | c(4) << 8 | c(5);
  }
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, source.data(), kWidth * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, destination.data(), kWidth * 4);
  constexpr int kRepeats = 400;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, 1);
  }
  const auto end = std::chrono::steady_clock::now();
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return std::chrono::duration<double, std::nano>(end - start).count() / kRepeats / (kWidth * 4.0);
}

void BM_ComposeSpan(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  std::vector<SC::SeparationTable::ColorNode> nodes(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    nodes[static_cast<std::size_t>(i)].index = i;
    nodes[static_cast<std::size_t>(i)].process = i < 4 ? i : -1;
  }
  const std::array<int, kChannels> unpainted{};
  const auto values = RandomBytes(kWidth * kChannels, 1);
  const auto alpha = RandomBytes(kWidth, 2, 1);
  std::vector<uint8_t> shape(kWidth, 255);
  for (int x = 0; x < kWidth; ++x)
    shape[static_cast<std::size_t>(x)] = std::max(shape[0], alpha[static_cast<std::size_t>(x)]);
  const auto colours = RandomBytes(kWidth * kChannels, 3);
  const auto backdrop = RandomBytes(kWidth * kChannels, 4);
  std::vector<uint8_t> C = colours, ag(kWidth), fg(kWidth), a0 = RandomBytes(kWidth, 5);
  const SC::KernelContext context{nodes.data(),     nodes.data() + 4, nodes.data() + kChannels,
                                  unpainted.data(), ag.data(),        a0.data()};
  const SC::Engine::SpanLoop loop = SC::Engine::SelectLoop(mode, variant);
  double total = 0;
  for (auto _ : state) {
    C = colours;
    std::fill(ag.begin(), ag.end(), 100);
    std::fill(fg.begin(), fg.end(), 0);
    const auto start = std::chrono::steady_clock::now();
    loop(context, 0, kWidth, false, {values.data(), alpha.data(), shape.data()},
         {C.data(), backdrop.data(), ag.data(), fg.data(), a0.data(), kChannels});
    benchmark::DoNotOptimize(C.data());
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    total += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double ours = total * 1e9 / (static_cast<double>(state.iterations()) * kWidth * kChannels);
  const double pixman = PixmanNsPerByte(kPixmanOps[static_cast<std::size_t>(mode)]);
  state.counters["ns_per_byte"] = ours;
  state.counters["pixman_ns_per_byte"] = pixman;
  state.counters["ratio"] = ours / pixman;
  state.counters["target"] = mode >= 12 ? 2.0 : 1.0;
}

BENCHMARK(BM_ComposeSpan)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1, 2}})
    ->UseManualTime();
}  // namespace

BENCHMARK_MAIN();
