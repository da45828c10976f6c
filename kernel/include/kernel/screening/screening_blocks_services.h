#include <kernel/job/job_file_blocks_services.h>
// Job-file blocks of screening.
#pragma once

namespace TivaneLib::JobFile {

// Block 9: the job's dot-gain curves (the reader only notes where its
// content starts; the separation reader reads it). Content hook.
bool WriteDotGainBlock(const BlockWriteContext& context);

}  // namespace TivaneLib::JobFile
