// The sample host's paint report: one line per paint of a job.
#pragma once

#include <ostream>

#include <kernel/paint/paint_table.h>

class jobstr;

namespace TivaneHost {

// Prints every paint of `job`: number, kind, style, luminance, the
// separations it uses, and whether it is transparent, white or masking.
void PrintJobPaints(jobstr* job, std::ostream& out);
// The name of a paint kind ("flat", "placed", ...).
const char* PaintKindName(paiflag kind);

}  // namespace TivaneHost
