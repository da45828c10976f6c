// The segment source of the scan-line filler over the job's artwork: the
// edges of the objects of the exported queues, clipped to the exported fill
// rectangle. Band objects give their edges with their sequence number (the
// band number).
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;
struct envstr;
struct filsegtyp;
namespace QorDB {
class queryspa;
}

extern "C" {
// The fill rectangle.
KERNEL_API extern int filtop;
KERNEL_API extern int filbot;
KERNEL_API extern int fillef;
KERNEL_API extern int filrig;
// The number of steps gradations are filled with: 24 at load, set by the
// host.
KERNEL_API extern int fildegstep;
}
// The object queues: gradation and vignette bands, patterns, texts (null for
// none).
KERNEL_API extern QorDB::queryspa* fildegqp;
KERNEL_API extern QorDB::queryspa* filpatqp;
KERNEL_API extern QorDB::queryspa* filtexqp;

// The next edge into `segment` (its object in `kind`: 0 band object); false
// after the last.
KERNEL_API bool FillGetSegmentClipped(const jobstr* job, int mode, envstr& environment,
                                      filsegtyp& segment, int& kind);

// `fildegstep`: the job-independent step count of gradations.
KERNEL_API int fillGetNumberOfStepsForGradation();
