// Foreign raster pictures: a TIFF/IT final page read as CMYK rows, and one-bit
// line work vectorised.
//
// (a) Mode -4 rows of an 8,000 x 8,000 TIFF/IT FP at 600 ppi whose contone
// sub-file is a CMYK CT of 4,000 x 4,000 at 300 ppi (written by libtiff),
// with the line work a page needs beside it (transparent all over), read
// through `pixreabeg`/`pixrea`, beside libtiff's `TIFFReadScanline` of the
// CT with each row doubled across and down (the same 8,000 rows of 32,000
// bytes). Target: at most 1.5x.
//
// (b) Vectorising a 10,000 x 10,000 one-bit TIFF at 1,200 ppi (3,000 random
// discs and rings) with `vectorize` into a new job, beside `potrace` (SVG
// back end) on its PBM twin. Target: at most 1.0x.
//
// Each side runs in a child process: its wall time and peak resident set
// size are printed. The files stay in $TMPDIR/tivane_foreign_raster_bench
// (or /tmp).
#include "bench/bench_run.h"
#include "tests/kernel/picture/foreign_raster_fixtures.h"

#include <kernel/edit/vectorize.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/pixel_readers.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPage = 8000;     // the final page's size, pixels
constexpr int kContone = 4000;  // the CT's
constexpr int kLineWork = 10000;

std::filesystem::path BenchFolder() { return BenchRun::Folder("tivane_foreign_raster_bench"); }

uint8_t Sample(int x, int y, int c) {
  return static_cast<uint8_t>((x * 37 + y * 11 + c * 53) % 256);
}

// An uncompressed square TIFF of `side` pixels in strips of 16 rows, ready
// for its rows.
TIFF* StartTiff(const std::filesystem::path& path, int side, int bits, int samples, int photometric,
                float ppi) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return nullptr;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  return tiff;
}

