#include <kernel/job/job_file_blocks_services.h>
// Job-file blocks of separations and colour management.
#pragma once

namespace TivaneLib::JobFile {

// Block 0: the separation table, then (still inside the block) the start of
// the paint-record, colour-sync and creator write passes. Content hook.
bool WriteSeparationBlock(const BlockWriteContext& context);
// Block 0 on reading: the separation table in the read's separation mode,
// the paint-record and creator read set-up and the external pictures.
void ReadSeparationBlock(BlockReadContext& context);
// Block 20: the colour profiles (written empty by the container).
void ReadColorProfilesBlock(BlockReadContext& context);
// Block 27: the colour-management state (content hook).
bool WriteColorManagementBlock(const BlockWriteContext& context);

}  // namespace TivaneLib::JobFile
