// Fuzz target of the parameter block reader (job-file blocks 17 and 36): the
// first byte chooses the block and the kind of read, the rest is the block's
// content. Whatever the bytes, reading them into a new job, evaluating the
// values, writing the parameters out again and reading that back must come
// back without a crash, a hang or a leak.
//
// Making a job costs far more than reading a block, so the two jobs are made
// once, and after every input the parameter tree and the other state the
// reader touches are put back as a new job has them.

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
#include <cstring>
#include <limits>
#include <memory>

namespace {

void CopyFields(const partyp& from, partyp& to) {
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
}

std::unique_ptr<partyp> CopySubtree(const partyp& from) {
  auto to = std::make_unique<partyp>();
  CopyFields(from, *to);
  to->children.reserve(from.children.size());
  for (const auto& child : from.children) to->children.push_back(CopySubtree(*child));
  return to;
}

bool SameValue(const Value& a, const Value& b) {
  if (a.GetType() != b.GetType()) return false;
  if (a.GetType() == Value::kText) return std::strcmp(a.getString(), b.getString()) == 0;
  return a.getDouble() == b.getDouble() && a.getDistance() == b.getDistance();
}

bool SameFields(const partyp& a, const partyp& b) {
  if (a.groupId != b.groupId || a.nextId != b.nextId || a.fileId != b.fileId ||
      a.hidden != b.hidden || a.multiToken != b.multiToken || a.deleted != b.deleted ||
      a.system != b.system || a.enabled != b.enabled || a.childElementName != b.childElementName ||
      a.name != b.name || a.key != b.key || a.tokenLength != b.tokenLength ||
      !a.GetTokens() != !b.GetTokens() || !SameValue(a.value, b.value)) {
    return false;
  }
  return !a.GetTokens() || a.tokenLength == 0 ||
         std::memcmp(a.GetTokens(), b.GetTokens(), a.tokenLength) == 0;
}

// Makes `node` and its subtree equal to `fresh` again, copying only what
// differs.
void Restore(partyp& node, const partyp& fresh) {
  if (!SameFields(node, fresh)) CopyFields(fresh, node);
  if (node.children.size() > fresh.children.size()) node.children.resize(fresh.children.size());
  for (std::size_t i = 0; i < fresh.children.size(); ++i) {
    if (i == node.children.size())
      node.children.push_back(CopySubtree(*fresh.children[i]));
    else
      Restore(*node.children[i], *fresh.children[i]);
  }
}

void Restore(parstr& root, const parstr& fresh) {
  Restore(static_cast<partyp&>(root), static_cast<const partyp&>(fresh));
  root.updateState = fresh.updateState;
  if (root.pendingIds != fresh.pendingIds) root.pendingIds = fresh.pendingIds;
  root.kxParametersCreated = fresh.kxParametersCreated;
  root.kxProductParametersCreated = fresh.kxProductParametersCreated;
  root.active = fresh.active;
  if (root.userKeyToTivaneId != fresh.userKeyToTivaneId)
    root.userKeyToTivaneId = fresh.userKeyToTivaneId;
  if (root.userKeyToTivaneKey != fresh.userKeyToTivaneKey)
    root.userKeyToTivaneKey = fresh.userKeyToTivaneKey;
  if (root.tivaneIdToUserId != fresh.tivaneIdToUserId)
    root.tivaneIdToUserId = fresh.tivaneIdToUserId;
}

// The tree as a new job has it, kept apart.
std::unique_ptr<parstr> CopyTree(const parstr& from) {
  auto to = std::make_unique<parstr>();
  to->children.clear();
  Restore(*to, from);
  return to;
}

// A job made once and put back to its state as new after every use: what
// of its parameter tree differs from a new job's is copied back.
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

  // The job as new, with `writer` as its writer information (borrowed until
  // Reset); null when it could not be made.
  jobstr* Get(TnLib::SystemInfo* writer = nullptr) {
    if (!mJob) return nullptr;
    if (writer) mJob->systemInfo = writer;
    return mJob;
  }

  void Reset() {
    if (!mJob) return;
    mJob->systemInfo = mSystemInfo;
    if (mJob->linkInfo) mJob->linkInfo->SetScaleTextToFit(mScaleTextToFit);
    if (!mJob->parameters) mJob->parameters = new parstr();
    Restore(*mJob->parameters, *mFresh);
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
  jobstr* job = first.Get((mode & 16) ? &olderWriter : nullptr);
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
  if (jobstr* again = second.Get()) {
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
  // Put back within the input, so that what it allocated is freed within it.
  first.Reset();
  second.Reset();
  ResetParameterFileIds();
  return 0;
}
