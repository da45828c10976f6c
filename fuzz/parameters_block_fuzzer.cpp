// Fuzz target of the parameter block reader (job-file blocks 17 and 36): the
// first byte chooses the block and the kind of read, the rest is the block's
// content. Whatever the bytes, reading them into a new job, evaluating the
// values, writing the parameters out again and reading that back must come
// back without a crash, a hang or a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/job/system_info.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <sysio/filref.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <limits>

namespace {

// Reads the file at `path` as one block's content into `job`.
void ReadContent(jobstr* job, const std::string& path, bool utf8, const ReadOptions& options) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
  // Opening installed an error return point: a failed read is handed to it.
  QorSys::FileErrorScope noReturnPoint(&file, nullptr);
  const long size = QorSys::filgeteof(&file);
  if (size > std::numeric_limits<int>::max()) return;
  ReadQorLinkFromFile(job, &file, utf8, options, static_cast<int>(size));
  file.Close();
}

void Evaluate(const jobstr* job) {
  const partyp* group = job->parameters->GetUserGroup();
  for (int i = 0; i < group->GetChildCount(); ++i) {
    const partyp* node = group->GetChild(i);
    node->GetStringValue();
    node->GetScreenString();
    node->Detokenize(true);
    node->GetDouble();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size == 0) return 0;
  static const FuzzSupport::ScratchFile input("parameters_block_fuzzer");
  static const FuzzSupport::ScratchFile output("parameters_block_fuzzer_out");
  const uint8_t mode = data[0];
  if (!input.Fill(data + 1, size - 1)) return 0;

  ReadOptions options;
  options.insertMode = (mode & 2) ? 1 : 0;
  options.mapSeparationsOnly = (mode & 4) ? 1 : 0;
  options.parameterOption = (mode & 8) ? 1 : 0;
  jobstr* job = jobnew(false);
  if (!job) return 0;
  if (mode & 16) {
    job->systemInfo = new TnLib::SystemInfo("", 8, 0, 0, 0, 0, TnLib::Application::kInteractive);
  }
  ReadContent(job, input.Path(), (mode & 1) != 0, options);
  Evaluate(job);

  // What was read is written and read again.
  {
    // Written in place, without the synced safe save: bytes of an earlier
    // input beyond the new blocks are never read.
    QorSys::fil file;
    QorSys::filerrrec record;
    QorSys::filref ref;
    if (ref.convertFromFileSpec(QorSys::FileSpec(output.Path())) == 0 &&
        QorSys::filsavmod(&file, &record, ref) >= 0) {
      QorSys::FileErrorScope noReturnPoint(&file, nullptr);
      WriteQorLinkToFile(job, &file);
      file.Close();
    }
  }
  jobstr* again = jobnew(false);
  if (again) {
    // The written blocks start with tag and length; the reader takes content.
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(output.Path())) >= 0) {
      QorSys::FileErrorScope noReturnPoint(&file, nullptr);
      const long eof = QorSys::filgeteof(&file);
      if (eof >= 8) {
        const int tag = QorSys::FilRead32(&file);
        const long end = QorSys::filreapos(&file);
        if (end <= eof)
          ReadQorLinkFromFile(again, &file, tag == 36, ReadOptions(), static_cast<int>(end));
      }
      file.Close();
    }
    Evaluate(again);
    jobClose(again);
  }
  jobClose(job);
  ResetParameterFileIds();
  return 0;
}
