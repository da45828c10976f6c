#include "kernel/job/job_blocks_pending_p.h"

namespace TivaneLib::JobFile {

// Block 4 (WriteObjectsBlock, ReadObjectsBlock) is in object_records.cpp.

bool WriteContoneLinkBlocks(const BlockWriteContext&) {
  // Pending: the contone file of a job (blocks 15 and 6).
  return false;
}

void ReadContoneLinkBlock(BlockReadContext&) {
  // Pending: reading the contone link (contone file of a job).
}

bool WriteNotesBlock(const BlockWriteContext&) {
  // Pending: notes (block 8).
  return false;
}

void ReadNotesBlock(BlockReadContext&) {
  // Pending: reading notes; the reader makes the default box of kind 4
  // current around it.
}

}  // namespace TivaneLib::JobFile
