// The input of the fuzz targets that take their bytes as the picture file
// of an external contone map: a new job with the file registered as a map
// (its header and channels read), and the size of the file's first element,
// which the targets check before they load or stream a picture whose header
// may declare any size.
#pragma once

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>

#include <sysio/filref.h>
#include <syslib/debug.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace FuzzSupport {

struct MapFileInput {
  jobstr* job = nullptr;
  mapstr* store = nullptr;
  int map = -1;   // the map made from the file, or -1
  int file = -1;  // the file's record in the map store, or -1
  // Whether the file's first element exists, and its rows and columns.
  bool hasFirst = false;
  long long firstRows = 0;
  long long firstColumns = 0;
};

// Starts the kernel quietly once, with the tile pool held at `poolMegabytes`
// (the pool keeps the tiles it handed out up to its limit: held small, a run
// stays far below libFuzzer's memory limit and a picture too large for it is
// refused as for a host out of memory). Then writes the input to `scratch`
// and registers it in a new job. False, with no job, for inputs of under 2
// or over 70,000 bytes or when no job can be made; otherwise the caller
// closes `input.job`.
inline bool RegisterMapFile(const uint8_t* data, size_t size, const ScratchFile& scratch,
                            int poolMegabytes, MapFileInput& input) {
  StartKernelQuietly();
  static const bool quiet = [poolMegabytes] {
    QorSys::SetDebugSink([](std::string_view) {});
    TilePool::instance().setCeiling(poolMegabytes);
    return true;
  }();
  (void)quiet;
  if (size < 2 || size > 70000) return false;
  if (!scratch.Fill(data, size)) return false;
  QorSys::filref ref;
  if (QorSys::filrefnew(&ref, scratch.Path().c_str()) != 0) return false;
  input.job = jobnew(false);
  if (!input.job) return false;
  input.store = mapGetStore(input.job);
  if (!input.store) return true;
  input.map = mapdattif(input.job, ref);
  input.file = mapFindFile(input.store, ref);
  if (input.file >= 0) {
    const size_t first =
        static_cast<size_t>(input.store->files[static_cast<size_t>(input.file)].firstElement);
    if (first < input.store->elements.size()) {
      input.hasFirst = true;
      input.firstRows = input.store->elements[first].rows;
      input.firstColumns = input.store->elements[first].columns;
    }
  }
  return true;
}

}  // namespace FuzzSupport
