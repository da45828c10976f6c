// Mapped pictures in the render, and its tile handler. In one run:
//  (a) an 8,000 x 8,000 CMYK picture at 600 ppi, placed as an external map
//      turned by 30 degrees under a luminosity soft mask (a black vignette
//      from 0 % at the left to 100 % at the right), rendered at 600 ppi
//      (open the job, render, four uncompressed TIFFs, as `tivane_host
//      render --no-preview` does, the host run as a tool) beside Ghostscript's `tiffsep` at 600 dpi
//      on its PDF twin (the image with its matrix under a luminosity /SMask of the same vignette),
//      each in a child process (target: at most 1.0x). The turned picture makes a render of
//      about 10,900 x 10,900 pixels a separation; the picture is the one (b) pages;
//  (b) the tile handler paging the tiles of an external 8,000 x 8,000 CMYK
//      map (4 channels of 32 x 32 tiles of 64 KiB: 256 MiB) through a pool
//      lowered to 1,024 buffers (64 MiB): the first lock cuts the picture
//      into tiles and swaps out what the pool cannot hold, then every tile
//      is locked and unlocked in order four times: 1 GiB of tiles, each read
//      back from the swap file (never written again); beside `pwrite` of the
//      4,096 blocks of 64 KiB into a file of its own and `pread` of them four
//      times in the same order (target: at most 1.2x); the resident set the
//      paging added is printed beside the pool's limit.
//
// The pictures, job, PDF and outputs stay in
// $TMPDIR/tivane_render_pictures_bench (or /tmp).
#include "bench/bench_run.h"
#include "bench/cmyk_tiff_file.h"

#include "kernel/render/tile_handler_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <benchmark/benchmark.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <sysio/filref.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8000;
constexpr int kTilesPerSide = (kSide + SC::kTileSide - 1) / SC::kTileSide;
constexpr int kPoolBuffers = 1024;
constexpr int kPasses = 4;

struct Shared {
  std::filesystem::path folder, tiff;
  jobstr* job = nullptr;
  int map = -1;
  std::vector<int> elements;  // C, M, Y, K
  std::map<std::string, double> seconds;
  long loadAddedKilobytes = 0, pagingAddedKilobytes = 0;
  double loadSeconds = 0;
  bool ok = true;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Shared& TheMap() {
  static Shared shared;
  if (shared.job) return shared;
  shared.folder = BenchRun::Folder("tivane_render_pictures_bench");
  shared.tiff = shared.folder / "cmyk-8000.tif";
  if (!BenchRun::WriteCmykTiff(shared.tiff, kSide)) {
    std::fprintf(stderr, "render_pictures_bench: cannot write %s\n", shared.tiff.c_str());
  }
  TivaneLibInitialize();
  shared.job = jobnew(false);
  sepnewcmyk(shared.job, -1, true);
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, shared.tiff.c_str()) == 0) shared.map = mapdattif(shared.job, ref);
  for (int i = 0; i < 4; ++i) {
    shared.elements.push_back(mapelenum(shared.job, shared.map, sepgetcmyk(shared.job, i)));
  }
  return shared;
}

// ---- (a) A turned, soft-masked mapped picture beside Ghostscript ----------------------------

constexpr int kPictureSide = kSide;
constexpr double kPictureResolution = 600.0;
constexpr double kAngle = 30.0 * 3.14159265358979 / 180.0;

struct Scene {
  std::filesystem::path job, pdf;
  std::map<std::string, BenchRun::ChildResult> runs;
};

// The page (job units, top left at 0, 0) and the picture's corners on it:
// top left, bottom left (down its rows) and top right (along its columns),
// each (v, h).
struct Placement {
  double pageSide = 0;
  std::array<double, 2> topLeft{}, bottomLeft{}, topRight{};
};

Placement PlacementOf(double unitsPerInch) {
  const double side = kPictureSide / kPictureResolution * unitsPerInch;
  const double c = std::cos(kAngle), s = std::sin(kAngle);
  Placement p;
  p.pageSide = side * (c + s);
  // Rows run along (cos, sin), columns along (-sin, cos) in (v, h): the
  // turned square touches the page's four sides.
  p.topLeft = {side * s, 0};
  p.topRight = {0, side * c};
  p.bottomLeft = {side * s + side * c, side * s};
  return p;
}

