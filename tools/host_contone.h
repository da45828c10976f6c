// The contone output of a job's mapped pictures: a host output class over
// the kernel's `ctouttyp` that writes every emitted image as a TIFF.
#pragma once

#include <filesystem>
#include <ostream>

namespace TivaneHost {

struct ContoneOptions {
  int separation = -4;  // -4 all separations in use, -1 composite
  int resolution = 300;
  bool downsample = false;
};

// `tivane_host contone FILE OUTDIR [--all | --composite] [--resolution PPI]
// [--downsample]`: outputs every object painted with a mapped picture and
// writes each image as OUTDIR/NNN.tif (8-bit, uncompressed, channels
// interleaved; masks 1-bit), printing "image N: KIND R x C, L lines of P
// pixels". 1 when the job cannot be read, a picture could not be output
// completely, a file could not be written, or there was nothing to write.
int RunContone(const std::filesystem::path& file, const std::filesystem::path& outDir,
               const ContoneOptions& options, std::ostream& log);

}  // namespace TivaneHost
