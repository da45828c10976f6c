// Whether a transform keeps the selected objects inside the workspace. The
// job file holds only what lies within +-QorDB::kJobLimit: an object moved,
// turned or scaled beyond it would be saved and then dropped when the job is
// read again. Callers of transform and transformgro ask first and refuse
// the transform ("FALLS OUTSIDE WORKSPACE") when the answer is false.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

namespace QorDB {
class List;
}

namespace TivaneLib {

// The box of the selected objects below `list`, transformed as transform
// and transformgro do with the same arguments (each of `steps` copies once
// more than the one before), stays inside the workspace after every step.
// True when nothing is selected or `steps` is below 1.
KERNEL_API bool TransformStaysInWorkspace(QorDB::List* list, int steps, int refV, int refH,
                                          double dv, double dh, double a, double b, double c,
                                          double d);

}  // namespace TivaneLib
