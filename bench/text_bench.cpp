// Text outlines: texvectorize of a text of 10,000 characters in DejaVu Sans
// beside FreeType loading and decomposing the same glyphs (FT_Load_Glyph,
// FT_Outline_Decompose) into Clipper paths united per glyph (non-zero), and
// the cached outlines (texvecvhswa) beside that. The last benchmark reports
// the ratios of this run.

#include "bench/mean_seconds.h"

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include <clipper.hpp>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 10000;
constexpr int kSize = 2048;  // one database unit per font unit
// Each curve becomes this many chords, so a higher value gives Clipper more points to unite and
// slows the FreeType side.
constexpr int kCurveSteps = 8;

std::string Characters() {
  const std::string sample = "The quick brown fox jumps over the lazy dog 0123456789 %&@ ";
  std::string text;
  while (text.size() < kCharacters) text += sample;
  // The sample has 59 characters, so the loop stops at 170 copies, 10,030 characters, and the
  // surplus is cut off.
  text.resize(kCharacters);
  return text;
}

using BenchRun::MeanSeconds;
using BenchRun::Timed;

// A job holding the text, made once.
struct TextScene {
  // The order matters: the library and the job come first, and texfonini runs before texfon looks
  // up the font. texparres fills the whole parameter array, so font and size are set after it or
  // they would be overwritten.
  TextScene() {
    TivaneLibInitialize();
    job = jobnew(false);
    texfonini();
    std::vector<int> parameters(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    parameters[TivaneCore::kTextFont] = texfon(job, "DejaVuSans");
    parameters[TivaneCore::kTextSize] = kSize;
    // The text is built between texbeg and texend; texend hands back the finished object, which
    // the unique_ptr then owns.
    texbeg(0, 0);
    texadd(parameters.data(), Characters().c_str());
    text.reset(texend(job));
  }
  jobstr* job = nullptr;
  std::unique_ptr<QorDB::Object> text;
};

TextScene& Scene() {
  // Built on the first call and shared by the benchmarks. Both callers fetch it before Timed,
  // which keeps the setup out of the measured callable.
  static TextScene scene;
  return scene;
}

void BM_Texvectorize(benchmark::State& state) {
  QorDB::Text* text = Scene().text->asText();
  Timed(state, "texvectorize", [&] {
    // The caller owns the new outlines. They are freed inside the callable, so their destruction
    // belongs to the measured work.
    std::unique_ptr<QorDB::Object> outlines(texvectorize(text));
    benchmark::DoNotOptimize(outlines.get());
  });
}

void BM_CachedOutlines(benchmark::State& state) {
  QorDB::Text* text = Scene().text->asText();
  // This first call has the outlines made before the measurement, so the callable below meets a
  // filled cache.
  texvecvhswa(text, false);
  Timed(state, "cached", [&] { benchmark::DoNotOptimize(texvecvhswa(text, false)); });
}

// FreeType's decomposition into flattened Clipper paths.
struct Decomposed {
  ClipperLib::Paths paths;
  // The current point in the glyph's own coordinates, without pen offset or flip, because the next
  // curve starts from it.
  double x = 0;
  double y = 0;
  double penX = 0;
  // Needs an open path, which MoveTo provides. With the pen at 1200, the point (100, 700) is
  // stored as (1300, -700), while x and y keep 100 and 700.
  void Point(double px, double py) {
    paths.back().emplace_back(std::llround(px + penX), std::llround(-py));
    x = px;
    y = py;
  }
};

// Starts a new path for each contour. The callbacks return 0 because any other value makes
// FT_Outline_Decompose stop.
int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposed*>(user);
  d->paths.emplace_back();
  d->Point(static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<Decomposed*>(user)->Point(static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposed*>(user);
  // The start is copied first, since Point overwrites x and y at each step.
  const double x0 = d->x, y0 = d->y;
  // Step 0 is left out because the start point is already in the path; the last step has t = 1 and
  // lands on the end point. From 0 over control 80 to 100, step 4 has t = 0.5 and gives 40 + 25 =
  // 65.
  for (int i = 1; i <= kCurveSteps; ++i) {
    const double t = static_cast<double>(i) / kCurveSteps, u = 1 - t;
    d->Point(
        u * u * x0 + 2 * u * t * static_cast<double>(c->x) + t * t * static_cast<double>(to->x),
        u * u * y0 + 2 * u * t * static_cast<double>(c->y) + t * t * static_cast<double>(to->y));
  }
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposed*>(user);
  const double x0 = d->x, y0 = d->y;
  for (int i = 1; i <= kCurveSteps; ++i) {
    const double t = static_cast<double>(i) / kCurveSteps, u = 1 - t;
    // The four Bernstein weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const double a = u * u * u, b = 3 * u * u * t, e = 3 * u * t * t, f = t * t * t;
    d->Point(a * x0 + b * static_cast<double>(c1->x) + e * static_cast<double>(c2->x) +
                 f * static_cast<double>(to->x),
             a * y0 + b * static_cast<double>(c1->y) + e * static_cast<double>(c2->y) +
                 f * static_cast<double>(to->y));
  }
  return 0;
}

void BM_FreeTypeClipper(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  if (FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans is not installed");
    FT_Done_FreeType(library);
    return;
  }
  const std::string characters = Characters();
  // Zeroed shift and delta make FreeType pass the coordinates on unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  Timed(state, "freetype_clipper", [&] {
    double pen = 0;
    size_t total = 0;
    for (const char c : characters) {
      const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
      // Unscaled loading gives outlines and metrics in font units, so no character size has to be
      // set. A glyph that fails to load is skipped and doesn't move the pen.
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
      Decomposed d;
      d.penX = pen;
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
      // The pen moves before the test for empty paths; otherwise a space, which has no contours,
      // would take up no width.
      pen += static_cast<double>(face->glyph->metrics.horiAdvance);
      if (d.paths.empty()) continue;
      ClipperLib::Clipper clipper;
      clipper.AddPaths(d.paths, ClipperLib::ptSubject, true);
      ClipperLib::Paths united;
      // Non-zero filling merges overlapping contours of a glyph but leaves holes open where the
      // inner contour winds the other way.
      clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      total += united.size();
    }
    benchmark::DoNotOptimize(total);
  });
  // The face goes before the library that it belongs to.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void BM_TextRatios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  const auto& seconds = MeanSeconds();
  const auto ratio = [&](const char* ours, const char* theirs, const char* label) {
    const auto a = seconds.find(ours);
    const auto b = seconds.find(theirs);
    // A case left out by a benchmark filter has no entry, and its ratio is then omitted; the last
    // test prevents a division by zero.
    if (a != seconds.end() && b != seconds.end() && b->second > 0) {
      state.counters[label] = a->second / b->second;
    }
  };
  ratio("texvectorize", "freetype_clipper", "texvectorize/freetype_clipper");
  ratio("cached", "freetype_clipper", "cached/freetype_clipper");
}

}  // namespace

BENCHMARK(BM_Texvectorize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeClipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedOutlines)->Unit(benchmark::kMicrosecond);
// Benchmarks run in the order of registration, so the ratios come last, after the times they read
// have been stored.
BENCHMARK(BM_TextRatios)->Iterations(1);
