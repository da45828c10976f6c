// Output periphery: the plate-mounting macro file of 1,000 register marks
// over 12 separations beside 12 plain ListScan walks of the same artwork
// (target at most 3), with the 12 walks that only ask isRegisterMarkOf of
// each object in between; and a device list of 10,000 lines read by
// loadDeviceContexts beside std::getline reading the same file (target at
// most 2). The last benchmark prints the ratios of the means of this run.

#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/output/devices.h>
#include <kernel/output/plate_mounting.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>
#include <syslib/file_support.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/kernel_start.h"

namespace {

// Measures two output tasks against simple baselines and reports how their mean times compare. The
// job benchmarks share one timing helper, which builds a fresh job of marks for each iteration,
// times a callback on it and closes it again. The device benchmarks read one generated list file.
// Means are gathered in a shared map under text keys, and the last benchmark turns them into
// ratios and deletes the temporary folder, so it must run after the others.
constexpr int kMarks = 1000;
constexpr int kSeparations = 12;
constexpr int kDeviceLines = 10000;

// Reading a missing key with operator[] would insert 0, which is why the ratios check count first.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    // The process id keeps runs that overlap in time from sharing a folder.
    const auto path = std::filesystem::temp_directory_path() /
                      ("output-periphery-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Closes whatever jobs are open, not just the latest. The loop ends only because a closed job is
// no longer returned as the first one.
void CloseJobs() {
  while (jobstr* open = jobGetFirstJob()) jobClose(open);
}

// A job of 12 separations with a border and 1,000 selected narrow marks in a
// grid, each printing 100 % on every separation.
jobstr* MarkJob(int marks) {
  jobstr* job = jobnew(false);
  std::vector<int> slots;
  for (int i = 0; i < kSeparations; ++i)
    slots.push_back(
        TivaneLib::AddSeparation(job, "Spot " + std::to_string(i), -360.0F, 0, 0, 0, 100));
  uint8_t values[64];
  // Entries outside the twelve slots keep 255; the next line sets the others to 100.
  std::fill(std::begin(values), std::end(values), uint8_t{255});
  for (const int slot : slots) values[slot] = 100;
  const uint16_t paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  const int ppi = QorDB::getppi();
  bormod(job, QorSys::tn_rectangle<int>{ppi, ppi, 41 * ppi, 41 * ppi});
  for (int i = 0; i < marks; ++i) {
    // Forty marks to a row: i = 41 is row 1, column 1, so v is 3 ppi and h is 2.9 ppi. A thousand
    // marks fill 25 rows, which end near 26 ppi down and 37.6 ppi across, inside the border.
    const int v = 2 * ppi + (i / 40) * ppi;
    const int h = 2 * ppi + (i % 40) * (ppi * 9 / 10);
    // A mark is about a tenth of ppi high and half of ppi wide, which leaves a gap before the next
    // column at 0.9 ppi.
    QorDB::Path* path = patbox(job, v - ppi / 20, v + ppi / 20, h, h + ppi / 2);
    path->setPaint(paint);
    path->setProperties(QorDB::kPropSelected, true);
    QorDB::objins(jobGetSpahan(job), path);
  }
  // Done after the last insertion so that the usage takes in the marks; BM_Periphery_MarkTests
  // picks its slots by sepisused.
  updateSeparationUsage(job);
  return job;
}

// The callback gets the job and returns whether its result was right. Building and closing the job
// stay outside both the benchmark's timer and the separate clock.
template <class Work>
void Timed(benchmark::State& state, const std::string& key, Work work, int marks = kMarks) {
  FuzzSupport::StartKernelQuietly();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = MarkJob(marks);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!work(job)) state.SkipWithError("the work failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    CloseJobs();
    state.ResumeTiming();
  }
  // The library may call a benchmark several times while it settles on an iteration count. Each
  // call overwrites the mean, so the last one stands.
  Seconds()[key] = total / static_cast<double>(state.iterations());
}

bool WriteMacroFile(jobstr* job) {
  QorSys::fil file;
  QorSys::filerrrec point{};
  if (QorSys::saveFile(&file, &point, QorSys::FileSpec(Folder() / "marks.dhm"),
                       QorSys::kFileTypeTiff) != 0)
    return false;
  const int result = SaveMacroflex(job, &file, nullptr);
  // Close comes first in the condition, so the file is closed even when SaveMacroflex failed, and
  // either failure makes the result false.
  return file.Close() == 0 && result == 0;
}

void BM_Periphery_MacroFile(benchmark::State& state) {
  const int marks = static_cast<int>(state.range(0));
  // The first file loads the font of the hole numbers: a one-off cost left
  // out of the timing (a single round of 1,000 marks would count it whole).
  static const bool warm = [] {
    FuzzSupport::StartKernelQuietly();
    const bool written = WriteMacroFile(MarkJob(10));
    CloseJobs();
    return written;
  }();
  if (!warm) state.SkipWithError("the first macro file failed");
  // The key carries the mark count, and BM_Periphery_Ratios looks up "macro/250" and "macro/1000"
  // literally. Changed arguments need changed keys there.
  Timed(state, "macro/" + std::to_string(marks), WriteMacroFile, marks);
}

// The test of every object on every separation without writing anything.
void BM_Periphery_MarkTests(benchmark::State& state) {
  Timed(state, "tests", [](jobstr* job) {
    int marks = 0;
    // Covers the same 64 entries as the paint's value array; slots not in use are passed over
    // before a scan is made.
    for (int slot = 0; slot < 64; ++slot) {
      if (sepisused(job, slot, false) != 1) continue;
      QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                           QorDB::kPropDeleted, 0);
      for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro())
        marks += isRegisterMarkOf(job, o, slot) ? 1 : 0;
    }
    benchmark::DoNotOptimize(marks);
    // Each mark must count on each separation, 1000 * 12 = 12000. A test that wrongly says no
    // would otherwise pass as fast.
    return marks == kMarks * kSeparations;
  });
}

