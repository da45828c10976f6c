// Paints derived for the spread and choke action.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

// The outer spread paint: only adds ink where the paint puts ink (0 % become
// not painted unless `darken`, which blends with Darken instead); 0 for a
// number that names no record.
KERNEL_API uint16_t paisprout(jobstr* job, uint16_t paint, bool darken);
// The inner spread paint: 0 % where the paint puts no ink and not painted
// elsewhere; 0 when the paint leaves no separation unpainted.
KERNEL_API uint16_t paisprins(jobstr* job, uint16_t paint);
