// Fuzz target of the job information block (23): the bytes are the block's
// content (the separator byte, then the document) read through the block
// reader with the block's read limit; then every accessor, the trim and
// bleed builders and the block writer run on what was read. Whatever the
// bytes, nothing may crash, hang or leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/job_info.h>
#include <kernel/separation/separation_edit.h>

#include <sysio/fil.h>
#include <syslib/file_spec.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

jobstr* JobInfoStart() {
  static jobstr* job = nullptr;
  if (job) return job;
  FuzzSupport::StartKernelQuietly();
  job = jobnew(false);
  if (job) TivaneLib::AddSeparation(job, "Cyan", 15.0F, 100, 0, 0, 0);
  return job;
}

void ReadBlock(jobstr* job, const std::string& path, long size) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
  try {
    QorSys::FileErrorScope scope(&file, &record);
    QorSys::FileReadLimit limit(&file, size);
    if (size > 0) {
      QorSys::FilRead8(&file);  // the separator
      readJobInfo(&file, job);
    }
  } catch (const QorSys::FileError&) {
  }
  file.Close();
}

void WriteBlock(const jobstr* job, const std::string& path) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeTemporary) < 0) {
    return;
  }
  try {
    QorSys::FileErrorScope scope(&file, &record);
    writeJobInfo(&file, job);
  } catch (const QorSys::FileError&) {
  }
  file.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobstr* job = JobInfoStart();
  if (!job) return 0;
  static const FuzzSupport::ScratchFile input("job_info_fuzzer");
  static const FuzzSupport::ScratchFile output("job_info_fuzzer_out");
  if (!input.Fill(data, size)) return 0;
  // Each input starts from a fresh, empty document.
  delete job->jobInfo;
  job->jobInfo = new Xml::Document(std::make_unique<Xml::Element>("kvs.job.info"));
  ReadBlock(job, input.Path(), static_cast<long>(size));

  getCustomerInfo(job);
  getJobDescription(job);
  hasJobInfo(job, 0x20000, 0, 0x20000, 0);
  createTrimElement(job);
  createBleedElement(job);
  createFlapsElement(job);
  createStationNumberElement(job);
  WriteBlock(job, output.Path());
  return 0;
}
