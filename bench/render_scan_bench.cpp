// Scan conversion of a page of paths: our scan converter, whose line
// composer only counts the spans it is handed, beside AGG 2.6
// (rasterizer_scanline_aa with scanline_bin, even-odd, one pass per path) on
// the same outlines. A4 at 600 ppi (4961 x 7016 pixels), 1,000 to 100,000
// paths: half rectangles, half circles of 64 cubic segments.
//
// AGG runs twice: on the outlines already flattened into pixel coordinates
// (our flattening, done before the timed loop), and on the outlines with
// their curves, which AGG flattens itself (conv_curve) inside the loop, as
// ours does when it selects the objects and builds its edge lists. A 50 % coverage threshold makes AGG's binary
// scanlines keep the pixels whose centre lies inside, as ours does, so the
// span counts nearly agree; both are printed. The last benchmark prints the
// ratios of this run (our time over AGG's, for both AGG runs; the target is
// at most 1.0) and the peak resident set size.
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_line.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "bench/render_bench_scene.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <benchmark/benchmark.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sys/resource.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <agg_conv_curve.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_bin.h>
#pragma GCC diagnostic pop

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using RenderBench::Circle;
using RenderBench::PeakResidentMegabytes;
constexpr int kWidth = 4961;   // 210 mm at 600 ppi
constexpr int kHeight = 7016;  // 297 mm at 600 ppi

// One page of paths, and the same outlines flattened into pixels for AGG.
struct Scene {
  jobstr* job = nullptr;
  QorSys::tn_rectangle<int> page{};
  // Outline i and segment list i belong to the same path. These points are flattened beforehand,
  // so BM_AggScanlineBin does not pay for the curves.
  std::vector<std::vector<std::pair<double, double>>> outlines;  // (x, y) pixels
  std::vector<std::vector<QorDB::PathSegment>> segments;         // job units
  // Pixels per job unit. The two axes have their own factor because page size and pixel count are
  // rounded separately on each.
  double toX = 1;
  double toY = 1;
};

// Builds the page for a path count once and hands the same one to the three timed benchmarks,
// which call it before their loops, so building is not timed. The seed is fixed and a path takes
// its draws in turn, so the 1,000 paths of the small scene are also the first 1,000 of the larger
// ones.
Scene& GetScene(int paths) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  auto& scene = scenes[paths];
  if (scene) return *scene;
  scene = std::make_unique<Scene>();
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  scene->job = job;
  int process[4];
  process[0] = TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0);
  process[1] = TivaneLib::AddSeparation(job, "Magenta", -360.0F, 0, 100, 0, 0);
  process[2] = TivaneLib::AddSeparation(job, "Yellow", -360.0F, 0, 0, 100, 0);
  process[3] = TivaneLib::AddSeparation(job, "Black", -360.0F, 0, 0, 0, 100);
  setCMYKFlags(job, process);
  uint8_t values[64];
  std::fill(values, values + 64, 255);
  // One paint of 60 % cyan serves all paths; 255 leaves the other separations unpainted.
  values[process[0]] = 60;
  const uint16_t paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  const double ppi = QorDB::getppi();
  const double mm = ppi / 25.4;
  scene->page = {0, 0, static_cast<int>(std::lround(297 * mm)), static_cast<int>(std::lround(210 * mm))};
  QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> size(1 * mm, 6 * mm);
  // Positions cover the whole page and sizes are added afterwards, so shapes near an edge reach
  // past it. Both converters therefore get the page as their limit: ours as a pixel rectangle, AGG
  // as a clip box.
  std::uniform_real_distribution<double> v(0, scene->page.bottom);
  std::uniform_real_distribution<double> h(0, scene->page.right);
  const double toX = kWidth / static_cast<double>(scene->page.right);
  const double toY = kHeight / static_cast<double>(scene->page.bottom);
  scene->toX = toX;
  scene->toY = toY;
  for (int i = 0; i < paths; ++i) {
    const double s = size(random);
    const double cv = v(random);
    const double ch = h(random);
    // Even paths are rectangles s high and 0.7 s wide, odd ones circles. With s = 5 mm a rectangle
    // is 5 mm by 3.5 mm, about 118 by 83 pixels.
    QorDB::Path* path = i % 2 == 0
                            ? QorDB::rec2pat(static_cast<int>(cv), static_cast<int>(ch),
                                             static_cast<int>(cv + s), static_cast<int>(ch + s * 0.7))
                            : Circle(cv, ch, s / 2, 64);
    path->setPaint(paint);
    QorDB::objins(layer, path);
    std::vector<std::pair<double, double>> outline;
    // Walks the path as our flattening yields it until a negative result ends the loop. The walk
    // gives (v, h) and AGG wants (x, y), hence the swap.
    QorDB::scan walk;
    walk.scabeg(path, 0, -1);
    int pv = 0;
    int ph = 0;
    while (walk.scanex(pv, ph) >= 0) outline.emplace_back(ph * toX, pv * toY);
    walk.scaend();
    scene->outlines.push_back(std::move(outline));
    scene->segments.push_back(path->getSegments());
  }
  return *scene;
}

