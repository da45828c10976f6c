// The pixel readers against the libraries they wrap: every row of an
// 8000 x 6000 CMYK TIFF (LZW) read with `pixreabeg`/`pixrea` in mode -4
// beside libtiff's `TIFFReadScanline`, every row of an 8000 x 6000 RGB JPEG
// in mode -1 beside libjpeg-turbo's `jpeg_read_scanlines`, and `tffget` of
// the TIFF (header, channels and reduced preview) beside the libtiff loop;
// the TIFF's four channels read one reader after the other (as the rips of
// its separations read them) with the row cache and with it emptied before
// each channel. The same CMYK picture stored in 256 x 256 tiles and in one
// plane per ink (both LZW) is read in mode -4 beside libtiff's own loops for
// those layouts (`TIFFReadTile` tile by tile, `TIFFReadScanline` per plane).
// The files are written once into the temporary folder. The last benchmark
// prints the ratios of the run.
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_pictures.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 48 million pixels, so one CMYK pass delivers 192 million bytes of samples.
constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

// Mean seconds per iteration under the name each benchmark passes; BM_Ratios reads them back by
// the same strings.
std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  // Guards the division below; nothing is stored for a run without iterations.
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// A smooth picture with some texture, as scans are.
uint8_t Sample(int x, int y, int c) {
  // Depends on the position alone, so each layout of the CMYK picture holds the same samples. For
  // x = 70, y = 50, c = 1 it is 10 + 10 + 61 + 6 = 87. Larger sums wrap at 256.
  return static_cast<uint8_t>((x / 7 + y / 5 + c * 61 + ((x * y) >> 9)) & 0xFF);
}

// Creates the folder on the first call and then returns the same path. The process id keeps
// parallel runs apart. BM_Ratios deletes the folder, and a later call would not create it again.
std::string Folder() {
  static const std::string folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("picture_pixels_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

// A new kWidth x kHeight CMYK TIFF of 8 bits at 300 ppi, LZW, with the
// samples side by side or in planes.
TIFF* OpenCmykLzw(const std::string& file, uint16_t planar) {
  // The handle is returned open with no strip or tile size set. The caller must set one before the
  // first write and finish with TIFFClose, which completes the file.
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  return tiff;
}

// Writes the interleaved file on first use; later calls return the stored path.
const std::string& TiffPath() {
  static const std::string path = [] {
    const std::string file = Folder() + "/cmyk_lzw.tif";
    TIFF* tiff = OpenCmykLzw(file, PLANARCONFIG_CONTIG);
    // Strips of 8 rows make 750 separately compressed pieces. The size has to be set before the
    // first row is written.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = Sample(x, y, c);
      }
      // Rows go in from top to bottom, as LZW compresses each strip as one sequence.
      TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return file;
  }();
  return path;
}

// The CMYK picture of TiffPath in tiles of kTile x kTile, or in one plane
// per ink.
constexpr uint32_t kTile = 256;

std::string WriteLayout(const char* name, bool tiled) {
  const std::string file = Folder() + "/" + name;
  // Tiles keep the four inks side by side in each pixel; the other layout stores each ink as a
  // plane of its own.
  TIFF* tiff = OpenCmykLzw(file, tiled ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
  if (tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    std::vector<uint8_t> tile(size_t{kTile} * kTile * 4);
    // The picture is not a multiple of 256 in either direction, so 32 x 24 = 768 tiles cover it.
    // Those at the right and bottom edges are filled past the picture, because a tile is always
    // written whole.
    for (uint32_t ty = 0; ty < kHeight; ty += kTile) {
      for (uint32_t tx = 0; tx < kWidth; tx += kTile) {
        for (uint32_t y = 0; y < kTile; ++y) {
          for (uint32_t x = 0; x < kTile; ++x) {
            for (int c = 0; c < 4; ++c) {
              // Index of a sample within the tile: pixel (x = 2, y = 1) starts at (256 + 2) * 4 =
              // 1032. The sample itself is taken at the position in the whole picture.
              tile[(size_t{y} * kTile + x) * 4 + c] =
                  Sample(static_cast<int>(tx + x), static_cast<int>(ty + y), c);
            }
          }
        }
        TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint8_t> row(static_cast<size_t>(kWidth));
    // All rows of one ink are written before the next ink starts, and c as the last argument of
    // TIFFWriteScanline selects the plane. A row therefore holds 8000 bytes, not 32,000.
    for (uint16_t c = 0; c < 4; ++c) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) row[static_cast<size_t>(x)] = Sample(x, y, c);
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), c);
      }
    }
  }
  TIFFClose(tiff);
  return file;
}

const std::string& TiledPath() {
  static const std::string path = WriteLayout("cmyk_tiles.tif", true);
  return path;
}

const std::string& PlanarPath() {
  static const std::string path = WriteLayout("cmyk_planes.tif", false);
  return path;
}

