#include "kernel/parameters/parameters_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteParameterBlocks(const BlockWriteContext&) {
  // Pending: the parameter tree comes with job parameters; until then blocks
  // 17 and 36 are left out.
  return false;
}

void ReadParameterBlock(BlockReadContext&, bool) {
  // Pending: reading the parameter tree (job parameters).
}

}  // namespace TivaneLib::JobFile
