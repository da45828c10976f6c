// The paint blender and the flattener's paint handler.
//
// - makePicture of a 100 x 100 mm region at 300 ppi (1181 x 1181 pixels) of a
//   vignette over 4 and over 12 separations, into a TIFF file, beside
//   libtiff's TIFFWriteScanline writing the same separated pixels (target:
//   at most 1.2 x libtiff plus the render, peak memory at most 1.2 x L x C x W
//   + 16 MB; the last benchmark prints both);
// - CombinePaintTree of 2, 8 and 32 flat paints at 50 % opacity.
#include <kernel/geometry/flattener_paint_handler.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/objectdb.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// 100 / 25.4 x 300 is 1181.1, cut to whole pixels. Both the rendered picture and the libtiff file
// use it for width and height, so the two timings cover the same number of samples.
constexpr int kPixels = 1181;  // 100 mm at 300 ppi

// The paint numbers in flats are made in job and must be used with it. The separation count has to
// lie between 1 and 64: it is a divisor below, and the colour arrays hold 64 slots.
struct Fixture {
  jobstr* job = nullptr;
  int size = 0;  // 100 mm in job units
  std::vector<uint16_t> flats;
  explicit Fixture(int separations) {
    TivaneLibInitialize();
    job = jobnew(false);
    for (int i = 0; i < separations; ++i) {
      // The multipliers spread the ink colours without a table: ink 3 gets 11, 59 and 13.
      TivaneLib::AddSeparation(job, ("Ink " + std::to_string(i)).c_str(), -360.0F, (i * 37) % 100,
                               (i * 53) % 100, (i * 71) % 100, 0);
    }
    size = static_cast<int>(100.0 / 25.4 * QorDB::getppi());
    for (int i = 0; i < 32; ++i) {
      std::array<uint16_t, 64> v{};
      v.fill(0);
      // Each flat paints one slot, taken in turn, at its own strength up to the full 25600. With 4
      // separations, paint 5 puts 4800 into slot 1. The 12800 below is half of 25600, the 50 %
      // opacity.
      v[static_cast<size_t>(i % separations)] = static_cast<uint16_t>(800 * (i + 1));
      flats.push_back(painewflat16(job, 0, v.data(), 12800, Normal, kNoSoftMask, 0, false));
    }
  }
  // A vignette over every separation, across the region.
  QorDB::SpatialTree* Objects() const {
    std::array<uint16_t, 64> a{};
    std::array<uint16_t, 64> b{};
    b.fill(25600);
    // Each call adds a new vignette paint to the job, which outlives the tree. The tree itself
    // goes to the caller, who frees it with spadel.
    const uint16_t vignette = painewlincir16(job, kPaintLinear, 0, a.data(), b.data(), 0, 0, 0,
                                             size, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
    QorDB::SpatialTree* tree = QorDB::spanew();
    QorDB::Path* box = QorDB::rec2pat(0, 0, size, size);
    box->setPaint(vignette);
    QorDB::objins(tree, box);
    return tree;
  }
};

Fixture& TheFixture(int separations) {
  static std::map<int, Fixture*> fixtures;
  Fixture*& f = fixtures[separations];
  // The reference points into the map, so the assignment also fills the cache entry. Fixtures live
  // until the process ends, and the one for 4 separations serves both MakePicture and
  // CombineFlats.
  if (!f) f = new Fixture(separations);
  return *f;
}

void MakePicture(benchmark::State& state) {
  const int separations = static_cast<int>(state.range(0));
  Fixture& f = TheFixture(separations);
  FileSelector::Instance().setUseTempFiles(true);
  QorDB::SpatialTree* objects = f.Objects();
  const QorSys::tn_rectangle<int> region{0, 0, f.size, f.size};
  FlattenerPaintHandler handler(false, 300.0, 300.0,
                                SC::EnvironmentFactory(f.job, region, kPixels, kPixels),
                                SC::CacheObjectFactory(*f.job), 0, 0.0, 0.0, true, false, false);
  SC::AllPassSeparationFilter all;
  for (auto _ : state) {
    // The converter is built anew inside the loop, so its setup counts towards the measured time,
    // while the object tree and the handler are made once outside it.
    auto converter =
        SC::ScanConverterFactory(SC::EnvironmentFactory(f.job, region, kPixels, kPixels),
                                 SC::SeparationTableJobFactory(f.job, all, false, false, false),
                                 QorSys::tn_rectangle<int>{0, 0, kPixels, kPixels}, objects,
                                 SC::OptionsRipFactory(), SC::CacheObjectFactory(*f.job), {}, 1.0);
    QorSys::filref file;
    uint8_t color[64] = {};
    std::vector<int> slots(64, -1);
    std::vector<std::string> names(64);
    if (handler.makePicture(converter, 300.0, file, color, slots, names) != 0) {
      state.SkipWithError("no picture");
      // Leaving by break rather than return still reaches the spadel call that frees the tree.
      break;
    }
    // Removing the files in each pass keeps pictures from piling up, and its cost is part of the
    // timing.
    FileSelector::Instance().RemoveTempFiles();
  }
  QorDB::spadel(objects);
}

void LibtiffWrite(benchmark::State& state) {
  const int separations = static_cast<int>(state.range(0));
  std::vector<uint8_t> row(static_cast<size_t>(kPixels) * static_cast<size_t>(separations));
  // One row is reused for every line: 4724 bytes for 4 separations, 14172 for 12.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
  const std::string path = (std::filesystem::temp_directory_path() / "blender_bench.tif").string();
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kPixels);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kPixels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, separations);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_MULTIINK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (int y = 0; y < kPixels; ++y) TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y));
    // Closing writes out buffered data and the TIFF directory, so it belongs inside the timed
    // loop.
    TIFFClose(tiff);
  }
  std::filesystem::remove(path);
}

void CombineFlats(benchmark::State& state) {
  Fixture& f = TheFixture(4);
  // The argument may not exceed the 32 flats the fixture makes.
  const std::vector<uint16_t> entries(f.flats.begin(), f.flats.begin() + state.range(0));
  FlattenerPaintHandler handler;
  const QorSys::tn_rectangle<int> region{0, 0, 1000, 1000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TNBlender::Instance().CombinePaintTree(f.job, entries, region, &handler, {}));
  }
}

void PeakMemory(benchmark::State& state) {
  // The empty loop only satisfies the benchmark library; the measurement is the single reading
  // after it.
  for (auto _ : state) {
  }
  struct mallinfo2 info = mallinfo2();
  // 1181 x 1181 x 12 bytes, about 16.7 MB.
  const double held = double{kPixels} * kPixels * 12;
  std::printf("arena after the 12-separation picture: %.1f MB (L x C x W %.1f MB)\n",
              static_cast<double>(info.arena) / 1e6, held / 1e6);
}

}  // namespace

BENCHMARK(MakePicture)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LibtiffWrite)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CombineFlats)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
// Stays after the MakePicture registration, since benchmarks run in this order and the heap figure
// must include the 12-separation picture.
BENCHMARK(PeakMemory)->Iterations(1);
BENCHMARK_MAIN();
