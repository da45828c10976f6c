// Fuzz target of picture files registered as contone maps: any bytes taken
// as a picture file through the map made from it (registration with its
// header and channels), the load of its channels at full resolution and
// reduced, and pixel reads must come back without a crash, a hang or a leak.
//
// Input: the picture file's bytes.

#include "fuzz/map_file_fuzz_input.h"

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
// The tile pool's limit for a run (see RegisterMapFile).
constexpr int kMapPicturesFuzzPoolMegabytes = 256;
// A few bytes can declare a picture of any size, and loading fills every
// tile of it: beyond this many pixels per channel only the registration is
// fuzzed, so that one input costs milliseconds and the loaders see many.
constexpr long long kMapPicturesFuzzLoadPixels = 512 * 512;
constexpr int kMapPicturesFuzzLoadColumns = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzSupport::ScratchFile scratch("map_pictures_fuzzer");
  FuzzSupport::MapFileInput input;
  if (!FuzzSupport::RegisterMapFile(data, size, scratch, kMapPicturesFuzzPoolMegabytes, input)) {
    return 0;
  }
  jobstr* job = input.job;
  if (input.file >= 0) {
    if (!input.hasFirst || input.firstColumns > kMapPicturesFuzzLoadColumns ||
        input.firstRows * input.firstColumns > kMapPicturesFuzzLoadPixels) {
      jobClose(job);
      return 0;
    }
    const Map::File record = input.store->files[static_cast<size_t>(input.file)];
    for (int reduction : {1, 4}) mapeleupdext(job, input.store, input.file, reduction, true);
    for (int c = 0; c < record.channelCount && c < 8; ++c) {
      const int element = record.firstElement + c;
      mappixrea(job, 0, 0, element);
      mappixrea(job, 300, 300, element);
    }
    if (input.map >= 0) mapsvh(job, input.map, 0, 1.0, 1.0);
  }
  jobClose(job);
  return 0;
}
