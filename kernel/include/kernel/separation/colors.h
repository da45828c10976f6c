// Colours of a job: 64 per-separation values named by a colour number in the
// job's colour list (see <appcore/base_color_list.h> for the encodings and
// the fixed colours 0, 1 and 2). The value arrays answered belong to the
// list; callers do not free them.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

// The number of a colour with these values, found or added; 0 without a job.
KERNEL_API uint16_t colnew(jobstr* job, const uint8_t values[64], bool flag);
KERNEL_API uint16_t colnew(jobstr* job, const uint16_t values[64], bool flag);
KERNEL_API uint16_t colnewmax(jobstr* job, const uint8_t values[64]);
// The colour's values; without a job (or for a number that names no colour)
// 64 not-painted values.
KERNEL_API const uint8_t* colsep(const jobstr* job, uint16_t color);
KERNEL_API const uint16_t* colsep16(const jobstr* job, uint16_t color);
// Copies a colour of `source` into `destination`; `map` gives for each source
// slot the destination slot (entries outside 0..63 are skipped). Colours 0, 1
// and 2 come back unchanged; 0 without a destination.
KERNEL_API uint16_t coltocol(jobstr* destination, const jobstr* source, uint16_t color,
                             const int map[64]);
