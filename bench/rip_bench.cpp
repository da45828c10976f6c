// The job ripper and select by point on the render benchmark's A4 scene of
// 10,000 paths (flat, linear and circular paints on 4 process and 2 spot
// separations). In one run:
//  - `riplist` of the Cyan separation at 150 ppi into an uncompressed
//    8-bit TIFF (as `tivane_host rip` writes it) beside Ghostscript's
//    `tiffsep` at 150 dpi on the scene's PostScript twin, once for all its
//    separations and once with `SeparationOrder` set to Cyan alone (target:
//    at most 1.0x), each in a child process whose peak resident set size is
//    printed;
//  - the sample host's `rip` of its own 10,000-path job (`make-sample
//    --paths 10000 --separations 6 --paint mixed`) at 144 ppi, all
//    separations, beside its `render` of the same job (target: at most 1.5x);
//  - `selarea` at 10,000 random points of the page beside Clipper's
//    `PointInPolygon` over the paths (flattened beforehand) whose boxes hold
//    each point, topmost first, the boxes found through a grid (target: at
//    most 2x); both must find a path at the same points.
//
// The PostScript twin and the outputs stay in $TMPDIR/tivane_rip_bench (or
// /tmp).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"

#include <kernel/edit/select_by_point.h>
#include <kernel/picture/art_rip.h>

#include <benchmark/benchmark.h>
#include <objectdb/objectdb.h>
#include <tiffio.h>
#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 10000;
// The 600 ppi takes some 4 minutes for us and 1.5 for Ghostscript on
// a shared machine; 150 ppi keeps the run short with the same scene.
constexpr double kResolution = 150.0;
constexpr int kPoints = 10000;
constexpr int kGrid = 64;

struct Shared {
  RenderBench::Scene scene;
  std::filesystem::path folder, ps;
  std::vector<ClipperLib::Path> outlines;   // scene.paths flattened, job units
  std::vector<std::vector<int>> cells;      // per grid cell the paths whose boxes reach it
  std::vector<std::pair<int, int>> points;  // (v, h)
  std::map<std::string, BenchRun::ChildResult> runs;
  std::map<std::string, double> seconds;
  int oursFound = 0, clipperFound = 0;
};

// A path's outline as a polygon: cubic segments as 16 chords each.
ClipperLib::Path Outline(const RenderBench::ScenePath& path) {
  ClipperLib::Path out;
  double lastV = 0, lastH = 0;
  for (const QorDB::PathSegment& s : path.segments) {
    const auto& p = s.points;
    if (s.kind == QorDB::SegmentKind::kCurve) {
      for (int i = 1; i <= 16; ++i) {
        const double t = i / 16.0, u = 1 - t;
        const double v = u * u * u * lastV + 3 * u * u * t * p[0].v + 3 * u * t * t * p[1].v +
                         t * t * t * p[2].v;
        const double h = u * u * u * lastH + 3 * u * u * t * p[0].h + 3 * u * t * t * p[1].h +
                         t * t * t * p[2].h;
        out.emplace_back(std::llround(h), std::llround(v));
      }
      lastV = p[2].v, lastH = p[2].h;
    } else {
      out.emplace_back(p[0].h, p[0].v);
      lastV = p[0].v, lastH = p[0].h;
    }
  }
  return out;
}

Shared& TheScene() {
  static Shared shared;
  if (shared.scene.job) return shared;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(shared.scene, kPaths, 4242, 210, 297, paints);
  jobsetcur(shared.scene.job);
  shared.folder = BenchRun::Folder("tivane_rip_bench");
  shared.ps = shared.folder / "scene.ps";
  RenderBench::WritePostScript(shared.scene, paints, shared.ps);
  const auto& page = shared.scene.page;
  const double cellV = (static_cast<double>(page.bottom) - page.top) / kGrid;
  const double cellH = (static_cast<double>(page.right) - page.left) / kGrid;
  const auto cellOf = [&](double value, double start, double size) {
    return std::clamp(static_cast<int>((value - start) / size), 0, kGrid - 1);
  };
  shared.cells.resize(kGrid * kGrid);
  for (size_t i = 0; i < shared.scene.paths.size(); ++i) {
    const RenderBench::ScenePath& path = shared.scene.paths[i];
    shared.outlines.push_back(Outline(path));
    for (int a = cellOf(path.rectangle[0], page.top, cellV);
         a <= cellOf(path.rectangle[2], page.top, cellV); ++a) {
      for (int b = cellOf(path.rectangle[1], page.left, cellH);
           b <= cellOf(path.rectangle[3], page.left, cellH); ++b) {
        shared.cells[static_cast<size_t>(a * kGrid + b)].push_back(static_cast<int>(i));
      }
    }
  }
  std::mt19937 random(99);
  std::uniform_int_distribution<int> v(page.top, page.bottom - 1), h(page.left, page.right - 1);
  for (int i = 0; i < kPoints; ++i) shared.points.emplace_back(v(random), h(random));
  return shared;
}

