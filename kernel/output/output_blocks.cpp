#include "kernel/output/output_blocks_p.h"

#include <kernel/output/job_version.h>
#include <kernel/parameters/parameter_updates.h>

namespace TivaneLib::JobFile {

// Pending: every block of this file comes with job documents and production
// output (the XMP composer, the job information document, the preview
// writers and station numbers); until then the writer
// leaves them out and the reader skips them by their length.

bool WriteXmpBlock(const BlockWriteContext&) { return false; }
void ReadXmpBlock(BlockReadContext&) {}
bool WriteJobInfoBlock(const BlockWriteContext&) { return false; }
void ReadJobInfoBlock(BlockReadContext&) {}
bool WritePreviewBlocks(const BlockWriteContext&) { return false; }
bool WriteStationNumbersBlock(const BlockWriteContext&) { return false; }
void ReadStationNumbersBlock(BlockReadContext&, bool) {}

bool WriteJobVersionBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  jobVersionWrite(context.file, context.job);  // frames block 18 itself
  return true;
}

void ReadJobVersionBlock(BlockReadContext& context) {
  // The version parameter takes the stored text without updating the
  // artwork; the read's own update brings that up to date.
  struct ImmediateUpdatesOff {
    int saved = parupdimm;
    ImmediateUpdatesOff() { parupdimm = 0; }
    ~ImmediateUpdatesOff() { parupdimm = saved; }
  } off;
  jobVersionRead(context.file, context.job);
}

}  // namespace TivaneLib::JobFile