// The PDF twin: the picture's samples as they are, placed by its matrix
// under a luminosity soft mask of the vignette over the page.
bool WritePdf(const std::filesystem::path& tiffPath, const std::filesystem::path& pdf,
              const Placement& p, double unitsPerInch) {
  const double pt = 72.0 / unitsPerInch;
  const double page = p.pageSide * pt;
  const auto x = [&](const std::array<double, 2>& q) { return q[1] * pt; };
  const auto y = [&](const std::array<double, 2>& q) { return page - q[0] * pt; };
  std::ofstream out(pdf, std::ios::binary);
  std::vector<long> offsets;
  const auto object = [&](const std::string& body) {
    offsets.push_back(static_cast<long>(out.tellp()));
    out << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
  };
  char matrix[256];
  std::snprintf(matrix, sizeof matrix, "%.4f %.4f %.4f %.4f %.4f %.4f cm",
                x(p.topRight) - x(p.topLeft), y(p.topRight) - y(p.topLeft),
                x(p.topLeft) - x(p.bottomLeft), y(p.topLeft) - y(p.bottomLeft), x(p.bottomLeft),
                y(p.bottomLeft));
  const std::string content = std::string("q /GS0 gs ") + matrix + " /Im0 Do Q\n";
  const std::string maskContent = "/Sh0 sh\n";
  std::ostringstream size;
  size << page;
  out << "%PDF-1.7\n";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size.str() + " " + size.str() +
         "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> /ExtGState << /GS0 6 0 R >> "
         ">> >>");
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  // The image: its stream written from the TIFF's rows.
  offsets.push_back(static_cast<long>(out.tellp()));
  out << offsets.size() << " 0 obj\n<< /Type /XObject /Subtype /Image /Width " << kPictureSide
      << " /Height " << kPictureSide << " /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Length "
      << uint64_t{kPictureSide} * kPictureSide * 4 << " >>\nstream\n";
  TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
  if (!tiff) return false;
  std::vector<uint8_t> row(size_t{kPictureSide} * 4);
  bool ok = true;
  for (uint32_t r = 0; r < kPictureSide && ok; ++r) {
    ok = TIFFReadScanline(tiff, row.data(), r, 0) == 1;
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  TIFFClose(tiff);
  out << "\nendstream\nendobj\n";
  object("<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>");
  object("<< /Type /XObject /Subtype /Form /BBox [0 0 " + size.str() + " " + size.str() +
         "] /Group << /S /Transparency /CS /DeviceCMYK >> /Resources << /Shading << /Sh0 << "
         "/ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 " +
         size.str() +
         " 0] /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [0 0 0 1] >> "
         "/Extend [true true] >> >> >> /Length " +
         std::to_string(maskContent.size()) + " >>\nstream\n" + maskContent + "endstream");
  const long xref = static_cast<long>(out.tellp());
  out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
  for (const long o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", o);
    out << line;
  }
  out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
      << xref << "\n%%EOF\n";
  return ok && out.good();
}

