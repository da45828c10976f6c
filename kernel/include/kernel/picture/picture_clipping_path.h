// The clipping path a raster picture file carries, as an object of the job.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorSys {
class fil;
}
namespace QorDB {
class Object;
}

// The clipping path stored in the raster file (open for reading), placed so
// that the picture's top-left corner lies at (v, h): a new DETACHED object
// the caller owns, or null when the file has no reader or names no path.
KERNEL_API QorDB::Object* picgetclipat(jobstr* job, QorSys::fil* file, int v, int h);
