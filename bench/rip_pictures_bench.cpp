// The job ripper against the render engine, whole processes of the sample
// host at 300 ppi (`tivane_host rip` beside `tivane_host render
// --no-preview`), medians of five runs each, on two jobs:
//  - the demo job the host writes;
//  - the demo job with placed raster pictures, each at a place that is not
//    on the 300 ppi grid: a 1,200 x 1,200 CMYK TIFF at 600 ppi four times
//    (two of them at the same place inside an output pixel, so that they
//    share a row file) and a 1,200 x 1,200 Scitex CT at 600 ppi.
// Printed: each median and the ratio rip / render (the issue measured 2.85
// on the demo job; the rip of placed pictures must stay within 1.1x of its
// time before each device pixel took the picture pixel under its centre).
//
// The pictures, jobs and outputs stay in $TMPDIR/tivane_rip_pictures_bench
// (or /tmp).
#include "bench/bench_run.h"
#include "bench/cmyk_tiff_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kResolution = 300;

struct Shared {
  std::filesystem::path folder, host, demo, pictures;
  bool ready = false;
  std::map<std::string, BenchRun::ChildResult> medians;
};

// A Scitex CT of `side` x `side` at 600 ppi: the 2048-byte header, then per
// row the four planes (the file stores 255 - ink).
bool WriteScitexCT(const std::filesystem::path& path, int side) {
  std::vector<char> header(2048, 0);
  std::fill(header.begin(), header.begin() + 80, ' ');
  const auto put = [&header](size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  char number[32];
  put(80, "CT");
  put(82, "+00000000000");
  header[1024] = 1;  // inches
  header[1025] = 4;  // separations
  // side / 600 inches as sign, point, eight digits, E, exponent.
  const double inches = side / 600.0;
  int exponent = 0;
  double mantissa = inches;
  while (mantissa >= 1) {
    mantissa /= 10;
    ++exponent;
  }
  std::snprintf(number, sizeof number, "+.%08dE+%02d", static_cast<int>(mantissa * 1e8 + 0.5),
                exponent);
  put(1028, number);
  put(1042, number);
  std::snprintf(number, sizeof number, "+%011d", side);
  put(1056, number);
  put(1068, number);
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::vector<char> plane(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int s = 0; s < 4; ++s) {
      for (int x = 0; x < side; ++x) {
        plane[static_cast<size_t>(x)] = static_cast<char>((x * 29 + y * 13 + s * 71) % 256);
      }
      out.write(plane.data(), side);
    }
  }
  return static_cast<bool>(out);
}

Shared& TheJobs() {
  static Shared shared = [] {
    Shared s;
    s.folder = BenchRun::Folder("tivane_rip_pictures_bench");
    s.host = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tivane_host";
    s.demo = s.folder / "demo.job";
    s.pictures = s.folder / "pictures.job";
    const std::filesystem::path tiff = s.folder / "picture.tif";
    const std::filesystem::path ct = s.folder / "picture.sct";
    bool ok = BenchRun::WriteCmykTiff(tiff, 1200) && WriteScitexCT(ct, 1200);
    const auto host = [&s](std::vector<std::string> args) {
      args.insert(args.begin(), s.host.string());
      return BenchRun::RunTool(args).ok;
    };
    ok = ok && host({"demo", s.demo.string()}) && host({"demo", s.pictures.string()});
    // Millimetres off the 300 ppi grid (an output pixel is 0.0847 mm); the
    // first two 300 output pixels (25.4 mm) apart.
    const char* const places[] = {"5.03,7.07", "30.43,7.07", "45.11,20.13", "48.17,9.19"};
    for (const char* at : places) {
      ok = ok && host({"place", s.pictures.string(), tiff.string(), "--at", at});
    }
    ok = ok && host({"place", s.pictures.string(), ct.string(), "--at", "60.05,20.09"});
    s.ready = ok;
    return s;
  }();
  return shared;
}

// Runs `args` kRuns times: the run of median time.
BenchRun::ChildResult Median(const std::vector<std::string>& args) {
  std::vector<BenchRun::ChildResult> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(BenchRun::RunTool(args));
  std::sort(runs.begin(), runs.end(),
            [](const BenchRun::ChildResult& a, const BenchRun::ChildResult& b) {
              return a.seconds < b.seconds;
            });
  return runs[kRuns / 2];
}

void Measure(benchmark::State& state, const std::string& name, const std::string& command,
             const std::filesystem::path& job) {
  Shared& shared = TheJobs();
  const std::filesystem::path out = shared.folder / (name + "-out");
  std::vector<std::string> args = {shared.host.string(), command,
                                   job.string(),         out.string(),
                                   "--resolution",       std::to_string(kResolution)};
  if (command == "render") args.push_back("--no-preview");
  BenchRun::ChildResult result;
  for (auto _ : state) {
    result = shared.ready ? Median(args) : BenchRun::ChildResult{};
    state.SetIterationTime(result.seconds);
  }
  result.ok = result.ok && shared.ready;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
  shared.medians[name] = result;
}

void BM_RipDemo(benchmark::State& state) { Measure(state, "rip-demo", "rip", TheJobs().demo); }
void BM_RenderDemo(benchmark::State& state) {
  Measure(state, "render-demo", "render", TheJobs().demo);
}
void BM_RipPictures(benchmark::State& state) {
  Measure(state, "rip-pictures", "rip", TheJobs().pictures);
}
void BM_RenderPictures(benchmark::State& state) {
  Measure(state, "render-pictures", "render", TheJobs().pictures);
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheJobs();
  for (auto _ : state) benchmark::DoNotOptimize(shared.medians.size());
  for (const char* job : {"demo", "pictures"}) {
    const BenchRun::ChildResult& rip = shared.medians[std::string("rip-") + job];
    const BenchRun::ChildResult& render = shared.medians[std::string("render-") + job];
    const double ratio = render.seconds > 0 ? rip.seconds / render.seconds : 0;
    state.counters[std::string("rip_vs_render_") + job] = ratio;
    std::printf(
        "%s job at %d ppi, medians of %d: rip %.3f s (peak %ld MB%s), render %.3f s (peak %ld "
        "MB%s): ratio %.2f\n",
        job, kResolution, kRuns, rip.seconds, rip.peakMegabytes, rip.ok ? "" : ", FAILED",
        render.seconds, render.peakMegabytes, render.ok ? "" : ", FAILED", ratio);
  }
}

}  // namespace

BENCHMARK(BM_RipDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDemo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RipPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
