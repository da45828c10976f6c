// Interactive trim and bleed of sheets of rounded labels (20 x 30 mm,
// corners of 3 mm, gaps of 2 mm, bleed 3 mm) with the automatic resolver,
// 10 x 10 and 20 x 20, beside Clipper doing the same offsets and
// intersections: each label grown by the two check spreads, the grown
// labels of every two neighbours intersected at both, and each label grown
// by the bleed less its neighbours and united with itself. One run each;
// the last benchmark prints the ratios (target at most 2 at both sizes) and
// the peak resident memory.
// Hole removal of the same sheets, each label a compound of its outline and
// a round hole of 8 mm, beside Clipper uniting each label's two contours
// (target at most 2).
#include <steprepeat/nested_trim_bleed.h>
#include <steprepeat/overlap_resolvers.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/trim_and_bleed.h>

#include "fuzz/kernel_start.h"
#include "tests/support/grey_tiff.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/picture/picture_types.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <clipper.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Times the kernel's bleed and hole removal on generated label sheets, with Clipper doing the
// matching work on the same polygons. LabelPolygon and HolePolygon supply the points to both
// sides, so they work on equal shapes. Each timed benchmark keeps its own clock beside the
// library's timer and leaves its mean seconds in the map of TrimBleedSeconds. BM_TrimBleed_Ratios
// only divides those entries, so it has to run after the others. Lengths are in thousandths of a
// millimetre, with v down the page and h across it.
constexpr int kLabelV = 30000, kLabelH = 20000, kRadius = 3000, kGap = 2000, kBleed = 3000;

// Keys are a series name and the sheet's side, such as "execute/10" or "holes-clipper/20". The
// static map lasts for the process, which is how one benchmark's mean reaches another; a repeated
// run overwrites its entry.
std::map<std::string, double>& TrimBleedSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// The corner points of a label's outline, curves flattened into 8 steps,
// clockwise on the page from the top left.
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
  // Nine points per corner, 36 in all. The straight sides come from joining the last point of one
  // corner to the first of the next. For a label at 0, 0 the first point is (0, 17000) and the
  // last (0, 3000), so closing the outline draws the top side.
  for (const auto& c : corners)
    for (int i = 0; i <= 8; ++i) {
      // Steps of 11.25 degrees, with v growing downwards, so a rising angle turns clockwise on the
      // page. For the first corner of a label at 0, 0, i = 4 gives -45 degrees and the point (3000
      // - 2121, 17000 + 2121) = (879, 19121).
      const double a = c.start + i * (M_PI / 2) / 8;
      points.emplace_back(c.cv + static_cast<int>(std::lround(kRadius * std::sin(a))),
                          c.ch + static_cast<int>(std::lround(kRadius * std::cos(a))));
    }
  return points;
}

// Builds a new job with n x n selected labels on one layer, all painted from the same picture. The
// caller has to close the job.
jobstr* LabelSheet(int n) {
  // Written on the first call only and shared by every later sheet. The process id in the name
  // keeps two runs at the same time from writing the same file.
  static const std::filesystem::path tiff = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("trim-bleed-bench-" + std::to_string(getpid()) + ".tif");
    TestSupport::WriteGreyTiff(file.string(), 57, 85, 100);
    return file;
  }();
  jobstr* job = jobnew(false);
  laysetcur(job, laynew(job, "LAYER 1", 0, nullptr));
  QorSys::filref ref;
  ref.SetPath(tiff.string());
  QorSys::fil handle;
  // Stays -1 when the file can't be opened; the labels are still made, with that number passed on
  // to pairotcen.
  int picture = -1;
  if (QorSys::filope(&handle, nullptr, ref) == 0) {
    picture = picget(job, &handle, false, 0, -1, false);
    handle.Close();
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // The pitch is label plus gap, 32000 down and 22000 across: row 1, column 2 starts at
      // (32000, 44000).
      const int top = r * (kLabelV + kGap), left = c * (kLabelH + kGap);
      const auto points = LabelPolygon(top, left);
      QorDB::Path* path = QorDB::patbeg(points[0].first, points[0].second);
      for (std::size_t i = 1; i < points.size(); ++i)
        QorDB::patlin(path, points[i].first, points[i].second);
      QorDB::patendclo(path);
      // The paint is made per label because it is placed at that label's centre, given relative to
      // the job's border offsets: for the first label 15000 - bortop and 10000 - borlef.
      const int paint = pairotcen(job, picture, 0, top + kLabelV / 2 - bortop(job),
                                  left + kLabelH / 2 - borlef(job), 0, 4);
      path->setPaint(static_cast<uint16_t>(paint));
      QorDB::addontop(laycur(job), path);
      QorDB::select(path, true);
    }
  return job;
}

