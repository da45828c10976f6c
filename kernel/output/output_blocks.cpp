#include "kernel/output/output_blocks_p.h"

namespace TivaneLib::JobFile {

// Pending: every block of this file comes with job documents and production
// output (the XMP composer, the job information document, the preview
// writers, station numbers and the job version); until then the writer
// leaves them out and the reader skips them by their length.

bool WriteXmpBlock(const BlockWriteContext&) { return false; }
void ReadXmpBlock(BlockReadContext&) {}
bool WriteJobInfoBlock(const BlockWriteContext&) { return false; }
void ReadJobInfoBlock(BlockReadContext&) {}
bool WritePreviewBlocks(const BlockWriteContext&) { return false; }
bool WriteStationNumbersBlock(const BlockWriteContext&) { return false; }
void ReadStationNumbersBlock(BlockReadContext&, bool) {}
bool WriteJobVersionBlock(const BlockWriteContext&) { return false; }
void ReadJobVersionBlock(BlockReadContext&) {}

}  // namespace TivaneLib::JobFile
