// Fuzz target of the certified-session block (job-file block 28): the input
// is the block's content, read through the registered block reader into a
// job (edit history, then the certification service's session data). It
// must come back without a crash, a hang or a leak; what it read is then
// written again and read back.
//
// The job is made once; its history and sessions are emptied after every
// input.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <appcore/edit_history.h>
#include <certifylib/pdf_certify.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <cstdint>

namespace {

jobstr* CertifiedBlockJob() {
  static jobstr* job = [] {
    FuzzSupport::StartKernelQuietly();
    return jobnew(false);
  }();
  return job;
}

void ReadBlock(jobstr* job, const std::string& path, long size) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
  try {
    const QorSys::FileReadLimit limit(&file, size);
    TivaneLib::GetTivaneBlockReader(28)->Read(&file, job, nullptr, 0);
  } catch (const QorSys::FileError&) {
    // The job-file reader ends the read as a damaged file.
  }
  file.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobstr* job = CertifiedBlockJob();
  static FuzzSupport::ScratchFile scratch("certified_block");
  static FuzzSupport::ScratchFile rewritten("certified_block_again");
  if (!scratch.Fill(data, size)) return 0;
  ReadBlock(job, scratch.Path(), static_cast<long>(size));
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::saveFile(&file, &record, QorSys::FileSpec(rewritten.Path()),
                         QorSys::kFileTypeJob) >= 0) {
      long written = 0;
      try {
        TivaneLib::GetTivaneBlockSaver(28)->Save(&file, job, nullptr, 0);
        written = QorSys::filpos(&file);
      } catch (const QorSys::FileError&) {
        written = -1;
      }
      if (written >= 0 && file.Close() == 0) {
        job->editHistory->Clear();
        job->certifiedInfo->Sessions().clear();
        ReadBlock(job, rewritten.Path(), written);
      }
    }
  }
  job->editHistory->Clear();
  job->certifiedInfo->Sessions().clear();
  return 0;
}
