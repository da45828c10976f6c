// The previews saved in job files, on the render benchmark's A4 scene of
// 10,000 paths (flat, linear and circular paints on 4 process and 2 spot
// separations), at 150 ppi. In one run:
//  - the composite preview (block 1, `PreviewWriter`) beside Ghostscript's
//    `png16m` on the scene's PostScript twin, and the separated previews
//    (`SeparatedPreview`, every plane written out as block 11) beside
//    Ghostscript's `tiffsep` (target: at most 1.0x each), each in a child
//    process whose peak resident set size is printed beside the scene's;
//  - the coding alone: `CodePreviewRow` and `CodeSeparatedRow` over the rows
//    of the same previews beside libtiff writing the same rows with
//    PackBits (target: at most 1.0x).
//
// The PostScript twin and the outputs stay in $TMPDIR/tivane_preview_bench
// (or /tmp).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"

#include <kernel/output/preview_writer.h>
#include <kernel/output/separated_preview.h>
#include <kernel/picture/art_rip.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <sysio/fil.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Measures the preview renderers against Ghostscript and the row coders against libtiff's
// PackBits, all on one generated scene. TheScene builds that scene on first use, and the one
// Shared object it returns carries everything between the benchmarks. The four rendering
// benchmarks go through Timed, which files their results by name in runs; the two coding
// benchmarks take the rows that TheRows renders once and put their means in seconds. BM_Ratios
// reads both maps, so it must come after the others.
constexpr int kPaths = 10000;
constexpr int kResolution = 150;

// State that outlives the single benchmark calls: the scene and its PostScript twin, the results
// by name, and the rendered rows. The names used as keys must match those BM_Ratios looks up.
struct Shared {
  RenderBench::Scene scene;
  std::filesystem::path folder, ps;
  long sceneMegabytes = 0;
  std::map<std::string, BenchRun::ChildResult> runs;
  std::map<std::string, double> seconds;
  // The rows the coders take: composite pixels (marker, red, green, blue)
  // and every plane of the separated preview.
  int width = 0, height = 0;
  // Four bytes a pixel, row after row without padding.
  std::vector<uint8_t> composite;
  // One plane per entry of scene.slots, in that order, with one byte a pixel and width bytes a
  // row.
  std::vector<std::vector<uint8_t>> planes;
};

Shared& TheScene() {
  static Shared shared;
  // A set job marks the scene as built, so later calls return at once.
  if (shared.scene.job) return shared;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(shared.scene, kPaths, 4242, 210, 297, paints);
  jobsetcur(shared.scene.job);
  shared.folder = BenchRun::Folder("tivane_preview_bench");
  shared.ps = shared.folder / "scene.ps";
  RenderBench::WritePostScript(shared.scene, paints, shared.ps);
  // Read after the scene and its twin are made, so the figure covers the building too. It is the
  // baseline to hold the children's peaks against.
  shared.sceneMegabytes = RenderBench::PeakResidentMegabytes();
  return shared;
}

// Renders and writes the composite preview in one go, and returns 0 on success and 1 on failure as
// the child's result.
int CompositePreview(Shared& shared) {
  QorSys::fil file;
  const std::string path = (shared.folder / "block1.bin").string();
  if (QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0) != 0) return 1;
  TivaneLib::PreviewWriter::Options options;
  options.resolution = kResolution;
  options.quiet = true;
  TivaneLib::PreviewWriter writer(shared.scene.job, &file, shared.scene.page, options);
  writer.Execute();
  // Both the writer's verdict and its file error count, and they are read before the file is
  // discarded.
  const bool ok = writer.Succeeded() && writer.GetFileError() == 0;
  file.Discard();
  return ok ? 0 : 1;
}

// Writes every separation of the scene through one SeparatedPreview into one file, and returns 0
// or 1 like CompositePreview.
int SeparatedPreviews(Shared& shared) {
  TivaneLib::SeparatedPreview::Options options;
  options.resolution = kResolution;
  TivaneLib::SeparatedPreview preview(shared.scene.job, shared.scene.page, options);
  QorSys::fil file;
  const std::string path = (shared.folder / "block11.bin").string();
  if (QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0) != 0) return 1;
  bool ok = true;
  for (const int slot : shared.scene.slots) {
    preview.WriteOut(&file, slot);
    // LastWriteComplete speaks for the latest WriteOut only, so it is asked after each one. A
    // failure stays in ok, but the remaining planes are still written.
    ok = ok && preview.LastWriteComplete();
  }
  ok = ok && file.GetErrorCode() == 0;
  file.Discard();
  return ok ? 0 : 1;
}

// Runs one contender and keeps its result under name for BM_Ratios; a second run under the same
// name replaces the first.
void Timed(benchmark::State& state, const std::string& name,
           const std::function<BenchRun::ChildResult()>& run) {
  Shared& shared = TheScene();
  shared.runs[name] = BenchRun::TimeRuns(state, run);
  state.counters["scene_rss_MB"] = static_cast<double>(shared.sceneMegabytes);
}

