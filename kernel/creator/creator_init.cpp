#include "kernel/creator/creator_p.h"

#include "kernel/creator/creator_blocks_p.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/shapes.h>
#include <kernel/job/jobstr.h>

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
  // Pending: the stroke and dash creator prototypes (0x1050100, 0x1050200).
}

void CutCreatorsInitialize() {
  // Pending: the staggered-cut and clipping-path creators.
}

int replaceall(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !tree->hasReplacements()) return 0;
  // Pending: the stroke and dash creators follow their replaced parents
  // here (replaceparents) once they exist.
  tree->clearReplacements();
  return 1;
}
