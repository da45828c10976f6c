// The paint record of object records in the job file: what the job file's
// object and block readers and writers call of it.
#pragma once

#include <kernel/paint/paint_create.h>
#include <cstddef>
#include <cstdint>
#include <memory>

class jobstr;
struct ReadOptions;
struct FontReplacementList;

namespace QorDB {
class List;
class Object;
}  // namespace QorDB
namespace QorSys {
class fil;
}
// A write pass: `older` non-zero writes for `version` (14 to 19); `flag` is
// handed to the picture writer.
void paiwriini(jobstr* job, QorSys::fil* file, int older, int flag, int version);
void paiwriexi();
// A read pass of a file of `version`.
void paireaini(jobstr* job, QorSys::fil* file, int version, const ReadOptions& options);
void paireaexi();
// The pass ends in the form of the container's end-of-pass hooks.
void paiwriexi(jobstr* job);
void paireaexi(jobstr* job);

// Writes the paint record of `paint`; `object` is the object that carries it
// (null for the paint of a group).
void paintWrite(const jobstr* job, QorSys::fil* file, uint16_t paint, const QorDB::Object* object);
// Reads a paint record and returns the paint (0 when nothing could be made);
// `unmapped` is set when a picture of the paint is still to be mapped.
uint16_t paintRead(jobstr* job, QorDB::List* list, QorSys::fil* file,
                   std::shared_ptr<FontReplacementList> fonts, const ReadOptions& options,
                   bool* unmapped);
uint16_t paintRead(jobstr* job, QorDB::List* list, QorSys::fil* file, const ReadOptions& options,
                   bool* unmapped);
// The kind of a paint (9 empty, 3 placed file, ...).
int paintKind(const jobstr* job, uint16_t paint);
