// Part of render_placed_bench: the render of transparency groups and a
// tiling pattern beside Ghostscript.
//
// A page of 200 x 200 mm on the four process separations: a rectangle of
// 180 x 180 mm painted with a tiling pattern (a 2 mm square of 100 % cyan
// every 4 mm), under 100 transparency groups on a 10 x 10 grid, isolated and
// knockout by turns, each of 10 overlapping rectangles of one process colour
// at 100 % with 50 % opacity: 1,000 objects in groups. Rendered at 600 ppi
// by the host of this build (`tivane_host render JOB OUT --resolution 600
// --no-preview`: open, render, four uncompressed TIFFs) beside Ghostscript's
// `tiffsep` at 600 dpi on the PDF twin (each group a form with
// `/Group << /S /Transparency /I .. /K .. >>`, its members under
// `/ca 0.5`, the pattern a `/PatternType 1` tiling pattern), each as a tool
// in a child process. Target: at most 1.0x.
#include "bench/bench_run.h"
#include "tests/support/tiny_pdf.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <syslib/file_spec.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPageMm = 200;
constexpr int kGrid = 10;          // groups per side
constexpr int kMembers = 10;       // rectangles per group
// Ten cells of 20 mm span the 200 mm page exactly, so kGrid, kCellMm and kPageMm have to change
// together.
constexpr double kCellMm = 20;     // a group's cell
constexpr double kSquareMm = 2;    // the pattern's square
constexpr double kStepMm = 4;      // and its step
constexpr double kPatternMm = 10;  // margin of the patterned rectangle

struct Member {
  double top, left, bottom, right;  // millimetres from the page's top left
  int process;                      // 0..3: C, M, Y, K
};
struct Group {
  bool knockout;
  std::vector<Member> members;
};

// Draws from a fixed seed, so the job and the PDF hold the same rectangles and a repeated run gets
// the same scene. A corner lies 0 to 12 mm into its cell and a side is 4 to 8 mm long, so a member
// ends at 12 + 8 = 20 mm at the latest, inside its cell: members can overlap within a group, but
// groups do not overlap each other.
std::vector<Group> Groups() {
  std::vector<Group> groups;
  std::mt19937 random(66);
  std::uniform_real_distribution<double> corner(0, kCellMm * 0.6);
  std::uniform_real_distribution<double> size(kCellMm * 0.2, kCellMm * 0.4);
  for (int g = 0; g < kGrid * kGrid; ++g) {
    Group group;
    // A row holds an even number of groups, so the two kinds alternate by column: g = 13 is row 1,
    // column 3, a knockout group whose cell starts at v0 = 20, h0 = 60.
    group.knockout = g % 2 == 1;
    const double v0 = (g / kGrid) * kCellMm, h0 = (g % kGrid) * kCellMm;
    for (int m = 0; m < kMembers; ++m) {
      const double top = v0 + corner(random), left = h0 + corner(random);
      // Braces evaluate left to right, so the height is drawn before the width; the order of the
      // draws is part of the scene. Ten members make three cyan, three magenta, two yellow and two
      // black.
      group.members.push_back({top, left, top + size(random), left + size(random), m % 4});
    }
    groups.push_back(group);
  }
  return groups;
}

int Units(double mm) { return static_cast<int>(std::lround(mm * QorDB::getppi() / 25.4)); }

