// Tests that tell the kinds of raster files apart beyond their first bytes.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/file_spec.h>

class jobstr;
namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

// The foreign raster format of the file: 1 Scitex CT, 2 Scitex LW, 3 Scitex
// PG, 5 TIFF/IT LW, 6 TIFF/IT FP, 7 TIFF/IT HC; -2 for any other TIFF file
// and -1 for anything else. The file position is kept.
KERNEL_API int formatget(jobstr* job, QorSys::fil* file);
// 1 and the sub-file references (where the contone, line-work and
// high-resolution contone sub-files of a final page were found) of the
// first foreign raster record of `ref`; 0 and three nulls when none.
int xfogetfilrefs(jobstr* job, const QorSys::filref& ref, QorSys::filref** contone,
                  QorSys::filref** linework, QorSys::filref** highContone);
// The name of a format code of `formatget` ("UNKNOWN" for -1 and -2).
KERNEL_API const char* xfotypnam(int code);
// Non-zero when the EPS file is a separated (DCS) file.
int fileIsDCS(const QorSys::FileSpec& location);
// Non-zero when the EPS file holds Photoshop image data.
int fileIsPhotoshopEPS(const QorSys::FileSpec& location);
