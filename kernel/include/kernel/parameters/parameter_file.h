// The parameter block of the job file and parameter references in records.
//
// Block 17 holds the user parameters with texts in the platform character
// set; when a key or value cannot be carried that way, block 36 with the same
// records in UTF-8 follows it. All integers are big-endian.
//
//   block    tag (4) | length (4) | records | 0 (4) | scale text to fit (1)
//   record   length (4, never 0) | key NUL | simple text NUL
//            | [token stream in file form, ending 255] | [group id (4)]
//
// The position of a record in its block, from 1, is its record number; other
// records store references to user parameters as record numbers (`paridwri`,
// `paridrea`). The reader is bounded by the record, the block and the bytes
// the file holds; a record whose end passes the block end ends the block.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
struct ReadOptions;

namespace QorSys {
class fil;
}

inline constexpr int kParameterBlockTag = 17;
inline constexpr int kParameterBlockUtf8Tag = 36;

// Writes block 17 and, when needed, block 36, each with tag and length, and
// numbers the written parameters (`partyp::fileId`).
KERNEL_API void WriteQorLinkToFile(const jobstr* job, QorSys::fil* file);
// Reads the content of one block (the file at the content, `blockEnd` the
// position after it); `utf8` for block 36. Stops at the block end whatever
// the content says.
KERNEL_API void ReadQorLinkFromFile(jobstr* job, QorSys::fil* file, bool utf8,
                                    const ReadOptions& options, int blockEnd);

// Writes a parameter reference (4 bytes) in file form.
KERNEL_API void paridwri(const jobstr* job, QorSys::fil* file, int id);
// Reads a parameter reference and returns the id in the job's tree.
KERNEL_API int paridrea(const jobstr* job, QorSys::fil* file);

// The two directions of the reference translation, on the value itself.
KERNEL_API int32_t ParameterIdToFileForm(const jobstr* job, int id);
KERNEL_API int ParameterIdFromFileForm(const jobstr* job, int32_t stored);

// Empties the map from record numbers to ids; a job-file read starts with
// an empty map so that a file without a parameter block resolves nothing.
KERNEL_API void ResetParameterFileIds();