// Every iteration gets its own sheet, built and closed with the timer paused, so a run never
// starts from labels that an earlier run has already worked on.
void BM_TrimBleed_Execute(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int n = static_cast<int>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = LabelSheet(n);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    InteractiveTrimAndBleed run(*job, kBleed);
    run.setOverlapResolver(new AutomaticOverlapResolver(*job));
    run.execute();
    // Taken off inside the timed part and before jobClose. The run object itself lasts to the end
    // of the loop body, and the resolver was made for the job that is closed there.
    run.setOverlapResolver(nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    jobClose(job);
    state.ResumeTiming();
  }
  TrimBleedSeconds()["execute/" + std::to_string(n)] =
      total / static_cast<double>(state.iterations());
}

// Offsets closed polygons outwards by d with mitred corners. A label's outline turns by at most
// about 11.25 degrees at a point, where the miter reaches about 1.005 times d, far below the limit
// of 4, so no corner is cut off.
ClipperLib::Paths Grow(const ClipperLib::Paths& p, double d) {
  ClipperLib::ClipperOffset offset(4.0);
  offset.AddPaths(p, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, d);
  return out;
}

// Combines two sets of closed contours. With the non-zero rule overlapping contours inside one set
// count as their union, so b may hold several labels at once. The answer is a list of contours,
// empty when nothing is left.
ClipperLib::Paths Clip(ClipperLib::ClipType op, const ClipperLib::Paths& a,
                       const ClipperLib::Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  clipper.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

void BM_TrimBleed_Clipper(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<ClipperLib::Paths> labels;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      ClipperLib::Path ring;
      // Clipper's Y grows upwards, so v is negated to keep the sheet from being mirrored: (32000,
      // 17000) becomes X 17000, Y -32000.
      for (const auto& [v, h] : LabelPolygon(r * (kLabelV + kGap), c * (kLabelH + kGap)))
        ring.emplace_back(h, -v);
      labels.push_back({ring});
    }
  // Gives 1498 and 2848. Across the gap of 2000 two grown labels then overlap by 996 and 3696.
  // Diagonal neighbours, whose corners are about 5314 apart, meet only at the larger spread.
  const int spreads[2] = {kBleed / 2 - 2, static_cast<int>(kBleed * 0.95 - 2.0)};
  // Compares rows and columns separately, so the end of one row is no neighbour of the start of
  // the next: with n = 10, labels 19 and 20 are one row but nine columns apart. Diagonals count,
  // and so does a label with itself, which callers have to exclude.
  auto neighbours = [n](int i, int j) {
    return std::abs(i / n - j / n) <= 1 && std::abs(i % n - j % n) <= 1;
  };
  double total = 0;
  std::size_t pieces = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int count = static_cast<int>(labels.size());
    for (int spread : spreads) {
      // Each label is grown once per spread and reused for all its pairs. Starting j at i + 1
      // takes each pair once: 342 neighbouring pairs on a sheet of 10 x 10.
      std::vector<ClipperLib::Paths> grown;
      for (const auto& label : labels) grown.push_back(Grow(label, spread));
      for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
          if (neighbours(i, j))
            pieces += Clip(ClipperLib::ctIntersection, grown[i], grown[j]).size();
    }
    for (int i = 0; i < count; ++i) {
      // The neighbours' outlines are taken ungrown. A bleed of 3000 crosses the gap of 2000 and
      // would run 1000 into the next label; the difference stops it at that label's edge.
      ClipperLib::Paths others;
      for (int j = 0; j < count; ++j)
        if (j != i && neighbours(i, j))
          others.insert(others.end(), labels[j].begin(), labels[j].end());
      pieces += Clip(ClipperLib::ctUnion, labels[i],
                     Clip(ClipperLib::ctDifference, Grow(labels[i], kBleed), others))
                    .size();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  TrimBleedSeconds()["clipper/" + std::to_string(n)] =
      total / static_cast<double>(state.iterations());
}

// A hole of radius 4 mm in the label's middle: a 32-gon turning the other
// way from the outline.
std::vector<std::pair<int, int>> HolePolygon(int top, int left) {
  // The angle falls, so the points run counter-clockwise on the page. For a label at 0, 0 the
  // centre is (15000, 10000), the first point (15000, 14000) and the ninth (11000, 10000). The
  // last point doesn't repeat the first; closing the path joins them.
  std::vector<std::pair<int, int>> points;
  const int cv = top + kLabelV / 2, ch = left + kLabelH / 2;
  for (int i = 0; i < 32; ++i) {
    const double a = -2 * M_PI * i / 32;
    points.emplace_back(cv + static_cast<int>(std::lround(4000 * std::sin(a))),
                        ch + static_cast<int>(std::lround(4000 * std::cos(a))));
  }
  return points;
}

// Needs at least one point, since the first one begins the path.
QorDB::Path* PolygonPath(const std::vector<std::pair<int, int>>& points) {
  QorDB::Path* path = QorDB::patbeg(points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i)
    QorDB::patlin(path, points[i].first, points[i].second);
  QorDB::patendclo(path);
  return path;
}

// The sheet with every label made a compound of its outline and its hole.
jobstr* HoledLabelSheet(int n) {
  jobstr* job = LabelSheet(n);
  // Collected before anything is moved: the next loop takes labels out of this layer and adds
  // compounds to it, which would change the links a running walk follows.
  std::vector<QorDB::Object*> labels;
  for (QorDB::Object* o = laycur(job)->getHeader(); o; o = o->getNext()) labels.push_back(o);
  for (QorDB::Object* label : labels) {
    // Box and paint are read while the label is still in place. The outline touches all four sides
    // of its box, so top and left are the values LabelPolygon was given, and HolePolygon centres
    // the hole from them.
    const auto box = QorDB::objrec(label);
    const uint16_t paint = label->getPaint();
    QorDB::objext(label);
    QorDB::Sequence* compound = QorDB::comnew();
    QorDB::objins(compound, label);
    QorDB::objins(compound, PolygonPath(HolePolygon(box.top, box.left)));
    compound->setPaint(paint, true);
    QorDB::addontop(laycur(job), compound);
    QorDB::SetFlag(compound, QorDB::kPropSelected, 0, true);
  }
  return job;
}

// A bare way to reach removeHoles: all sizes are zero, and the factory answers null because no
// overlaps are resolved here.
class HoleRemoval final : public TrimAndBleed {
 public:
  HoleRemoval() : TrimAndBleed(0, 0, 0, 0, 0, 0, 0, 0) {}
  InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
      jobstr*, const NestedParameters*) override {
    return nullptr;
  }
};