// Writes the JPEG with libjpeg on first use and then returns its path.
const std::string& JpegPath() {
  static const std::string path = [] {
    const std::string file = Folder() + "/rgb.jpg";
    FILE* out = std::fopen(file.c_str(), "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    // jpeg_write_scanlines advances next_scanline, which makes it both the loop counter and the
    // row to sample.
    while (info.next_scanline < info.image_height) {
      const int y = static_cast<int>(info.next_scanline);
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + c] = Sample(x, y, c);
      }
      JSAMPROW pointer = row.data();
      jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Finishing writes out the remaining data, so it has to come before the destroy call and
    // fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
    return file;
  }();
  return path;
}

// Every row of the file in `mode`; false when it cannot be read.
bool ReadEveryRow(const std::string& path, int mode) {
  QorSys::fil file;
  QorSys::filref ref;
  ref.SetPath(path);
  // filope returns 0 on success.
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  int n = 0, d = 0, rows = 0, columns = 0;
  TivaneCore::pixreatyp* reader = pixreabeg(nullptr, &file, &n, &d, &rows, &columns, mode, 0);
  if (!reader) return false;
  // A mode from 0 up picks a single channel with one byte per pixel; for the negative modes four
  // bytes per pixel are reserved.
  std::vector<uint8_t> row(static_cast<size_t>(columns) * (mode >= 0 ? 1 : 4));
  for (int r = 0; r < rows; ++r) pixrea(row.data(), static_cast<int>(row.size()), reader);
  benchmark::DoNotOptimize(row.data());
  pixreaend(reader);
  return true;
}

// Times reading the TIFF's four channels through four readers in turn. With `cached` the rows kept
// from one channel can serve the next; without it each channel starts with an empty cache.
void ReadChannels(benchmark::State& state, bool cached, const char* name) {
  Clock::duration total{};
  for (auto _ : state) {
    // Emptied before the clock starts, so that no pass profits from the rows of the one before.
    TivaneCore::pixcachefree();
    const auto start = Clock::now();
    for (int channel = 0; channel < 4; ++channel) {
      if (!cached) TivaneCore::pixcachefree();
      if (!ReadEveryRow(TiffPath(), channel)) {
        // Returns before NoteMean, so a failed run leaves no mean behind.
        state.SkipWithError("no reader");
        return;
      }
    }
    total += Clock::now() - start;
  }
  // Leaves no cached rows to the benchmarks that follow.
  TivaneCore::pixcachefree();
  NoteMean(name, total, state);
}

// Times a complete read: opening, starting the reader, all rows and ending the reader. The library
// loops likewise include opening and closing, which keeps the ratios comparable.
void ReadOurs(benchmark::State& state, const std::string& path, int mode, const char* name) {
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    if (QorSys::filope(&file, nullptr, ref) != 0) {
      state.SkipWithError("cannot open");
      return;
    }
    int n = 0, d = 0, rows = 0, columns = 0;
    TivaneCore::pixreatyp* reader = pixreabeg(nullptr, &file, &n, &d, &rows, &columns, mode, 0);
    if (!reader) {
      state.SkipWithError("no reader");
      return;
    }
    // Four bytes per pixel for every mode used here, including -1 for the RGB JPEG.
    std::vector<uint8_t> row(static_cast<size_t>(columns) * 4);
    for (int r = 0; r < rows; ++r) pixrea(row.data(), static_cast<int>(row.size()), reader);
    benchmark::DoNotOptimize(row.data());
    pixreaend(reader);
    total += Clock::now() - start;
  }
  NoteMean(name, total, state);
}

void ReadLibtiff(benchmark::State& state) {
  const std::string& path = TiffPath();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    // For the interleaved file one row is 8000 * 4 = 32,000 bytes. The buffer is reused for each
    // row, so the loop measures decoding and not storing the picture.
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t r = 0; r < kHeight; ++r) TIFFReadScanline(tiff, row.data(), r, 0);
    benchmark::DoNotOptimize(row.data());
    TIFFClose(tiff);
    total += Clock::now() - start;
  }
  NoteMean("libtiff", total, state);
}

// libtiff's own loops: every tile, or every row of every plane.
void ReadLibtiffLayout(benchmark::State& state, bool tiled) {
  const std::string& path = tiled ? TiledPath() : PlanarPath();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiled) {
      // One whole tile of 256 * 256 * 4 = 262,144 bytes; libtiff delivers tiles at the edges in
      // full size too.
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
      for (uint32_t y = 0; y < kHeight; y += kTile) {
        for (uint32_t x = 0; x < kWidth; x += kTile) TIFFReadTile(tiff, tile.data(), x, y, 0, 0);
      }
      benchmark::DoNotOptimize(tile.data());
    } else {
      std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
      // Plane after plane and downwards within each, the order in which the strips can be decoded
      // without starting over.
      for (uint16_t c = 0; c < 4; ++c) {
        for (uint32_t r = 0; r < kHeight; ++r) TIFFReadScanline(tiff, row.data(), r, c);
      }
      benchmark::DoNotOptimize(row.data());
    }
    TIFFClose(tiff);
    total += Clock::now() - start;
  }
  NoteMean(tiled ? "libtiff tiles" : "libtiff planes", total, state);
}

