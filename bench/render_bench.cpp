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
#include <kernel/paint/paint_create.h>
#include <kernel/separation/colors.h>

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

enum class PaintKind { kFlat, kLinear, kCircular };

// A paint as both sides draw it: percents per separation, and for the
// gradations the two points (job units) with the colour at each.
struct ScenePaint {
  PaintKind kind = PaintKind::kFlat;
  std::array<int, RenderBench::kSeparations> first{};
  std::array<int, RenderBench::kSeparations> second{};
  double y1 = 0, x1 = 0, y2 = 0, x2 = 0;
};

std::filesystem::path BenchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path folder = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
  folder /= "tivane_render_bench";
  std::filesystem::create_directories(folder);
  return folder;
}

std::array<int, RenderBench::kSeparations> RandomPercents(std::mt19937& random) {
  std::uniform_int_distribution<int> percent(0, 100);
  std::array<int, RenderBench::kSeparations> values{};
  for (int& v : values) v = random() % 2 == 0 ? 0 : percent(random);
  return values;
}

uint16_t ColourOf(jobstr* job, const RenderBench::Scene& scene,
                  const std::array<int, RenderBench::kSeparations>& percents) {
  uint8_t values[64];
  std::fill(values, values + 64, 255);
  for (std::size_t c = 0; c < percents.size(); ++c) {
    values[scene.slots[c]] = static_cast<uint8_t>(percents[c]);
  }
  return colnew(job, values, true);
}

// Writes the PostScript twin of the scene.
void WritePostScript(const RenderBench::Scene& scene, const std::vector<ScenePaint>& paints,
                     const std::filesystem::path& path) {
  const QorSys::tn_rectangle<int>& page = scene.page;
  const double s = 72.0 / QorDB::getppi();
  const double width = (static_cast<double>(page.right) - page.left) * s;
  const double height = (static_cast<double>(page.bottom) - page.top) * s;
  const auto x = [&](double h) { return (h - page.left) * s; };
  const auto y = [&](double v) { return (page.bottom - v) * s; };
  std::ofstream out(path);
  char buffer[256];
  const auto tints = [&](const std::array<int, RenderBench::kSeparations>& percents) {
    std::string text;
    for (int p : percents) {
      std::snprintf(buffer, sizeof buffer, "%s%.2f", text.empty() ? "" : " ", p / 100.0);
      text += buffer;
    }
    return text;
  };
  out << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " << std::lround(width) << ' ' << std::lround(height)
      << "\n<< /PageSize [" << width << ' ' << height << "] >> setpagedevice\n"
      << "/cs [/DeviceN [/Cyan /Magenta /Yellow /Black (Spot 1) cvn (Spot 2) cvn] /DeviceCMYK "
         "{pop pop}] def\n"
      << "/m {moveto} bind def /l {lineto} bind def /c {curveto} bind def\n"
      << "0 0 .setfilladjust2\n0.002 setsmoothness\ncs setcolorspace\n";
  for (std::size_t i = 0; i < scene.paths.size(); ++i) {
    const RenderBench::ScenePath& item = scene.paths[i];
    const ScenePaint& paint = paints[i];
    std::string outline = "newpath";
    for (const QorDB::PathSegment& segment : item.segments) {
      const auto& p = segment.points;
      switch (segment.kind) {
        case QorDB::SegmentKind::kMove:
          std::snprintf(buffer, sizeof buffer, " %.2f %.2f m", x(p[0].h), y(p[0].v));
          break;
        case QorDB::SegmentKind::kLine:
          std::snprintf(buffer, sizeof buffer, " %.2f %.2f l", x(p[0].h), y(p[0].v));
          break;
        case QorDB::SegmentKind::kCurve:
          std::snprintf(buffer, sizeof buffer, " %.2f %.2f %.2f %.2f %.2f %.2f c", x(p[0].h),
                        y(p[0].v), x(p[1].h), y(p[1].v), x(p[2].h), y(p[2].v));
          break;
      }
      outline += buffer;
    }
    outline += " closepath";
    if (paint.kind == PaintKind::kFlat) {
      out << tints(paint.first) << " setcolor " << outline << " eofill\n";
      continue;
    }
    out << "gsave " << outline << " eoclip\n";
    if (paint.kind == PaintKind::kLinear) {
      std::snprintf(buffer, sizeof buffer, "<< /ShadingType 2 /Coords [%.3f %.3f %.3f %.3f]",
                    x(paint.x1), y(paint.y1), x(paint.x2), y(paint.y2));
      out << buffer << " /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 ["
          << tints(paint.first) << "] /C1 [" << tints(paint.second) << "] >>";
    } else {
      // The centre has the reference colour (second), the rim the paint's.
      const double cx = x((paint.x1 + paint.x2) / 2);
      const double cy = y((paint.y1 + paint.y2) / 2);
      const double r = std::abs(paint.y2 - paint.y1) / 2 * s;
      std::snprintf(buffer, sizeof buffer, "<< /ShadingType 3 /Coords [%.3f %.3f 0 %.3f %.3f %.3f]",
                    cx, cy, cx, cy, r);
      out << buffer << " /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 ["
          << tints(paint.second) << "] /C1 [" << tints(paint.first) << "] >>";
    }
    out << " /ColorSpace cs /Extend [true true] >> shfill grestore\n";
  }
  out << "showpage\n";
}

