// Contone output of an internal, opaque 4,000 x 4,000 CMYK map (all
// separations in use, into an output that only counts its lines) beside
// `tiffcp -c none` of an equal uncompressed CMYK TIFF; and the same output
// downsampled to half the resolution beside ImageMagick's
// `-filter Box -resize 50%` on one thread; and the same channels with a
// feathered opacity (traced and composited at the edges). The last
// benchmark prints the ratios and the peak RSS (tiles, not the map, are held
// in memory).
#include <kernel/contone/contone_output.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "bench/bench_run.h"
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// This is not a multiple of the 256-pixel tile side, so the last tile row and column are only
// partly image: 15 * 256 = 3840 leaves 160 pixels for them.
constexpr int kSide = 4000;

// The means live in one function-local map that every benchmark here writes through NoteMean and
// BM_Summary reads at the end.
std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

// Google Benchmark may call a benchmark several times while it settles on an iteration count. Each
// call overwrites the entry, so the mean of the last run stays; with no iterations nothing is
// stored.
void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// The sum may pass 255 and the cast wraps it: c = 3, y = x = 3999 gives 150 + 249 + 249 = 648,
// stored as 136. Both the tiles and the TIFF take their pixels from here, which keeps the two
// inputs equal.
uint8_t Sample(int c, int y, int x) { return static_cast<uint8_t>(c * 50 + y / 16 + x / 16); }

// Counts the lines and bytes the kernel emits.
class CountingOutput final : public ctouttyp {
 public:
  explicit CountingOutput(jobstr* job) : ctouttyp(job, 0) {}
  proofimghan* tilcopcolbeg(jobstr*, QorDB::Object*, const uint8_t*, const uint8_t*, int, int,
                            const double*) override {
    return Handler();
  }
  void tilcopcolend(proofimghan*) override {}
  proofimghan* tilcopmaskbeg(jobstr*, QorDB::Object*, const uint16_t*, const uint8_t*, int, int,
                             const double*) override {
    return Handler();
  }
  void tilcopmaskend(proofimghan*) override {}
  proofimghan* tilcopsepbeg(QorDB::Object*, int, int, int, int, const double*) override {
    return Handler();
  }
  void tilcopsepend(proofimghan*) override {}
  // Only the first byte of a line is touched, so the measured time is almost wholly the kernel's.
  // A count of 4000 with 4 channels adds 16000 bytes.
  void tilcopline(proofimghan*, const uint8_t* line, int count, int channels) override {
    ++lines;
    bytes += static_cast<long>(count) * channels;
    benchmark::DoNotOptimize(line[0]);
  }
  // RunOutput takes a count still at zero after the call as a failed output.
  long lines = 0;
  long bytes = 0;

 private:
  // The begin callbacks have to return some handler. This one is a non-null token made from the
  // object's own address, and no override here looks through it.
  proofimghan* Handler() { return reinterpret_cast<proofimghan*>(this); }
};

