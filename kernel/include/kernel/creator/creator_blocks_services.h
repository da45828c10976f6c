#include <kernel/job/job_file_blocks_services.h>
// Job-file blocks of object creators.
#pragma once

namespace QorDB {
class Object;
}
namespace TivaneCore {
class ObjectFileIDMap;
}

// Stroke parents of the file being read or written (block 21): pairs of
// file numbers of a stroke's object and of the object it strokes.
void SpreadFileIOInitialize();
// Notes a stroke whose parent is to be recorded once `stroke` is written.
void NoteStrokeParent(const QorDB::Object* stroke, const QorDB::Object* parent);
void CheckAddStrokeParentInfo(const QorDB::Object* object, const TivaneCore::ObjectFileIDMap& map);
void WriteStrokeParentInfo(QorSys::fil* file);
void ReadStrokeParentInfo(jobstr* job, QorSys::fil* file, const TivaneCore::ObjectFileIDMap& map);
// Takes the stroke and dash creators without generator off the job's objects.
void RemoveOrphanStrokeCreators(jobstr* job);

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
