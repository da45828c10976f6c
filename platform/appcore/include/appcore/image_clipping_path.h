// The clipping path that the image resources of a Photoshop document or a
// TIFF file name, as a path object of the job.
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <cstdint>

namespace QorSys {
struct ImageResources;
}
namespace QorDB {
class Sequence;
}

namespace TivaneCore {

// The path the clipping-path resource names, as a new DETACHED compound the
// caller owns: each subpath a closed path of its knots, a point stored as
// 8.24 fractions (v, h) of the image placed at v x rows and h x columns
// pixels from (5000000, 5000000), in object-database units at `resolution`
// pixels per inch. Null when the resources name no clipping path, or rows,
// columns or the resolution are not positive; an empty compound when the
// named path is not among the saved paths.
TIVANECORE_API QorDB::Sequence* ClippingPathFromResources(const QorSys::ImageResources& resources,
                                                          int rows, int columns,
                                                          double resolution);

// Appends to `compound` the closed subpaths of one path resource: `size`
// bytes of 26-byte path records (a trailing part record is ignored), points
// placed as for ClippingPathFromResources. Every subpath record begins a
// path, knots or not; a knot before any subpath record begins one too.
TIVANECORE_API void AppendClippingPathRecords(QorDB::Sequence* compound, const uint8_t* records,
                                              size_t size, int rows, int columns,
                                              double resolution);

}  // namespace TivaneCore
