// Row access to a warm four-channel 4096 x 4096 internal map: every row of
// every channel copied out tile by tile (each tile locked once with
// mapelereamem / mapeleunlmem), and the same through the display queue
// (ctdisrea, ctqsync, ctiter), beside memcpy of the same rows from a
// resident buffer; then a cold pass (every tile on disk only, each waited for
// with mapelerealin) beside pread of the same blocks of the saved file. The
// last benchmark prints the ratios and the peak RSS.
#include <kernel/contone/map_access.h>
#include <kernel/contone/display_queue.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <sysio/filref.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// An exact multiple of the tile side, so there are no partial tiles and each 256-byte row copy
// below stays inside its plane. One channel is 16 MiB, all four are 64 MiB.
constexpr int kSide = 4096;
constexpr int kTiles = kSide / 256;
constexpr int kChannels = 4;

std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

// Stores wall seconds per iteration. A benchmark that returns early on an error never gets here,
// so its ratio in BM_Ratios comes out as 0.
void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

long PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes, hence the division to get megabytes.
  return usage.ru_maxrss / 1024;
}

// The job with its warm map: four channels whose every tile is in memory.
struct WarmMap {
  WarmMap() {
    TivaneLibInitialize();
    TilePool::instance().setMaxSize(512);
    job = jobnew(false);
    store = new mapstr;
    mapstrini(store, job);
    mapjobclo(job);
    // The benchmarks pass only the job to the row calls, so the store has to hang in the job's
    // slot.
    job->slots[jobstr::kSlotMaps] = store;
    path = (std::filesystem::temp_directory_path() /
            ("contone_rows_bench_" + std::to_string(::getpid()) + ".ct"))
               .string();
    QorSys::filref ref;
    QorSys::filrefnew(&ref, path.c_str());
    QorSys::fil file;
    if (QorSys::filsav(&file, nullptr, ref, QorSys::kFileTypeContone) == 0) {
      mapfilemp(&file);
      file.Close();
    }
    mapfilnew(store, ref);
    Map::List list;
    list.rows = kSide;
    list.columns = kSide;
    // Entries without a channel stay at -1; the loop below fills only the first four.
    for (int& e : list.elements) e = -1;
    for (int c = 0; c < kChannels; ++c) {
      for (Map::File& f : store->files) {
        if (f.isict()) ++f.channelCount;
      }
      Map::Element e;
      e.setfilindict(*store);
      store->elements.push_back(e);
      const int n = static_cast<int>(store->elements.size()) - 1;
      mapelecle(store, n, kSide, kSide, 300, 1, 1);
      elements[c] = n;
      list.elements[c] = n;
      for (int p = 0; p < kTiles * kTiles; ++p) {
        const tilindtyp tile = maptilall(store, 1);
        store->elements[static_cast<size_t>(n)].current[0].settilind(p, tile);
        if (unsigned char* pixels = maptilwri(store, tile)) {
          // Neighbouring tiles and channels get different values, wrapped to a byte: tile 255 of
          // channel 1 is filled with 256 & 255 = 0.
          std::memset(pixels, (p + c) & 255, kTileBytes);
        }
      }
    }
    // The list goes in at the front so that index 0, which d.list names just below, is this one.
    store->lists.insert(store->lists.begin(), list);
    Map::Data d;
    d.list = 0;
    d.screenReduction = 1;
    store->maps.push_back(d);
    // Filling both buffers here also touches their pages, so the first timed pass does not pay for
    // page faults on them.
    resident.assign(static_cast<size_t>(kChannels) * kSide * kSide, 7);
    out.assign(resident.size(), 0);
    // The cold benchmarks need the tiles on disk and check this flag before they start.
    saved = store->ictFiles[0]->mapfilsav(store, false) == 0;
  }
  // Gives every tile's memory back: the next reads find them on disk only.
  bool MakeCold() {
    for (int c = 0; c < kChannels; ++c) {
      const chatilarrtyp& table = store->elements[static_cast<size_t>(elements[c])].current[0];
      for (int p = 0; p < table.numtil(); ++p) {
        if (maptilfre(store, table.gettilind(p), false) != 1) return false;
      }
    }
    return true;
  }
  ~WarmMap() { ::unlink(path.c_str()); }
  jobstr* job = nullptr;
  mapstr* store = nullptr;
  std::string path;
  int elements[kChannels] = {};
  bool saved = false;
  std::vector<unsigned char> resident;
  std::vector<unsigned char> out;
};

