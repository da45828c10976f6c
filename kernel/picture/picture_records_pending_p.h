// What the paint records of the job file need of the placed pictures beyond
// the picture record: page-box offsets and older programs' resolutions.
#pragma once

#include "kernel/picture/picture_records_p.h"

#include <kernel/picture/picture_queries.h>

class jobstr;

// The offset of page box `boxKind` from the picture origin; the box kind
// actually used.
int picboxoffset(const jobstr* job, int picture, int boxKind, int* v, int* h);
// How an older program sees the resolution of the picture's file (x, y):
// the application core's answer for JPEG files. `writtenByOld16` asks for
// the answer of 16.0 builds below 114.
void picOlderJpegResolution(const jobstr* job, int picture, bool writtenByOld16, int* x, int* y);
