// The tile pool and the tile cache against the plain tools doing the same
// work: getTile/putTile against malloc/free of 64 KB, and a cache hit (lock,
// read, unlock) against a std::unordered_map lookup. A run touches four
// times more tiles than the pool holds and reports the pool's peak. The last
// runs write 1 GB of tiles through a contone tile file and read them back,
// beside pwrite and pread of the same blocks from and into the pool's own
// buffers, with the pool at its 1 GB growth ceiling. Neither side syncs while
// timed; each written file is synced after its run. A cold read of 576 tiles
// of a job file just opened (each tile waited for as a reader does) runs
// beside pread of the same blocks. The files stay until the process ends, so
// that every repetition of every benchmark finds them; the last benchmark
// prints the ratios of the run.
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>

#include <sysio/filref.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The mean wall seconds per iteration of each side of this run, by name.
std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

std::string ScratchPath(const char* name);

// Deletes the benchmark's files when the process ends.
struct ScratchFiles {
  ~ScratchFiles() {
    for (const char* name : {"contone_bench.ct", "contone_bench.raw", "contone_bench_cold.ct"}) {
      ::unlink(ScratchPath(name).c_str());
    }
  }
};
ScratchFiles gScratchFiles;

long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

constexpr int kBatch = 64;

void BM_PoolGetPut(benchmark::State& state) {
  TilePool& pool = TilePool::instance();
  void* tiles[kBatch];
  for (auto _ : state) {
    for (void*& t : tiles) {
      pool.reserveTile();
      t = pool.getTile();
    }
    for (void* t : tiles) pool.putTile(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PoolGetPut);

void BM_MallocFree(benchmark::State& state) {
  void* tiles[kBatch];
  for (auto _ : state) {
    for (void*& t : tiles) {
      t = std::malloc(kTileBytes);
      benchmark::DoNotOptimize(t);
    }
    for (void* t : tiles) std::free(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree);

struct Store {
  Store() {
    mapstrini(&store, nullptr);
    for (int i = 0; i < kBatch; ++i) tiles.push_back(maptilall(&store, 1));
  }
  mapstr store;
  std::vector<tilindtyp> tiles;
};

void BM_CacheHit(benchmark::State& state) {
  static Store s;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (const tilindtyp& t : s.tiles) {
      maptilloc(&s.store, t, false, "bench");
      benchmark::DoNotOptimize(maptilrea(&s.store, t, 2, 0, false, 0));
      maptilunl(&s.store, t, false, "bench");
    }
  }
  NoteMean("hit", Clock::now() - start, state);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CacheHit);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<int, unsigned char*> map;
  std::vector<unsigned char> bytes(kBatch);
  for (int i = 0; i < kBatch; ++i) map[i + 3] = &bytes[static_cast<size_t>(i)];
  const auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(map.find(i + 3)->second);
  }
  NoteMean("map", Clock::now() - start, state);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_UnorderedMapLookup);

// Touches four times the pool's limit in new clean tiles (spread over two
// stores, since one file numbers its tiles with 16 bits); the memory check
// gives the oldest back, so the pool's peak stays at its limit (counters in
// megabytes). The limit is set to the growth ceiling, which the pool may
// always reach.
void BM_OverCommittedWorkload(benchmark::State& state) {
  TilePool& pool = TilePool::instance();
  pool.setMaxSize(1024);
  int peak = 0;
  for (auto _ : state) {
    mapstr stores[2];
    for (mapstr& store : stores) mapstrini(&store, nullptr);
    const int count = pool.getMaxTiles() * 4;
    for (int i = 0; i < count; ++i) {
      mapstr& store = stores[i % 2];
      const tilindtyp t = maptilall(&store, 1);
      // Every page of the tile is written, so that resident memory counts
      // the whole tile.
      if (unsigned char* p = maptilrea(&store, t, 2, 0, false, 0)) {
        for (int at = 0; at < kTileBytes; at += 4096) p[at] = 1;
      }
      peak = std::max(peak, pool.getTilesAllocated());
    }
    for (mapstr& store : stores) store.ictFiles.clear();
  }
  state.counters["peak_MB"] = peak / kTilesPerMegabyte;
  state.counters["limit_MB"] = pool.getMaxTiles() / kTilesPerMegabyte;
  // The process's peak resident memory: run this benchmark alone
  // (--benchmark_filter=OverCommitted) for it to be this workload's.
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}
BENCHMARK(BM_OverCommittedWorkload)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- 1 GB through the contone tile file -------------------------------------------------

constexpr int kGridSide = 128;  // 128 x 128 tiles of 64 KB: 1 GB
constexpr int kFileTiles = kGridSide * kGridSide;
// The pool may always grow to its growth ceiling of 1 GB (16,384 tiles); the
// limit is set there so that buffers given back stay in the pool.
constexpr int kFilePoolMegabytes = 1024;

// Touches every buffer the pool can hold once, and has the system copy each
// into a scratch file once, so that the timed runs measure the tile file and
// not the first use of fresh memory by the process or by the system (on a
// virtual machine the system's first copy from a page can cost far more than
// the copy itself; without this, whichever side ran first would pay it).
// Then the process writes every buffer once more: on such a machine the first
// write by the process to a page the system has just copied costs several
// times a plain write, and the baselines clear their buffers right before
// their timed runs, so both sides start from buffers the process wrote last.
void WarmPool() {
  TilePool& pool = TilePool::instance();
  std::vector<void*> buffers;
  for (int i = 0; i < pool.getMaxTiles(); ++i) {
    pool.reserveTile();
    void* b = pool.getTile();
    if (!b) {
      pool.cancelReservation();
      break;
    }
    std::memset(b, 0x5A ^ (i & 0xFF), kTileBytes);
    buffers.push_back(b);
  }
  const std::string scratch = ScratchPath("contone_bench.warm");
  const int fd = ::open(scratch.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd >= 0) {
    for (size_t i = 0; i < buffers.size(); ++i) {
      if (::pwrite(fd, buffers[i], kTileBytes, static_cast<off_t>(i % 64) * kTileBytes) !=
          kTileBytes) {
        break;
      }
    }
    ::close(fd);
    ::unlink(scratch.c_str());
  }
  for (void* b : buffers) {
    std::memset(b, 0, kTileBytes);
    pool.putTile(b);
  }
}

std::string ScratchPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + name;
}

