// Grid layouts and picture lists beside the repeats that place the same
// copies: a generated 32 x 31 grid of one raster picture beside
// RepetitionGenerator::Make of the same 992 copies (target at most 1.5);
// loading a list of 10,000 lines of one picture beside MakeFullRepeat of
// 100 x 100 copies (target at most 2), with the time per line at 1,000 and
// 10,000 lines (within 1.5 of each other); and reading the 10,000-line list
// alone (a list whose every line is refused) beside awk -F'\t' printing its
// fields (target at most 1). The last benchmark prints the ratios.
#include <steprepeat/full_repeat.h>
#include <steprepeat/grid_layout.h>
#include <steprepeat/picture_list.h>
#include <steprepeat/repeat_settings.h>
#include <steprepeat/repetition_generator.h>

#include "tests/support/grey_tiff.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <syslib/file_spec.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Times each way of placing copies of one small picture on a fresh job and keeps the mean seconds
// by key in one shared map. The timed work runs through a common helper that creates and closes
// the jobs outside the clock; only the awk run, which needs no job, has its own loop. Pictures and
// lists live in a temporary folder of this process, and small handlers turn the bare names into
// paths there. The closing benchmark divides the means and deletes the folder, so it must be
// registered after all the others.
std::map<std::string, double>& LayoutSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The folder and its picture are made on the first call only; later calls return the stored path
// without checking that the folder still exists.
const std::filesystem::path& LayoutFolder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("layout-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    TestSupport::WriteGreyTiff((path / "label.tif").string(), 64, 32, 100);
    return path;
  }();
  return folder;
}

// The refused lines warn once each: the warnings are dropped.
class DroppingSink final : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

void LayoutStart() {
  // The sink is static because its address is handed to the message system and has to outlive this
  // call.
  static DroppingSink sink;
  static const bool started = [] {
    // Set ahead of the library's start, so that messages from the start are dropped too.
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    return true;
  }();
  (void)started;
}

// A list of `lines` copies of the picture in a grid of 100 columns; with
// `refused` every line lacks its numbers, so that only the reading counts.
std::filesystem::path WriteList(int lines, bool refused) {
  // The name carries the line count and, for refused lines, "-r", so the variants never share a
  // file: 10,000 refused lines go to list-10000-r.txt.
  const auto path = LayoutFolder() / ("list-" + std::to_string(lines) + (refused ? "-r" : "") +
                                      ".txt");
  // A list already written in this run is reused, so asking for it again costs no rewriting.
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << "Tivane Picture File V1.0\nunits\tmm\nsize\t1200\t2400\n\n";
  for (int i = 0; i < lines; ++i) {
    out << "label.tif\t" << (i / 100) * 12 << "\t" << (i % 100) * 24;
    out << (refused ? "\n" : "\t11.29\t22.58\t0\n");
  }
  return path;
}

// Resolves the names in a list against the benchmark's folder, where label.tif lies; the list
// itself holds no path.
class LayoutImages final : public PictureListFindImageHandler {
 public:
  void FindImage(const std::string& name, QorSys::filref& file) override {
    file.SetPath((LayoutFolder() / name).string());
  }
  int ImageNotFound(jobstr*, const std::string&, const QorSys::filref&) override { return -1; }
};

// The same lookup for the grid layout, which asks through its own interface.
class LayoutLocator final : public GridFileLocator {
 public:
  void LocateFile(const std::string& name, QorSys::FileSpec& file) override {
    file = QorSys::FileSpec(LayoutFolder() / name);
  }
  bool StopOnMissingFile(const std::string&) override { return false; }
};

template <class Work>
void Timed(benchmark::State& state, const std::string& key, Work work) {
  // Done before the loop so that starting the library never counts in a mean.
  LayoutStart();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    // This clock covers the work alone and is what the ratios use; the pauses around it keep the
    // library's own figure free of creating and closing jobs.
    const auto start = std::chrono::steady_clock::now();
    if (!work(job)) state.SkipWithError("the layout failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closing goes on until no job is open, not just the one made above, so each iteration starts
    // without jobs left by the one before.
    state.PauseTiming();
    while (jobstr* open = jobGetFirstJob()) jobClose(open);
    state.ResumeTiming();
  }
  // The library may call a benchmark several times while it settles the iteration count; each call
  // overwrites the key, so the last one's mean stays.
  LayoutSeconds()[key] = total / static_cast<double>(state.iterations());
}

