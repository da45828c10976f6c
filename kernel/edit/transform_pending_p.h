// Transformations of objects that other modules need of the editing
// operations.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

// A copy of the object transformed by the matrix (a, b, c, d) about the
// origin and moved by the offset: a point (v, h) goes to
// (ov + dv + (v - ov)·a + (h - oh)·b, oh + dh + (v - ov)·c + (h - oh)·d).
// A group or compound comes back as a group or compound, anything else
// wrapped in a new group.
QorDB::Sequence* grolintra(jobstr* job, QorDB::Object* object, int originV, int originH,
                           int offsetV, int offsetH, double a, double b, double c, double d,
                           bool flag1, bool flag2);
