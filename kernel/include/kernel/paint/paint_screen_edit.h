// Giving the selected objects of a job another halftone screen.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;

// The "MODIFY SCREEN" action: every selected top-level object is replaced by
// a copy whose paints (groups keep their own) have the screen; one undo step
// and one edit-history entry (17). Nothing for a null job.
KERNEL_API void modifyScreen(jobstr* job, uint16_t screen);
// The copy of an object with the screen, or null when none is made.
KERNEL_API QorDB::Object* CopyWithScreen(jobstr* job, const QorDB::Object* object,
                                         uint16_t screen);
