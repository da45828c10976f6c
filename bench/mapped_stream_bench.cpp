// Line streams over maps of an 8,000 x 8,000 CMYK TIFF (uncompressed,
// strips). In one run it reads every line
//  - of the external map of the file through `MappedPictureStream` (the
//    four process separations with the map's colours) beside libtiff's
//    `TIFFReadScanline` of the file (target: at most 1.2x);
//  - of the same map made internal (its channels copied into tiles)
//    through `MappedPictureStream` beside `memcpy` of as many 64 KiB tiles
//    out of memory (target: at most 2x);
// and prints the resident set added while streaming (target: a line per
// file for the external map).
//
// The TIFF stays in $TMPDIR/tivane_mapped_stream_bench (or /tmp), made once.
#include "bench/bench_run.h"
#include "bench/cmyk_tiff_file.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_streams.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <sysio/filref.h>

#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how fast whole pictures can be read line by line from a mapped file and from tiles in
// memory, each against a plain baseline. One job with its maps is set up on first use and shared,
// and the internal map is made from the external one when first asked for. Every loop takes its
// own time, passes it to the library as manual time and leaves a mean in a shared table. The last
// benchmark prints the ratios from that table, so it has to run after the others.
constexpr int kSide = 8000;
constexpr int kChannels = 4;
// One tile of 256 x 256 samples at a byte each, 65,536 bytes.
constexpr size_t kTileBytes = 256 * 256;

struct Maps {
  std::filesystem::path tiff;
  jobstr* job = nullptr;
  // -1 stands for no map; the stream benchmark reports not ok for a negative index.
  int external = -1;
  int internal = -1;
  std::vector<int> slots;  // C, M, Y, K
  // Kept apart from the streaming mean, so that the one-time copy into tiles does not weigh on the
  // ratio.
  double internSeconds = 0;
};

std::map<std::string, double> gSeconds;
std::map<std::string, long> gAddedKilobytes;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Maps& TheMaps() {
  static Maps m;
  // The job pointer doubles as the mark that setup has run, so a setup that failed to get its map
  // is reported once and not tried again.
  if (m.job) return m;
  m.tiff = BenchRun::Folder("tivane_mapped_stream_bench") / "cmyk-8000.tif";
  if (!BenchRun::WriteCmykTiff(m.tiff, kSide))
    std::fprintf(stderr, "mapped_stream_bench: cannot write %s\n", m.tiff.c_str());
  TivaneLibInitialize();
  m.job = jobnew(false);
  sepnewcmyk(m.job, -1, true);
  for (int i = 0; i < 4; ++i) m.slots.push_back(sepgetcmyk(m.job, i));
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, m.tiff.c_str()) == 0) m.external = mapdattif(m.job, ref);
  // A map that came out internal is reported as well, because the external row is meant to stream
  // from the file.
  if (m.external < 0 || mapisint(m.job, m.external)) {
    std::fprintf(stderr, "mapped_stream_bench: no external map of %s\n", m.tiff.c_str());
  }
  return m;
}

// Reads every line of `stream`, touching each; false when one is missing.
bool Drain(QorSys::QorImageStreamBase& stream, unsigned& sum) {
  // GetLine takes no line number, so the loop calls it exactly once per line, in order. Reading
  // the first and last byte of the pitch makes the loop use the data, and the sum carries that use
  // out to the caller.
  const int pitch = stream.GetPitch();
  for (int y = 0; y < stream.GetLines(); ++y) {
    const uint8_t* line = stream.GetLine();
    if (!line) return false;
    sum += line[0] + line[pitch - 1];
  }
  return true;
}

void Stream(benchmark::State& state, const std::string& name, bool internal) {
  Maps& m = TheMaps();
  // Done ahead of the loop and of the memory baseline, so neither the time nor the memory of
  // making the map counts as streaming.
  if (internal && m.internal < 0) {
    const auto start = std::chrono::steady_clock::now();
    m.internal = mapintern(m.job, m.external, -1);
    m.internSeconds = Since(start);
  }
  const int map = internal ? m.internal : m.external;
  bool ok = map >= 0;
  unsigned sum = 0;
  double seconds = 0;
  // The peak is reset before the baseline is read; the peak after the loop less this baseline is
  // the memory added. A baseline of 200,000 KB and a peak of 200,100 KB give 100 KB.
  BenchRun::ResetPeakResident();
  const long before = BenchRun::StatusKilobytes("VmRSS");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new stream per iteration starts again at the first line, and its construction is part of
    // the time.
    TivaneLib::MappedPictureStream stream(*m.job, map, m.slots, true);
    // Once a check fails, ok stays false and the later iterations no longer drain their streams.
    ok = ok && stream.GetWidth() == kSide && stream.GetPlanes() == kChannels && Drain(stream, sum);
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  benchmark::DoNotOptimize(sum);
  gAddedKilobytes[name] = BenchRun::StatusKilobytes("VmHWM") - before;
  gSeconds[name] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = ok;
  state.counters["added_peak_KB"] = static_cast<double>(gAddedKilobytes[name]);
  // 8,000 x 8,000 pixels of four bytes make 256,000,000 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * kChannels);
}