WarmMap& Map1() {
  static WarmMap map;
  return map;
}

void BM_RowsThroughTiles(benchmark::State& state) {
  WarmMap& m = Map1();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int c = 0; c < kChannels; ++c) {
      // The output holds one whole plane after another: channel 2 starts at 2 * 4096 * 4096 =
      // 33554432.
      unsigned char* channel = m.out.data() + static_cast<size_t>(c) * kSide * kSide;
      for (int a = 0; a < kTiles; ++a) {
        for (int b = 0; b < kTiles; ++b) {
          unsigned char* tile = nullptr;
          // This call is expected to find the tile in memory; an error or a null pointer ends the
          // benchmark, since waiting for the disk would spoil a warm measurement.
          if (mapelereamem(m.job, &tile, a, b, m.elements[c]) != 0 || !tile) {
            state.SkipWithError("a warm tile was not in memory");
            return;
          }
          for (int y = 0; y < 256; ++y) {
            std::memcpy(channel + static_cast<size_t>(a * 256 + y) * kSide + b * 256,
                        tile + y * 256, 256);
          }
          // Gives back the lock taken above, once for each tile and only after its last row is
          // copied, as the tile pointer is not used beyond this point.
          mapeleunlmem(m.job, a, b, m.elements[c]);
        }
      }
    }
    benchmark::DoNotOptimize(m.out.data());
    total += Clock::now() - start;
  }
  NoteMean("tiles", total, state);
}
BENCHMARK(BM_RowsThroughTiles)->Unit(benchmark::kMillisecond);

// The queue's callback receives nothing but the request, so the destination reaches it through
// this global, which has to be set before a request is queued.
unsigned char* gQueueOut = nullptr;

// Walks the request's channels in the outer loop and the rows of each in the inner one, copying
// each row to its place in the plane. The plane is picked by counting channels in the iterator's
// order.
int CopyTileRows(ctdtyp* request) {
  ctiter it;
  it.ctiinisvh(request);
  int channel = 0;
  for (it.ctisini(); !it.ctislas(); it.ctisnex(), ++channel) {
    unsigned char* base = gQueueOut + static_cast<size_t>(channel) * kSide * kSide;
    // The iterator moves its own row pointer, so the matching output row is counted alongside,
    // from the first row of the area at hand.
    int row = it.firstRow;
    for (it.ctivini(); !it.ctivlas(); it.ctivnex(), ++row) {
      std::memcpy(base + static_cast<size_t>(row) * kSide + it.firstColumn, it.ctihbas(),
                  static_cast<size_t>(it.ctihcou()));
    }
    // Ends the row walk of this channel before the outer loop moves to the next.
    it.ctivexi();
  }
  return 0;
}

void BM_RowsThroughQueue(benchmark::State& state) {
  WarmMap& m = Map1();
  gQueueOut = m.out.data();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ctdtyp request;
    request.map = 0;
    request.process = CopyTileRows;
    ctdrec(&request, 0, 0, kSide, kSide);
    ctdisrea(m.job, &request);
    // The clock is read only after this returns, so the copies made by the queue count; request is
    // a local and has to outlive them.
    ctqsync(true);
    benchmark::DoNotOptimize(m.out.data());
    total += Clock::now() - start;
  }
  NoteMean("queue", total, state);
}
BENCHMARK(BM_RowsThroughQueue)->Unit(benchmark::kMillisecond);

// The floor for the warm benchmarks: the same 4 * 4096 = 16384 rows of 4096 bytes, copied one by
// one with no tiles or locks.
void BM_MemcpyRows(benchmark::State& state) {
  WarmMap& m = Map1();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int c = 0; c < kChannels; ++c) {
      const size_t base = static_cast<size_t>(c) * kSide * kSide;
      for (int y = 0; y < kSide; ++y) {
        std::memcpy(m.out.data() + base + static_cast<size_t>(y) * kSide,
                    m.resident.data() + base + static_cast<size_t>(y) * kSide, kSide);
      }
    }
    benchmark::DoNotOptimize(m.out.data());
    total += Clock::now() - start;
  }
  NoteMean("memcpy", total, state);
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);

