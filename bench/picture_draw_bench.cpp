// The pixel drawer against pixman: a 2048 x 2048 32-bit preview of a
// 2048 x 2048 picture drawn with `pixdrarun`, 2048 runs, at scale 1.7
// axis-aligned and turned 30 degrees, beside `pixman_image_composite32`
// (OVER, nearest filter, the same transform) on an image of the same size.
// A run of 10,000 pixels overprinted with a flat paint (pixel kind 9)
// beside ImageMagick's `convert -compose LinearBurn` of the same flat colour
// over the same pixels (the same formula, max(a + b - 1, 0)); ImageMagick's
// start-up is measured by a plain copy of the same image and shown apart.
// The last benchmark prints the ratios of the run.
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>

#include "bench/bench_run.h"

#include <sysio/drapix.h>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Side of both the source picture and the preview, in pixels.
constexpr int kSize = 2048;
constexpr double kScale = 1.7;

// Mean seconds per iteration, keyed by the name each benchmark passes. BM_Ratios looks the same
// strings up, so a renamed key has to change in both places.
std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  // Without iterations there is no mean to form; the entry stays as it was. A later call under the
  // same name overwrites the earlier mean.
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// Random pixels, a quarter of them clear and a quarter half transparent.
std::vector<uint8_t> SourcePixels() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
  // The fixed seed gives both drawers the same pixels on every call.
  std::mt19937 random(7);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned bits = static_cast<unsigned>(random());
    // The two lowest bits choose the transparency and the three upper bytes become the colours.
    // For bits 0x11223301 the pick is 1, so the pixel is 128, 0x33, 0x22, 0x11. Picks 2 and 3 give
    // 0, which is opaque.
    const unsigned pick = bits & 3;
    pixels[i] = pick == 0 ? 255 : pick == 1 ? 128 : 0;
    pixels[i + 1] = static_cast<uint8_t>(bits >> 8);
    pixels[i + 2] = static_cast<uint8_t>(bits >> 16);
    pixels[i + 3] = static_cast<uint8_t>(bits >> 24);
  }
  return pixels;
}

// Device = M x source with M = scale x rotation (row, column order).
struct Matrix {
  // Target row = d * row + e * column, and target column = f * row + g * column, before the offset
  // is added.
  double d, e, f, g;
};

// For 0 degrees this gives 1.7 on the diagonal and zero beside it; for 30 degrees about 1.472,
// -0.85, 0.85, 1.472.
Matrix Placement(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {kScale * std::cos(a), -kScale * std::sin(a), kScale * std::sin(a), kScale * std::cos(a)};
}

