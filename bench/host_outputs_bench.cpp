// The host's exports as the user runs them, written whole through safe
// saves, beside libtiff's `tiffcp -c none` copying the same images:
// - `tivane_host contone --composite --resolution 400` of a job mapping a
//   2400 x 2400 CMYK picture of 400 ppi (one image per 256 x 256 tile);
// - `tivane_host gravure --resolution 400` of the four-separation sample
//   job (one uncompressed image per separation).
// Each runs as its own process: wall time and peak resident set size are
// the process's own. Target: each ratio as it was before the outputs were
// written through safe saves (within 10 %). Files stay in
// $TMPDIR/tivane_host_outputs_bench (or /tmp).
#include "bench/bench_run.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 2400;
constexpr int kResolution = 400;

fs::path Folder() { return BenchRun::Folder("tivane_host_outputs_bench"); }

std::string Host() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "tivane_host").string();
}

// A CMYK picture of `kSide` pixels a side at `kResolution` ppi, each ink a
// different pattern.
bool WritePicture(const fs::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(kResolution));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(kResolution));
  std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
  bool written = true;
  for (int y = 0; y < kSide && written; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(x + y * 3);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = static_cast<uint8_t>(y * 5);
    }
    written = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return written;
}

// The two jobs (made once): m.job mapping the picture, g.job the sample.
bool MakeJobs() {
  static const bool made = [] {
    const fs::path folder = Folder();
    const std::string host = Host();
    const auto run = [](const std::vector<std::string>& args) {
      return BenchRun::RunTool(args).ok;
    };
    return WritePicture(folder / "picture.tif") &&
           run({host, "make-sample", (folder / "p.job").string(), "--paths", "1", "--separations",
                "4"}) &&
           run({host, "place", (folder / "p.job").string(), (folder / "picture.tif").string(),
                "--at", "1,1"}) &&
           run({host, "map-pictures", (folder / "p.job").string(), (folder / "m.job").string()}) &&
           run({host, "make-sample", (folder / "g.job").string(), "--paths", "6", "--separations",
                "4"});
  }();
  return made;
}

std::map<std::string, BenchRun::ChildResult>& Results() {
  static std::map<std::string, BenchRun::ChildResult> results;
  return results;
}

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Times `args` (the output going to `out`, emptied before each run).
void TimeOutput(benchmark::State& state, const char* name, const fs::path& out,
                const std::vector<std::string>& args) {
  if (!MakeJobs()) {
    state.SkipWithError("the jobs cannot be made");
    return;
  }
  double total = 0;
  BenchRun::ChildResult last;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    last = BenchRun::RunTool(args);
    state.SetIterationTime(last.seconds);
    total += last.seconds;
    if (!last.ok) state.SkipWithError(name);
  }
  Seconds()[name] = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
  Results()[name] = last;
  state.counters["peak_rss_MB"] = static_cast<double>(last.peakMegabytes);
}

// tiffcp copying every image of `images` into one file.
void TimeCopy(benchmark::State& state, const char* name, const fs::path& images) {
  std::vector<std::string> args{"tiffcp", "-c", "none"};
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(images, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".tif") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    state.SkipWithError("run the export first");
    return;
  }
  args.insert(args.end(), files.begin(), files.end());
  const fs::path copy = Folder() / (std::string(name) + ".tif");
  args.push_back(copy.string());
  double total = 0;
  BenchRun::ChildResult last;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(copy, error);
    state.ResumeTiming();
    last = BenchRun::RunTool(args);
    state.SetIterationTime(last.seconds);
    total += last.seconds;
    if (!last.ok) state.SkipWithError(name);
  }
  Seconds()[name] = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
  Results()[name] = last;
}

void BM_ContoneOutput(benchmark::State& state) {
  const fs::path out = Folder() / "contone";
  TimeOutput(state, "contone", out,
             {Host(), "contone", (Folder() / "m.job").string(), out.string(), "--composite",
              "--resolution", std::to_string(kResolution)});
}
BENCHMARK(BM_ContoneOutput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ContoneTiffcp(benchmark::State& state) {
  TimeCopy(state, "contone-tiffcp", Folder() / "contone");
}
BENCHMARK(BM_ContoneTiffcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_GravureOutput(benchmark::State& state) {
  const fs::path out = Folder() / "gravure";
  TimeOutput(state, "gravure", out,
             {Host(), "gravure", (Folder() / "g.job").string(), out.string(), "--resolution",
              std::to_string(kResolution)});
}
BENCHMARK(BM_GravureOutput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_GravureTiffcp(benchmark::State& state) {
  TimeCopy(state, "gravure-tiffcp", Folder() / "gravure");
}
BENCHMARK(BM_GravureTiffcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto ratio = [](const char* a, const char* b) {
    const auto& s = Seconds();
    return s.count(a) && s.count(b) && s.at(b) > 0 ? s.at(a) / s.at(b) : 0.0;
  };
  const auto peak = [](const char* name) {
    return Results().count(name) ? Results().at(name).peakMegabytes : 0L;
  };
  state.counters["contone_vs_tiffcp"] = ratio("contone", "contone-tiffcp");
  state.counters["gravure_vs_tiffcp"] = ratio("gravure", "gravure-tiffcp");
  std::printf(
      "contone / tiffcp %.2f (peak RSS %ld MB), gravure / tiffcp %.2f (peak RSS %ld MB); "
      "each as before the safe saves, within 10 %%\n",
      ratio("contone", "contone-tiffcp"), peak("contone"), ratio("gravure", "gravure-tiffcp"),
      peak("gravure"));
}
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