void BM_Periphery_ListScanBaseline(benchmark::State& state) {
  Timed(state, "walks", [](jobstr* job) {
    int objects = 0;
    for (int i = 0; i < kSeparations; ++i) {
      // The filter is the same as in the mark tests, so the two differ in the question asked of
      // each object and the search for used slots.
      QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                           QorDB::kPropDeleted, 0);
      for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) ++objects;
    }
    benchmark::DoNotOptimize(objects);
    return objects == kMarks * kSeparations;
  });
}

// The device list in the application folder.
const std::filesystem::path& DeviceList() {
  static const std::filesystem::path path = [] {
    const auto app = Folder() / "app";
    std::filesystem::create_directories(app);
    // The list is later opened by its bare name, so the application folder has to point here
    // first.
    QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec(app));
    const auto list = app / "DeviceContexts.txt";
    std::ofstream out(list, std::ios::binary);
    for (int i = 0; i < kDeviceLines; ++i)
      out << "Recorder " << i << " = 1200, 2400, 2540, " << 600 + i % 100 << ".5\n";
    return list;
  }();
  return path;
}

void BM_Periphery_DeviceList(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  // Called for its effect: the file is written before the clock starts.
  DeviceList();
  std::vector<DeviceInfo> list;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (loadDeviceContexts(list, "DeviceContexts.txt") != kDeviceLines)
      state.SkipWithError("not every device was read");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Seconds()["devices"] = total / static_cast<double>(state.iterations());
}

void BM_Periphery_GetlineBaseline(benchmark::State& state) {
  const std::filesystem::path path = DeviceList();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // getline clears the string before filling it, so reusing the moved-from line is fine.
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    if (lines.size() != kDeviceLines) state.SkipWithError("not every line was read");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Seconds()["getline"] = total / static_cast<double>(state.iterations());
}

void BM_Periphery_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = Seconds();
  if (s.count("macro/1000") && s.count("walks"))
    state.counters["ratio_macro_file_to_walks"] = s["macro/1000"] / s["walks"];
  // Dividing by 4 scales 1000 marks down to 250, so 1 means time grows linearly. For example, 40
  // ms against 8 ms gives 40 / 4 / 8 = 1.25.
  if (s.count("macro/1000") && s.count("macro/250"))
    state.counters["ratio_per_mark_1000_to_250"] = s["macro/1000"] / 4 / s["macro/250"];
  if (s.count("tests") && s.count("walks"))
    state.counters["ratio_mark_tests_to_walks"] = s["tests"] / s["walks"];
  if (s.count("devices") && s.count("getline"))
    state.counters["ratio_devices_to_getline"] = s["devices"] / s["getline"];
  // The application folder is reset before its directory is deleted. Folder() goes on returning
  // the old path without creating it again, so nothing that writes there may follow.
  QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec());
  std::filesystem::remove_all(Folder());
}

}  // namespace

BENCHMARK(BM_Periphery_MacroFile)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Periphery_MarkTests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Periphery_ListScanBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Periphery_DeviceList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Periphery_GetlineBaseline)->Unit(benchmark::kMillisecond);
// Registered last because it reads the other rows' means and removes their files.
BENCHMARK(BM_Periphery_Ratios)->Iterations(1);
