// Fuzz target of the line streams over external maps: any bytes taken as the
// picture file of an external map are read to the end through the per-file
// stream, through the map's stream with and without its colours, and through
// the gray analysis, without a crash, a hang or a leak; no line is longer
// than the stream says.
//
// Input: the picture file's bytes.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_analysis.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/map_streams.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_list.h>

#include <sysio/filref.h>
#include <syslib/debug.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
// A few bytes can declare a picture of any size: beyond this many pixels
// only the registration and the stream's opening are fuzzed.
constexpr long long kMappedStreamFuzzPixels = 512 * 512;

// Reads every line; each byte of a line is touched so that a line shorter
// than its pitch shows under the sanitizers.
void Drain(QorSys::QorImageStreamBase& stream) {
  const int pitch = stream.GetPitch();
  unsigned sum = 0;
  for (int y = 0; y < stream.GetLines(); ++y) {
    const uint8_t* line = stream.GetLine();
    if (!line) break;
    for (int i = 0; i < pitch; ++i) sum += line[i];
  }
  if (sum == 1u << 31) std::abort();  // keeps the reads
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const bool quiet = [] {
    QorSys::SetDebugSink([](std::string_view) {});
    TilePool::instance().setCeiling(256);
    return true;
  }();
  (void)quiet;
  if (size < 2 || size > 70000) return 0;
  static const FuzzSupport::ScratchFile scratch("mapped_stream_fuzzer");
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
    const size_t first = static_cast<size_t>(record.firstElement);
    if (first < store->elements.size() &&
        static_cast<long long>(store->elements[first].rows) * store->elements[first].columns <=
            kMappedStreamFuzzPixels) {
      {
        TivaneLib::ExternalMappedPictureStream whole(*job, file);
        Drain(whole);
      }
      if (map >= 0 && !mapisint(job, map)) {
        std::vector<int> slots;
        for (int p = 0; p < sepfrejob(job); ++p) slots.push_back(sepsoruse(job, p, false));
        for (const bool colours : {true, false}) {
          TivaneLib::MappedPictureStream stream(*job, map, slots, colours);
          Drain(stream);
        }
        TivaneLib::MappedPictureStream stream(*job, map, slots, true);
        TivaneLib::AnalizeGrayStream(*job, stream, 0);
        const TivaneLib::MappedPicture picture(*job, map);
        int black = -1;
        picture.AnalizeGrayColors(&black, nullptr);
      }
    }
  }
  jobClose(job);
  return 0;
}
