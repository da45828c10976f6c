// The thin-part search over a 2,000-character 6 pt text (DejaVu Sans) at
// 0.167 mm beside the two outside steps it rests on done directly on the
// same outlines: Boost.Polygon's Voronoi diagram of their segments and a
// Clipper offset (the opening: shrunk by half the distance and grown back).
// The last benchmark reports the ratio of this run.

#include "bench/mean_seconds.h"

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/thin_parts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <syslib/progress.h>

#include <benchmark/benchmark.h>
#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>
#include <clipper.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 2000;
// In the same unit as the ring coordinates, since the offsets below use it on them directly.
constexpr double kDistance = 167;  // 0.167 mm

using BenchRun::MeanSeconds;
using BenchRun::Timed;

// A job with the text's outlines, selected, on a layer; and the same
// outlines as flattened rings.
struct ThinScene {
  // Library, job and fonts are set up in this order before the text is built, as the later calls
  // use the earlier results.
  ThinScene() {
    TivaneLibInitialize();
    job = jobnew(false);
    texfonini();
    std::string characters;
    const std::string sample = "The quick brown fox jumps over the lazy dog 0123456789 %&@ ";
    while (characters.size() < kCharacters) characters += sample;
    // 34 copies of the 59-character sample make 2,006 characters, which are cut to 2,000.
    characters.resize(kCharacters);
    std::vector<int> parameters(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    parameters[TivaneCore::kTextFont] = texfon(job, "DejaVuSans");
    // A point is 1/72 inch, so 6 pt is a twelfth of the units per inch: with 25,400 units it would
    // be 2,117 after rounding.
    parameters[TivaneCore::kTextSize] = static_cast<int>(std::lround(6.0 * QorDB::getppi() / 72));
    texbeg(0, 0);
    texadd(parameters.data(), characters.c_str());
    QorDB::Object* text = texend(job);
    QorDB::Object* outlines = texvectorize(text->asText());
    // The outlines are an object of their own, so the text can go once they are made; only they
    // enter the layer.
    QorDB::objrem(text);
    QorDB::Layer* layer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(job), layer);
    QorDB::objins(layer, outlines);
    outlines->setPaint(1, true);
    QorDB::select(outlines);
    QorDB::selectAll(layer);
    // Taken last, from the very outlines that the search works on, so both benchmarks get the same
    // geometry.
    Rings(outlines);
  }
  // Goes down through nested lists and turns each other object into at most one ring. An object
  // whose scan can't start adds nothing.
  void Rings(const QorDB::Object* object) {
    if (object->isList()) {
      for (const QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext()) Rings(m);
      return;
    }
    QorDB::scan walk;
    if (walk.scabeg(object) < 0) return;
    ClipperLib::Path ring;
    // scanex fills in v and h until it returns a negative value. A ring point is (h, -v), so v =
    // 300, h = 50 becomes (50, -300).
    int v = 0, h = 0;
    while (walk.scanex(v, h) >= 0) ring.emplace_back(h, -v);
    // Fewer than three points enclose no area.
    if (ring.size() > 2) rings.push_back(ring);
  }
  jobstr* job = nullptr;
  ClipperLib::Paths rings;
};

ThinScene& Scene() {
  static ThinScene scene;
  return scene;
}

void BM_ThinParts(benchmark::State& state) {
  ThinScene& scene = Scene();
  std::size_t found = 0;
  Timed(state, "thin_parts", [&] {
    // The progress and the search object are made anew for each run, so no result carries over and
    // their construction is part of the measured work.
    QorSys::Progress progress;
    TivaneLib::ThinParts parts(scene.job, progress);
    parts.SetDistance(kDistance);
    parts.Calculate();
    found = parts.GetResult().size();
  });
  // The count from the last run; a zero here would show that the search had found nothing to work
  // on.
  state.counters["parts"] = static_cast<double>(found);
}

void BM_VoronoiPlusOffset(benchmark::State& state) {
  ThinScene& scene = Scene();
  using Segment = boost::polygon::segment_data<int32_t>;
  using Point = boost::polygon::point_data<int32_t>;
  // Built once outside the measured callable, so only the diagram and the offsets are compared
  // with the search.
  std::vector<Segment> segments;
  for (const ClipperLib::Path& ring : scene.rings)
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto& a = ring[i];
      // The remainder closes the ring: with four points, the last segment runs from point 3 back
      // to point 0.
      const auto& b = ring[(i + 1) % ring.size()];
      // Drops segments of no length, which arise when a ring repeats a point, for example its
      // first one at the end.
      if (a.X != b.X || a.Y != b.Y)
        segments.emplace_back(Point(int32_t(a.X), int32_t(a.Y)), Point(int32_t(b.X), int32_t(b.Y)));
    }
  Timed(state, "voronoi_clipper", [&] {
    boost::polygon::voronoi_diagram<double> diagram;
    boost::polygon::construct_voronoi(segments.begin(), segments.end(), &diagram);
    ClipperLib::ClipperOffset shrink;
    shrink.AddPaths(scene.rings, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths shrunk, opened;
    // A negative delta shrinks by 83.5 on each side, so a stroke narrower than 167 vanishes, and
    // growing by the same amount can't bring it back.
    shrink.Execute(shrunk, -kDistance / 2);
    ClipperLib::ClipperOffset grow;
    grow.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    grow.Execute(opened, kDistance / 2);
    // Uses both results, so that neither step can be optimised away.
    benchmark::DoNotOptimize(diagram.edges().size() + opened.size());
  });
  state.counters["segments"] = static_cast<double>(segments.size());
}

void BM_ThinPartsRatio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  const auto& seconds = MeanSeconds();
  const auto a = seconds.find("thin_parts");
  const auto b = seconds.find("voronoi_clipper");
  // The ratio appears only if both cases ran and the divisor isn't zero.
  if (a != seconds.end() && b != seconds.end() && b->second > 0)
    state.counters["thin_parts/voronoi_clipper"] = a->second / b->second;
}

}  // namespace

BENCHMARK(BM_ThinParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoronoiPlusOffset)->Unit(benchmark::kMillisecond);
// Registered last because it reads the times that the two cases above leave behind.
BENCHMARK(BM_ThinPartsRatio)->Iterations(1);
