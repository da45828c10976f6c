#include "kernel/job/job_blocks_pending_p.h"

#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/contone_link.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>

void CreateCTError() {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CANNOT CREATE TEMPORARY CT FILE"),
                          QorGen::kSeverityError, QorGen::kVolatilityVolatile);
}

namespace TivaneLib::JobFile {

// Block 4 (WriteObjectsBlock, ReadObjectsBlock) is in object_records.cpp.

bool WriteContoneLinkBlocks(const BlockWriteContext& c) {
  // Pending: the low-resolution marker (block 15) and the contone file's
  // reference relative to the job file come with the job's file state; this
  // writes the map part and the name format of block 6.
  const mapstr* store = mapGetStore(c.job);
  if (!store || store->files.size() < 2 || store->files[1].channelCount <= 0) return false;
  WriteFramed(c.file, kTagContoneLink, [&] {
    mapfilwri(c.job, c.file, c.olderVersion, c.version);
    QorSys::filwristrnul(c.file, "%s.ct");
  });
  return true;
}

void ReadContoneLinkBlock(BlockReadContext& r) {
  mapfilrea(r.job, r.file);
  // Pending: the name format, the stored reference and the search for the
  // contone file come with the job's file state; until then the file is not
  // found and the job's internal channels are created empty (off line).
  mapfiloff(r.job);
}

bool WriteNotesBlock(const BlockWriteContext&) {
  // Pending: notes (block 8).
  return false;
}

void ReadNotesBlock(BlockReadContext&) {
  // Pending: reading notes; the reader makes the default box of kind 4
  // current around it.
}

}  // namespace TivaneLib::JobFile
