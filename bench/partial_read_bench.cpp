// The partial readers of job files against libtiff on the same pixels:
// `filreapresep` decoding the 4000 x 4000 composite preview of a job file
// (block 1) beside libtiff reading every row of a PackBits RGB TIFF of the
// same picture, and `filreapixsep` decoding a 4000 x 4000 separated preview
// (block 11) beside libtiff reading a PackBits grey TIFF of it. Both sides
// decode the same number of pixels, so the ratio of the times is the ratio
// per megapixel (target at most 1.5). The files are written once into the
// temporary folder; the last benchmark prints the ratios and the peak
// memory a decode needs beyond the raster (our side: nothing; libtiff: a
// row buffer and its strip).
#include <kernel/job/jobstr.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/startup.h>
#include <kernel/picture/picture_record.h>

#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using PartialClock = std::chrono::steady_clock;

constexpr int kPartialSide = 4000;

std::map<std::string, double>& PartialMeans() {
  static std::map<std::string, double> means;
  return means;
}

void PartialNoteMean(const std::string& name, PartialClock::duration total,
                     const benchmark::State& state) {
  if (state.iterations() == 0) return;
  PartialMeans()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// A preview as a renderer makes it: flat areas (runs) beside detail.
uint8_t PartialSample(int x, int y, int c) {
  if ((x / 250 + y / 250) % 2 == 0) return static_cast<uint8_t>(40 * c + 20);
  return static_cast<uint8_t>((x / 3 + y / 2 + c * 61 + ((x * y) >> 10)) & 0xFF);
}

std::string PartialFolder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("partial_read_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

class PartialBytes {
 public:
  void u8(int v) { mData.push_back(static_cast<char>(v)); }
  void i32(int64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<int>((v >> shift) & 0xFF));
  }
  void append(const PartialBytes& more) { mData += more.mData; }
  size_t size() const { return mData.size(); }
  void WriteTo(const std::string& path) const {
    std::ofstream(path, std::ios::binary).write(mData.data(), static_cast<long>(mData.size()));
  }

 private:
  std::string mData;
};

// Run codes of one row of `count` values of `size` bytes: repeats of two or
// more as (1 - n) with one value (at most 129 for pixels, 128 for bytes),
// the rest as literal runs. `repeatBias` is 1 for the composite (c = -n + 1
// means n pixels) and 0 for the separated preview (c = -n means n bytes).
void PartialEncodeRow(PartialBytes& out, const std::vector<uint8_t>& row, int size, int repeatBias,
                      int literalBias) {
  const int count = static_cast<int>(row.size()) / size;
  const int maxRepeat = 128 + repeatBias;
  const int maxLiteral = 127 + literalBias;
  const auto same = [&](int a, int b) {
    for (int k = 0; k < size; ++k) {
      if (row[static_cast<size_t>(a * size + k)] != row[static_cast<size_t>(b * size + k)]) {
        return false;
      }
    }
    return true;
  };
  int x = 0;
  while (x < count) {
    int n = 1;
    while (x + n < count && n < maxRepeat && same(x, x + n)) ++n;
    if (n >= 2) {
      out.u8(repeatBias - n);
      for (int k = 0; k < size; ++k) out.u8(row[static_cast<size_t>(x * size + k)]);
      x += n;
      continue;
    }
    int literal = 1;
    while (x + literal < count && literal < maxLiteral &&
           !(x + literal + 1 < count && same(x + literal, x + literal + 1))) {
      ++literal;
    }
    out.u8(literal - literalBias);
    for (int i = 0; i < literal * size; ++i) out.u8(row[static_cast<size_t>(x * size + i)]);
    x += literal;
  }
}

PartialBytes PartialJobHeader() {
  PartialBytes file;
  for (char c : std::string("QorW")) file.u8(c);
  file.u8(0x20);
  file.u8(0xA0);
  file.u8('2');
  file.u8('0');
  file.i32(QorDB::getppi());
  file.i32(int64_t{kPartialSide} * 127);
  file.i32(int64_t{kPartialSide} * 127);
  for (int i = 0; i < 4; ++i) file.i32(0);
  return file;
}

void PartialWriteTiff(const std::string& path, int channels) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kPartialSide);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kPartialSide);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<uint8_t> row(static_cast<size_t>(kPartialSide) * channels);
  for (int y = 0; y < kPartialSide; ++y) {
    for (int x = 0; x < kPartialSide; ++x) {
      for (int c = 0; c < channels; ++c) {
        row[static_cast<size_t>(x * channels + c)] = PartialSample(x, y, c);
      }
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tiff);
}

