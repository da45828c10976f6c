// Point samples of a contone map at a job position (x, y in job units from
// the image origin), and single pixels and weighted neighbourhoods of a
// channel; samples are 0..255.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// What a pixel read answers while its tile is still on its way.
inline constexpr int kMapPixelNotYet = -256;

// The sample of the slot's channel; 0 when the slot has none. Waits for a
// tile that is on its way; a tile that failed, or a cancelled wait, reads 0.
KERNEL_API int mapsvh(const jobstr* job, int map, int slot, double x, double y);
// The sample (inverted for an inverted channel) scaled by the slot's colour
// value and raised to at least its mix value.
KERNEL_API int mapsvhint(const jobstr* job, int map, int slot, double x, double y);
// The opacity: 0 outside the map, 255 without an opacity channel; for slot
// -1 the raw sample, else inverted as the channel is and scaled by the
// slot's opacity colour value.
KERNEL_API int mapsvhopa(const jobstr* job, int map, int slot, double x, double y);
KERNEL_API int mapsvhopa(const jobstr* job, int map, double x, double y);

// A pixel of a channel: 0 outside (rows and columns up to the edge margin
// outside read the edge), kMapPixelNotYet while its tile is on its way; a
// tile that failed or a picture that cannot be loaded reads 0.
KERNEL_API int mappixrea(jobstr* job, int row, int column, int element);
// A pixel of an internal channel, no margin.
KERNEL_API int mappixget(jobstr* job, int row, int column, int element);
// The weighted 3 x 3 neighbourhood: four sets of nine weights and a divisor
// (0 interior, 1 first or last row, 2 first or last column, 3 both); a
// neighbour outside the channel is never read.
KERNEL_API int mappixwei(jobstr* job, const int weights[4][10], int row, int column, int element);
