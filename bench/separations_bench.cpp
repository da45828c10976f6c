// Separation edits and paint creation on a large job, and the per-pixel ink
// mixing.
//
// The job: 40 separations and 100,000 flat-painted paths. Moving the last
// separation to the front and deleting one are each compared with one
// recount of the separation usage (the artwork walk that dominates both):
// a ratio near 1 is one recount per operation, whatever the number of
// display positions moved. Creating distinct paints is timed per paint at
// 10,000 and 50,000 paints: near-constant cost gives a ratio near 1.
// `seppixcmyk` is compared with the same mixing over the same inks held in a
// plain array, and with the walk over the separation records it replaced.
// The last benchmark prints the ratios of the means of this run.

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include "kernel/separation/separation_edit_p.h"
#include "kernel/separation/separation_p.h"

#include <genlib/message.h>
#include <objectdb/objectdb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 100000;
constexpr int kSeparations = 40;
constexpr int kPixels = 4096;

QorGen::RecordingMessageSink gQuiet;

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  QorGen::SetMessageSink(&gQuiet);
  TivaneLibInitialize();
}

// A job of 40 separations (the four process ones, some spots opaque) and
// 100,000 paths, each painted with one of 200 flat paints of a few
// separations; made once.
jobstr* BigJob() {
  static jobstr* job = nullptr;
  if (job) return job;
  Start();
  job = jobnew(false);
  sepnewcmyk(job, -1, false);
  for (int i = 4; i < kSeparations; ++i) {
    const int slot =
        TivaneLib::AddSeparation(job, "Spot " + std::to_string(i), -360.0F, (i * 7) % 100,
                                 (i * 13) % 100, (i * 29) % 100, (i * 3) % 100);
    if (i % 9 == 0) markSeparationAsOpaque(job, slot, true);
  }
  std::vector<uint16_t> paints;
  for (int p = 0; p < 200; ++p) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[p % kSeparations] = static_cast<uint8_t>(10 + p % 90);
    values[(p * 7 + 3) % kSeparations] = 100;
    paints.push_back(painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
  }
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  for (int i = 0; i < kPaths; ++i) {
    const int v = (i % 1000) * 1000;
    const int h = (i / 1000) * 1000;
    QorDB::Path* path = QorDB::rec2pat(v, h, v + 500, h + 500);
    path->setPaint(paints[static_cast<size_t>(i) % paints.size()]);
    QorDB::addontop(layer, path);
  }
  updateSeparationUsage(job);
  return job;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The mean seconds per iteration of each benchmark of this run.
double gRecountSeconds = 0;
double gMoveSeconds = 0;
double gDeleteSeconds = 0;
double gPaintSeconds10k = 0;  // per paint
double gPaintSeconds50k = 0;  // per paint
double gPixelSeconds = 0;     // per pixel
double gPlainSeconds = 0;     // per pixel
double gRecordWalkSeconds = 0;

void BM_UsageRecount(benchmark::State& state) {
  jobstr* job = BigJob();
  for (auto _ : state) updateSeparationUsage(job);
  gRecountSeconds = 0;
  const auto start = std::chrono::steady_clock::now();
  updateSeparationUsage(job);
  gRecountSeconds = Seconds(std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_UsageRecount)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last of the 40 separations to the front and back again: two moves of
// 39 positions per iteration.
void BM_MoveLastToFront(benchmark::State& state) {
  jobstr* job = BigJob();
  double total = 0;
  int64_t moves = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MoveSeparation(job, kSeparations - 1, 0);
    MoveSeparation(job, 0, kSeparations - 1);
    total += Seconds(std::chrono::steady_clock::now() - start);
    moves += 2;
  }
  gMoveSeconds = total / static_cast<double>(moves);
  state.counters["ms_per_move"] = gMoveSeconds * 1e3;
}
BENCHMARK(BM_MoveLastToFront)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deleting the separation at display position 0 (it moves past the 39
// others); adding it again is not timed.
void BM_DeleteSeparation(benchmark::State& state) {
  jobstr* job = BigJob();
  double total = 0;
  for (auto _ : state) {
    const int slot = sepsor(job, 0);
    const std::string name = GetSeparationName(job, slot);
    const auto start = std::chrono::steady_clock::now();
    deleteSeparation(job, slot);
    total += Seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    const int added = TivaneLib::AddSeparation(job, name, -360.0F, 0, 0, 0, 100);
    MoveSeparation(job, DisplayPositionOfSlot(job, added), 0);
    state.ResumeTiming();
  }
  gDeleteSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeleteSeparation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// `state.range(0)` distinct paints into a fresh job.
void BM_CreatePaints(benchmark::State& state) {
  Start();
  const int n = static_cast<int>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      paityp record;
      record.fla = i % 5 == 0 ? kPaintLinear : kPaintFlat;
      record.col = static_cast<uint16_t>(i % 7);
      record.par1 = i;
      record.mat[0] = i % 3;
      benchmark::DoNotOptimize(painewrec(job, record, true));
    }
    total += Seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
  const double perPaint = total / static_cast<double>(state.iterations()) / n;
  (n == 10000 ? gPaintSeconds10k : gPaintSeconds50k) = perPaint;
  state.counters["ns_per_paint"] = perPaint * 1e9;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CreatePaints)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pixels of 64 values by slot, about half of them without ink.
const std::vector<std::array<uint8_t, 64>>& Pixels() {
  static const std::vector<std::array<uint8_t, 64>> pixels = [] {
    std::mt19937 random(12345);
    std::vector<std::array<uint8_t, 64>> made(kPixels);
    for (auto& pixel : made) {
      for (uint8_t& v : pixel) v = random() % 2 ? static_cast<uint8_t>(random() % 256) : 0;
    }
    return made;
  }();
  return pixels;
}

// Mixes every pixel with `mix` (pixel, out[4]) for each iteration, then
// times 20 more rounds for the ratios: the mean seconds per pixel.
template <class Mix>
double MixPixels(benchmark::State& state, const Mix& mix) {
  const auto& pixels = Pixels();
  auto round = [&] {
    for (const auto& pixel : pixels) {
      int out[4];
      mix(pixel.data(), out);
      benchmark::DoNotOptimize(out[0] + out[1] + out[2] + out[3]);
    }
  };
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * kPixels);
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < 20; ++r) round();
  return Seconds(std::chrono::steady_clock::now() - start) / (20.0 * kPixels);
}

