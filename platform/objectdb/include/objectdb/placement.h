// Placing, taking out, removing and duplicating objects.
//
// Ownership: a list owns its members. Placing a detached object hands it to
// the list; objext hands it back to the caller; objrem deletes it. An object
// that sits in another list is taken out of it first by every placing call.
//
// Misuse throws std::invalid_argument and changes nothing: a null object or
// list, an anchor that is not in the list, placing an object next to itself,
// or placing a list inside itself or one of its own members.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

namespace QorDB {

// Appends the object to the list (on top of the stacking order).
QORDB_API void objins(List* list, Object* object);
// Inserts the object after the anchor, a member of the list; a null anchor
// inserts it at the front (bottom).
QORDB_API void objins(List* list, Object* anchor, Object* object);
// Inserts the object after / before the anchor, in the anchor's list. The
// flag is accepted for the callers that pass it; the spatial index is kept
// up to date lazily, so it changes nothing.
QORDB_API void insert(Object* anchor, Object* object, bool update = true);
QORDB_API void insertbefore(Object* anchor, Object* object, bool update = true);
// insert (anchor, object), under the name some callers use.
QORDB_API void objInsertAfter(Object* anchor, Object* object);
// Inserts the object after the unit that holds the anchor at group level.
// From the anchor it climbs while the holding list is a compound, top or tip
// sequence (the lists that group-level walks return as units); with
// `highest` true it goes on climbing through groups and plain sequences too,
// up to the member of a layer or spatial tree (or of a list that has no
// holding list). The object is inserted after the object reached.
QORDB_API void insertaftgro(Object* anchor, Object* object, bool highest = true);
// Appends the object to the list: last in the list is topmost.
QORDB_API void addontop(List* list, Object* object);
// Appends the object to the current list of the installed list stack
// (liscur); throws std::logic_error when there is none.
QORDB_API void addontop(Object* object);

// Takes the object out of its list without deleting it; the caller owns it
// again. Returns the object. A detached or null object is returned as is.
QORDB_API Object* objext(Object* object);
// Takes the object out of its list and deletes it with its members. Before
// that, the creator attached to the object (if any) is told through
// ObjectCreator::OnObjectRemove; it must not delete the object. Members
// deleted with it are not announced. Null is ignored.
QORDB_API void objrem(Object* object);
// References held on an object by others (a stroke creator on the path it
// strokes): while an object has references, objrem and the deletion of a
// list holding it only take it out of its list; the object is freed when its
// last reference is released with seqdel. seqdel of an object without
// references is ignored, as is null.
QORDB_API void objrefinc(Object* object);
QORDB_API void seqdel(Object* object);
// The number of references held on the object (0 for null).
QORDB_API int objrefcount(const Object* object);
// With undoable true the object only gets kPropDeleted (the undo history
// shows or removes it later); with false it is removed as objrem does.
QORDB_API void remove(Object* object, bool undoable);

// Deep copies, returned DETACHED (the caller owns them). The copy of every
// object keeps properties, paint, named properties, creator (one more
// reference on the same creator) with its transformation and creator
// deletion level and validity, sequence number, geometry and layer name.
// Undo creation and deletion levels start at 0 in the copy: it is a new
// object for the undo history. Cached text outlines are not copied.
// objdup leaves out members hidden by an undoable deletion (kPropDeleted);
// objdupall copies those too. The top object is always copied, whatever its
// properties. Null gives null.
QORDB_API Object* objdup(const Object* object);
QORDB_API Object* objdupall(const Object* object);
// objdup; named separately for callers that rely on the selection bits of
// the object and its members being copied, which objdup does as well.
QORDB_API Object* objdupCopySelectionState(const Object* object);
// A generated copy: as objdupall, but members with any of the `leaveOut`
// bits are left out (with everything below them); with `generated` not 0
// the copy and every copied member get kPropOverprint (0x1000000, the mark
// of generated and trap objects). Null when the object is null or itself
// has any of the `leaveOut` bits.
QORDB_API Object* objdupgen(const Object* object, uint32_t leaveOut, int generated);
// Everything the object holds: as objdupall, and the copies also keep the
// undo creation and deletion levels and the cached outlines of texts.
QORDB_API Object* objdupEverything(const Object* object);

// Structural equality: same class, same properties apart from selection,
// temporary mark and kPropNewlyShown, same paint, same geometry (segments
// and closing of paths, stream and box of texts, names of layers) and equal
// members in the same order. Named properties, creators and undo levels are
// not compared. Two nulls are equal.
QORDB_API bool objequal(const Object* a, const Object* b);
// The list that holds the object (Object::getRoot), null for null.
QORDB_API List* objroo(const Object* object);
// The paint number of the object (Object::getPaint); 0 for null.
QORDB_API uint16_t objpaiget(const Object* object);

}  // namespace QorDB
