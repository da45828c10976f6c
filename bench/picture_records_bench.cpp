// Picture records in the job file: a job of 20,000 placed-file paints over
// 5,000 small TIFF files (16 x 16 grey, uncompressed) is saved, and opened
// into a new job, where every file is found and placed again (each file
// read once, the other paints of it by back-reference). Beside it, in the
// same run, `tiffinfo -D` reads and decodes the same 5,000 files in one
// process. The last benchmark reports open / tiffinfo -D of the mean wall
// times (target: at most 1.5).

#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Times saving and reopening a job full of placed pictures, against tiffinfo decoding the same
// picture files. BenchFiles writes the pictures, MakePictureRecordsJob places them in a job,
// BM_SaveJob leaves the saved job on disk, and BM_OpenJob reads it back, or first makes it if it
// is absent. BM_OpenJob and BM_TiffInfoDecode store their mean wall times in one shared map, which
// BM_Ratios divides, so BM_Ratios has to run after both.
constexpr int kPictureRecordsBenchFiles = 5000;
constexpr int kPictureRecordsBenchPaints = 20000;
constexpr int kPictureRecordsBenchSide = 16;

// A grey uncompressed TIFF of kPictureRecordsBenchSide pixels a side.
std::vector<uint8_t> PictureRecordsBenchTiff(int seed) {
  const uint32_t side = kPictureRecordsBenchSide;
  // Offset of the pixel data: 8 bytes of header, 2 of entry count, eight 12-byte entries and the
  // 4-byte link to the next directory make 110. Adding or dropping an entry below means changing
  // both the 8 here and the count of 8 that ends the header bytes.
  const uint32_t pixels = 8 + 2 + 8 * 12 + 4;
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
  const auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // Appends one 12-byte directory entry holding a single value. A type 3 value is 16 bits wide and
  // sits in the first half of the 4-byte value field, so two zero bytes pad it. TIFF wants the
  // entries in ascending tag order, which the calls below keep.
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    if (type == 3) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  entry(256, 3, side);
  entry(257, 3, side);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, pixels);
  entry(278, 4, side);
  entry(279, 4, side * side);
  put32(0);
  // The cast keeps the low byte, so a sum of 257 is stored as 1, and seeds that differ by 256 give
  // identical files.
  for (uint32_t i = 0; i < side * side; ++i) out.push_back(static_cast<uint8_t>(i * 7 + seed));
  return out;
}

struct PictureRecordsBenchFiles {
  std::filesystem::path folder;
  std::vector<std::string> pictures;
  std::filesystem::path job;
};

// The first call writes all the picture files, which is slow, so the benchmarks that need them
// make that call before their timing loop.
const PictureRecordsBenchFiles& BenchFiles() {
  static const PictureRecordsBenchFiles files = [] {
    PictureRecordsBenchFiles f;
    f.folder = std::filesystem::temp_directory_path() / "tivane_picture_records_bench";
    // Clears what an earlier run left, the job file included. BM_OpenJob relies on this: a job
    // file it finds was saved by this process from these pictures.
    std::filesystem::remove_all(f.folder);
    std::filesystem::create_directories(f.folder / "p");
    for (int i = 0; i < kPictureRecordsBenchFiles; ++i) {
      const std::string path = (f.folder / "p" / (std::to_string(i) + ".tif")).string();
      const std::vector<uint8_t> bytes = PictureRecordsBenchTiff(i);
      // The stream is a temporary, so the file is flushed and closed at the end of this statement.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      f.pictures.push_back(path);
    }
    f.job = f.folder / "pictures.job";
    std::atexit([] { std::filesystem::remove_all(BenchFiles().folder); });
    return f;
  }();
  return files;
}

class PictureRecordsBenchQuiet : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

// Runs its setup once, however often a benchmark function is called. The sink is set before the
// library is initialised, and is static so that the pointer handed over outlives the lambda.
void StartPictureRecordsBench() {
  static const bool started = [] {
    static PictureRecordsBenchQuiet sink;
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    return true;
  }();
  (void)started;
}

// The job of the benchmark: every file placed, four paints of each.
jobstr* MakePictureRecordsJob() {
  const PictureRecordsBenchFiles& files = BenchFiles();
  jobstr* job = jobnew(false);
  QorDB::Layer* layer = laynew(job, "Pictures", 0, nullptr);
  std::vector<int> numbers;
  for (const std::string& path : files.pictures) {
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::fil file;
    // A file that does not open is left out, and the paints below then cycle over the remaining
    // pictures.
    if (QorSys::filope(&file, nullptr, ref) != 0) continue;
    numbers.push_back(picget(job, &file, false, 0, -1, true));
  }
  // Paint i takes picture i modulo the picture count, so with 5,000 pictures paints 0, 5000, 10000
  // and 15000 share one file. The paints lie 100 to a row at a pitch of 2000: paint 250 gets v =
  // 4000 and h = 100000.
  for (int i = 0; i < kPictureRecordsBenchPaints; ++i) {
    const int picture = numbers[static_cast<size_t>(i) % numbers.size()];
    const int v = (i / 100) * 2000;
    const int h = (i % 100) * 2000;
    // Three corners of the 1000-unit square as v, h pairs: the origin, the one further along v,
    // and the one further along h.
    const int frame[6] = {v, h, v + 1000, h, v, h + 1000};
    const uint16_t paint = painewepsf(job, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                      Normal, kNoSoftMask, 0, 0);
    QorDB::Path* path = QorDB::rec2pat(v, h, v + 1000, h + 1000);
    path->setPaint(paint);
    QorDB::objins(layer, path);
  }
  return job;
}

