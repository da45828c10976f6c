// Opening and saving a job as the host does (filstr::OpenFile, dosaveas)
// beside a copy of the same job file with an fsync, like `cp` then `sync
// FILE`. The job: 100,000 flat-painted paths on three layers and twelve
// separations, made by the sample host's generator. The last benchmark
// reports the ratios open / copy and save / copy of the mean times measured
// by the others in the same run (targets: open within 10x, save within 5x),
// the open over a read of the file plus the object database's own making and
// inserting of the same paths (`open_vs_insert`, within 1.5x), and the
// version-18 save over the version-20 save (within 1.1); the last row's label
// holds the ratios as plain decimals. The open and save rows also show where
// their time went, in milliseconds per open or save, as the kernel measures
// its parts (kernel/job/open_save_times.h): for the open the container's
// blocks, the path records with their paints and inserts into the spatial
// tree, the separation usage and the parameters; for the save the object
// records, the metadata block, the other blocks and the durable write.

#include "tools/host_jobs.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/open_save_times.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace {

constexpr int kPaths = 100000;
constexpr int kSeparations = 12;

const std::filesystem::path& Folder() {
  static const auto folder = [] {
    auto path = std::filesystem::temp_directory_path() / "tivane_open_save_bench";
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::filesystem::path SourcePath() { return Folder() / "source.job"; }
std::filesystem::path TargetPath() { return Folder() / "target.job"; }
std::filesystem::path CopyPath() { return Folder() / "copy.job"; }

// Starts the library once and writes the job file every benchmark uses.
void Prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  static QorGen::RecordingMessageSink messages;
  QorGen::SetMessageSink(&messages);
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  jobnewwin(job);
  TivaneHost::SampleJobOptions options;
  options.paths = kPaths;
  options.separations = kSeparations;
  TivaneHost::AddSampleJob(job, options);
  if (TivaneHost::SaveJobFile(job, SourcePath(), 0) != 0) std::fprintf(stderr, "save failed\n");
  jobClose(job);
}

// The mean seconds per iteration of each benchmark of this run.
double gOpenSeconds = 0;
double gSaveSeconds = 0;
double gSaveOlderSeconds = 0;
double gCopySeconds = 0;
double gInsertSeconds = 0;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Reads the file and writes it to a new file, then makes it durable.
bool CopyWithFsync(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  ok = ::fsync(out) == 0 && ok;
  ::close(out);
  ::close(in);
  return ok;
}

void BM_CopyWithFsync(benchmark::State& state) {
  Prepare();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!CopyWithFsync(SourcePath(), CopyPath())) state.SkipWithError("copy failed");
    total += Seconds(std::chrono::steady_clock::now() - start);
  }
  gCopySeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(SourcePath())));
}
BENCHMARK(BM_CopyWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mean of each part over the iterations, in milliseconds, as counters
// of the row.
struct Parts {
  std::vector<std::pair<const char*, double>> sums;
  void Add(const char* name, double seconds) {
    for (auto& [n, sum] : sums) {
      if (n == name) {
        sum += seconds;
        return;
      }
    }
    sums.emplace_back(name, seconds);
  }
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    for (const auto& [name, sum] : sums) state.counters[name] = sum * 1e3 / n;
  }
};