// Writes the delivered rows as ink into an uncompressed TIFF.
class TiffRows : public chripclass {
 public:
  TiffRows(jobstr* job, TIFF* tiff) : chripclass(job, 1, 0, false, false), mTiff(tiff) {}
  int rows = 0;
  bool failed = false;

 protected:
  void DeliverRow(const uint8_t* row, const uint8_t*, int width) override {
    mInk.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      mInk[static_cast<size_t>(x)] = row[x] == 0 ? 0 : static_cast<uint8_t>(255 - row[x]);
    }
    failed = failed || TIFFWriteScanline(mTiff, mInk.data(), static_cast<uint32_t>(rows), 0) < 0;
    ++rows;
  }

 private:
  TIFF* mTiff;
  std::vector<uint8_t> mInk;
};

int RipCyan(Shared& shared) {
  const auto& page = shared.scene.page;
  const double unitsPerPixel = QorDB::getppi() / kResolution;
  const int width = static_cast<int>(std::lround((page.right - page.left) / unitsPerPixel));
  const int height = static_cast<int>(std::lround((page.bottom - page.top) / unitsPerPixel));
  TIFF* tiff = TIFFOpen((shared.folder / "ours-cyan.tif").c_str(), "w");
  if (!tiff) return 1;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  TiffRows rip(shared.scene.job, tiff);
  const QorSys::tn_rectangle<int> band{
      page.top, page.left, page.top + static_cast<int>(std::lround(height * unitsPerPixel)),
      page.left + static_cast<int>(std::lround(width * unitsPerPixel))};
  const int result = rip.riplist(nullptr, &band, shared.scene.slots[0], -1, 0, kResolution, 0,
                                 false, -1, nullptr, 0, false);
  TIFFClose(tiff);
  return result == 0 && !rip.failed && rip.rows == height ? 0 : 1;
}

void Timed(benchmark::State& state, const std::string& name,
           const std::function<BenchRun::ChildResult()>& run) {
  TheScene().runs[name] = BenchRun::TimeRuns(state, run);
}

void BM_RiplistCyan(benchmark::State& state) {
  Shared& shared = TheScene();
  Timed(state, "ours", [&] { return BenchRun::InChild([&] { return RipCyan(shared); }); });
}

std::vector<std::string> Ghostscript(const Shared& shared, const std::string& out) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          "-sDEVICE=tiffsep",
          "-r" + std::to_string(static_cast<int>(kResolution)),
          "-dGraphicsAlphaBits=1",
          "-sCompression=none",
          "-sOutputFile=" + (shared.folder / out).string()};
}

void BM_GhostscriptTiffsepAll(benchmark::State& state) {
  Shared& shared = TheScene();
  std::vector<std::string> args = Ghostscript(shared, "gs-all.tif");
  args.push_back(shared.ps.string());
  Timed(state, "gs_all", [&] { return BenchRun::RunTool(args); });
}

void BM_GhostscriptTiffsepCyan(benchmark::State& state) {
  Shared& shared = TheScene();
  std::vector<std::string> args = Ghostscript(shared, "gs-cyan.tif");
  for (const std::string a : {"-c", "<< /SeparationOrder [/Cyan] >> setpagedevice", "-f"}) {
    args.push_back(a);
  }
  args.push_back(shared.ps.string());
  Timed(state, "gs_cyan", [&] { return BenchRun::RunTool(args); });
}

// The sample host of this build, beside the running benchmark.
std::string Host() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tivane_host").string();
}

// The host's 10,000-path job, made once.
std::filesystem::path HostJob() {
  Shared& shared = TheScene();
  const std::filesystem::path job = shared.folder / "host-big.job";
  if (!std::filesystem::exists(job)) {
    BenchRun::RunTool({Host(), "make-sample", job.string(), "--paths", "10000", "--separations",
                       "6", "--paint", "mixed"});
  }
  return job;
}

void BM_HostRip144(benchmark::State& state) {
  const std::filesystem::path job = HostJob();
  const std::string out = (TheScene().folder / "host-rip").string();
  Timed(state, "host_rip", [&] {
    return BenchRun::RunTool({Host(), "rip", job.string(), out, "--resolution", "144"});
  });
}

void BM_HostRender144(benchmark::State& state) {
  const std::filesystem::path job = HostJob();
  Timed(state, "host_render", [&] {
    return BenchRun::RunTool(BenchRun::HostRenderArgs(job, TheScene().folder / "host-render", 144));
  });
}

