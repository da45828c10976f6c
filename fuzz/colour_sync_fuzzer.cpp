// Fuzz target of the colour-management readers: the settings chunk (read
// into the settings and compared for a job), the colour-profile block of the
// job file and the original-picture record. Any bytes must come back without
// a crash, a hang or a leak.
//
// Input: a byte choosing the reader (its value modulo 4: settings chunk, a
// job's chunk, profile block, original-picture record), then the bytes the
// reader gets: for the chunks the content after the marker and the length.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/original_picture.h>

#include <appcore/color_profile.h>
#include <appcore/preferences.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  static const FuzzSupport::ScratchFile scratch("colour_sync_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  const int reader = data[0] % 4;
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
