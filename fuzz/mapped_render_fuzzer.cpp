// Fuzz target of the mapped-picture render: any bytes taken as the picture
// file of an external map, the map painted on a rectangle and rendered at
// 64 x 64 through the picture's memory tiles (preview) and through the tile
// handler and its swap file (rip), must come back without a crash, a hang
// or a leak.
//
// Input: the picture file's bytes.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {
constexpr int kMappedRenderPoolMegabytes = 256;
// A few bytes can declare any size, and a load fills (or zeroes) a
// 256 x 256 tile per channel for every cell of the picture's grid: beyond
// this many tiles over all channels (16 MB) the picture is only registered,
// so that one input stays a fraction of a second under the sanitizers.
constexpr long long kMappedRenderLoadTiles = 256;
constexpr int kMappedRenderTileSide = 256;
constexpr int kMappedRenderPixels = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const bool quiet = [] {
    QorSys::SetDebugSink([](std::string_view) {});
    TilePool::instance().setCeiling(kMappedRenderPoolMegabytes);
    return true;
  }();
  (void)quiet;
  if (size < 2 || size > 70000) return 0;
  static const FuzzSupport::ScratchFile scratch("mapped_render_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, scratch.Path().c_str()) != 0) return 0;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  sepnewcmyk(job, -1, false);
  const int map = mapdattif(job, ref);
  int rows = 0;
  int columns = 0;
  if (map >= 0) mapsiz(job, map, &rows, &columns);
  long long channels = 1;
  if (const mapstr* store = mapGetStore(job)) {
    const int file = mapFindFile(store, ref);
    if (file >= 0) channels = std::max(store->files[static_cast<size_t>(file)].channelCount, 1);
  }
  const long long tileRows =
      (static_cast<long long>(rows) + kMappedRenderTileSide - 1) / kMappedRenderTileSide;
  const long long tileColumns =
      (static_cast<long long>(columns) + kMappedRenderTileSide - 1) / kMappedRenderTileSide;
  if (map < 0 || rows <= 0 || columns <= 0 ||
      tileRows * tileColumns * channels > kMappedRenderLoadTiles) {
    jobClose(job);
    return 0;
  }
  int height = 0;
  int width = 0;
  mapsiz(job, map, 1.0, &height, &width);
  height = std::max(height, 1);
  width = std::max(width, 1);
  QorDB::Layer* layer = laynew(job, "Mapped", 0, nullptr);
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  QorDB::Path* path = QorDB::rec2pat(0, 0, height, width);
  path->setPaint(painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                           kNoSoftMask, kPaintNoScreen));
  QorDB::objins(layer, path);
  auto table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  for (const bool rip : {false, true}) {
    SC::SP<SC::Options> options = rip ? SC::OptionsRipFactory() : SC::OptionsPreviewFactory();
    auto stream =
        SC::ScanConverterFactory(SC::EnvironmentFactory(job, {0, 0, height, width},
                                                        kMappedRenderPixels, kMappedRenderPixels),
                                 table, {0, 0, kMappedRenderPixels, kMappedRenderPixels},
                                 jobGetSpahan(job), options, SC::CacheObjectFactory(*job), {}, 1.0);
    while (stream->GetLine() != nullptr) {
    }
  }
  jobClose(job);
  return 0;
}
