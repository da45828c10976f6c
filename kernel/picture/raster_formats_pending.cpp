#include "kernel/picture/raster_formats_p.h"

// Pending: the foreign raster formats (Scitex CT, TIFF/IT) and their test
// `formatget` come with foreign raster pictures; no file is one until then.
int formatget(jobstr* /*job*/, QorSys::fil* /*file*/) { return 0; }