std::map<std::string, double>& PictureRecordsBenchMeans() {
  static std::map<std::string, double> means;
  return means;
}

using PictureRecordsBenchClock = std::chrono::steady_clock;

void NotePictureRecordsMean(const char* name, PictureRecordsBenchClock::duration total,
                            const benchmark::State& state) {
  // Without a finished iteration there is no mean to store, and the division below would be by
  // zero. A benchmark function can be called several times with growing iteration counts; each
  // call overwrites the entry, so the last one counts.
  if (state.iterations() == 0) return;
  PictureRecordsBenchMeans()[name] = std::chrono::duration<double>(total).count() /
                                     static_cast<double>(state.iterations());
}

void BM_SaveJob(benchmark::State& state) {
  StartPictureRecordsBench();
  // Built before the loop, so placing the pictures is not part of the save time.
  jobstr* job = MakePictureRecordsJob();
  for (auto _ : state) {
    if (TivaneHost::SaveJobFile(job, BenchFiles().job, 0) != 0) state.SkipWithError("save failed");
  }
  jobClose(job);
  state.SetItemsProcessed(state.iterations() * kPictureRecordsBenchPaints);
}
BENCHMARK(BM_SaveJob)->Unit(benchmark::kMillisecond);

void BM_OpenJob(benchmark::State& state) {
  StartPictureRecordsBench();
  // Needed when a filter leaves BM_SaveJob out of the run.
  if (!std::filesystem::exists(BenchFiles().job)) {
    jobstr* job = MakePictureRecordsJob();
    TivaneHost::SaveJobFile(job, BenchFiles().job, 0);
    jobClose(job);
  }
  PictureRecordsBenchClock::duration total{};
  for (auto _ : state) {
    const auto start = PictureRecordsBenchClock::now();
    jobstr* job = jobnew(false);
    if (TivaneHost::OpenJobFile(job, BenchFiles().job) != 0) state.SkipWithError("open failed");
    total += PictureRecordsBenchClock::now() - start;
    // Closing the job is kept out of both times: the benchmark's own, by the pause, and total,
    // which was added up before it.
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
  NotePictureRecordsMean("open", total, state);
  state.SetItemsProcessed(state.iterations() * kPictureRecordsBenchPaints);
}
BENCHMARK(BM_OpenJob)->Unit(benchmark::kMillisecond);

void BM_TiffInfoDecode(benchmark::State& state) {
  // Returning here stores no mean, which BM_Ratios then reports as a missing run.
  if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) {
    state.SkipWithError("tiffinfo is not installed");
    return;
  }
  const PictureRecordsBenchFiles& files = BenchFiles();
  // Changing to the folder first keeps the names the shell expands short: 5,000 of at most 10
  // characters, such as p/4999.tif.
  const std::string command =
      "cd '" + files.folder.string() + "' && tiffinfo -D p/*.tif >/dev/null 2>&1";
  PictureRecordsBenchClock::duration total{};
  for (auto _ : state) {
    const auto start = PictureRecordsBenchClock::now();
    benchmark::DoNotOptimize(std::system(command.c_str()));
    total += PictureRecordsBenchClock::now() - start;
  }
  NotePictureRecordsMean("tiffinfo", total, state);
  state.SetItemsProcessed(state.iterations() * kPictureRecordsBenchFiles);
}
BENCHMARK(BM_TiffInfoDecode)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PictureRecordsBenchMeans().size());
  const auto& means = PictureRecordsBenchMeans();
  const auto open = means.find("open");
  const auto tool = means.find("tiffinfo");
  // Either mean is absent if its benchmark was filtered out or skipped.
  if (open == means.end() || tool == means.end() || tool->second <= 0) {
    state.SkipWithError("run the open and tiffinfo benchmarks in the same run");
    return;
  }
  state.counters["open/tiffinfo-D"] = open->second / tool->second;
  std::printf("open / tiffinfo -D: %.2f (target at most 1.5)\n", open->second / tool->second);
}
// Registered last, since benchmarks run in order of registration; the single iteration makes it
// print once.
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
