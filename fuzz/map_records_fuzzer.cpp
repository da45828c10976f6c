// Fuzz target of the map records of mapped-image paints: any bytes read as
// map records, with their colour-synchronisation field and preview, into a
// fresh job must come back without a crash, a hang or a leak.
//
// Input: a byte choosing the file version (0 to 5: 15 to 20; others: 10 to
// 14), a byte holding the number of the file's separations (low three bits,
// plus one; each maps onto the job's slot of the same number, the last one
// onto none) and of the job's internal channels (next two bits), then the
// records: up to four map records, each followed by its 16-bit field and
// its preview.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_records_services.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_file_services.h>

#include <sysio/sysio.h>
#include <syslib/debug.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const bool quiet = [] {
    QorSys::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size < 2 || size > 70000) return 0;
  static const FuzzSupport::ScratchFile scratch("map_records_fuzzer");
  if (!scratch.Fill(data + 2, size - 2)) return 0;
  const int version = data[0] < 6 ? 15 + data[0] : 10 + data[0] % 5;
  const int separations = (data[1] & 7) + 1;
  const int channels = (data[1] >> 3) & 3;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  {
    mapstr store;
    mapstrini(&store, job);
    store.job = job;
    mapjobclo(job);  // the job's own store gives way to this one
    job->slots[jobstr::kSlotMaps] = &store;
    for (int i = 0; i < channels; ++i) {
      for (Map::File& f : store.files) {
        if (f.isict()) ++f.channelCount;
      }
      Map::Element e;
      e.setfilindict(store);
      e.channel = i;
      e.job = job;
      store.elements.push_back(e);
      mapelecle(&store, static_cast<int>(store.elements.size()) - 1, 40, 40, 300, 1, 1);
    }
    sepmapnum = separations;
    for (int i = 0; i < 64; ++i) sepmap[i] = -1;
    for (int i = 0; i + 1 < separations; ++i) sepmap[i] = static_cast<int8_t>(i);
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      mapreaini(false);  // no search of the picture folders
      try {
        for (int i = 0; i < 4; ++i) {
          const int map = maprea(job, &file, version);
          if (map == kMapRecordUnreadable) break;
          mapColSynRead(job, &file, map);
          if (!mapPreviewRead(job, &file, map, false)) break;
        }
      } catch (const QorSys::FileError&) {
        // Damaged input ends the read; what was read stays with the job.
      }
      mapreaexi();
      file.Close();
    }
    sepmapnum = 0;
    job->slots[jobstr::kSlotMaps] = nullptr;
  }
  jobClose(job);
  return 0;
}