void BM_CompositePreview(benchmark::State& state) {
  // Fetched before Timed, so building the scene is not part of the measured run. The other
  // rendering benchmarks do the same.
  Shared& shared = TheScene();
  Timed(state, "composite",
        [&] { return BenchRun::InChild([&] { return CompositePreview(shared); }); });
}

void BM_SeparatedPreviews(benchmark::State& state) {
  Shared& shared = TheScene();
  Timed(state, "separated",
        [&] { return BenchRun::InChild([&] { return SeparatedPreviews(shared); }); });
}

// Builds the argument list for one Ghostscript device. The resolution comes from kResolution, as
// for our previews, and one alpha bit turns off antialiasing of graphics, so that Ghostscript does
// no extra smoothing work. NOPAUSE and BATCH make it run through and exit without waiting for
// input.
std::vector<std::string> Ghostscript(const Shared& shared, const std::string& device,
                                     const std::string& out) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-dSAFER",
          "-sDEVICE=" + device,
          "-r" + std::to_string(kResolution),
          "-dGraphicsAlphaBits=1",
          "-sOutputFile=" + (shared.folder / out).string(),
          shared.ps.string()};
}

void BM_GhostscriptPng16m(benchmark::State& state) {
  Shared& shared = TheScene();
  const auto args = Ghostscript(shared, "png16m", "gs.png");
  Timed(state, "gs_png16m", [&] { return BenchRun::RunTool(args); });
}

void BM_GhostscriptTiffsep(benchmark::State& state) {
  Shared& shared = TheScene();
  const auto args = Ghostscript(shared, "tiffsep", "gs.tif");
  Timed(state, "gs_tiffsep", [&] { return BenchRun::RunTool(args); });
}

// ---- The coding alone ---------------------------------------------------------------------

// The rows of both previews, rendered once.
void TheRows(Shared& shared) {
  // The composite is filled last, so once it holds data the planes are there too. Without this
  // check a second call would append every plane again.
  if (!shared.composite.empty()) return;
  TivaneLib::SeparatedPreview::Options options;
  options.resolution = kResolution;
  TivaneLib::SeparatedPreview preview(shared.scene.job, shared.scene.page, options);
  // The separated preview's size also sets the size of the composite, so both kinds of row have
  // the same pixel count.
  shared.width = preview.GetHorizontalPixels();
  shared.height = preview.GetVerticalPixels();
  const size_t w = static_cast<size_t>(shared.width);
  for (const int slot : shared.scene.slots) {
    std::vector<uint8_t> plane(w * static_cast<size_t>(shared.height));
    for (int y = 0; y < shared.height; ++y) {
      // Where no row comes back, the plane keeps the zeros it was created with.
      if (const uint8_t* row = preview.GetScanLine(y, slot)) {
        std::copy_n(row, w, plane.data() + w * static_cast<size_t>(y));
      }
    }
    shared.planes.push_back(std::move(plane));
  }
  // Sized before the call, which gets only the raw pointer together with width and height.
  shared.composite.resize(w * static_cast<size_t>(shared.height) * 4);
  ripmemupd(shared.scene.job, shared.scene.page, shared.width, shared.height,
            shared.composite.data(), nullptr, 0, nullptr);
}

void BM_CodeRowsOurs(benchmark::State& state) {
  Shared& shared = TheScene();
  TheRows(shared);
  const size_t w = static_cast<size_t>(shared.width);
  // One four-byte pixel longer than a composite row. The copies below fill w * 4 bytes of it for
  // the composite and w bytes for a plane.
  std::vector<uint8_t> row((w + 1) * 4);
  std::vector<uint8_t> out;
  size_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Reset for each pass, so coded_KB reports the output of one pass and not the sum of all.
    bytes = 0;
    for (int y = 0; y < shared.height; ++y) {
      // Each row is copied to a scratch buffer before coding, which leaves the shared pixels as
      // they are for the next pass. PackBitsTiff makes the same copy, so both sides bear its cost.
      std::copy_n(shared.composite.data() + w * 4 * static_cast<size_t>(y), w * 4, row.data());
      // Clearing keeps the vector's capacity, so later rows seldom need a new allocation.
      out.clear();
      TivaneLib::CodePreviewRow(row.data(), shared.width, out);
      bytes += out.size();
    }
    for (const auto& plane : shared.planes) {
      for (int y = 0; y < shared.height; ++y) {
        std::copy_n(plane.data() + w * static_cast<size_t>(y), w, row.data());
        out.clear();
        TivaneLib::CodeSeparatedRow(row.data(), shared.width, out);
        bytes += out.size();
      }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Gives the benchmark this pass's time, while seconds adds up the same figures for the mean
    // that BM_Ratios uses.
    state.SetIterationTime(s);
    seconds += s;
  }
  shared.seconds["code_ours"] = seconds / static_cast<double>(state.iterations());
  state.counters["coded_KB"] = static_cast<double>(bytes) / 1024;
}

