// Transparency flattening of K = 10, 100 and 1,000 circles of 64 cubic arcs
// on a grid where each circle overlaps its four neighbours, every circle a
// flat at 50 % opacity or, in the second scene, an opaque flat in Multiply
// mode (TivaneGeo::Flatten at 300 ppi: planar map, blender, new objects).
// Counters: regions of the planar map, blender calls (one per new object),
// rasterised regions, peak resident memory of the process so far.
//
// The flattened copy a version-18 save writes of the K = 100 scene
// (SpaSetter::FlattenJobSpa with the older-version settings at 300 ppi): the
// job stays as it is, the copy is a new tree (target: at most 1 x
// Ghostscript's pdfwrite of the scene below).
//
// Beside it:
// - Clipper's union of the same circles flattened as the set operations
//   flatten them (the planar map's target: at most 3 x this);
// - Ghostscript 10 on the same scene as a PDF: `pdfwrite` at compatibility
//   level 1.3 (which flattens its transparency) and `tiffsep` at 300 ppi,
//   each with the time of the same run over an empty page subtracted (the
//   target for K = 100: flattening at most 1 x either).
#include "bench/circle_paths.h"
#include "tests/support/tiny_pdf.h"

#include <kernel/geometry/flatten_setup.h>
#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/progress.h>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include "bench/bench_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kArcs = 64;

// The circle centres (job units) and radius of a scene of k circles: a
// square grid whose spacing is 1 / 1.2 of the diameter, so that each circle
// overlaps its orthogonal neighbours but not its diagonal ones.
struct Scene {
  std::vector<std::array<double, 2>> centres;
  double radius = 0;
  double side = 0;  // of the square page, job units
};

Scene MakeScene(int k) {
  Scene s;
  const int n = static_cast<int>(std::ceil(std::sqrt(k)));
  const double spacing = 10.0 / 25.4 * QorDB::getppi();  // 10 mm
  s.radius = spacing * 0.6;
  for (int i = 0; i < k; ++i) {
    s.centres.push_back({spacing * (1 + i / n), spacing * (1 + i % n)});
  }
  s.side = spacing * (n + 1);
  return s;
}

// A job of the scene: CMYK inks, one layer, circles alternating cyan and
// magenta flats, at 50 % (`multiply` false) or opaque in Multiply mode.
jobstr* MakeJob(const Scene& scene, bool multiply) {
  jobstr* job = jobnew(false);
  const std::array<int, 4> slots = {TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0),
                                    TivaneLib::AddSeparation(job, "Magenta", -360.0F, 0, 100, 0, 0),
                                    TivaneLib::AddSeparation(job, "Yellow", -360.0F, 0, 0, 100, 0),
                                    TivaneLib::AddSeparation(job, "Black", -360.0F, 0, 0, 0, 100)};
  QorDB::Layer* layer = laycur(job);
  if (!layer) layer = laynew(job, "Art", 0, nullptr);
  std::array<uint16_t, 2> paints{};
  for (int i = 0; i < 2; ++i) {
    std::array<uint16_t, 64> v{};
    v.fill(0xFF00);
    v[static_cast<size_t>(slots[static_cast<size_t>(i)])] = 60 * 256;
    paints[static_cast<size_t>(i)] =
        painewflat16(job, 0, v.data(), multiply ? kOpaque : 12800, multiply ? Multiply : Normal,
                     kNoSoftMask, 0, false);
  }
  for (size_t i = 0; i < scene.centres.size(); ++i) {
    QorDB::Path* circle =
        BenchCircles::Circle(scene.centres[i][0], scene.centres[i][1], scene.radius, kArcs);
    circle->setPaint(paints[i % 2]);
    QorDB::addontop(layer, circle);
  }
  return job;
}

void Flatten(benchmark::State& state) {
  static const bool started = (TivaneLibInitialize(), true);
  (void)started;
  const int k = static_cast<int>(state.range(0));
  const bool multiply = state.range(1) != 0;
  const Scene scene = MakeScene(k);
  FileSelector::Instance().setUseTempFiles(true);
  BlendFlattenerSettings settings =
      TivaneGeo::GetFlattenerSettingsFromUI(0x820000, 0, 0x8820000, 0);
  settings.resolution = 300.0;
  settings.maximumResolution = 300.0;
  settings.useTempFiles = true;
  TivaneGeo::FlattenStatistics last;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = MakeJob(scene, multiply);
    state.ResumeTiming();
    TivaneGeo::Flatten(job, settings);
    state.PauseTiming();
    last = TivaneGeo::LastFlattenStatistics();
    jobClose(job);
    FileSelector::Instance().RemoveTempFiles();
    state.ResumeTiming();
  }
  state.counters["regions"] = last.regions;
  state.counters["blender_calls"] = last.outputs;
  state.counters["blended"] = last.blended;
  state.counters["rasters"] = last.rasterised;
  state.counters["peak_rss_MB"] = static_cast<double>(BenchRun::PeakResidentMegabytes());
}

