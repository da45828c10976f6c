// The file-information library against exiftool and tiffinfo on the same
// 100 files (50 TIFF: RGB LZW and CMYK; 50 JPEG: RGB and grey; 1200 × 900
// pixels), made once per run in a temporary folder. Each side runs as its
// users run it:
//   - InProcess: the dispatcher over the 100 files, as the kernel calls it;
//     InProcessTiff over the 50 TIFF files only, beside TiffInfoOneRun: the
//     library's own share of HostTiffOneRun, without the host's start-up;
//   - HostOneRun and ExifToolOneRun: one process of the sample host's `info`
//     and one of exiftool for all 100 files;
//   - HostTiffOneRun and TiffInfoOneRun: the same for the 50 TIFF files only
//     (tiffinfo reads no JPEG);
//   - TiffInfoDecodeOneRun: `tiffinfo -D`, which also decodes every strip.
//     Asked for separations, the library makes a preview of each CMYK file
//     (25 of the 50) from its pixels, which plain tiffinfo never reads: this
//     is the like-for-like side for that work;
//   - HostPerFile, ExifToolPerFile, HostTiffPerFile, TiffInfoPerFile,
//     TiffInfoDecodePerFile: one process per file, start-up included every
//     time.
// The tools run with their output thrown away; a missing tool skips its
// benchmark. The last benchmark reports the ratios of the mean wall times
// of this run (the tool's time over ours: above 1, ours is faster).

#include "bench/mean_seconds.h"

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFilesPerFormat = 50;
constexpr uint32_t kWidth = 1200;
constexpr uint32_t kHeight = 900;
constexpr unsigned long kShownInfo = 0x4 | 0x8 | 0x10 | 0x40 | 0x100 | 0x800 | 0x1000 | 0x2000;

uint8_t Sample(uint32_t x, uint32_t y, uint32_t c, int seed) {
  return static_cast<uint8_t>((x * (c + 1) + y * 3 + static_cast<uint32_t>(seed) * 7) & 0xFF);
}

void WriteTiff(const std::string& path, bool cmyk, int seed) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  const uint16_t samples = cmyk ? 4 : 3;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "fileinfo_bench");
  std::vector<uint8_t> row(size_t{kWidth} * samples);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t c = 0; c < samples; ++c) row[x * samples + c] = Sample(x, y, c, seed);
    }
    TIFFWriteScanline(tiff, row.data(), y, 0);
  }
  TIFFClose(tiff);
}

