

#include <kernel/creator/clipping_path.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/creator_services.h>
#include <kernel/creator/shapes.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/job_refresh_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>

#include <objectdb/objectdb.h>

namespace {

// The per-file creator table and the stroke-parent list end with every read
// and write pass, whatever way it ends.
void EndCreatorPass(jobstr*) {
  crefilexi();
  SpreadFileIOInitialize();
}

}  // namespace

void creini() {
  using TivaneLib::JobFile::FilePass;
  TivaneLib::JobFile::RegisterPassEndHook(FilePass::kRead, EndCreatorPass);
  TivaneLib::JobFile::RegisterPassEndHook(FilePass::kWrite, EndCreatorPass);
  QorDB::registerCreator(new crearrow(nullptr));
}

void SpreadInitialize() {
  QorDB::registerCreator(new crestroke(nullptr));
  QorDB::registerCreator(new credas(nullptr));
}

void CutCreatorsInitialize() {
  TivaneLib::StaggeredCutCreator::Register(nullptr);
  TivaneLib::ClippingPathCreator::Register();
}

int replaceall(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !tree->hasReplacements()) return 0;
  // The replacements come from the edits of the top step, also when they
  // are carried out after its scope ended: what the strokes' rules change
  // in place goes back with that step.
  const CarryingOutReplacements recording(job);
  replaceparents(job);
  tree->clearReplacements();
  return 1;
}

namespace {

// The job model's refreshes carry out the recorded replacements through this.
[[maybe_unused]] const bool gReplacementsInstalled = TivaneLib::JobModel::SetRefreshStep(
    TivaneLib::JobModel::RefreshStep::kCarryOutReplacements, &replaceall);

}  // namespace
