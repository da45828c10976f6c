// The render's tile handler paging the tiles of an external 8,000 x 8,000
// CMYK map (4 channels of 32 x 32 tiles of 64 KiB: 256 MiB) through a pool
// lowered to 1,024 buffers (64 MiB). In one run it
//  - loads the map's tiles (the first lock cuts the picture into tiles and
//    swaps out what the pool cannot hold), then locks and unlocks every
//    tile in order four times: 1 GiB of tiles, each one read back from the
//    swap file (never written again);
//  - beside `pwrite` of the 4,096 blocks of 64 KiB into a file of its own and
//    `pread` of them four times in the same order (target: at most 1.2x);
// and prints the resident set the paging added beside the pool's limit.
//
// The picture stays in $TMPDIR/tivane_render_pictures_bench (or /tmp).
#include "bench/bench_run.h"
#include "bench/cmyk_tiff_file.h"

#include "kernel/render/tile_handler_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <sysio/filref.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8000;
constexpr int kTilesPerSide = (kSide + SC::kTileSide - 1) / SC::kTileSide;
constexpr int kPoolBuffers = 1024;
constexpr int kPasses = 4;

struct Shared {
  std::filesystem::path folder, tiff;
  jobstr* job = nullptr;
  int map = -1;
  std::vector<int> elements;  // C, M, Y, K
  std::map<std::string, double> seconds;
  long loadAddedKilobytes = 0, pagingAddedKilobytes = 0;
  double loadSeconds = 0;
  bool ok = true;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Shared& TheMap() {
  static Shared shared;
  if (shared.job) return shared;
  shared.folder = BenchRun::Folder("tivane_render_pictures_bench");
  shared.tiff = shared.folder / "cmyk-8000.tif";
  if (!BenchRun::WriteCmykTiff(shared.tiff, kSide)) {
    std::fprintf(stderr, "render_pictures_bench: cannot write %s\n", shared.tiff.c_str());
  }
  TivaneLibInitialize();
  shared.job = jobnew(false);
  sepnewcmyk(shared.job, -1, true);
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, shared.tiff.c_str()) == 0) shared.map = mapdattif(shared.job, ref);
  for (int i = 0; i < 4; ++i) {
    shared.elements.push_back(mapelenum(shared.job, shared.map, sepgetcmyk(shared.job, i)));
  }
  return shared;
}

void BM_TileHandlerPaging(benchmark::State& state) {
  Shared& shared = TheMap();
  const int previous = SC::SetTilePoolLimit(kPoolBuffers);
  double seconds = 0;
  for (auto _ : state) {
    auto handler = std::make_shared<SC::TileHandler>(*shared.job, QorSys::FileSpec(shared.folder));
    BenchRun::ResetPeakResident();
    long before = BenchRun::StatusKilobytes("VmRSS");
    auto start = std::chrono::steady_clock::now();
    try {
      handler->LockTile(shared.elements[0], 0, 0);  // cuts all four channels into tiles
      handler->UnlockTile(shared.elements[0], 0, 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "render_pictures_bench: %s\n", e.what());
      shared.ok = false;
      break;
    }
    shared.loadSeconds = Since(start);
    shared.loadAddedKilobytes = BenchRun::StatusKilobytes("VmHWM") - before;
    BenchRun::ResetPeakResident();
    before = BenchRun::StatusKilobytes("VmRSS");
    unsigned sum = 0;
    start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (const int element : shared.elements) {
        for (int row = 0; row < kTilesPerSide; ++row) {
          for (int column = 0; column < kTilesPerSide; ++column) {
            sum += handler->LockTile(element, column, row)[SC::kTileBytes - 1];
            handler->UnlockTile(element, column, row);
          }
        }
      }
    }
    const double s = Since(start);
    shared.pagingAddedKilobytes = BenchRun::StatusKilobytes("VmHWM") - before;
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(s);
    seconds += s;
  }
  SC::SetTilePoolLimit(previous);
  shared.seconds["ours"] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = shared.ok;
  state.counters["load_s"] = shared.loadSeconds;
  state.counters["paging_added_MB"] = static_cast<double>(shared.pagingAddedKilobytes) / 1024;
}

void BM_PwritePread64KiB(benchmark::State& state) {
  Shared& shared = TheMap();
  const std::string path = (shared.folder / "blocks.bin").string();
  const int blocks = 4 * kTilesPerSide * kTilesPerSide;
  std::vector<uint8_t> block(SC::kTileBytes, 7);
  double seconds = 0;
  bool ok = true;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      ok = false;
      break;
    }
    for (int b = 0; b < blocks; ++b) {
      ok = ::pwrite(fd, block.data(), block.size(), off_t(b) * SC::kTileBytes) ==
               ssize_t(block.size()) &&
           ok;
    }
    unsigned sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (int b = 0; b < blocks; ++b) {
        ok = ::pread(fd, block.data(), block.size(), off_t(b) * SC::kTileBytes) ==
                 ssize_t(block.size()) &&
             ok;
        sum += block.back();
      }
    }
    const double s = Since(start);
    benchmark::DoNotOptimize(sum);
    ::close(fd);
    state.SetIterationTime(s);
    seconds += s;
  }
  std::filesystem::remove(path);
  shared.seconds["pread"] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = ok;
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheMap();
  for (auto _ : state) benchmark::DoNotOptimize(shared.seconds.size());
  const double ratio =
      shared.seconds["pread"] > 0 ? shared.seconds["ours"] / shared.seconds["pread"] : 0;
  state.counters["paging_vs_pread"] = ratio;
  std::printf(
      "%d x %d CMYK map, pool of %d buffers (%d MB): loading the tiles %.2f s (resident set "
      "added %ld MB); %d passes over its %d tiles (1 GiB) %.2f s (added %ld MB), pread of "
      "as many 64 KiB blocks %.2f s: ratio %.2f, target 1.2\n",
      kSide, kSide, kPoolBuffers, kPoolBuffers / 16, shared.loadSeconds,
      shared.loadAddedKilobytes / 1024, kPasses, 4 * kTilesPerSide * kTilesPerSide,
      shared.seconds["ours"], shared.pagingAddedKilobytes / 1024, shared.seconds["pread"], ratio);
}

}  // namespace

BENCHMARK(BM_TileHandlerPaging)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwritePread64KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