void BM_RemoveHoles(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int n = static_cast<int>(state.range(0));
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = HoledLabelSheet(n);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // The temporary is made and destroyed within this statement, so both count in the measured
    // time.
    const bool removed = HoleRemoval().removeHoles(job);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!removed) state.SkipWithError("no hole removed");
    jobClose(job);
    state.ResumeTiming();
  }
  TrimBleedSeconds()["holes/" + std::to_string(n)] = total / static_cast<double>(state.iterations());
}

void BM_RemoveHoles_Clipper(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::pair<ClipperLib::Path, ClipperLib::Path>> labels;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      ClipperLib::Path outline, hole;
      const int top = r * (kLabelV + kGap), left = c * (kLabelH + kGap);
      for (const auto& [v, h] : LabelPolygon(top, left)) outline.emplace_back(h, -v);
      for (const auto& [v, h] : HolePolygon(top, left)) hole.emplace_back(h, -v);
      labels.emplace_back(outline, hole);
    }
  double total = 0;
  std::size_t pieces = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [outline, hole] : labels) {
      ClipperLib::Clipper clipper;
      clipper.AddPath(outline, ClipperLib::ptSubject, true);
      // The hole is the clip and not a second subject. The two sets are filled separately, so the
      // union covers the hole although it turns the other way; as two subjects their windings
      // would cancel and leave it open. Each label yields one contour, so 10 x 10 labels over
      // three iterations count 300 pieces.
      clipper.AddPath(hole, ClipperLib::ptClip, true);
      ClipperLib::Paths out;
      clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      pieces += out.size();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  TrimBleedSeconds()["holes-clipper/" + std::to_string(n)] =
      total / static_cast<double>(state.iterations());
}

// The empty loop is there because the library expects a benchmark to run its iterations; the
// results are the counters set after it.
void BM_TrimBleed_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& seconds = TrimBleedSeconds();
  for (const char* n : {"10", "20"}) {
    const std::string e = std::string("execute/") + n, c = std::string("clipper/") + n;
    // With a filter on the command line a series may not have run. Checking both keys first leaves
    // its ratio out, where operator[] would insert a zero.
    if (seconds.count(e) && seconds.count(c))
      state.counters[std::string("ratio_execute_to_clipper_") + n] = seconds[e] / seconds[c];
    const std::string h = std::string("holes/") + n, hc = std::string("holes-clipper/") + n;
    if (seconds.count(h) && seconds.count(hc))
      state.counters[std::string("ratio_holes_to_clipper_") + n] = seconds[h] / seconds[hc];
  }
  // The peak of the whole process so far, earlier benchmarks included. Linux reports it in
  // kilobytes, hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

}  // namespace

// Benchmarks run in the order they are registered, so the ratios have to stay last. The argument
// is the number of labels along one side.
BENCHMARK(BM_TrimBleed_Execute)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimBleed_Clipper)->Arg(10)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveHoles)->Arg(10)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveHoles_Clipper)->Arg(10)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimBleed_Ratios)->Iterations(1);
