// What the paint records of the job file need of the placed pictures: the
// picture record, its colour-profile field, its preview and its page and box
// geometry.
#pragma once

#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <cstdint>

class jobstr;
struct ReadOptions;

namespace QorSys {
class fil;
}

// The picture number of no picture.
inline constexpr int kNoPicture = kUnknownPicture;
// `picRead` could not understand the record: the rest of the paint record
// cannot be read either.
inline constexpr int kPictureRecordUnreadable = -1;

// A write pass of picture records.
void picwriini(QorSys::fil* file, int older, int flag, int version);
void picwriexi();
// Writes the picture record of `picture`; true when it wrote only a
// reference (the preview is then held by the record).
bool picwri(const jobstr* job, QorSys::fil* file, int picture);

// A read pass of picture records.
void picreaini(QorSys::fil* file, int version, const ReadOptions& options);
void picreaexi();
// Reads a picture record: the job's picture number, kNoPicture for none or
// kPictureRecordUnreadable. `unmapped` is raised for a picture that still
// has to be mapped.
int picRead(jobstr* job, QorSys::fil* file, bool* unmapped);

// The colour-profile field: 0xFFFF, no profile reference.
void picwricolsyn(const jobstr* job, QorSys::fil* file);
void picreacolsyn(jobstr* job, QorSys::fil* file, int picture);

// The stored preview: width and height (32-bit each), then the pixels. An
// empty preview is two zeros. Reading answers false for a preview it cannot
// understand.
void picPreviewWrite(const jobstr* job, QorSys::fil* file, int picture);
bool picPreviewRead(jobstr* job, QorSys::fil* file, int picture, bool discard);

// Pages of multi-page files.
int picGetDifferentPage(jobstr* job, int picture, int page);

// The offset of page box `boxKind` from the picture origin; the box kind
// actually used.
int picboxoffset(const jobstr* job, int picture, int boxKind, int* v, int* h);
// How an older program sees the resolution of the picture's file (x, y):
// the application core's answer for JPEG files. `writtenByOld16` asks for
// the answer of 16.0 builds below 114.
void picOlderJpegResolution(const jobstr* job, int picture, bool writtenByOld16, int* x, int* y);
