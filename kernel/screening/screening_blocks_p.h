// Job-file blocks of screening.
#pragma once

#include "kernel/job/job_file_blocks_p.h"

namespace TivaneLib::JobFile {

// Block 9: the job's dot-gain curves (the reader only notes where its
// content starts; the separation reader reads it). Content hook.
bool WriteDotGainBlock(const BlockWriteContext& context);

}  // namespace TivaneLib::JobFile