void BM_Seppixcmyk(benchmark::State& state) {
  jobstr* job = BigJob();
  gPixelSeconds = MixPixels(state, [job](const uint8_t* pixel, int out[4]) {
    seppixcmyk(job, pixel, out[0], out[1], out[2], out[3]);
  });
}
BENCHMARK(BM_Seppixcmyk)->UseRealTime();

// The same inks in a plain array (display order: slot, shares of C, M, Y, K,
// opaque), mixed with the same arithmetic: the cost of the mixing alone.
struct PlainInk {
  int slot;
  double share[4];
  bool opaque;
};

std::vector<PlainInk> PlainInks(const jobstr* job) {
  std::vector<PlainInk> inks;
  const SeparationList& list = *job->separations;
  for (int p = 0; p < list.count; ++p) {
    const SeparationRecord& record = list.records[list.displayOrder[p]];
    if (record.IsFree()) continue;
    inks.push_back({list.displayOrder[p],
                    {record.c / 100.0, record.m / 100.0, record.y / 100.0, record.k / 100.0},
                    record.opaque != 0});
  }
  return inks;
}

void PlainMix(const std::vector<PlainInk>& inks, const uint8_t* pixel, int out[4]) {
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  for (const PlainInk& ink : inks) {
    const uint8_t v = pixel[ink.slot];
    if (v == 0) continue;
    const double share = v / 255.0;
    for (int i = 0; i < 4; ++i) {
      f[i] = ink.opaque ? f[i] + ((1.0 - ink.share[i]) - f[i]) * share
                        : f[i] * (1.0 - ink.share[i] * share);
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = 255 - static_cast<int>(std::lround(255.0 * f[i]));
}

void BM_PlainArrayMix(benchmark::State& state) {
  const std::vector<PlainInk> inks = PlainInks(BigJob());
  int mismatches = 0;
  for (const auto& pixel : Pixels()) {
    int out[4];
    PlainMix(inks, pixel.data(), out);
    int c = 0, m = 0, y = 0, k = 0;
    seppixcmyk(BigJob(), pixel.data(), c, m, y, k);
    mismatches += out[0] != c || out[1] != m || out[2] != y || out[3] != k;
  }
  state.counters["mismatches"] = mismatches;
  gPlainSeconds =
      MixPixels(state, [&inks](const uint8_t* pixel, int out[4]) { PlainMix(inks, pixel, out); });
}
BENCHMARK(BM_PlainArrayMix)->UseRealTime();

// The walk over the separation records that seppixcmyk made before it read
// the ink table: display order, the record of each slot, its CMYK divided
// per pixel.
void RecordWalkMix(const jobstr* job, const uint8_t* pixel, int out[4]) {
  const SeparationList& list = *job->separations;
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  for (int p = 0; p < list.count; ++p) {
    const int slot = list.displayOrder[p];
    const SeparationRecord& record = list.records[slot];
    if (record.IsFree() || pixel[slot] == 0) continue;
    const double share = pixel[slot] / 255.0;
    const int ink[4] = {record.c, record.m, record.y, record.k};
    for (int i = 0; i < 4; ++i) {
      const double k = ink[i] / 100.0;
      f[i] = record.opaque ? f[i] + ((1.0 - k) - f[i]) * share : f[i] * (1.0 - k * share);
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = 255 - static_cast<int>(std::lround(255.0 * f[i]));
}

void BM_RecordWalkMix(benchmark::State& state) {
  const jobstr* job = BigJob();
  gRecordWalkSeconds =
      MixPixels(state, [job](const uint8_t* pixel, int out[4]) { RecordWalkMix(job, pixel, out); });
}
BENCHMARK(BM_RecordWalkMix)->UseRealTime();

// The ratios of the means above; run it with the others.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gRecountSeconds);
  if (gRecountSeconds <= 0 || gPlainSeconds <= 0 || gPaintSeconds10k <= 0) {
    state.SkipWithError("run every benchmark of this program in the same run");
    return;
  }
  state.counters["move_per_recount"] = gMoveSeconds / gRecountSeconds;
  state.counters["delete_per_recount"] = gDeleteSeconds / gRecountSeconds;
  state.counters["paint_50k_per_10k"] = gPaintSeconds50k / gPaintSeconds10k;
  state.counters["seppixcmyk_per_plain"] = gPixelSeconds / gPlainSeconds;
  state.counters["record_walk_per_plain"] = gRecordWalkSeconds / gPlainSeconds;
  state.counters["Mpx_per_s"] = 1e-6 / gPixelSeconds;
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