void FlattenedCopy(benchmark::State& state) {
  static const bool started = (TivaneLibInitialize(), true);
  (void)started;
  const Scene scene = MakeScene(static_cast<int>(state.range(0)));
  jobstr* job = MakeJob(scene, state.range(1) != 0);
  int layers = 0;
  for (auto _ : state) {
    SpaSetter setup(job, false);
    setup.PrepareForOldTivaneFileOutput();
    setup.setUseTempFiles(true);
    setup.setNoise(0);
    setup.setResolution(300.0);
    setup.setMaximumResolution(300.0);
    QorDB::SpatialTree* copy = setup.FlattenJobSpa();
    state.PauseTiming();
    if (!copy) {
      state.SkipWithError("no flattened copy");
      break;
    }
    layers = copy->getCount();
    QorDB::spadel(copy);
    FileSelector::Instance().RemoveTempFiles();
    state.ResumeTiming();
  }
  jobClose(job);
  state.counters["copy_layers"] = layers;
  state.counters["peak_rss_MB"] = static_cast<double>(BenchRun::PeakResidentMegabytes());
}

void ClipperUnion(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Scene scene = MakeScene(k);
  ClipperLib::Paths all;
  for (const auto& c : scene.centres) {
    QorDB::Path* circle = BenchCircles::Circle(c[0], c[1], scene.radius, kArcs);
    all.push_back(BenchCircles::Flatten(circle));
    QorDB::objrem(circle);
  }
  for (auto _ : state) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(all, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

// The scene as a one-page PDF in points: the circles as cubic curves, the
// same flats in DeviceCMYK under an ExtGState of 50 % opacity or Multiply.
std::string ScenePdf(const Scene& scene, bool multiply, bool empty) {
  const double toPoints = 72.0 / QorDB::getppi();
  const double side = scene.side * toPoints;
  std::ostringstream content;
  content.setf(std::ios::fixed);
  content.precision(2);
  content << "/G0 gs\n";
  if (!empty) {
    const double step = 2 * BenchCircles::kPi / kArcs;
    const double r = scene.radius * toPoints;
    const double kappa = 4.0 / 3.0 * std::tan(step / 4) * r;
    for (size_t i = 0; i < scene.centres.size(); ++i) {
      // PDF y runs up: the job's vertical coordinate is flipped.
      const double cx = scene.centres[i][1] * toPoints;
      const double cy = side - scene.centres[i][0] * toPoints;
      content << (i % 2 == 0 ? "0.6 0 0 0 k\n" : "0 0.6 0 0 k\n");
      content << cx + r << ' ' << cy << " m\n";
      for (int a = 0; a < kArcs; ++a) {
        const double a0 = a * step;
        const double a1 = (a + 1) * step;
        content << cx + r * std::cos(a0) - kappa * std::sin(a0) << ' '
                << cy + r * std::sin(a0) + kappa * std::cos(a0) << ' '
                << cx + r * std::cos(a1) + kappa * std::sin(a1) << ' '
                << cy + r * std::sin(a1) - kappa * std::cos(a1) << ' ' << cx + r * std::cos(a1)
                << ' ' << cy + r * std::sin(a1) << " c\n";
      }
      content << "h f\n";
    }
  }
  const std::string stream = content.str();
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(side) + " " +
          std::to_string(side) +
          "] /Resources << /ExtGState << /G0 5 0 R >> >> /Contents 4 0 R /Group << /S "
          "/Transparency /CS /DeviceCMYK >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      multiply ? "<< /Type /ExtGState /BM /Multiply >>" : "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>"};
  return TestSupport::AssemblePdf(objects);
}

double RunSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

// Ghostscript on the scene with device arguments `device`, the time of the
// same run on an empty page subtracted.
void Ghostscript(benchmark::State& state, const char* device) {
  const int k = static_cast<int>(state.range(0));
  const bool multiply = state.range(1) != 0;
  const Scene scene = MakeScene(k);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("flattener_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path full = dir / "scene.pdf";
  const std::filesystem::path empty = dir / "empty.pdf";
  std::ofstream(full, std::ios::binary) << ScenePdf(scene, multiply, false);
  std::ofstream(empty, std::ios::binary) << ScenePdf(scene, multiply, true);
  const auto command = [&](const std::filesystem::path& in) {
    return std::string("gs -q -dSAFER -dBATCH -dNOPAUSE ") + device + " -o '" +
           (dir / "out%d").string() + "' '" + in.string() + "' >/dev/null 2>&1";
  };
  for (auto _ : state) {
    const double startUp = RunSeconds(command(empty));
    const double whole = RunSeconds(command(full));
    if (startUp < 0 || whole < 0) {
      state.SkipWithError("Ghostscript failed");
      break;
    }
    state.SetIterationTime(std::max(whole - startUp, 0.0));
  }
  std::filesystem::remove_all(dir);
}

void GhostscriptPdfwrite(benchmark::State& state) {
  Ghostscript(state, "-sDEVICE=pdfwrite -dCompatibilityLevel=1.3");
}
void GhostscriptTiffsep(benchmark::State& state) { Ghostscript(state, "-sDEVICE=tiffsep -r300"); }

}  // namespace

// Arguments: K, and 1 for the Multiply scene (0: 50 % opacity).
BENCHMARK(Flatten)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(FlattenedCopy)
    ->ArgsProduct({{100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(ClipperUnion)->ArgsProduct({{10, 100, 1000}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(GhostscriptPdfwrite)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK(GhostscriptTiffsep)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_MAIN();
