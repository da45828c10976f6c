// Fuzz target of picture files registered as contone maps: any bytes taken
// as a picture file through the map made from it (registration with its
// header and channels), the load of its channels at full resolution and
// reduced, and pixel reads must come back without a crash, a hang or a leak.
//
// Input: the picture file's bytes.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_sampling.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>

#include <sysio/filref.h>
#include <syslib/debug.h>

#include <cstdint>
#include <string_view>

namespace {
constexpr int kMapPicturesFuzzPoolMegabytes = 256;
// A few bytes can declare a picture of any size, and loading fills every
// tile of it: beyond this many pixels per channel only the registration is
// fuzzed, so that one input costs milliseconds and the loaders see many.
constexpr long long kMapPicturesFuzzLoadPixels = 512 * 512;
constexpr int kMapPicturesFuzzLoadColumns = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const bool quiet = [] {
    QorSys::SetDebugSink([](std::string_view) {});
    // The pool keeps the tiles it handed out up to its limit and grows it
    // for large pictures; held small, a run stays far below libFuzzer's
    // memory limit and a picture too large for it is refused as for a host
    // out of memory.
    TilePool::instance().setCeiling(kMapPicturesFuzzPoolMegabytes);
    return true;
  }();
  (void)quiet;
  if (size < 2 || size > 70000) return 0;
  static const FuzzSupport::ScratchFile scratch("map_pictures_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, scratch.Path().c_str()) != 0) return 0;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  mapstr* store = mapGetStore(job);
  const int map = store ? mapdattif(job, ref) : -1;
  const int file = store ? mapFindFile(store, ref) : -1;
  if (file >= 0) {
    const Map::File record = store->files[static_cast<size_t>(file)];
    const size_t firstElement = static_cast<size_t>(record.firstElement);
    if (firstElement >= store->elements.size() ||
        store->elements[firstElement].columns > kMapPicturesFuzzLoadColumns ||
        static_cast<long long>(store->elements[firstElement].rows) *
                store->elements[firstElement].columns >
            kMapPicturesFuzzLoadPixels) {
      jobClose(job);
      return 0;
    }
    for (int reduction : {1, 4}) mapeleupdext(job, store, file, reduction, true);
    for (int c = 0; c < record.channelCount && c < 8; ++c) {
      const int element = record.firstElement + c;
      mappixrea(job, 0, 0, element);
      mappixrea(job, 300, 300, element);
    }
    if (map >= 0) mapsvh(job, map, 0, 1.0, 1.0);
  }
  jobClose(job);
  return 0;
}
