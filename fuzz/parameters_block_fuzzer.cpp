// Fuzz target of the parameter block reader (job-file blocks 17 and 36): the
// first byte chooses the block and the kind of read, the rest is the block's
// content. Whatever the bytes, reading them into a new job, evaluating the
// values, writing the parameters out again and reading that back must come
// back without a crash, a hang or a leak.
//
// Making a job costs far more than reading a block, so the two jobs are made
// once; before every input each gets a fresh copy of the parameter tree a
// new job has, and the other state the reader touches is put back.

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
#include <memory>

namespace {

// Copies every field of `from` and its subtree into `to` (whose children
// are replaced).
void CopyNode(const partyp& from, partyp& to) {
  to.groupId = from.groupId;
  to.nextId = from.nextId;
  to.fileId = from.fileId;
  to.hidden = from.hidden;
  to.multiToken = from.multiToken;
  to.deleted = from.deleted;
  to.system = from.system;
  to.enabled = from.enabled;
  to.childElementName = from.childElementName;
  to.name = from.name;
  to.key = from.key;
  to.tokens.reset();
  to.tokenLength = 0;
  to.value = Value();
  if (from.GetTokens()) to.SetTokens(from.GetTokens(), from.GetTokenLength());
  to.children.clear();
  to.children.reserve(from.children.size());
  for (const auto& child : from.children) {
    auto copy = std::make_unique<partyp>();
    CopyNode(*child, *copy);
    to.children.push_back(std::move(copy));
  }
}

std::unique_ptr<parstr> CopyTree(const parstr& from) {
  auto to = std::make_unique<parstr>();
  CopyNode(from, *to);
  to->updateState = from.updateState;
  to->pendingIds = from.pendingIds;
  to->kxParametersCreated = from.kxParametersCreated;
  to->kxProductParametersCreated = from.kxProductParametersCreated;
  to->active = from.active;
  to->userKeyToTivaneId = from.userKeyToTivaneId;
  to->userKeyToTivaneKey = from.userKeyToTivaneKey;
  to->tivaneIdToUserId = from.tivaneIdToUserId;
  return to;
}

// A job made once and put back to its state as new before every use.
class ReusedJob {
 public:
  ReusedJob() : mJob(jobnew(false)) {
    if (!mJob) return;
    mFresh = CopyTree(*mJob->parameters);
    mSystemInfo = mJob->systemInfo;
    mScaleTextToFit = mJob->linkInfo && mJob->linkInfo->GetScaleTextToFit();
  }
  ReusedJob(const ReusedJob&) = delete;
  ReusedJob& operator=(const ReusedJob&) = delete;

  // The job as new; null when it could not be made.
  jobstr* Fresh(TnLib::SystemInfo* writer = nullptr) {
    if (!mJob) return nullptr;
    delete mJob->parameters;
    mJob->parameters = nullptr;
    mJob->parameters = CopyTree(*mFresh).release();
    // The job owns its writer information only when it is the one it had.
    mJob->systemInfo = writer ? writer : mSystemInfo;
    if (mJob->linkInfo) mJob->linkInfo->SetScaleTextToFit(mScaleTextToFit);
    return mJob;
  }

  // Drops the borrowed writer information again.
  void Release() {
    if (mJob) mJob->systemInfo = mSystemInfo;
  }

 private:
  jobstr* mJob;
  std::unique_ptr<parstr> mFresh;
  TnLib::SystemInfo* mSystemInfo = nullptr;
  bool mScaleTextToFit = false;
};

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
  static ReusedJob first;
  static ReusedJob second;
  // A writer older than 8.5: separation references gain the relative bit.
  static TnLib::SystemInfo olderWriter("", 8, 0, 0, 0, 0, TnLib::Application::kInteractive);
  const uint8_t mode = data[0];
  if (!input.Fill(data + 1, size - 1)) return 0;

  ReadOptions options;
  options.insertMode = (mode & 2) ? 1 : 0;
  options.mapSeparationsOnly = (mode & 4) ? 1 : 0;
  options.parameterOption = (mode & 8) ? 1 : 0;
  jobstr* job = first.Fresh((mode & 16) ? &olderWriter : nullptr);
  if (!job) return 0;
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
  if (jobstr* again = second.Fresh()) {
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
  }
  first.Release();
  ResetParameterFileIds();
  return 0;
}
