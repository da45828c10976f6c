// List stacks: each job keeps a stack of the lists that new objects go into
// (its spatial tree, the current layer, an open group ...). One stack is
// installed at a time.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

namespace QorDB {

// Makes an empty stack; the caller owns it and frees it with lisstadel.
QORDB_API ListStack* lisstanew();
// Frees a stack (not the lists on it). When it is the installed stack, the
// process-wide default stack is installed in its place. Null and the
// default stack itself (owned by the library) are ignored.
QORDB_API void lisstadel(ListStack* stack);
// Installs a stack and returns the one installed before. With null nothing
// changes and the installed stack is returned.
QORDB_API ListStack* lissta(ListStack* stack);
// Pushes a list on the installed stack (nothing without a stack or list).
// The stack does not own its lists; a list that is deleted while on stacks
// is taken off them.
QORDB_API void lispus(List* list);
// Pops the top list and returns it; null when the stack is empty or none is
// installed.
QORDB_API List* lispop();
// The top list of the installed stack, or null.
QORDB_API List* liscur();

}  // namespace QorDB
