#include "kernel/picture/raster_formats_p.h"

// Pending: the foreign raster formats (Scitex CT, TIFF/IT) and their test
// `formatget` come with foreign raster pictures; no file is one until then.
int formatget(jobstr* /*job*/, QorSys::fil* /*file*/) { return 0; }

// Pending: the DSC test for separated EPS files (`fileIsDCS`) and the test
// for Photoshop image data (`fileIsPhotoshopEPS`) come with placed EPS
// pictures; until then no EPS file is read for its pixels.
int fileIsDCS(const QorSys::FileSpec& /*location*/) { return 0; }
int fileIsPhotoshopEPS(const QorSys::FileSpec& /*location*/) { return 0; }
