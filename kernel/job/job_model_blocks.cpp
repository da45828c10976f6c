#include "kernel/job/job_model_blocks_p.h"

#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/notes.h>
#include <kernel/edit/boxes.h>

#include <cstdint>

namespace TivaneLib::JobFile {

// Block 4 (WriteObjectsBlock, ReadObjectsBlock) is in object_records.cpp.

bool WriteContoneLinkBlocks(const BlockWriteContext& c) {
  const mapstr* store = mapGetStore(c.job);
  if (!store || store->files.size() < 2 || store->files[1].channelCount <= 0) return false;
  const uint32_t ct = c.job->fileState ? c.job->fileState->ctFlags : 0;
  if ((ct & kContoneFlagLowResolution) != 0) WriteFramed(c.file, kTagLowResolution, [] {});
  WriteFramed(c.file, kTagContoneLink,
              [&] { filwrict(c.job, c.file, c.olderVersion ? 1 : 0, c.version); });
  return true;
}

void ReadContoneLinkBlock(BlockReadContext& r) {
  filreact(r.job, r.file, !r.options.IsPlainOpen(), r.state.lowResolution ? 1 : 0,
           r.options.checkerOption, r.blockEnd);
}

bool WriteNotesBlock(const BlockWriteContext& c) {
  // The writer has the job's default box current: anchors are stored
  // relative to its top-left corner.
  notwri(c.job, c.file, c.olderVersion ? 1 : 0, c.version);
  return true;
}

void ReadNotesBlock(BlockReadContext& r) {
  // Anchors are relative to the job's default box: it is current while the
  // notes are read.
  const int current = getcurrentboxtype(r.job);
  usebox(r.job, getdefaultboxtype(r.job, 4), true);
  struct Restore {
    jobstr* job;
    int type;
    ~Restore() { usebox(job, type, true); }
  } restore{r.job, current};
  notrea(r.job, r.file, r.version);
}

}  // namespace TivaneLib::JobFile
