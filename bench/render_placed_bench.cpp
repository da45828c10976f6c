// The placed-job ripper's cache file: a rip of 2,000 x 2,000 pixels of six
// channels written as the ripper writes it (per row the value record, then
// the coverage record, through the file layer) beside pwrite of the same
// records, and its rows read back plain and mirrored in both directions
// (BufferedFile::ReadRow) beside pread of the same records (target at most
// 1.2). The last benchmark prints the ratios of the means of this run.
//
// render_placed_groups.cpp adds the render of 1,000 objects in transparency
// groups over a tiling pattern beside Ghostscript's tiffsep on its PDF twin.
#include "kernel/render/placed_job_ripper_p.h"

#include <syslib/file_io.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One record holds a row's six channels interleave-agnostic as 2000 * 6 = 12,000 bytes. A row
// takes two of them, so the file has a stride of 24,000 bytes and a size of 48,000,000.
constexpr int kWidth = 2000, kHeight = 2000, kDepth = 6;
constexpr std::size_t kRecord = static_cast<std::size_t>(kWidth) * kDepth;

// Mean seconds per iteration, keyed by benchmark, through which the timed benchmarks hand their
// results to BM_RenderPlaced_Ratios. A benchmark function called again overwrites its entry, so
// the last call counts.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The process id in the name keeps concurrent runs apart. The directory is made once, on first
// use, and is not made again after BM_RenderPlaced_Ratios removes it.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("render-placed-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Bytes count up from row * 7 + part * 100 and wrap modulo 256: Record(1, 1) starts at 107 and
// reaches 0 at index 149.
std::vector<uint8_t> Record(int row, int part) {
  std::vector<uint8_t> bytes(kRecord);
  for (std::size_t i = 0; i < kRecord; ++i)
    bytes[i] = static_cast<uint8_t>(row * 7 + part * 100 + static_cast<int>(i));
  return bytes;
}

// Keeps its own clock beside the framework's because the mean has to be returned for the ratios.
// The work reports failure by returning false.
template <class Work>
double Timed(benchmark::State& state, Work work) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) state.SkipWithError("the work failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Both records of each row count: 2000 * 2 * 12,000 = 48,000,000 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * int64_t{kHeight} * 2 * int64_t{kRecord});
  return total / static_cast<double>(state.iterations());
}

// Written as the ripper writes its cache file.
bool WriteCache(const std::filesystem::path& path) {
  const std::vector<uint8_t> values = Record(1, 0), coverage = Record(1, 1);
  QorSys::FileIO file(QorSys::FileSpec(path.string()));
  if (!file.Open(QorSys::FileIO::kWriteAccess, 33, 0, QorSys::FileIO::kDefaultThreadMode))
    return false;
  // The writes carry no offset, so their order alone sets the layout: values first, then coverage.
  // BM_RenderPlaced_PreadBaseline computes its offsets from that order.
  for (int row = 0; row < kHeight; ++row) {
    if (!file.WriteExactly(values.data(), kRecord) || !file.WriteExactly(coverage.data(), kRecord))
      return false;
  }
  // A failing close fails the whole write. Opening and closing are inside the timed work here, as
  // they are in the pwrite baseline.
  return file.Close();
}

void BM_RenderPlaced_CacheWrite(benchmark::State& state) {
  const auto path = Folder() / "ours.cache";
  Seconds()["write"] = Timed(state, [&] { return WriteCache(path); });
}

void BM_RenderPlaced_PwriteBaseline(benchmark::State& state) {
  const auto path = Folder() / "plain.cache";
  const std::vector<uint8_t> values = Record(1, 0), coverage = Record(1, 1);
  Seconds()["pwrite"] = Timed(state, [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (int row = 0; row < kHeight && ok; ++row) {
      // Row 3 has its values at 72,000 and its coverage at 84,000, the same layout that WriteCache
      // produces in sequence.
      const off_t at = static_cast<off_t>(row) * 2 * static_cast<off_t>(kRecord);
      ok = ::pwrite(fd, values.data(), kRecord, at) == static_cast<ssize_t>(kRecord) &&
           ::pwrite(fd, coverage.data(), kRecord, at + static_cast<off_t>(kRecord)) ==
               static_cast<ssize_t>(kRecord);
    }
    // The close stands first so that the descriptor is released even when a write has failed and
    // ok is false.
    return ::close(fd) == 0 && ok;
  });
}

