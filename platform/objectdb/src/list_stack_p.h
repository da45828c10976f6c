// Internal link between lists and list stacks.
#pragma once

#include <objectdb/objectdb_fwd.h>

namespace QorDB::detail {

// Takes a list that is being deleted off every list stack.
void RemoveListFromStacks(List* list);
// The process-wide default stack, made on first use.
ListStack* DefaultListStack();

}  // namespace QorDB::detail
