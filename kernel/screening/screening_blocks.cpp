#include "kernel/screening/screening_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteDotGainBlock(const BlockWriteContext&) {
  // Pending: the dot-gain curves come with screening; until then block 9 is
  // left out.
  return false;
}

}  // namespace TivaneLib::JobFile
