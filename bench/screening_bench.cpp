// Extended screens: a generated "Screens.db" of some 4 MB loaded as the
// screening database beside pugixml's load_file of the same file and one
// walk over its elements and attributes (target at most 1.5); and a job of
// 500 paths, each painted with its own extended screen, opened and saved
// beside the same job with PostScript screens (target at most 2), with 50
// extended screens for the time per screen (within 2 from 50 to 500). The
// last benchmark prints the ratios of the means of this run.

#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <screeningdb/screens_db.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzz/kernel_start.h"

namespace {

// Mean seconds per iteration under keys such as "load", "pugixml" and "extended/500". The timing
// benchmarks fill it and BM_Screening_Ratios reads it, so a key must be spelled the same in both.
// When the library repeats a benchmark with more iterations, the later run overwrites the earlier
// mean.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The process id in the name keeps two runs at the same time apart. The directories are made on
// the first call only: once BM_Screening_Ratios has removed them, later calls return a path that
// no longer exists.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("screening-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path / "db");
    return path;
  }();
  return folder;
}

// A catalogue of 150 families of 12 shapes, each shape with 40 rulings,
// rulings of two resolutions, 24 angles; 60 hybrids and 40 plate-cell
// patterns of 30 values. Written once into the folder's "Screens.db".
std::filesystem::path LargeDatabase() {
  const auto path = Folder() / "db" / "Screens.db";
  if (std::filesystem::exists(path)) return path;
  ScreeningDBContent content;
  for (int f = 0; f < 150; ++f) {
    ScreeningDBFamily family("Family " + std::to_string(f), {}, {21, 25, 36});
    for (int s = 0; s < 12; ++s) {
      std::vector<double> rulings, angles;
      // 60 to 255 in steps of 5; the angles below go from 0 to 172.5 in steps of 7.5.
      for (int r = 0; r < 40; ++r) rulings.push_back(60 + 5 * r);
      for (int a = 0; a < 24; ++a) angles.push_back(7.5 * a);
      ScreeningDBShape shape("Shape " + std::to_string(s), rulings, angles, 4);
      shape.resolutionRulings = {{1200.0, {85, 100, 120}}, {2400.0, {150, 175, 200}}};
      // The two flags overlap so that the file holds each combination: shapes 0 and 6 have both,
      // 1, 5, 7 and 11 neither.
      shape.dotCentred = s % 2 == 0;
      shape.hybrid = s % 3 == 0;
      family.shapes.push_back(std::move(shape));
    }
    content.families.push_back(std::move(family));
  }
  content.hybrids.push_back("None");
  for (int h = 1; h < 60; ++h) content.hybrids.push_back("Hybrid " + std::to_string(h));
  content.plateCellPatterns.push_back("None");
  // The three plate-cell lists are parallel. "None" at index 0 needs an empty entry in the other
  // two, or the values of pattern p would no longer sit at index p.
  content.plateCellValues.emplace_back();
  content.plateCellValueTexts.emplace_back();
  for (int p = 1; p < 40; ++p) {
    content.plateCellPatterns.push_back("Cell_" + std::to_string(p));
    std::vector<double> values;
    std::vector<std::string> texts;
    for (int v = 0; v < 30; ++v) {
      values.push_back(v + 1);
      texts.push_back(std::to_string(v + 1));
    }
    content.plateCellValues.push_back(values);
    content.plateCellValueTexts.push_back(texts);
  }
  for (int i = 0; i < 20; ++i) content.strevinPoints.push_back(i * 5);
  // The stream is a temporary that closes at the end of this statement, so the file is flushed
  // before a caller reads it.
  std::ofstream(path, std::ios::binary) << WriteScreeningDatabase(content);
  return path;
}

// The database's reader on the file (what the first load of a process
// does; later loads of the same file copy what it read).
void BM_Screening_LoadDatabase(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const auto path = LargeDatabase();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ScreeningDBContent content;
    std::string error;
    if (!ReadScreeningDatabaseFile(path.string(), content, error) || content.families.empty())
      state.SkipWithError(("the database did not load: " + error).c_str());
    // Taken while `content` still exists, so freeing it is not in this total; the pugixml baseline
    // leaves out freeing its document in the same way.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  Seconds()["load"] = total / static_cast<double>(state.iterations());
}

// Counts each node plus each attribute whose number is above zero: an element with the attributes
// "85" and "Round" gives 2. Asking for the number makes the baseline convert every attribute's
// text, which parsing alone would not do.
size_t Walk(const pugi::xml_node& node) {
  size_t count = 1;
  for (const pugi::xml_attribute& attribute : node.attributes())
    count += attribute.as_double() > 0 ? 1 : 0;
  for (const pugi::xml_node& child : node.children()) count += Walk(child);
  return count;
}

void BM_Screening_PugixmlBaseline(benchmark::State& state) {
  const auto path = LargeDatabase();
  double total = 0;
  size_t nodes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) state.SkipWithError("pugixml did not load the file");
    nodes += Walk(document);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Uses the sum of the walks, so that the compiler cannot drop them as dead code.
  benchmark::DoNotOptimize(nodes);
  Seconds()["pugixml"] = total / static_cast<double>(state.iterations());
}

