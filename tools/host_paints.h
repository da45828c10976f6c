// The sample host's paint report: one line per paint of a job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

#include <kernel/paint/paint_table.h>

class jobstr;

namespace TivaneHost {

// Prints every paint of `job`: number, kind, style, luminance, the
// separations it uses, and whether it is transparent, white or masking.
void PrintJobPaints(jobstr* job, std::ostream& out);

struct ColourSpacesOptions {
  unsigned partSize = 1;  // separations per part of the united colour space
  bool addCmyk = false;   // a selected process separation completes C, M, Y, K
  bool pickFirst = false; // a colour that selects nothing takes the first separation
};

// Prints the output colour spaces of a job: the process slots in C, M, Y,
// K order (or why there are none), then per flat paint the colour space of
// its values (range 1 to 25600): members, whether pure CMYK, the bytes of
// its colour; last the union of those colour spaces and its parts.
void PrintColourSpaces(jobstr* job, const ColourSpacesOptions& options, std::ostream& out);
// Combines the paint-stack sequence `entries` (paint numbers of the job,
// bottom first, and the markers 9996-9999) over a 10 mm square with the
// flattener's paint handler at 150 pixels per inch; prints the result's kind
// and, for a flat, each separation's percent, for a picture its file
// (written into `dir`). 1 when a paint is unknown or the region could not
// be rasterised.
int BlendPaints(jobstr* job, const std::filesystem::path& dir, const std::vector<uint16_t>& entries,
                std::ostream& out);
// The name of a paint kind ("flat", "placed", ...).
const char* PaintKindName(paiflag kind);

}  // namespace TivaneHost
