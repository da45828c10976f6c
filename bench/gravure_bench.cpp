// Gravure output beside Ghostscript's tiffsep device, on the render
// benchmarks' A4 scene of 1,000 paths (flat, linear and circular paints on
// 4 process and 2 spot separations) and its PostScript twin:
// - the LZW export per separation at 600 ppi (`tivane_host gravure
//   --compress`: open the job, render, six LZW TIFFs) beside `tiffsep
//   -sCompression=lzw` at 600 ppi; target at most 1.0x;
// - writing six LZW TIFFs of the page's size alone, through our TIFF writer
//   beside libtiff called directly; target at most 1.1x;
// - the CIP3 file at 50.8 ppi beside tiffsep at 50.8 ppi; target 1.0x.
// Each side runs in a child process, so the peak resident set size printed
// is that side's own. Outputs stay in $TMPDIR/tivane_gravure_bench (or /tmp).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"
#include "tools/host_gravure.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <appcore/base_color_list.h>
#include <appcore/tiff_writer.h>
#include <benchmark/benchmark.h>
#include <syslib/file_io.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPaths = 1000;
constexpr int kResolution = 600;

std::filesystem::path BenchFolder() { return BenchRun::Folder("tivane_gravure_bench"); }

// The scene as scene.job and scene.ps (made once).
std::filesystem::path SceneJob() {
  const std::filesystem::path job = BenchFolder() / "scene.job";
  static bool made = false;
  if (made) return job;
  RenderBench::Scene scene;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(scene, kPaths, 4242, 210, 297, paints);
  if (TivaneHost::SaveJobFile(scene.job, job, 0) != 0) {
    std::fprintf(stderr, "gravure_bench: cannot write %s\n", job.c_str());
  }
  RenderBench::WritePostScript(scene, paints, BenchFolder() / "scene.ps");
  jobClose(scene.job);
  made = true;
  return job;
}

using BenchRun::ChildResult;
using BenchRun::InChild;

std::map<std::string, ChildResult> gResults;

// Times `run` once as the benchmark's iteration and keeps its result as
// `name`.
void Time(benchmark::State& state, const std::string& name,
          const std::function<ChildResult()>& run) {
  ChildResult result;
  for (auto _ : state) {
    result = run();
    state.SetIterationTime(result.seconds);
  }
  gResults[name] = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

// A host command's function in a child; its reasons are printed when it
// fails.
ChildResult HostInChild(const std::function<int(std::ostream&)>& run) {
  return InChild([&] {
    std::ostringstream log;
    const int rc = run(log);
    if (rc != 0) std::fputs(log.str().c_str(), stderr);
    return rc;
  });
}

ChildResult RunTiffsep(const char* resolution, const std::filesystem::path& out) {
  SceneJob();
  std::filesystem::create_directories(out);
  const std::string output = "-sOutputFile=" + (out / "gs.tif").string();
  const std::string input = (BenchFolder() / "scene.ps").string();
  const std::string dpi = std::string("-r") + resolution;
  return InChild([&] {
    execlp("gs", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=tiffsep", dpi.c_str(),
           "-dGraphicsAlphaBits=1", "-sCompression=lzw", output.c_str(), input.c_str(),
           static_cast<char*>(nullptr));
    return 127;
  });
}

void BM_OurGravureLzw(benchmark::State& state) {
  const std::filesystem::path job = SceneJob();
  Time(state, "gravure", [&] {
    return HostInChild([&](std::ostream& log) {
      TivaneHost::GravureRequest request;
      request.resolution = kResolution;
      request.compress = true;
      std::ostringstream out;
      return TivaneHost::RunGravure(job, BenchFolder() / "ours", request, out, log);
    });
  });
}

void BM_GhostscriptTiffsepLzw(benchmark::State& state) {
  Time(state, "tiffsep", [] { return RunTiffsep("600", BenchFolder() / "gs"); });
}

// Six LZW TIFFs of the page's size from rows that change every few rows,
// through `write` (0 on success).
ChildResult SixLzwTiffs(
    const char* name,
    const std::function<int(const std::string&, int, int, std::vector<uint8_t>&)>& write) {
  const std::filesystem::path out = BenchFolder() / name;
  std::filesystem::create_directories(out);
  const int width = static_cast<int>(std::ceil(210 / 25.4 * kResolution));
  const int height = static_cast<int>(std::ceil(297 / 25.4 * kResolution));
  return InChild([&] {
    std::vector<uint8_t> row(static_cast<std::size_t>(width));
    for (int plane = 0; plane < RenderBench::kSeparations; ++plane) {
      if (write((out / (std::to_string(plane) + ".tif")).string(), width, height, row) != 0) {
        return 1;
      }
    }
    return 0;
  });
}

void FillRow(std::vector<uint8_t>& row, int y) {
  for (std::size_t x = 0; x < row.size(); ++x) {
    row[x] = static_cast<uint8_t>(((x / 64) + (static_cast<std::size_t>(y) / 16)) % 3 * 100);
  }
}

int OurLzwTiff(const std::string& path, int width, int height, std::vector<uint8_t>& row) {
  QorSys::FileIO file{QorSys::FileSpec(path)};
  if (!file.Open(QorSys::FileIO::kWriteAccess)) return 1;
  TivaneCore::ColorspaceInfo space(1);
  TivaneCore::TiffWriter writer(std::make_shared<TivaneCore::LzwTiffFilter>(
                                    std::make_unique<TivaneCore::FileIOTiffOutStream>(file, false)),
                                width, height, 8, 1, space, kResolution, 1, false, 1, nullptr, 0, 0,
                                "bench", "");
  for (int y = 0; y < height; ++y) {
    FillRow(row, y);
    if (!writer.Write(row.data())) return 1;
  }
  return writer.Finish() && file.Close() ? 0 : 1;
}

int LibtiffLzwTiff(const std::string& path, int width, int height, std::vector<uint8_t>& row) {
  TIFF* tiff = TIFFOpen(path.c_str(), "wl");
  if (!tiff) return 1;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::max(1, 65536 / width));
  for (int y = 0; y < height; ++y) {
    FillRow(row, y);
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) != 1) {
      TIFFClose(tiff);
      return 1;
    }
  }
  TIFFClose(tiff);
  return 0;
}

