// Job-file blocks of the job model: the object records, the contone link and
// the notes.
#pragma once

#include <kernel/job/job_file_blocks_services.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <filesystem>

namespace QorDB {
class List;
}

// The contone file that belongs to a job file: the name rule ("%s.ct",
// shortened with U+2026) beside it.
QorSys::FileSpec ContoneFileBeside(const std::filesystem::path& jobFile);
// The name (without folder) of the file the save being written put the
// contone data into, which block 6 records; empty for none.
void SetSavedContoneName(const std::string& name);

// Makes the job work in a new, empty contone file (next to `near` when it can,
// else in the temporary folder) that takes the job's contone data when
// `copyData` is set: its working copy until the next save, deleted when the
// job closes. 0, or the failure's code after "CANNOT CREATE TEMPORARY CT
// FILE" (the job stays in the contone file it had).
int MakeContoneWorkingCopy(jobstr* job, const QorSys::filref* near, bool copyData);

namespace TivaneLib::JobFile {

// The list that objects read without their layers go into: the installed
// list stack's top when it lies in the job's artwork below its root (a layer
// or a group inside one), else the job's current layer; null when the job
// has neither.
QorDB::List* ListForCurrentObjects(jobstr* job);

// Block 4: the object records of the artwork (content hook).
bool WriteObjectsBlock(const BlockWriteContext& context);
void ReadObjectsBlock(BlockReadContext& context);
// Tag 4 of files of versions 5 to 10: the object records without a block
// length, read up to their end record. With a block end (files of version
// 11 and later), bytes left before it after the list are reported as damage.
void ReadOlderObjectRecords(jobstr* job, QorSys::fil* file, const ReadOptions& options,
                            BlockReadState& state, long blockEnd = -1);
// Blocks 15 and 6: the contone file of the job. Self-framing: writes whole
// blocks; true when it wrote any.
bool WriteContoneLinkBlocks(const BlockWriteContext& context);
void ReadContoneLinkBlock(BlockReadContext& context);
// Block 8: the notes (content hook).
bool WriteNotesBlock(const BlockWriteContext& context);
void ReadNotesBlock(BlockReadContext& context);

}  // namespace TivaneLib::JobFile
