// The separate action: every selected object (or the whole job) is replaced
// by one copy per used separation, each painted with that separation alone,
// laid out in a grid of cells the size of the artwork's box, so that each
// ink's plate shows next to the others. One undo step ("SEPARATE").
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// History id of the separate action's undo step and edit-history entry.
inline constexpr int kSeparateHistoryId = 25;

// Separates the selection (or, with `wholeJob`, everything, without gaps)
// into cells of the selection's box plus the gaps (job units), `perRow`
// cells a row (below 1: the rounded square root of the used separations).
// Returns the number of used separations laid out, 0 when nothing changed
// (no job, nothing selected, fewer than two used separations).
KERNEL_API int separate(jobstr* job, int wholeJob, int gapV, int gapH, int perRow);

// The columns of the grid for `used` separations and `perRow`.
KERNEL_API int SeparateColumns(int used, int perRow);
