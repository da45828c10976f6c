// Job-file blocks of object creators.
#pragma once

#include "kernel/job/job_file_blocks_p.h"

namespace QorDB {
class Object;
}

namespace TivaneLib::JobFile {

// Block 21: the stroke parents (content hook).
bool WriteStrokeParentsBlock(const BlockWriteContext& context);
void ReadStrokeParentsBlock(BlockReadContext& context);
// Block 43: the job's CAD link (content hook).
bool WriteCadLinkBlock(const BlockWriteContext& context);
void ReadCadLinkBlock(BlockReadContext& context);
// The object of the artwork whose paths block 40 stores (the object of the
// clipping-path creator), or null.
QorDB::Object* FindClippingPathObject(jobstr* job);

}  // namespace TivaneLib::JobFile
