// The tile pool and the tile cache against the plain tools doing the same
// work: getTile/putTile against malloc/free of 64 KB, and a cache hit (lock,
// read, unlock) against a std::unordered_map lookup. A last run touches four
// times more tiles than the pool holds and reports the pool's peak.
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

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
  for (auto _ : state) {
    for (const tilindtyp& t : s.tiles) {
      maptilloc(&s.store, t, false, "bench");
      benchmark::DoNotOptimize(maptilrea(&s.store, t, 2, 0, false, 0));
      maptilunl(&s.store, t, false, "bench");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CacheHit);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<int, unsigned char*> map;
  std::vector<unsigned char> bytes(kBatch);
  for (int i = 0; i < kBatch; ++i) map[i + 3] = &bytes[static_cast<size_t>(i)];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(map.find(i + 3)->second);
  }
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
      if (unsigned char* p = maptilrea(&store, t, 2, 0, false, 0)) p[0] = 1;
      peak = std::max(peak, pool.getTilesAllocated());
    }
    for (mapstr& store : stores) store.ictFiles.clear();
  }
  state.counters["peak_MB"] = peak / kTilesPerMegabyte;
  state.counters["limit_MB"] = pool.getMaxTiles() / kTilesPerMegabyte;
}
BENCHMARK(BM_OverCommittedWorkload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