void BM_ExternalMapStream(benchmark::State& state) { Stream(state, "external", false); }
void BM_InternalMapStream(benchmark::State& state) { Stream(state, "internal", true); }

void BM_LibtiffReadScanline(benchmark::State& state) {
  Maps& m = TheMaps();
  bool ok = true;
  unsigned sum = 0;
  double seconds = 0;
  std::vector<uint8_t> row(size_t{kSide} * kChannels);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Opened and closed inside the clock, as the mapped stream is constructed inside its own.
    TIFF* tiff = TIFFOpen(m.tiff.c_str(), "r");
    ok = ok && tiff != nullptr;
    for (uint32_t y = 0; tiff && y < kSide; ++y) {
      // The read stands before "&& ok" so that it still happens after an earlier failure; the
      // other way round, the remaining lines would be skipped.
      ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1 && ok;
      sum += row[0] + row.back();
    }
    if (tiff) TIFFClose(tiff);
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  benchmark::DoNotOptimize(sum);
  gSeconds["libtiff"] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = ok;
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * kChannels);
}

// The tiles of the internal map, as many 64 KiB blocks in memory, each
// copied once.
void BM_MemcpyOfTiles(benchmark::State& state) {
  // Rounded up to whole tiles: 8,000 / 256 is 31.25, so 32 across, and 32 x 32 x 4 gives 4,096
  // tiles or 256 MiB.
  const size_t across = (kSide + 255) / 256;
  const size_t tiles = across * across * kChannels;
  // Filling with ones writes every page before the clock starts, so the copies do not pay for
  // first touching the memory.
  std::vector<uint8_t> source(tiles * kTileBytes, 1);
  std::vector<uint8_t> target(kTileBytes);
  benchmark::DoNotOptimize(source.data());
  benchmark::DoNotOptimize(target.data());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t t = 0; t < tiles; ++t) {
      std::memcpy(target.data(), source.data() + t * kTileBytes, kTileBytes);
      // Each copy overwrites the one before; without this barrier the compiler could drop all but
      // the last.
      benchmark::ClobberMemory();
    }
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  gSeconds["memcpy"] = seconds / static_cast<double>(state.iterations());
  state.counters["tiles"] = static_cast<double>(tiles);
}

void BM_Ratios(benchmark::State& state) {
  const Maps& m = TheMaps();
  for (auto _ : state) benchmark::DoNotOptimize(gSeconds.size());
  // Also sets the counter of the pair. A benchmark that did not run reads as 0 from the table, and
  // a zero divisor gives 0 instead of a division.
  const auto ratio = [&](const std::string& ours, const std::string& theirs) {
    const double r = gSeconds[theirs] > 0 ? gSeconds[ours] / gSeconds[theirs] : 0;
    state.counters[ours + "_vs_" + theirs] = r;
    return r;
  };
  std::printf(
      "%d x %d CMYK: external map %.0f ms, libtiff TIFFReadScanline %.0f ms (ratio %.2f, "
      "target 1.2); internal map %.0f ms, memcpy of its tiles %.0f ms (ratio %.2f, target "
      "2); making the map internal took %.1f s\n",
      kSide, kSide, gSeconds["external"] * 1e3, gSeconds["libtiff"] * 1e3,
      ratio("external", "libtiff"), gSeconds["internal"] * 1e3, gSeconds["memcpy"] * 1e3,
      ratio("internal", "memcpy"), m.internSeconds);
  // The line size is an integer division: 32,000 / 1024 prints as 31 KB.
  std::printf(
      "resident set added while streaming: external %ld KB, internal %ld KB (a line is "
      "%d KB)\n",
      gAddedKilobytes["external"], gAddedKilobytes["internal"], kSide * kChannels / 1024);
}

}  // namespace

// Manual time makes the library report the seconds given by SetIterationTime, the same figures
// that feed the ratios.
BENCHMARK(BM_ExternalMapStream)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffReadScanline)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternalMapStream)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
