// The properties an object keeps when an edit puts a rebuilt object in its
// place (a copy with another paint, a warped or cut outline, a regenerated
// shape): everything that belongs to the object itself rather than to its
// kind, geometry, members or paint.
#pragma once

#include <objectdb/flags.h>
#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

namespace QorDB {

// The state bits that belong to the object: hidden, locked, non-printing and
// overprint (also the mark of a generated stroke). Selection, undoable
// deletion and the temporary mark belong to the edit under way; the open
// path bit belongs to the geometry.
inline constexpr uint32_t kPropObjectState =
    kPropHidden | kPropLocked | kPropNonPrinting | kPropOverprint;

// Whether copyObjectProperties gives the target the source's creator. An
// edit that changes the shape (a warp, a cut) leaves it: the creator would
// rebuild the old shape.
enum class CopiedCreator : uint8_t { kKeep, kLeave };

// Gives `target` the object properties of `source`: its state bits
// (kPropObjectState, in place of the target's), its named properties (its
// entries replace the target's of the same key), its sequence number and,
// with CopiedCreator::kKeep, its creator (the same creator, as
// copyObjectCreator gives it, with its validity and deletion level) and
// creator transformation. The kind bits, selection, deletion and temporary
// marks, paint, geometry and members of the target stay as they are. Null
// objects and a target that is the source are ignored.
QORDB_API void copyObjectProperties(Object* target, const Object* source,
                                    CopiedCreator creator = CopiedCreator::kKeep);

}  // namespace QorDB
