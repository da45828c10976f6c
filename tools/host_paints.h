// The sample host's paint report: one line per paint of a job.
#pragma once

#include <ostream>

class jobstr;

namespace TivaneHost {

// Prints every paint of `job`: number, kind, style, luminance, the
// separations it uses, and whether it is transparent, white or masking.
void PrintJobPaints(jobstr* job, std::ostream& out);

}  // namespace TivaneHost
