// Copies of a map that share its channels under other colours.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

// The number of a map with the same channels, inversions and opacity as
// `map`, whose mix colour has the values `mixes` and whose colour has the
// values `colors` (an equal existing map is answered); -1 for an unknown map.
KERNEL_API int mapdatcop(jobstr* job, int map, const uint8_t mixes[64], const uint8_t colors[64]);
