// Geometry builders of the shape creators that other modules call.
#pragma once

#include <objectdb/objectdb_fwd.h>

namespace QorDB {
class Path;
}

// A new detached closed ellipse of four quarter Bezier arcs about the centre,
// starting at (centreV, centreH - radiusH).
QorDB::Path* createEllipsPath(int centreV, int centreH, int radiusV, int radiusH);
