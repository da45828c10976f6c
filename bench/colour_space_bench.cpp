// Output colour spaces against Little CMS called directly: for each of
// 1,000,000 colours of a job with 12 separations, a CsDeviceN built from the
// colour's 16-bit values and its SepsToBuffer, beside cmsDoTransform of the
// same 16-bit values to 8 bits through a null transform
// (cmsFLAGS_NULLTRANSFORM), one call per colour as an output writer makes
// them. The last benchmark prints the ratio of the processor times of this
// run (target: at most 3). BM_CachedQueries asks IsPureCMYK and GetSepSorted of
// one built colour space; they allocate nothing.

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kColours = 1000000;
constexpr int kSeparations = 12;

// The job: the process separations and eight spot colours, all used.
jobstr* Job() {
  static jobstr* job = [] {
    TivaneLibInitialize();
    jobstr* j = jobnew(false);
    sepnewcmyk(j, -1, false);
    for (int i = 0; i < kSeparations - 4; ++i) {
      TivaneLib::AddSeparation(j, "Spot " + std::to_string(i), -360.0F, 10 * i, 50, 0, 0);
    }
    SetSeparationUsage(j, std::vector<int>(64, 1));
    return j;
  }();
  return job;
}

// 64 values per colour; the job's slots get 0..25600 or, now and then,
// 0xFF00 (not painted).
const std::vector<uint16_t>& Colours() {
  static const std::vector<uint16_t> colours = [] {
    std::vector<uint16_t> values(static_cast<size_t>(kColours) * 64, 0xFF00);
    std::mt19937 random(11);
    for (int c = 0; c < kColours; ++c) {
      for (int s = 0; s < kSeparations; ++s) {
        const unsigned r = random();
        values[static_cast<size_t>(c) * 64 + static_cast<size_t>(s)] =
            r % 16 == 0 ? uint16_t{0xFF00} : static_cast<uint16_t>(r % 25601);
      }
    }
    return values;
  }();
  return colours;
}

double gOurs = 0;
double gLittleCms = 0;

// The processor time of this thread: the build machines run many jobs at
// once, and the wall time of one side then says more about the others.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `perColour` (values of one colour -> a byte it wrote) over every
// colour; the processor seconds of the last iteration.
template <class PerColour>
double TimeColours(benchmark::State& state, PerColour perColour) {
  const std::vector<uint16_t>& colours = Colours();
  double seconds = 0;
  unsigned sum = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int c = 0; c < kColours; ++c) {
      sum += perColour(colours.data() + static_cast<size_t>(c) * 64);
    }
    seconds = ThreadSeconds() - start;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kColours);
  return seconds;
}

void BM_CsDeviceNSepsToBuffer(benchmark::State& state) {
  const jobstr* job = Job();
  std::array<uint8_t, 64> out{};
  gOurs = TimeColours(state, [&](const uint16_t* values) {
    const CsDeviceN space(job, values, 1, 25600, false, false, true, false, 4, false, false, false,
                          false, false);
    space.SepsToBuffer(out.data(), values);
    return out[0];
  });
}

void BM_cmsDoTransform(benchmark::State& state) {
  const cmsUInt32Number in = COLORSPACE_SH(PT_MCH12) | CHANNELS_SH(kSeparations) | BYTES_SH(2);
  const cmsUInt32Number outFormat =
      COLORSPACE_SH(PT_MCH12) | CHANNELS_SH(kSeparations) | BYTES_SH(1);
  cmsHTRANSFORM transform = cmsCreateTransform(nullptr, in, nullptr, outFormat, INTENT_PERCEPTUAL,
                                               cmsFLAGS_NULLTRANSFORM);
  if (!transform) {
    state.SkipWithError("no null transform");
    return;
  }
  std::array<uint8_t, 64> out{};
  gLittleCms = TimeColours(state, [&](const uint16_t* values) {
    cmsDoTransform(transform, values, out.data(), 1);
    return out[0];
  });
  cmsDeleteTransform(transform);
}

void BM_CachedQueries(benchmark::State& state) {
  const std::vector<uint16_t>& colours = Colours();
  const CsDeviceN space(Job(), colours.data(), 1, 25600, false, false, true, false, 4, false, false,
                        false, false, true);
  int sum = 0;
  for (auto _ : state) {
    sum += space.IsPureCMYK() ? 1 : 0;
    for (int n = 0; n < kSeparations; ++n) sum += space.GetSepSorted(n);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gOurs);
  const double ratio = gLittleCms > 0 ? gOurs / gLittleCms : 0;
  state.counters["ratio"] = ratio;
  std::printf("CsDeviceN + SepsToBuffer / cmsDoTransform: %.3f (target at most 3)\n", ratio);
}

}  // namespace

BENCHMARK(BM_CsDeviceNSepsToBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cmsDoTransform)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CachedQueries);
BENCHMARK(BM_Ratio)->Iterations(1);
