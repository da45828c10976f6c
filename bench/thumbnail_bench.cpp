// Thumbnails of an A3 job (2,000 paths of the render benchmark's kind: flat,
// linear and circular paints on 4 process and 2 spot separations) rendered
// once at 120 ppi. In one run it times `ThumbnailWriter::Write`
//  - as LZW TIFF beside `tiffcp -c lzw` of the same RGB pixels (an
//    uncompressed TIFF) and beside libtiff's LZW coding them in this process;
//  - as JPEG quality 75 beside `cjpeg -quality 75` of the same pixels (a PPM)
//    and beside libjpeg coding them in this process;
//  - the header alone (`tifouthea`, uncompressed and LZW) beside libtiff's
//    `TIFFSetField`s and `TIFFWriteDirectory` of the same tags;
// targets: at most 1.2x for each file, 1.0x for the header. Our `Write`
// saves safely (a temporary file synced and renamed): the sync of the same
// bytes alone is timed too. The peak resident set size added while writing
// (the image is held already) is printed beside the image's size.
//
// Inputs and outputs stay in $TMPDIR/tivane_thumbnail_bench (or /tmp).
#include "bench/bench_run.h"
#include "bench/render_bench_scene.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/thumbnail_writer.h>
#include <kernel/output/tiff_output.h>

#include <appcore/base_color_list.h>
#include <appcore/tiff_output_header.h>
#include <benchmark/benchmark.h>
#include <sysio/fil.h>
#include <syslib/file_io.h>

#include <fcntl.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TivaneLib::ThumbnailWriter;

constexpr int kPaths = 2000;
// At this resolution an A3 page of 297 x 420 mm comes to about 1403 x 1984 pixels.
constexpr int kResolution = 120;
// Files whose headers are timed in one iteration (the time shown is one's).
constexpr int kHeaders = 200;

// The shared input of all cases. A set writer marks it as built; rgb holds width * height * 3
// bytes, row after row without padding.
struct Thumbnail {
  std::filesystem::path folder;
  std::unique_ptr<ThumbnailWriter> writer;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // the thumbnail's pixels as our TIFF holds them
  std::filesystem::path rawTiff, ppm;
};

// Seconds per iteration of each timed case, for the ratios.
std::map<std::string, double> gSeconds;
// The largest growth that any OurWrite case has seen, in KB, kept for the summary in BM_Ratios.
long gWritePeakKilobytes = 0;

// Returns an empty vector and leaves width and height alone if the file can't be opened.
std::vector<uint8_t> ReadRgbTiff(const std::filesystem::path& path, int& width, int& height) {
  std::vector<uint8_t> rgb;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return rgb;
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  // Three bytes a pixel assumes 8-bit RGB with interleaved samples. Widening w first keeps the
  // product from overflowing 32 bits.
  rgb.resize(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tiff, rgb.data() + size_t{y} * w * 3, y, 0) != 1) rgb.clear();
  }
  TIFFClose(tiff);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return rgb;
}

// The RGB tags of a thumbnail set on a libtiff handle.
void SetRgbTags(TIFF* tiff, int width, int height, uint16_t compression) {
  // TIFFSetField takes variable arguments and can't convert them, so the casts must give the types
  // that libtiff reads for each tag.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  // The whole image forms a single strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(kResolution));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(kResolution));
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Tivane");
}