// Builds the job bottom up and saves it; false when no job is made or the save returns nonzero.
// The separations must exist before the first paint, because a paint's values are indexed by
// separation, and the border must be set before the page rectangle is read, because positions are
// offset by it.
bool WriteJob(const std::vector<Group>& groups, const std::filesystem::path& path) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  if (!job) return false;
  sepnewcmyk(job, -1, true);
  borset(job, Units(kPageMm), Units(kPageMm));
  QorSys::tn_rectangle<int> page{};
  borrec(job, page);
  QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
  // Makes a paint of 100 % of one process. The other entries stay at 255 and not at 0, since 0
  // would be a tint and not the absence of paint.
  const auto flat = [&](int process, uint16_t opacity) {
    std::array<uint8_t, 64> values{};
    values.fill(255);  // not painted
    values[static_cast<std::size_t>(sepgetcmyk(job, process))] = 100;
    return painewflat(job, 0, values.data(), opacity, Normal, kNoSoftMask, 0, false);
  };
  const auto rectangle = [&](double top, double left, double bottom, double right) {
    return QorDB::rec2pat(page.top + Units(top), page.left + Units(left), page.top + Units(bottom),
                          page.left + Units(right));
  };
  // The patterned rectangle, lowest.
  QorDB::Sequence* cell = QorDB::gronew();
  // The square lies at the origin of the cell's own coordinates, so it skips the page offset that
  // `rectangle` adds. A 2 mm square in a 4 mm step inks a quarter of the patterned area.
  QorDB::Path* square = QorDB::rec2pat(0, 0, Units(kSquareMm), Units(kSquareMm));
  square->setPaint(flat(0, kOpaque));
  QorDB::objins(cell, square);
  const uint16_t pattern = patnew(job, cell, Units(kStepMm), 0, 0, Units(kStepMm), 0);
  const int v = page.top + Units(kPatternMm), h = page.left + Units(kPatternMm);
  // Three (v, h) points: the top left corner of the patterned rectangle, then 10000 units down and
  // 10000 units to the right of it. The tiling is anchored to that corner, as the /Matrix does in
  // the PDF.
  const int geometry[6] = {v, h, v + 10000, h, v, h + 10000};
  QorDB::Path* large =
      rectangle(kPatternMm, kPatternMm, kPageMm - kPatternMm, kPageMm - kPatternMm);
  large->setPaint(painewpat(job, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0));
  QorDB::objins(layer, large);
  std::array<uint16_t, 4> half{};
  // The 50 % sits on the members, as /ca 0.5 does in the PDF, while the groups' own paints are
  // opaque. One paint per process is shared by all members of that colour.
  for (int c = 0; c < 4; ++c) half[static_cast<std::size_t>(c)] = flat(c, kOpaque / 2);
  // The kinds differ where members overlap. Two cyan members at 50 % build up to 0.5 + 0.5 x 0.5 =
  // 75 % in the isolated groups, but stay at 50 % in the knockout groups, where a later member
  // replaces the earlier one.
  const uint16_t isolated = painewEmpty(job, kPaintIsolated, kOpaque, Normal, kNoSoftMask);
  const uint16_t knockout = painewEmpty(job, kPaintKnockout, kOpaque, Normal, kNoSoftMask);
  for (const Group& g : groups) {
    QorDB::Sequence* group = QorDB::gronew();
    group->setPaint(g.knockout ? knockout : isolated);
    for (const Member& m : g.members) {
      QorDB::Path* path = rectangle(m.top, m.left, m.bottom, m.right);
      path->setPaint(half[static_cast<std::size_t>(m.process)]);
      // Members go in by vector order, the order WritePdf paints them in; another order would
      // change the overlaps and the two renders would no longer show the same page.
      QorDB::objins(group, path);
    }
    QorDB::objins(layer, group);
  }
  SaveTivaneFileOptions options;
  options.applicationName = "render_placed_bench";
  const bool ok = dosaveas(job, 1, QorSys::FileSpec(path.string()), nullptr, options, nullptr) == 0;
  jobClose(job);
  return ok;
}

// /Length counts the content alone. Nothing is put before `endstream`, so the content has to bring
// its own final newline.
std::string Stream(const std::string& dictionary, const std::string& content) {
  return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n" +
         content + "endstream";
}