void BM_SelareaPoints(benchmark::State& state) {
  Shared& shared = TheScene();
  double seconds = 0;
  for (auto _ : state) {
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [v, h] : shared.points) {
      QorDB::Object* object = nullptr;
      selarea(shared.scene.job, v, h, &object);
      found += object != nullptr;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    shared.oursFound = found;
  }
  shared.seconds["selarea"] = seconds / static_cast<double>(state.iterations());
  state.counters["found"] = shared.oursFound;
}

void BM_ClipperPointInPolygon(benchmark::State& state) {
  Shared& shared = TheScene();
  const auto& page = shared.scene.page;
  const double cellV = (static_cast<double>(page.bottom) - page.top) / kGrid;
  const double cellH = (static_cast<double>(page.right) - page.left) / kGrid;
  double seconds = 0;
  for (auto _ : state) {
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [v, h] : shared.points) {
      const int a = std::clamp(static_cast<int>((v - page.top) / cellV), 0, kGrid - 1);
      const int b = std::clamp(static_cast<int>((h - page.left) / cellH), 0, kGrid - 1);
      const std::vector<int>& cell = shared.cells[static_cast<size_t>(a * kGrid + b)];
      // Topmost first: the last path put on the layer lies on top.
      for (auto it = cell.rbegin(); it != cell.rend(); ++it) {
        const int* box = shared.scene.paths[static_cast<size_t>(*it)].rectangle;
        if (v < box[0] || v > box[2] || h < box[1] || h > box[3]) continue;
        if (ClipperLib::PointInPolygon(ClipperLib::IntPoint(h, v),
                                       shared.outlines[static_cast<size_t>(*it)]) != 0) {
          ++found;
          break;
        }
      }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    shared.clipperFound = found;
  }
  shared.seconds["clipper"] = seconds / static_cast<double>(state.iterations());
  state.counters["found"] = shared.clipperFound;
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(shared.runs.size());
  const auto& ours = shared.runs["ours"];
  const auto& all = shared.runs["gs_all"];
  const auto& cyan = shared.runs["gs_cyan"];
  const double toAll = all.seconds > 0 ? ours.seconds / all.seconds : 0;
  const double toCyan = cyan.seconds > 0 ? ours.seconds / cyan.seconds : 0;
  const double select =
      shared.seconds["clipper"] > 0 ? shared.seconds["selarea"] / shared.seconds["clipper"] : 0;
  const double peak = all.peakMegabytes > 0 ? static_cast<double>(ours.peakMegabytes) /
                                                  static_cast<double>(all.peakMegabytes)
                                            : 0;
  const auto& rip = shared.runs["host_rip"];
  const auto& render = shared.runs["host_render"];
  const double ripToRender = render.seconds > 0 ? rip.seconds / render.seconds : 0;
  state.counters["riplist_vs_gs_all"] = toAll;
  state.counters["riplist_vs_gs_cyan"] = toCyan;
  state.counters["selarea_vs_clipper"] = select;
  state.counters["rip_peak_vs_gs"] = peak;
  state.counters["rip_vs_render"] = ripToRender;
  // The ratios as plain decimals in the last row (counters abbreviate).
  char label[200];
  std::snprintf(label, sizeof label,
                "riplist_vs_gs_all=%.3f rip_peak_vs_gs=%.3f rip_vs_render=%.3f "
                "riplist_vs_gs_cyan=%.3f selarea_vs_clipper=%.3f",
                toAll, peak, ripToRender, toCyan, select);
  state.SetLabel(label);
  std::printf(
      "riplist of Cyan at %.0f ppi: ours %.2f s (peak %ld MB%s); Ghostscript tiffsep all "
      "separations %.2f s (peak %ld MB%s, ratio %.2f), Cyan alone %.2f s (peak %ld MB%s, "
      "ratio %.2f); target 1.0\n",
      kResolution, ours.seconds, ours.peakMegabytes, ours.ok ? "" : ", FAILED", all.seconds,
      all.peakMegabytes, all.ok ? "" : ", FAILED", toAll, cyan.seconds, cyan.peakMegabytes,
      cyan.ok ? "" : ", FAILED", toCyan);
  std::printf(
      "selarea at %d points: %.1f ms (%d found); Clipper PointInPolygon %.1f ms (%d "
      "found); ratio %.2f, target 2\n",
      kPoints, shared.seconds["selarea"] * 1e3, shared.oursFound, shared.seconds["clipper"] * 1e3,
      shared.clipperFound, select);
  std::printf(
      "host rip of its 10,000-path job at 144 ppi, all separations: %.2f s%s; render %.2f s%s; "
      "ratio %.2f, target 1.5\n",
      rip.seconds, rip.ok ? "" : " (FAILED)", render.seconds, render.ok ? "" : " (FAILED)",
      ripToRender);
  std::printf("files in %s\n", shared.folder.c_str());
}

}  // namespace

BENCHMARK(BM_RiplistCyan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepCyan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRip144)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRender144)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelareaPoints)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperPointInPolygon)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
