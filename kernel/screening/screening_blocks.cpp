
/*
 * Writes a job's dot-gain curves through scrdotwri and returns true in every case.
 */
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screening_blocks_services.h>

namespace TivaneLib::JobFile {

bool WriteDotGainBlock(const BlockWriteContext& context) {
  scrdotwri(context.job, context.file);
  return true;
}

}  // namespace TivaneLib::JobFile
