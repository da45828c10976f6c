#include "kernel/screening/screening_blocks_p.h"

#include <kernel/screening/screen_file.h>

namespace TivaneLib::JobFile {

bool WriteDotGainBlock(const BlockWriteContext& context) {
  scrdotwri(context.job, context.file);
  return true;
}

}  // namespace TivaneLib::JobFile
