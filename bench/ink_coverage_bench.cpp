// Ink coverage and the separate action on the render benchmark's A4 scene
// of 10,000 paths (flat, linear and circular paints on 4 process and 2 spot
// separations). In one run:
//  - calculateInkCoverage at 150 ppi beside Ghostscript's ink_cov device at
//    150 dpi on the scene's PostScript twin (target: at most 1.0x), each in
//    a child process so that the peak resident set size printed is its own
//    (the calculation holds a few lines of the render, not the page);
//  - separate of the whole scene beside transform with copies of it, as many
//    stepped copies as separate makes plates (target: at most 2x).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"

#include <kernel/edit/transform.h>
#include <kernel/separation/ink_coverage.h>
#include <kernel/separation/separate.h>
#include <kernel/separation/separation_usage.h>

#include <benchmark/benchmark.h>
#include <objectdb/objectdb.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 10000;

using BenchRun::ChildResult;
using BenchRun::InChild;

struct Shared {
  RenderBench::Scene scene;
  std::filesystem::path ps;
  long sceneMegabytes = 0;
  ChildResult ours, gs, separated, transformed;
};

Shared& TheScene() {
  static Shared shared;
  if (shared.scene.job) return shared;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildScene(shared.scene, kPaths, 4242,
                          [&](int i, std::mt19937& random, const RenderBench::ScenePath& item) {
                            RenderBench::ScenePaint paint;
                            paint.kind = static_cast<RenderBench::PaintKind>(i % 3);
                            std::uniform_int_distribution<int> percent(0, 100);
                            for (int& v : paint.first) v = random() % 2 ? 0 : percent(random);
                            for (int& v : paint.second) v = random() % 2 ? 0 : percent(random);
                            const uint16_t number =
                                RenderBench::MakeScenePaint(shared.scene, item, paint);
                            paints.push_back(paint);
                            return number;
                          });
  updateSeparationUsage(shared.scene.job);
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path folder = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
  folder /= "tivane_ink_coverage_bench";
  std::filesystem::create_directories(folder);
  shared.ps = folder / "scene.ps";
  RenderBench::WritePostScript(shared.scene, paints, shared.ps);
  shared.sceneMegabytes = RenderBench::PeakResidentMegabytes();
  return shared;
}

void BM_CalculateInkCoverage150(benchmark::State& state) {
  Shared& shared = TheScene();
  for (auto _ : state) {
    shared.ours = InChild([&] { return calculateInkCoverage(shared.scene.job, 150, 0); });
    state.SetIterationTime(shared.ours.seconds);
  }
  state.counters["ok"] = shared.ours.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(shared.ours.peakMegabytes);
  state.counters["scene_rss_MB"] = static_cast<double>(shared.sceneMegabytes);
}

void BM_GhostscriptInkCov150(benchmark::State& state) {
  Shared& shared = TheScene();
  const std::string input = shared.ps.string();
  for (auto _ : state) {
    shared.gs = InChild([&] {
      if (!std::freopen("/dev/null", "w", stdout)) return 126;
      execlp("gs", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ink_cov", "-r150",
             "-sOutputFile=-", input.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    state.SetIterationTime(shared.gs.seconds);
  }
  state.counters["ok"] = shared.gs.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(shared.gs.peakMegabytes);
}

void BM_SeparateWholeScene(benchmark::State& state) {
  Shared& shared = TheScene();
  for (auto _ : state) {
    shared.separated = InChild([&] { return separate(shared.scene.job, 1, 0, 0, 0) >= 2 ? 0 : 1; });
    state.SetIterationTime(shared.separated.seconds);
  }
  state.counters["ok"] = shared.separated.ok;
}

void BM_TransformCopiesOfScene(benchmark::State& state) {
  Shared& shared = TheScene();
  std::vector<int> usage(64, 0);
  const int plates = sepused(shared.scene.job, usage);
  for (auto _ : state) {
    shared.transformed = InChild([&] {
      QorDB::selectAll(jobGetSpahan(shared.scene.job));
      // plates - 1 stepped copies beside the originals: as many objects as
      // the plates of separate.
      transform(shared.scene.job, true, plates - 1, 0, 0, 1000.0, 1000.0, 1, 0, 0, 1, 0x8820000, 0);
      return 0;
    });
    state.SetIterationTime(shared.transformed.seconds);
  }
  state.counters["ok"] = shared.transformed.ok;
  state.counters["plates"] = plates;
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(shared.ours.seconds);
  if (shared.gs.seconds > 0) {
    state.counters["inkcov_vs_gs"] = shared.ours.seconds / shared.gs.seconds;
  }
  if (shared.transformed.seconds > 0) {
    state.counters["separate_vs_transform"] = shared.separated.seconds / shared.transformed.seconds;
  }
}

BENCHMARK(BM_CalculateInkCoverage150)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptInkCov150)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateWholeScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformCopiesOfScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