// The scene of `paths` paths as scene-N.job and scene-N.ps (made once).
std::filesystem::path SceneFiles(int paths) {
  const std::filesystem::path folder = BenchFolder();
  const std::filesystem::path job = folder / ("scene-" + std::to_string(paths) + ".job");
  static std::map<int, bool> made;
  if (made[paths]) return job;
  RenderBench::Scene scene;
  std::vector<ScenePaint> paints;
  RenderBench::BuildScene(
      scene, paths, 4242,
      [&](int i, std::mt19937& random, const RenderBench::ScenePath& item) -> uint16_t {
        ScenePaint paint;
        paint.kind = static_cast<PaintKind>(i % 3);
        paint.first = RandomPercents(random);
        paint.second = RandomPercents(random);
        const int top = item.rectangle[0], left = item.rectangle[1];
        const int bottom = item.rectangle[2], right = item.rectangle[3];
        jobstr* job = scene.job;
        if (paint.kind == PaintKind::kFlat) {
          paints.push_back(paint);
          uint8_t values[64];
          std::fill(values, values + 64, 255);
          for (std::size_t c = 0; c < paint.first.size(); ++c) {
            values[scene.slots[c]] = static_cast<uint8_t>(paint.first[c]);
          }
          return painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
        }
        paityp record;
        record.col = ColourOf(job, scene, paint.first);
        record.ref = ColourOf(job, scene, paint.second);
        if (paint.kind == PaintKind::kLinear) {
          record.fla = kPaintLinear;
          paint.y1 = top, paint.x1 = left, paint.y2 = bottom, paint.x2 = right;
        } else {
          // Centred on the box, reaching its nearer sides.
          record.fla = kPaintCircular;
          const int cv = (top + bottom) / 2, ch = (left + right) / 2;
          const int r = std::max(1, std::min(bottom - top, right - left) / 2);
          paint.y1 = cv - r, paint.x1 = ch, paint.y2 = cv + r, paint.x2 = ch;
        }
        record.mat[0] = static_cast<int32_t>(paint.y1);
        record.mat[1] = static_cast<int32_t>(paint.x1);
        record.mat[2] = static_cast<int32_t>(paint.y2);
        record.mat[3] = static_cast<int32_t>(paint.x2);
        paints.push_back(paint);
        return painewrec(job, record, false);
      });
  if (TivaneHost::SaveJobFile(scene.job, job, 0) != 0) {
    std::fprintf(stderr, "render_bench: cannot write %s\n", job.c_str());
  }
  WritePostScript(scene, paints, folder / ("scene-" + std::to_string(paths) + ".ps"));
  jobClose(scene.job);
  made[paths] = true;
  return job;
}

struct ChildResult {
  double seconds = 0;
  long peakMegabytes = 0;
  bool ok = false;
};

// Runs `work` in a child process: its wall time and peak resident set size.
ChildResult InChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work());
  ChildResult result;
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMegabytes = usage.ru_maxrss / 1024;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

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
        "%d paths at 600 ppi: ours %.2f s (peak %ld MB%s), Ghostscript tiffsep %.2f s (peak %ld MB%s), "
        "ratio %.2f (target 0.5); the TIFF bytes alone %.2f s\n",
        paths, t.ours.seconds, t.ours.peakMegabytes, t.ours.ok ? "" : ", FAILED", t.gs.seconds,
        t.gs.peakMegabytes, t.gs.ok ? "" : ", FAILED", t.ours.seconds / t.gs.seconds,
        gTiffFloor.seconds);
  }
  std::printf("scenes and outputs in %s\n", BenchFolder().c_str());
}

}  // namespace

BENCHMARK(BM_OurRenderPath)->Arg(30)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsep)->Arg(30)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffBytesAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