// Serves both as the maker of tiffcp's input and as the timed libtiff case. It needs t.rgb, width
// and height to agree, and stops at the first row that fails.
bool WriteTiff(const std::filesystem::path& path, const Thumbnail& t, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  SetRgbTags(tiff, t.width, t.height, compression);
  bool ok = true;
  std::vector<uint8_t> row(size_t{3} * static_cast<size_t>(t.width));
  for (int y = 0; y < t.height && ok; ++y) {
    // TIFFWriteScanline wants a buffer that isn't const, so each row goes through a scratch copy
    // and the shared pixels stay untouched.
    std::copy_n(t.rgb.data() + row.size() * static_cast<size_t>(y), row.size(), row.data());
    ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

// The scene rendered once into the thumbnail; its pixels read back from
// our LZW TIFF into the uncompressed TIFF and the PPM the tools start from.
Thumbnail& TheThumbnail() {
  static Thumbnail t;
  // Only the first call does the work; later ones return here, even if that first call failed on
  // the way.
  if (t.writer) return t;
  t.folder = BenchRun::Folder("tivane_thumbnail_bench");
  RenderBench::Scene scene;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildMixedScene(scene, kPaths, 4242, 297, 420, paints);
  jobnewwin(scene.job);
  t.writer = std::make_unique<ThumbnailWriter>(scene.job, kResolution, 0,
                                               static_cast<ThumbnailWriter::Box::Type>(0));
  const std::filesystem::path ours = t.folder / "ours.tif";
  // This write gives ours.tif, from which the comparison pixels are read, so all coders work on
  // the same picture. On failure the size stays 0 x 0 and the pixels empty.
  if (t.writer->Write(QorSys::FileSpec(ours.string()), ThumbnailWriter::Compression::kNone,
                      ThumbnailWriter::Format::kImage) != 0) {
    std::fprintf(stderr, "thumbnail_bench: no thumbnail written\n");
    return t;
  }
  t.rgb = ReadRgbTiff(ours, t.width, t.height);
  t.rawTiff = t.folder / "pixels.tif";
  t.ppm = t.folder / "pixels.ppm";
  if (!WriteTiff(t.rawTiff, t, COMPRESSION_NONE))
    std::fprintf(stderr, "thumbnail_bench: no TIFF\n");
  if (FILE* out = std::fopen(t.ppm.c_str(), "wb")) {
    // A binary PPM is this short text header, with 255 as the largest sample value, followed
    // directly by the raw RGB bytes.
    std::fprintf(out, "P6\n%d %d\n255\n", t.width, t.height);
    std::fwrite(t.rgb.data(), 1, t.rgb.size(), out);
    std::fclose(out);
  }
  return t;
}

// Call it after the timing loop, when the iteration count is final: 0.5 s over 10 iterations is
// stored as 0.05. The name is the key under which BM_Ratios looks the time up.
void Record(benchmark::State& state, const std::string& name, double seconds, bool ok) {
  gSeconds[name] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = ok;
}

// The steady clock isn't affected when the system time is adjusted.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Whole files ----------------------------------------------------------------------

void OurWrite(benchmark::State& state, const std::string& name,
              ThumbnailWriter::Compression::Type compression) {
  // Fetched before memory is measured, so that the rendered image counts towards the baseline and
  // not towards the growth.
  Thumbnail& t = TheThumbnail();
  const QorSys::FileSpec target((t.folder / name).string());
  bool ok = true;
  double seconds = 0;
  // Without the reset, the high-water mark would still hold the peak of the rendering or of an
  // earlier case.
  BenchRun::ResetPeakResident();
  const long before = BenchRun::StatusKilobytes("VmRSS");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The call stands before "&& ok", so it's still made and timed after an earlier failure, while
    // ok stays false.
    ok = t.writer->Write(target, compression, ThumbnailWriter::Format::kImage) == 0 && ok;
    const double s = Since(start);
    // The cases use manual time, so the measured seconds must be handed over in the loop; the sum
    // goes to Record separately.
    state.SetIterationTime(s);
    seconds += s;
  }
  // Peak during the writes less the resident size before them: 301,500 KB less 300,000 KB gives
  // 1,500 KB.
  const long extra = BenchRun::StatusKilobytes("VmHWM") - before;
  gWritePeakKilobytes = std::max(gWritePeakKilobytes, extra);
  Record(state, name, seconds, ok);
  state.counters["pixels"] = static_cast<double>(t.width) * t.height;
  state.counters["write_peak_extra_KB"] = static_cast<double>(extra);
}

void BM_OurLzwTiff(benchmark::State& state) {
  // Writes over the ours.tif of TheThumbnail with the same arguments, so the file keeps the same
  // content for BM_SafeSaveOfSameBytes.
  OurWrite(state, "ours.tif", ThumbnailWriter::Compression::kNone);
}

void BM_OurJpeg75(benchmark::State& state) {
  OurWrite(state, "ours.jpg", ThumbnailWriter::Compression::kJpegMedium);
}

// Runs an external program in each iteration and takes the time that RunTool reports for it. A
// failed run only clears ok; the loop goes on.
void Tool(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
  // Makes sure the input files exist before the program starts.
  TheThumbnail();
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    const BenchRun::ChildResult run = BenchRun::RunTool(args);
    ok = ok && run.ok;
    state.SetIterationTime(run.seconds);
    seconds += run.seconds;
  }
  Record(state, name, seconds, ok);
}

void BM_TiffcpLzw(benchmark::State& state) {
  const Thumbnail& t = TheThumbnail();
  Tool(state, "tiffcp",
       {"tiffcp", "-c", "lzw", t.rawTiff.string(), (t.folder / "tiffcp.tif").string()});
}

void BM_CjpegQuality75(benchmark::State& state) {
  const Thumbnail& t = TheThumbnail();
  Tool(state, "cjpeg",
       {"cjpeg", "-quality", "75", "-outfile", (t.folder / "cjpeg.jpg").string(), t.ppm.string()});
}

void BM_LibtiffLzwInProcess(benchmark::State& state) {
  const Thumbnail& t = TheThumbnail();
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Times the whole of WriteTiff, with opening, tags, row copies and closing, but without a
    // sync, which the safe save adds for ours.
    ok = WriteTiff(t.folder / "libtiff.tif", t, COMPRESSION_LZW) && ok;
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  Record(state, "libtiff_lzw", seconds, ok);
}