// page_ct.tif (CMYK, 300 ppi) and page.fp naming it (made once).
std::filesystem::path FinalPage() {
  const std::filesystem::path folder = BenchFolder();
  const std::filesystem::path page = folder / "page.fp";
  static bool made = false;
  if (made) return page;
  made = true;
  TIFF* tiff = StartTiff(folder / "page_ct.tif", kContone, 8, 4, PHOTOMETRIC_SEPARATED, 300.0F);
  if (!tiff) return page;  // the run then fails and says so
  std::vector<uint8_t> row(static_cast<size_t>(kContone) * 4);
  for (int y = 0; y < kContone; ++y) {
    for (int x = 0; x < kContone; ++x) {
      for (int c = 0; c < 4; ++c) row[4 * static_cast<size_t>(x) + c] = Sample(x, y, c);
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  ForeignFixture::Builder b;
  // The line work a page needs beside its contone: transparent all over
  // (index 2 of its colour table), one run a row.
  ForeignFixture::Bytes table = ForeignFixture::TiffItColour(1, false, 0x000000FFu);
  const ForeignFixture::Bytes clear = ForeignFixture::TiffItColour(2, true, 0);
  table.insert(table.end(), clear.begin(), clear.end());
  ForeignFixture::Bytes strip;
  const ForeignFixture::Bytes lwRow = ForeignFixture::TiffItLWRow({{2, kPage}});
  for (int y = 0; y < kPage; ++y) strip.insert(strip.end(), lwRow.begin(), lwRow.end());
  std::vector<ForeignFixture::Tag> lwTags = b.Image(kPage, kPage, 32896, 600);
  lwTags.push_back(b.Byte(34022, table));
  const ForeignFixture::Bytes lw = b.File({{lwTags, strip, -2}});
  std::ofstream(folder / "page.lw", std::ios::binary)
      .write(reinterpret_cast<const char*>(lw.data()), static_cast<std::streamsize>(lw.size()));
  const auto sub = [&](int compression, const char* name) {
    return ForeignFixture::Directory{
        {b.Long(254, 0), b.Short(259, static_cast<uint32_t>(compression)), b.Ascii(270, name),
         b.Rational(286, 0, 1), b.Rational(287, 0, 1)},
        {},
        -2};
  };
  ForeignFixture::Directory fp{b.Image(kPage, kPage, 1, 600, 8), {}, -2};
  const ForeignFixture::Bytes bytes = b.File({fp, sub(1, "page_ct.tif"), sub(32896, "page.lw")});
  std::ofstream(page, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return page;
}

using BenchRun::ChildResult;
using BenchRun::InChild;

ChildResult gRowsOurs, gRowsLibtiff, gVectorOurs, gPotrace;
int gShapes = 0;

uint64_t Checksum(const uint8_t* row, size_t length) {
  uint64_t sum = 0;
  for (size_t i = 0; i < length; i += 61) sum += row[i];
  return sum;
}

void BM_FinalPageRowsOurs(benchmark::State& state) {
  const std::filesystem::path page = FinalPage();
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      TivaneLibInitialize();
      jobstr* job = jobnew(false);
      QorSys::fil file;
      QorSys::filref ref;
      ref.SetPath(page.string());
      if (QorSys::filope(&file, nullptr, ref) != 0) return 2;
      int n = 0, d = 0, rows = 0, columns = 0;
      TivaneCore::pixreatyp* reader = pixreabeg(job, &file, &n, &d, &rows, &columns, -4, 0);
      if (!reader || rows != kPage || columns != kPage) return 3;
      std::vector<uint8_t> row(static_cast<size_t>(columns) * 4);
      uint64_t sum = 0;
      for (int r = 0; r < rows; ++r) {
        if (pixrea(row.data(), static_cast<int>(row.size()), reader) != 1) return 4;
        sum += Checksum(row.data(), row.size());
      }
      pixreaend(reader);
      benchmark::DoNotOptimize(sum);
      return 0;
    });
    state.SetIterationTime(result.seconds);
  }
  gRowsOurs = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

void BM_FinalPageRowsLibtiff(benchmark::State& state) {
  FinalPage();
  const std::filesystem::path ct = BenchFolder() / "page_ct.tif";
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      TIFF* tiff = TIFFOpen(ct.c_str(), "r");
      if (!tiff) return 2;
      std::vector<uint8_t> in(static_cast<size_t>(kContone) * 4);
      std::vector<uint8_t> out(static_cast<size_t>(kPage) * 4);
      uint64_t sum = 0;
      for (int y = 0; y < kContone; ++y) {
        if (TIFFReadScanline(tiff, in.data(), static_cast<uint32_t>(y), 0) < 0) return 3;
        uint32_t* wide = reinterpret_cast<uint32_t*>(out.data());
        const uint32_t* narrow = reinterpret_cast<const uint32_t*>(in.data());
        for (int x = 0; x < kContone; ++x) wide[2 * x] = wide[2 * x + 1] = narrow[x];
        for (int twice = 0; twice < 2; ++twice) sum += Checksum(out.data(), out.size());
      }
      TIFFClose(tiff);
      benchmark::DoNotOptimize(sum);
      return 0;
    });
    state.SetIterationTime(result.seconds);
  }
  gRowsLibtiff = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

// ---- (b) vectorising ------------------------------------------------------------------

