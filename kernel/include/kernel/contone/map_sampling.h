// Point samples of a contone map, at (u, v) in the map's own coordinates
// (job units from the image origin), each 0..255.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// The element of the slot at (u, v).
KERNEL_API int mapsvh(const jobstr* job, int map, int slot, double u, double v);
// The sample weighted by the map's colour value for the slot and raised to at
// least its mix value.
KERNEL_API int mapsvhint(const jobstr* job, int map, int slot, double u, double v);
// The opacity sample: 255 without an opacity element, 0 outside the image.
KERNEL_API int mapsvhopa(const jobstr* job, int map, double u, double v);
