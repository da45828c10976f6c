#include "kernel/creator/creator_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteStrokeParentsBlock(const BlockWriteContext&) {
  // Pending: stroke parents come with the stroke creators; block 21 is left
  // out until then.
  return false;
}

void ReadStrokeParentsBlock(BlockReadContext&) {
  // Pending: reading stroke parents (stroke creators).
}

bool WriteCadLinkBlock(const BlockWriteContext&) {
  // Pending: the CAD link record (block 43) comes with CAD data; until then a
  // job's link is not saved.
  return false;
}

void ReadCadLinkBlock(BlockReadContext&) {
  // Pending: reading the CAD link record (CAD data).
}

QorDB::Object* FindClippingPathObject(jobstr*) {
  // Pending: the clipping-path creator; no object carries one yet, so block
  // 40 is not written.
  return nullptr;
}

}  // namespace TivaneLib::JobFile