// Times are mean seconds per iteration, span counts those of a single pass. Zero means that the
// benchmark has not run for this path count.
struct Timing {
  double ours = 0;
  double agg = 0;
  double aggCurves = 0;
  int64_t oursSpans = 0;
  int64_t aggSpans = 0;
};
// Filled by the timed benchmarks and read by BM_Ratios. Google Benchmark may call a function
// several times while it settles on an iteration count; each call overwrites its fields, so the
// last call counts.
std::map<int, Timing> gTimings;


// Times a full pass over the page: making the converter, which selects the objects, then pulling
// line after line. Environment, separation table, options and cache are made once and stay outside
// the clock. The time is also taken by hand, because BM_Ratios needs it after this function has
// returned.
void BM_OurScanConverter(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  Scene& scene = GetScene(paths);
  auto environment = SC::EnvironmentFactory(scene.job, scene.page, kWidth, kHeight);
  auto table = SC::SeparationTableCmykFactory(scene.job, false);
  auto options = SC::OptionsPreviewFactory();
  auto cache = SC::CacheObjectFactory(*scene.job);
  int64_t spans = 0;
  double seconds = 0;
  // Read after GetScene, so that building the page does not count as growth caused by the render.
  const long peakBefore = PeakResidentMegabytes();
  double selection = 0;  // making the scan converter: the object query
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Restarted in each iteration, so the count stays that of one page however many iterations
    // run.
    spans = 0;
    auto backdrop = SC::CreateTopBackdrop(kWidth, table->GetChannelCount(), 0);
    SC::ScanConverterImpl impl(environment, table, {0, 0, kHeight, kWidth}, jobGetSpahan(scene.job),
                               options, backdrop, cache, 0, SC::ProgressCallback(), 1.0, 0);
    // A share of the total below and not an addition to it: both are measured from the same
    // `start`.
    selection += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SC::LineComposer composer(table->GetChannelCount(), false, false);
    while (impl.NextLine(composer)) {
      spans += static_cast<int64_t>(composer.GetSpans().size());
      // The composer is reused for the whole page, so its spans are counted first and then cleared
      // for the next line.
      composer.Reset();
    }
    benchmark::DoNotOptimize(spans);
    // Taken before the converter and the backdrop go out of scope, so their destruction is not in
    // this figure.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gTimings[paths].ours = seconds / static_cast<double>(state.iterations());
  gTimings[paths].oursSpans = spans;
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["selection_ms"] = selection * 1000 / static_cast<double>(state.iterations());
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
  // What the render added to the peak (0 when an earlier peak was higher).
  state.counters["render_peak_growth_MB"] = static_cast<double>(PeakResidentMegabytes() - peakBefore);
}

// Scans the ready pixel outlines, so the loop holds rasterizing and span counting without any
// flattening. Each path is a pass of its own, and where paths overlap the spans of each are
// counted.
void BM_AggScanlineBin(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  Scene& scene = GetScene(paths);
  agg::rasterizer_scanline_aa<> rasterizer;
  // Filling rule, threshold and clip box outlast rasterizer.reset(), which drops only the outline,
  // so setting them once before the loop is enough.
  rasterizer.filling_rule(agg::fill_even_odd);
  rasterizer.gamma(agg::gamma_threshold(0.5));
  rasterizer.clip_box(0, 0, kWidth, kHeight);
  agg::scanline_bin scanline;
  int64_t spans = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    spans = 0;
    for (const auto& outline : scene.outlines) {
      rasterizer.reset();
      // Relies on an outline having at least one point. The closing edge need not be added, as the
      // rasterizer closes an open polygon itself.
      rasterizer.move_to_d(outline[0].first, outline[0].second);
      for (std::size_t i = 1; i < outline.size(); ++i) {
        rasterizer.line_to_d(outline[i].first, outline[i].second);
      }
      // False when the path leaves no cells, for instance when it lies wholly outside the clip
      // box; there is nothing to sweep then.
      if (!rasterizer.rewind_scanlines()) continue;
      // Sizes the scanline for this path's extent. It must follow rewind_scanlines, which closes
      // the polygon and so completes the range of x.
      scanline.reset(rasterizer.min_x(), rasterizer.max_x());
      while (rasterizer.sweep_scanline(scanline)) spans += scanline.num_spans();
    }
    benchmark::DoNotOptimize(spans);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gTimings[paths].agg = seconds / static_cast<double>(state.iterations());
  gTimings[paths].aggSpans = spans;
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}