void DrawOurs(benchmark::State& state, double degrees, const char* name) {
  QorSys::DrapixPtr source(QorSys::drapixall(kSize, kSize));
  const std::vector<uint8_t> pixels = SourcePixels();
  // Copied as one block, which relies on the raster holding rows of kSize * 4 bytes with nothing
  // between them.
  std::memcpy(source->GetPixels(), pixels.data(), pixels.size());
  std::vector<uint8_t> target(static_cast<size_t>(kSize) * kSize * 4);
  const Matrix m = Placement(degrees);
  pixenv env;
  // The picture's centre at the centre of the preview.
  const double half = kSize / 2.0;
  // x0 belongs to the rows and y0 to the columns, following the order of the matrix. At 0 degrees
  // both are 1024 - 1.7 * 1024 = -716.8, rounded to -717; at 30 degrees they are 387 and -1354.
  const int x0 = static_cast<int>(std::lround(half - (m.d * half + m.e * half)));
  const int y0 = static_cast<int>(std::lround(half - (m.f * half + m.g * half)));
  pixdraini(&env, nullptr, 3, source.get(), x0, y0, m.d, m.e, m.f, m.g, 1, 1, 0, 0, 100);
  Clock::duration total{};
  for (auto _ : state) {
    // Each pass starts from the same target, and the reset stays outside the timed part.
    std::memset(target.data(), 255, target.size());
    const auto start = Clock::now();
    PixSegment segment;
    for (int r = 0; r < kSize; ++r) {
      // One call per preview row, each with a pointer to the start of its own row: row 1 begins at
      // byte 8192. The same segment is passed through all the calls of a pass.
      pixdrarun(&env, r, 0, kSize, target.data() + static_cast<size_t>(r) * kSize * 4, &segment);
    }
    total += Clock::now() - start;
    benchmark::DoNotOptimize(target.data());
  }
  NoteMean(name, total, state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
  // Ends what pixdraini set up, so it must come after the last run.
  pixdraexi(&env);
}

void DrawPixman(benchmark::State& state, double degrees, const char* name) {
  std::vector<uint32_t> sourceBits(static_cast<size_t>(kSize) * kSize);
  const std::vector<uint8_t> pixels = SourcePixels();
  for (size_t i = 0; i < sourceBits.size(); ++i) {
    // Premultiplied ARGB with the same coverage as our transparency byte.
    const uint32_t alpha = 255u - pixels[i * 4];
    // Adding 127 rounds to the nearest value instead of down: colour 200 at alpha 127 gives 25527
    // / 255 = 100, where plain division would give 99.
    const auto premultiply = [&](uint8_t c) { return (c * alpha + 127) / 255; };
    sourceBits[i] = (alpha << 24) | (premultiply(pixels[i * 4 + 1]) << 16) |
                    (premultiply(pixels[i * 4 + 2]) << 8) | premultiply(pixels[i * 4 + 3]);
  }
  std::vector<uint32_t> targetBits(static_cast<size_t>(kSize) * kSize);
  // The images work directly on the two vectors, so the vectors must outlive them. The stride is
  // in bytes.
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, sourceBits.data(), kSize * 4);
  pixman_image_t* target =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, targetBits.data(), kSize * 4);
  // pixman maps destination (x, y) to source: the inverse placement, with
  // the centre kept, x being our column and y our row.
  const Matrix m = Placement(degrees);
  // The determinant is the scale squared, 2.89, for any angle, so the inverse always exists. At 0
  // degrees ia and id are 1.7 / 2.89, about 0.588.
  const double det = m.d * m.g - m.e * m.f;
  const double ia = m.g / det, ib = -m.e / det, ic = -m.f / det, id = m.d / det;
  // source row = ia * row + ib * column + tr; source column = ic * row + id * column + tc
  const double half = kSize / 2.0;
  // Chosen so that the centre maps to itself: at 0 degrees tr is 1024 - 602.35 = 421.65, and
  // target row 1024 leads back to source row 1024.
  const double tr = half - (ia * half + ib * half);
  const double tc = half - (ic * half + id * half);
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  // pixman's vectors are (x, y, 1) with the column first, so the row-first inverse goes in with
  // rows and columns exchanged. The third matrix row keeps its identity values.
  transform.matrix[0][0] = pixman_double_to_fixed(id);
  transform.matrix[0][1] = pixman_double_to_fixed(ic);
  transform.matrix[0][2] = pixman_double_to_fixed(tc);
  transform.matrix[1][0] = pixman_double_to_fixed(ib);
  transform.matrix[1][1] = pixman_double_to_fixed(ia);
  transform.matrix[1][2] = pixman_double_to_fixed(tr);
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  Clock::duration total{};
  for (auto _ : state) {
    // Cleared to transparent outside the timed part, so that OVER does not build on the result of
    // the previous pass.
    std::memset(targetBits.data(), 0, targetBits.size() * 4);
    const auto start = Clock::now();
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, kSize,
                             kSize);
    total += Clock::now() - start;
    benchmark::DoNotOptimize(targetBits.data());
  }
  NoteMean(name, total, state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
  // Releases the image objects; the pixels still belong to the vectors.
  pixman_image_unref(source);
  pixman_image_unref(target);
}

void BM_PixdrarunScaled(benchmark::State& state) { DrawOurs(state, 0, "ours scaled"); }
void BM_PixmanScaled(benchmark::State& state) { DrawPixman(state, 0, "pixman scaled"); }
void BM_PixdrarunTurned30(benchmark::State& state) { DrawOurs(state, 30, "ours turned"); }
void BM_PixmanTurned30(benchmark::State& state) { DrawPixman(state, 30, "pixman turned"); }

// ---- Kind 9 against ImageMagick's LinearBurn --------------------------------------------

