#include "kernel/separation/separation_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteSeparationBlock(const BlockWriteContext&) {
  // Pending: the separation table (and the paint-record, colour-sync and
  // creator write set-up inside block 0) comes with the separation table;
  // until then block 0 is left out.
  return false;
}

void ReadSeparationBlock(BlockReadContext&) {
  // Pending: reading the separation table, the paint-record and creator
  // read set-up and the external pictures; until then block 0 is skipped.
}

void ReadColorProfilesBlock(BlockReadContext&) {
  // Pending: the colour-management reader of block 20 (colour management).
}

bool WriteColorManagementBlock(const BlockWriteContext&) {
  // Pending: block 27 (colour management active, CMYK working space) comes
  // with colour management.
  return false;
}

}  // namespace TivaneLib::JobFile
