// The file-to-job separation map of the job file being read.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

// Pending: the separation reader fills the map while it reads the separation
// table (before the screen section); until it does, the map holds what the
// screen and dot-gain readers were last given and `sepmapnum` is 0 at start.
// Entry i is the job slot of the file's i-th separation, negative for none.
extern "C" {
KERNEL_API extern int8_t sepmap[64];
KERNEL_API extern int sepmapnum;
}
