// Comparing two jobs and splitting an object by the artwork beneath it.
//
// (a) `CompareJobs` in mode 0 (a grey difference TIFF a separation pair, as
// `tivane_host compare` asks it) of the render benchmark's scene (10,000
// paths on A4, 4 process and 2 spot separations) against a copy of it moved
// by 1 mm down and right, at 300 ppi, beside Ghostscript's `tiffsep` of the
// two PostScript twins at 300 ppi followed by ImageMagick's
// `compare -metric AE` of each pair of separations: the work a user would do
// with the public tools. Target: our time at most 1.0x theirs. Ours also
// runs at 600 ppi: both jobs are rendered row by row in lock step, so the
// peak resident set size should not grow with the resolution (target: the
// two peaks within 10 %). Each side runs in a child process.
//
// (b) `transiotyp::output` of a target over 1,000 rectangles of 8 flat
// paints beside Clipper cutting the same target from the top down: the
// intersection of what is left with each rectangle, then the difference.
// Target: at most 1.5x.
//
// The jobs, PostScript twins and outputs stay in $TMPDIR/tivane_compare_bench
// (or /tmp).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"
#include "tools/host_compare.h"
#include "tools/host_jobs.h"

#include <kernel/edit/split_beneath.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 10000;
constexpr int kMoveUnits = 1000;  // 1 mm in job units

std::filesystem::path BenchFolder() { return BenchRun::Folder("tivane_compare_bench"); }

// scene.job / scene.ps and moved.job / moved.ps (made once).
void MakeScenes() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::filesystem::path folder = BenchFolder();
  RenderBench::Scene scene;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(scene, kPaths, 4242, 210, 297, paints);
  if (TivaneHost::SaveJobFile(scene.job, folder / "scene.job", 0) != 0) {
    std::fprintf(stderr, "compare_bench: cannot write %s\n", (folder / "scene.job").c_str());
  }
  RenderBench::WritePostScript(scene, paints, folder / "scene.ps");
  // The moved twin: the same drawing under a translation of 1 mm right and
  // 1 mm down (PostScript's y grows upwards).
  {
    std::ifstream in(folder / "scene.ps");
    std::ofstream out(folder / "moved.ps");
    std::string line;
    const double points = kMoveUnits * 72.0 / QorDB::getppi();
    while (std::getline(in, line)) {
      out << line << '\n';
      if (line.rfind("cs setcolorspace", 0) == 0) {
        out << points << ' ' << -points << " translate\n";
      }
    }
  }
  jobClose(scene.job);
  std::ostringstream log;
  TivaneHost::TransformRequest move;
  move.kind = TivaneHost::TransformRequest::Kind::kMove;
  move.moveV = kMoveUnits;
  move.moveH = kMoveUnits;
  if (TivaneHost::RunTransform(folder / "scene.job", folder / "moved.job", move, log) != 0) {
    std::fprintf(stderr, "compare_bench: the moved job failed:\n%s", log.str().c_str());
  }
}

using BenchRun::ChildResult;
using BenchRun::InChild;

std::map<int, ChildResult> gOurs;  // by resolution
ChildResult gGhostscript;
ChildResult gImageMagick;
int gPairsCompared = 0;

void BM_CompareJobsMode0(benchmark::State& state) {
  MakeScenes();
  const int resolution = static_cast<int>(state.range(0));
  const std::filesystem::path folder = BenchFolder();
  const std::filesystem::path out = folder / ("ours-" + std::to_string(resolution));
  std::filesystem::remove_all(out);
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      TivaneLibInitialize();
      std::ostringstream log;
      TivaneHost::CompareRequest request;
      request.resolution = resolution;
      request.noJob = true;
      const int rc =
          TivaneHost::RunCompare(folder / "scene.job", folder / "moved.job", out, request, log);
      if (rc != 0) std::fputs(log.str().c_str(), stderr);
      return rc;
    });
    state.SetIterationTime(result.seconds);
  }
  gOurs[resolution] = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

// Runs `args` with its standard output and error to /dev/null.
ChildResult RunSilently(const std::vector<std::string>& args) {
  return InChild([&] {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return 127;
  });
}

