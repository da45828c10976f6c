// The sample host's gravure command: a job exported as TIFF images for
// cylinder engraving.
#pragma once

#include <filesystem>
#include <ostream>

namespace TivaneHost {

enum class GravureLayout { kSeparations, kInterleaved, kCombined };

struct GravureRequest {
  int resolution = 150;
  bool metric = false;
  GravureLayout layout = GravureLayout::kSeparations;
  bool compress = false;
  bool packBits = false;
  bool oneBit = false;
  int blankRows = -1;  // the shortest listed run; -1: no blank-row files
  int noise = 0;
};

// `tivane_host gravure JOB OUTDIR [--resolution N] [--cm] [--layout
// separations|interleaved|combined] [--compress] [--packbits] [--one-bit]
// [--blank-rows MIN] [--noise P]`: writes NN-name.tif per separation (with
// NN-name.txt listing the blank-row runs) or job.tif into OUTDIR; prints the
// size, the strip coding and the files. 0 when every image was written.
int RunGravure(const std::filesystem::path& file, const std::filesystem::path& folder,
               const GravureRequest& request, std::ostream& out, std::ostream& log);

}  // namespace TivaneHost