void BM_LibjpegInProcess(benchmark::State& state) {
  const Thumbnail& t = TheThumbnail();
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* out = std::fopen((t.folder / "libjpeg.jpg").c_str(), "wb");
    if (!out) {
      ok = false;
      continue;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // errors through it. The standard one ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(t.width);
    cinfo.image_height = static_cast<JDIMENSION>(t.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set above, from which it chooses the JPEG's own, and must come
    // before the quality, whose tables it would otherwise replace.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      // next_scanline is advanced by jpeg_write_scanlines, so it serves as the row index: in an
      // image 1403 pixels wide, row 10 starts at byte 42,090. The cast only satisfies the
      // signature, as libjpeg doesn't change the input row.
      JSAMPROW row = const_cast<JSAMPROW>(t.rgb.data() + size_t{3} * static_cast<size_t>(t.width) *
                                                             cinfo.next_scanline);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what is still buffered, so it has to come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing can reveal a late write error, so its result counts too, and its time is part of the
    // case.
    ok = std::fclose(out) == 0 && ok;
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  Record(state, "libjpeg", seconds, ok);
}

// Writing our LZW TIFF's bytes with one write, an fsync and a rename: what
// the safe save alone costs.
void BM_SafeSaveOfSameBytes(benchmark::State& state) {
  // Building the thumbnail also writes ours.tif, so the bytes are there even if BM_OurLzwTiff was
  // filtered out.
  const Thumbnail& t = TheThumbnail();
  std::vector<char> bytes(std::filesystem::file_size(t.folder / "ours.tif"));
  if (FILE* in = std::fopen((t.folder / "ours.tif").c_str(), "rb")) {
    // A short read empties the buffer, and ok then starts out false.
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) bytes.clear();
    std::fclose(in);
  }
  // The temporary file lies in the target's folder, because rename can't move a file to another
  // file system.
  const std::string temp = (t.folder / ".synced.tmp").string();
  const std::string name = (t.folder / "synced.tif").string();
  bool ok = !bytes.empty();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Evaluated from left to right: the sync runs only after a complete write, and ok comes last
    // so that an old failure doesn't skip the work.
    ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
         ::fsync(fd) == 0 && ok;
    if (fd >= 0) ::close(fd);
    // Replaces the file of the previous iteration in one step.
    ok = std::rename(temp.c_str(), name.c_str()) == 0 && ok;
    const double s = Since(start);
    state.SetIterationTime(s);
    seconds += s;
  }
  Record(state, "safe_save", seconds, ok);
}

// ---- The header alone -----------------------------------------------------------------

void OurHeader(benchmark::State& state, const std::string& name,
               TivaneCore::TiffCompression compression) {
  const Thumbnail& t = TheThumbnail();
  const TivaneCore::ColorspaceInfo space(2);
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    // Adds up only the spans around the header calls, which leaves out opening and closing the
    // files.
    double s = 0;
    for (int i = 0; i < kHeaders; ++i) {
      QorSys::FileIO file(QorSys::FileSpec((t.folder / ("header-" + name + ".tif")).string()));
      ok = file.Open(QorSys::FileIO::kWriteAccess) && ok;
      const auto start = std::chrono::steady_clock::now();
      std::unique_ptr<TivaneCore::lzwouttyp> lzw;
      // Stays null for uncompressed output, and tifouthea then receives a null pointer. For LZW,
      // setting up the coder is part of the measured time.
      if (compression == TivaneCore::kTiffCompressionLZW) lzw = TivaneCore::tiflzwoutini(file, 0);
      // The resolution is passed as the fraction 3,048,000 / 25,400, which is 120.
      ok = TivaneLib::tifouthea(file, 0, t.width, t.height, 8, 3, space, kResolution * 25400, 25400,
                                0, 1, compression, lzw.get(), nullptr, nullptr) &&
           ok;
      s += Since(start);
      file.Close();
    }
    // One header is far too short to time well alone, so 200 are timed and the mean is reported: 2
    // ms in total gives 10 us.
    state.SetIterationTime(s / kHeaders);
    seconds += s / kHeaders;
  }
  Record(state, name, seconds, ok);
}

void BM_OurHeaderRaw(benchmark::State& state) {
  OurHeader(state, "header_raw", TivaneCore::kTiffCompressionNone);
}
void BM_OurHeaderLzw(benchmark::State& state) {
  OurHeader(state, "header_lzw", TivaneCore::kTiffCompressionLZW);
}

