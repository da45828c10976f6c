// The TIFF files the library writes (converted pictures, contone maps saved
// as TIFF, job-comparison images, thumbnails) start with the header and
// first directory written here; the caller appends the pixel rows.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/tiff_output_header.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QorSys {
class fil;
class FileIO;
}  // namespace QorSys
namespace QorDB {
class Object;
}
namespace TivaneCore {
class ColorspaceInfo;
}
class jobstr;

namespace TivaneLib {

// The Software text of written files: "Tivane 18.0b47 2" while `filsavall`
// is set, "Tivane" while it is 0 (so that such files do not differ by the
// build that wrote them).
KERNEL_API std::string GetTiffVersionCounter();

// Writes the header and first directory of a `width` by `height` image of
// `samplesPerPixel` samples to `file` at its position, big-endian when
// `byteOrder` is 0 and little-endian otherwise; the tags follow `space` (see
// appcore/tiff_output_header.h) and the resolution in pixels per inch is
// numerator / denominator. With a clip object the first point of its
// paint's matrix (from `job`) is its origin. `passA` and `passB` are passed
// on unchanged. The file stays open after the directory; false, with
// nothing written, for a layout the format cannot hold or a failed write.
// With compression 5 the rows go through `lzw`, started on the same file
// (`TivaneCore::tiflzwoutini`) before this call.
KERNEL_API bool tifouthea(QorSys::fil* file, int byteOrder, int width, int height,
                          int bitsPerSample, int samplesPerPixel,
                          const TivaneCore::ColorspaceInfo& space, int numerator, int denominator,
                          int passA, int passB, TivaneCore::TiffCompression compression,
                          TivaneCore::lzwouttyp* lzw, QorDB::Object* clip, const jobstr* job);
// The same on a file of the system layer opened for writing.
KERNEL_API bool tifouthea(QorSys::FileIO& file, int byteOrder, int width, int height,
                          int bitsPerSample, int samplesPerPixel,
                          const TivaneCore::ColorspaceInfo& space, int numerator, int denominator,
                          int passA, int passB, TivaneCore::TiffCompression compression,
                          TivaneCore::lzwouttyp* lzw, QorDB::Object* clip, const jobstr* job);

// Appends one row of uncompressed samples.
KERNEL_API bool tifoutrow(QorSys::fil* file, const std::vector<uint8_t>& row);
// Ends the file: true when nothing failed.
KERNEL_API bool tifoutend(QorSys::fil* file);

}  // namespace TivaneLib