void BM_GhostscriptAndImageMagick(benchmark::State& state) {
  MakeScenes();
  const std::filesystem::path folder = BenchFolder();
  ChildResult gs, magick;
  int pairs = 0;
  for (auto _ : state) {
    gs = {};
    magick = {};
    gs.ok = true;
    magick.ok = true;
    for (const char* name : {"scene", "moved"}) {
      const std::filesystem::path out = folder / (std::string("gs-") + name);
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      const ChildResult run = RunSilently(
          BenchRun::TiffsepArgs(folder / (std::string(name) + ".ps"), out / "gs.tif", 300));
      gs.seconds += run.seconds;
      gs.peakMegabytes = std::max(gs.peakMegabytes, run.peakMegabytes);
      gs.ok = gs.ok && run.ok;
    }
    // One comparison per separation file tiffsep wrote ("gs(NAME).tif"):
    // `compare` answers 1 when the pictures differ, which they do.
    pairs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "gs-scene")) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("gs(", 0) != 0) continue;
      const ChildResult run = RunSilently({"compare", "-metric", "AE", entry.path().string(),
                                           (folder / "gs-moved" / file).string(), "null:"});
      magick.seconds += run.seconds;
      magick.peakMegabytes = std::max(magick.peakMegabytes, run.peakMegabytes);
      ++pairs;
    }
    magick.ok = pairs > 0;
    state.SetIterationTime(gs.seconds + magick.seconds);
  }
  gGhostscript = gs;
  gImageMagick = magick;
  gPairsCompared = pairs;
  state.counters["ok"] = gs.ok && magick.ok;
  state.counters["pairs"] = pairs;
  state.counters["gs_s"] = gs.seconds;
  state.counters["compare_s"] = magick.seconds;
  state.counters["peak_rss_MB"] =
      static_cast<double>(std::max(gs.peakMegabytes, magick.peakMegabytes));
}

// ---- (b) splitting a target by 1,000 rectangles --------------------------------------

constexpr int kRectangles = 1000;

struct SplitScene {
  RenderBench::Scene scene;
  std::vector<std::array<int, 4>> rectangles;  // top, left, bottom, right; bottom first
  std::array<int, 4> target{};
  QorDB::Path* targetPath = nullptr;
};

SplitScene& TheSplitScene() {
  static SplitScene* made = nullptr;
  if (made) return *made;
  made = new SplitScene;
  RenderBench::Scene& scene = made->scene;
  const double mm = QorDB::getppi() / 25.4;
  RenderBench::StartScene(scene, static_cast<int>(250 * mm), static_cast<int>(250 * mm));
  std::vector<uint16_t> paints;
  for (int p = 0; p < 8; ++p) {
    RenderBench::ScenePaint paint;
    paint.first = {10 * p, 80 - 10 * p, 5 * p, 20, 0, 0};
    RenderBench::ScenePath box;
    paints.push_back(RenderBench::MakeScenePaint(scene, box, paint));
  }
  std::mt19937 random(71);
  std::uniform_real_distribution<double> size(5 * mm, 30 * mm);
  std::uniform_real_distribution<double> place(0, 220 * mm);
  std::uniform_int_distribution<int> paintOf(0, 7);
  for (int i = 0; i < kRectangles; ++i) {
    const int top = static_cast<int>(place(random));
    const int left = static_cast<int>(place(random));
    const std::array<int, 4> r = {top, left, top + static_cast<int>(size(random)),
                                  left + static_cast<int>(size(random))};
    QorDB::Path* path = QorDB::rec2pat(r[0], r[1], r[2], r[3]);
    path->setPaint(paints[static_cast<std::size_t>(paintOf(random))]);
    QorDB::objins(scene.layer, path);
    made->rectangles.push_back(r);
  }
  made->target = {static_cast<int>(20 * mm), static_cast<int>(20 * mm), static_cast<int>(230 * mm),
                  static_cast<int>(230 * mm)};
  made->targetPath =
      QorDB::rec2pat(made->target[0], made->target[1], made->target[2], made->target[3]);
  made->targetPath->setPaint(paints[0]);
  QorDB::objins(scene.layer, made->targetPath);
  return *made;
}

