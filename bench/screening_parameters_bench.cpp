// The screening job parameters and the used-screens walker on a large job.
//
// The job: 12 separations and 10,000 flat-painted paths whose 150 paints use
// 15 screens. A forced full update of the screening parameters (the
// used-screen masks, 15 groups with every separation's angle, the root) is
// compared with one list scan that reads each object's paint and screen: the
// issue asks for at most 2x. A second update with nothing changed must write
// no parameter (the counter "writes" is 0). `GetUsedScreeningsVisitor` over
// the same job is compared with the same scan: at most 3x.
// The last benchmark prints the ratios of the means of this run.

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/screening/screen_visitors.h>
#include <kernel/screening/screening_parameters.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_usage.h>

#include "kernel/screening/screening_parameters_p.h"

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/visitor.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 10000;
constexpr int kSeparations = 12;
constexpr int kScreens = 15;
constexpr int kPaintsPerScreen = 10;

QorGen::RecordingMessageSink gQuiet;

// The job, made once: CMYK and 8 spots, 15 PostScript screens, 150 paints
// of two separations each, 10,000 paths.
jobstr* BigJob() {
  static jobstr* job = nullptr;
  if (job) return job;
  QorGen::SetMessageSink(&gQuiet);
  TivaneLibInitialize();
  job = jobnew(false);
  for (int i = 0; i < kSeparations; ++i) {
    TivaneLib::AddSeparation(job, "Ink " + std::to_string(i), -360.0F, (i * 7) % 100,
                             (i * 13) % 100, (i * 29) % 100, (i * 3) % 100);
  }
  std::vector<uint16_t> screens;
  while (static_cast<int>(job->screens->screens.size()) < kScreens) {
    const size_t n = job->screens->screens.size();
    std::vector<float> angles(64, kNoScreenAngle);
    for (int s = 0; s < kSeparations; ++s) angles[static_cast<size_t>(s)] = 7.5F * (s + n);
    scrnew(job, ("Screen " + std::to_string(n)).c_str(), 1, 100.0F + static_cast<float>(n),
           angles.data(), nullptr, nullptr, false);
  }
  std::vector<uint16_t> paints;
  for (int screen = 0; screen < kScreens; ++screen) {
    for (int p = 0; p < kPaintsPerScreen; ++p) {
      uint8_t values[64];
      std::fill(std::begin(values), std::end(values), 255);
      values[(screen + p) % kSeparations] = static_cast<uint8_t>(10 + p);
      values[(screen * 5 + p * 3 + 1) % kSeparations] = 100;
      paints.push_back(painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask,
                                  static_cast<uint16_t>(screen), false));
    }
  }
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  for (int i = 0; i < kPaths; ++i) {
    const int v = (i % 100) * 1000;
    const int h = (i / 100) * 1000;
    QorDB::Path* path = QorDB::rec2pat(v, h, v + 500, h + 500);
    path->setPaint(paints[static_cast<size_t>(i) % paints.size()]);
    QorDB::addontop(layer, path);
  }
  updateSeparationUsage(job);
  return job;
}

double gScanSeconds = 0;
double gUpdateSeconds = 0;
double gVisitorSeconds = 0;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class Work>
void Timed(benchmark::State& state, double& mean, Work work) {
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    total += Seconds(std::chrono::steady_clock::now() - start);
    ++runs;
  }
  mean = runs > 0 ? total / static_cast<double>(runs) : 0;
}

// The floor: one list scan reading each object's paint and its screen.
void BM_ListScanPaintAndScreen(benchmark::State& state) {
  jobstr* job = BigJob();
  Timed(state, gScanSeconds, [&] {
    uint64_t sum = 0;
    QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                         QorDB::kPropDeleted, 0);
    for (QorDB::Object* object = scan.nexgro(); object; object = scan.nexgro()) {
      sum += paintGetScreen(job, object->getPaint());
    }
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_ListScanPaintAndScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForcedFullUpdate(benchmark::State& state) {
  jobstr* job = BigJob();
  Timed(state, gUpdateSeconds,
        [&] { benchmark::DoNotOptimize(updateScreeningsParameters(job, -1, true, false, true)); });
}
BENCHMARK(BM_ForcedFullUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second update with nothing changed writes nothing.
void BM_SecondUpdateWrites(benchmark::State& state) {
  jobstr* job = BigJob();
  updateScreeningsParameters(job, -1, true, false, true);
  const int64_t before = GetScreeningParameterStatistics().writes;
  for (auto _ : state) updateScreeningsParameters(job, -1, true, false, true);
  state.counters["writes"] = static_cast<double>(GetScreeningParameterStatistics().writes - before);
}
BENCHMARK(BM_SecondUpdateWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UsedScreeningsVisitor(benchmark::State& state) {
  jobstr* job = BigJob();
  Timed(state, gVisitorSeconds, [&] {
    TivaneLib::GetUsedScreeningsVisitor visitor(job);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(job));
    benchmark::DoNotOptimize(visitor.GetUsedScreenings().size());
  });
}
BENCHMARK(BM_UsedScreeningsVisitor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  if (gScanSeconds <= 0) return;
  std::printf("forced full update / scan: %.2f (at most 2)\n", gUpdateSeconds / gScanSeconds);
  std::printf("used-screens visitor / scan: %.2f (at most 3)\n", gVisitorSeconds / gScanSeconds);
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