// Object numbers follow from the order of the push_back calls: 1 catalog, 2 pages, 3 page, 4
// content, 5 pattern, and group g at 6 + g, so /G99 is object 105. An object inserted in between
// shifts the references written as literals.
bool WritePdf(const std::vector<Group>& groups, const std::filesystem::path& path) {
  const double pt = 72.0 / 25.4;
  const double page = kPageMm * pt;
  char buffer[256];
  // PDF measures upwards from the bottom left, so the lower edge becomes page - bottom. The 10 to
  // 190 mm rectangle starts at 566.929 - 538.583 = 28.346 pt and is 510.236 pt high.
  const auto box = [&](double top, double left, double bottom, double right) {
    std::snprintf(buffer, sizeof buffer, "%.3f %.3f %.3f %.3f re f\n", left * pt,
                  page - bottom * pt, (right - left) * pt, (bottom - top) * pt);
    return std::string(buffer);
  };
  const char* colours[4] = {"1 0 0 0 k\n", "0 1 0 0 k\n", "0 0 1 0 k\n", "0 0 0 1 k\n"};
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    xobjects += "/G" + std::to_string(g) + ' ' + std::to_string(6 + g) + " 0 R ";
  }
  std::snprintf(buffer, sizeof buffer, "%.4f", page);
  const std::string side = buffer;
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + ' ' + side +
                    "] /Contents 4 0 R /Resources << /Pattern << /P0 5 0 R >> /XObject << " +
                    xobjects + ">> >> >>");
  std::string content = "/Pattern cs /P0 scn\n" +
                        box(kPatternMm, kPatternMm, kPageMm - kPatternMm, kPageMm - kPatternMm);
  for (std::size_t g = 0; g < groups.size(); ++g) content += "/G" + std::to_string(g) + " Do\n";
  objects.push_back(Stream("", content));
  // The cell: the square at the top left of a step, a step of cells
  // starting at the top left of the patterned rectangle.
  const double step = kStepMm * pt, square = kSquareMm * pt;
  // The matrix places the cell's lower left corner, hence one step less than the rectangle's top:
  // 566.929 - 28.346 - 11.339 = 527.244 pt.
  std::snprintf(buffer, sizeof buffer,
                "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %.4f %.4f] "
                "/XStep %.4f /YStep %.4f /Matrix [1 0 0 1 %.4f %.4f] /Resources << >>",
                step, step, step, step, kPatternMm * pt, page - kPatternMm * pt - step);
  std::string cellContent = colours[0];
  char rect[128];
  // Raised by step - square, the square touches the cell's top edge. It needs its own array, as
  // `buffer` still holds the pattern's dictionary.
  std::snprintf(rect, sizeof rect, "0 %.4f %.4f %.4f re f\n", step - square, square, square);
  cellContent += rect;
  objects.push_back(Stream(buffer, cellContent));
  for (const Group& g : groups) {
    std::string members = "/Half gs\n";
    for (const Member& m : g.members) {
      // The pattern is still the fill colour when a form is invoked, so each member sets its own.
      members += colours[m.process];
      members += box(m.top, m.left, m.bottom, m.right);
    }
    objects.push_back(
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 " + side + ' ' + side +
                   "] /Group << /S /Transparency /CS /DeviceCMYK " +
                   (g.knockout ? "/I false /K true" : "/I true /K false") +
                   " >> /Resources << /ExtGState << /Half << /ca 0.5 /CA 0.5 >> >> >>",
               members));
  }
  // The temporary stream closes at the end of this statement, which flushes the file before it is
  // looked up.
  std::ofstream(path, std::ios::binary) << TestSupport::AssemblePdf(objects);
  return std::filesystem::exists(path);
}

struct Scene {
  std::filesystem::path job, pdf, folder;
  std::map<std::string, BenchRun::ChildResult> runs;
};

// Writes both files on the first call, outside the timed runs. The job path marks the scene as
// built, so a failed write is reported once and not repeated.
Scene& TheScene() {
  static Scene scene;
  if (!scene.job.empty()) return scene;
  scene.folder = BenchRun::Folder("tivane_render_placed_bench");
  scene.job = scene.folder / "groups.job";
  scene.pdf = scene.folder / "groups.pdf";
  const std::vector<Group> groups = Groups();
  if (!WriteJob(groups, scene.job) || !WritePdf(groups, scene.pdf)) {
    std::fprintf(stderr, "render_placed_bench: the groups' job or PDF is not written\n");
  }
  return scene;
}

void BM_RenderGroupsAndPattern(benchmark::State& state) {
  Scene& scene = TheScene();
  const std::filesystem::path out = scene.folder / "ours";
  std::filesystem::create_directories(out);
  const std::vector<std::string> args = BenchRun::HostRenderArgs(scene.job, out, 600);
  scene.runs["ours"] = BenchRun::TimeRuns(state, [&] { return BenchRun::RunTool(args); });
}

void BM_GhostscriptTiffsepGroupsAndPattern(benchmark::State& state) {
  Scene& scene = TheScene();
  const std::vector<std::string> args =
      BenchRun::TiffsepArgs(scene.pdf, scene.folder / "gs.tif", 600);
  scene.runs["gs"] = BenchRun::TimeRuns(state, [&] { return BenchRun::RunTool(args); });
}

void BM_GroupsRatio(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) benchmark::DoNotOptimize(scene.runs.size());
  // A std::map keeps references valid when entries are added, so `ours` survives the lookup of
  // "gs", which may insert an entry if that benchmark was filtered out.
  const BenchRun::ChildResult& ours = scene.runs["ours"];
  const BenchRun::ChildResult& gs = scene.runs["gs"];
  if (gs.seconds <= 0) return;
  state.counters["ratio"] = ours.seconds / gs.seconds;
  std::printf(
      "100 groups of 10 and a tiling pattern at 600 ppi: ours %.2f s (peak %ld MB%s), Ghostscript "
      "tiffsep %.2f s (peak %ld MB%s), ratio %.2f (target 1.0); files in %s\n",
      ours.seconds, ours.peakMegabytes, ours.ok ? "" : ", FAILED", gs.seconds, gs.peakMegabytes,
      gs.ok ? "" : ", FAILED", ours.seconds / gs.seconds, scene.folder.c_str());
}

}  // namespace

BENCHMARK(BM_RenderGroupsAndPattern)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepGroupsAndPattern)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Registered last, because it reads the results that the two benchmarks above leave in the scene.
BENCHMARK(BM_GroupsRatio)->Iterations(1);
