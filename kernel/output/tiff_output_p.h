// Writing uncompressed TIFF files row by row: an 8-bit, interleaved image in
// one strip, big-endian, written header first so that no byte is written
// twice.
#pragma once

#include <cstdint>
#include <vector>

namespace QorSys {
class fil;
}

// Colour-space kinds of the written file: 5 separated (CMYK for four
// channels), otherwise grey for one channel and RGB for three.
inline constexpr int kColourspaceKindSeparated = 5;

namespace TivaneLib {

// Pending: the TIFF output of the output subsystem (compression, previews,
// colour-space information, any bit depth) comes with production output;
// this writes what colour conversion needs. Writes the header for `height`
// rows of `width` pixels of `channels` 8-bit samples with the resolutions in
// pixels per inch; false for a size the format cannot hold or a failed write.
bool tifouthea(QorSys::fil* file, int bitsPerSample, int channels, int colourspaceKind,
               int xResolution, int yResolution, int width, int height);
// Appends one row (width × channels bytes).
bool tifoutrow(QorSys::fil* file, const std::vector<uint8_t>& row);
// Ends the file: true when nothing failed.
bool tifoutend(QorSys::fil* file);

}  // namespace TivaneLib