void ReadLibjpeg(benchmark::State& state) {
  const std::string& path = JpegPath();
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    FILE* in = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // As when writing, the error handler comes before the create call.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes are filled in by jpeg_start_decompress, so the buffer cannot be sized
    // earlier. Here it is 8000 * 3 = 24,000 bytes.
    std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * info.output_components);
    // jpeg_read_scanlines advances output_scanline. The loop must reach the last row, since
    // jpeg_finish_decompress treats unread rows as an error.
    while (info.output_scanline < info.output_height) {
      JSAMPROW pointer = row.data();
      jpeg_read_scanlines(&info, &pointer, 1);
    }
    benchmark::DoNotOptimize(row.data());
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    total += Clock::now() - start;
  }
  NoteMean("libjpeg", total, state);
}

// The names given here and below are the keys BM_Ratios looks up.
void BM_PixreaTiffCmyk(benchmark::State& state) { ReadOurs(state, TiffPath(), -4, "ours tiff"); }
void BM_LibtiffScanlines(benchmark::State& state) { ReadLibtiff(state); }
void BM_PixreaTiffTiles(benchmark::State& state) { ReadOurs(state, TiledPath(), -4, "ours tiles"); }
void BM_LibtiffTiles(benchmark::State& state) { ReadLibtiffLayout(state, true); }
void BM_PixreaTiffPlanes(benchmark::State& state) {
  ReadOurs(state, PlanarPath(), -4, "ours planes");
}
void BM_LibtiffPlanes(benchmark::State& state) { ReadLibtiffLayout(state, false); }
void BM_PixreaJpegRgb(benchmark::State& state) { ReadOurs(state, JpegPath(), -1, "ours jpeg"); }
void BM_LibjpegScanlines(benchmark::State& state) { ReadLibjpeg(state); }

void BM_TiffChannelsCached(benchmark::State& state) { ReadChannels(state, true, "cached"); }
void BM_TiffChannelsUncached(benchmark::State& state) { ReadChannels(state, false, "uncached"); }

void BM_TffgetTiff(benchmark::State& state) {
  TivaneLibInitialize();
  Clock::duration total{};
  for (auto _ : state) {
    // Every iteration gets a new job, so no picture data of an earlier pass is in it. Making and
    // closing the job stay outside the timed part.
    jobstr* job = jobnew(false);
    const auto start = Clock::now();
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(TiffPath());
    QorSys::filope(&file, nullptr, ref);
    benchmark::DoNotOptimize(tffget(job, &file, true, -1));
    total += Clock::now() - start;
    jobClose(job);
  }
  NoteMean("tffget", total, state);
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto ratio = [](const char* ours, const char* theirs) {
    // A benchmark that did not run reads as 0, and the ratio is then printed as 0.00 instead of
    // dividing by zero.
    const double a = Means()[ours];
    const double b = Means()[theirs];
    return b > 0 ? a / b : 0.0;
  };
  std::printf(
      "pixrea / library: CMYK TIFF %.2f, RGB JPEG %.2f (target at most 1.2); tffget / libtiff "
      "%.2f (target at most 1.3)\n",
      ratio("ours tiff", "libtiff"), ratio("ours jpeg", "libjpeg"), ratio("tffget", "libtiff"));
  std::printf("pixrea / libtiff: tiled LZW %.2f, planar LZW %.2f (target at most 1.2)\n",
              ratio("ours tiles", "libtiff tiles"), ratio("ours planes", "libtiff planes"));
  std::printf("four channels of the CMYK TIFF, row cache / none: %.2f\n",
              ratio("cached", "uncached"));
  // Deletes all the pictures. The path functions still return their names afterwards, so this has
  // to be the last use of the folder.
  std::filesystem::remove_all(Folder());
}

// With a fixed count benchmark does not search for a number of iterations, so each mean comes from
// exactly three passes over the large picture.
BENCHMARK(BM_PixreaTiffCmyk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibtiffScanlines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PixreaTiffTiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibtiffTiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PixreaTiffPlanes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibtiffPlanes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PixreaJpegRgb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibjpegScanlines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TffgetTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
// Two passes are set here because each one reads the whole TIFF four times.
BENCHMARK(BM_TiffChannelsCached)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TiffChannelsUncached)->Unit(benchmark::kMillisecond)->Iterations(2);
// Registered last: it needs the means of all the others and removes their files.
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
