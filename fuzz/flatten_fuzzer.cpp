// Fuzz target of transparency flattening: any bytes read as a job file and
// flattened at 36 ppi (pictures into temporary files) must come back
// without a crash, a hang or a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("flatten_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  jobstr* job = jobnew(false);
  if (!job) return 0;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      QorSys::FileErrorScope noReturnPoint(&file, nullptr);
      ReadOptions options;
      TivaneReadInfo info;
      ReadReport report;
      const int result = ReadTivaneFile(job, &file, info, options, &report);
      file.Close();
      if (result == 0) {
        BlendFlattenerSettings settings;
        settings.resolution = 36.0;
        settings.maximumResolution = 36.0;
        settings.noise = 0;
        settings.useTempFiles = true;
        TivaneGeo::Flatten(job, settings);
        FileSelector::Instance().RemoveTempFiles();
      }
    }
  }
  jobClose(job);
  return 0;
}
