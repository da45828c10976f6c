// Fuzz target of the colour-management readers: the settings chunk (read
// into the settings and compared for a job), the colour-profile block of the
// job file, the original-picture record and the picture-file line stream of
// the colour converter. Any bytes must come back without a crash, a hang or
// a leak.
//
// Input: a byte choosing the reader (its value modulo 5: settings chunk, a
// job's chunk, profile block, original-picture record, a picture file mapped
// onto C, M, Y, K and a spot separation and read row by row), then the bytes
// the reader gets: for the chunks the content after the marker and the
// length.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/scan_line_streams.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/color_profile.h>
#include <appcore/preferences.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <cstdint>

namespace {

// Maps the picture file onto the process separations and a spot one of a
// new job, reads its first rows (at most 16: one row may be as wide as a
// reader allows) and closes the job, which frees its map store.
void ReadMappedPicture(const char* path) {
  jobstr* job = jobnew(false);
  if (!job) return;
  SeparationsController::Instance().AddCMYKSeparations(job);
  TivaneLib::AddSeparation(job, "Spot", 45.0F, 0, 100, 0, 0);
  uint8_t inks[64] = {};
  std::vector<int> slots(64, -1);
  for (int p = 0; p < sepfrejob(job) && p < 5; ++p) {
    slots[static_cast<size_t>(p)] = sepsoruse(job, p, false);
    if (slots[static_cast<size_t>(p)] >= 0) inks[slots[static_cast<size_t>(p)]] = 100;
  }
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path);
  const int map = mapdevicen(job, ref, inks, slots, {}, nullptr, nullptr);
  if (map >= 0) {
    InterleavedMapStream stream(job, map);
    for (int row = 0; row < 16 && stream.GetLine(); ++row) {
    }
  }
  jobClose(job);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  static const FuzzSupport::ScratchFile scratch("colour_sync_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  const int reader = data[0] % 5;
  if (reader == 4) {
    ReadMappedPicture(scratch.Path().c_str());
    return 0;
  }
  // One job for every input: the job's chunk is only compared, nothing of
  // the job changes.
  static jobstr* const kJob = jobnew(false);
  jobstr* job = reader == 1 ? kJob : nullptr;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      try {
        TivaneCore::prfpartyp parameter;
        parameter.job = job;
        switch (reader) {
          case 0:
          case 1:
            colsyngui::colsynfile(&file, 1, static_cast<int>(size - 1), parameter);
            break;
          case 2: {
            TivaneCore::ColorProfileSet set;
            JobColorSyncData data;
            data.colsynread(&file, set, 20);
            break;
          }
          default: {
            OriginalPicture picture(&file);
            break;
          }
        }
      } catch (const QorSys::FileError&) {
        // The readers end damaged input themselves; nothing is thrown.
        __builtin_trap();
      }
      file.Close();
    }
  }
  if (reader == 0) colsyngui::instance().colsynresetgui();
  return 0;
}
