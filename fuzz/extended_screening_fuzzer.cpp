// Fuzz target of extended screen records through the screen reader: the
// first byte chooses the kind byte (2: layout "8.0", 3: layout "8.1") and
// how many separations the file holds; the rest is the record's body. The
// reader must come back without a crash, a hang or a leak, with the screen
// counters of the job lowered and the screening database loaded. The device
// list holds names beyond ASCII for the record's device text to name.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/devices.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include "kernel/screening/screening_p.h"

#include <screeningdb/screens_db.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

jobstr* ExtendedScreeningStart() {
  static jobstr* job = nullptr;
  if (job) return job;
  FuzzSupport::UseMemoryScratch();
  FuzzSupport::StartKernelQuietly();
  // Devices whose names the device text of a record may name: ASCII, one
  // the platform code page holds, one it cannot hold.
  gDeviceInfoList = {{"...", {}},
                     {"Recorder A", {1200.0, 2400.0}},
                     {"M\xC3\xBCller Setter", {2400.0, 2540.0}},
                     {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xE5\x87\xBA\xE5\x8A\x9B", {2400.0}}};
  job = jobnew(false);
  if (job) {
    TivaneLib::AddSeparation(job, "Cyan", 15.0F, 100, 0, 0, 0);
    TivaneLib::AddSeparation(job, "Spot", -360.0F, 0, 50, 0, 0);
    TivaneLib::AddSeparation(job, "Black", 45.0F, 0, 0, 0, 100);
    initSeperationMap(job);
    EnsureDefaultScreen(job);
  }
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobstr* job = ExtendedScreeningStart();
  if (!job || size < 1 || size > 65000) return 0;
  const bool hadDatabase = ScreensDB::IsAvailable();
  // 0xFFFF, the record's length, its kind byte and the body.
  std::vector<uint8_t> record{0xFF, 0xFF, static_cast<uint8_t>((size) >> 8),
                              static_cast<uint8_t>(size), (data[0] & 1) ? uint8_t{3} : uint8_t{2}};
  record.insert(record.end(), data + 1, data + size);
  static const FuzzSupport::ScratchFile input("extended_screening_fuzzer");
  if (!input.Fill(record.data(), record.size())) return 0;
  sepmapnum = (data[0] >> 1) & 7;
  for (int i = 0; i < 64; ++i) {
    static constexpr int8_t kSlots[4] = {2, 0, -1, 1};
    sepmap[i] = kSlots[i % 4];
  }
  QorSys::fil file;
  QorSys::filerrrec point;
  if (QorSys::openFile(&file, &point, QorSys::FileSpec(input.Path())) < 0) return 0;
  try {
    scrrea(job, &file);
  } catch (const QorSys::FileError&) {
    // A damaged record ends the read.
  }
  file.Close();
  ScreenTable* table = job->screens;
  if (table->settingsStoreSuspend != 0 || table->parameterUpdateSuspend != 0) std::abort();
  if (hadDatabase && !ScreensDB::IsAvailable()) std::abort();
  if (table->screens.size() > 1)
    table->screens.erase(table->screens.begin() + 1, table->screens.end());
  table->fileToJob.clear();
  if (gCutbackNames.size() > 200) readUserDefinedCutbacks();
  return 0;
}
