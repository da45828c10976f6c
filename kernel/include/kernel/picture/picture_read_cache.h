// The picture numbers a pass of reads has made from file references, so that
// a file named again is not placed twice (job file reads, picture list
// imports).
#pragma once

#include <kernel/kernel_export.h>

namespace QorSys {
class filref;
}

// Starts a pass with an empty record of references.
KERNEL_API void picreaini();
// Ends the pass and forgets its references.
KERNEL_API void picreaexi();
// The picture number a reference became in this pass, -1 when none.
KERNEL_API int picreaget(const QorSys::filref& ref);
KERNEL_API void picreaset(const QorSys::filref& ref, int picture);
