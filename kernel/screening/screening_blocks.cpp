#include "kernel/screening/screening_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteDotGainBlock(const BlockWriteContext&) {
  // Pending: block 9 (screen 0's curves as a dot-gain list, `DotgainWrite`)
  // is written together with the screen section, once the separation reader
  // reads both back; until then the block is left out.
  return false;
}

}  // namespace TivaneLib::JobFile
