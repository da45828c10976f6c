// Job-file blocks of job documents and production output.
#pragma once

#include "kernel/job/job_file_blocks_p.h"

namespace TivaneLib::JobFile {

// Block 39: the XMP packet. True when written.
bool WriteXmpBlock(const BlockWriteContext& context);
void ReadXmpBlock(BlockReadContext& context);
// Block 23: the job information document. True when written.
bool WriteJobInfoBlock(const BlockWriteContext& context);
void ReadJobInfoBlock(BlockReadContext& context);
// Blocks 1 and 11: the composite and separated previews of the visible
// area. True when written.
bool WritePreviewBlocks(const BlockWriteContext& context);
// Block 25: station numbers. True when written.
bool WriteStationNumbersBlock(const BlockWriteContext& context);
// Reads block 25, or removes the station numbers when `remove`.
void ReadStationNumbersBlock(BlockReadContext& context, bool remove);
// Block 18: the job version. True when written.
bool WriteJobVersionBlock(const BlockWriteContext& context);
void ReadJobVersionBlock(BlockReadContext& context);

}  // namespace TivaneLib::JobFile
