// Operations on the objects of a job that many subsystems call: removing the
// objects that carry given properties while keeping parametric objects
// consistent, and joining the selected paths into one compound.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

class jobstr;

// Removes the paths and texts of `list` that carry `properties` (and are
// not hidden or deleted, nor in a locked, hidden or deleted group), except
// those whose parent is hidden; compounds and texts on a path go the same
// way as units, with their members. With `respectCreators`, an object inside
// a protected object (a barcode, say) that is not selected as a whole: in a
// modified barcode it is removed for good; in a barcode the barcode is
// duplicated once, the duplicate loses the objects and gets a modified copy
// of the creator; in any other the creator is marked modified. Groups that
// carry `properties` and are left with nothing that shows (no member that is
// neither hidden nor deleted, at any depth) are removed too, as a whole.
// Every removal is recorded in the job; all but the removals for good in
// modified barcodes are undoable.
KERNEL_API void objremove(jobstr* job, QorDB::List* list, int properties, bool respectCreators);

// Joins the selected paths of the job into one compound that takes the paint
// of the first, as one undo step; nothing without a selected path.
KERNEL_API void MakeCompound(jobstr* job);
