// Gradation scan-line output beside pixman: a linear and a circular vignette
// of 400 bands over 100 x 100 mm at 2400 pixels per inch (9449 x 9449
// pixels of one separation), through the band objects and the scan-line
// filler, against pixman 0.42 filling the same gradient into an a8 image.
// Each benchmark reports nanoseconds per megapixel; the last one prints the
// ratios of this run (target: at most 2) and the band tree's peak memory.
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/gradation_output.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/units.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pixman.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Four benchmarks each time one gradient on one side and store the mean seconds per megapixel in a
// shared map under a text key; the ratio benchmark reads the map back. The band side draws from
// one job built on first use and also records heap growth at its first output line. The ratios
// therefore need the four timed runs to come first.
constexpr int kPixels = 9449;  // 100 mm at 2400 ppi
constexpr double kMegapixels = double{kPixels} * kPixels / 1e6;

// The order of construction matters: library first, then job, then separation, whose returned
// index selects the colour byte that both paints vary.
struct Fixture {
  jobstr* job = nullptr;
  int cyan = -1;
  int size = 0;  // 100 mm in job units
  uint16_t linear = 0;
  uint16_t circular = 0;
  Fixture() {
    TivaneLibInitialize();
    job = jobnew(false);
    cyan = TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0);
    size = static_cast<int>(100.0 / 25.4 * QorDB::getppi());
    // One byte per separation index, so the index has to lie in 0 to 63. Only that entry differs
    // between start and end, running from 0 to 100.
    std::array<uint8_t, 64> start;
    std::array<uint8_t, 64> end;
    start.fill(255);
    end.fill(255);
    start[static_cast<size_t>(cyan)] = 0;
    end[static_cast<size_t>(cyan)] = 100;
    linear = painewlincir(job, kPaintLinear, 0, start.data(), end.data(), size / 2, 0, size / 2,
                          size, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
    circular = painewlincir(job, kPaintCircular, 0, start.data(), end.data(), size / 2, 0,
                            size / 2, size, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  }
};

// A function-local static delays the library setup until a benchmark first asks for it, rather
// than running it before main.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

// Largest value over every iteration of both paints, so the smaller tree leaves no trace here.
size_t gPeakTreeBytes = 0;

void RunOutput(benchmark::State& state, uint16_t paint, const char* key) {
  Fixture& f = TheFixture();
  double seconds = 0;
  for (auto _ : state) {
    // Read before the output object exists, so that its own allocations count towards the growth.
    const size_t before = mallinfo2().uordblks;
    GradationOutput out(f.job, f.cyan, nullptr, 0);
    size_t bytes = 0;
    bool measured = false;
    // The callback captures this iteration's locals by reference and has to be set before
    // MakeOutput delivers lines.
    out.SetOutput([&](const uint8_t* data, int count, int) {
      if (!measured) {  // the band tree is complete at the first line
        gPeakTreeBytes = std::max(gPeakTreeBytes, mallinfo2().uordblks - before);
        measured = true;
      }
      benchmark::DoNotOptimize(data);
      bytes += static_cast<size_t>(count);
    });
    // This clock covers MakeOutput alone, callbacks included; constructing the output object stays
    // outside it.
    const auto t0 = std::chrono::steady_clock::now();
    out.MakeOutput(paint, 0, f.size, 0, f.size, kPixels, kPixels);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // One byte per pixel is expected, 9449 x 9449 = 89,283,601 in total; a surplus fails as well
    // as a shortage.
    if (bytes != size_t{kPixels} * kPixels) state.SkipWithError("short output");
  }
  // Two iterations taking 1.0 s together give 0.5 / 89.28 = 0.0056 s per megapixel, shown as 5.6
  // million ns.
  const double perMegapixel = seconds / static_cast<double>(state.iterations()) / kMegapixels;
  state.counters["ns_per_Mpx"] = perMegapixel * 1e9;
  Results()[key] = perMegapixel;
}

void RunPixman(benchmark::State& state, bool circular, const char* key) {
  // With null bits pixman allocates the pixels itself and frees them with the image.
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_a8, kPixels, kPixels, nullptr, 0);
  // An a8 image keeps only alpha, so the stops vary nothing else.
  pixman_gradient_stop_t stops[2] = {{pixman_double_to_fixed(0.0), {0, 0, 0, 0}},
                                     {pixman_double_to_fixed(1.0), {0, 0, 0, 0xffff}}};
  pixman_image_t* gradient = nullptr;
  if (circular) {
    // The end colour at the centre, the start on the circle.
    pixman_gradient_stop_t inward[2] = {{pixman_double_to_fixed(0.0), {0, 0, 0, 0xffff}},
                                        {pixman_double_to_fixed(1.0), {0, 0, 0, 0}}};
    // The radius grows from 0 to 4724 pixels, and offset 0 lies at the centre, hence the reversed
    // stops.
    const pixman_point_fixed_t centre = {pixman_int_to_fixed(kPixels / 2),
                                         pixman_int_to_fixed(kPixels / 2)};
    gradient = pixman_image_create_radial_gradient(&centre, &centre, 0,
                                                   pixman_int_to_fixed(kPixels / 2), inward, 2);
  } else {
    const pixman_point_fixed_t p1 = {0, 0};
    const pixman_point_fixed_t p2 = {pixman_int_to_fixed(kPixels), 0};
    gradient = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The SRC operator overwrites the destination, so the second iteration does the same work as
    // the first.
    pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, dest, 0, 0, 0, 0, 0, 0, kPixels,
                             kPixels);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(pixman_image_get_data(dest));
  }
  pixman_image_unref(gradient);
  pixman_image_unref(dest);
  const double perMegapixel = seconds / static_cast<double>(state.iterations()) / kMegapixels;
  state.counters["ns_per_Mpx"] = perMegapixel * 1e9;
  Results()[key] = perMegapixel;
}

// The key must equal "ours " or "pixman " plus the kind that BM_Ratios looks up.
void BM_LinearOutput(benchmark::State& state) { RunOutput(state, TheFixture().linear, "ours linear"); }
void BM_LinearPixman(benchmark::State& state) { RunPixman(state, false, "pixman linear"); }
void BM_CircularOutput(benchmark::State& state) {
  RunOutput(state, TheFixture().circular, "ours circular");
}
void BM_CircularPixman(benchmark::State& state) { RunPixman(state, true, "pixman circular"); }

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Results().size());
  auto& r = Results();
  for (const char* kind : {"linear", "circular"}) {
    // Indexing inserts 0 for a benchmark that was filtered out; the check below then yields ratio
    // 0 instead of dividing by zero.
    const double ours = r[std::string("ours ") + kind];
    const double theirs = r[std::string("pixman ") + kind];
    const double ratio = theirs > 0 ? ours / theirs : 0;
    std::printf("%s: ours %.1f ms/Mpx, pixman %.1f ms/Mpx, ratio %.2f (target at most 2)\n", kind,
                ours * 1e3, theirs * 1e3, ratio);
    state.counters[std::string("ratio_") + kind] = ratio;
  }
  std::printf("band tree and tables at their peak: %.1f KB\n", gPeakTreeBytes / 1024.0);
  state.counters["band_tree_KB"] = gPeakTreeBytes / 1024.0;
}

}  // namespace

BENCHMARK(BM_LinearOutput)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LinearPixman)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CircularOutput)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CircularPixman)->Unit(benchmark::kMillisecond)->Iterations(2);
// Registered last because benchmarks run in registration order by default.
BENCHMARK(BM_Ratios)->Iterations(1);
