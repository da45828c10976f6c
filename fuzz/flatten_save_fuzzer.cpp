// Fuzz target of saving in an older job-file version: any bytes read as a
// job file, saved in version 18 (which flattens the artwork's transparency
// into a copy at 36 ppi, its pictures into temporary files) and the saved
// copy opened again, must come back without a crash, a hang or a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("flatten_save_fuzzer");
  static const FuzzSupport::ScratchFile saved("flatten_save_fuzzer_copy");
  if (!scratch.Fill(data, size) || saved.Path().empty()) return 0;
  FlattenerSettings& model = FlattenerSettings::Instance();
  model.SetResolution(36.0);
  model.SetMaximumResolution(36.0);
  model.SetNoise(0);
  FileSelector::Instance().setUseTempFiles(true);
  jobstr* job = jobnew(false);
  if (!job) return 0;
  int result = -1;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      QorSys::FileErrorScope noReturnPoint(&file, nullptr);
      ReadOptions options;
      options.keepLayers = 1;
      TivaneReadInfo info;
      ReadReport report;
      result = ReadTivaneFile(job, &file, info, options, &report);
      file.Close();
    }
  }
  QorSys::FileSpec contone;
  if (result == 0) {
    SaveTivaneFileOptions options;
    options.olderVersion = 1;
    result = dosaveas(job, 1, QorSys::FileSpec(saved.Path()), &contone, options, nullptr);
  }
  FileSelector::Instance().RemoveTempFiles();
  jobClose(job);
  if (result == 0) {
    jobstr* copy = jobnew(false);
    if (copy) {
      ReadOptions options;
      options.keepLayers = 1;
      filstr::OpenFile(copy, QorSys::FileSpec(saved.Path()), options, nullptr);
      jobClose(copy);
    }
  }
  // A contone file the save put beside the copy goes with it.
  std::error_code ignored;
  if (!contone.GetPath().empty()) std::filesystem::remove(contone.GetPath(), ignored);
  return 0;
}