// Brings a written file to disk outside the timed part, so that the next
// run does not pay for this one's write-back; both sides do it the same way
// and neither syncs while timed.
void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
}

// Writes 1 GB of zeros to `path` and syncs it, outside the timed part. Both
// timed writes then overwrite a cached file of that size in place: neither
// side truncates or takes fresh page-cache memory while timed.
void PrimeFile(const std::string& path) {
  const std::vector<unsigned char> zeros(kTileBytes, 0);
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return;
  for (int p = 0; p < kFileTiles + 1; ++p) {
    if (::pwrite(fd, zeros.data(), kTileBytes, static_cast<off_t>(p) * kTileBytes) != kTileBytes) {
      break;
    }
  }
  ::fdatasync(fd);
  ::close(fd);
}

// CPU time of the process (user and system), in milliseconds: the machine
// is shared, so wall time says little about the code.
double CpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Makes the primed file at `path` an empty contone tile file in place: its
// first block is the empty file's, the rest is overwritten tile by tile.
QorSys::filref EmptyContoneFile(const std::string& path) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path.c_str());
  QorSys::fil file;
  if (QorSys::filsavmod(&file, nullptr, ref) == 0) {
    mapfilemp(&file);
    file.Close();
  }
  return ref;
}

// Adds one internal channel of `side` x `side` tiles, every tile 1.
int AddChannel(mapstr& store, int side, const char* name) {
  for (Map::File& f : store.files) {
    if (f.isict()) ++f.channelCount;
  }
  Map::Element e;
  e.setfilindict(store);
  e.name = name;
  store.elements.push_back(e);
  const int n = static_cast<int>(store.elements.size()) - 1;
  mapelecle(&store, n, side * 256, side * 256, 300, 1, 1);
  return n;
}

