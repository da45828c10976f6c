// The full repeat beside copying objects: MakeFullRepeat places a raster
// picture 100 and 1,000 times into a job (one clip path and one placed paint
// per copy), and the baseline copies the 1,000 objects of the sample job
// (make-sample --paths 1000) 100 times with QorDB::objdup. The last
// benchmark prints the ratio of the 100-copy repeat to the baseline (target
// at most 0.5), the ratio of the time per copy at 1,000 and 100 copies
// (target within 2) and the peak resident memory.
#include <steprepeat/full_repeat.h>
#include <steprepeat/repeat_settings.h>

#include "fuzz/kernel_start.h"
#include "tests/support/grey_tiff.h"
#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Two benchmarks time the repeat and the plain copying with their own steady clock and leave the
// mean seconds in this shared map, under keys such as "repeat/100" and "objdup". The last
// benchmark divides those entries, so it has to run after the others. The picture that the repeats
// place is written on first request and deleted by that last benchmark.
std::map<std::string, double>& RepeatBenchSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The static initialiser writes the file once per process, and the process id in the name keeps
// parallel runs apart. Later calls only return the path, so the picture is not written again once
// it has been removed.
const std::filesystem::path& RepeatBenchPicture() {
  static const std::filesystem::path path = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("steprepeat-bench-" + std::to_string(getpid()) + ".tif");
    TestSupport::WriteGreyTiff(file.string(), 64, 32, 100);
    return file;
  }();
  return path;
}

void BM_Repeat_FullRepeat(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int copies = static_cast<int>(state.range(0));
  RepeatSettings settings;
  // With ten columns fixed, 100 copies make 10 rows and 1,000 make 100. Arguments must be
  // multiples of 10, as the division drops a remainder.
  settings.rows = copies / 10;
  settings.columns = 10;
  settings.stepV = 20000;
  settings.stepH = 40000;
  const QorSys::FileSpec file(RepeatBenchPicture());
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (MakeFullRepeat(job, file, settings, false, false) != 0) state.SkipWithError("repeat failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
  // The library may call this function again with more iterations. Each call overwrites the entry,
  // so the last one stands.
  RepeatBenchSeconds()["repeat/" + std::to_string(copies)] =
      total / static_cast<double>(state.iterations());
}

void BM_Repeat_ObjdupBaseline(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  jobstr* job = jobnew(false);
  TivaneHost::SampleJobOptions options;
  options.paths = 1000;
  TivaneHost::AddSampleJob(job, options);
  std::vector<const QorDB::Object*> objects;
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t depth) {
    if (depth == 1) objects.push_back(object);
  });
  double total = 0;
  for (auto _ : state) {
    std::vector<QorDB::Object*> duplicates;
    // Reserved before the clock starts, so that growth of the vector does not count as copying.
    duplicates.reserve(100 * objects.size());
    const auto start = std::chrono::steady_clock::now();
    for (int copy = 0; copy < 100; ++copy)
      for (const QorDB::Object* object : objects) duplicates.push_back(QorDB::objdup(object));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // The copies are freed after the clock has been read, so each pass starts without those of the
    // pass before.
    for (QorDB::Object* duplicate : duplicates) QorDB::objrem(duplicate);
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(objects.size());
  RepeatBenchSeconds()["objdup"] = total / static_cast<double>(state.iterations());
  jobClose(job);
}

void BM_Repeat_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& seconds = RepeatBenchSeconds();
  // Checking the keys first leaves the ratio out when a filter skipped a benchmark; indexing alone
  // would insert a zero.
  if (seconds.count("repeat/100") && seconds.count("objdup"))
    state.counters["ratio_repeat100_to_objdup"] = seconds["repeat/100"] / seconds["objdup"];
  // For example, 2 s for 1,000 copies and 0.1 s for 100 give 0.002 / 0.001 = 2.
  if (seconds.count("repeat/100") && seconds.count("repeat/1000"))
    state.counters["ratio_per_copy_1000_to_100"] =
        (seconds["repeat/1000"] / 1000) / (seconds["repeat/100"] / 100);
  // Linux reports ru_maxrss in kilobytes for the whole process, so the figure covers earlier
  // benchmarks too.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
  std::filesystem::remove(RepeatBenchPicture());
}

}  // namespace

BENCHMARK(BM_Repeat_FullRepeat)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repeat_ObjdupBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repeat_Ratios)->Iterations(1);