void BM_Layout_GeneratedGrid(benchmark::State& state) {
  Timed(state, "grid", [](jobstr* job) {
    GridSRParameters grid;
    grid.rows = 32;
    grid.columns = 31;
    grid.cellV = 12000;
    grid.cellH = 24000;
    grid.namesAreFiles = 0;
    grid.fileNames = {"label.tif"};
    LayoutLocator locator;
    return MakeGridLayout(job, grid, QorSys::FileSpec(), false, false, locator) == 0;
  });
}

// Has to keep the rows, columns and steps of the generated grid, 32 x 31 at 12000 by 24000, or the
// ratio would compare different layouts.
void BM_Layout_GeneratorBaseline(benchmark::State& state) {
  Timed(state, "generator", [](jobstr* job) {
    std::vector<repdeftyp> slots(kRepetitionSlots);
    repdeftyp& d = slots[0];
    d.name = "label.tif";
    d.file.SetPath((LayoutFolder() / "label.tif").string());
    d.values[RepetitionField::kRows] = 32;
    d.values[RepetitionField::kColumns] = 31;
    d.values[RepetitionField::kStepV] = 12000;
    d.values[RepetitionField::kStepH] = 24000;
    RepetitionGenerator generator(slots.data(), 1, false, false, false, false);
    return generator.Make(job, false) == 0;
  });
}

void BM_Layout_LoadList(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::filesystem::path list = WriteList(lines, false);
  // The key holds the line count, and the ratios look up "list/1000" and "list/10000" literally,
  // so the registered arguments and those keys must change together.
  Timed(state, "list/" + std::to_string(lines), [&](jobstr* job) {
    // Opening the file is part of the timed work; writing the list was done above, outside it.
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(list)) != 0) return false;
    LayoutImages images;
    return LoadPictureListIntoJob(job, &file, images, 4, false) == 0;
  });
}

// 100 x 100 copies match the 10,000-line list, whose steps of 12 and 24 mm correspond to 12000 and
// 24000 here.
void BM_Layout_FullRepeatBaseline(benchmark::State& state) {
  Timed(state, "repeat", [](jobstr* job) {
    RepeatSettings settings;
    settings.rows = 100;
    settings.columns = 100;
    settings.stepV = 12000;
    settings.stepH = 24000;
    return MakeFullRepeat(job, QorSys::FileSpec(LayoutFolder() / "label.tif"), settings, false,
                          false) == 0;
  });
}

void BM_Layout_ReadListAlone(benchmark::State& state) {
  const std::filesystem::path list = WriteList(10000, true);
  Timed(state, "read", [&](jobstr* job) {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(list)) != 0) return false;
    LayoutImages images;
    // The load must still return 0 when every line is refused; any other result marks the row as
    // failed.
    return LoadPictureListIntoJob(job, &file, images, 4, false) == 0;
  });
}

void BM_Layout_AwkBaseline(benchmark::State& state) {
  const std::filesystem::path list = WriteList(10000, true);
  // Each refused line has just three fields, so printing three covers the whole line. The time
  // includes starting the shell and awk.
  const std::string command =
      "awk -F'\\t' '{ print $1, $2, $3 }' '" + list.string() + "' > /dev/null";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("awk failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  LayoutSeconds()["awk"] = total / static_cast<double>(state.iterations());
}

void BM_Layout_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = LayoutSeconds();
  // The keys are tested first because operator[] would insert a zero for a benchmark that was
  // filtered out; its ratio is then left off instead.
  if (s.count("grid") && s.count("generator"))
    state.counters["ratio_grid_to_generator"] = s["grid"] / s["generator"];
  if (s.count("list/10000") && s.count("repeat"))
    state.counters["ratio_list10000_to_repeat"] = s["list/10000"] / s["repeat"];
  // Each time is divided by its own line count: 0.22 s for 10,000 lines and 0.02 s for 1,000 are
  // 22 and 20 microseconds a line, a ratio of 1.1.
  if (s.count("list/10000") && s.count("list/1000"))
    state.counters["ratio_per_line_10000_to_1000"] =
        (s["list/10000"] / 10000) / (s["list/1000"] / 1000);
  if (s.count("read") && s.count("awk")) state.counters["ratio_read_to_awk"] = s["read"] / s["awk"];
  // No benchmark using the folder can follow this, since the folder is not made a second time.
  std::filesystem::remove_all(LayoutFolder());
}

}  // namespace

BENCHMARK(BM_Layout_GeneratedGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_GeneratorBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_LoadList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_FullRepeatBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_ReadListAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_AwkBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout_Ratios)->Iterations(1);