// Writes one PackBits TIFF of 8-bit samples, either one sample a pixel for a plane or four for the
// composite. Returns false if the file can't be opened or a row fails; writing stops at the first
// failed row, and the file is closed all the same.
bool PackBitsTiff(const std::string& path, const uint8_t* pixels, int width, int height,
                  int samples) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  // RGB accounts for three samples, so the fourth has to be declared as an extra one. PackBits
  // codes plain bytes, so having the marker first in each pixel makes no difference to the coding.
  if (samples == 4) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  // Each row becomes a strip of its own, which matches our coders taking one row per call.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(samples);
  std::vector<uint8_t> row(rowBytes);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    // TIFFWriteScanline takes a writable buffer and may alter it, while pixels is const and used
    // again in the next pass.
    std::copy_n(pixels + rowBytes * static_cast<size_t>(y), rowBytes, row.data());
    ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

void BM_CodeRowsLibtiffPackBits(benchmark::State& state) {
  Shared& shared = TheScene();
  TheRows(shared);
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The call stands before ok in the condition, so every file is written even after an earlier
    // failure, and each pass attempts the same work. The time covers opening, writing and closing
    // the files.
    ok = PackBitsTiff((shared.folder / "composite.tif").string(), shared.composite.data(),
                      shared.width, shared.height, 4) &&
         ok;
    for (size_t p = 0; p < shared.planes.size(); ++p) {
      ok = PackBitsTiff((shared.folder / ("plane-" + std::to_string(p) + ".tif")).string(),
                        shared.planes[p].data(), shared.width, shared.height, 1) &&
           ok;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  shared.seconds["code_libtiff"] = seconds / static_cast<double>(state.iterations());
  // Shows as 1 if every file of every pass was written, else 0.
  state.counters["ok"] = ok;
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(shared.runs.size());
  // Gives 0 instead of dividing by zero when the other side has no time.
  const auto ratio = [&](const BenchRun::ChildResult& a, const BenchRun::ChildResult& b) {
    return b.seconds > 0 ? a.seconds / b.seconds : 0;
  };
  // Indexing inserts an entry for a benchmark that did not run. References into a std::map survive
  // later insertions, so taking all four in turn is fine.
  const auto& composite = shared.runs["composite"];
  const auto& separated = shared.runs["separated"];
  const auto& png = shared.runs["gs_png16m"];
  const auto& tiffsep = shared.runs["gs_tiffsep"];
  // Ours over libtiff, so below 1 means ours is faster: 12 ms against 20 ms gives 0.60.
  const double coding = shared.seconds["code_libtiff"] > 0
                            ? shared.seconds["code_ours"] / shared.seconds["code_libtiff"]
                            : 0;
  state.counters["composite_vs_png16m"] = ratio(composite, png);
  state.counters["separated_vs_tiffsep"] = ratio(separated, tiffsep);
  state.counters["coding_vs_packbits"] = coding;
  // The pixel size comes from TheRows and prints as 0 x 0 if neither coding benchmark ran. A run
  // that did not succeed is marked FAILED after its peak.
  std::printf(
      "at %d ppi (%d x %d), the scene holding %ld MB: composite %.2f s (peak %ld MB%s), "
      "gs png16m %.2f s (peak %ld MB%s), ratio %.2f; separated %.2f s (peak %ld MB%s), gs "
      "tiffsep %.2f s (peak %ld MB%s), ratio %.2f; target 1.0\n",
      kResolution, shared.width, shared.height, shared.sceneMegabytes, composite.seconds,
      composite.peakMegabytes, composite.ok ? "" : ", FAILED", png.seconds, png.peakMegabytes,
      png.ok ? "" : ", FAILED", ratio(composite, png), separated.seconds, separated.peakMegabytes,
      separated.ok ? "" : ", FAILED", tiffsep.seconds, tiffsep.peakMegabytes,
      tiffsep.ok ? "" : ", FAILED", ratio(separated, tiffsep));
  std::printf(
      "coding alone (composite and %zu planes): ours %.1f ms, libtiff PackBits %.1f ms, "
      "ratio %.2f, target 1.0\n",
      shared.planes.size(), shared.seconds["code_ours"] * 1e3, shared.seconds["code_libtiff"] * 1e3,
      coding);
}

}  // namespace

// Benchmarks run in the order registered here, with each preview directly followed by its
// Ghostscript counterpart.
BENCHMARK(BM_CompositePreview)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptPng16m)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparatedPreviews)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// With manual time the reported figure is the one passed to SetIterationTime; the stored mean is
// over the same five passes.
BENCHMARK(BM_CodeRowsOurs)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeRowsLibtiffPackBits)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Has to stay last, as it only reads what the others stored; one iteration keeps the report to a
// single printing.
BENCHMARK(BM_Ratios)->Iterations(1);