// lines.tif (one bit, 1,200 ppi, black = 1) and lines.pbm with the same
// pixels (made once).
void LineWork() {
  static bool made = false;
  if (made) return;
  made = true;
  const size_t pitch = (kLineWork + 7) / 8;
  std::vector<uint8_t> pixels(pitch * kLineWork, 0);
  std::mt19937 random(83);
  std::uniform_int_distribution<int> place(0, kLineWork - 1);
  std::uniform_int_distribution<int> radius(10, 90);
  for (int i = 0; i < 3000; ++i) {
    const int cy = place(random), cx = place(random), r = radius(random);
    const int hole = i % 2 == 0 ? r / 2 : 0;  // rings and discs by turns
    for (int y = std::max(0, cy - r); y <= std::min(kLineWork - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(kLineWork - 1, cx + r); ++x) {
        const int d = (y - cy) * (y - cy) + (x - cx) * (x - cx);
        if (d <= r * r && d >= hole * hole) {
          pixels[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) / 8] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  const std::filesystem::path folder = BenchFolder();
  TIFF* tiff = StartTiff(folder / "lines.tif", kLineWork, 1, 1, PHOTOMETRIC_MINISWHITE, 1200.0F);
  if (!tiff) return;  // the runs then fail and say so
  for (int y = 0; y < kLineWork; ++y) {
    TIFFWriteScanline(tiff, pixels.data() + static_cast<size_t>(y) * pitch,
                      static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  std::ofstream pbm(folder / "lines.pbm", std::ios::binary);
  pbm << "P4\n" << kLineWork << ' ' << kLineWork << '\n';
  pbm.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
}

void BM_VectoriseOurs(benchmark::State& state) {
  LineWork();
  const std::filesystem::path tiff = BenchFolder() / "lines.tif";
  const std::filesystem::path count = BenchFolder() / "shapes.txt";
  ChildResult result;
  for (auto _ : state) {
    result = InChild([&] {
      TivaneLibInitialize();
      jobstr* job = jobnew(false);
      QorSys::fil file;
      QorSys::filref ref;
      ref.SetPath(tiff.string());
      if (QorSys::filope(&file, nullptr, ref) != 0) return 2;
      VectorizeSettings settings;
      float resolution = 0;
      int shapes = 0;
      const int rc = vectorize(job, &file, settings, true, 1, resolution, false, false, 1, &shapes);
      std::ofstream(count) << shapes << '\n';
      return rc == 0 && shapes > 0 ? 0 : 3;
    });
    state.SetIterationTime(result.seconds);
  }
  std::ifstream(count) >> gShapes;
  gVectorOurs = result;
  state.counters["ok"] = result.ok;
  state.counters["shapes"] = gShapes;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

void BM_Potrace(benchmark::State& state) {
  LineWork();
  const std::filesystem::path folder = BenchFolder();
  ChildResult result;
  for (auto _ : state) {
    result = BenchRun::RunTool({"potrace", "-b", "svg", "-o", (folder / "lines.svg").string(),
                                (folder / "lines.pbm").string()});
    state.SetIterationTime(result.seconds);
  }
  gPotrace = result;
  state.counters["ok"] = result.ok;
  state.counters["peak_rss_MB"] = static_cast<double>(result.peakMegabytes);
}

void Report(const char* what, const ChildResult& ours, const char* tool, const ChildResult& theirs,
            double target) {
  if (theirs.seconds <= 0) return;
  std::printf(
      "%s: ours %.3f s (peak %ld MB%s), %s %.3f s (peak %ld MB%s), ratio %.2f (target %.1f)\n",
      what, ours.seconds, ours.peakMegabytes, ours.ok ? "" : ", FAILED", tool, theirs.seconds,
      theirs.peakMegabytes, theirs.ok ? "" : ", FAILED", ours.seconds / theirs.seconds, target);
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gShapes);
  if (gRowsLibtiff.seconds > 0)
    state.counters["rows_ratio"] = gRowsOurs.seconds / gRowsLibtiff.seconds;
  if (gPotrace.seconds > 0)
    state.counters["vectorise_ratio"] = gVectorOurs.seconds / gPotrace.seconds;
  Report("FP rows (mode -4, 8,000 x 8,000)", gRowsOurs, "libtiff + 2x upsample", gRowsLibtiff, 1.5);
  Report("vectorising 10,000 x 10,000 one-bit", gVectorOurs, "potrace", gPotrace, 1.0);
  std::printf("%d shapes; files in %s\n", gShapes, BenchFolder().c_str());
}

}  // namespace

BENCHMARK(BM_FinalPageRowsOurs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalPageRowsLibtiff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectoriseOurs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Potrace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
