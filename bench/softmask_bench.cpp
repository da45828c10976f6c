// Soft masks: the sample job of 60 paths under luminosity soft masks (12
// plates) rendered at 300 ppi by `tivane_host render` beside Ghostscript's
// tiffsep on its PDF twin, and flattened by `tivane_host flatten` beside
// that render. Each tool runs in a child process, five times in turn; the
// medians of their CPU times (user and system) and of their peak resident
// set sizes are printed with the ratios. Targets: the render at most 0.5x
// Ghostscript, the flatten at most 2x the render, every peak below 64 MiB.
//
// The job, the twin and the outputs stay in $TMPDIR/tivane_softmask_bench.
#include "bench/bench_run.h"
#include "bench/softmask_twin.h"
#include "tools/host_jobs.h"

#include <kernel/job/startup.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kResolution = 300;
constexpr int kRuns = 5;

struct Runs {
  std::vector<double> cpu;
  std::vector<double> peak;
  bool ok = true;
  void Add(const BenchRun::ChildResult& r) {
    cpu.push_back(r.cpuSeconds);
    peak.push_back(static_cast<double>(r.peakMegabytes));
    ok = ok && r.ok;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SoftMaskRenderFlattenGhostscript(benchmark::State& state) {
  const std::filesystem::path folder = BenchRun::Folder("tivane_softmask_bench");
  const std::filesystem::path job = folder / "softmask.job";
  const std::filesystem::path twin = folder / "softmask.pdf";
  {
    TivaneLibInitialize();
    jobstr* made = jobnew(false);
    jobnewwin(made);
    TivaneHost::SampleJobOptions options;
    options.paint = TivaneHost::SamplePaint::kSoftMask;
    TivaneHost::AddSampleJob(made, options);
    if (TivaneHost::SaveJobFile(made, job, 0) != 0) {
      state.SkipWithError("the sample job cannot be written");
      return;
    }
    SoftMaskTwin::WriteTwin(made, SoftMaskTwin::SampleTwin(made, options.paint), twin);
    jobClose(made);
  }
  const std::filesystem::path host =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tivane_host";
  Runs render, flatten, gs;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      render.Add(BenchRun::RunTool(BenchRun::HostRenderArgs(job, folder / "render", kResolution)));
      flatten.Add(BenchRun::RunTool(
          {host.string(), "flatten", job.string(), (folder / "flattened.job").string()}));
      gs.Add(BenchRun::RunTool(BenchRun::TiffsepArgs(twin, folder / "gs.tif", kResolution)));
    }
  }
  const double r = Median(render.cpu), f = Median(flatten.cpu), g = Median(gs.cpu);
  state.counters["render_s"] = r;
  state.counters["flatten_s"] = f;
  state.counters["gs_s"] = g;
  state.counters["render_over_gs"] = g > 0 ? r / g : 0;
  state.counters["flatten_over_render"] = r > 0 ? f / r : 0;
  std::printf(
      "soft-mask sample, 60 paths, 12 plates at %d ppi, medians of %d runs: render %.2f s CPU "
      "(peak %.0f MiB%s), flatten %.2f s (peak %.0f MiB%s), Ghostscript tiffsep on the PDF twin "
      "%.2f s (peak %.0f MiB%s): render %.2fx Ghostscript (target 0.5x), flatten %.2fx the render "
      "(target 2x)\n",
      kResolution, kRuns, r, Median(render.peak), render.ok ? "" : ", FAILED", f,
      Median(flatten.peak), flatten.ok ? "" : ", FAILED", g, Median(gs.peak), gs.ok ? "" : ", FAILED",
      g > 0 ? r / g : 0.0, r > 0 ? f / r : 0.0);
}

}  // namespace

BENCHMARK(BM_SoftMaskRenderFlattenGhostscript)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