constexpr int kRunRows = 100;
constexpr int kRunColumns = 100;  // 10,000 pixels
// The same pixels are one run of 10,000 for pixdrarun and a 100 x 100 image for convert.
constexpr int kRunPixels = kRunRows * kRunColumns;

// The pixels under the paint: random RGB, opaque.
std::vector<uint8_t> UnderPixels() {
  std::vector<uint8_t> run(static_cast<size_t>(kRunPixels) * 4);
  std::mt19937 random(11);
  for (size_t i = 0; i < run.size(); i += 4) {
    const unsigned bits = static_cast<unsigned>(random());
    // Zero in the transparency byte means opaque, as in SourcePixels.
    run[i] = 0;
    run[i + 1] = static_cast<uint8_t>(bits);
    run[i + 2] = static_cast<uint8_t>(bits >> 8);
    run[i + 3] = static_cast<uint8_t>(bits >> 16);
  }
  return run;
}

// A job with the process inks and a flat paint of 60 % cyan and 20 %
// magenta; its display colour.
struct PaintJob {
  // Built once through Job() and shared: the overprint benchmark uses the job and paint,
  // ConvertRuns uses rgb.
  jobstr* job = nullptr;
  uint16_t paint = 0;
  std::array<int, 3> rgb{};
  PaintJob() {
    TivaneLibInitialize();
    job = jobnew(false);
    const int cyan = TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0);
    const int magenta = TivaneLib::AddSeparation(job, "Magenta", -360.0F, 0, 100, 0, 0);
    uint8_t values[64];
    // All 64 entries are filled first; then the two inks get their percentages at the indices
    // AddSeparation returned.
    std::fill(values, values + 64, 255);
    values[cyan] = 60;
    values[magenta] = 20;
    paint = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
    // Takes the same ink values as the paint, so the colour given to convert belongs to the paint
    // our side draws.
    seprgb(job, values, rgb[0], rgb[1], rgb[2]);
  }
};

PaintJob& Job() {
  static PaintJob job;
  return job;
}

// The last run drawn by BM_PixdrarunPaintOverprint, kept for the comparison in ConvertRuns. It is
// empty until that benchmark has run.
std::vector<uint8_t>& OurResult() {
  static std::vector<uint8_t> result;
  return result;
}