// The job: the picture's map on the four process separations, its path the
// turned square, under the vignette's soft mask.
bool WriteJob(const std::filesystem::path& tiffPath, const std::filesystem::path& path,
              const Placement& p) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  if (!job) return false;
  sepnewcmyk(job, -1, true);
  const int side = static_cast<int>(std::lround(p.pageSide));
  borset(job, side, side);
  QorSys::tn_rectangle<int> page{};
  borrec(job, page);
  QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
  QorSys::filref ref;
  ref.SetPath(tiffPath.string());
  const int map = mapdattif(job, ref);
  bool ok = map >= 0 && !mapisint(job, map);
  // The vignette: black from 0 % at the page's left to 100 % at its right.
  std::array<uint8_t, 64> start{};
  start.fill(255);  // not painted
  std::array<uint8_t, 64> end = start;
  const int black = sepgetcmyk(job, 3);
  start[static_cast<size_t>(black)] = 0;
  end[static_cast<size_t>(black)] = 100;
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* box = QorDB::rec2pat(page.top, page.left, page.bottom, page.right);
  box->setPaint(painewlincir(job, kPaintLinear, 0, start.data(), end.data(), page.top, page.left,
                             page.top, page.right, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0));
  QorDB::objins(group, box);
  const uint16_t mask = masknew(job, group, 0);
  // The map's geometry: its origin and the ends of its axes at 10,000 units
  // of its own size.
  int rows = 0, columns = 0;
  mapsiz(job, map, 1.0, &rows, &columns);
  const double side0 = static_cast<double>(rows);
  const auto at = [&](const std::array<double, 2>& q) {
    return std::array<int, 2>{page.top + static_cast<int>(std::lround(q[0])),
                              page.left + static_cast<int>(std::lround(q[1]))};
  };
  const auto tl = at(p.topLeft), bl = at(p.bottomLeft), tr = at(p.topRight);
  const double k = side0 > 0 ? 10000.0 / side0 : 0;
  const int geometry[6] = {tl[0],
                           tl[1],
                           tl[0] + static_cast<int>(std::lround((bl[0] - tl[0]) * k)),
                           tl[1] + static_cast<int>(std::lround((bl[1] - tl[1]) * k)),
                           tl[0] + static_cast<int>(std::lround((tr[0] - tl[0]) * k)),
                           tl[1] + static_cast<int>(std::lround((tr[1] - tl[1]) * k))};
  QorDB::Path* square = QorDB::patbeg(tl[0], tl[1]);
  QorDB::patlin(square, bl[0], bl[1]);
  QorDB::patlin(square, bl[0] + tr[0] - tl[0], bl[1] + tr[1] - tl[1]);
  QorDB::patlin(square, tr[0], tr[1]);
  square = QorDB::patendclo(square);
  square->setPaint(painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, mask,
                             kPaintNoScreen));
  QorDB::objins(layer, square);
  SaveTivaneFileOptions options;
  options.applicationName = "render_pictures_bench";
  ok = ok && dosaveas(job, 1, QorSys::FileSpec(path.string()), nullptr, options, nullptr) == 0;
  jobClose(job);
  return ok;
}

Scene& TheTurnedPicture() {
  static Scene scene;
  if (!scene.job.empty()) return scene;
  const std::filesystem::path folder = BenchRun::Folder("tivane_render_pictures_bench");
  const std::filesystem::path tiff = folder / ("cmyk-" + std::to_string(kPictureSide) + ".tif");
  scene.job = folder / "turned.job";
  scene.pdf = folder / "turned.pdf";
  TivaneLibInitialize();
  const Placement placement = PlacementOf(QorDB::getppi());
  if (!BenchRun::WriteCmykTiff(tiff, kPictureSide) || !WriteJob(tiff, scene.job, placement) ||
      !WritePdf(tiff, scene.pdf, placement, QorDB::getppi())) {
    std::fprintf(stderr, "render_pictures_bench: the turned picture's job or PDF is not written\n");
  }
  return scene;
}

void BM_RenderTurnedSoftMaskedPicture(benchmark::State& state) {
  Scene& scene = TheTurnedPicture();
  const std::filesystem::path out = scene.job.parent_path() / "ours";
  std::filesystem::create_directories(out);
  const std::vector<std::string> args = BenchRun::HostRenderArgs(scene.job, out, 600);
  scene.runs["ours"] = BenchRun::TimeRuns(state, [&] { return BenchRun::RunTool(args); });
}

void BM_GhostscriptTiffsepTurnedPicture(benchmark::State& state) {
  Scene& scene = TheTurnedPicture();
  const std::vector<std::string> args =
      BenchRun::TiffsepArgs(scene.pdf, scene.job.parent_path() / "gs.tif", 600);
  scene.runs["gs"] = BenchRun::TimeRuns(state, [&] { return BenchRun::RunTool(args); });
}

// ---- (b) The tile handler beside pread ----------------------------------------------------

