// The compositing engine's span loops: every (blend mode, variant) loop on
// random spans of 4,096 pixels of six channels, per-pixel sources, beside
// pixman compositing a8r8g8b8 with the same PDF operator over the same
// number of pixels. Each benchmark prints our time per channel byte, the
// time pixman needs per channel byte (four per pixel) and their ratio (the
// target: at most 1.0 for Normal and the separable modes, 2.0 for Hue to
// Luminosity).
//
// The second part renders 10,000 flat paths (a third opaque, a third at
// 50 %, a third in Multiply, each painting two or three of 4 process and 2
// spot separations) at 600 ppi on A4 through the scan converter, every line
// read, beside cairo filling the same outlines into six A8 surfaces (no
// antialiasing, even-odd, the same operators, each path once per separation
// it paints), and prints both times and their ratio (target: at most 1.0).
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>

#include "bench/render_bench_scene.h"
#include "kernel/render/engine_p.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Pixels per span. With six channels a span holds 4096 * 6 = 24576 channel bytes, the number our
// time is divided by, while pixman's is divided by 4096 * 4 = 16384.
constexpr int kWidth = 4096;
constexpr int kChannels = 6;

// Indexed directly by the engine's blend mode number, so the order here must follow that
// numbering. The last four, 12 to 15, are the HSL operators, which BM_ComposeSpan gives the looser
// target.
constexpr std::array<pixman_op_t, 16> kPixmanOps = {
    PIXMAN_OP_OVER,          PIXMAN_OP_MULTIPLY,       PIXMAN_OP_SCREEN,
    PIXMAN_OP_OVERLAY,       PIXMAN_OP_SOFT_LIGHT,     PIXMAN_OP_HARD_LIGHT,
    PIXMAN_OP_COLOR_DODGE,   PIXMAN_OP_COLOR_BURN,     PIXMAN_OP_DARKEN,
    PIXMAN_OP_LIGHTEN,       PIXMAN_OP_DIFFERENCE,     PIXMAN_OP_EXCLUSION,
    PIXMAN_OP_HSL_HUE,       PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_COLOR,
    PIXMAN_OP_HSL_LUMINOSITY};

// The seed is fixed at each call, so repeated runs measure the same data. `low` is the smallest
// byte that can occur; a caller passes 1 where zero must not appear.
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
  // Eight bytes per pixel are drawn and seven used: the first kWidth are alphas, then six colour
  // bytes follow for each pixel. The last index read is 4096 + 4095 * 6 + 5 = 28671, within the
  // 32768 available.
  const auto bytes = RandomBytes(kWidth * 8, 7);
  for (int x = 0; x < kWidth; ++x) {
    // Setting the lowest bit keeps alpha from being zero: 0 becomes 1, 100 becomes 101, and 255
    // stays.
    const uint32_t a = bytes[static_cast<std::size_t>(x)] | 1U;
    // Premultiplied: every colour byte at most alpha.
    const auto c = [&](int k) {
      // A colour byte of 200 under alpha 101 gives 200 * 101 / 255 = 79 in integer arithmetic,
      // which cannot exceed the alpha.
      return bytes[static_cast<std::size_t>(kWidth + x * 6 + k)] * a / 255;
    };
    source[static_cast<std::size_t>(x)] = a << 24 | c(0) << 16 | c(1) << 8 | c(2);
    // The destination is opaque. Its colours go through the same scaling by the source's alpha,
    // which keeps them valid, since any byte value is allowed under alpha 255.
    destination[static_cast<std::size_t>(x)] = 0xFF000000U | c(3) << 16 | c(4) << 8 | c(5);
  }
  // The images use the vectors' memory without copying it, so both vectors must outlive them. The
  // stride is given in bytes, four per pixel.
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, source.data(), kWidth * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, 1, destination.data(), kWidth * 4);
  // One pass over a row is too short to time well by itself, so the clock spans 400 passes and the
  // result is divided by that count.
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

