// Changes of a job's parameters that the undo history gives back.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

class jobstr;

// Runs `update` and returns its result. What it changes in the subtrees of
// the parameters `ids` (ids of the tree's fixed paths, not user
// parameters), in their fields, values and deletion marks and the nodes it
// makes, goes with the job's top undo step: inside the step, or after it
// (an activation, the database update after an edit), as a save's dropped
// stroke creators do. The undo of the step gives back the subtrees as they
// were before the update, its redo as the update left them. Nothing is
// recorded without a step, nor while an undo or redo runs (it gives back
// its own). Costs two copies of the subtrees, whatever the artwork.
KERNEL_API int RecordParameterChanges(jobstr* job, std::initializer_list<int32_t> ids,
                                      const std::function<int()>& update);
