// Fuzz target of the job-file reader: any bytes read as a job file into a
// fresh job must come back without a crash, a hang or a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("job_file_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  const std::filesystem::path input = scratch.Path();

  jobstr* job = jobnew(false);
  if (!job) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(input)) < 0) break;
    // Opening installed an error return point: a failed read is handed to it.
    QorSys::FileErrorScope noReturnPoint(&file, nullptr);
    if (pass == 0) {
      TivaneLib::ReadJobFileOutline(&file);
      QorSys::filpos(&file, 0);
    }
    ReadOptions options = ReadOptions::AllClear();
    options.readPreferences = 1;
    options.readBoxes = 1;
    options.readHostBlock = 1;
    options.readJobVersion = 1;
    options.readCertifiedSession = 1;
    options.readGridWarp = 1;
    // The open keeps the layers; the read into the opened job keeps them or
    // puts their objects into its current layer (refused when it has none),
    // chosen by the input's size.
    options.keepLayers = pass == 0 || (size / 4) % 2 == 0 ? 1 : 0;
    options.applyLayerFlags = options.keepLayers;
    // A plain open, then a read into the job opened: inserting, inserting
    // with the angles of existing separations, with ink coverage, or only
    // mapping the separations, chosen by the input's size.
    const size_t merge = size % 4;
    options.insertMode = pass == 1 && merge <= 1 ? 1 : 0;
    options.setAnglesOfExisting = pass == 1 && merge == 1 ? 1 : 0;
    options.insertWithInkCoverage = pass == 1 && merge == 2 ? 1 : 0;
    options.mapSeparationsOnly = pass == 1 && merge == 3 ? 1 : 0;
    TivaneReadInfo info;
    ReadReport report;
    ReadTivaneFile(job, &file, info, options, &report);
    file.Close();
  }
  jobClose(job);
  return 0;
}