// Times one loop of the engine on prepared spans, then measures pixman's matching operator once,
// outside the reported time, to form the ratio.
void BM_ComposeSpan(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  std::vector<SC::SeparationTable::ColorNode> nodes(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    nodes[static_cast<std::size_t>(i)].index = i;
    // Channels 0 to 3 carry their process number and the two spots carry -1. The process nodes
    // must come first, because the context below splits the array at nodes.data() + 4.
    nodes[static_cast<std::size_t>(i)].process = i < 4 ? i : -1;
  }
  const std::array<int, kChannels> unpainted{};
  const auto values = RandomBytes(kWidth * kChannels, 1);
  // The lower bound of 1 leaves no pixel with zero alpha, so every pixel of the span has a source
  // to composite.
  const auto alpha = RandomBytes(kWidth, 2, 1);
  std::vector<uint8_t> shape(kWidth, 255);
  for (int x = 0; x < kWidth; ++x)
    shape[static_cast<std::size_t>(x)] = std::max(shape[0], alpha[static_cast<std::size_t>(x)]);
  const auto colours = RandomBytes(kWidth * kChannels, 3);
  const auto backdrop = RandomBytes(kWidth * kChannels, 4);
  std::vector<uint8_t> C = colours, ag(kWidth), fg(kWidth), a0 = RandomBytes(kWidth, 5);
  const SC::KernelContext context{nodes.data(),     nodes.data() + 4, nodes.data() + kChannels,
                                  unpainted.data(), ag.data(),        a0.data()};
  // The loop is looked up once, before timing, so the measurement covers the span work and not the
  // selection.
  const SC::Engine::SpanLoop loop = SC::Engine::SelectLoop(mode, variant);
  double total = 0;
  for (auto _ : state) {
    // The span buffers are refilled before the clock starts. Each iteration thus begins from the
    // same colours, and the cost of copying them is not counted.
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
  // Seconds become nanoseconds per channel byte: a mean of 24.576 microseconds per span would be 1
  // ns per byte.
  const double ours = total * 1e9 / (static_cast<double>(state.iterations()) * kWidth * kChannels);
  const double pixman = PixmanNsPerByte(kPixmanOps[static_cast<std::size_t>(mode)]);
  state.counters["ns_per_byte"] = ours;
  state.counters["pixman_ns_per_byte"] = pixman;
  state.counters["ratio"] = ours / pixman;
  state.counters["target"] = mode >= 12 ? 2.0 : 1.0;
}

// Sixteen modes by three variants make 48 benchmarks. The mode range must stay within kPixmanOps,
// which is indexed without a check.
BENCHMARK(BM_ComposeSpan)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 15, 1), {0, 1, 2}})
    ->UseManualTime();

// ---- Flat paths on six separations beside cairo --------------------------------------

constexpr int kPageWidth = 4961;   // 210 mm at 600 ppi
// 297 / 25.4 * 600 is 7015.7, taken up to a whole 7016 lines; the width goes from 4960.6 to 4961
// in the same way.
constexpr int kPageHeight = 7016;  // 297 mm at 600 ppi
constexpr int kFlatPaths = 10000;

// The order matters, since GetFlatScene casts i % 3 to this type: path 0 is opaque, path 1 half
// and path 2 multiplied.
enum class FlatKind { kOpaque, kHalf, kMultiply };

// `kinds` and `percents` run parallel to scene.paths: entry i of each describes path i. The cairo
// side draws from them, while our side reads the paints stored in the job.
struct FlatScene {
  RenderBench::Scene scene;
  std::vector<FlatKind> kinds;
  std::vector<std::array<int, RenderBench::kSeparations>> percents;  // -1: unpainted
};

// Builds the scene on the first call and returns the same one afterwards, so both benchmarks draw
// identical paths and neither times the building. A non-null job marks it as built.
FlatScene& GetFlatScene() {
  static FlatScene flat;
  if (flat.scene.job != nullptr) return flat;
  RenderBench::BuildScene(
      flat.scene, kFlatPaths, 77, [&](int i, std::mt19937& random, const RenderBench::ScenePath&) {
        const auto kind = static_cast<FlatKind>(i % 3);
        std::array<int, RenderBench::kSeparations> percents;
        percents.fill(-1);
        std::uniform_int_distribution<int> channel(0, RenderBench::kSeparations - 1);
        std::uniform_int_distribution<int> percent(10, 100);
        const int count = 2 + i % 2;
        // The same channel can be drawn twice; the later percent then replaces the earlier one and
        // the path paints one separation fewer. The right side of the assignment is evaluated
        // first, so the percent is drawn before the channel, and reordering the draws would change
        // the scene.
        for (int k = 0; k < count; ++k) percents[static_cast<std::size_t>(channel(random))] = percent(random);
        uint8_t values[64];
        // Slots left at 255 are those the path does not paint, which differs from painting 0
        // percent.
        std::fill(values, values + 64, 255);
        for (std::size_t c = 0; c < percents.size(); ++c) {
          if (percents[c] >= 0) values[flat.scene.slots[c]] = static_cast<uint8_t>(percents[c]);
        }
        flat.kinds.push_back(kind);
        flat.percents.push_back(percents);
        return painewflat(flat.scene.job, 0, values, kind == FlatKind::kHalf ? kOpaque / 2 : kOpaque,
                          kind == FlatKind::kMultiply ? Multiply : Normal, kNoSoftMask, 0, false);
      });
  return flat;
}

// Mean seconds per page, left by the two benchmarks for BM_FlatPathsRatio. Zero means that side
// has not run.
double gFlatOurs = 0;
double gFlatCairo = 0;

