// The run mode of the library, set by the host.
#pragma once

#include <kernel/kernel_export.h>

extern "C" {
// 0: interactive, with a user at the editor. 1 and 2: the library runs
// without a user (batch and server modes): no questions are asked, and
// operations that would leave a choice to the user take the automatic one.
KERNEL_API extern int artque;
}
