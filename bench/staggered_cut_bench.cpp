// Staggered cuts on sheets of rounded labels (30 x 20 mm, corners of 3 mm,
// gaps of 2 mm, every second row shifted by half a label): the centre trap
// of 100 labels (CreateCenterTrapObject) and GenerateCut of a straight line
// across the middle row gap of a 20 x 20 sheet (cut on the centre line), each
// beside Clipper doing
// the same thirty offsets (fifteen chokes of the area, fifteen spreads of
// the labels) and one union of them. The engine's offsets have round
// corners, flattened within a quarter of a unit on a grid of sixteenths of
// a unit; Clipper does the same (round joins, the same grid and tolerance)
// and, for comparison with earlier figures, with mitred corners on the
// unit grid, which gives a label's corner a few points instead of dozens.
// One run each; the last benchmark prints the ratios (target at most 2) and
// the peak resident memory.
#include <steprepeat/staggered_cut_engine.h>

#include "fuzz/kernel_start.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/edit/boxes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMm = 1000;  // units per millimetre at 25,400 per inch
constexpr int kLabelV = 30 * kMm, kLabelH = 20 * kMm, kRadius = 3 * kMm, kGap = 2 * kMm;
constexpr int kMargin = 20 * kMm;
constexpr int kSteps = 15;

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The engine's centre trap, reachable by the benchmark.
class Engine : public StepRepeat::StaggeredCutEngine {
 public:
  using StaggeredCutEngine::CreateCenterTrapObject;
  using StaggeredCutEngine::StaggeredCutEngine;
};

struct ObjectDeleter {
  void operator()(QorDB::Object* o) const { QorDB::objrem(o); }
};
using OwnedObject = std::unique_ptr<QorDB::Object, ObjectDeleter>;

// The outline of a label, corners flattened into 8 steps, clockwise on the
// page from the top left.
std::vector<std::pair<int, int>> LabelPolygon(int top, int left) {
  std::vector<std::pair<int, int>> points;
  const int bottom = top + kLabelV, right = left + kLabelH;
  const struct {
    int cv, ch;
    double start;
  } corners[] = {{top + kRadius, right - kRadius, -M_PI / 2},
                 {bottom - kRadius, right - kRadius, 0},
                 {bottom - kRadius, left + kRadius, M_PI / 2},
                 {top + kRadius, left + kRadius, M_PI}};
  for (const auto& c : corners)
    for (int i = 0; i <= 8; ++i) {
      const double a = c.start + i * (M_PI / 2) / 8;
      points.emplace_back(c.cv + static_cast<int>(std::lround(kRadius * std::sin(a))),
                          c.ch + static_cast<int>(std::lround(kRadius * std::cos(a))));
    }
  return points;
}

// The top left corners of an n x n staggered sheet, from (top, left).
std::vector<std::pair<int, int>> LabelCorners(int n, int top, int left) {
  std::vector<std::pair<int, int>> corners;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      corners.emplace_back(top + r * (kLabelV + kGap),
                           left + c * (kLabelH + kGap) + (r % 2) * (kLabelH + kGap) / 2);
  return corners;
}

QorDB::Path* LabelPath(int top, int left) {
  const auto points = LabelPolygon(top, left);
  QorDB::Path* path = QorDB::patbeg(points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i)
    QorDB::patlin(path, points[i].first, points[i].second);
  QorDB::patendclo(path);
  return path;
}

// A job whose border holds an n x n staggered sheet of labels, with a
// selected straight line across the middle row gap.
jobstr* SheetJob(int n) {
  jobstr* job = jobnew(false);
  const int height = 2 * kMargin + n * (kLabelV + kGap);
  const int width = 2 * kMargin + n * (kLabelH + kGap) + (kLabelH + kGap) / 2;
  borset(job, height, width);
  const QorSys::tn_rectangle<int> media{bortop(job), borlef(job), borbot(job), borrit(job)};
  setbox(job, 0, media, false, false, false);
  setbox(job, 4, media, false, false, false);
  laysetcur(job, laynew(job, "LAYER 1", 0, nullptr));
  for (const auto& [top, left] : LabelCorners(n, media.top + kMargin, media.left + kMargin)) {
    QorDB::Path* label = LabelPath(top, left);
    label->setPaint(1, true);
    QorDB::addontop(laycur(job), label);
  }
  const int v = media.top + kMargin + (n / 2) * (kLabelV + kGap) - kGap / 2;
  QorDB::Path* line = QorDB::patbeg(v, media.left + kMargin);
  QorDB::patlin(line, v, media.right - kMargin);
  QorDB::patend(line);
  QorDB::flaset(line, QorDB::kPropOpenPath);
  QorDB::flaset(line, QorDB::kPropSelected);
  QorDB::addontop(laycur(job), line);
  return job;
}