void BM_FlatPathsOurs(benchmark::State& state) {
  FlatScene& flat = GetFlatScene();
  jobstr* job = flat.scene.job;
  auto environment = SC::EnvironmentFactory(job, flat.scene.page, kPageWidth, kPageHeight);
  auto table = SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  auto options = SC::OptionsRipFactory();
  options->Set("GradationNoise", 0);
  double seconds = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The converter and its cache object are made anew inside the timed part, so every iteration
    // pays for set-up as well as for the lines. The area lists the height before the width.
    auto converter = SC::ScanConverterFactory(environment, table, {0, 0, kPageHeight, kPageWidth},
                                              jobGetSpahan(job), options,
                                              SC::CacheObjectFactory(*job), {}, 1.0);
    // Lines are pulled until GetLine returns null. Adding one byte from the middle of each makes
    // the result depend on every line read.
    const int pitch = converter->GetPitch();
    while (const uint8_t* line = converter->GetLine()) sum += line[pitch / 2];
    benchmark::DoNotOptimize(sum);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gFlatOurs = seconds / static_cast<double>(state.iterations());
  state.counters["channels"] = table->GetChannelCount();
  state.counters["max_rss_MB"] = static_cast<double>(RenderBench::PeakResidentMegabytes());
}

void BM_FlatPathsCairo(benchmark::State& state) {
  FlatScene& flat = GetFlatScene();
  const QorSys::tn_rectangle<int>& page = flat.scene.page;
  // Job units to pixels, separately for each axis. Both v and cairo's y grow downwards, so
  // subtracting the page's top is enough and no flip is needed, unlike in the PostScript twin.
  const double toX = kPageWidth / (static_cast<double>(page.right) - page.left);
  const double toY = kPageHeight / (static_cast<double>(page.bottom) - page.top);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // One A8 surface stands for each separation. Creating them is part of the timed work, as
    // creating the converter is on our side.
    std::array<cairo_surface_t*, RenderBench::kSeparations> surfaces{};
    std::array<cairo_t*, RenderBench::kSeparations> contexts{};
    for (std::size_t c = 0; c < surfaces.size(); ++c) {
      surfaces[c] = cairo_image_surface_create(CAIRO_FORMAT_A8, kPageWidth, kPageHeight);
      contexts[c] = cairo_create(surfaces[c]);
      cairo_set_antialias(contexts[c], CAIRO_ANTIALIAS_NONE);
      cairo_set_fill_rule(contexts[c], CAIRO_FILL_RULE_EVEN_ODD);
    }
    for (std::size_t i = 0; i < flat.scene.paths.size(); ++i) {
      const RenderBench::ScenePath& path = flat.scene.paths[i];
      const FlatKind kind = flat.kinds[i];
      for (std::size_t c = 0; c < surfaces.size(); ++c) {
        const int percent = flat.percents[i][c];
        // Skipping an unpainted separation leaves what lies beneath untouched and saves the fill.
        if (percent < 0) continue;
        cairo_t* cr = contexts[c];
        cairo_new_path(cr);
        for (const QorDB::PathSegment& s : path.segments) {
          const auto& p = s.points;
          switch (s.kind) {
            case QorDB::SegmentKind::kMove:
              cairo_move_to(cr, (p[0].h - page.left) * toX, (p[0].v - page.top) * toY);
              break;
            case QorDB::SegmentKind::kLine:
              cairo_line_to(cr, (p[0].h - page.left) * toX, (p[0].v - page.top) * toY);
              break;
            case QorDB::SegmentKind::kCurve:
              cairo_curve_to(cr, (p[0].h - page.left) * toX, (p[0].v - page.top) * toY,
                             (p[1].h - page.left) * toX, (p[1].v - page.top) * toY,
                             (p[2].h - page.left) * toX, (p[2].v - page.top) * toY);
              break;
          }
        }
        cairo_close_path(cr);
        cairo_set_operator(cr, kind == FlatKind::kMultiply ? CAIRO_OPERATOR_MULTIPLY
                                                           : CAIRO_OPERATOR_OVER);
        // An A8 surface keeps only alpha, so the tint is passed as alpha: 80 percent in a
        // half-opaque path becomes 0.8 * 0.5 = 0.4.
        cairo_set_source_rgba(cr, 0, 0, 0, percent / 100.0 * (kind == FlatKind::kHalf ? 0.5 : 1.0));
        cairo_fill(cr);
      }
    }
    for (std::size_t c = 0; c < surfaces.size(); ++c) {
      // Cairo requires a flush before the pixels are accessed directly, so that pending drawing
      // has reached the memory.
      cairo_surface_flush(surfaces[c]);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surfaces[c]));
      cairo_destroy(contexts[c]);
      cairo_surface_destroy(surfaces[c]);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gFlatCairo = seconds / static_cast<double>(state.iterations());
  state.counters["max_rss_MB"] = static_cast<double>(RenderBench::PeakResidentMegabytes());
}

void BM_FlatPathsRatio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gFlatOurs);
  // Without a cairo time, for instance when a filter left that benchmark out, there is nothing to
  // divide by and no ratio is reported.
  if (gFlatCairo <= 0) return;
  state.counters["time_ratio"] = gFlatOurs / gFlatCairo;
  state.counters["target"] = 1.0;
  std::printf("%d flat paths on 6 separations at 600 ppi: ours %.3f s, cairo %.3f s, ratio %.2f\n",
              kFlatPaths, gFlatOurs, gFlatCairo, gFlatOurs / gFlatCairo);
}

// Benchmarks run in the order of registration by default, so the ratio must stay registered after
// the two whose times it reads.
BENCHMARK(BM_FlatPathsOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FlatPathsCairo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FlatPathsRatio)->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
