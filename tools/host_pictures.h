// The sample host's picture command.
#pragma once

#include <filesystem>
#include <ostream>

namespace TivaneHost {

// `tivane_host pixels FILE [--mode M]`: places the raster picture FILE into
// a new job (header, channels and their separations, preview) and reads
// every row of it in mode M (-1 composite, -4 CMYK, a channel index); prints
// what it found and a checksum of the rows. Reads only. 0 when the picture
// was read.
int RunPixels(const std::filesystem::path& file, int mode, std::ostream& log);

// `tivane_host place JOB PICTURE [--page N] [--at V,H]`: places PICTURE
// into the job file JOB (page N of a PDF file) on a rectangle of the
// picture's size on the layer "Pictures", V and H millimetres from the top
// left corner of the job's border, saves JOB in place and prints the
// picture number and type label. 0 when the job was saved. A job opened
// from a damaged file is saved over it only with `force` (--force).
int RunPlace(const std::filesystem::path& job, const std::filesystem::path& picture, int page,
             double vMillimetres, double hMillimetres, std::ostream& log, bool force = false);

// `tivane_host vectorise FILE OUT [--into JOB] [--precision 0|1|2]
// [--colour N] [--align]`: vectorises a Handshake LW file (on pixels of
// colour index N, default 1; rows aligned to 1024 bytes with --align) or a
// one-bit TIFF file into a new job (or into JOB, on its current layer),
// prints the resolution, the size and the shapes, and saves OUT. 0 when
// shapes were made and saved.
int RunVectorise(const std::filesystem::path& file, const std::filesystem::path& out,
                 const std::filesystem::path& into, int precision, int colour, bool align,
                 std::ostream& log);

}  // namespace TivaneHost
