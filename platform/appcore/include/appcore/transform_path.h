// Affine maps of paths.
#pragma once

#include <appcore/appcore_export.h>

namespace QorDB {
class Object;
class Path;
}  // namespace QorDB

namespace TivaneCore {

// A new DETACHED copy of the path with every point, control points
// included, mapped by p -> M (p - from) + to, M = (a, b, c, d) acting as
// v' = a v + b h, h' = c v + d h; each coordinate rounded to the nearest
// unit and kept inside the int range. The copy keeps the path's properties,
// paint, sequence number, named properties, closing and, when it has one,
// its creator (with its validity and transformation); as a new object it
// starts without undo stamps. Null for null, for an object that is not a
// path and for a non-finite matrix.
TIVANECORE_API QorDB::Path* TransformPath(const QorDB::Object* object, int fromV, int fromH,
                                          int toV, int toH, double a, double b, double c,
                                          double d);

// A new DETACHED copy of a group, compound or other sequence with every
// path below it mapped as TransformPath maps it; each list keeps its own
// data (properties, paint, creator) and its members' order. A path alone
// gives its mapped copy. Other objects below the group (texts, images) are
// copied as they are. Null for null and for a non-finite matrix.
TIVANECORE_API QorDB::Object* TransformGroup(const QorDB::Object* object, int fromV, int fromH,
                                             int toV, int toH, double a, double b, double c,
                                             double d);

}  // namespace TivaneCore
