// What other modules need of the ellipse creator.
#pragma once

#include <objectdb/objectdb_fwd.h>

// True when the object is a path drawn as an ellipse: its centre (v, h),
// radii (v, h) and the four factors of its 2 x 2 matrix.
bool pathIsEllips(const QorDB::Object* object, int& centreV, int& centreH, int& radiusV,
                  int& radiusH, double matrix[4]);