void BM_OurTiffWriterAlone(benchmark::State& state) {
  Time(state, "writer", [] { return SixLzwTiffs("writer", OurLzwTiff); });
}

void BM_LibtiffAlone(benchmark::State& state) {
  Time(state, "libtiff", [] { return SixLzwTiffs("libtiff", LibtiffLzwTiff); });
}

void BM_OurCip3(benchmark::State& state) {
  const std::filesystem::path job = SceneJob();
  Time(state, "cip3", [&] {
    return HostInChild([&](std::ostream& log) {
      return TivaneHost::RunCip3(job, BenchFolder() / "scene.ppf", 50.8, 1, false, log);
    });
  });
}

void BM_GhostscriptTiffsepLow(benchmark::State& state) {
  Time(state, "tiffsep-low", [] { return RunTiffsep("50.8", BenchFolder() / "gs-low"); });
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gResults.size());
  const auto line = [](const char* what, const std::string& ours, const std::string& theirs,
                       double target) {
    const ChildResult& a = gResults[ours];
    const ChildResult& b = gResults[theirs];
    if (b.seconds <= 0) return;
    std::printf(
        "%s: ours %.2f s (peak %ld MB%s), %s %.2f s (peak %ld MB%s), ratio %.2f (target "
        "%.1f)\n",
        what, a.seconds, a.peakMegabytes, a.ok ? "" : ", FAILED", theirs.c_str(), b.seconds,
        b.peakMegabytes, b.ok ? "" : ", FAILED", a.seconds / b.seconds, target);
  };
  line("LZW gravure export at 600 ppi", "gravure", "tiffsep", 1.0);
  line("six LZW TIFFs alone", "writer", "libtiff", 1.1);
  line("CIP3 at 50.8 ppi", "cip3", "tiffsep-low", 1.0);
  std::printf("scene and outputs in %s\n", BenchFolder().c_str());
}

}  // namespace

BENCHMARK(BM_OurGravureLzw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepLzw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurTiffWriterAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurCip3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepLow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
