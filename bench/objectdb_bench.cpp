// Object database: building a large job, walking it and querying it.
#include <objectdb/objectdb.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace QorDB;
using Rect = QorSys::tn_rectangle<int>;

constexpr int kJobExtent = 10000000;  // a job is a square of 10,000,000 units

Path* SmallRectangle(std::mt19937& random) {
  std::uniform_int_distribution<int> position(0, kJobExtent - 2000);
  std::uniform_int_distribution<int> size(100, 2000);
  const int top = position(random);
  const int left = position(random);
  const int bottom = top + size(random);
  const int right = left + size(random);
  Path* path = patbeg(top, left);
  patlin(path, bottom, left);
  patlin(path, bottom, right);
  patlin(path, top, right);
  return patendclo(path);
}

// One layer of a spatial tree filled with `count` small rectangles.
SpatialTree* BuildJob(int count, std::mt19937& random) {
  SpatialTree* tree = spanew();
  Layer* layer = laynew();
  objins(tree, layer);
  for (int i = 0; i < count; ++i) objins(layer, SmallRectangle(random));
  return tree;
}

std::vector<Rect> QueryAreas(int count, int size) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> position(0, kJobExtent - size);
  std::vector<Rect> areas;
  areas.reserve(count);
  for (int i = 0; i < count; ++i) {
    const int top = position(random);
    const int left = position(random);
    areas.push_back({top, left, top + size, left + size});
  }
  return areas;
}

// Making and inserting paths (the tree is deleted outside the timing).
void BM_InsertPaths(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mt19937 random(1);
    SpatialTree* tree = BuildJob(count, random);
    state.PauseTiming();
    spadel(tree);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InsertPaths)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

class BuiltJob : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State& state) override {
    std::mt19937 random(1);
    mTree = BuildJob(static_cast<int>(state.range(0)), random);
  }
  void TearDown(const benchmark::State&) override {
    spadel(mTree);
    mTree = nullptr;
  }

 protected:
  SpatialTree* mTree = nullptr;
  std::mt19937 mRandom{7};
};

BENCHMARK_DEFINE_F(BuiltJob, FullListScan)(benchmark::State& state) {
  for (auto _ : state) {
    ListScan scan(mTree, kPropPath, kPropDeleted, 0, kPropHidden | kPropLocked | kPropDeleted, 0);
    int64_t found = 0;
    while (scan.next() != nullptr) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_REGISTER_F(BuiltJob, FullListScan)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The first query after a change rebuilds the index (bulk load of all boxes).
BENCHMARK_DEFINE_F(BuiltJob, FirstQueryBuildsIndex)(benchmark::State& state) {
  const Rect area{0, 0, 1000, 1000};
  for (auto _ : state) {
    state.PauseTiming();
    // Any change below the tree makes the index out of date.
    Path* extra = SmallRectangle(mRandom);
    objins(mTree->getHeader()->asList(), extra);
    state.ResumeTiming();
    queryspa query(mTree, kPropPath, 0, 0, &area);
    benchmark::DoNotOptimize(query.quenex());
    state.PauseTiming();
    objrem(extra);
    state.ResumeTiming();
  }
}
BENCHMARK_REGISTER_F(BuiltJob, FirstQueryBuildsIndex)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Queries on an up-to-date index: 10,000 areas of about a view's size.
BENCHMARK_DEFINE_F(BuiltJob, SpatialQueries)(benchmark::State& state) {
  const std::vector<Rect> areas = QueryAreas(10000, 50000);
  {
    queryspa warm(mTree, kPropPath, 0, 0, &areas[0]);  // build the index first
  }
  int64_t found = 0;
  for (auto _ : state) {
    for (const Rect& area : areas) {
      queryspa query(mTree, kPropPath, 0, 0, &area);
      while (query.quenex() != nullptr) ++found;
    }
  }
  state.counters["results/query"] =
      static_cast<double>(found) / static_cast<double>(state.iterations() * areas.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(areas.size()));
}
BENCHMARK_REGISTER_F(BuiltJob, SpatialQueries)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The filler's queue: the same areas, results ordered by the top of their
// boxes.
BENCHMARK_DEFINE_F(BuiltJob, TopDownQueries)(benchmark::State& state) {
  const std::vector<Rect> areas = QueryAreas(10000, 50000);
  { queryspa warm(mTree, kPropPath, 0, 0, &areas[0]); }
  int64_t found = 0;
  for (auto _ : state) {
    for (const Rect& area : areas) {
      queryspa query;
      query.quebeg(mTree, kPropPath, 0, 0, &area, QueryOrder::kTopDown);
      while (query.quenex() != nullptr) ++found;
    }
  }
  state.counters["results/query"] =
      static_cast<double>(found) / static_cast<double>(state.iterations() * areas.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(areas.size()));
}
BENCHMARK_REGISTER_F(BuiltJob, TopDownQueries)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The whole tree top down (no area), as the filler walks a band tree.
BENCHMARK_DEFINE_F(BuiltJob, WholeTreeTopDown)(benchmark::State& state) {
  {
    queryspa warm(mTree, kQueryTopDown);  // build the index and its top-down order first
  }
  for (auto _ : state) {
    queryspa query(mTree, kQueryTopDown);
    int64_t found = 0;
    while (query.quenex() != nullptr) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_REGISTER_F(BuiltJob, WholeTreeTopDown)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Walking the flattened outline of curved paths.
void BM_ScanFlattenedCurves(benchmark::State& state) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> coordinate(0, 100000);
  std::vector<std::unique_ptr<Path>> paths;
  for (int i = 0; i < 1000; ++i) {
    auto path = std::unique_ptr<Path>(patbeg(coordinate(random), coordinate(random)));
    for (int k = 0; k < 4; ++k) {
      patbez(path.get(), coordinate(random), coordinate(random), coordinate(random),
             coordinate(random), coordinate(random), coordinate(random));
    }
    paths.push_back(std::move(path));
  }
  int64_t vertices = 0;
  for (auto _ : state) {
    scan walk;
    for (const auto& path : paths) {
      walk.scabeg(path.get(), 0, -1);
      int v, h;
      while (walk.scanex(v, h) >= 0) ++vertices;
      walk.scaend();
    }
  }
  state.counters["vertices/path"] =
      static_cast<double>(vertices) / static_cast<double>(state.iterations() * paths.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_ScanFlattenedCurves)->Unit(benchmark::kMillisecond);

}  // namespace