// Times the row reads alone: the file is written if absent and opened before the clock starts. The
// one flag sets both mirror directions of the reader, and the key names the entry in Seconds.
void ReadRows(benchmark::State& state, bool mirrored, const char* key) {
  const auto path = Folder() / "read.cache";
  if (!std::filesystem::exists(path) && !WriteCache(path)) {
    state.SkipWithError("no cache file");
    return;
  }
  auto file = std::make_shared<QorSys::FileIO>(QorSys::FileSpec(path.string()));
  if (!file->Open(QorSys::FileIO::kReadAccess)) {
    state.SkipWithError("the cache file does not open");
    return;
  }
  const SC::BufferedFile reader(file, {0, 0, kHeight, kWidth}, kWidth, kHeight, kDepth, mirrored,
                                mirrored);
  std::vector<uint8_t> values(kRecord), coverage(kRecord);
  uint64_t sum = 0;
  Seconds()[key] = Timed(state, [&] {
    for (int row = 0; row < kHeight; ++row) {
      reader.ReadRow(values.data(), coverage.data(), row);
      // Using a byte of each record, with the sum passed to DoNotOptimize below, keeps the reads
      // from being dropped as unused.
      sum += values[0] + coverage[kRecord - 1];
    }
    return true;
  });
  benchmark::DoNotOptimize(sum);
  file->Close();
}

void BM_RenderPlaced_ReadRows(benchmark::State& state) { ReadRows(state, false, "read"); }
void BM_RenderPlaced_ReadRowsMirrored(benchmark::State& state) {
  ReadRows(state, true, "mirrored");
}

// Reads the same read.cache as ReadRows, and writes it first when a benchmark filter has left
// those out. Opening stays outside the timing here too.
void BM_RenderPlaced_PreadBaseline(benchmark::State& state) {
  const auto path = Folder() / "read.cache";
  if (!std::filesystem::exists(path) && !WriteCache(path)) {
    state.SkipWithError("no cache file");
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<uint8_t> values(kRecord), coverage(kRecord);
  uint64_t sum = 0;
  Seconds()["pread"] = Timed(state, [&] {
    for (int row = 0; row < kHeight; ++row) {
      const off_t at = static_cast<off_t>(row) * 2 * static_cast<off_t>(kRecord);
      // A short read counts as a failure, since the time would then cover fewer bytes than the
      // reader's.
      if (::pread(fd, values.data(), kRecord, at) != static_cast<ssize_t>(kRecord) ||
          ::pread(fd, coverage.data(), kRecord, at + static_cast<off_t>(kRecord)) !=
              static_cast<ssize_t>(kRecord))
        return false;
      sum += values[0] + coverage[kRecord - 1];
    }
    return true;
  });
  benchmark::DoNotOptimize(sum);
  ::close(fd);
}

void BM_RenderPlaced_Ratios(benchmark::State& state) {
  // The framework requires the loop to be run through, though there is nothing to time.
  for (auto _ : state) {
  }
  auto& s = Seconds();
  // The count checks come before operator[], which would insert 0 for a benchmark that was
  // filtered out and so give a meaningless ratio. With means of 0.030 s and 0.025 s the counter
  // shows 1.2.
  if (s.count("write") && s.count("pwrite"))
    state.counters["ratio_cache_write_to_pwrite"] = s["write"] / s["pwrite"];
  if (s.count("read") && s.count("pread"))
    state.counters["ratio_rows_to_pread"] = s["read"] / s["pread"];
  if (s.count("mirrored") && s.count("pread"))
    state.counters["ratio_mirrored_rows_to_pread"] = s["mirrored"] / s["pread"];
  // Deletes the cache files too, so nothing that uses Folder() may run after this.
  std::filesystem::remove_all(Folder());
}

}  // namespace

// Benchmarks run in the order of registration by default, so the ratios have to stay last: they
// need the means of the others and remove their files.
BENCHMARK(BM_RenderPlaced_CacheWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlaced_PwriteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlaced_ReadRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlaced_ReadRowsMirrored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlaced_PreadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPlaced_Ratios)->Iterations(1);