// The same sweep as BM_AggScanlineBin, but starting from the job's segments, so scaling, storing
// and flattening the curves fall inside the clock.
void BM_AggScanlineBinCurves(benchmark::State& state) {
  const int paths = static_cast<int>(state.range(0));
  Scene& scene = GetScene(paths);
  agg::rasterizer_scanline_aa<> rasterizer;
  rasterizer.filling_rule(agg::fill_even_odd);
  rasterizer.gamma(agg::gamma_threshold(0.5));
  rasterizer.clip_box(0, 0, kWidth, kHeight);
  agg::scanline_bin scanline;
  agg::path_storage storage;
  int64_t spans = 0;
  double seconds = 0;
  // Points are scaled before they are stored, so conv_curve judges its flattening tolerance in
  // pixels and not in job units.
  const auto x = [&scene](const QorDB::PathPoint& p) { return p.h * scene.toX; };
  const auto y = [&scene](const QorDB::PathPoint& p) { return p.v * scene.toY; };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    spans = 0;
    for (const auto& segments : scene.segments) {
      storage.remove_all();
      for (const QorDB::PathSegment& s : segments) {
        switch (s.kind) {
          case QorDB::SegmentKind::kMove:
            storage.move_to(x(s.points[0]), y(s.points[0]));
            break;
          case QorDB::SegmentKind::kLine:
            storage.line_to(x(s.points[0]), y(s.points[0]));
            break;
          case QorDB::SegmentKind::kCurve:
            // Two control points and the end point; the curve starts at the point stored last, so
            // the segments have to be added in path order.
            storage.curve4(x(s.points[0]), y(s.points[0]), x(s.points[1]), y(s.points[1]),
                           x(s.points[2]), y(s.points[2]));
            break;
        }
      }
      storage.close_polygon();
      // Flattens nothing by itself: the chords are produced while add_path draws the vertices from
      // it, so `storage` must stay unchanged until then.
      agg::conv_curve<agg::path_storage> curves(storage);
      rasterizer.reset();
      rasterizer.add_path(curves);
      if (!rasterizer.rewind_scanlines()) continue;
      scanline.reset(rasterizer.min_x(), rasterizer.max_x());
      while (rasterizer.sweep_scanline(scanline)) spans += scanline.num_spans();
    }
    benchmark::DoNotOptimize(spans);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Only the time is kept for the ratios. The span ratio uses the count of the flattened run, and
  // this one appears just as a counter.
  gTimings[paths].aggCurves = seconds / static_cast<double>(state.iterations());
  state.counters["spans"] = static_cast<double>(spans);
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}

// The ratios of this run: our time over AGG's, and our span count over AGG's.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gTimings.size());
  for (const auto& [paths, timing] : gTimings) {
    // Skips path counts without a flattened AGG run, for instance under a benchmark filter, which
    // also keeps both divisors below above zero.
    if (timing.agg <= 0 || timing.aggSpans == 0) continue;
    const std::string name = std::to_string(paths);
    // Below 1 means ours is faster: 0.30 s against 0.40 s gives 0.75. The path count in the name
    // keeps the sizes apart, as in time_ratio_10000.
    state.counters["time_ratio_" + name] = timing.ours / timing.agg;
    state.counters["span_ratio_" + name] =
        static_cast<double>(timing.oursSpans) / static_cast<double>(timing.aggSpans);
    if (timing.aggCurves > 0) state.counters["curves_time_ratio_" + name] = timing.ours / timing.aggCurves;
    // A ratio of 0.00 for AGG flattening itself means that run is missing.
    std::printf(
        "%d paths: ours %.4f s, AGG %.4f s (ratio %.2f), AGG flattening itself %.4f s (ratio %.2f); "
        "spans %lld / %lld\n",
        paths, timing.ours, timing.agg, timing.ours / timing.agg, timing.aggCurves,
        timing.aggCurves > 0 ? timing.ours / timing.aggCurves : 0.0,
        static_cast<long long>(timing.oursSpans), static_cast<long long>(timing.aggSpans));
  }
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}

}  // namespace

BENCHMARK(BM_OurScanConverter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggScanlineBin)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggScanlineBinCurves)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Has to stay last, since benchmarks run in the order they are registered and this one only reads
// gTimings.
BENCHMARK(BM_Ratios)->Iterations(1);
