#include <kernel/job/job_file_blocks_services.h>
// Job-file blocks of job documents and production output.
#pragma once

namespace TivaneLib::JobFile {

// Block 39: the XMP packet (content hook).
bool WriteXmpBlock(const BlockWriteContext& context);
void ReadXmpBlock(BlockReadContext& context);
// Block 23: the job information document (content hook).
bool WriteJobInfoBlock(const BlockWriteContext& context);
void ReadJobInfoBlock(BlockReadContext& context);
// Blocks 1 and 11: the composite and separated previews of the visible
// area. Self-framing: writes whole blocks; true when it wrote any.
bool WritePreviewBlocks(const BlockWriteContext& context);
// Block 25: station numbers (content hook).
bool WriteStationNumbersBlock(const BlockWriteContext& context);
// Reads block 25, or removes the station numbers when `remove`.
void ReadStationNumbersBlock(BlockReadContext& context, bool remove);
// Block 18: the job version. Self-framing: writes the whole block; true
// when it did.
bool WriteJobVersionBlock(const BlockWriteContext& context);
void ReadJobVersionBlock(BlockReadContext& context);

}  // namespace TivaneLib::JobFile