void LibtiffHeader(benchmark::State& state, const std::string& name, uint16_t compression) {
  const Thumbnail& t = TheThumbnail();
  const std::string path = (t.folder / ("libtiff-" + name + ".tif")).string();
  bool ok = true;
  double seconds = 0;
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < kHeaders; ++i) {
      TIFF* tiff = TIFFOpen(path.c_str(), "w");
      if (!tiff) {
        ok = false;
        continue;
      }
      // The clock starts after TIFFOpen and stops before TIFFClose, just as OurHeader leaves out
      // its opening and closing.
      const auto start = std::chrono::steady_clock::now();
      SetRgbTags(tiff, t.width, t.height, compression);
      // Writes the directory although no pixels were given, so the strip holds no image data and
      // only the tags are measured.
      ok = TIFFWriteDirectory(tiff) == 1 && ok;
      s += Since(start);
      TIFFClose(tiff);
    }
    state.SetIterationTime(s / kHeaders);
    seconds += s / kHeaders;
  }
  Record(state, name, seconds, ok);
}

void BM_LibtiffDirectoryRaw(benchmark::State& state) {
  LibtiffHeader(state, "libtiff_header_raw", COMPRESSION_NONE);
}
void BM_LibtiffDirectoryLzw(benchmark::State& state) {
  LibtiffHeader(state, "libtiff_header_lzw", COMPRESSION_LZW);
}

void BM_Ratios(benchmark::State& state) {
  const Thumbnail& t = TheThumbnail();
  for (auto _ : state) benchmark::DoNotOptimize(gSeconds.size());
  const auto ratio = [&](const std::string& ours, const std::string& theirs) {
    // Looking up a case that didn't run inserts a time of 0. A missing divisor gives the ratio 0
    // instead of a division by zero, and the summary can still be printed.
    const double r = gSeconds[theirs] > 0 ? gSeconds[ours] / gSeconds[theirs] : 0;
    state.counters[ours + "_vs_" + theirs] = r;
    return r;
  };
  // Counts four bytes a pixel: 1403 x 1984 pixels would be about 10,873 KB.
  const double image = static_cast<double>(t.width) * t.height * 4 / 1024;
  std::printf("A3 thumbnail at %d ppi: %d x %d pixels, image %.0f KB, row %d bytes\n", kResolution,
              t.width, t.height, image, 3 * t.width);
  // The ratio calls among the arguments also set the counters. Their order of evaluation isn't
  // fixed, which does no harm because each call writes a counter of its own.
  std::printf(
      "LZW TIFF: ours %.1f ms, tiffcp %.1f ms (ratio %.2f, target 1.2), libtiff in "
      "process %.1f ms (ratio %.2f); a safe save of the same bytes alone %.1f ms\n",
      gSeconds["ours.tif"] * 1e3, gSeconds["tiffcp"] * 1e3, ratio("ours.tif", "tiffcp"),
      gSeconds["libtiff_lzw"] * 1e3, ratio("ours.tif", "libtiff_lzw"), gSeconds["safe_save"] * 1e3);
  std::printf(
      "JPEG q75: ours %.1f ms, cjpeg %.1f ms (ratio %.2f, target 1.2), libjpeg in process "
      "%.1f ms (ratio %.2f)\n",
      gSeconds["ours.jpg"] * 1e3, gSeconds["cjpeg"] * 1e3, ratio("ours.jpg", "cjpeg"),
      gSeconds["libjpeg"] * 1e3, ratio("ours.jpg", "libjpeg"));
  std::printf(
      "header: ours %.1f us raw, %.1f us LZW; libtiff TIFFWriteDirectory %.1f us raw, "
      "%.1f us LZW (ratios %.2f, %.2f, target 1.0)\n",
      gSeconds["header_raw"] * 1e6, gSeconds["header_lzw"] * 1e6,
      gSeconds["libtiff_header_raw"] * 1e6, gSeconds["libtiff_header_lzw"] * 1e6,
      ratio("header_raw", "libtiff_header_raw"), ratio("header_lzw", "libtiff_header_lzw"));
  std::printf("peak resident set added by Write: %ld KB (the image, %.0f KB, is held already)\n",
              gWritePeakKilobytes, image);
  std::printf("files in %s\n", t.folder.c_str());
}

}  // namespace

// The names given to Record in these cases must match the keys in BM_Ratios, or the summary shows
// zeros for them.
BENCHMARK(BM_OurLzwTiff)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpLzw)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffLzwInProcess)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SafeSaveOfSameBytes)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurJpeg75)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjpegQuality75)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegInProcess)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
// Five iterations of 200 files make 1,000 headers for each header case.
BENCHMARK(BM_OurHeaderRaw)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OurHeaderLzw)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffDirectoryRaw)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffDirectoryLzw)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Must stay last, since benchmarks run in the order of registration and this one only reads what
// the others stored.
BENCHMARK(BM_Ratios)->Iterations(1);