void WriteJpeg(const std::string& path, bool grey, int seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  info.density_unit = 1;
  info.X_density = 300;
  info.Y_density = 300;
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{kWidth} * static_cast<size_t>(info.input_components));
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < info.input_components; ++c) {
        row[x * info.input_components + c] = Sample(x, y, c, seed);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

struct Files {
  std::filesystem::path folder;
  std::vector<std::string> tiff;
  std::vector<std::string> all;
};

const Files& BenchFiles() {
  static const Files files = [] {
    Files f;
    f.folder = std::filesystem::temp_directory_path() /
               ("tivane_fileinfo_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(f.folder);
    for (int i = 0; i < kFilesPerFormat; ++i) {
      std::filesystem::path stem = f.folder / "f";
      stem += std::to_string(i);
      const std::string tiff = std::filesystem::path(stem).replace_extension(".tif").string();
      const std::string jpeg = std::filesystem::path(stem).replace_extension(".jpg").string();
      WriteTiff(tiff, i % 2 == 1, i);
      WriteJpeg(jpeg, i % 2 == 1, i);
      f.tiff.push_back(tiff);
      f.all.push_back(tiff);
      f.all.push_back(jpeg);
    }
    std::atexit([] { std::filesystem::remove_all(BenchFiles().folder); });
    return f;
  }();
  return files;
}

// Appends ` 'file'` to a shell command.
void AppendQuoted(std::string& command, const std::string& file) {
  command += " '";
  command += file;
  command += '\'';
}

bool HasTool(const char* name) {
  std::string command = "command -v ";
  command += name;
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The host of this build (beside this program in the build's bin folder), or
// the one TIVANE_FILEINFO_BENCH_HOST names (to measure another build's host
// beside the same tools in the same way).
std::string HostInfo() {
  const char* other = std::getenv("TIVANE_FILEINFO_BENCH_HOST");
  std::string command = other != nullptr && *other != '\0'
                            ? std::string(other)
                            : (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                               "tivane_host").string();
  command += " info";
  return command;
}

// The mean wall seconds per iteration of each side of this run, by name.
using BenchRun::MeanSeconds;

using Clock = std::chrono::steady_clock;

void NoteMean(const std::string& name, Clock::duration total, benchmark::State& state) {
  if (state.iterations() == 0) return;
  MeanSeconds()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

void RunPerFile(benchmark::State& state, const std::string& name, const std::string& command,
                const std::vector<std::string>& files) {
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const auto& file : files) {
      std::string line = command;
      AppendQuoted(line, file);
      line += " >/dev/null 2>&1";
      benchmark::DoNotOptimize(std::system(line.c_str()));
    }
    total += Clock::now() - start;
  }
  NoteMean(name, total, state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_InProcess(benchmark::State& state) {
  const Files& files = BenchFiles();
  for (auto _ : state) {
    for (const auto& file : files.all) {
      QorSys::QorFileInfoExtractor dispatcher(QorSys::FileSpec(file), nullptr);
      std::unique_ptr<QorSys::QorFileInfo> info(dispatcher.ExtractFileInfo(kShownInfo));
      benchmark::DoNotOptimize(info.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.all.size()));
}
BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond);

void BM_InProcessTiff(benchmark::State& state) {
  const Files& files = BenchFiles();
  for (auto _ : state) {
    for (const auto& file : files.tiff) {
      QorSys::QorFileInfoExtractor dispatcher(QorSys::FileSpec(file), nullptr);
      std::unique_ptr<QorSys::QorFileInfo> info(dispatcher.ExtractFileInfo(kShownInfo));
      benchmark::DoNotOptimize(info.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.tiff.size()));
}
BENCHMARK(BM_InProcessTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostPerFile(benchmark::State& state) {
  RunPerFile(state, "HostPerFile", HostInfo(), BenchFiles().all);
}
BENCHMARK(BM_HostPerFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// One process for all `files`.
void RunOnce(benchmark::State& state, const std::string& name, const char* tool,
             std::string command, const std::vector<std::string>& files) {
  if (tool != nullptr && !HasTool(tool)) {
    state.SkipWithError("the tool is not installed");
    return;
  }
  for (const auto& file : files) AppendQuoted(command, file);
  command += " >/dev/null 2>&1";
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(std::system(command.c_str()));
    total += Clock::now() - start;
  }
  NoteMean(name, total, state);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_HostOneRun(benchmark::State& state) {
  RunOnce(state, "HostOneRun", nullptr, HostInfo(), BenchFiles().all);
}
BENCHMARK(BM_HostOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExifToolOneRun(benchmark::State& state) {
  RunOnce(state, "ExifToolOneRun", "exiftool", "exiftool -q -q", BenchFiles().all);
}
BENCHMARK(BM_ExifToolOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HostTiffOneRun(benchmark::State& state) {
  RunOnce(state, "HostTiffOneRun", nullptr, HostInfo(), BenchFiles().tiff);
}
BENCHMARK(BM_HostTiffOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TiffInfoOneRun(benchmark::State& state) {
  RunOnce(state, "TiffInfoOneRun", "tiffinfo", "tiffinfo", BenchFiles().tiff);
}
BENCHMARK(BM_TiffInfoOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TiffInfoDecodeOneRun(benchmark::State& state) {
  RunOnce(state, "TiffInfoDecodeOneRun", "tiffinfo", "tiffinfo -D", BenchFiles().tiff);
}
BENCHMARK(BM_TiffInfoDecodeOneRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExifToolPerFile(benchmark::State& state) {
  if (!HasTool("exiftool")) {
    state.SkipWithError("exiftool is not installed");
    return;
  }
  RunPerFile(state, "ExifToolPerFile", "exiftool -q -q", BenchFiles().all);
}
BENCHMARK(BM_ExifToolPerFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostTiffPerFile(benchmark::State& state) {
  RunPerFile(state, "HostTiffPerFile", HostInfo(), BenchFiles().tiff);
}
BENCHMARK(BM_HostTiffPerFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TiffInfoPerFile(benchmark::State& state) {
  if (!HasTool("tiffinfo")) {
    state.SkipWithError("tiffinfo is not installed");
    return;
  }
  RunPerFile(state, "TiffInfoPerFile", "tiffinfo", BenchFiles().tiff);
}
BENCHMARK(BM_TiffInfoPerFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TiffInfoDecodePerFile(benchmark::State& state) {
  if (!HasTool("tiffinfo")) {
    state.SkipWithError("tiffinfo is not installed");
    return;
  }
  RunPerFile(state, "TiffInfoDecodePerFile", "tiffinfo -D", BenchFiles().tiff);
}
BENCHMARK(BM_TiffInfoDecodePerFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ratios of the mean wall times above, the tool's over ours; run it with
// the others. A side that did not run gives no ratio.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MeanSeconds().size());
  struct Pair {
    const char* counter;
    const char* tool;
    const char* ours;
  };
  const Pair pairs[] = {
      {"exiftool/host_one_run", "ExifToolOneRun", "HostOneRun"},
      {"tiffinfo/host_tiff_one_run", "TiffInfoOneRun", "HostTiffOneRun"},
      {"tiffinfo-D/host_tiff_one_run", "TiffInfoDecodeOneRun", "HostTiffOneRun"},
      {"exiftool/host_per_file", "ExifToolPerFile", "HostPerFile"},
      {"tiffinfo/host_tiff_per_file", "TiffInfoPerFile", "HostTiffPerFile"},
      {"tiffinfo-D/host_tiff_per_file", "TiffInfoDecodePerFile", "HostTiffPerFile"},
  };
  const auto& seconds = MeanSeconds();
  bool any = false;
  for (const Pair& pair : pairs) {
    const auto tool = seconds.find(pair.tool);
    const auto ours = seconds.find(pair.ours);
    if (tool == seconds.end() || ours == seconds.end() || ours->second <= 0) continue;
    state.counters[pair.counter] = tool->second / ours->second;
    any = true;
  }
  if (!any) state.SkipWithError("run the host and tool benchmarks in the same run");
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
