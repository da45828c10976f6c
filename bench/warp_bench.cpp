// Grid warp: a 4,000 x 4,000 CMYK picture (placed at 300 ppi) warped through
// a 10 x 10 grid into a new picture at 300 ppi, beside ImageMagick's
// `-distort Shepards` of the same TIFF with the grid's 121 point pairs (one
// thread, run as a child process); and paths of 10^4, 10^5 and 10^6 points
// warped through the same grid, reported as time per point (it should stay
// flat). The last benchmark prints the ratio of this run.

#include "bench/bench_run.h"
#include "bench/cmyk_tiff_file.h"
#include "bench/mean_seconds.h"

#include <kernel/contone/map_channels.h>
#include <kernel/edit/grid_warp.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4000;  // picture pixels
constexpr int kPpi = 300;
constexpr int kGridPoints = 11;  // 10 x 10 cells

using BenchRun::MeanSeconds;
using BenchRun::Timed;

// Where grid point (r, c) of grid A goes: the inner points move by up to
// 2 mm in a smooth wave, the border stays.
void Displace(int r, int c, double& dv, double& dh) {
  const bool border = r == 0 || c == 0 || r == kGridPoints - 1 || c == kGridPoints - 1;
  const double amplitude = border ? 0.0 : 2.0 * QorDB::getppi() / 25.4;
  dv = amplitude * std::sin(0.7 * r + 0.3 * c);
  dh = amplitude * std::cos(0.5 * r - 0.4 * c);
}

struct WarpScene {
  WarpScene() {
    TivaneLibInitialize();
    warini();
    FileSelector::Instance().setUseTempFiles(true);
    job = jobnew(false);
    sepnewcmyk(job, -1, true);
    layer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(job), layer);
    folder = BenchRun::Folder("warp_bench");
    tiff = folder / "picture.tif";
    if (!BenchRun::WriteCmykTiff(tiff, kSide)) return;  // 600 ppi, placed at twice its size
    unit = static_cast<double>(QorDB::getppi()) / kPpi;
    side = static_cast<int>(std::lround(kSide * unit));
    QorSys::filref ref;
    ref.SetPath(tiff.string());
    const int map = mapdattif(job, ref);
    if (map < 0) return;
    const int geometry[6] = {0, 0, 20000, 0, 0, 20000};
    const uint16_t paint = painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                                     kNoSoftMask, kPaintNoScreen);
    picture = QorDB::rec2pat(0, 0, side, side);
    picture->setPaint(paint);
    QorDB::objins(layer, picture);
    // The grids, and the same pairs in picture pixels for ImageMagick.
    griwarstr& g = *job->gridWarp;
    g.AllocateGrid(kGridPoints, kGridPoints, 0, 0);
    const double step = static_cast<double>(side) / (kGridPoints - 1);
    for (int r = 0; r < kGridPoints; ++r) {
      for (int c = 0; c < kGridPoints; ++c) {
        const int v = static_cast<int>(std::lround(r * step));
        const int h = static_cast<int>(std::lround(c * step));
        double dv = 0, dh = 0;
        Displace(r, c, dv, dh);
        const int wv = static_cast<int>(std::lround(v + dv));
        const int wh = static_cast<int>(std::lround(h + dh));
        g.SetPoint(true, r, c, v, h);
        g.SetPoint(false, r, c, wv, wh);
        char pair[96];
        std::snprintf(pair, sizeof pair, "%s%.2f,%.2f %.2f,%.2f", pairs.empty() ? "" : " ",
                      h / unit, v / unit, wh / unit, wv / unit);
        pairs += pair;
      }
    }
    g.ComputeBounds(0);
    g.ComputeBounds(1);
    griwarctppi = kPpi;
    ready = true;
  }

  // Warps `object` alone; the warped copy is dropped again. The count of
  // objects warped.
  int WarpOnly(QorDB::Object* object) {
    QorDB::flaset(object, QorDB::kPropSelected);
    int warped = 0;
    gridwarpdo(job, false, &warped);
    QorDB::Layer* made = laycur(job);
    if (made && made != layer) {
      QorDB::objext(made);
      QorDB::objrem(made);
    }
    return warped;
  }

  jobstr* job = nullptr;
  QorDB::Layer* layer = nullptr;
  QorDB::Path* picture = nullptr;
  std::filesystem::path folder, tiff;
  std::string pairs;
  double unit = 1;
  int side = 0;
  bool ready = false;
};

WarpScene& Scene() {
  static WarpScene scene;
  return scene;
}

void BM_WarpPicture(benchmark::State& state) {
  WarpScene& s = Scene();
  if (!s.ready) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  int warped = 0;
  Timed(state, "warp", [&] { warped = s.WarpOnly(s.picture); });
  if (warped != 1) state.SkipWithError("the picture was not warped");
  state.counters["pixels"] = static_cast<double>(kSide) * kSide;
}
BENCHMARK(BM_WarpPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MagickShepards(benchmark::State& state) {
  WarpScene& s = Scene();
  if (!s.ready) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  const std::string out = (s.folder / "shepards.tif").string();
  bool ok = true;
  Timed(state, "magick", [&] {
    ok = BenchRun::RunTool({"convert", s.tiff.string(), "-distort", "Shepards", s.pairs, out}).ok &&
         ok;
  });
  if (!ok) state.SkipWithError("convert failed");
}
BENCHMARK(BM_MagickShepards)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A closed path of `state.range(0)` points running down the grid in a
// narrow zigzag (about ten cell rows crossed on the way down and back).
void BM_WarpPathPoints(benchmark::State& state) {
  WarpScene& s = Scene();
  if (!s.ready) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const double top = 0.05 * s.side, height = 0.9 * s.side;
  QorDB::Path* path = QorDB::patbeg(static_cast<int>(top), static_cast<int>(0.4 * s.side));
  for (int i = 1; i < count; ++i) {
    const double t = static_cast<double>(i) / count;
    const double along = t < 0.5 ? 2 * t : 2 - 2 * t;
    QorDB::patlin(path, static_cast<int>(top + along * height),
                  static_cast<int>((0.4 + (t < 0.5 ? 0.0 : 0.05) + 0.002 * (i % 2)) * s.side));
  }
  QorDB::patendclo(path);
  uint8_t values[64] = {};
  values[sepgetcmyk(s.job, 0)] = 100;
  path->setPaint(painewflat(s.job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false));
  QorDB::objins(s.layer, path);
  int warped = 0;
  const std::string name = "path-" + std::to_string(count);
  Timed(state, name, [&] { warped = s.WarpOnly(path); });
  QorDB::objext(path);
  QorDB::objrem(path);
  if (warped != 1) state.SkipWithError("the path was not warped");
  state.counters["ns_per_point"] = MeanSeconds()[name] * 1e9 / count;
}
BENCHMARK(BM_WarpPathPoints)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto& m = MeanSeconds();
  const auto mean = [&](const std::string& name) { return m.count(name) ? m.at(name) : 0.0; };
  const double ratio = mean("magick") > 0 ? mean("warp") / mean("magick") : 0.0;
  state.counters["warp_vs_shepards"] = ratio;
  std::printf("picture warp %.2f s, ImageMagick Shepards %.2f s: %.2fx (at most 1.0x)\n",
              mean("warp"), mean("magick"), ratio);
  for (const int n : {10000, 100000, 1000000}) {
    const double seconds = mean("path-" + std::to_string(n));
    std::printf("path of %d points: %.1f ns a point\n", n, seconds * 1e9 / n);
  }
  std::printf("peak RSS %ld MB\n", BenchRun::PeakResidentMegabytes());
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
