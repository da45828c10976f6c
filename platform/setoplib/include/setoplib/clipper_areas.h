// Object-database paths as Clipper areas and back, for the layers built on
// Clipper (set operations, spreads, trapping). Clipper's X is h and its Y is
// -v, so that areas keep Clipper's orientation.
#pragma once

#include <setoplib/setoplib_export.h>

#include <objectdb/objectdb_fwd.h>

#include <clipper.hpp>

namespace QorSetop {

// The closed contours of a path or compound as they are: they fill even-odd.
SETOPLIB_API ClipperLib::Paths ContoursOf(const QorDB::Object* object);
// The filled area of a path or compound, even-odd over its closed contours.
SETOPLIB_API ClipperLib::Paths AreaOf(const QorDB::Object* object);
// The area the paths cover, whatever their orientation.
SETOPLIB_API double Area(const ClipperLib::Paths& paths);
// `a` op `b`, each filling by its own rule (non-zero unless told).
SETOPLIB_API ClipperLib::Paths Boolean(ClipperLib::ClipType op, const ClipperLib::Paths& a,
                                       const ClipperLib::Paths& b,
                                       ClipperLib::PolyFillType aFill = ClipperLib::pftNonZero,
                                       ClipperLib::PolyFillType bFill = ClipperLib::pftNonZero);
// A detached closed path through the points of the ring, built in one go.
SETOPLIB_API QorDB::Path* ToPath(const ClipperLib::Path& ring);

}  // namespace QorSetop