class CountingSplit : public transiotyp {
 public:
  using transiotyp::transiotyp;
  int regions = 0;
  void output_part(jobstr*, QorDB::Object*, int, int) override { ++regions; }
};

double gSplitOurs = 0, gSplitClipper = 0;

void BM_TransiotypOutput(benchmark::State& state) {
  SplitScene& s = TheSplitScene();
  int regions = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CountingSplit split(s.scene.job, nullptr, s.targetPath, -1);
    split.output(s.scene.job, s.targetPath);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    regions = split.regions;
    state.SetIterationTime(seconds);
  }
  gSplitOurs = seconds;
  state.counters["regions"] = regions;
}

ClipperLib::Path Polygon(const std::array<int, 4>& r) {
  return {{r[1], r[0]}, {r[3], r[0]}, {r[3], r[2]}, {r[1], r[2]}};
}

void BM_ClipperCutFromTheTop(benchmark::State& state) {
  SplitScene& s = TheSplitScene();
  std::size_t regions = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ClipperLib::Paths rest = {Polygon(s.target)};
    regions = 0;
    for (auto r = s.rectangles.rbegin(); r != s.rectangles.rend() && !rest.empty(); ++r) {
      ClipperLib::Clipper clipper;
      clipper.AddPaths(rest, ClipperLib::ptSubject, true);
      clipper.AddPath(Polygon(*r), ClipperLib::ptClip, true);
      ClipperLib::Paths region;
      clipper.Execute(ClipperLib::ctIntersection, region, ClipperLib::pftNonZero);
      if (!region.empty()) ++regions;
      clipper.Execute(ClipperLib::ctDifference, rest, ClipperLib::pftNonZero);
    }
    if (!rest.empty()) ++regions;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(rest);
    state.SetIterationTime(seconds);
  }
  gSplitClipper = seconds;
  state.counters["regions"] = static_cast<double>(regions);
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gOurs.size());
  const double theirs = gGhostscript.seconds + gImageMagick.seconds;
  const ChildResult& at300 = gOurs[300];
  const ChildResult& at600 = gOurs[600];
  if (theirs > 0) {
    state.counters["compare_ratio"] = at300.seconds / theirs;
    std::printf(
        "compare at 300 ppi: ours %.2f s (peak %ld MB%s), Ghostscript tiffsep x2 %.2f s (peak %ld "
        "MB) + ImageMagick compare x%d %.2f s (peak %ld MB), ratio %.2f (target 1.0)\n",
        at300.seconds, at300.peakMegabytes, at300.ok ? "" : ", FAILED", gGhostscript.seconds,
        gGhostscript.peakMegabytes, gPairsCompared, gImageMagick.seconds,
        gImageMagick.peakMegabytes, at300.seconds / theirs);
  }
  if (at300.peakMegabytes > 0) {
    const double growth = static_cast<double>(at600.peakMegabytes) / at300.peakMegabytes;
    state.counters["peak_600_over_300"] = growth;
    std::printf(
        "compare peak RSS: %ld MB at 300 ppi, %ld MB at 600 ppi (%.2fx, target within 10 %%); "
        "600 ppi took %.2f s\n",
        at300.peakMegabytes, at600.peakMegabytes, growth, at600.seconds);
  }
  if (gSplitClipper > 0) {
    state.counters["split_ratio"] = gSplitOurs / gSplitClipper;
    std::printf("split over %d rectangles: ours %.3f s, Clipper %.3f s, ratio %.2f (target 1.5)\n",
                kRectangles, gSplitOurs, gSplitClipper, gSplitOurs / gSplitClipper);
  }
  std::printf("jobs and outputs in %s\n", BenchFolder().c_str());
}

}  // namespace

BENCHMARK(BM_CompareJobsMode0)
    ->Arg(300)
    ->Arg(600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptAndImageMagick)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransiotypOutput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperCutFromTheTop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
