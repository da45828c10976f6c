// Tests that tell the kinds of raster files apart beyond their first bytes.
#pragma once

#include <syslib/file_spec.h>

class jobstr;
namespace QorSys {
class fil;
}

// The foreign raster format of the file (above 0), else 0.
int formatget(jobstr* job, QorSys::fil* file);
// Non-zero when the EPS file is a separated (DCS) file.
int fileIsDCS(const QorSys::FileSpec& location);
// Non-zero when the EPS file holds Photoshop image data.
int fileIsPhotoshopEPS(const QorSys::FileSpec& location);
