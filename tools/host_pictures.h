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

}  // namespace TivaneHost