void BM_OpenJob(benchmark::State& state) {
  Prepare();
  double total = 0;
  Parts parts;
  for (auto _ : state) {
    jobstr* job = jobnew(false);
    const auto start = std::chrono::steady_clock::now();
    if (TivaneHost::OpenJobFile(job, SourcePath()) != 0) state.SkipWithError("open failed");
    total += Seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    const TivaneLib::JobFile::OpenSaveTimes& times = TivaneLib::JobFile::LastOpenSaveTimes();
    parts.Add("blocks_ms", times.openRead - times.openObjects);
    parts.Add("paths_ms", times.openObjects);
    parts.Add("usage_ms", times.openUsage);
    parts.Add("parameters_ms", times.openParameters);
    parts.Add("rest_ms", times.open - times.openRead - times.openUsage - times.openParameters);
    jobClose(job);
    state.ResumeTiming();
  }
  parts.Report(state);
  gOpenSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(SourcePath())));
}
BENCHMARK(BM_OpenJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mean seconds of saving the job in the version of `olderChoice` (0:
// the current version).
double SaveSeconds(benchmark::State& state, int olderChoice) {
  Prepare();
  jobstr* job = jobnew(false);
  if (TivaneHost::OpenJobFile(job, SourcePath()) != 0) state.SkipWithError("open failed");
  double total = 0;
  Parts parts;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (TivaneHost::SaveJobFile(job, TargetPath(), olderChoice) != 0) {
      state.SkipWithError("save failed");
    }
    total += Seconds(std::chrono::steady_clock::now() - start);
    const TivaneLib::JobFile::OpenSaveTimes& times = TivaneLib::JobFile::LastOpenSaveTimes();
    parts.Add("paths_ms", times.saveObjects);
    parts.Add("xmp_ms", times.saveXmp);
    parts.Add("blocks_ms", times.saveWrite - times.saveObjects - times.saveXmp);
    parts.Add("durable_ms", times.saveDurable);
    parts.Add("rest_ms", times.save - times.saveWrite - times.saveDurable);
  }
  parts.Report(state);
  jobClose(job);
  return total / static_cast<double>(state.iterations());
}

void BM_SaveJob(benchmark::State& state) {
  gSaveSeconds = SaveSeconds(state, 0);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(SourcePath())));
}
BENCHMARK(BM_SaveJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same job saved in version 18: the job has no transparency, so the save
// only adds the test whether anything needs flattening (target: within 10 %
// of the version-20 save).
void BM_SaveJobOlderVersion(benchmark::State& state) { gSaveOlderSeconds = SaveSeconds(state, 1); }
BENCHMARK(BM_SaveJobOlderVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

// What opening cannot do without: a read of the whole file and the object
// database's own making and inserting of the job's paths (with their
// segments and paints, on as many layers) into a spatial tree; the open's
// time over this one is `open_vs_insert`.
struct PathRecord {
  std::vector<QorDB::PathSegment> segments;
  bool closed = false;
  uint16_t paint = 0;
  int layer = 0;
};

const std::vector<PathRecord>& JobPaths(int& layers) {
  static std::vector<PathRecord> paths;
  static int layerCount = 0;
  if (paths.empty()) {
    Prepare();
    jobstr* job = jobnew(false);
    if (TivaneHost::OpenJobFile(job, SourcePath()) == 0) {
      TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
        if (object->isLayer()) ++layerCount;
        const QorDB::Path* path = object->asPath();
        if (!path) return;
        paths.push_back({path->getSegments(), path->isClosed(), path->getPaint(),
                         std::max(layerCount - 1, 0)});
      });
    }
    jobClose(job);
  }
  layers = std::max(layerCount, 1);
  return paths;
}

void BM_InsertPathsAndRead(benchmark::State& state) {
  int layers = 0;
  const std::vector<PathRecord>& paths = JobPaths(layers);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(SourcePath(), std::ios::binary);
    std::vector<char> bytes(std::filesystem::file_size(SourcePath()));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    QorDB::SpatialTree* tree = QorDB::spanew();
    std::vector<QorDB::Layer*> onTree;
    for (int i = 0; i < layers; ++i) {
      onTree.push_back(QorDB::laynew());
      QorDB::objins(tree, onTree.back());
    }
    for (const PathRecord& record : paths) {
      auto* path = new QorDB::Path();
      path->setSegments(record.segments, record.closed);
      path->setPaint(record.paint);
      QorDB::objins(onTree[static_cast<size_t>(record.layer)], path);
    }
    benchmark::DoNotOptimize(tree->getBoundingBox());
    total += Seconds(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    QorDB::spadel(tree);
    state.ResumeTiming();
  }
  gInsertSeconds = total / static_cast<double>(state.iterations());
  state.counters["paths"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_InsertPathsAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratios of the means above; run it with the others.
void BM_RatiosToCopy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gCopySeconds);
  if (gCopySeconds <= 0) {
    state.SkipWithError("run the copy, open and save benchmarks in the same run");
    return;
  }
  state.counters["open_per_copy"] = gOpenSeconds / gCopySeconds;
  state.counters["save_per_copy"] = gSaveSeconds / gCopySeconds;
  if (gSaveSeconds > 0 && gSaveOlderSeconds > 0) {
    state.counters["save18_per_save20"] = gSaveOlderSeconds / gSaveSeconds;
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(SourcePath())) / 1e6;
  const double openToInsert = gInsertSeconds > 0 ? gOpenSeconds / gInsertSeconds : 0;
  state.counters["open_vs_insert"] = openToInsert;
  // The ratios as plain decimals in the last row (counters abbreviate).
  char label[160];
  std::snprintf(label, sizeof label, "open_per_copy=%.3f save_per_copy=%.3f open_vs_insert=%.3f",
                gOpenSeconds / gCopySeconds, gSaveSeconds / gCopySeconds, openToInsert);
  state.SetLabel(label);
}
BENCHMARK(BM_RatiosToCopy)->Iterations(1);

}  // namespace
