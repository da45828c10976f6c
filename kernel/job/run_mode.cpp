/*
 * Defines the exported global artque with C linkage, initially 0.
 */
#include <kernel/job/run_mode.h>

extern "C" {
KERNEL_API int artque = 0;
}