// A CMYK job of `count` paths, each painted with a paint of its own screen
// (extended or PostScript), saved once.
std::filesystem::path ScreenJob(int count, bool extended) {
  const auto path =
      Folder() / ((extended ? "extended-" : "postscript-") + std::to_string(count) + ".job");
  if (std::filesystem::exists(path)) return path;
  jobstr* job = jobnew(false);
  jobnewwin(job);
  sepnewcmyk(job, -1, false);
  std::vector<float> none(64, kNoScreenAngle);
  std::vector<float> angles(64, kNoScreenAngle);
  // The first four entries get 15, 45, 75 and 105; the other 60 keep kNoScreenAngle.
  for (int c = 0; c < 4; ++c) angles[static_cast<size_t>(c)] = 15.0F + 30.0F * c;
  for (int i = 0; i < count; ++i) {
    const std::string name = (extended ? "Extended " : "Screen ") + std::to_string(i);
    uint16_t screen = kNoScreen;
    if (extended) {
      scrtyp record;
      record.kind = kScreenExtendedVordo;
      record.extended.resolution = 2400.0;
      record.extended.family = 0;
      // Rotates the four angle values by screen: 0, 1, 2, 3 for screen 0 and 1, 2, 3, 0 for screen
      // 1. The pattern repeats every four screens, so screens 0 and 4 differ by name alone.
      for (int c = 0; c < 4; ++c) record.extended.angles[c] = (c + i) % 4;
      screen = scrnew(job, name.c_str(), record, none.data(), false);
    } else {
      // Here the number differs as well as the name, from 100 for screen 0 to 349.5 for screen
      // 499.
      screen = scrnew(job, name.c_str(), 1, 100.0F + 0.5F * static_cast<float>(i), angles.data(),
                      nullptr, nullptr, false);
    }
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), uint8_t{255});
    // Slot and value together repeat every 180 paths; paints 0 and 180 have equal values and
    // differ only in their screen.
    values[i % 4] = static_cast<uint8_t>(10 + i % 90);
    const uint16_t paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, screen, false);
    // A triangle 90 units wide at every 100 units, so neighbours do not overlap: path 2 spans 200
    // to 290.
    QorDB::Path* p = QorDB::patbeg(i * 100, 0);
    QorDB::patlin(p, i * 100, 1000);
    QorDB::patlin(p, i * 100 + 90, 1000);
    QorDB::patendclo(p);
    p->setPaint(paint);
    QorDB::objins(jobGetSpahan(job), p);
  }
  // A failed save must leave no file behind, or the exists check above would take it for a
  // finished job on the next call. The path is returned all the same, and opening it then reports
  // the error.
  if (TivaneHost::SaveJobFile(job, path, 0) != 0) std::filesystem::remove(path);
  jobClose(job);
  return path;
}

void BM_Screening_OpenSave(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int count = static_cast<int>(state.range(0));
  const bool extended = state.range(1) != 0;
  // Built before the loop, so making the paths and screens is not timed.
  const auto source = ScreenJob(count, extended);
  const auto target = Folder() / "target.job";
  double total = 0;
  for (auto _ : state) {
    // OpenJobFile fills a job that already exists; making it, and closing it below, stay outside
    // both the library's time and `total`.
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (TivaneHost::OpenJobFile(job, source) != 0) state.SkipWithError("open failed");
    if (TivaneHost::SaveJobFile(job, target, 0) != 0) state.SkipWithError("save failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Guards against a fast result from a job that came back with fewer screens than were saved.
    if (job->screens && job->screens->screens.size() < static_cast<size_t>(count))
      state.SkipWithError("screens were lost");
    jobClose(job);
    state.ResumeTiming();
  }
  Seconds()[(extended ? "extended/" : "postscript/") + std::to_string(count)] =
      total / static_cast<double>(state.iterations());
}

void BM_Screening_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = Seconds();
  // Each ratio is printed only if both its means were measured, so a filtered run shows just the
  // ratios it can. Testing with count also avoids inserting zeros through operator[].
  if (s.count("load") && s.count("pugixml"))
    state.counters["ratio_load_to_pugixml"] = s["load"] / s["pugixml"];
  if (s.count("extended/500") && s.count("postscript/500"))
    state.counters["ratio_extended_to_postscript"] = s["extended/500"] / s["postscript/500"];
  // The larger job has ten times the screens, hence the division by 10: 50 ms for 500 against 4 ms
  // for 50 gives 1.25.
  if (s.count("extended/500") && s.count("extended/50"))
    state.counters["ratio_per_screen_500_to_50"] = s["extended/500"] / 10 / s["extended/50"];
  std::filesystem::remove_all(Folder());
}

}  // namespace

// Benchmarks run in the order they are registered. The ratios must stay last, since they need the
// means of the others and delete the folder with the generated files.
BENCHMARK(BM_Screening_LoadDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screening_PugixmlBaseline)->Unit(benchmark::kMillisecond);
// The pairs are the number of paths and 1 for extended or 0 for PostScript screens.
BENCHMARK(BM_Screening_OpenSave)
    ->Args({50, 1})
    ->Args({500, 1})
    ->Args({500, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screening_Ratios)->Iterations(1);