// The job with its map: four internal channels, every tile in memory, on
// the process separations; the TIFF of the same pixels beside it.
struct Scene {
  Scene() {
    TivaneLibInitialize();
    TilePool::instance().setMaxSize(1024);
    job = jobnew(false);
    // The process separations have to exist before sepgetcmyk is asked for them further down.
    sepnewcmyk(job, -1, true);
    store = new mapstr;
    mapstrini(store, job);
    mapjobclo(job);
    // The mapdat calls below and the output are given the job but not the store, so the store is
    // hung in the job's slot first.
    job->slots[jobstr::kSlotMaps] = store;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps the files of two runs at the same time apart.
    const std::string stem = "contone_output_bench_" + std::to_string(::getpid());
    contone = (dir / (stem + ".ct")).string();
    tiff = (dir / (stem + ".tif")).string();
    copy = (dir / (stem + "-copy.tif")).string();
    half = (dir / (stem + "-half.tif")).string();
    QorSys::filref ref;
    QorSys::filrefnew(&ref, contone.c_str());
    QorSys::fil file;
    // A return of 0 counts as success; only then is the new file filled and closed, and this
    // happens before mapfilnew enters it in the store.
    if (QorSys::filsav(&file, nullptr, ref, QorSys::kFileTypeContone) == 0) {
      mapfilemp(&file);
      file.Close();
    }
    mapfilnew(store, ref);
    // Rounds up so that the partly used edge tiles are counted: (4000 + 255) / 256 = 16 tiles a
    // side, 256 for each channel.
    const int tiles = (kSide + 255) / 256;
    int elements[4] = {};
    for (int c = 0; c < 4; ++c) {
      for (Map::File& f : store->files) {
        // The count goes up before the element is made, so count - 1 below is the zero-based
        // number of the channel just added.
        if (f.isict()) ++f.channelCount;
      }
      Map::Element e;
      e.setfilindict(*store);
      e.channel = store->files[1].channelCount - 1;
      store->elements.push_back(e);
      // push_back stores a copy of e, and a later push_back may move the elements. From here on
      // the element is therefore reached by its index, not through e or a kept reference.
      const int n = static_cast<int>(store->elements.size()) - 1;
      mapelecle(store, n, kSide, kSide, 300, 1, 1);
      elements[c] = n;
      for (int a = 0; a < tiles; ++a) {
        for (int b = 0; b < tiles; ++b) {
          const tilindtyp tile = maptilall(store, 1);
          // Tiles are numbered row by row: a = 2, b = 3 is tile 2 * 16 + 3 = 35.
          store->elements[static_cast<size_t>(n)].current[0].settilind(a * tiles + b, tile);
          unsigned char* pixels = maptilwri(store, tile);
          if (!pixels) continue;
          for (int y = 0; y < 256; ++y) {
            // The whole tile is filled, also the part beyond the image: in the last column (b =
            // 15) x runs from 3840 to 4095, though the image ends at 3999.
            for (int x = 0; x < 256; ++x) pixels[y * 256 + x] = Sample(c, a * 256 + y, b * 256 + x);
          }
        }
      }
    }
    uint8_t colours[kMapSlotCount];
    uint8_t alphas[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    // These arrays are indexed by separation number. Each colour starts at 255 and only the four
    // process separations are set to 100 below; the same arrays then serve the feathered map too.
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    mapdatbeg(job);
    for (int c = 0; c < 4; ++c) {
      mapdatdo(job, elements[c], sepgetcmyk(job, c), 0);
      colours[sepgetcmyk(job, c)] = 100;
    }
    // Closes the group that mapdatbeg opened and returns the number of the map, which RunOutput
    // later passes to mapcopint.
    map = mapdatend(job, colours, alphas, mixes, parameters);
    // The same channels with a feathered opacity: opaque inside, fading
    // to clear over the outer 64 pixels.
    for (Map::File& f : store->files) {
      if (f.isict()) ++f.channelCount;
    }
    Map::Element e;
    e.setfilindict(*store);
    e.channel = store->files[1].channelCount - 1;
    store->elements.push_back(e);
    const int opacity = static_cast<int>(store->elements.size()) - 1;
    mapelecle(store, opacity, kSide, kSide, 300, 1, 1);
    for (int a = 0; a < tiles; ++a) {
      for (int b = 0; b < tiles; ++b) {
        const tilindtyp tile = maptilall(store, 1);
        store->elements[static_cast<size_t>(opacity)].current[0].settilind(a * tiles + b, tile);
        unsigned char* pixels = maptilwri(store, tile);
        if (!pixels) continue;
        for (int y = 0; y < 256; ++y) {
          for (int x = 0; x < 256; ++x) {
            const int r = a * 256 + y;
            const int k = b * 256 + x;
            // This is the distance to the nearest image border. Inside the image the opacity
            // climbs by 4 a pixel: 0 on the border, 40 at distance 10, 252 at 63, and 255 from 64
            // inwards.
            const int edge = std::min({r, k, kSide - 1 - r, kSide - 1 - k});
            pixels[y * 256 + x] = static_cast<uint8_t>(edge >= 64 ? 255 : edge * 4);
          }
        }
      }
    }
    mapdatbeg(job);
    for (int c = 0; c < 4; ++c) mapdatdo(job, elements[c], sepgetcmyk(job, c), 0);
    // The opacity joins the same four colour elements, with -1 in the place where they pass their
    // separation. No pixels are copied here for the second map's colours.
    mapdatdo(job, opacity, -1, 0);
    feathered = mapdatend(job, colours, alphas, mixes, parameters);
    // Database units per pixel at 300 pixels to the inch, so the square covers 4000 / 300 = 13.33
    // inches, the extent of the map at its own resolution.
    const double unit = QorDB::getppi() / 300.0;
    picture = QorDB::rec2pat(0, 0, static_cast<int>(std::lround(kSide * unit)),
                             static_cast<int>(std::lround(kSide * unit)));
    WriteTiff();
  }
  // When the file cannot be opened this returns quietly; the tool benchmarks then fail on their
  // missing input and report it through RunTool.
  void WriteTiff() const {
    TIFF* out = TIFFOpen(tiff.c_str(), "w");
    if (!out) return;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(out, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, 300.0);
    std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Samples are interleaved, four bytes a pixel, as PLANARCONFIG_CONTIG demands; one row is
        // 16000 bytes.
        for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = Sample(c, y, x);
      }
      TIFFWriteScanline(out, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(out);
  }
  ~Scene() {
    // The tools' results may not exist if their benchmarks were filtered out; unlink then just
    // fails and its result is ignored.
    for (const std::string& f : {contone, tiff, copy, half}) ::unlink(f.c_str());
  }
  jobstr* job = nullptr;
  mapstr* store = nullptr;
  int map = -1;
  int feathered = -1;
  QorDB::Path* picture = nullptr;
  std::string contone, tiff, copy, half;
};

// Built on the first call, which each benchmark makes before its timed loop, so the costly setup
// stays out of the measurements.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

// A resolution of 0 means full output at 300 with downsampling off; a positive one switches
// downsampling on. The name is the key under which BM_Summary looks up the mean.
void RunOutput(benchmark::State& state, const char* name, int resolution, bool feathered = false) {
  Scene& s = TheScene();
  Clock::duration total{};
  long bytes = 0;
  for (auto _ : state) {
    // A fresh counter for each iteration starts at zero, so lines left from an earlier pass cannot
    // hide a failure. It is built before the clock that feeds the ratio starts.
    CountingOutput out(s.job);
    out.downsampling = resolution > 0 ? 1 : 0;
    out.outputResolution = resolution > 0 ? resolution : 300;
    const auto start = Clock::now();
    const bool done = out.mapcopint(s.job, feathered ? s.feathered : s.map, -4, s.picture,
                                    s.picture, 0, 0, 0, 1.0, 1.0, 0.0, 0.0);
    total += Clock::now() - start;
    if (!done || out.lines == 0) state.SkipWithError("the output failed");
    bytes = out.bytes;
  }
  NoteMean(name, total, state);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The time includes starting the shell and the tool. An exit status other than 0 marks the
// benchmark as failed, with the command as its message.
void RunTool(benchmark::State& state, const char* name, const std::string& command) {
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
    total += Clock::now() - start;
  }
  NoteMean(name, total, state);
}

void BM_ContoneOutput(benchmark::State& state) { RunOutput(state, "output", 0); }
BENCHMARK(BM_ContoneOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TiffcpUncompressed(benchmark::State& state) {
  const Scene& s = TheScene();
  RunTool(state, "tiffcp", "tiffcp -c none '" + s.tiff + "' '" + s.copy + "' >/dev/null 2>&1");
}
// The work happens in a child process, which this process's CPU time would not show; hence wall
// time.
BENCHMARK(BM_TiffcpUncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

// 150 is half of the map's 300, matching the 50% resize on the other side.
void BM_ContoneOutputHalf(benchmark::State& state) { RunOutput(state, "output-half", 150); }
BENCHMARK(BM_ContoneOutputHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MagickBoxHalf(benchmark::State& state) {
  const Scene& s = TheScene();
  RunTool(state, "magick-half",
          "MAGICK_THREAD_LIMIT=1 convert '" + s.tiff + "' -filter Box -resize 50% '" + s.half +
              "' >/dev/null 2>&1");
}
BENCHMARK(BM_MagickBoxHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The map with a feathered opacity: the edge tiles composite their partly
// clear pixels (over nothing here), the inner ones go out as they are.
void BM_ContoneOutputFeathered(benchmark::State& state) {
  RunOutput(state, "output-feathered", 0, true);
}
BENCHMARK(BM_ContoneOutputFeathered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Summary(benchmark::State& state) {
  // The library expects the loop to be run even though there is nothing to time.
  for (auto _ : state) {
  }
  const auto ratio = [](const char* a, const char* b) {
    const auto& m = Means();
    // A side that did not run, for example because of a filter, gives 0 instead of a ratio. Means
    // of 0.3 s and 0.2 s give 1.5: above 1 the kernel is slower.
    return m.count(a) && m.count(b) && m.at(b) > 0 ? m.at(a) / m.at(b) : 0.0;
  };
  state.counters["output_vs_tiffcp"] = ratio("output", "tiffcp");
  state.counters["half_vs_magick"] = ratio("output-half", "magick-half");
  state.counters["peak_rss_MB"] = static_cast<double>(BenchRun::PeakResidentMegabytes());
  // The ratios as plain decimals in the last row (counters abbreviate).
  char label[120];
  std::snprintf(label, sizeof label, "output_vs_tiffcp=%.3f half_vs_magick=%.3f",
                ratio("output", "tiffcp"), ratio("output-half", "magick-half"));
  state.SetLabel(label);
  std::printf(
      "output / tiffcp %.2f (at most 1.5), half / magick %.2f (at most 1.0), peak RSS %ld MB\n",
      ratio("output", "tiffcp"), ratio("output-half", "magick-half"), BenchRun::PeakResidentMegabytes());
}
// Has to stay the last one registered, since benchmarks run in that order and the means must
// already be there.
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