void BM_TileHandlerPaging(benchmark::State& state) {
  Shared& shared = TheMap();
  const int previous = SC::SetTilePoolLimit(kPoolBuffers);
  double seconds = 0;
  for (auto _ : state) {
    auto handler = std::make_shared<SC::TileHandler>(*shared.job, QorSys::FileSpec(shared.folder));
    BenchRun::ResetPeakResident();
    long before = BenchRun::StatusKilobytes("VmRSS");
    auto start = std::chrono::steady_clock::now();
    try {
      handler->LockTile(shared.elements[0], 0, 0);  // cuts all four channels into tiles
      handler->UnlockTile(shared.elements[0], 0, 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "render_pictures_bench: %s\n", e.what());
      shared.ok = false;
      break;
    }
    shared.loadSeconds = Since(start);
    shared.loadAddedKilobytes = BenchRun::StatusKilobytes("VmHWM") - before;
    BenchRun::ResetPeakResident();
    before = BenchRun::StatusKilobytes("VmRSS");
    unsigned sum = 0;
    start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (const int element : shared.elements) {
        for (int row = 0; row < kTilesPerSide; ++row) {
          for (int column = 0; column < kTilesPerSide; ++column) {
            sum += handler->LockTile(element, column, row)[SC::kTileBytes - 1];
            handler->UnlockTile(element, column, row);
          }
        }
      }
    }
    const double s = Since(start);
    shared.pagingAddedKilobytes = BenchRun::StatusKilobytes("VmHWM") - before;
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(s);
    seconds += s;
  }
  SC::SetTilePoolLimit(previous);
  shared.seconds["ours"] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = shared.ok;
  state.counters["load_s"] = shared.loadSeconds;
  state.counters["paging_added_MB"] = static_cast<double>(shared.pagingAddedKilobytes) / 1024;
}

void BM_PwritePread64KiB(benchmark::State& state) {
  Shared& shared = TheMap();
  const std::string path = (shared.folder / "blocks.bin").string();
  const int blocks = 4 * kTilesPerSide * kTilesPerSide;
  std::vector<uint8_t> block(SC::kTileBytes, 7);
  double seconds = 0;
  bool ok = true;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      ok = false;
      break;
    }
    for (int b = 0; b < blocks; ++b) {
      ok = ::pwrite(fd, block.data(), block.size(), off_t(b) * SC::kTileBytes) ==
               ssize_t(block.size()) &&
           ok;
    }
    unsigned sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
      for (int b = 0; b < blocks; ++b) {
        ok = ::pread(fd, block.data(), block.size(), off_t(b) * SC::kTileBytes) ==
                 ssize_t(block.size()) &&
             ok;
        sum += block.back();
      }
    }
    const double s = Since(start);
    benchmark::DoNotOptimize(sum);
    ::close(fd);
    state.SetIterationTime(s);
    seconds += s;
  }
  std::filesystem::remove(path);
  shared.seconds["pread"] = seconds / static_cast<double>(state.iterations());
  state.counters["ok"] = ok;
}

void BM_Ratios(benchmark::State& state) {
  Shared& shared = TheMap();
  Scene& scene = TheTurnedPicture();
  for (auto _ : state) benchmark::DoNotOptimize(shared.seconds.size());
  const auto& ours = scene.runs["ours"];
  const auto& gs = scene.runs["gs"];
  const double render = gs.seconds > 0 ? ours.seconds / gs.seconds : 0;
  state.counters["render_vs_gs"] = render;
  std::printf(
      "%d x %d CMYK picture turned by 30 degrees under a luminosity soft mask at 600 ppi: "
      "ours %.2f s (peak %ld MB%s), Ghostscript tiffsep on the PDF %.2f s (peak %ld MB%s): "
      "ratio %.2f, target 1.0\n",
      kPictureSide, kPictureSide, ours.seconds, ours.peakMegabytes, ours.ok ? "" : ", FAILED",
      gs.seconds, gs.peakMegabytes, gs.ok ? "" : ", FAILED", render);
  const double ratio =
      shared.seconds["pread"] > 0 ? shared.seconds["ours"] / shared.seconds["pread"] : 0;
  state.counters["paging_vs_pread"] = ratio;
  std::printf(
      "%d x %d CMYK map, pool of %d buffers (%d MB): loading the tiles %.2f s (resident set "
      "added %ld MB); %d passes over its %d tiles (1 GiB) %.2f s (added %ld MB), pread of "
      "as many 64 KiB blocks %.2f s: ratio %.2f, target 1.2\n",
      kSide, kSide, kPoolBuffers, kPoolBuffers / 16, shared.loadSeconds,
      shared.loadAddedKilobytes / 1024, kPasses, 4 * kTilesPerSide * kTilesPerSide,
      shared.seconds["ours"], shared.pagingAddedKilobytes / 1024, shared.seconds["pread"], ratio);
}

}  // namespace

BENCHMARK(BM_RenderTurnedSoftMaskedPicture)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptTiffsepTurnedPicture)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileHandlerPaging)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwritePread64KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