void BM_StaggeredCut_CentreTrap(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  QorDB::setppi(25400);
  jobstr* job = jobnew(false);
  const auto corners = LabelCorners(10, 3 * kGap, 3 * kGap);
  std::vector<QorDB::Object*> labels;
  for (const auto& [top, left] : corners) labels.push_back(LabelPath(top, left));
  OwnedObject pictures(TivaneGeo::Unite(labels, false, 0));
  for (QorDB::Object* label : labels) QorDB::objrem(label);
  OwnedObject area(
      patbox(job, 0, 10 * (kLabelV + kGap) + 6 * kGap, 0, 11 * (kLabelH + kGap) + 6 * kGap));
  TivaneLib::StaggeredOptions options;
  Engine engine(options);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    OwnedObject trap(engine.CreateCenterTrapObject(area.get(), pictures.get(), 2 * kGap));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!trap) state.SkipWithError("no centre trap");
  }
  jobClose(job);
  Seconds()["trap"] = total / static_cast<double>(state.iterations());
}

void BM_StaggeredCut_GenerateCut(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  QorDB::setppi(25400);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = SheetJob(20);
    TivaneLib::StaggeredOptions options;
    options.SetCutToEdge(true);
    options.SetTruncateOnCenter(true);
    StepRepeat::StaggeredCutEngine engine(options);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.GenerateCut(job);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (result != 0) state.SkipWithError("no cut was made");
    state.counters["cut_paths"] = engine.GetLastCut().cutPaths;
    jobClose(job);
    state.ResumeTiming();
  }
  Seconds()["generate"] = total / static_cast<double>(state.iterations());
}

// How Clipper offsets: round corners as the engine makes them (its grid of
// sixteenths of a unit, chords within a quarter of a unit of the arc), or
// mitred corners on the unit grid.
struct ClipperCorners {
  ClipperLib::JoinType join;
  double scale;
  double arcTolerance;
};
constexpr ClipperCorners kClipperRound{ClipperLib::jtRound, 16.0, 0.25 * 16.0};
constexpr ClipperCorners kClipperMitred{ClipperLib::jtMiter, 1.0, 0.25};

ClipperLib::Paths Offset(const ClipperLib::Paths& p, double d, const ClipperCorners& corners) {
  ClipperLib::ClipperOffset offset(4.0, corners.arcTolerance);
  offset.AddPaths(p, corners.join, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, d * corners.scale);
  return out;
}

// Fifteen chokes of the area and fifteen spreads of the labels by fractions
// of the gap, and the union of all thirty.
std::size_t ClipperWork(const ClipperLib::Paths& area, const ClipperLib::Paths& labels, int gap,
                        const ClipperCorners& corners) {
  ClipperLib::Clipper clipper;
  for (int k = 1; k <= kSteps; ++k) {
    clipper.AddPaths(Offset(area, -static_cast<double>(k) * gap / kSteps, corners),
                     ClipperLib::ptSubject, true);
    clipper.AddPaths(Offset(labels, static_cast<double>(k - 1) * gap / kSteps + 2, corners),
                     ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out.size();
}

// Arguments: labels per side, and 1 for round corners or 0 for mitred ones.
void BM_StaggeredCut_Clipper(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool round = state.range(1) != 0;
  const ClipperCorners& corners = round ? kClipperRound : kClipperMitred;
  const auto grid = [&](double v) { return static_cast<ClipperLib::cInt>(v * corners.scale); };
  ClipperLib::Paths labels;
  for (const auto& [top, left] : LabelCorners(n, 3 * kGap, 3 * kGap)) {
    ClipperLib::Path ring;
    for (const auto& [v, h] : LabelPolygon(top, left)) ring.emplace_back(grid(h), grid(-v));
    labels.push_back(ring);
  }
  const ClipperLib::cInt bottom = grid(n * (kLabelV + kGap) + 6 * kGap);
  const ClipperLib::cInt right = grid((n + 1) * (kLabelH + kGap) + 6 * kGap);
  const ClipperLib::Paths area = {{{0, 0}, {right, 0}, {right, -bottom}, {0, -bottom}}};
  double total = 0;
  std::size_t pieces = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pieces += ClipperWork(area, labels, 2 * kGap, corners);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  Seconds()[std::string(round ? "round/" : "mitred/") + std::to_string(n)] =
      total / static_cast<double>(state.iterations());
}

void BM_StaggeredCut_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = Seconds();
  for (const char* corners : {"round", "mitred"}) {
    const std::string kind(corners);
    if (s.count("trap") && s.count(kind + "/10"))
      state.counters["ratio_trap_to_clipper_" + kind + "_100"] = s["trap"] / s[kind + "/10"];
    if (s.count("generate") && s.count(kind + "/20"))
      state.counters["ratio_generate_to_clipper_" + kind + "_400"] =
          s["generate"] / s[kind + "/20"];
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

}  // namespace

BENCHMARK(BM_StaggeredCut_CentreTrap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaggeredCut_GenerateCut)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaggeredCut_Clipper)
    ->ArgsProduct({{10, 20}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaggeredCut_Ratios)->Iterations(1);
