#include <kernel/job/job_file_blocks_services.h>
// Job-file blocks of job parameters.
#pragma once

namespace TivaneLib::JobFile {

// Blocks 17 and, when needed, 36. Self-framing: writes whole blocks
// (`WriteBlock` with a content function frames each); true when it wrote
// any.
bool WriteParameterBlocks(const BlockWriteContext& context);
// Block 17 (platform character set) or 36 (UTF-8).
void ReadParameterBlock(BlockReadContext& context, bool utf8);
// Empties the parameters' record-number map at the end of every read pass,
// so that each job-file read starts without one.
void RegisterParameterPassHooks();

}  // namespace TivaneLib::JobFile
