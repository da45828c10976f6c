// The job-file container against plain stdio: a job whose blocks total
// 100 MB is written with artwrite and read with ReadTivaneFile, beside
// fwrite/fread of the same bytes. The content goes through a registered host
// block (slot 29), 32-bit big-endian values one by one, as block readers do.
//
// The object records: a job of 100,000 paths of 10 points each written and
// read back into a new job (the reader builds the tree), beside fwrite/fread
// of the same coordinates as raw 32-bit values. The read reports the bytes
// the tree holds and the peak the read reached above the start, counted at
// the global allocation functions.

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include <malloc.h>

// Live and peak bytes of every allocation through operator new (the
// libraries' included: the executable's definitions replace them), while
// gCounting is set. Counting costs a call and two atomic updates per
// allocation, which the stdio side does not pay: it is on only for a read
// that measures memory, never in the timed ones.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gPeakBytes{0};

void* CountedAllocation(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (!gCounting.load(std::memory_order_relaxed)) return p;
  const int64_t live = gLiveBytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeakBytes.load();
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void CountedRelease(void* p) {
  if (!p) return;
  if (gCounting.load(std::memory_order_relaxed))
    gLiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void operator delete(void* p) noexcept { CountedRelease(p); }
void operator delete[](void* p) noexcept { CountedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedRelease(p); }

namespace {

constexpr int64_t kBytes = 100 * 1000 * 1000;
constexpr int64_t kValues = kBytes / 4;

const std::filesystem::path& BenchPath() {
  static const auto path = std::filesystem::temp_directory_path() / "tivane_job_file_bench.job";
  return path;
}

struct ValuesSaver : TivaneSaveBlockCallBack {
  void Save(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    for (int64_t i = 0; i < kValues; ++i) QorSys::FilWrite32(file, static_cast<int32_t>(i));
  }
};

struct ValuesReader : TivaneReadBlockCallBack {
  void Read(QorSys::fil* file, jobstr*, TivaneCore::ObjectFileIDMap*, int) override {
    int64_t sum = 0;
    for (int64_t i = 0; i < kValues; ++i) sum += QorSys::FilRead32(file);
    benchmark::DoNotOptimize(sum);
  }
};

class QuietSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

ValuesSaver gSaver;
ValuesReader gReader;

jobstr* BenchJob() {
  static jobstr* job = [] {
    static QuietSink sink;
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    registerTivaneBlockSaver(29, &gSaver);
    registerTivaneBlockReader(29, &gReader);
    return jobnew(false);
  }();
  return job;
}

void WriteContainer(benchmark::State& state) {
  jobstr* job = BenchJob();
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  for (auto _ : state) {
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::saveFile(&file, &record, QorSys::FileSpec(BenchPath()), QorSys::kFileTypeJob);
    benchmark::DoNotOptimize(artwrite(job, &file, 0, 0, 0, options));
    file.Close();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(WriteContainer)->Unit(benchmark::kMillisecond);

void ReadContainer(benchmark::State& state) {
  jobstr* job = BenchJob();
  if (!std::filesystem::exists(BenchPath())) {
    SaveTivaneFileOptions options;
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::saveFile(&file, &record, QorSys::FileSpec(BenchPath()), QorSys::kFileTypeJob);
    artwrite(job, &file, 0, 0, 0, options);
    file.Close();
  }
  ReadOptions options;
  for (auto _ : state) {
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::openFile(&file, &record, QorSys::FileSpec(BenchPath()));
    QorSys::FileErrorScope noOuterPoint(&file, nullptr);
    TivaneReadInfo info;
    benchmark::DoNotOptimize(ReadTivaneFile(job, &file, info, options, nullptr));
    file.Close();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ReadContainer)->Unit(benchmark::kMillisecond);

// The cost per block: a damaged file of ten million empty blocks (a sparse
// file of zeros after the header, without the end tag) read as a job and
// walked as an outline.
constexpr long kEmptyBlocks = 10 * 1000 * 1000;

const std::filesystem::path& EmptyBlocksPath() {
  static const auto path = [] {
    const auto made = std::filesystem::temp_directory_path() / "tivane_job_file_bench_empty.job";
    const uint8_t header[36] = {'Q', 'o', 'r', 'W', 0x20, 0xA0, '2', '0', 0, 0, 0x04, 0xB0};
    if (FILE* out = std::fopen(made.c_str(), "wb")) {
      std::fwrite(header, 1, sizeof header, out);
      std::fclose(out);
    }
    std::filesystem::resize_file(made, sizeof header + 8 * kEmptyBlocks);
    return made;
  }();
  return path;
}

void ReadEmptyBlocks(benchmark::State& state) {
  jobstr* job = BenchJob();
  ReadOptions options;
  for (auto _ : state) {
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::openFile(&file, &record, QorSys::FileSpec(EmptyBlocksPath()));
    QorSys::FileErrorScope noOuterPoint(&file, nullptr);
    TivaneReadInfo info;
    benchmark::DoNotOptimize(ReadTivaneFile(job, &file, info, options, nullptr));
    file.Close();
  }
  state.SetItemsProcessed(state.iterations() * kEmptyBlocks);
}
BENCHMARK(ReadEmptyBlocks)->Unit(benchmark::kMillisecond);

void OutlineEmptyBlocks(benchmark::State& state) {
  BenchJob();
  for (auto _ : state) {
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::openFile(&file, &record, QorSys::FileSpec(EmptyBlocksPath()));
    benchmark::DoNotOptimize(TivaneLib::ReadJobFileOutline(&file).blockCount);
    file.Close();
  }
  state.SetItemsProcessed(state.iterations() * kEmptyBlocks);
}
BENCHMARK(OutlineEmptyBlocks)->Unit(benchmark::kMillisecond);

// The same bytes through stdio, swapped to big-endian in a buffer.
void WriteStdio(benchmark::State& state) {
  std::vector<uint32_t> buffer(16384);
  for (auto _ : state) {
    std::FILE* out = std::fopen(BenchPath().c_str(), "wb");
    for (int64_t i = 0; i < kValues;) {
      std::size_t n = 0;
      for (; n < buffer.size() && i < kValues; ++n, ++i) {
        buffer[n] = __builtin_bswap32(static_cast<uint32_t>(i));
      }
      std::fwrite(buffer.data(), 4, n, out);
    }
    std::fclose(out);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(WriteStdio)->Unit(benchmark::kMillisecond);

void ReadStdio(benchmark::State& state) {
  std::vector<uint32_t> buffer(16384);
  for (auto _ : state) {
    std::FILE* in = std::fopen(BenchPath().c_str(), "rb");
    int64_t sum = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 4, buffer.size(), in)) > 0) {
      for (std::size_t k = 0; k < n; ++k) sum += static_cast<int32_t>(__builtin_bswap32(buffer[k]));
    }
    benchmark::DoNotOptimize(sum);
    std::fclose(in);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ReadStdio)->Unit(benchmark::kMillisecond);

// ---- Object records: 100,000 paths of 10 points ---------------------------------

constexpr int kPaths = 100 * 1000;
constexpr int kPointsPerPath = 10;
constexpr int64_t kCoordinates = int64_t{kPaths} * kPointsPerPath * 2;

const std::filesystem::path& PathsJobPath() {
  static const auto path = std::filesystem::temp_directory_path() / "tivane_job_file_paths.job";
  return path;
}

const std::filesystem::path& RawPathsPath() {
  static const auto path = std::filesystem::temp_directory_path() / "tivane_job_file_paths.raw";
  return path;
}

// The point k of path i, relative to the border corner.
int PointV(int i, int k) { return (i % 300) * 100 + k * 7; }
int PointH(int i, int k) { return (i / 300) * 100 + (k % 3) * 11; }

// The 100 MB host block of the container benchmarks stays out of the path
// benchmarks' files while one of them runs.
class WithoutHostBlock {
 public:
  WithoutHostBlock() {
    registerTivaneBlockSaver(29, nullptr);
    registerTivaneBlockReader(29, nullptr);
  }
  ~WithoutHostBlock() {
    registerTivaneBlockSaver(29, &gSaver);
    registerTivaneBlockReader(29, &gReader);
  }
  WithoutHostBlock(const WithoutHostBlock&) = delete;
  WithoutHostBlock& operator=(const WithoutHostBlock&) = delete;
};

jobstr* PathsJob() {
  static jobstr* job = [] {
    BenchJob();
    jobstr* made = jobnew(false);
    borset(made, 100000, 100000);
    const int top = bortop(made);
    const int left = borlef(made);
    QorDB::Layer* layer = laynew(made, "Paths", 0, nullptr);
    for (int i = 0; i < kPaths; ++i) {
      QorDB::Path* path = QorDB::patbeg(top + PointV(i, 0), left + PointH(i, 0));
      for (int k = 1; k < kPointsPerPath; ++k) {
        QorDB::patlin(path, top + PointV(i, k), left + PointH(i, k));
      }
      path->setPaint(4);
      QorDB::objins(layer, QorDB::patend(path));
    }
    return made;
  }();
  return job;
}

void SavePathsJob() {
  SaveTivaneFileOptions options;
  options.applicationName = "ZODudu";
  QorSys::fil file;
  QorSys::filerrrec record;
  QorSys::saveFile(&file, &record, QorSys::FileSpec(PathsJobPath()), QorSys::kFileTypeJob);
  benchmark::DoNotOptimize(artwrite(PathsJob(), &file, 0, 0, 0, options));
  file.Close();
}

void WritePathRecords(benchmark::State& state) {
  PathsJob();
  const WithoutHostBlock withoutHostBlock;
  for (auto _ : state) SavePathsJob();
  state.SetItemsProcessed(state.iterations() * kPaths);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(PathsJobPath())));
}
BENCHMARK(WritePathRecords)->Unit(benchmark::kMillisecond);

void ReadPathsJob(jobstr* job) {
  ReadOptions options;
  options.keepLayers = 1;
  QorSys::fil file;
  QorSys::filerrrec record;
  QorSys::openFile(&file, &record, QorSys::FileSpec(PathsJobPath()));
  QorSys::FileErrorScope noOuterPoint(&file, nullptr);
  TivaneReadInfo info;
  benchmark::DoNotOptimize(ReadTivaneFile(job, &file, info, options, nullptr));
  file.Close();
}

// The bytes the tree read back holds, and the peak the read reached, both
// above what was allocated before it, counted over one read.
struct ReadMemory {
  int64_t treeBytes = 0;
  int64_t peakBytes = 0;
};

ReadMemory MeasureReadMemory() {
  jobstr* job = jobnew(false);
  gLiveBytes = 0;
  gPeakBytes = 0;
  gCounting = true;
  ReadPathsJob(job);
  gCounting = false;
  const ReadMemory memory{gLiveBytes.load(), gPeakBytes.load()};
  jobClose(job);
  return memory;
}

void ReadPathRecords(benchmark::State& state) {
  PathsJob();
  const WithoutHostBlock withoutHostBlock;
  SavePathsJob();
  const ReadMemory memory = MeasureReadMemory();
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    ReadPathsJob(job);
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
  state.counters["tree_bytes"] = static_cast<double>(memory.treeBytes);
  state.counters["peak_bytes"] = static_cast<double>(memory.peakBytes);
  state.counters["peak_per_tree"] = memory.treeBytes > 0 ? static_cast<double>(memory.peakBytes) /
                                                               static_cast<double>(memory.treeBytes)
                                                         : 0.0;
}
BENCHMARK(ReadPathRecords)->Unit(benchmark::kMillisecond);

// The same coordinates as raw big-endian 32-bit values through stdio.
void WriteRawCoordinates(benchmark::State& state) {
  std::vector<uint32_t> buffer(kPointsPerPath * 2);
  for (auto _ : state) {
    std::FILE* out = std::fopen(RawPathsPath().c_str(), "wb");
    for (int i = 0; i < kPaths; ++i) {
      for (int k = 0; k < kPointsPerPath; ++k) {
        buffer[2 * k] = __builtin_bswap32(static_cast<uint32_t>(PointV(i, k)));
        buffer[2 * k + 1] = __builtin_bswap32(static_cast<uint32_t>(PointH(i, k)));
      }
      std::fwrite(buffer.data(), 4, buffer.size(), out);
    }
    std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
  state.SetBytesProcessed(state.iterations() * kCoordinates * 4);
}
BENCHMARK(WriteRawCoordinates)->Unit(benchmark::kMillisecond);

void ReadRawCoordinates(benchmark::State& state) {
  if (!std::filesystem::exists(RawPathsPath())) {
    std::vector<uint32_t> zeros(static_cast<size_t>(kCoordinates));
    std::FILE* out = std::fopen(RawPathsPath().c_str(), "wb");
    std::fwrite(zeros.data(), 4, zeros.size(), out);
    std::fclose(out);
  }
  std::vector<uint32_t> buffer(kPointsPerPath * 2);
  for (auto _ : state) {
    std::FILE* in = std::fopen(RawPathsPath().c_str(), "rb");
    int64_t sum = 0;
    while (std::fread(buffer.data(), 4, buffer.size(), in) == buffer.size()) {
      for (uint32_t value : buffer) sum += static_cast<int32_t>(__builtin_bswap32(value));
    }
    benchmark::DoNotOptimize(sum);
    std::fclose(in);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
  state.SetBytesProcessed(state.iterations() * kCoordinates * 4);
}
BENCHMARK(ReadRawCoordinates)->Unit(benchmark::kMillisecond);

}  // namespace
