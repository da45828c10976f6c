// The render path end to end: one A4 scene of 1,000 and of 10,000 paths
// (flat, linear and circular paints, a third each) on 4 process and 2 spot
// separations, written both as a job file and as PostScript (DeviceN
// colours, axial and radial shfill, the pixel-centre rule by
// `0 0 .setfilladjust2`, `0.002 setsmoothness`). In one run it times our
// render path at 600 ppi (open the job, render, six uncompressed TIFFs,
// as `tivane_host render` does without its preview) beside Ghostscript's
// `tiffsep` device on the PostScript twin, and writing the same TIFF bytes
// alone (the floor both stand on). Each side runs in a child process, so
// the peak resident set size printed is that side's own. Target: our time
// at most 0.5x Ghostscript's.
//
// The scenes and outputs stay in $TMPDIR/tivane_render_bench (or /tmp):
// scene-N.job and scene-N.ps; the 30-path scene serves as a fuzz seed.
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <benchmark/benchmark.h>
#include <imagelib/tiff_writer.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kResolution = 600.0;

std::filesystem::path BenchFolder() { return BenchRun::Folder("tivane_render_bench"); }

// The scene of `paths` paths as scene-N.job and scene-N.ps (made once).
std::filesystem::path SceneFiles(int paths) {
  const std::filesystem::path folder = BenchFolder();
  const std::filesystem::path job = folder / ("scene-" + std::to_string(paths) + ".job");
  static std::map<int, bool> made;
  if (made[paths]) return job;
  RenderBench::Scene scene;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(scene, paths, 4242, 210, 297, paints);
  if (TivaneHost::SaveJobFile(scene.job, job, 0) != 0) {
    std::fprintf(stderr, "render_bench: cannot write %s\n", job.c_str());
  }
  RenderBench::WritePostScript(scene, paints, folder / ("scene-" + std::to_string(paths) + ".ps"));
  jobClose(scene.job);
  made[paths] = true;
  return job;
}

using BenchRun::ChildResult;
using BenchRun::InChild;

struct Timing {
  ChildResult ours, gs;
};
std::map<int, Timing> gTimings;
ChildResult gTiffFloor;

void BM_OurRenderPath(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  const std::filesystem::path job = SceneFiles(paths);
  const std::filesystem::path out = BenchFolder() / ("ours-" + std::to_string(paths));
  std::filesystem::create_directories(out);
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      std::ostringstream log;
      std::ostringstream progress;
      const int rc = TivaneHost::RunRender(job, out, kResolution, log, progress, false);
      if (rc != 0) std::fputs(log.str().c_str(), stderr);
      return rc;
    });
    state.SetIterationTime(result.seconds);
  }
  gTimings[paths].ours = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

void BM_GhostscriptTiffsep(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  SceneFiles(paths);
  const std::filesystem::path ps = BenchFolder() / ("scene-" + std::to_string(paths) + ".ps");
  const std::filesystem::path out = BenchFolder() / ("gs-" + std::to_string(paths));
  std::filesystem::create_directories(out);
  const std::string output = "-sOutputFile=" + (out / "gs.tif").string();
  const std::string input = ps.string();
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      execlp("gs", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffsep", "-r600",
             "-dGraphicsAlphaBits=1", "-sCompression=none", output.c_str(), input.c_str(),
             static_cast<char*>(nullptr));
      return 127;
    });
    state.SetIterationTime(result.seconds);
  }
  gTimings[paths].gs = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

// Six uncompressed TIFFs of the page's size written from one blank row: the
// bytes both renders must put on disk.
void BM_TiffBytesAlone(benchmark::State& state) {
  const std::filesystem::path out = BenchFolder() / "floor";
  std::filesystem::create_directories(out);
  const int width = static_cast<int>(std::ceil(210 / 25.4 * kResolution));
  const int height = static_cast<int>(std::ceil(297 / 25.4 * kResolution));
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      std::vector<uint8_t> row(static_cast<std::size_t>(width), 0);
      for (int plane = 0; plane < RenderBench::kSeparations; ++plane) {
        QorSys::TiffImageWriter writer;
        QorSys::TiffWriteSettings settings;
        settings.width = static_cast<uint32_t>(width);
        settings.height = static_cast<uint32_t>(height);
        settings.resolution = kResolution;
        if (!writer.Open((out / (std::to_string(plane) + ".tif")).string(), settings)) return 1;
        for (int y = 0; y < height; ++y) {
          if (!writer.WriteRow(row.data())) return 1;
        }
        if (!writer.Finish()) return 1;
      }
      return 0;
    });
    state.SetIterationTime(result.seconds);
  }
  gTiffFloor = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gTimings.size());
  for (const auto& [paths, t] : gTimings) {
    if (t.gs.seconds <= 0) continue;
    state.counters["ratio_" + std::to_string(paths)] = t.ours.seconds / t.gs.seconds;
    std::printf(
        "%d paths at 600 ppi: ours %.2f s (peak %ld MB%s), Ghostscript tiffsep %.2f s (peak %ld "
        "MB%s), "
        "ratio %.2f (target 0.5); the TIFF bytes alone %.2f s\n",
        paths, t.ours.seconds, t.ours.peakMegabytes, t.ours.ok ? "" : ", FAILED", t.gs.seconds,
        t.gs.peakMegabytes, t.gs.ok ? "" : ", FAILED", t.ours.seconds / t.gs.seconds,
        gTiffFloor.seconds);
  }
  std::printf("scenes and outputs in %s\n", BenchFolder().c_str());
}

}  // namespace

BENCHMARK(BM_OurRenderPath)
    ->Arg(30)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsep)
    ->Arg(30)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffBytesAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
