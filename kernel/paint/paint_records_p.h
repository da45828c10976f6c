// The paint record of object records in the job file.
#pragma once

#include <kernel/paint/paint_create.h>

#include <cstdint>

class jobstr;
struct ReadOptions;

namespace QorDB {
class List;
class Object;
}  // namespace QorDB
namespace QorSys {
class fil;
}

// Writes the paint record of `paint`; `object` is the object that carries it
// (null for the paint of a group).
void paintWrite(const jobstr* job, QorSys::fil* file, uint16_t paint, const QorDB::Object* object);
// Reads a paint record and returns the paint; `unmapped` is set when a
// picture of the paint is still to be mapped.
uint16_t paintRead(jobstr* job, QorDB::List* list, QorSys::fil* file, const ReadOptions& options,
                   bool* unmapped);
// The kind of a paint (9 empty, 3 placed file, ...).
int paintKind(const jobstr* job, uint16_t paint);
