// The job-file container against plain stdio: a job whose blocks total
// 100 MB is written with artwrite and read with ReadTivaneFile, beside
// fwrite/fread of the same bytes. The content goes through a registered host
// block (slot 29), 32-bit big-endian values one by one, as block readers do.

#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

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

jobstr* BenchJob() {
  static jobstr* job = [] {
    static QuietSink sink;
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    static ValuesSaver saver;
    static ValuesReader reader;
    registerTivaneBlockSaver(29, &saver);
    registerTivaneBlockReader(29, &reader);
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

}  // namespace