void BM_ColdRowsThroughTiles(benchmark::State& state) {
  WarmMap& m = Map1();
  if (!m.saved) {
    state.SkipWithError("the map could not be saved");
    return;
  }
  Clock::duration total{};
  for (auto _ : state) {
    // Runs on each pass, since the pass before left the tiles in memory, and ahead of the clock,
    // so that freeing them is not measured.
    if (!m.MakeCold()) {
      state.SkipWithError("a tile could not be made cold");
      return;
    }
    const auto start = Clock::now();
    for (int c = 0; c < kChannels; ++c) {
      unsigned char* channel = m.out.data() + static_cast<size_t>(c) * kSide * kSide;
      for (int p = 0; p < kTiles * kTiles; ++p) {
        unsigned char* tile = nullptr;
        // Takes the linear tile number, not row and column, and is paired with mapeleunllin below.
        if (mapelerealin(m.job, &tile, p, m.elements[c]) != 0 || !tile) {
          state.SkipWithError("a tile could not be read");
          return;
        }
        // Turns the linear number back into tile row and column: p = 37 gives a = 2, b = 5.
        const int a = p / kTiles;
        const int b = p % kTiles;
        for (int y = 0; y < 256; ++y) {
          std::memcpy(channel + static_cast<size_t>(a * 256 + y) * kSide + b * 256,
                      tile + y * 256, 256);
        }
        mapeleunllin(m.job, p, m.elements[c]);
      }
    }
    const auto end = Clock::now();
    total += end - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  NoteMean("cold", total, state);
}
// UseManualTime makes the library report the time given to SetIterationTime, which leaves MakeCold
// out. The fixed count limits how often the tiles are freed and read again.
BENCHMARK(BM_ColdRowsThroughTiles)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The baseline reads the same blocks straight from the saved file, with the open and close inside
// the clock. Nothing here empties the system's page cache, so the reads may well be served from
// memory.
void BM_ColdPread(benchmark::State& state) {
  WarmMap& m = Map1();
  if (!m.saved) {
    state.SkipWithError("the map could not be saved");
    return;
  }
  std::vector<unsigned char> block(kTileBytes);
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int fd = ::open(m.path.c_str(), O_RDONLY);
    for (int c = 0; c < kChannels && fd >= 0; ++c) {
      const chatilarrtyp& table = m.store->elements[static_cast<size_t>(m.elements[c])].current[0];
      unsigned char* channel = m.out.data() + static_cast<size_t>(c) * kSide * kSide;
      for (int p = 0; p < table.numtil(); ++p) {
        // Tile numbers in the table start at 2 for the first block of the file: tile 2 lies at
        // offset 0, tile 5 at 3 * kTileBytes.
        const off_t offset = static_cast<off_t>(table.gettilind(p).gettilind() - 2) * kTileBytes;
        // A short read counts as a failure too, as only a full block holds all 256 rows.
        if (::pread(fd, block.data(), kTileBytes, offset) != kTileBytes) {
          state.SkipWithError("pread failed");
          break;
        }
        const int a = p / kTiles;
        const int b = p % kTiles;
        for (int y = 0; y < 256; ++y) {
          std::memcpy(channel + static_cast<size_t>(a * 256 + y) * kSide + b * 256,
                      block.data() + y * 256, 256);
        }
      }
    }
    if (fd >= 0) ::close(fd);
    const auto end = Clock::now();
    total += end - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  NoteMean("pread", total, state);
}
BENCHMARK(BM_ColdPread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// Needs the other benchmarks to have run before it in the same process, which their order of
// registration sees to.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const std::map<std::string, double>& m = Means();
  auto ratio = [&](const char* ours, const char* theirs) {
    const auto a = m.find(ours);
    const auto b = m.find(theirs);
    // Above 1 the map access is slower than its baseline; 0 stands for a missing side.
    return a != m.end() && b != m.end() && b->second > 0 ? a->second / b->second : 0.0;
  };
  state.counters["tiles_vs_memcpy"] = ratio("tiles", "memcpy");
  state.counters["queue_vs_memcpy"] = ratio("queue", "memcpy");
  state.counters["cold_vs_pread"] = ratio("cold", "pread");
  state.counters["peak_rss_mb"] = static_cast<double>(PeakResidentMegabytes());
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