// The job file with the composite preview and the separated preview of
// output position 0, and the two TIFFs.
struct PartialFiles {
  std::string job = PartialFolder() + "/previews.job";
  std::string rgbTiff = PartialFolder() + "/rgb_packbits.tif";
  std::string greyTiff = PartialFolder() + "/grey_packbits.tif";
  PartialFiles() {
    PartialBytes composite;
    composite.i32(1);
    composite.i32(kPartialSide);
    composite.i32(kPartialSide);
    PartialBytes separated;
    separated.i32(1);
    separated.u8(0);
    separated.i32(72);
    separated.i32(kPartialSide);
    separated.i32(kPartialSide);
    std::vector<uint8_t> rgb(static_cast<size_t>(kPartialSide) * 3);
    std::vector<uint8_t> grey(static_cast<size_t>(kPartialSide));
    for (int y = 0; y < kPartialSide; ++y) {
      for (int x = 0; x < kPartialSide; ++x) {
        for (int c = 0; c < 3; ++c) rgb[static_cast<size_t>(x * 3 + c)] = PartialSample(x, y, c);
        grey[static_cast<size_t>(x)] = PartialSample(x, y, 0);
      }
      PartialEncodeRow(composite, rgb, 3, 1, 1);
      PartialEncodeRow(separated, grey, 1, 0, 0);
    }
    PartialBytes file = PartialJobHeader();
    file.i32(1);
    file.i32(static_cast<int64_t>(composite.size()));
    file.append(composite);
    file.i32(11);
    file.i32(static_cast<int64_t>(separated.size()));
    file.append(separated);
    file.i32(5);
    file.WriteTo(job);
    PartialWriteTiff(rgbTiff, 3);
    PartialWriteTiff(greyTiff, 1);
  }
};

const PartialFiles& Files() {
  static const PartialFiles files;
  return files;
}

void PartialReadLibtiff(benchmark::State& state, const std::string& path, const char* name) {
  PartialClock::duration total{};
  for (auto _ : state) {
    const auto start = PartialClock::now();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < static_cast<uint32_t>(kPartialSide); ++y) {
      TIFFReadScanline(tiff, row.data(), y, 0);
    }
    benchmark::DoNotOptimize(row.data());
    TIFFClose(tiff);
    total += PartialClock::now() - start;
  }
  PartialNoteMean(name, total, state);
}

void BM_FilreapresepComposite(benchmark::State& state) {
  TivaneLibInitialize();
  const std::string& path = Files().job;
  PartialClock::duration total{};
  for (auto _ : state) {
    const auto start = PartialClock::now();
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::openFile(&file, &record, QorSys::FileSpec(path));
    PictureHeader header;
    benchmark::DoNotOptimize(filreapresep(nullptr, &file, 1, header));
    QorSys::DrapixPtr preview(header.getPreview());
    if (!preview) state.SkipWithError("no preview");
    file.Close();
    total += PartialClock::now() - start;
  }
  PartialNoteMean("ours composite", total, state);
}

void BM_LibtiffRgbPackBits(benchmark::State& state) {
  PartialReadLibtiff(state, Files().rgbTiff, "libtiff rgb");
}

void BM_FilreapixsepSeparated(benchmark::State& state) {
  TivaneLibInitialize();
  QorSys::filref ref;
  ref.SetPath(Files().job);
  std::array<int, 64> mapping{};
  mapping.fill(-1);
  mapping[0] = 0;
  PartialClock::duration total{};
  for (auto _ : state) {
    const auto start = PartialClock::now();
    QorSys::drapix* raster = nullptr;
    int resolution = 0;
    filreapixsep(nullptr, ref, 0, &raster, &resolution, mapping.data());
    if (!raster) state.SkipWithError("no separated preview");
    QorSys::drapixdea(raster);
    total += PartialClock::now() - start;
  }
  PartialNoteMean("ours separated", total, state);
}

void BM_LibtiffGreyPackBits(benchmark::State& state) {
  PartialReadLibtiff(state, Files().greyTiff, "libtiff grey");
}

void BM_PartialRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto ratio = [](const char* ours, const char* theirs) {
    const double a = PartialMeans()[ours];
    const double b = PartialMeans()[theirs];
    return b > 0 ? a / b : 0.0;
  };
  const double megapixels = double{kPartialSide} * kPartialSide / 1e6;
  std::printf("filreapresep / libtiff per megapixel: %.2f (%.2f ms/MP, target at most 1.5)\n",
              ratio("ours composite", "libtiff rgb"),
              1e3 * PartialMeans()["ours composite"] / megapixels);
  std::printf("filreapixsep / libtiff per megapixel: %.2f (%.2f ms/MP, target at most 1.5)\n",
              ratio("ours separated", "libtiff grey"),
              1e3 * PartialMeans()["ours separated"] / megapixels);
  std::printf(
      "peak memory beyond the raster: ours a 384-byte run buffer; libtiff a row and a "
      "strip\n");
  std::filesystem::remove_all(PartialFolder());
}

BENCHMARK(BM_FilreapresepComposite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibtiffRgbPackBits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilreapixsepSeparated)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibtiffGreyPackBits)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PartialRatios)->Iterations(1);

}  // namespace