void BM_ContoneFileWrite(benchmark::State& state) {
  TilePool& pool = TilePool::instance();
  pool.setMaxSize(kFilePoolMegabytes);
  int peak = 0;
  double saveMs = 0;
  WarmPool();
  double cpu = 0;
  Clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    PrimeFile(ScratchPath("contone_bench.ct"));
    state.ResumeTiming();
    const double cpuStart = CpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    mapstr store;
    mapstrini(&store, nullptr);
    mapfilnew(&store, EmptyContoneFile(ScratchPath("contone_bench.ct")));
    const int element = AddChannel(store, kGridSide, "Bench");
    chatilarrtyp& table = store.elements[static_cast<size_t>(element)].current[0];
    for (int p = 0; p < kFileTiles; ++p) {
      tilindtyp tile = maptilall(&store, 1);
      while (tile.gettilind() < 3) {
        mapasydonall(&store);
        tile = maptilall(&store, 1);
      }
      table.settilind(p, tile);
      unsigned char* pixels = maptilwri(&store, tile);
      if (pixels) std::memset(pixels, 3 + p % 200, kTileBytes);
      peak = std::max(peak, pool.getTilesAllocated());
    }
    store.ictFiles[0]->mapfilwai(&store);
    const auto written = std::chrono::steady_clock::now();
    cpu = CpuMilliseconds() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(written - start).count());
    total += written - start;
    // The save also computes the reduction-4 tiles from the written ones.
    store.ictFiles[0]->mapfilsav(&store, false);
    saveMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
                 .count();
    mapfilclo(&store);
  }
  NoteMean("file_write", total, state);
  SyncFile(ScratchPath("contone_bench.ct"));
  state.counters["save_ms"] = saveMs;
  state.counters["cpu_ms"] = cpu;
  state.SetBytesProcessed(state.iterations() * int64_t{kFileTiles} * kTileBytes);
  state.counters["pool_peak_MB"] = peak / kTilesPerMegabyte;
  state.counters["limit_MB"] = pool.getMaxTiles() / kTilesPerMegabyte;
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}
BENCHMARK(BM_ContoneFileWrite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ContoneFileRead(benchmark::State& state) {
  TilePool& pool = TilePool::instance();
  pool.setMaxSize(kFilePoolMegabytes);
  int peak = 0;
  uint64_t sum = 0;
  const double cpuStart = CpuMilliseconds();
  const auto start = Clock::now();
  for (auto _ : state) {
    mapstr store;
    mapstrini(&store, nullptr);
    store.expectedChannelCount = 1;
    QorSys::filref ref;
    QorSys::filrefnew(&ref, ScratchPath("contone_bench.ct").c_str());
    if (mapfilope(&store, ref, true) != 0 || store.elements.size() < 3) {
      state.SkipWithError("no contone file: run BM_ContoneFileWrite first");
      return;
    }
    const chatilarrtyp& table = store.elements[2].current[0];
    for (int p = 0; p < table.numtil(); ++p) {
      const tilindtyp tile = table.gettilind(p);
      const unsigned char* pixels = nullptr;
      while (!(pixels = maptilrea(&store, tile, 2, p, false, 0))) {
        if (maptilfailed(tile)) break;
        mapasydonall(&store);
      }
      if (pixels) sum += pixels[4095];
      peak = std::max(peak, pool.getTilesAllocated());
    }
    mapfilclo(&store);
  }
  NoteMean("file_read", Clock::now() - start, state);
  benchmark::DoNotOptimize(sum);
  state.counters["cpu_ms"] = CpuMilliseconds() - cpuStart;
  state.SetBytesProcessed(state.iterations() * int64_t{kFileTiles} * kTileBytes);
  state.counters["pool_peak_MB"] = peak / kTilesPerMegabyte;
  state.counters["max_rss_MB"] = static_cast<double>(PeakResidentMegabytes());
}
BENCHMARK(BM_ContoneFileRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pool's own free buffers, warm from the contone runs: the baselines
// write from and read into the same memory the tile file uses, one buffer per
// block as far as the pool holds them, instead of one 64 KB buffer that stays
// in the processor's cache (on a machine where touching 1 GB of memory is
// slow, that alone would make the baseline many times faster).
class PoolBuffers {
 public:
  PoolBuffers() {
    TilePool& pool = TilePool::instance();
    pool.setMaxSize(kFilePoolMegabytes);
    while (static_cast<int>(mBuffers.size()) < kFileTiles) {
      pool.reserveTile();
      void* b = pool.getTile();
      if (!b) {
        pool.cancelReservation();
        break;
      }
      mBuffers.push_back(static_cast<unsigned char*>(b));
    }
  }
  ~PoolBuffers() {
    for (unsigned char* b : mBuffers) TilePool::instance().putTile(b);
  }
  PoolBuffers(const PoolBuffers&) = delete;
  PoolBuffers& operator=(const PoolBuffers&) = delete;
  bool empty() const { return mBuffers.empty(); }
  unsigned char* operator[](int block) const {
    return mBuffers[static_cast<size_t>(block) % mBuffers.size()];
  }
  int size() const { return static_cast<int>(mBuffers.size()); }

 private:
  std::vector<unsigned char*> mBuffers;
};

// Argument 0: each block is filled and written at once, from a buffer still
// in the processor's cache. Argument 1: every block is filled first and then
// all are written, the order of the tile file's write-behind.
void BM_PwriteBlocks(benchmark::State& state) {
  PoolBuffers buffers;
  if (buffers.empty()) {
    state.SkipWithError("no pool buffers");
    return;
  }
  for (int p = 0; p < kFileTiles; ++p) std::memset(buffers[p], 0, kTileBytes);
  double cpu = 0;
  Clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    PrimeFile(ScratchPath("contone_bench.raw"));
    state.ResumeTiming();
    const double cpuStart = CpuMilliseconds();
    const auto start = Clock::now();
    const int fd = ::open(ScratchPath("contone_bench.raw").c_str(), O_RDWR);
    if (state.range(0)) {
      for (int p = 0; p < kFileTiles; ++p) std::memset(buffers[p], 3 + p % 200, kTileBytes);
    }
    for (int p = 0; p < kFileTiles; ++p) {
      unsigned char* block = buffers[p];
      if (!state.range(0)) std::memset(block, 3 + p % 200, kTileBytes);
      if (::pwrite(fd, block, kTileBytes, static_cast<off_t>(p + 1) * kTileBytes) != kTileBytes) {
        state.SkipWithError("pwrite failed");
        break;
      }
    }
    ::close(fd);
    total += Clock::now() - start;
    cpu = CpuMilliseconds() - cpuStart;
  }
  NoteMean(state.range(0) ? "pwrite_gathered" : "pwrite", total, state);
  state.counters["cpu_ms"] = cpu;
  state.counters["buffers"] = buffers.size();
  state.SetBytesProcessed(state.iterations() * int64_t{kFileTiles} * kTileBytes);
  SyncFile(ScratchPath("contone_bench.raw"));
}
BENCHMARK(BM_PwriteBlocks)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreadBlocks(benchmark::State& state) {
  PoolBuffers buffers;
  if (buffers.empty()) {
    state.SkipWithError("no pool buffers");
    return;
  }
  uint64_t sum = 0;
  const double cpuStart = CpuMilliseconds();
  const auto start = Clock::now();
  for (auto _ : state) {
    const int fd = ::open(ScratchPath("contone_bench.raw").c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("no raw file: run BM_PwriteBlocks first");
      return;
    }
    for (int p = 0; p < kFileTiles; ++p) {
      unsigned char* block = buffers[p];
      if (::pread(fd, block, kTileBytes, static_cast<off_t>(p + 1) * kTileBytes) != kTileBytes) {
        state.SkipWithError("pread failed");
        break;
      }
      sum += block[4095];
    }
    ::close(fd);
  }
  NoteMean("pread", Clock::now() - start, state);
  benchmark::DoNotOptimize(sum);
  state.counters["cpu_ms"] = CpuMilliseconds() - cpuStart;
  state.counters["buffers"] = buffers.size();
  state.SetBytesProcessed(state.iterations() * int64_t{kFileTiles} * kTileBytes);
}
BENCHMARK(BM_PreadBlocks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A cold read of 576 tiles -------------------------------------------------------------

constexpr int kColdSide = 24;  // 24 x 24 tiles
constexpr int kColdTiles = kColdSide * kColdSide;

// The job file of 576 stored tiles, written once per process; its tile
// numbers in the channel's order (empty when it could not be written).
const std::vector<int>& ColdFileNumbers() {
  static std::vector<int> numbers;
  static bool made = false;
  if (made) return numbers;
  made = true;
  const std::string path = ScratchPath("contone_bench_cold.ct");
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return numbers;
    ::close(fd);
  }
  mapstr store;
  mapstrini(&store, nullptr);
  mapfilnew(&store, EmptyContoneFile(path));
  const int element = AddChannel(store, kColdSide, "Cold");
  chatilarrtyp& table = store.elements[static_cast<size_t>(element)].current[0];
  for (int p = 0; p < kColdTiles; ++p) {
    const tilindtyp tile = maptilall(&store, 1);
    if (tile.gettilind() < 3) break;
    table.settilind(p, tile);
    unsigned char* pixels = MapTileWriteWait(&store, tile, "bench");
    if (!pixels) break;
    std::memset(pixels, 3 + p % 200, kTileBytes);
  }
  if (store.ictFiles[0]->mapfilsav(&store, false) == 0) {
    for (int p = 0; p < kColdTiles; ++p) numbers.push_back(table.gettilind(p).gettilind());
  }
  mapfilclo(&store);
  SyncFile(path);
  return numbers;
}

// Opens the file (not timed) and reads each of its 576 tiles the way a
// reader waits for a tile that is not in memory yet.
void BM_ContoneColdRead576(benchmark::State& state) {
  TilePool::instance().setMaxSize(kFilePoolMegabytes);
  if (ColdFileNumbers().size() != static_cast<size_t>(kColdTiles)) {
    state.SkipWithError("the file of 576 tiles could not be written");
    return;
  }
  // The baseline reads into buffers it has used before: so do the tiles.
  WarmPool();
  QorSys::filref ref;
  QorSys::filrefnew(&ref, ScratchPath("contone_bench_cold.ct").c_str());
  uint64_t sum = 0;
  Clock::duration total{};
  for (auto _ : state) {
    mapstr store;
    mapstrini(&store, nullptr);
    store.expectedChannelCount = 1;
    if (mapfilope(&store, ref, true) != 0 || store.elements.size() < 3) {
      state.SkipWithError("the file of 576 tiles does not open");
      return;
    }
    const chatilarrtyp& table = store.elements[2].current[0];
    const auto start = Clock::now();
    for (int p = 0; p < table.numtil(); ++p) {
      const unsigned char* pixels =
          MapTileReadWait(&store, table.gettilind(p), 2, p, false, 0, "bench");
      if (!pixels) {
        state.SkipWithError("a tile could not be read");
        return;
      }
      sum += pixels[4095];
    }
    const auto end = Clock::now();
    total += end - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    mapfilclo(&store);
  }
  NoteMean("cold576", total, state);
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * int64_t{kColdTiles} * kTileBytes);
}
BENCHMARK(BM_ContoneColdRead576)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PreadCold576(benchmark::State& state) {
  const std::vector<int>& numbers = ColdFileNumbers();
  if (numbers.size() != static_cast<size_t>(kColdTiles)) {
    state.SkipWithError("the file of 576 tiles could not be written");
    return;
  }
  PoolBuffers buffers;
  if (buffers.empty()) {
    state.SkipWithError("no pool buffers");
    return;
  }
  uint64_t sum = 0;
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int fd = ::open(ScratchPath("contone_bench_cold.ct").c_str(), O_RDONLY);
    for (int p = 0; p < kColdTiles; ++p) {
      unsigned char* block = buffers[p];
      const off_t offset = static_cast<off_t>(numbers[static_cast<size_t>(p)] - 2) * kTileBytes;
      if (fd < 0 || ::pread(fd, block, kTileBytes, offset) != kTileBytes) {
        state.SkipWithError("pread failed");
        break;
      }
      sum += block[4095];
    }
    if (fd >= 0) ::close(fd);
    const auto end = Clock::now();
    total += end - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  NoteMean("pread576", total, state);
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * int64_t{kColdTiles} * kTileBytes);
}
BENCHMARK(BM_PreadCold576)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

// The ratios of this run (the tile cache's time over the baseline's), as
// counters; 0 where a side did not run.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const std::map<std::string, double>& m = Means();
  auto ratio = [&](const char* ours, const char* theirs) {
    const auto a = m.find(ours);
    const auto b = m.find(theirs);
    return a != m.end() && b != m.end() && b->second > 0 ? a->second / b->second : 0.0;
  };
  state.counters["hit_vs_map"] = ratio("hit", "map");
  state.counters["write_vs_pwrite"] = ratio("file_write", "pwrite");
  state.counters["write_vs_pwrite_gathered"] = ratio("file_write", "pwrite_gathered");
  state.counters["read_vs_pread"] = ratio("file_read", "pread");
  state.counters["cold576_vs_pread"] = ratio("cold576", "pread576");
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
