// Select by point: the topmost object under a point, found by filling the
// scan line through the point over the objects whose boxes hold it.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

class jobstr;

// The topmost object at (v, h) that paints something, else the topmost
// object there; null when nothing covers the point. Objects on locked or
// hidden layers, hidden, locked and deleted objects are not considered.
KERNEL_API void selarea(jobstr* job, int v, int h, QorDB::Object** result);
// The topmost selected object at (v, h).
KERNEL_API void selareasel(jobstr* job, int v, int h, QorDB::Object** result);
// The topmost object at (v, h) with a mapped-image or placed raster picture
// paint whose box holds the point; its compound when it is a member of one.
KERNEL_API void selareact(jobstr* job, int v, int h, QorDB::Object** result);
// As selarea, then the compound of a compound's member.
KERNEL_API void selareact2(jobstr* job, int v, int h, QorDB::Object** result);
