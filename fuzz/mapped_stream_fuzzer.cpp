// Fuzz target of the line streams over external maps: any bytes taken as the
// picture file of an external map are read to the end through the per-file
// stream, through the map's stream with and without its colours, and through
// the gray analysis, without a crash, a hang or a leak; no line is longer
// than the stream says.
//
// Input: the picture file's bytes.

#include "fuzz/map_file_fuzz_input.h"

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
  static const FuzzSupport::ScratchFile scratch("mapped_stream_fuzzer");
  FuzzSupport::MapFileInput input;
  if (!FuzzSupport::RegisterMapFile(data, size, scratch, 256, input)) return 0;
  jobstr* job = input.job;
  const int map = input.map;
  if (input.file >= 0 && input.hasFirst &&
      input.firstRows * input.firstColumns <= kMappedStreamFuzzPixels) {
    {
      TivaneLib::ExternalMappedPictureStream whole(*job, input.file);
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
  jobClose(job);
  return 0;
}