void BM_PixdrarunPaintOverprint(benchmark::State& state) {
  PaintJob& p = Job();
  const std::vector<uint8_t> under = UnderPixels();
  std::vector<uint8_t> run = under;
  pixenv env;
  pixdraini(&env, p.job, 9, nullptr, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
  // The paint is put into the environment after pixdraini and before the first run.
  env.number = p.paint;
  env.mode = 1;
  Clock::duration total{};
  for (auto _ : state) {
    // The paint is drawn onto the run in place, and burning an already burned run would darken it
    // again, so each pass first restores the pixels, untimed.
    std::memcpy(run.data(), under.data(), run.size());
    const auto start = Clock::now();
    PixSegment segment;
    pixdrarun(&env, 0, 0, kRunPixels, run.data(), &segment);
    total += Clock::now() - start;
    benchmark::DoNotOptimize(run.data());
  }
  NoteMean("ours kind 9", total, state);
  OurResult() = run;
  state.SetItemsProcessed(state.iterations() * int64_t{kRunPixels});
}

// The pixels under the paint as a binary PPM for ImageMagick.
std::filesystem::path UnderFile() {
  const std::filesystem::path path = BenchRun::Folder("picture_draw_bench") / "under.ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kRunColumns << " " << kRunRows << "\n255\n";
  const std::vector<uint8_t> under = UnderPixels();
  for (size_t i = 0; i < under.size(); i += 4) {
    // A PPM pixel has just three bytes, so the leading transparency byte is skipped. The stream
    // closes on return, which completes the file before convert reads it.
    out.write(reinterpret_cast<const char*>(under.data() + i + 1), 3);
  }
  return path;
}

// Runs convert on the under file, with the burn or as a plain copy. The copy has the same
// start-up, reading and writing, so BM_Ratios can subtract it from the burn.
void ConvertRuns(benchmark::State& state, bool compose, const char* name) {
  const std::filesystem::path under = UnderFile();
  const std::filesystem::path out =
      under.parent_path() / (compose ? "burned.ppm" : "copied.ppm");
  const std::array<int, 3>& rgb = Job().rgb;
  std::vector<std::string> args = {"convert", under.string()};
  if (compose) {
    const std::string colour = "rgb(" + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) +
                               "," + std::to_string(rgb[2]) + ")";
    // The parentheses are arguments of their own and stand unescaped, since the command is a list
    // and not a shell line.
    args.insert(args.end(), {"(", "-size", std::to_string(kRunColumns) + "x" +
                                               std::to_string(kRunRows),
                             "xc:" + colour, ")", "-compose", "LinearBurn", "-composite"});
  }
  args.push_back(out.string());
  double total = 0;
  const BenchRun::ChildResult last = BenchRun::TimeRuns(state, [&] {
    const BenchRun::ChildResult run = BenchRun::RunTool(args);
    // Adds up the seconds here as well, because the mean for BM_Ratios is formed from this total.
    total += run.seconds;
    return run;
  });
  // After a failed run no mean is noted, and BM_Ratios then finds 0 for a name never stored.
  if (last.ok && state.iterations() > 0) {
    Means()[name] = total / static_cast<double>(state.iterations());
  }
  if (!compose || !last.ok) return;
  // The same pixels as ours?
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  // Exactly one whitespace byte separates the header from the pixels. Skipping all whitespace
  // instead could swallow pixel bytes that look like blanks.
  in.get();
  std::vector<uint8_t> theirs(static_cast<size_t>(kRunPixels) * 3);
  in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
  int differ = 0;
  const std::vector<uint8_t>& ours = OurResult();
  for (int i = 0; i < kRunPixels && !ours.empty(); ++i) {
    for (int c = 0; c < 3; ++c) {
      // Our pixels have four bytes with the colours from offset 1, theirs have three. Values 100
      // and 101 pass as a rounding difference, 100 and 102 count. The count is of bytes, so it can
      // reach 30,000.
      if (std::abs(ours[static_cast<size_t>(i) * 4 + 1 + static_cast<size_t>(c)] -
                   theirs[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)]) > 1) {
        ++differ;
      }
    }
  }
  state.counters["bytes_differing_by_more_than_1"] = differ;
}

void BM_ConvertLinearBurn(benchmark::State& state) {
  ConvertRuns(state, true, "convert LinearBurn");
}
void BM_ConvertCopy(benchmark::State& state) { ConvertRuns(state, false, "convert copy"); }

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto ratio = [](const char* ours, const char* theirs) {
    // operator[] yields 0 for a benchmark that did not run, and the test on b keeps that from
    // becoming a division by zero.
    const double a = Means()[ours];
    const double b = Means()[theirs];
    return b > 0 ? a / b : 0.0;
  };
  std::printf("pixdrarun / pixman: scale 1.7 %.2f, turned 30 degrees %.2f (target at most 1.5)\n",
              ratio("ours scaled", "pixman scaled"), ratio("ours turned", "pixman turned"));
  const double ours = Means()["ours kind 9"];
  const double burn = Means()["convert LinearBurn"];
  const double copy = Means()["convert copy"];
  // The difference burn - copy is used only when positive. With 12 ms and 10 ms, a run of 20 us
  // gives 0.00002 / 0.002 = 0.01. The temporary string lives until printf returns, so its c_str()
  // stays valid.
  std::printf(
      "kind 9 run of %d pixels: ours %.2f us; convert LinearBurn %.2f ms (its copy alone %.2f ms);"
      " ours / convert %.5f; ours / (convert - its copy) %s\n",
      kRunPixels, ours * 1e6, burn * 1e3, copy * 1e3, burn > 0 ? ours / burn : 0.0,
      burn > copy ? std::to_string(ours / (burn - copy)).c_str()
                  : "not measurable (the composite is lost in the start-up)");
}

BENCHMARK(BM_PixdrarunScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixdrarunTurned30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanTurned30)->Unit(benchmark::kMillisecond);
// Registered before the LinearBurn benchmark, which compares against the pixels this one leaves in
// OurResult.
BENCHMARK(BM_PixdrarunPaintOverprint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertLinearBurn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertCopy)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// Registered last, because it prints what the others have stored in Means.
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
